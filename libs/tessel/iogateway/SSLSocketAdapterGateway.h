#ifndef TESSEL_IOGATEWAY_SSLSOCKETADAPTERGATEWAY_H
#define TESSEL_IOGATEWAY_SSLSOCKETADAPTERGATEWAY_H

#include "tessel/iogateway/AbstractMessageIOGateway.h"

namespace tessel {

class SSLSocketDataIO;

// Wraps another gateway (the slave) so that its framing works unchanged over
// a TLS stream. TLS may need the socket writable to finish a read, or readable
// to finish a write; this adapter bends the event loop's two questions (ready
// for input? bytes to output?) and its two I/O calls to what the stream's state
// bits say, and holds Messages decoded during an output call until the next
// input call. Over any other stream it is a plain pass-through.
class SSLSocketAdapterGateway : public AbstractMessageIOGateway, private CountedObject<SSLSocketAdapterGateway>
{
public:
   explicit SSLSocketAdapterGateway(const AbstractMessageIOGatewayRef & slaveGateway);
   virtual ~SSLSocketAdapterGateway() {/* empty */}

   // Queues on the slave; B_BAD_OBJECT without one.
   virtual status_t AddOutgoingMessage(const MessageRef & msg);

   virtual bool IsReadyForInput() const;
   virtual bool HasBytesToOutput() const;
   virtual uint64 GetOutputStallLimit() const;
   virtual void Shutdown();
   virtual void Reset();

   // Gives (io) to this gateway and to the slave.
   virtual void SetDataIO(const DataIORef & io);

   // Detaches an old slave from the stream and attaches the new one.
   void SetSlaveGateway(const AbstractMessageIOGatewayRef & slaveGateway);
   const AbstractMessageIOGatewayRef & GetSlaveGateway() const {return _slaveGateway;}

   // The stream's TLS state bits, 0 over a non-TLS stream.
   uint32 GetSSLState() const;
   void SetSSLForceReadReady(bool force);

protected:
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF);
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);

private:
   SSLSocketDataIO * GetSSLDataIO() const;

   AbstractMessageIOGatewayRef _slaveGateway;
   QueueGatewayMessageReceiver _held;   // Messages decoded while writing
};

typedef Ref<SSLSocketAdapterGateway> SSLSocketAdapterGatewayRef;

} // namespace tessel

#endif
