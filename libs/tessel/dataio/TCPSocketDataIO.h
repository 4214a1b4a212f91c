#ifndef TESSEL_DATAIO_TCPSOCKETDATAIO_H
#define TESSEL_DATAIO_TCPSOCKETDATAIO_H

#include "tessel/dataio/DataIO.h"
#include "tessel/system/ObjectCounter.h"

namespace tessel {

// A connected TCP socket as a byte stream. Sessions make one, non-blocking,
// for their socket, and the synchronous gateway calls make one for their
// temporary connection. Output that stays blocked longer than the stall limit
// (three minutes) makes the event loop drop the connection.
class TCPSocketDataIO : public DataIO, private CountedObject<TCPSocketDataIO>
{
public:
   // Keeps (sock) and puts it in the requested blocking mode. When the mode
   // cannot be set the socket keeps its old mode and the stream carries on as
   // a blocking one.
   TCPSocketDataIO(const ConstSocketRef & sock, bool blocking);

   // Drops our handle; the descriptor closes when no other handle holds it.
   virtual ~TCPSocketDataIO() {/* empty */}

   // One receive or send on the socket: bytes moved, 0 when a non-blocking
   // socket would block, -1 on error, on a closed peer or after Shutdown().
   virtual int32 Read(void * buffer, uint32 size);
   virtual int32 Write(const void * buffer, uint32 size);

   // All the pieces with one send.
   virtual int32 WriteGathered(const struct iovec * pieces, uint32 count);

   virtual uint64 GetOutputStallLimit() const {return _stallLimit;}

   // With Nagle's algorithm on, pushes out any data it holds back (setting the
   // no-delay option pushes the pending segments). Does nothing with it off,
   // or when nothing was written since the last flush.
   virtual void FlushOutput();

   // Releases the socket; reads and writes fail from now on.
   virtual void Shutdown() {_sock.Reset();}

   virtual const ConstSocketRef & GetReadSelectSocket() const {return _sock;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _sock;}

   // Changes the socket's blocking mode; the stream's flag follows only on success.
   status_t SetBlockingIOEnabled(bool blocking);
   bool IsBlockingIOEnabled() const {return _blocking;}

   // Switches Nagle's algorithm on the socket; the stream's flag follows only on success.
   status_t SetNaglesAlgorithmEnabled(bool enabled);
   bool IsNaglesAlgorithmEnabled() const {return _naglesEnabled;}

   // Sets the stall limit in microseconds (TIME_FOREVER: none).
   void SetOutputStallLimit(uint64 limit) {_stallLimit = limit;}

private:
   ConstSocketRef _sock;
   bool _blocking;
   bool _naglesEnabled;
   bool _unflushed;   // bytes were written since the last FlushOutput()
   uint64 _stallLimit;
};

typedef Ref<TCPSocketDataIO> TCPSocketDataIORef;

} // namespace tessel

#endif
