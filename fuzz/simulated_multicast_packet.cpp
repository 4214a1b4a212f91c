// Feeds arbitrary datagrams to the simulated-multicast group protocol, as if
// they came from a few senders: the control-packet reader, the reactions to
// probes, member lists and leave notices, and the heartbeat.
//
// Checks: the member table stays within its cap; every queued control
// packet is a well-formed one of at most ten entries; the sanitizers watch.

#include <cstdlib>

#include "tessel/dataio/SimulatedMulticastMembers.h"

using namespace tessel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   const IPAddressAndPort group(IPAddress(0x4d2, 0xff12000000000000ULL, 2), 4000);
   SimulatedMulticastMembers g(group, IPAddressAndPort(IPAddress(1, 0xfe80000000000000ULL, 2), 5000));
   g.SetMaxMembers(8);

   uint64 now = 60000000;
   size_t pos = 0;
   while (pos + 2 <= size)
   {
      const IPAddressAndPort from(IPAddress(2 + (data[pos] & 3), 0xfe80000000000000ULL, 2), 6000);
      size_t len = data[pos + 1];
      pos += 2;
      if (len > size - pos) len = size - pos;
      g.NoteHeardFromMember(from, now, true);
      uint32 command = 0;
      if (g.ParseMulticastControlPacket(data + pos, static_cast<uint32>(len), now, command).IsOK()) g.HandleControlCommand(command, from, now);
      pos += len;
      now += 7000000;
      if ((pos & 3) == 0) (void) g.DoHeartbeat(now);
      if (g.GetMembers().GetNumItems() > 8) abort();
   }

   for (HashtableIterator<IPAddressAndPort, Queue<ByteBufferRef> > iter(g.GetOutgoingPackets()); iter.HasData(); iter++)
   {
      for (uint32 i = 0; i < iter.GetValue().GetNumItems(); i++)
      {
         const uint32 n = iter.GetValue()[i]->GetNumBytes();
         if ((n < SMDIO_CONTROL_HEADER_SIZE) || (n > SMDIO_CONTROL_HEADER_SIZE + 10 * SMDIO_MEMBER_ENTRY_SIZE) || (((n - SMDIO_CONTROL_HEADER_SIZE) % SMDIO_MEMBER_ENTRY_SIZE) != 0)) abort();
      }
   }
   return 0;
}
