#ifndef TESSEL_IOGATEWAY_PROXYIOGATEWAY_H
#define TESSEL_IOGATEWAY_PROXYIOGATEWAY_H

#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/ByteBufferPacketDataIO.h"
#include "tessel/iogateway/AbstractMessageIOGateway.h"

namespace tessel {

// The base of gateways whose transport moves whole, self-contained byte
// buffers instead of a byte stream (the packet tunnel). It converts between
// Messages and such buffers: without a slave gateway each Message is one
// buffer holding its flattened form; with a slave (any framing gateway) the
// slave does the conversion, run for the length of each call over in-memory
// streams lent to it. Packet mode (this gateway's own stream is a packet
// stream) lends the slave packet streams, otherwise byte streams.
//
// Subclasses decide how buffers travel: they call GenerateOutgoingByteBuffers()
// when they need something to send and HandleIncomingByteBuffer() for every
// complete buffer received. Every Message delivered carries a pointer to the
// buffer's source address as its user data.
class ProxyIOGateway : public AbstractMessageIOGateway, private CountedObject<ProxyIOGateway>
{
public:
   explicit ProxyIOGateway(const AbstractMessageIOGatewayRef & slaveGateway = AbstractMessageIOGatewayRef());
   virtual ~ProxyIOGateway();

   const AbstractMessageIOGatewayRef & GetSlaveGateway() const {return _slaveGateway;}

   // The slave's receiver side: passes each decoded Message on to the
   // receiver of the HandleIncomingByteBuffer() call in progress.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData);

protected:
   // Turns one complete received buffer (not null) into zero or more
   // Messages delivered to (receiver). A buffer that does not decode is dropped.
   void HandleIncomingByteBuffer(AbstractGatewayMessageReceiver & receiver, const ByteBufferRef & buf, const IPAddressAndPort & source);
   // The same on bytes the caller owns.
   void HandleIncomingByteBuffer(AbstractGatewayMessageReceiver & receiver, const uint8 * bytes, uint32 numBytes, const IPAddressAndPort & source);

   // Takes the next queued Message and appends its bytes to (outQueue) as one
   // or more buffers. A buffer that is the proxy's scratch buffer stays valid
   // only until the next call; the caller sends it before asking again.
   void GenerateOutgoingByteBuffers(Queue<ByteBufferRef> & outQueue);

   // The scratch buffer, which the caller may empty once its bytes are sent.
   ByteBuffer & GetScratchBuffer() {return _scratchBuffer;}

private:
   void AttachToSlave(DataIO & io) {_slaveGateway->SetDataIO(DataIORef(&io, false));}

   AbstractMessageIOGatewayRef _slaveGateway;
   ByteBufferPacketDataIO _packetOutputIO;
   ByteBuffer _scratchBuffer;
   ByteBufferDataIO _streamOutputIO;
   ByteBufferDataIO _streamInputIO;
   ByteBufferPacketDataIO _packetInputIO;
   ByteBuffer _rawInputBuffer;   // holds caller-owned bytes for the slave
   AbstractGatewayMessageReceiver * _currentReceiver;
   const IPAddressAndPort * _currentSource;
};

} // namespace tessel

#endif
