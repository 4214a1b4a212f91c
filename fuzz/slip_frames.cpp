// Feeds arbitrary bytes to the SLIP gateway's decoder in pieces, and checks
// that encoding the same bytes as one item and decoding the result gives
// them back.
//
// Checks: no frame exceeds the frame limit; the round trip is exact; the
// sanitizers watch every buffer.

#include <cstdlib>
#include <cstring>

#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/iogateway/SLIPFramedDataMessageIOGateway.h"

using namespace tessel;

namespace {

class Collector : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *)
   {
      const void * d;
      uint32 n;
      for (uint32 i = 0; msg->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, i, &d, &n).IsOK(); i++)
      {
         if (n > _limit) abort();
         _last = GetByteBufferFromPool(n, static_cast<const uint8 *>(d));
         _count++;
      }
   }
   uint32 _limit = 0;
   uint32 _count = 0;
   ByteBufferRef _last;
};

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   // Decoding arbitrary bytes, in pieces of up to 64 bytes.
   {
      SLIPFramedDataMessageIOGateway gw;
      gw.SetMaxFrameBytes(512);
      ByteBufferRef buf = GetByteBufferFromPool(static_cast<uint32>(size), data);
      gw.SetDataIO(DataIORef(new ByteBufferDataIO(buf)));
      Collector c;
      c._limit = 512;
      while (gw.DoInput(c, 64) > 0) {/* keep reading */}
   }

   // Round trip of the bytes as one item.
   if (size > 0)
   {
      SLIPFramedDataMessageIOGateway tx;
      ByteBufferRef wire = GetByteBufferFromPool();
      tx.SetDataIO(DataIORef(new ByteBufferDataIO(wire)));
      MessageRef msg = GetMessageFromPool(PR_COMMAND_RAW_DATA);
      (void) msg->AddData(PR_NAME_DATA_CHUNKS, B_RAW_TYPE, data, static_cast<uint32>(size));
      (void) tx.AddOutgoingMessage(msg);
      while (tx.DoOutput() > 0) {/* keep writing */}

      SLIPFramedDataMessageIOGateway rx;
      rx.SetMaxFrameBytes(static_cast<uint32>(size));
      rx.SetDataIO(DataIORef(new ByteBufferDataIO(wire)));
      Collector c;
      c._limit = static_cast<uint32>(size);
      while (rx.DoInput(c) > 0) {/* keep reading */}
      if ((c._count != 1) || (c._last->GetNumBytes() != size) || (memcmp(c._last->GetBuffer(), data, size) != 0)) abort();
   }
   return 0;
}
