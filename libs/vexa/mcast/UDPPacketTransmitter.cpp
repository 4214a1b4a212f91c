#include "vexa/mcast/UDPPacketTransmitter.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "tessel/message/MessageByteOrder.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/mcast/MeterPacketFormat.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

void WriteLE16(uint8 * p, uint16 v) {p[0] = (uint8) v; p[1] = (uint8) (v >> 8);}

void WriteLE64(uint8 * p, uint64 v)
{
   tessel_message_imp::WriteLittleEndianUint32(p,     (uint32) v);
   tessel_message_imp::WriteLittleEndianUint32(p + 4, (uint32) (v >> 32));
}

bool IsCompressionFeatureEnabled()
{
   static const ConditionalFeature feature(9275, false, (uint64) -1);
   return feature.IsEnabled();
}

} // anonymous namespace

String MeterDataFillRecord :: ToString() const
{
   char buf[256];
   snprintf(buf, sizeof(buf), "cat=%s type=%s idx0=%i idx1=%i numItems=%u ptr=%p", ControlPointAddress(cat).ToString(false).Cstr(), ControlPointAddress(type).ToString(false).Cstr(), idx0, idx1, numItems, (const void *) ptr);
   return buf;
}

class UDPPacketTransmitter::MulticastMeterStream
{
public:
   Queue<ByteBufferRef> packets;
   ConstSocketRef socket;
   Queue<IPAddressAndPort> destinations;
   uint16 seq = 0;
   uint8 role = 0;
   uint8 streamID = 0;
   uint32 tickCount = 0;
   uint32 ticksPerSend = 0;
   uint16 msPerSend = 0;
   uint32 systemKey = 0;
   ByteBuffer compressionBuffer;

   // The deflater is kept from send to send and reset, which gives the same
   // bytes as a one-shot compress2() at level 3 without its five allocations
   // per packet.
   z_stream deflater;
   bool deflaterReady = false;

   ~MulticastMeterStream() {if (deflaterReady) (void) deflateEnd(&deflater);}

   // Deflates (numBytes) at (in) into (out) (room for (outRoom) bytes) as a
   // zlib stream. False on failure.
   bool Compress(const uint8 * in, uint32 numBytes, uint8 * out, uint32 outRoom, uint32 & retLen)
   {
      if (!deflaterReady)
      {
         memset(&deflater, 0, sizeof(deflater));
         if (deflateInit(&deflater, 3) != Z_OK) return false;
         deflaterReady = true;
      }
      else if (deflateReset(&deflater) != Z_OK) return false;
      deflater.next_in   = const_cast<Bytef *>(in);
      deflater.avail_in  = numBytes;
      deflater.next_out  = out;
      deflater.avail_out = outRoom;
      if (deflate(&deflater, Z_FINISH) != Z_STREAM_END) return false;
      retLen = (uint32) deflater.total_out;
      return true;
   }

   // System key and set size into every packet.
   void Seal()
   {
      for (uint32 i = 0; i < packets.GetNumItems(); i++)
      {
         uint8 * p = packets[i]->GetBuffer();
         tessel_message_imp::WriteLittleEndianUint32(p + 2, systemKey);
         p[9] = (uint8) packets.GetNumItems();
      }
   }

   void Tick(uint64 now)
   {
      if (ticksPerSend == 0) return;
      if (++tickCount < ticksPerSend) return;
      tickCount = 0;

      const bool trace = (GetMaxLogLevel() >= TESSEL_LOG_TRACE);
      const uint32 numPackets = packets.GetNumItems();
      for (uint32 j = 0; j < numPackets; j++)
      {
         ByteBuffer & pkt = *packets[j];
         uint8 * p = pkt.GetBuffer();
         WriteLE16(p + 10, ++seq);
         WriteLE64(p + 14, now);

         const uint8 * sendBytes = p;
         uint32 sendLen = pkt.GetNumBytes();
         if (p[0] == METER_PACKET_MARKER_ZLIB)
         {
            const uint32 payload = sendLen - METER_PACKET_HEADER_SIZE;
            if (compressionBuffer.SetNumBytes((uint32) compressBound(payload) + METER_PACKET_HEADER_SIZE, false).IsOK())
            {
               uint32 zLen = 0;
               if (!Compress(p + METER_PACKET_HEADER_SIZE, payload, compressionBuffer.GetBuffer() + METER_PACKET_HEADER_SIZE, compressionBuffer.GetNumBytes() - METER_PACKET_HEADER_SIZE, zLen)) printf("MulticastMeterStream::Ticket():  compress2() failed!\n");
               else if (zLen + METER_PACKET_HEADER_SIZE < sendLen)
               {
                  memcpy(compressionBuffer.GetBuffer(), p, METER_PACKET_HEADER_SIZE);
                  sendBytes = compressionBuffer.GetBuffer();
                  sendLen   = (uint32) zLen + METER_PACKET_HEADER_SIZE;
               }
            }
         }

         for (uint32 d = 0; d < destinations.GetNumItems(); d++)
         {
            const IPAddressAndPort & dest = destinations[d];
            const int32 r = SendDataUDP(socket, sendBytes, sendLen, false, dest.GetIPAddress(), dest.GetPort());
            if (r <= 0) LogTime(TESSEL_LOG_DEBUG, "Error sending %u bytes of multicast data to %s (%s)\n", sendLen, dest.ToString().Cstr(), strerror(errno));
            else if (trace) LogTime(TESSEL_LOG_TRACE, " MMS::Tick:  Sent %i byte meter packet to %s (role=%u streamID=%u time=%llu seqNum=%u j=%u/%u)\n", r, dest.ToString().Cstr(), role, streamID, (unsigned long long) now, seq, j, numPackets);
         }
      }
   }
};

UDPPacketTransmitter :: UDPPacketTransmitter(uint64 microsPerTick)
   : _systemKey(0)
   , _configID(1)
   , _microsPerTick((microsPerTick > 0) ? microsPerTick : 1)
   , _hopLimit(1)
   , _compress(IsCompressionFeatureEnabled())
{
   // empty
}

UDPPacketTransmitter :: ~UDPPacketTransmitter()
{
   Clear();
}

void UDPPacketTransmitter :: SetMulticastTarget(const IPAddressAndPort & target, uint32 systemKey)
{
   _target = target;
   _systemKey = systemKey;
   for (HashtableIterator<uint8, MulticastMeterStream *> iter(_streams); iter.HasData(); iter++) RetargetStream(*iter.GetValue());
}

void UDPPacketTransmitter :: RetargetStream(MulticastMeterStream & s)
{
   s.systemKey = _systemKey;
   s.destinations.Clear();
   if ((_target.GetIPAddress() != invalidAddress) && (_target.GetPort() != 0))
   {
      const IPAddressAndPort group = GetMeterStreamGroup(_target, s.streamID);
      Queue<IPAddress> addresses;
      if (MakeIPv6MulticastAddresses(group.GetIPAddress(), addresses).IsOK())
      {
         for (uint32 i = 0; i < addresses.GetNumItems(); i++) (void) s.destinations.AddTail(IPAddressAndPort(addresses[i], group.GetPort()));
      }
   }
   s.Seal();
}

void UDPPacketTransmitter :: ApplyHopLimit(MulticastMeterStream & s)
{
   if (SetSocketMulticastTimeToLive(s.socket, _hopLimit).IsError()) LogTime(TESSEL_LOG_ERROR, "Could not set hop limit for multicast metering socket %i\n", GetFileDescriptorOf(s.socket));
}

void UDPPacketTransmitter :: SetHopLimit(uint8 hopLimit)
{
   if (hopLimit == _hopLimit) return;
   _hopLimit = hopLimit;
   for (HashtableIterator<uint8, MulticastMeterStream *> iter(_streams); iter.HasData(); iter++) ApplyHopLimit(*iter.GetValue());
}

status_t UDPPacketTransmitter :: AddMeteringChunk(uint8 role, uint8 streamID, int16 cat, int16 type, int16 idx0, uint32 numItems, int16 idx1, uint32 bytesPerItem, Queue<MeterDataFillRecord> & fillRecords, uint32 ticksPerSend)
{
   if ((bytesPerItem < 1) || (bytesPerItem > METER_PACKET_MAX_SIZE - METER_PACKET_HEADER_SIZE - METER_CHUNK_INFO_SIZE)) return B_BAD_ARGUMENT;

   MulticastMeterStream * s = _streams.GetWithDefault(streamID);
   if (s == nullptr)
   {
      s = new (std::nothrow) MulticastMeterStream;
      if (s == nullptr) return B_ERROR;
      s->role = role;
      s->streamID = streamID;
      s->ticksPerSend = ticksPerSend;
      const uint64 ms = ((uint64) ticksPerSend * _microsPerTick) / 1000;
      s->msPerSend = (uint16) ((ms < 65535) ? ms : 65535);
      if (_streams.Put(streamID, s).IsError()) {delete s; return B_ERROR;}

      s->socket = CreateUDPSocket();
      if ((!s->socket) || (SetSocketBlockingEnabled(s->socket, false).IsError()))
      {
         LogTime(TESSEL_LOG_ERROR, "Error setting up multicast meter stream #%u\n", streamID);
         (void) _streams.Remove(streamID);
         delete s;
         return B_ERROR;
      }
      LogTime(TESSEL_LOG_DEBUG, "Activated Meter Stream #%u\n", streamID);
      ApplyHopLimit(*s);
      RetargetStream(*s);
   }
   return PlaceChunk(*s, cat, type, idx0, numItems, idx1, bytesPerItem, fillRecords);
}

status_t UDPPacketTransmitter :: PlaceChunk(MulticastMeterStream & s, int16 cat, int16 type, int16 idx0, uint32 numItems, int16 idx1, uint32 bytesPerItem, Queue<MeterDataFillRecord> & fillRecords)
{
   const bool isDirectory = ((cat == METER_DIRECTORY_CAT) && (type == METER_DIRECTORY_DT));
   while (true)
   {
      ByteBuffer * pkt = s.packets.HasItems() ? s.packets.Tail().GetObjectPointer() : nullptr;
      if ((pkt == nullptr) || (METER_PACKET_MAX_SIZE - pkt->GetNumBytes() < bytesPerItem + 32))
      {
         if (s.packets.GetNumItems() >= MAX_PACKETS_PER_STREAM)
         {
            LogTime(TESSEL_LOG_ERROR, "Too many (%u) multicast packets specified for meter stream #%u.\n", s.packets.GetNumItems() + 1, s.streamID);
            return B_ERROR;
         }
         ByteBufferRef p = GetByteBufferFromPool(METER_PACKET_MAX_SIZE);
         if ((!p) || (p->GetNumBytes() != METER_PACKET_MAX_SIZE) || (s.packets.AddTail(p) == nullptr)) return B_ERROR;
         pkt = p.GetObjectPointer();
         uint8 * b = pkt->GetBuffer();
         memset(b, 0, METER_PACKET_HEADER_SIZE);
         b[0] = _compress ? METER_PACKET_MARKER_ZLIB : METER_PACKET_MARKER_PLAIN;
         b[1] = METER_PACKET_TAG;
         b[6] = _configID;
         b[7] = s.streamID;
         b[8] = (uint8) (s.packets.GetNumItems() - 1);
         WriteLE16(b + 12, s.msPerSend);
         (void) pkt->SetNumBytes(METER_PACKET_HEADER_SIZE, true);   // never grows the block: it holds 1388 bytes
      }

      const uint32 offset = pkt->GetNumBytes();
      const uint32 fit = (METER_PACKET_MAX_SIZE - (offset + METER_CHUNK_INFO_SIZE)) / bytesPerItem;
      const uint32 n = (numItems < fit) ? numItems : fit;
      const uint32 numBytes = n * bytesPerItem;

      const uint8 * before = pkt->GetBuffer();
      if (pkt->SetNumBytes(offset + METER_CHUNK_INFO_SIZE + numBytes, true).IsError()) return B_ERROR;
      if (pkt->GetBuffer() != before)
      {
         // Fill records already point into this buffer: a move would leave them dangling.
         LogTime(TESSEL_LOG_CRITICALERROR, "SetNumBytesWithoutRealloc:  Buffer changed from %p to %p on resize from %u to %u bytes!\n", (const void *) before, (const void *) pkt->GetBuffer(), offset, offset + METER_CHUNK_INFO_SIZE + numBytes);
         (void) PrintStackTrace(nullptr, 64);
         return B_ERROR;
      }

      uint8 * at = pkt->GetBuffer() + offset;
      const UDPChunkInfo info(cat, type, idx0, idx1, (uint16) numBytes);
      info.WriteTo(at);
      memset(at + METER_CHUNK_INFO_SIZE, 0, numBytes);

      const uint32 dirLen = _directory.GetNumBytes();
      if (_directory.SetNumBytesWithExtraSpace(dirLen + METER_DIRECTORY_ENTRY_SIZE).IsError()) return B_ERROR;
      info.WriteTo(_directory.GetBuffer() + dirLen);
      UDPChunkLocation(s.streamID, (uint8) (s.packets.GetNumItems() - 1), (uint16) offset, s.msPerSend).WriteTo(_directory.GetBuffer() + dirLen + METER_CHUNK_INFO_SIZE);

      MeterDataFillRecord rec;
      rec.cat = cat;
      rec.type = type;
      rec.idx0 = idx0;
      rec.idx1 = idx1;
      rec.ptr = at + METER_CHUNK_INFO_SIZE;
      rec.numItems = n;
      if (fillRecords.AddTail(rec) == nullptr) return B_OUT_OF_MEMORY;

      if (n >= numItems) return B_NO_ERROR;
      numItems -= n;
      idx0 = (int16) (idx0 + n);
      if (isDirectory) numItems++;   // each further piece of the directory adds a location of its own
   }
}

status_t UDPPacketTransmitter :: FinishedAddingMeteringChunks()
{
   const uint32 n = _directory.GetNumBytes() / METER_DIRECTORY_ENTRY_SIZE;
   uint32 ticks = (_microsPerTick <= 1000000) ? (uint32) (1000000 / _microsPerTick) : 0;
   if (ticks < 1) ticks = 1;

   Queue<MeterDataFillRecord> dirRecords;
   if (AddMeteringChunk(0, 0, METER_DIRECTORY_CAT, METER_DIRECTORY_DT, 0, n + 1, 0, METER_DIRECTORY_ENTRY_SIZE, dirRecords, ticks).IsError()) return B_ERROR;

   uint32 copied = 0;
   for (uint32 i = 0; i < dirRecords.GetNumItems(); i++)
   {
      const uint32 bytes = dirRecords[i].numItems * METER_DIRECTORY_ENTRY_SIZE;
      if (copied + bytes > _directory.GetNumBytes()) break;
      memcpy(dirRecords[i].ptr, _directory.GetBuffer() + copied, bytes);
      copied += bytes;
   }
   if (copied != _directory.GetNumBytes()) LogTime(TESSEL_LOG_CRITICALERROR, "SetupMulticastMeteringPacketStructure:  INTERNAL ERROR, CONFIG FILL SIZE DIDN'T MATCH DIRECTORY SIZE!\n");
   _directory.Clear(true);

   for (HashtableIterator<uint8, MulticastMeterStream *> iter(_streams); iter.HasData(); iter++) iter.GetValue()->Seal();
   return B_NO_ERROR;
}

void UDPPacketTransmitter :: Tick(uint64 now, uint8 role)
{
   if ((_streams.IsEmpty()) || (_target.GetIPAddress() == invalidAddress) || (_target.GetPort() == 0)) return;

   uint32 count = 0;
   for (HashtableIterator<uint8, MulticastMeterStream *> iter(_streams, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      MulticastMeterStream * s = iter.GetValue();
      if (s->role != role) continue;
      s->Tick(now);
      count++;
   }
   if ((count > 0) && (GetMaxLogLevel() >= TESSEL_LOG_TRACE)) LogTime(TESSEL_LOG_TRACE, "UDPTick:  Sent %u packet-roles at net-time %llu.\n", count, (unsigned long long) now);
}

void UDPPacketTransmitter :: Clear()
{
   for (HashtableIterator<uint8, MulticastMeterStream *> iter(_streams); iter.HasData(); iter++) delete iter.GetValue();
   _streams.Clear();
   _directory.Clear(false);
   _configID = (_configID == 255) ? 1 : (uint8) (_configID + 1);
}

const Queue<ByteBufferRef> * UDPPacketTransmitter :: GetStreamPackets(uint8 streamID) const
{
   const MulticastMeterStream * s = _streams.GetWithDefault(streamID);
   return s ? &s->packets : nullptr;
}

uint16 UDPPacketTransmitter :: GetStreamSequenceNumber(uint8 streamID) const
{
   const MulticastMeterStream * s = _streams.GetWithDefault(streamID);
   return s ? s->seq : 0;
}

void UDPPacketTransmitter :: PrintToStream() const
{
   printf("UDPPacketTransmitter Config:  target=[%s] systemKey=%u configID=%u microsPerTick=%llu\n", _target.ToString().Cstr(), _systemKey, _configID, (unsigned long long) _microsPerTick);
   for (HashtableIterator<uint8, MulticastMeterStream *> iter(_streams, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const MulticastMeterStream & s = *iter.GetValue();
      printf("  MulticastMeterStream #%u:  Role=%u seq=%u tickCount=%u ticksPerSend=%u msPerSend=%u systemKey=%u\n", s.streamID, s.role, s.seq, s.tickCount, s.ticksPerSend, s.msPerSend, s.systemKey);
      for (uint32 i = 0; i < s.destinations.GetNumItems(); i++) printf("    -> Stream #%u to be sent to %s\n", s.streamID, s.destinations[i].ToString().Cstr());
   }
}

} // namespace vexa
