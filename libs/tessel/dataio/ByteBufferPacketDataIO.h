#ifndef TESSEL_DATAIO_BYTEBUFFERPACKETDATAIO_H
#define TESSEL_DATAIO_BYTEBUFFERPACKETDATAIO_H

#include "tessel/dataio/PacketDataIO.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"

namespace tessel {

// A packet stream in memory: the datagrams it offers for reading are byte
// buffers handed to it beforehand, each with the address it appears to come
// from, and the datagrams written to it are collected with their
// destinations. It lets a datagram gateway run on buffers (the proxy gateway
// feeds a slave one received buffer and collects what the slave writes).
//
// Reading never consumes: ReadFrom() answers with the first offered buffer
// until the owner changes the table. Both tables keep insertion order and
// tell buffers apart by identity, so two written datagrams with equal bytes
// are two entries. Nothing to wait on: the select sockets are null.
class ByteBufferPacketDataIO : public PacketDataIO, private CountedObject<ByteBufferPacketDataIO>
{
public:
   explicit ByteBufferPacketDataIO(uint32 maxPacketSize);
   ByteBufferPacketDataIO(const ByteBufferRef & buf, const IPAddressAndPort & source, uint32 maxPacketSize);
   ByteBufferPacketDataIO(const Queue<ByteBufferRef> & bufs, const IPAddressAndPort & source, uint32 maxPacketSize);
   ByteBufferPacketDataIO(const Hashtable<ByteBufferRef, IPAddressAndPort> & bufs, uint32 maxPacketSize);

   // Offers (bufs), in order, all from (source), instead of what was offered.
   void SetBuffersToRead(const Queue<ByteBufferRef> & bufs, const IPAddressAndPort & source);

   // -1 when nothing is offered; else copies up to (size) bytes of the first
   // offered buffer and reports its source. The buffer stays offered.
   virtual int32 ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource);
   // Records a pooled copy of the bytes with (dest); (size), or -1 when no
   // buffer can be had. The packet size limit is not enforced here.
   virtual int32 WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest);

   virtual uint32 GetPacketSizeLimit() const {return _maxPacketSize;}
   virtual const IPAddressAndPort & GetSendDestination() const {return _packetSendDestination;}
   virtual status_t SetSendDestination(const IPAddressAndPort & dest) {_packetSendDestination = dest; return B_NO_ERROR;}

   // Empties both tables (memory kept).
   virtual void Shutdown();
   virtual void FlushOutput() {/* empty */}

   Hashtable<ByteBufferRef, IPAddressAndPort> & GetBuffersToRead() {return _buffersToRead;}
   const Hashtable<ByteBufferRef, IPAddressAndPort> & GetBuffersToRead() const {return _buffersToRead;}
   Hashtable<ByteBufferRef, IPAddressAndPort> & GetWrittenPackets() {return _writtenPackets;}
   const Hashtable<ByteBufferRef, IPAddressAndPort> & GetWrittenPackets() const {return _writtenPackets;}

private:
   Hashtable<ByteBufferRef, IPAddressAndPort> _buffersToRead;
   Hashtable<ByteBufferRef, IPAddressAndPort> _writtenPackets;
   uint32 _maxPacketSize;
   IPAddressAndPort _packetSendDestination;
};

typedef Ref<ByteBufferPacketDataIO> ByteBufferPacketDataIORef;

} // namespace tessel

#endif
