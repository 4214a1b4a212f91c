// Feeds arbitrary bytes to the inflating side of the compressing stream, in
// zlib and gzip framing, through reads of varying sizes.
//
// Checks: nothing reads or writes outside the stream's fixed buffers (the
// sanitizers watch); a read never reports more bytes than asked; once a read
// has returned -1 every later read does too; a stream never yields more than
// the inflated size its input can hold.

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/ZLibDataIO.h"

using namespace tessel;

namespace {

// A child that hands out the input in the pieces the first byte suggests and
// reports the end of the input as -1.
class PieceDataIO : public ByteBufferDataIO
{
public:
   PieceDataIO(const ByteBufferRef & buf, uint32 piece) : ByteBufferDataIO(buf), _piece((piece > 0) ? piece : 1) {/* empty */}
   virtual int32 Read(void * buffer, uint32 size)
   {
      const int32 r = ByteBufferDataIO::Read(buffer, (size < _piece) ? size : _piece);
      return (r == 0) ? -1 : r;
   }
   uint32 _piece;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size < 2) return 0;
   const uint32 piece = data[0];
   const uint32 readSize = 1 + (data[1] % 64) * 37;
   for (const bool gzip : {false, true})
   {
      ByteBufferRef buf = GetByteBufferFromPool(static_cast<uint32>(size - 2), data + 2);
      if (!buf) return 0;
      ZLibDataIO z(DataIORef(new PieceDataIO(buf, piece)), 6, gzip);
      uint8 out[4096];
      uint64 total = 0;
      bool ended = false;
      for (int i = 0; i < 100000; i++)
      {
         const int32 r = z.Read(out, readSize);
         if (r > static_cast<int32>(readSize)) abort();
         if (ended && (r != -1)) abort();
         if (r < 0) {if (ended) break; ended = true; continue;}
         total += r;
         if (total > (static_cast<uint64>(size) + 64) * 1100) abort();   // deflate expands at most about 1032 times
      }
   }
   return 0;
}
