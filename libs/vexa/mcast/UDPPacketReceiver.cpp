#include "vexa/mcast/UDPPacketReceiver.h"

#include <stdio.h>
#include <stdlib.h>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

bool _debugMeters = false;

namespace {

bool _debugSettingsRead = false;
bool _dumpMeterChunks = false;
uint32 _throttleCount = 0;

void ReadDebugSettings()
{
   if (_debugSettingsRead) return;
   _debugSettingsRead = true;

   Message debugArgs, throttleArgs;
   _debugMeters     = IsDebugFlagEnabled("debug_meters", debugArgs);
   _dumpMeterChunks = _debugMeters && debugArgs.GetInfo("dump").IsOK();
   if (IsDebugFlagEnabled("throttle_meter_packets", throttleArgs))
   {
      _throttleCount = 2;
      for (const Message * m : {&throttleArgs, &debugArgs})
      {
         const char * s = nullptr;
         if ((m->FindString("throttle_meter_packets", 0, s).IsOK())&&(s[0] >= '0')&&(s[0] <= '9')) {_throttleCount = (uint32) atol(s); break;}
      }
   }
}

DebugPacketChunkTarget & GetDebugPacketChunkTarget()
{
   static DebugPacketChunkTarget _target;
   return _target;
}

String ChordToHex(const MeterPacketRoleChord & c)
{
   String ret;
   bool started = false;
   for (int32 w = MeterPacketRoleChord::NUM_WORDS - 1; w >= 0; w--)
   {
      const uint32 word = c.GetWord((uint32) w);
      char buf[16];
      if (started) snprintf(buf, sizeof(buf), "%08x", word);
      else if (word != 0) {snprintf(buf, sizeof(buf), "%x", word); started = true;}
      else continue;
      ret += buf;
   }
   return ret;
}

} // anonymous namespace

void DebugPacketChunkTarget :: UDPPacketChunkParsed(const UDPChunkInfo & info, const uint8 * data)
{
   printf("Parsed chunk [%s]:  ", info.ToString().Cstr());
   if (data) PrintHexBytes(data, info.numBytes, nullptr, 16);
        else printf("(No Data)\n");
}

void DebugPacketChunkTarget :: UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location)
{
   printf("Parsed chunk location [%s] -> [%s]\n", info.ToString().Cstr(), location.ToString().Cstr());
}

UDPPacketReceiver :: UDPPacketReceiver(const IPAddressAndPort & baseGroup, uint32 systemKey, IMulticastUDPSocketProvider & provider)
   : _baseGroup(baseGroup)
   , _systemKey(systemKey)
   , _active(true)
   , _fastClockUpdates(false)
   , _configID(0)
   , _provider(provider)
   , _directorySetSize(0)
   , _inOp(0)
   , _updatePending(true)
   , _maxPeriod(0)
{
   _senderClocks.SetAutoSortEnabled(false, false);
   ReadDebugSettings();
}

UDPPacketReceiver :: ~UDPPacketReceiver()
{
   _socketObjects.Clear();
   _lameDucks.Clear();
}

void UDPPacketReceiver :: MulticastUDPPacketReceived(const ReceivedMeterData & d)
{
   if ((_active == false)||(d.data.GetObjectPointer() == nullptr)) return;

   UDPPacketHeaderInfo h;
   if (ParseUDPPacketHeaderInfo(d.data->GetBuffer(), d.data->GetNumBytes(), h).IsError()) return;

   const uint64 now = GetRunTime64();
   if (_debugMeters)
   {
      printf("Received [%s] @ %llu: %s\n", d.ToString().Cstr(), (unsigned long long) now, h.ToString().Cstr());
      if (_dumpMeterChunks) (void) UDPPacketParser().ParsePacket(d.data->GetBuffer(), d.data->GetNumBytes(), GetDebugPacketChunkTarget(), false);
   }

   if (h.systemID != _systemKey) return;

   const MeterPacketRoleChord * chord = _streamChords.Get(h.meterStreamID);
   if ((chord == nullptr)||(chord->IsBitSet(h.packetRoleID) == false)) return;

   if (h.meterStreamID == 0)
   {
      if (h.configID != _configID)
      {
         LogTime(TESSEL_LOG_TRACE, "Metering config ID has changed from %u to %u!\n", _configID, h.configID);
         _configID = h.configID;
         _chunkLocations.Clear();
         _directorySetSize = 0;
         _updatePending = true;
         _latestPackets.Clear();
         MeteringConfigIDChanged();
      }
      if (_directorySetSize == 0)
      {
         _directorySetSize = h.packetSetSize;
         _directorySeen.ClearAllBits();
         _directoryExpected.ClearAllBits();
         for (uint32 i = 0; i < h.packetSetSize; i++) _directoryExpected.SetBit(i);
      }
      _directorySeen.SetBit(h.packetRoleID);
      if (_directorySeen == _directoryExpected) _updatePending = true;
   }

   const uint32 key = GetMeterPacketKey(h);
   bool take = true;
   ReceivedMeterData * latest = _latestPackets.Get(key);
   if (latest)
   {
      const uint16 diff = (uint16) (h.packetSeqNum - latest->sequenceNumber);
      if ((diff >= 1)&&(diff <= 65510)) latest->sequenceNumber = h.packetSeqNum;
      if ((diff == 0)||(diff >= 32768)) take = false;   // a repeat, a late one, or a restarted sender
   }
   if ((latest == nullptr)&&(_latestPackets.GetNumItems() >= METER_MAX_LEARNED_ENTRIES)) take = false;   // full: room comes as entries go stale
   if (take)
   {
      (void) _batchPackets.Put(key, d);
      (void) _latestPackets.Put(key, d);
   }

   SenderClock sc;
   sc.sysClock    = h.sysClock;
   sc.arrivalTime = now;
   sc.period      = h.period;
   (void) _senderClocks.Put(d.sender, sc);
}

void UDPPacketReceiver :: EndUDPPacketReceivedBatch(IMulticastUDPSocketObject * socket)
{
   for (int32 i = ((int32)_lameDucks.GetNumItems()) - 1; i >= 0; i--) if (_lameDucks[i].GetObjectPointer() != socket) (void) _lameDucks.RemoveItemAt((uint32) i);

   if (_senderClocks.HasItems())
   {
      UDPPacketSystemClockUpdated(_senderClocks.GetFirstValue()->sysClock);
      const uint64 now = GetRunTime64();
      const uint64 maxAge = ((uint64) _maxPeriod) * 5000;
      for (HashtableIterator<IPAddressAndPort, SenderClock> iter(_senderClocks); iter.HasData(); iter++)
      {
         if (iter.GetValue().arrivalTime + maxAge < now) (void) _senderClocks.Remove(iter.GetKey());
      }
   }

   for (HashtableIterator<uint32, ReceivedMeterData> iter(_batchPackets); iter.HasData(); iter++)
   {
      if (_throttleCount > 0)
      {
         if ((_throttleCounters.GetNumItems() >= METER_MAX_LEARNED_ENTRIES)&&(_throttleCounters.ContainsKey(iter.GetKey()) == false)) _throttleCounters.Clear();
         uint32 * countdown = _throttleCounters.GetOrPut(iter.GetKey(), 1);
         if (countdown == nullptr) continue;
         if (--(*countdown) != 0) continue;
         *countdown = _throttleCount;
      }
      const ByteBuffer * b = iter.GetValue().data.GetObjectPointer();
      if (b) (void) _parser.ParsePacket(b->GetBuffer(), b->GetNumBytes(), *this, false);
   }
   _batchPackets.Clear();

   if (_inOp == 0) EnsureListenerSetUpdated();
}

void UDPPacketReceiver :: CheckForStaleUDPStreams()
{
   const uint64 now = GetRunTime64();
   for (HashtableIterator<uint32, ReceivedMeterData> iter(_latestPackets); iter.HasData(); iter++)
   {
      if (now >= iter.GetValue().expiryTime)
      {
         const ByteBufferRef data = iter.GetValue().data;
         (void) _latestPackets.Remove(iter.GetKey());
         if (data.GetObjectPointer()) (void) _parser.ParsePacket(data->GetBuffer(), data->GetNumBytes(), *this, true);
      }
   }
}

void UDPPacketReceiver :: UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location)
{
   UDPChunkLocation * old = _chunkLocations.Get(info);
   if (old)
   {
      if (*old != location) {*old = location; _updatePending = true;}
   }
   else if ((_chunkLocations.GetNumItems() < METER_MAX_LEARNED_ENTRIES)&&(_chunkLocations.Put(info, location).IsOK())) _updatePending = true;
}

void UDPPacketReceiver :: EnsureListenerSetUpdated()
{
   if (_updatePending == false) return;
   _updatePending = false;
   _newChords.Clear();

   if ((_active)&&(IsMeteringWanted()))
   {
      if ((_directorySetSize == 0)||(_directorySeen != _directoryExpected))
      {
         MeterPacketRoleChord all;
         for (uint32 i = 0; i < 256; i++) all.SetBit(i);
         (void) _newChords.Put(0, all);
      }

      const UDPChunkLocation * fastest = nullptr;
      const UDPChunkLocation * fastestAdded = nullptr;
      for (HashtableIterator<UDPChunkInfo, UDPChunkLocation> iter(_chunkLocations); iter.HasData(); iter++)
      {
         const UDPChunkLocation & loc = iter.GetValue();
         if ((fastest == nullptr)||(loc.period < fastest->period)) fastest = &loc;
         if ((IsInterestedInChunk(iter.GetKey(), loc))&&(AddDesiredChunkLocation(loc).IsOK()))
         {
            if ((fastestAdded == nullptr)||(loc.period < fastestAdded->period)) fastestAdded = &loc;
         }
      }

      if (_fastClockUpdates)
      {
         if ((fastest)&&((fastestAdded == nullptr)||(fastestAdded->period > fastest->period))) (void) AddDesiredChunkLocation(*fastest);
         if (_senderClocks.GetAutoSortEnabled() == false) _senderClocks.SetAutoSortEnabled(true, true);
      }
      else _senderClocks.SetAutoSortEnabled(false, false);

      if (_newChords.IsEmpty()) (void) _newChords.Put(0, MeterPacketRoleChord(0));
   }

   for (HashtableIterator<uint8, MeterPacketRoleChord> iter(_newChords); iter.HasData(); iter++) (void) SetMulticastReceiverPageRoleIDsChord(iter.GetKey(), &iter.GetValue());
   for (HashtableIterator<uint8, MulticastUDPSocketObjectRef> iter(_socketObjects); iter.HasData(); iter++)
   {
      if (_newChords.ContainsKey(iter.GetKey()) == false) (void) SetMulticastReceiverPageRoleIDsChord(iter.GetKey(), nullptr);
   }
   _newChords.Clear();
}

void UDPPacketReceiver :: SetFastSystemClockUpdatesRequired(bool required)
{
   if (required == _fastClockUpdates) return;
   _fastClockUpdates = required;
   _updatePending = true;
   if (_inOp == 0) EnsureListenerSetUpdated();
}

status_t UDPPacketReceiver :: SetMulticastReceiverPageRoleIDsChord(uint8 meterStreamID, const MeterPacketRoleChord * chord)
{
   if ((chord == nullptr)||(chord->AreAnyBitsSet() == false))
   {
      StashLameDuckSocketObject(meterStreamID);
      (void) _socketObjects.Remove(meterStreamID);
      (void) _streamChords.Remove(meterStreamID);
      return B_NO_ERROR;
   }

   if (_socketObjects.ContainsKey(meterStreamID)) return _streamChords.Put(meterStreamID, *chord).IsOK() ? B_NO_ERROR : B_OUT_OF_MEMORY;

   MulticastUDPSocketObjectRef obj = _provider.CreateUDPSocketObject(this, _baseGroup, _systemKey, meterStreamID);
   if (obj.GetObjectPointer() == nullptr) return B_ERROR;
   if (_socketObjects.Put(meterStreamID, obj).IsError()) return B_ERROR;
   return _streamChords.Put(meterStreamID, *chord).IsOK() ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

status_t UDPPacketReceiver :: AddDesiredChunkLocation(const UDPChunkLocation & location)
{
   MeterPacketRoleChord * chord = _newChords.GetOrPut(location.meterStreamID);
   if (chord == nullptr) return B_ERROR;
   if (location.period > _maxPeriod) _maxPeriod = location.period;
   chord->SetBit(location.packetRoleID);
   return B_NO_ERROR;
}

void UDPPacketReceiver :: StashLameDuckSocketObject(uint8 meterStreamID)
{
   MulticastUDPSocketObjectRef obj;
   if (_socketObjects.Remove(meterStreamID, obj).IsOK()) (void) _lameDucks.AddTail(obj);
}

String UDPPacketReceiver :: ToString() const
{
   char buf[512];
   snprintf(buf, sizeof(buf), "Receiver:  BaseIAP=[%s] systemKey=%u active=%s lameDucks=%u\n", _baseGroup.ToString(true, true).Cstr(), _systemKey, _active ? "true" : "false", _lameDucks.GetNumItems());
   String ret = buf;
   snprintf(buf, sizeof(buf), "config=%u defSNPR=%u defChord=%s desiredChord=%s inOp=%u updatePending=%s maxPeriod=%u chunkLocs=%u\n", _configID, _directorySetSize, ChordToHex(_directorySeen).Cstr(), ChordToHex(_directoryExpected).Cstr(), _inOp, _updatePending ? "true" : "false", _maxPeriod, _chunkLocations.GetNumItems());
   ret += buf;
   for (HashtableIterator<uint8, MulticastUDPSocketObjectRef> iter(_socketObjects); iter.HasData(); iter++)
   {
      snprintf(buf, sizeof(buf), "sor %u -> %p\n", iter.GetKey(), (const void *) iter.GetValue().GetObjectPointer());
      ret += buf;
   }
   for (HashtableIterator<uint8, MeterPacketRoleChord> iter(_streamChords); iter.HasData(); iter++)
   {
      snprintf(buf, sizeof(buf), "chr %u -> %s\n", iter.GetKey(), ChordToHex(iter.GetValue()).Cstr());
      ret += buf;
   }
   for (HashtableIterator<uint32, ReceivedMeterData> iter(_latestPackets); iter.HasData(); iter++)
   {
      snprintf(buf, sizeof(buf), "buf %u -> %s\n", iter.GetKey(), iter.GetValue().ToString().Cstr());
      ret += buf;
   }
   return ret;
}

} // namespace vexa
