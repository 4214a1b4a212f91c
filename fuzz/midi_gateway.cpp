// Feeds arbitrary MIDI bytes to the system-exclusive gateway as datagrams
// from a few senders, and as one byte stream.
//
// Checks: the parser table stays within its cap; every message handed out
// has a status byte and no more than two data bytes below 0x80; no
// system-exclusive body exceeds the limit; the sanitizers watch.

#include <cstdlib>

#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/ByteBufferPacketDataIO.h"
#include "vexa/sysex/SysexMessageIOGateway.h"

using namespace tessel;
using namespace vexa;

namespace {

class CheckingGateway : public SysexMessageIOGateway
{
protected:
   virtual void MIDIMessageReceived(AbstractGatewayMessageReceiver &, const MIDIMessage & m, uint64)
   {
      if ((m.status < 0x80) || (m.numDataBytes > 2) || (m.data1 > 0x7F) || (m.data2 > 0x7F)) abort();
   }
   virtual void MIDISysExReceived(AbstractGatewayMessageReceiver &, const MIDISystemExclusive * s, uint64)
   {
      if ((s == nullptr) || (s->GetLength() > MIDIParser::DEFAULT_MAX_SYSEX_BYTES)) abort();
      for (uint32 i = 0; i < s->GetLength(); i++) if (s->GetBytes()[i] & 0x80) abort();
   }
};

class Nobody : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {/* empty */}
};

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   Nobody r;
   {
      CheckingGateway gw;
      gw.SetDataIO(DataIORef(new ByteBufferDataIO(GetByteBufferFromPool(static_cast<uint32>(size), data))));
      while (gw.DoInput(r, 97) > 0) {/* keep reading */}
   }
   {
      CheckingGateway gw;
      gw.SetMaxSenders(3);
      ByteBufferPacketDataIO * io = new ByteBufferPacketDataIO(1388);
      gw.SetDataIO(DataIORef(io));
      size_t pos = 0;
      while (pos + 2 <= size)
      {
         const IPAddressAndPort from(IPAddress(0x7F000001), static_cast<uint16>(2000 + (data[pos] & 7)));
         size_t len = data[pos + 1] % 32;
         pos += 2;
         if (len > size - pos) len = size - pos;
         io->GetBuffersToRead().Clear();
         (void) io->GetBuffersToRead().Put(GetByteBufferFromPool(static_cast<uint32>(len), data + pos), from);
         (void) gw.DoInput(r, static_cast<uint32>(len));
         if (gw.GetNumSenders() > 3) abort();
         pos += len;
      }
   }
   return 0;
}
