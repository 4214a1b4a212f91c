#include <stdlib.h>

#include "tessel/dataio/SimulatedMulticastMembers.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/String.h"

namespace tessel {

using tessel_message_imp::ReadLittleEndianUint32;
using tessel_message_imp::WriteLittleEndianUint32;

static String MemberText(const IPAddressAndPort & iap) {return iap.ToString(true, true);}

SimulatedMulticastMembers :: SimulatedMulticastMembers(const IPAddressAndPort & group, const IPAddressAndPort & localAddressAndPort)
   : _multicastAddress(group)
   , _localAddressAndPort(localAddressAndPort)
   , _maxMembers(SMDIO_DEFAULT_MAX_MEMBERS)
{
   // empty
}

status_t SimulatedMulticastMembers :: EnqueueOutgoingMulticastControlCommand(uint32 command, uint64 now, const IPAddressAndPort & dest)
{
   uint8 bytes[SMDIO_CONTROL_HEADER_SIZE + (SMDIO_MAX_ENTRIES_PER_PACKET * SMDIO_MEMBER_ENTRY_SIZE)];
   WriteLittleEndianUint32(bytes,     static_cast<uint32>(SMDIO_CONTROL_MAGIC));
   WriteLittleEndianUint32(bytes + 4, static_cast<uint32>(SMDIO_CONTROL_MAGIC >> 32));
   WriteLittleEndianUint32(bytes + 8, command);
   uint32 numBytes = SMDIO_CONTROL_HEADER_SIZE;

   const uint32 numMembers = _members.GetNumItems();
   if ((command == SMDIO_COMMAND_MEMBERS) && (dest != _localAddressAndPort) && (numMembers > 0))
   {
      // The walk starts after our own entry so that, across the answers we
      // give, every member gets named even when the table holds more than ten.
      int32 pos = _members.GetKeyPosition(_localAddressAndPort);
      if (pos < 0) pos = 0;
      IPAddressAndPort firstListed;
      uint32 numListed = 0;
      for (uint32 i = 0; i < numMembers; i++)
      {
         pos = (pos + 1) % static_cast<int32>(numMembers);
         const IPAddressAndPort & k = *_members.GetKeyAt(pos);
         if (k == firstListed) break;
         if ((k == dest) || (k == _localAddressAndPort)) continue;

         const uint64 lastHeard = _members.GetWithDefault(k)._lastHeard;
         const uint64 ageMillis = (now > lastHeard) ? ((now - lastHeard) / 1000) : 0;
         uint8 * entry = bytes + numBytes;
         k.Flatten(entry);   // low half, high half, (interface slot), port
         WriteLittleEndianUint32(entry + 16, static_cast<uint32>((ageMillis >= 0xFFFFFFFEULL) ? 0xFFFFFFFEULL : ageMillis));
         numBytes += SMDIO_MEMBER_ENTRY_SIZE;

         if (numListed++ == 0) firstListed = k;
         if (numListed == SMDIO_MAX_ENTRIES_PER_PACKET) break;
      }
   }

   ByteBufferRef buf = GetByteBufferFromPool(numBytes, bytes);
   if ((!buf) || (buf->GetNumBytes() != numBytes)) TRETURN_OUT_OF_MEMORY;

   Queue<ByteBufferRef> * q = _outgoingPackets.GetOrPut(dest);
   if ((q == nullptr) || (q->AddTail(buf) == nullptr)) TRETURN_OUT_OF_MEMORY;
   return B_NO_ERROR;
}

status_t SimulatedMulticastMembers :: ParseMulticastControlPacket(const uint8 * bytes, uint32 numBytes, uint64 now, uint32 & retCommand)
{
   if (numBytes < SMDIO_CONTROL_HEADER_SIZE) return B_BAD_DATA;
   const uint64 magic = static_cast<uint64>(ReadLittleEndianUint32(bytes)) | (static_cast<uint64>(ReadLittleEndianUint32(bytes + 4)) << 32);
   if (magic != SMDIO_CONTROL_MAGIC) return B_BAD_DATA;

   retCommand = ReadLittleEndianUint32(bytes + 8);
   if (retCommand == SMDIO_COMMAND_MEMBERS)
   {
      uint32 localIndex = _localAddressAndPort.GetIPAddress().GetInterfaceIndex();
      if (localIndex == IPAddress::NO_INTERFACE_INDEX) localIndex = 0;

      const uint32 numEntries = (numBytes - SMDIO_CONTROL_HEADER_SIZE) / SMDIO_MEMBER_ENTRY_SIZE;
      for (uint32 i = 0; i < numEntries; i++)
      {
         const uint8 * entry = bytes + SMDIO_CONTROL_HEADER_SIZE + (i * SMDIO_MEMBER_ENTRY_SIZE);
         uint32 ageMillis = ReadLittleEndianUint32(entry + 16);
         if (ageMillis == 0xFFFFFFFF) ageMillis = 0;
         const uint64 ageMicros = static_cast<uint64>(ageMillis) * 1000;
         if (ageMicros >= SMDIO_DROP_SILENCE_MICROS) continue;

         IPAddressAndPort member;
         if (member.Unflatten(entry, SMDIO_MEMBER_ENTRY_SIZE).IsError()) continue;
         IPAddress ip = member.GetIPAddress();
         ip.SetInterfaceIndex(localIndex);
         member.SetIPAddress(ip);
         NoteHeardFromMember(member, (ageMicros > now) ? 0 : (now - ageMicros), false);
      }
   }
   return B_NO_ERROR;
}

void SimulatedMulticastMembers :: NoteHeardFromMember(const IPAddressAndPort & member, uint64 when, bool directly)
{
   SimulatedMulticastMember * rec = _members.Get(member);
   if (rec)
   {
      if (when > rec->_lastHeard) rec->_lastHeard = when;
      if (directly) rec->_heardDirectly = true;
      return;
   }

   if (_members.GetNumItems() >= _maxMembers) return;   // capped: forgotten until it is heard again with room to spare

   SimulatedMulticastMember newRec;
   newRec._lastHeard = when;
   newRec._heardDirectly = directly;
   if (_members.Put(member, newRec).IsError()) return;

   LogTime(TESSEL_LOG_DEBUG, "New member [%s] added to the simulated-multicast group [%s], now there are %u members.\n", MemberText(member).Cstr(), MemberText(_multicastAddress).Cstr(), _members.GetNumItems());

   // A member we only heard of second-hand must answer us itself before any
   // data goes to it; its answer marks it as heard directly.
   if ((!directly) && (member != _localAddressAndPort)) (void) EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_PROBE, when, member);
}

void SimulatedMulticastMembers :: HandleControlCommand(uint32 command, const IPAddressAndPort & source, uint64 now)
{
   switch (command)
   {
      case SMDIO_COMMAND_PROBE:
         (void) EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_MEMBERS, now, source);
      break;

      case SMDIO_COMMAND_MEMBERS:
         // already applied by the parser
      break;

      case SMDIO_COMMAND_LEAVE:
         if (_members.ContainsKey(source))
         {
            LogTime(TESSEL_LOG_DEBUG, "Simulated-multicast member [%s] has left group [%s] (%u members remain)\n", MemberText(source).Cstr(), MemberText(_multicastAddress).Cstr(), _members.GetNumItems() - 1);
            (void) _members.Remove(source);
         }
      break;

      default:
         LogTime(TESSEL_LOG_WARNING, "SimulatedMulticastDataIO %p:  Got unexpected what-code %u from %s\n", static_cast<const void *>(this), command, MemberText(source).Cstr());
      break;
   }
}

uint64 SimulatedMulticastMembers :: DoHeartbeat(uint64 now)
{
   (void) EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_PROBE, now, _multicastAddress);

   const uint64 r = static_cast<uint64>(rand());
   for (HashtableIterator<IPAddressAndPort, SimulatedMulticastMember> iter(_members); iter.HasData(); iter++)
   {
      const IPAddressAndPort & member = iter.GetKey();
      const SimulatedMulticastMember & rec = iter.GetValue();
      const uint64 silence = (now > rec._lastHeard) ? (now - rec._lastHeard) : 0;
      if (silence >= SMDIO_DROP_SILENCE_MICROS)
      {
         LogTime(TESSEL_LOG_DEBUG, "Dropping moribund SimulatedMulticast member at [%s], %u members remain in group [%s] (timeSince=%s)\n", MemberText(member).Cstr(), _members.GetNumItems() - 1, MemberText(_multicastAddress).Cstr(), GetHumanReadableTimeIntervalString(silence).Cstr());
         (void) _members.Remove(member);
      }
      else if ((silence >= SMDIO_PROBE_SILENCE_MICROS) || ((!rec._heardDirectly) && (member != _localAddressAndPort)))
      {
         (void) EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_PROBE, now, member);
      }
   }
   return now + SMDIO_HEARTBEAT_BASE_MICROS + (r % SMDIO_HEARTBEAT_JITTER_MICROS);
}

status_t SimulatedMulticastMembers :: FanOut(const ByteBufferRef & datagram)
{
   TRETURN_ON_ERROR(_outgoingPackets.EnsureSize(_outgoingPackets.GetNumItems() + _members.GetNumItems()));
   for (HashtableIterator<IPAddressAndPort, SimulatedMulticastMember> iter(_members, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (!iter.GetValue()._heardDirectly) continue;
      Queue<ByteBufferRef> * q = _outgoingPackets.GetOrPut(iter.GetKey());
      if ((q == nullptr) || (q->AddTail(datagram) == nullptr)) TRETURN_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

} // namespace tessel
