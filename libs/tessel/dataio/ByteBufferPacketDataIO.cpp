#include <string.h>

#include "tessel/dataio/ByteBufferPacketDataIO.h"

namespace tessel {

ByteBufferPacketDataIO :: ByteBufferPacketDataIO(uint32 maxPacketSize)
   : _maxPacketSize(maxPacketSize)
{
   // empty
}

ByteBufferPacketDataIO :: ByteBufferPacketDataIO(const ByteBufferRef & buf, const IPAddressAndPort & source, uint32 maxPacketSize)
   : _maxPacketSize(maxPacketSize)
{
   (void) _buffersToRead.Put(buf, source);
}

ByteBufferPacketDataIO :: ByteBufferPacketDataIO(const Queue<ByteBufferRef> & bufs, const IPAddressAndPort & source, uint32 maxPacketSize)
   : _maxPacketSize(maxPacketSize)
{
   SetBuffersToRead(bufs, source);
}

ByteBufferPacketDataIO :: ByteBufferPacketDataIO(const Hashtable<ByteBufferRef, IPAddressAndPort> & bufs, uint32 maxPacketSize)
   : _buffersToRead(bufs)
   , _maxPacketSize(maxPacketSize)
{
   // empty
}

void ByteBufferPacketDataIO :: SetBuffersToRead(const Queue<ByteBufferRef> & bufs, const IPAddressAndPort & source)
{
   _buffersToRead.Clear();
   for (uint32 i = 0; i < bufs.GetNumItems(); i++) (void) _buffersToRead.Put(bufs[i], source);
}

int32 ByteBufferPacketDataIO :: ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource)
{
   const ByteBufferRef * first = _buffersToRead.GetFirstKey();
   if (first == nullptr) return -1;
   retSource = *_buffersToRead.GetFirstValue();
   if (!*first) return 0;

   const uint32 avail = (*first)->GetNumBytes();
   const uint32 n = (avail < size) ? avail : size;
   if (n > 0) memcpy(buffer, (*first)->GetBuffer(), n);
   return static_cast<int32>((n > 0x7FFFFFFF) ? 0x7FFFFFFF : n);
}

int32 ByteBufferPacketDataIO :: WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest)
{
   if (size > 0x7FFFFFFF) return -1;
   ByteBufferRef buf = GetByteBufferFromPool(size, static_cast<const uint8 *>(buffer));
   if ((!buf) || (buf->GetNumBytes() != size)) return -1;
   return _writtenPackets.Put(buf, dest).IsOK() ? static_cast<int32>(size) : -1;
}

void ByteBufferPacketDataIO :: Shutdown()
{
   _buffersToRead.Clear();
   _writtenPackets.Clear();
}

} // namespace tessel
