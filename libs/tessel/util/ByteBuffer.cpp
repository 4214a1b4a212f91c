#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "tessel/dataio/SeekableDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"
#include "tessel/util/String.h"

namespace tessel {

static_assert(std::is_trivially_copyable<Point>::value && (sizeof(Point) == 2 * sizeof(float)), "a Point is read and written as its two floats");
static_assert(std::is_trivially_copyable<Rect>::value && (sizeof(Rect) == 4 * sizeof(float)), "a Rect is read and written as its four floats");

// Typed items are little-endian by default; the byte-swap flag asks for the
// other order. On a little-endian host (every platform we run on) that means
// swapping exactly when the flag is set.
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
static constexpr bool HOST_IS_BIG_ENDIAN = true;
#else
static constexpr bool HOST_IS_BIG_ENDIAN = false;
#endif

// Blocks that must grow for appended data get this many times the new size,
// so a buffer built item by item reallocates seldom.
static const uint32 EXTRA_SPACE_FACTOR = 4;
static const uint32 MIN_EXTRA_SPACE_BLOCK_SIZE = 128;

// True when (p) points into the block [block, block + blockSize).
static inline bool IsInsideBlock(const uint8 * p, const uint8 * block, uint32 blockSize)
{
   return (p) && (block) && (p >= block) && (p < block + blockSize);
}

// Reverses each (swapUnit)-byte group of (numBytes) bytes at (p).
static void ReverseGroups(uint8 * p, uint32 numBytes, uint32 swapUnit)
{
   for (uint32 i = 0; i + swapUnit <= numBytes; i += swapUnit)
   {
      uint8 * lo = p + i;
      uint8 * hi = lo + swapUnit - 1;
      while (lo < hi) {const uint8 t = *lo; *lo++ = *hi; *hi-- = t;}
   }
}

ByteBuffer :: ByteBuffer(uint32 numBytes, const uint8 * optSource)
   : _buffer(nullptr), _numValidBytes(0), _numAllocatedBytes(0), _byteSwap(false)
{
   (void) SetBuffer(numBytes, optSource);
}

ByteBuffer :: ByteBuffer(const ByteBuffer & rhs)
   : FlatCountable(rhs), _buffer(nullptr), _numValidBytes(0), _numAllocatedBytes(0), _byteSwap(rhs._byteSwap)
{
   (void) SetBuffer(rhs._numValidBytes, rhs._buffer);
}

ByteBuffer :: ~ByteBuffer()
{
   free(_buffer);
}

ByteBuffer & ByteBuffer :: operator=(const ByteBuffer & rhs)
{
   _byteSwap = rhs._byteSwap;
   if (SetBuffer(rhs._numValidBytes, rhs._buffer).IsError()) Clear();
   return *this;
}

bool ByteBuffer :: IsSwapNeeded() const
{
   return _byteSwap != HOST_IS_BIG_ENDIAN;
}

status_t ByteBuffer :: SetBuffer(uint32 numBytes, const uint8 * optSource)
{
   // A source inside our own block: keep the block and move the bytes to its
   // front. Slack bytes past the valid content count as unavailable.
   if (IsInsideBlock(optSource, _buffer, _numAllocatedBytes))
   {
      const uint8 * validEnd = _buffer + _numValidBytes;
      const uint32 available = (optSource < validEnd) ? static_cast<uint32>(validEnd - optSource) : 0;
      if (available < numBytes)
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "ByteBuffer::SetBuffer();  Attempted to read %u bytes off the end of our internal buffer!\n", numBytes - available);
         return B_BAD_ARGUMENT;
      }
      if (optSource != _buffer) memmove(_buffer, optSource, numBytes);
      _numValidBytes = numBytes;
      return B_NO_ERROR;
   }

   // Give up a block that the new content would use less than half of.
   if ((static_cast<uint64>(numBytes) * 2) < _numAllocatedBytes) Clear(true);
   _numValidBytes = 0;

   if (numBytes > _numAllocatedBytes)
   {
      uint8 * newBlock = static_cast<uint8 *>(malloc(numBytes));
      if (newBlock == nullptr)
      {
         SetFailedMemoryRequestSize(numBytes);
         TRETURN_OUT_OF_MEMORY;
      }
      free(_buffer);
      _buffer = newBlock;
      _numAllocatedBytes = numBytes;
   }

   if ((optSource) && (numBytes > 0)) memcpy(_buffer, optSource, numBytes);
   _numValidBytes = numBytes;
   return B_NO_ERROR;
}

void ByteBuffer :: AdoptBuffer(uint32 numBytes, uint8 * block)
{
   if (block != _buffer) free(_buffer);
   _buffer = block;
   _numValidBytes = _numAllocatedBytes = block ? numBytes : 0;
}

void ByteBuffer :: Clear(bool freeBlock)
{
   _numValidBytes = 0;
   if (freeBlock)
   {
      free(_buffer);
      _buffer = nullptr;
      _numAllocatedBytes = 0;
   }
}

status_t ByteBuffer :: SetNumBytes(uint32 newSize, bool keepData)
{
   if (newSize > _numAllocatedBytes)
   {
      if (keepData)
      {
         uint8 * newBlock = static_cast<uint8 *>(realloc(_buffer, newSize));
         if (newBlock == nullptr) {SetFailedMemoryRequestSize(newSize); TRETURN_OUT_OF_MEMORY;}
         _buffer = newBlock;
      }
      else
      {
         uint8 * newBlock = static_cast<uint8 *>(malloc(newSize));
         if (newBlock == nullptr) {SetFailedMemoryRequestSize(newSize); TRETURN_OUT_OF_MEMORY;}
         free(_buffer);
         _buffer = newBlock;
      }
      _numAllocatedBytes = newSize;
   }
   _numValidBytes = newSize;
   return B_NO_ERROR;
}

status_t ByteBuffer :: SetNumBytesWithExtraSpace(uint32 newSize, bool spareBytes)
{
   TRETURN_ON_ERROR(EnsureBlockSize(newSize, spareBytes));
   _numValidBytes = newSize;
   return B_NO_ERROR;
}

status_t ByteBuffer :: EnsureBlockSize(uint32 minSize, bool spareBytes)
{
   if (minSize <= _numAllocatedBytes) return B_NO_ERROR;

   // The 4x growth is computed in 64 bits: for content beyond 1 GB it would
   // wrap around 32 bits and produce a block smaller than the content.
   uint64 newAlloc = minSize;
   if (spareBytes)
   {
      newAlloc = static_cast<uint64>(minSize) * EXTRA_SPACE_FACTOR;
      if (newAlloc <= MIN_EXTRA_SPACE_BLOCK_SIZE) newAlloc = MIN_EXTRA_SPACE_BLOCK_SIZE;
      if (newAlloc > 0xFFFFFFFF) newAlloc = 0xFFFFFFFF;
   }
   uint8 * newBlock = static_cast<uint8 *>(realloc(_buffer, static_cast<size_t>(newAlloc)));
   if (newBlock == nullptr)
   {
      SetFailedMemoryRequestSize(static_cast<uint32>(newAlloc));
      TRETURN_OUT_OF_MEMORY;
   }
   _buffer = newBlock;
   _numAllocatedBytes = static_cast<uint32>(newAlloc);
   return B_NO_ERROR;
}

uint8 * ByteBuffer :: PrepareWrite(uint32 offset, uint32 numBytes, bool spareBytes, status_t & ret)
{
   const uint64 end64 = static_cast<uint64>(offset) + numBytes;
   if (end64 > 0xFFFFFFFF) {ret = B_BAD_ARGUMENT; return nullptr;}
   const uint32 end = static_cast<uint32>(end64);

   ret = EnsureBlockSize(end, spareBytes);
   if (ret.IsError()) return nullptr;

   if (end > _numValidBytes)
   {
      // Gap bytes between the old end and a farther offset are cleared, so no
      // stale memory can ever be flattened and sent on.
      if (offset > _numValidBytes) memset(_buffer + _numValidBytes, 0, offset - _numValidBytes);
      _numValidBytes = end;
   }
   return _buffer + offset;
}

status_t ByteBuffer :: AppendBytes(const uint8 * optBytes, uint32 numBytes, bool spareBytes)
{
   if (numBytes == 0) return B_NO_ERROR;

   uint32 writeOffset = _numValidBytes;
   const uint64 end64 = static_cast<uint64>(writeOffset) + numBytes;
   if (end64 > 0xFFFFFFFF) return B_BAD_ARGUMENT;

   // Bytes from our own content must stay readable while the block moves.
   uint8 * temp = nullptr;
   if ((IsInsideBlock(optBytes, _buffer, _numAllocatedBytes)) && (end64 > _numAllocatedBytes))
   {
      temp = static_cast<uint8 *>(malloc(numBytes));
      if (temp == nullptr) {SetFailedMemoryRequestSize(numBytes); TRETURN_OUT_OF_MEMORY;}
      memcpy(temp, optBytes, numBytes);
      optBytes = temp;
   }

   status_t ret;
   uint8 * dst = PrepareWrite(writeOffset, numBytes, spareBytes, ret);
   if ((dst) && (optBytes)) memmove(dst, optBytes, numBytes);
   free(temp);
   return ret;
}

status_t ByteBuffer :: FreeExtraBytes()
{
   if (_numAllocatedBytes > _numValidBytes)
   {
      if (_numValidBytes == 0) Clear(true);
      else
      {
         uint8 * newBlock = static_cast<uint8 *>(realloc(_buffer, _numValidBytes));
         if (newBlock == nullptr) {SetFailedMemoryRequestSize(_numValidBytes); TRETURN_OUT_OF_MEMORY;}
         _buffer = newBlock;
         _numAllocatedBytes = _numValidBytes;
      }
   }
   return B_NO_ERROR;
}

status_t ByteBuffer :: WriteItems(const void * vals, uint32 numItems, uint32 itemSize, uint32 swapUnit, uint32 & writeOffset)
{
   const uint64 numBytes64 = static_cast<uint64>(numItems) * itemSize;
   if (numBytes64 > 0xFFFFFFFF) return B_BAD_ARGUMENT;
   const uint32 numBytes = static_cast<uint32>(numBytes64);
   if (numBytes == 0) return B_NO_ERROR;

   // Items taken from our own block must stay readable while the block moves.
   const uint8 * src = static_cast<const uint8 *>(vals);
   uint8 * temp = nullptr;
   if ((IsInsideBlock(src, _buffer, _numAllocatedBytes)) && (static_cast<uint64>(writeOffset) + numBytes > _numAllocatedBytes))
   {
      temp = static_cast<uint8 *>(malloc(numBytes));
      if (temp == nullptr) {SetFailedMemoryRequestSize(numBytes); TRETURN_OUT_OF_MEMORY;}
      memcpy(temp, src, numBytes);
      src = temp;
   }

   status_t ret;
   uint8 * dst = PrepareWrite(writeOffset, numBytes, true, ret);
   if (dst)
   {
      memmove(dst, src, numBytes);
      if ((swapUnit > 1) && (IsSwapNeeded())) ReverseGroups(dst, numBytes, swapUnit);
      writeOffset += numBytes;
   }
   free(temp);
   return ret;
}

uint32 ByteBuffer :: ReadItems(void * vals, uint32 numItems, uint32 itemSize, uint32 swapUnit, uint32 & readOffset) const
{
   if (readOffset >= _numValidBytes) return 0;
   const uint32 availableItems = (_numValidBytes - readOffset) / itemSize;
   const uint32 numRead = (numItems < availableItems) ? numItems : availableItems;
   const uint32 numBytes = numRead * itemSize;   // at most the remaining bytes: cannot overflow
   if (numBytes > 0)
   {
      uint8 * dst = static_cast<uint8 *>(vals);
      memcpy(dst, _buffer + readOffset, numBytes);
      if ((swapUnit > 1) && (IsSwapNeeded())) ReverseGroups(dst, numBytes, swapUnit);
      readOffset += numBytes;
   }
   return numRead;
}

uint32 ByteBuffer :: ReadInt8s  (int8   * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(int8),   1,             readOffset);}
uint32 ByteBuffer :: ReadInt16s (int16  * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(int16),  sizeof(int16), readOffset);}
uint32 ByteBuffer :: ReadInt32s (int32  * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(int32),  sizeof(int32), readOffset);}
uint32 ByteBuffer :: ReadInt64s (int64  * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(int64),  sizeof(int64), readOffset);}
uint32 ByteBuffer :: ReadFloats (float  * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(float),  sizeof(float), readOffset);}
uint32 ByteBuffer :: ReadDoubles(double * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(double), sizeof(double), readOffset);}
uint32 ByteBuffer :: ReadPoints (Point  * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(Point),  sizeof(float), readOffset);}
uint32 ByteBuffer :: ReadRects  (Rect   * vals, uint32 numItems, uint32 & readOffset) const {return ReadItems(vals, numItems, sizeof(Rect),   sizeof(float), readOffset);}

status_t ByteBuffer :: WriteInt8s  (const int8   * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(int8),   1,              writeOffset);}
status_t ByteBuffer :: WriteInt16s (const int16  * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(int16),  sizeof(int16),  writeOffset);}
status_t ByteBuffer :: WriteInt32s (const int32  * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(int32),  sizeof(int32),  writeOffset);}
status_t ByteBuffer :: WriteInt64s (const int64  * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(int64),  sizeof(int64),  writeOffset);}
status_t ByteBuffer :: WriteFloats (const float  * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(float),  sizeof(float),  writeOffset);}
status_t ByteBuffer :: WriteDoubles(const double * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(double), sizeof(double), writeOffset);}
status_t ByteBuffer :: WritePoints (const Point  * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(Point),  sizeof(float),  writeOffset);}
status_t ByteBuffer :: WriteRects  (const Rect   * vals, uint32 numItems, uint32 & writeOffset) {return WriteItems(vals, numItems, sizeof(Rect),   sizeof(float),  writeOffset);}

status_t ByteBuffer :: WriteStrings(const String * strings, uint32 numItems, uint32 & writeOffset)
{
   uint64 numBytes = 0;
   for (uint32 i = 0; i < numItems; i++) numBytes += strings[i].Length() + 1;
   if (numBytes == 0) return B_NO_ERROR;
   if (numBytes > 0xFFFFFFFF) return B_BAD_ARGUMENT;

   // A String never lives inside our block, so the block may move freely here.
   status_t ret;
   uint8 * dst = PrepareWrite(writeOffset, static_cast<uint32>(numBytes), true, ret);
   if (dst == nullptr) return ret;
   for (uint32 i = 0; i < numItems; i++)
   {
      const uint32 len = strings[i].Length() + 1;
      memcpy(dst, strings[i].Cstr(), len);
      dst += len;
   }
   writeOffset += static_cast<uint32>(numBytes);
   return B_NO_ERROR;
}

uint32 ByteBuffer :: ReadStrings(String * strings, uint32 numItems, uint32 & readOffset) const
{
   uint32 numRead = 0;
   while ((numRead < numItems) && (readOffset < _numValidBytes))
   {
      const char * start = reinterpret_cast<const char *>(_buffer + readOffset);
      const uint32 remaining = _numValidBytes - readOffset;
      const char * nul = static_cast<const char *>(memchr(start, '\0', remaining));
      const uint32 len = nul ? static_cast<uint32>(nul - start) : remaining;
      if (strings[numRead].SetCstr(start, len).IsError()) break;
      readOffset += (len < remaining) ? (len + 1) : len;
      numRead++;
   }
   return numRead;
}

status_t ByteBuffer :: WriteFlat(const Flattenable & flat, uint32 & writeOffset)
{
   if (&flat == static_cast<const Flattenable *>(this)) return B_BAD_ARGUMENT;

   const uint32 numBytes = flat.FlattenedSize();
   if (numBytes == 0) return B_NO_ERROR;

   status_t ret;
   uint8 * dst = PrepareWrite(writeOffset, numBytes, true, ret);
   if (dst == nullptr) return ret;
   flat.Flatten(dst);
   writeOffset += numBytes;
   return B_NO_ERROR;
}

status_t ByteBuffer :: ReadFlat(Flattenable & flat, uint32 & readOffset, uint32 maxSize) const
{
   if (&flat == static_cast<const Flattenable *>(this)) return B_BAD_ARGUMENT;

   const uint32 remaining = (readOffset < _numValidBytes) ? (_numValidBytes - readOffset) : 0;
   const uint32 numBytes = (maxSize < remaining) ? maxSize : remaining;
   TRETURN_ON_ERROR(flat.Unflatten((remaining > 0) ? (_buffer + readOffset) : _buffer, numBytes));
   readOffset += flat.FlattenedSize();
   return B_NO_ERROR;
}

void ByteBuffer :: Flatten(uint8 * buffer) const
{
   if (_numValidBytes > 0) memcpy(buffer, _buffer, _numValidBytes);
}

status_t ByteBuffer :: CopyFromImplementation(const Flattenable & copyFrom)
{
   if (&copyFrom == static_cast<const Flattenable *>(this)) return B_NO_ERROR;
   TRETURN_ON_ERROR(SetNumBytes(copyFrom.FlattenedSize(), false));
   if (_numValidBytes > 0) copyFrom.Flatten(_buffer);
   return B_NO_ERROR;
}

void ByteBuffer :: PrintToStream(uint32 printLimit, uint32 columns, FILE * optFile) const
{
   PrintHexBytes(_buffer, (printLimit < _numValidBytes) ? printLimit : _numValidBytes, "ByteBuffer", columns, optFile);
}

String ByteBuffer :: ToHexString(uint32 maxBytes) const
{
   return HexBytesToString(_buffer, (maxBytes < _numValidBytes) ? maxBytes : _numValidBytes);
}

String ByteBuffer :: ToAnnotatedHexString(uint32 maxBytes, uint32 columns) const
{
   return HexBytesToAnnotatedString(_buffer, (maxBytes < _numValidBytes) ? maxBytes : _numValidBytes, "ByteBuffer", columns);
}

ByteBuffer operator+(const ByteBuffer & a, const ByteBuffer & b)
{
   ByteBuffer ret;
   const uint64 total = static_cast<uint64>(a.GetNumBytes()) + b.GetNumBytes();
   if ((total > 0) && (total <= 0xFFFFFFFF) && (ret.SetNumBytes(static_cast<uint32>(total), false).IsOK()))
   {
      if (a.GetNumBytes() > 0) memcpy(ret.GetBuffer(), a.GetBuffer(), a.GetNumBytes());
      if (b.GetNumBytes() > 0) memcpy(ret.GetBuffer() + a.GetNumBytes(), b.GetBuffer(), b.GetNumBytes());
   }
   return ret;
}

ObjectPool<ByteBuffer, 4096> & GetByteBufferPool()
{
   static ObjectPool<ByteBuffer, 4096> _pool;
   return _pool;
}

const ByteBuffer & GetEmptyByteBuffer()
{
   static const ByteBuffer _emptyBuffer;
   return _emptyBuffer;
}

const ConstByteBufferRef & GetEmptyByteBufferRef()
{
   static const ConstByteBufferRef _emptyBufferRef(&GetEmptyByteBuffer(), false);
   return _emptyBufferRef;
}

// Builds the pool and the empty buffer during static initialisation, so that
// they are destroyed only after every static object built after them.
static const bool _byteBufferStaticsBuilt = (GetByteBufferPool(), GetEmptyByteBufferRef(), true);

ByteBufferRef GetByteBufferFromPool(uint32 numBytes, const uint8 * optBuffer)
{
   return GetByteBufferFromPool(GetByteBufferPool(), numBytes, optBuffer);
}

ByteBufferRef GetByteBufferFromPool(ObjectPool<ByteBuffer, 4096> & pool, uint32 numBytes, const uint8 * optBuffer)
{
   ByteBufferRef ret(pool.ObtainObject());
   if ((ret) && (ret->SetBuffer(numBytes, optBuffer).IsError())) ret.Reset();   // goes back to the pool
   return ret;
}

ByteBufferRef GetByteBufferFromPool(SeekableDataIO & dio)
{
   return GetByteBufferFromPool(GetByteBufferPool(), dio);
}

ByteBufferRef GetByteBufferFromPool(ObjectPool<ByteBuffer, 4096> & pool, SeekableDataIO & dio)
{
   const int64 length = dio.GetLength();
   if (length < 0) return ByteBufferRef();

   int64 remaining = length;
   const int64 pos = dio.GetPosition();
   if (pos > 0) remaining -= pos;
   if ((remaining < 0) || (remaining > static_cast<int64>(0xFFFFFFFF))) return ByteBufferRef();

   ByteBufferRef ret = GetByteBufferFromPool(pool, static_cast<uint32>(remaining), nullptr);
   if (ret) (void) ret->SetNumBytes(dio.ReadFully(ret->GetBuffer(), ret->GetNumBytes()), false);   // shrinking cannot fail
   return ret;
}

} // namespace tessel
