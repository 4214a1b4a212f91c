#include "tessel/dataio/ByteBufferDataIO.h"

namespace tessel {

int32 ByteBufferDataIO :: Read(void * buffer, uint32 size)
{
   if (!_buf) return -1;

   const uint32 len = _buf->GetNumBytes();
   const uint32 pos = static_cast<uint32>(_seekPos);
   const uint32 avail = (pos < len) ? (len - pos) : 0;
   uint32 n = (size < avail) ? size : avail;
   if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
   if (n > 0)
   {
      memcpy(buffer, _buf->GetBuffer() + pos, n);
      _seekPos += static_cast<int32>(n);
   }
   return static_cast<int32>(n);
}

int32 ByteBufferDataIO :: Write(const void * buffer, uint32 size)
{
   if (!_buf) return -1;
   if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;   // the count must fit the int32 result

   ByteBuffer & b = *_buf;
   const uint64 end = static_cast<uint64>(_seekPos) + size;
   if (end > 0x7FFFFFFF) return -1;   // the position could not represent it

   const uint32 oldLen = b.GetNumBytes();
   if (end > oldLen)
   {
      const uint32 end32 = static_cast<uint32>(end);
      if (b.GetNumBytesAllocated() < end32)
      {
         const uint64 doubled = end * 2;
         const uint32 newAlloc = (doubled > 0xFFFFFFFF) ? 0xFFFFFFFF : static_cast<uint32>(doubled);
         if (b.SetNumBytes(newAlloc, true).IsError()) return -1;
      }
      if (b.SetNumBytes(end32, true).IsError()) return -1;

      // Only the gap between the old end and the position needs zeroing: the
      // written bytes cover the rest, and bytes past the end are zeroed again
      // whenever a later write reaches them.
      const uint32 pos = static_cast<uint32>(_seekPos);
      if (pos > oldLen) memset(b.GetBuffer() + oldLen, 0, pos - oldLen);
   }

   if (size > 0) memcpy(b.GetBuffer() + _seekPos, buffer, size);
   _seekPos += static_cast<int32>(size);
   return static_cast<int32>(size);
}

status_t ByteBufferDataIO :: Seek(int64 offset, int origin)
{
   const int64 len = _buf ? static_cast<int64>(_buf->GetNumBytes()) : 0;
   int64 newPos;
   bool overflow;
   switch (origin)
   {
      case IO_SEEK_SET: newPos = offset; overflow = false;                             break;
      case IO_SEEK_CUR: overflow = __builtin_add_overflow(static_cast<int64>(_seekPos), offset, &newPos); break;
      case IO_SEEK_END: overflow = __builtin_sub_overflow(len, offset, &newPos);       break;
      default:          return B_BAD_ARGUMENT;
   }
   if ((overflow) || (newPos < 0) || (newPos > 0x7FFFFFFF)) return B_BAD_ARGUMENT;
   _seekPos = static_cast<int32>(newPos);
   return B_NO_ERROR;
}

} // namespace tessel
