#include "tessel/zlib/ZLibCodec.h"

#include "tessel/dataio/DataIO.h"

namespace tessel {

namespace {

enum {
   STREAM_INPUT_BLOCK_SIZE    = 32 * 1024,
   STREAM_DEFLATE_OUTPUT_SIZE = 2 * STREAM_INPUT_BLOCK_SIZE,
   STREAM_INFLATE_OUTPUT_SIZE = 8 * STREAM_INPUT_BLOCK_SIZE,
   LARGEST_RAW_SIZE           = 0x7FFFFFFF   // the raw-size field is a non-negative int32
};

// Deflate cannot do better than 1032:1 (a 258-byte match coded in two bits);
// the slack covers a match that a previous continuing block left half copied.
const uint64 MAX_DEFLATE_RATIO = 1032;
const uint64 MAX_PENDING_OUTPUT = 1024;

void WriteLittleEndianUInt32(uint8 * p, uint32 v)
{
   p[0] = static_cast<uint8>(v);
   p[1] = static_cast<uint8>(v >> 8);
   p[2] = static_cast<uint8>(v >> 16);
   p[3] = static_cast<uint8>(v >> 24);
}

uint32 ReadLittleEndianUInt32(const uint8 * p)
{
   return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

void WriteBlockHeader(uint8 * p, bool independent, uint32 rawSize)
{
   WriteLittleEndianUInt32(p, independent ? ZLIB_CODEC_MAGIC_INDEPENDENT : ZLIB_CODEC_MAGIC_DEPENDENT);
   WriteLittleEndianUInt32(p + 4, rawSize);
}

// Reads a codec header: the raw size, or -1 for an unknown magic (a negative
// raw size is passed on for the caller to refuse).
int32 ParseBlockHeader(const uint8 * p, bool * optRetIsIndependent)
{
   const uint32 magic = ReadLittleEndianUInt32(p);
   if ((magic != ZLIB_CODEC_MAGIC_DEPENDENT) && (magic != ZLIB_CODEC_MAGIC_INDEPENDENT)) return -1;
   if (optRetIsIndependent) *optRetIsIndependent = (magic == ZLIB_CODEC_MAGIC_INDEPENDENT);
   return static_cast<int32>(ReadLittleEndianUInt32(p + 4));
}

} // namespace

ZLibCodec :: ZLibCodec(int compressionLevel)
   : _compressionLevel((compressionLevel < 0) ? 0 : ((compressionLevel > 9) ? 9 : compressionLevel))
{
   memset(&_inflater, 0, sizeof(_inflater));
   _inflater.zalloc = Z_NULL;
   _inflater.zfree  = Z_NULL;
   _inflater.opaque = Z_NULL;
   _inflateOkay = (inflateInit(&_inflater) == Z_OK);

   memset(&_deflater, 0, sizeof(_deflater));
   _deflater.zalloc = Z_NULL;
   _deflater.zfree  = Z_NULL;
   _deflater.opaque = Z_NULL;
   _deflateOkay = (deflateInit(&_deflater, _compressionLevel) == Z_OK);
}

ZLibCodec :: ~ZLibCodec()
{
   if (_inflateOkay) (void) inflateEnd(&_inflater);
   if (_deflateOkay) (void) deflateEnd(&_deflater);
}

ByteBufferRef ZLibCodec :: Deflate(const uint8 * rawData, uint32 numRaw, bool independent, uint32 prefixBytes, uint32 suffixBytes)
{
   ByteBufferRef ret = GetByteBufferFromPool();
   if (!ret) return ret;
   if (Deflate(rawData, numRaw, independent, *ret, prefixBytes, suffixBytes).IsError()) return ByteBufferRef();
   (void) ret->FreeExtraBytes();
   return ret;
}

status_t ZLibCodec :: Deflate(const uint8 * rawData, uint32 numRaw, bool independent, ByteBuffer & outBuf, uint32 prefixBytes, uint32 suffixBytes)
{
   if ((rawData == nullptr) || (numRaw > LARGEST_RAW_SIZE)) return B_BAD_ARGUMENT;
   if (!_deflateOkay) return B_BAD_OBJECT;

   if ((independent) && (deflateReset(&_deflater) != Z_OK))
   {
      _deflateOkay = false;
      return B_ZLIB_ERROR;
   }

   // Sized once from the bound, so deflate() never runs out of room: 8 header
   // bytes plus 13 spare for the sync-flush marker and bits held from before.
   const uint64 bound = deflateBound(&_deflater, numRaw);
   const uint64 totalSize = static_cast<uint64>(prefixBytes) + suffixBytes + bound + 21;
   if (totalSize > 0xFFFFFFFF) return B_BAD_ARGUMENT;
   TRETURN_ON_ERROR(outBuf.SetNumBytes(static_cast<uint32>(totalSize), false));

   uint8 * out = outBuf.GetBuffer();
   _deflater.next_in   = const_cast<Bytef *>(rawData);
   _deflater.avail_in  = numRaw;
   _deflater.total_in  = 0;
   _deflater.next_out  = out + prefixBytes + ZLIB_CODEC_HEADER_SIZE;
   _deflater.avail_out = static_cast<uInt>(bound + 13);
   _deflater.total_out = 0;

   const int zret = deflate(&_deflater, Z_SYNC_FLUSH);
   // With room left over, everything was consumed and flushed; anything else
   // would be a block that expands to less than its header says.
   const bool complete = ((_deflater.avail_in == 0) && (_deflater.avail_out > 0));
   _deflater.next_in = Z_NULL;   // never leave zlib pointing at the caller's bytes
   if ((zret != Z_OK) || (!complete)) return B_ZLIB_ERROR;

   const uint32 numProduced = static_cast<uint32>(_deflater.total_out);
   TRETURN_ON_ERROR(outBuf.SetNumBytes(prefixBytes + ZLIB_CODEC_HEADER_SIZE + numProduced + suffixBytes, true));
   WriteBlockHeader(outBuf.GetBuffer() + prefixBytes, independent, numRaw);
   return B_NO_ERROR;
}

int32 ZLibCodec :: GetInflatedSize(const uint8 * compData, uint32 numComp, bool * optRetIsIndependent) const
{
   if ((compData == nullptr) || (numComp < ZLIB_CODEC_HEADER_SIZE)) return -1;
   return ParseBlockHeader(compData, optRetIsIndependent);
}

ByteBufferRef ZLibCodec :: Inflate(const uint8 * compData, uint32 numComp)
{
   ByteBufferRef ret = GetByteBufferFromPool();
   if (!ret) return ret;
   if (Inflate(compData, numComp, *ret).IsError()) return ByteBufferRef();
   return ret;
}

status_t ZLibCodec :: Inflate(const uint8 * compData, uint32 numComp, ByteBuffer & outBuf)
{
   bool independent = false;
   const int32 rawSize = GetInflatedSize(compData, numComp, &independent);
   if (rawSize < 0) return B_BAD_ARGUMENT;
   if (!_inflateOkay) return B_BAD_OBJECT;

   if ((independent) && (inflateReset(&_inflater) != Z_OK))
   {
      _inflateOkay = false;
      return B_ZLIB_ERROR;
   }

   const uint32 numZLibBytes = numComp - ZLIB_CODEC_HEADER_SIZE;
   if (static_cast<uint64>(rawSize) > (numZLibBytes * MAX_DEFLATE_RATIO) + MAX_PENDING_OUTPUT)
   {
      outBuf.Clear();
      return B_ZLIB_ERROR;
   }
   TRETURN_ON_ERROR(outBuf.SetNumBytes(static_cast<uint32>(rawSize), false));

   uint8 unused;   // zlib refuses a null output pointer even for zero bytes
   _inflater.next_in   = const_cast<Bytef *>(compData + ZLIB_CODEC_HEADER_SIZE);
   _inflater.avail_in  = numZLibBytes;
   _inflater.total_in  = 0;
   _inflater.next_out  = (rawSize > 0) ? outBuf.GetBuffer() : &unused;
   _inflater.avail_out = static_cast<uInt>(rawSize);
   _inflater.total_out = 0;

   const int zret = inflate(&_inflater, Z_SYNC_FLUSH);
   const uLong numProduced = _inflater.total_out;
   _inflater.next_in  = Z_NULL;
   _inflater.next_out = Z_NULL;
   if (((zret != Z_OK) && (zret != Z_STREAM_END)) || (numProduced != static_cast<uLong>(rawSize)))
   {
      outBuf.Clear();
      return B_ZLIB_ERROR;
   }
   return B_NO_ERROR;
}

status_t ZLibCodec :: ReadAndDeflateAndWrite(DataIO & source, DataIO & dest, bool independent, uint32 numBytesToRead)
{
   if (!_deflateOkay) return B_BAD_OBJECT;
   if (numBytesToRead > LARGEST_RAW_SIZE) return B_BAD_ARGUMENT;

   ByteBufferRef inBuf  = GetByteBufferFromPool(STREAM_INPUT_BLOCK_SIZE);
   ByteBufferRef outBuf = GetByteBufferFromPool(STREAM_DEFLATE_OUTPUT_SIZE);
   if ((!inBuf) || (!outBuf)) TRETURN_OUT_OF_MEMORY;

   if ((independent) && (deflateReset(&_deflater) != Z_OK))
   {
      _deflateOkay = false;
      return B_ZLIB_ERROR;
   }

   uint8 header[ZLIB_CODEC_HEADER_SIZE];
   WriteBlockHeader(header, independent, numBytesToRead);
   if (dest.WriteFully(header, sizeof(header)) != sizeof(header)) return B_IO_ERROR;

   uint8 * in  = inBuf->GetBuffer();
   uint8 * out = outBuf->GetBuffer();
   uint32 numLeftToRead = numBytesToRead;
   status_t ret;
   _deflater.avail_in = 0;
   while (true)
   {
      if (numLeftToRead > 0)
      {
         if (_deflater.avail_in == 0)
         {
            const int32 numRead = source.Read(in, (numLeftToRead < STREAM_INPUT_BLOCK_SIZE) ? numLeftToRead : static_cast<uint32>(STREAM_INPUT_BLOCK_SIZE));
            if (numRead <= 0) {ret = B_IO_ERROR; break;}
            numLeftToRead -= static_cast<uint32>(numRead);
            _deflater.next_in  = in;
            _deflater.avail_in = static_cast<uInt>(numRead);
         }
      }
      else if (_deflater.avail_in == 0) break;

      _deflater.next_out  = out;
      _deflater.avail_out = STREAM_DEFLATE_OUTPUT_SIZE;
      const int zret = deflate(&_deflater, Z_SYNC_FLUSH);
      if ((zret != Z_OK) && (zret != Z_STREAM_END)) {ret = B_ZLIB_ERROR; break;}

      const uint32 numProduced = STREAM_DEFLATE_OUTPUT_SIZE - _deflater.avail_out;
      if (dest.WriteFully(out, numProduced) != numProduced) {ret = B_IO_ERROR; break;}
   }
   _deflater.next_in  = Z_NULL;
   _deflater.avail_in = 0;
   _deflater.next_out = Z_NULL;
   return ret;
}

status_t ZLibCodec :: ReadAndInflateAndWrite(DataIO & source, DataIO & dest)
{
   if (!_inflateOkay) return B_BAD_OBJECT;

   ByteBufferRef inBuf  = GetByteBufferFromPool(STREAM_INPUT_BLOCK_SIZE);
   ByteBufferRef outBuf = GetByteBufferFromPool(STREAM_INFLATE_OUTPUT_SIZE);
   if ((!inBuf) || (!outBuf)) TRETURN_OUT_OF_MEMORY;

   uint8 header[ZLIB_CODEC_HEADER_SIZE];
   if (source.ReadFully(header, sizeof(header)) != sizeof(header)) return B_IO_ERROR;

   bool independent = false;
   const int32 rawSize = ParseBlockHeader(header, &independent);
   if (rawSize < 0) return B_BAD_DATA;

   if ((independent) && (inflateReset(&_inflater) != Z_OK))
   {
      _inflateOkay = false;
      return B_ZLIB_ERROR;
   }
   if (rawSize == 0) return B_NO_ERROR;

   uint8 * in  = inBuf->GetBuffer();
   uint8 * out = outBuf->GetBuffer();
   uint32 numLeftToProduce = static_cast<uint32>(rawSize);
   status_t ret;
   _inflater.avail_in = 0;
   while (true)
   {
      // Never more than the header promised: the destination gets exactly
      // the raw size, however much the bytes would expand to.
      const uint32 room = (numLeftToProduce < STREAM_INFLATE_OUTPUT_SIZE) ? numLeftToProduce : static_cast<uint32>(STREAM_INFLATE_OUTPUT_SIZE);
      _inflater.next_out  = out;
      _inflater.avail_out = room;
      if (_inflater.avail_in == 0)
      {
         const int32 numRead = source.Read(in, STREAM_INPUT_BLOCK_SIZE);
         if (numRead <= 0) {ret = B_IO_ERROR; break;}
         _inflater.next_in  = in;
         _inflater.avail_in = static_cast<uInt>(numRead);
      }

      const int zret = inflate(&_inflater, Z_SYNC_FLUSH);
      if ((zret != Z_OK) && (zret != Z_STREAM_END)) {ret = B_ZLIB_ERROR; break;}

      const uint32 numProduced = room - _inflater.avail_out;
      if (dest.WriteFully(out, numProduced) != numProduced) {ret = B_IO_ERROR; break;}
      numLeftToProduce -= numProduced;
      if (numLeftToProduce == 0) break;

      // A finished zlib stream yields nothing more; waiting for more output
      // would spin for ever on the bytes that follow it.
      if (zret == Z_STREAM_END) {ret = B_ZLIB_ERROR; break;}
   }
   _inflater.next_in  = Z_NULL;
   _inflater.avail_in = 0;
   _inflater.next_out = Z_NULL;
   return ret;
}

} // namespace tessel
