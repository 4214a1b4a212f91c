#ifndef TESSEL_ZLIB_ZLIBCODEC_H
#define TESSEL_ZLIB_ZLIBCODEC_H

#include <zlib.h>

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/RefCount.h"

namespace tessel {

class DataIO;

// The status of a zlib call that failed (reset, compress or expand), or of an
// expansion that did not give the promised number of bytes.
constexpr status_t B_ZLIB_ERROR("ZLib Error");

// The codec block: an 8-byte header of our own (magic, then the raw size as a
// non-negative int32, both little-endian) followed by the zlib bytes of one
// compression call that ended with a sync flush.
enum {
   ZLIB_CODEC_MAGIC_DEPENDENT   = 0x7A6C6962,   // continues the compressor's stream
   ZLIB_CODEC_MAGIC_INDEPENDENT = 0x7A6C6963,   // begins a new stream after a reset
   ZLIB_CODEC_HEADER_SIZE       = 8
};

// A zlib compressor and decompressor pair that turns byte ranges into codec
// blocks and back. Every compressed body of a message stream, every compressed
// settings file and every "_zlib" field goes through one.
//
// Both zlib streams persist between calls and are never finished, so blocks
// carry no trailer. An independent block restarts the compressor and can be
// expanded by any codec. A continuing block extends the compressor's one
// stream: it is smaller (the compressor remembers the last 32 KB it saw), but
// only a decompressor that expanded every earlier block of that stream, in
// order, can expand it. A message stream keeps one codec per direction and
// sends continuing blocks; everything else uses independent ones.
//
// Setting up a codec allocates zlib's tables (about 300 KB for both streams),
// so codecs are kept and reused: a gateway owns its two, and the free functions
// of ZLibUtilityFunctions.h use per-thread cached ones. A codec is used by one
// thread at a time and takes no lock.
class ZLibCodec : public RefCountable, private NotCopyable
{
public:
   // Sets up both zlib streams in the zlib format with the default window and
   // memory settings. (compressionLevel) is clamped to 0..9. A stream whose set-up
   // failed stays unusable, and the calls that need it fail with B_BAD_OBJECT.
   explicit ZLibCodec(int compressionLevel = 6);

   // Ends both streams.
   virtual ~ZLibCodec();

   // The compression level, 0 (stored) to 9 (smallest).
   int GetCompressionLevel() const {return _compressionLevel;}

   // Compresses (numRaw) bytes into a new pooled buffer laid out as
   // (prefixBytes) spare bytes, the codec block, then (suffixBytes) spare bytes;
   // the spare bytes are left unset for the caller. With (independent) the
   // compressor is reset first. Null on any failure.
   ByteBufferRef Deflate(const uint8 * rawData, uint32 numRaw, bool independent, uint32 prefixBytes = 0, uint32 suffixBytes = 0);

   // As above, into (outBuf), which is resized and whose old content is lost.
   // B_BAD_ARGUMENT for null data or more than 2^31-1 bytes, B_BAD_OBJECT when the
   // compressor is unusable, B_ZLIB_ERROR when zlib fails (a failed reset leaves
   // the compressor unusable for good), or the buffer's allocation error.
   status_t Deflate(const uint8 * rawData, uint32 numRaw, bool independent, ByteBuffer & outBuf, uint32 prefixBytes = 0, uint32 suffixBytes = 0);

   // The raw size a codec block announces, or -1 for a null pointer, fewer than
   // 8 bytes or an unknown magic. (optRetIsIndependent), when given, receives
   // whether the block is independent.
   int32 GetInflatedSize(const uint8 * compData, uint32 numComp, bool * optRetIsIndependent = nullptr) const;

   // Expands one codec block into a new pooled buffer of exactly its raw size.
   // Null on any failure, leaving no partial output.
   ByteBufferRef Inflate(const uint8 * compData, uint32 numComp);

   // As above, into (outBuf). B_BAD_ARGUMENT for a null, short or malformed
   // block, B_BAD_OBJECT when the decompressor is unusable, B_ZLIB_ERROR when
   // zlib fails or the bytes do not expand to exactly the raw size. A raw size
   // that the zlib bytes could not produce even at deflate's best ratio is
   // refused before anything is allocated, so a forged header cannot make us
   // allocate more than about a thousand times the block's size. On failure
   // (outBuf) is left empty.
   status_t Inflate(const uint8 * compData, uint32 numComp, ByteBuffer & outBuf);

   // Reads (numBytesToRead) bytes from (source) in 32 KB blocks and writes them
   // to (dest) as one codec block, compressing as it goes. B_BAD_OBJECT when the
   // compressor is unusable, B_BAD_ARGUMENT for more than 2^31-1 bytes,
   // B_OUT_OF_MEMORY, B_ZLIB_ERROR, or B_IO_ERROR when a read or a write falls
   // short (what was written stays written).
   status_t ReadAndDeflateAndWrite(DataIO & source, DataIO & dest, bool independent, uint32 numBytesToRead);

   // Reads one codec block from (source) and writes its expansion to (dest) in
   // blocks of up to 256 KB. Reads are whole 32 KB blocks, so bytes after the
   // block may be consumed. B_BAD_OBJECT when the decompressor is unusable,
   // B_BAD_DATA for a malformed header, B_OUT_OF_MEMORY, B_ZLIB_ERROR (also for
   // a zlib stream that ends before the raw size was produced), or B_IO_ERROR
   // when a read or a write falls short (what was expanded stays written).
   status_t ReadAndInflateAndWrite(DataIO & source, DataIO & dest);

private:
   int32 _compressionLevel;
   bool _inflateOkay;
   z_stream _inflater;
   bool _deflateOkay;
   z_stream _deflater;
};

typedef Ref<ZLibCodec> ZLibCodecRef;

} // namespace tessel

#endif
