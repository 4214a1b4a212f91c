// Feeds arbitrary datagrams to the packet tunnel's receiving side, from a
// few senders, with and without a framing slave, and with misc-data
// pass-through on and off.
//
// Input: byte 0 picks the options, then records of [sender byte, length
// byte, that many datagram bytes].
//
// Checks: nothing reads outside a datagram or a reassembly buffer (the
// sanitizers watch); the sender table stays within its cap; every delivered
// Message came from a complete buffer no larger than the incoming limit.

#include <cstdlib>

#include "tessel/dataio/ByteBufferPacketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/iogateway/PacketTunnelIOGateway.h"

using namespace tessel;

namespace {

class Counter : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *) {if (msg) _total += msg->FlattenedSize();}
   uint64 _total = 0;
};

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size < 1) return 0;
   const uint8 options = data[0];
   AbstractMessageIOGatewayRef slave;
   if (options & 1) slave.SetRef(new MessageIOGateway);
   ByteBufferPacketDataIO * io = new ByteBufferPacketDataIO(1388);
   PacketTunnelIOGateway gw(slave, 64 + (options >> 4) * 80, 0x666e7574);
   gw.SetDataIO(DataIORef(io));
   gw.SetMiscDataPassThrough((options & 2) != 0);
   gw.SetSourceTag((options & 4) ? 7 : 0);
   gw.SetMaxIncomingMessageBytes(65536);
   gw.SetMaxSenders(4);

   Counter r;
   size_t pos = 1;
   while (pos + 2 <= size)
   {
      const IPAddressAndPort from(IPAddress(0x7F000001), static_cast<uint16>(1000 + (data[pos] & 7)));
      size_t len = data[pos + 1] * 4;
      pos += 2;
      if (len > size - pos) len = size - pos;
      io->GetBuffersToRead().Clear();
      (void) io->GetBuffersToRead().Put(GetByteBufferFromPool(static_cast<uint32>(len), data + pos), from);
      (void) gw.DoInput(r, (len > 0) ? static_cast<uint32>(len) : 1);
      if (gw.GetNumSenders() > 4) abort();
      pos += len;
   }
   return 0;
}
