#ifndef TESSEL_UTIL_BYTEBUFFER_H
#define TESSEL_UTIL_BYTEBUFFER_H

#include <cstdio>

#include "tessel/util/FlatCountable.h"

namespace tessel {

template <typename T, uint32 SLAB_SIZE> class ObjectPool;
class Point;
class Rect;
class SeekableDataIO;
class String;

// The system's growable byte array, and a counted flattenable object of type
// 'RAWT' whose flattened form is simply its bytes, so it can ride in Messages
// and be shared through ByteBufferRef handles. Pooled buffers (see
// GetByteBufferFromPool()) go back to their pool when the last handle lets go.
//
// Typed reads and writes work at an offset the caller holds and advances.
// Items wider than one byte are little-endian unless byte swapping is switched
// on, which reverses every item (every float of a point or rectangle on its
// own). Reads never go past the valid bytes: they return how many whole items
// were there. Writes past the end grow the buffer four-fold (at least 128
// bytes), so building a buffer item by item reallocates seldom; a long-lived
// buffer can trim the slack with FreeExtraBytes().
//
// A buffer has no lock: one thread uses it at a time, and a buffer shared
// through handles is read-only for all its holders.
class ByteBuffer : public FlatCountable
{
public:
   // SetBuffer(numBytes, optSource) on an empty buffer. Check GetNumBytes()
   // afterwards when the allocation matters.
   explicit ByteBuffer(uint32 numBytes = 0, const uint8 * optSource = nullptr);

   // Copies (rhs)'s valid bytes and its byte-swap setting.
   ByteBuffer(const ByteBuffer & rhs);

   // Frees the block.
   virtual ~ByteBuffer();

   // Copies (rhs)'s valid bytes and its byte-swap setting. A copy that cannot
   // be allocated leaves this buffer empty.
   ByteBuffer & operator=(const ByteBuffer & rhs);

   // The valid bytes (null when no block is held).
   const uint8 * GetBuffer() const {return _buffer;}
   uint8 * GetBuffer() {return _buffer;}

   // The number of valid bytes.
   uint32 GetNumBytes() const {return _numValidBytes;}

   // The size of the block, never less than GetNumBytes().
   uint32 GetNumBytesAllocated() const {return _numAllocatedBytes;}

   // Byte swapping of typed items (off by default).
   bool IsByteSwapEnabled() const {return _byteSwap;}
   void SetByteSwapEnabled(bool enable) {_byteSwap = enable;}

   // Makes the content (numBytes) bytes long and copies them from (optSource)
   // when it is not null (else the bytes are left unset). (optSource) may point
   // into our own block: those bytes then move to the front, and a range that
   // runs past the valid bytes is logged and refused with B_BAD_ARGUMENT,
   // changing nothing. The block is kept while the new content needs at least
   // half of it; otherwise it is replaced by an exact-size one (or freed, for 0
   // bytes). A failed allocation leaves the buffer empty.
   status_t SetBuffer(uint32 numBytes, const uint8 * optSource);

   // Frees the current block and takes ownership of (block), which must come
   // from malloc(); both sizes become (numBytes).
   void AdoptBuffer(uint32 numBytes, uint8 * block);

   // Empties the content; with (freeBlock) the block is freed too.
   void Clear(bool freeBlock = false);

   // Makes the content (newSize) bytes long. A block smaller than that is
   // replaced by one of exactly (newSize) bytes, carrying the old content over
   // when (keepData) is true. The block never shrinks here. On failure the
   // buffer is unchanged.
   status_t SetNumBytes(uint32 newSize, bool keepData);

   // As SetNumBytes(newSize, true), but a block that must grow becomes
   // 4 x (newSize) bytes (at least 128) when (spareBytes) is true.
   status_t SetNumBytesWithExtraSpace(uint32 newSize, bool spareBytes = true);

   // Appends (numBytes) bytes from (optBytes), or unset bytes when it is null.
   // (optBytes) may point into our own content. On failure nothing changes.
   status_t AppendBytes(const uint8 * optBytes, uint32 numBytes, bool spareBytes = true);

   // Shrinks the block to exactly the valid size.
   status_t FreeExtraBytes();

   // Typed reads: up to (numItems) whole items from (readOffset), never past the
   // valid bytes; (readOffset) advances by the bytes consumed. Return the number
   // of items read (0 when the offset is at or past the end).
   uint32 ReadInt8s(int8 * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadInt16s(int16 * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadInt32s(int32 * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadInt64s(int64 * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadFloats(float * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadDoubles(double * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadPoints(Point * vals, uint32 numItems, uint32 & readOffset) const;
   uint32 ReadRects(Rect * vals, uint32 numItems, uint32 & readOffset) const;

   // Typed writes: (numItems) items at (writeOffset), overwriting what is there
   // and growing the content (with extra space) when the write reaches past the
   // end; bytes between the old end and a farther offset become zero. On
   // success (writeOffset) advances past the items; on failure nothing changes.
   // B_BAD_ARGUMENT when the end would lie beyond 32 bits.
   status_t WriteInt8s(const int8 * vals, uint32 numItems, uint32 & writeOffset);
   status_t WriteInt16s(const int16 * vals, uint32 numItems, uint32 & writeOffset);
   status_t WriteInt32s(const int32 * vals, uint32 numItems, uint32 & writeOffset);
   status_t WriteInt64s(const int64 * vals, uint32 numItems, uint32 & writeOffset);
   status_t WriteFloats(const float * vals, uint32 numItems, uint32 & writeOffset);
   status_t WriteDoubles(const double * vals, uint32 numItems, uint32 & writeOffset);
   status_t WritePoints(const Point * vals, uint32 numItems, uint32 & writeOffset);
   status_t WriteRects(const Rect * vals, uint32 numItems, uint32 & writeOffset);

   // Writes each String's characters and its NUL byte, back to back.
   status_t WriteStrings(const String * strings, uint32 numItems, uint32 & writeOffset);

   // Reads up to (numItems) NUL-terminated strings from (readOffset). A string
   // missing its NUL ends at the end of the valid bytes. Stops early at the end
   // of the content or when a String cannot be set; returns the number read.
   uint32 ReadStrings(String * strings, uint32 numItems, uint32 & readOffset) const;

   // Writes (flat)'s flattened bytes at (writeOffset), without any header, and
   // advances it by their number. B_BAD_ARGUMENT when (flat) is this buffer.
   status_t WriteFlat(const Flattenable & flat, uint32 & writeOffset);

   // Unflattens (flat) from the bytes at (readOffset), offering it at most
   // (maxSize) bytes and never more than remain; on success advances the offset
   // by (flat)'s FlattenedSize(). The form carries no length: the caller must
   // know where the object ends. B_BAD_ARGUMENT when (flat) is this buffer;
   // errors of Unflatten() are passed on and leave the offset where it was.
   status_t ReadFlat(Flattenable & flat, uint32 & readOffset, uint32 maxSize = 0xFFFFFFFF) const;

   // Hex dump (titled "ByteBuffer") of the first min(printLimit, valid) bytes
   // to (optFile), standard output when null; (columns) 0 gives one line.
   void PrintToStream(uint32 printLimit = 0xFFFFFFFF, uint32 columns = 16, FILE * optFile = nullptr) const;

   // Plain hex text of the first min(maxBytes, valid) bytes ("01 ab ...").
   String ToHexString(uint32 maxBytes = 0xFFFFFFFF) const;

   // Annotated hex dump (titled "ByteBuffer") of the first min(maxBytes, valid) bytes.
   String ToAnnotatedHexString(uint32 maxBytes = 0xFFFFFFFF, uint32 columns = 16) const;

   virtual bool IsFixedSize() const {return false;}
   virtual uint32 TypeCode() const {return B_RAW_TYPE;}
   virtual uint32 FlattenedSize() const {return _numValidBytes;}
   virtual void Flatten(uint8 * buffer) const;
   virtual bool AllowsTypeCode(uint32 /*code*/) const {return true;}
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) {return SetBuffer(numBytes, buffer);}

   // Makes this buffer exactly (copyFrom)'s FlattenedSize() long (its old
   // content is not kept) and flattens (copyFrom) into it.
   virtual status_t CopyFromImplementation(const Flattenable & copyFrom);

private:
   // Grows the block to hold at least (minSize) bytes: 4 x (minSize), at least
   // 128, with (spareBytes), else exactly. Changes nothing on failure.
   status_t EnsureBlockSize(uint32 minSize, bool spareBytes);

   // The one path of every typed write, AppendBytes(), WriteStrings() and
   // WriteFlat(): makes room for (numBytes > 0) bytes at (offset), zeroing any
   // gap, and returns where they go; null (and the reason in ret) on failure.
   uint8 * PrepareWrite(uint32 offset, uint32 numBytes, bool spareBytes, status_t & ret);

   status_t WriteItems(const void * vals, uint32 numItems, uint32 itemSize, uint32 swapUnit, uint32 & writeOffset);
   uint32 ReadItems(void * vals, uint32 numItems, uint32 itemSize, uint32 swapUnit, uint32 & readOffset) const;

   // True when items must be byte-reversed to reach the requested order.
   bool IsSwapNeeded() const;

   uint8 * _buffer;
   uint32 _numValidBytes;
   uint32 _numAllocatedBytes;
   bool _byteSwap;
};

typedef Ref<ByteBuffer> ByteBufferRef;
typedef ConstRef<ByteBuffer> ConstByteBufferRef;

// A new buffer holding (a)'s bytes followed by (b)'s, in one exact-size block;
// empty when the block cannot be allocated.
ByteBuffer operator+(const ByteBuffer & a, const ByteBuffer & b);

// The process-wide pool of byte buffers.
ObjectPool<ByteBuffer, 4096> & GetByteBufferPool();

// A pooled buffer holding (numBytes) bytes copied from (optBuffer), or unset
// bytes when it is null. A null reference when no buffer or block could be had.
ByteBufferRef GetByteBufferFromPool(uint32 numBytes = 0, const uint8 * optBuffer = nullptr);
ByteBufferRef GetByteBufferFromPool(ObjectPool<ByteBuffer, 4096> & pool, uint32 numBytes = 0, const uint8 * optBuffer = nullptr);

// A pooled buffer holding the rest of (dio), from its current position to its
// end. A null reference when the stream's length is unknown, the rest does not
// fit 32 bits, or no buffer could be had. A short read gives a shorter buffer.
ByteBufferRef GetByteBufferFromPool(SeekableDataIO & dio);
ByteBufferRef GetByteBufferFromPool(ObjectPool<ByteBuffer, 4096> & pool, SeekableDataIO & dio);

// The process-wide empty buffer, built on first use.
const ByteBuffer & GetEmptyByteBuffer();

// An uncounted handle to the empty buffer: it changes no reference count, so
// the buffer is never recycled or freed.
const ConstByteBufferRef & GetEmptyByteBufferRef();

} // namespace tessel

#endif
