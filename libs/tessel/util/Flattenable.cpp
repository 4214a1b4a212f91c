#include <cstdlib>
#include <cstring>

#include "tessel/dataio/DataIO.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Flattenable.h"

namespace tessel {

// Objects up to this many flattened bytes are staged on the stack by the
// stream and copy helpers; larger ones get a heap block for the call.
static const uint32 STACK_STAGING_SIZE = 256;

// A scratch area of (numBytes) bytes: the caller's stack buffer when it is big
// enough, else a heap block that is freed with this object.
class StagingBuffer
{
public:
   StagingBuffer(uint8 * stackBuf, uint32 stackBufSize, uint32 numBytes)
      : _heapBuf((numBytes > stackBufSize) ? static_cast<uint8 *>(malloc(numBytes)) : nullptr)
      , _buf((numBytes > stackBufSize) ? _heapBuf : stackBuf)
   {
      if (_buf == nullptr) SetFailedMemoryRequestSize(numBytes);
   }
   ~StagingBuffer() {free(_heapBuf);}

   StagingBuffer(const StagingBuffer &) = delete;
   StagingBuffer & operator=(const StagingBuffer &) = delete;

   // Null when the heap block could not be allocated.
   uint8 * Get() const {return _buf;}

private:
   uint8 * _heapBuf;
   uint8 * _buf;
};

static inline void WriteLittleEndianUint32(uint32 v, uint8 * p)
{
   p[0] = static_cast<uint8>(v);
   p[1] = static_cast<uint8>(v >> 8);
   p[2] = static_cast<uint8>(v >> 16);
   p[3] = static_cast<uint8>(v >> 24);
}

static inline uint32 ReadLittleEndianUint32(const uint8 * p)
{
   return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

status_t Flattenable :: CopyFromImplementation(const Flattenable & copyFrom)
{
   const uint32 numBytes = copyFrom.FlattenedSize();
   uint8 stackBuf[STACK_STAGING_SIZE];
   StagingBuffer buf(stackBuf, sizeof(stackBuf), numBytes);
   if (buf.Get() == nullptr) TRETURN_OUT_OF_MEMORY;
   copyFrom.Flatten(buf.Get());
   return Unflatten(buf.Get(), numBytes);
}

Ref<ByteBuffer> Flattenable :: FlattenToByteBuffer() const
{
   ByteBufferRef ret = GetByteBufferFromPool(FlattenedSize(), nullptr);
   if ((ret) && (ret->GetNumBytes() > 0)) Flatten(ret->GetBuffer());
   return ret;
}

status_t Flattenable :: FlattenToByteBuffer(ByteBuffer & outBuf) const
{
   const uint32 numBytes = FlattenedSize();
   TRETURN_ON_ERROR(outBuf.SetNumBytes(numBytes, false));
   if (numBytes > 0) Flatten(outBuf.GetBuffer());
   return B_NO_ERROR;
}

status_t Flattenable :: UnflattenFromByteBuffer(const ByteBuffer & buf)
{
   return Unflatten(buf.GetBuffer(), buf.GetNumBytes());
}

status_t Flattenable :: UnflattenFromByteBuffer(const ConstRef<ByteBuffer> & ref)
{
   return ref ? UnflattenFromByteBuffer(*ref) : B_BAD_ARGUMENT;
}

status_t Flattenable :: FlattenToDataIO(DataIO & out, bool withSizeHeader) const
{
   const uint32 numBytes = FlattenedSize();
   const uint32 headerSize = withSizeHeader ? sizeof(uint32) : 0;
   if (numBytes > 0xFFFFFFFF - headerSize) return B_BAD_ARGUMENT;
   const uint32 total = numBytes + headerSize;

   uint8 stackBuf[STACK_STAGING_SIZE];
   StagingBuffer buf(stackBuf, sizeof(stackBuf), total);
   if (buf.Get() == nullptr) TRETURN_OUT_OF_MEMORY;
   if (withSizeHeader) WriteLittleEndianUint32(numBytes, buf.Get());
   Flatten(buf.Get() + headerSize);
   return (out.WriteFully(buf.Get(), total) == total) ? B_NO_ERROR : B_IO_ERROR;
}

status_t Flattenable :: UnflattenFromDataIO(DataIO & in, int32 readSize, uint32 maxSize)
{
   uint32 numBytes;
   if (readSize < 0)
   {
      uint8 header[sizeof(uint32)];
      if (in.ReadFully(header, sizeof(header)) != sizeof(header)) return B_IO_ERROR;
      numBytes = ReadLittleEndianUint32(header);
      if (numBytes > maxSize) return B_BAD_DATA;   // refused before anything is allocated
   }
   else numBytes = static_cast<uint32>(readSize);

   uint8 stackBuf[STACK_STAGING_SIZE];
   StagingBuffer buf(stackBuf, sizeof(stackBuf), numBytes);
   if (buf.Get() == nullptr) TRETURN_OUT_OF_MEMORY;
   if (in.ReadFully(buf.Get(), numBytes) != numBytes) return B_IO_ERROR;
   return Unflatten(buf.Get(), numBytes);
}

} // namespace tessel
