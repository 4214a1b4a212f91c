#ifndef TESSEL_DATAIO_UDPSOCKETDATAIO_H
#define TESSEL_DATAIO_UDPSOCKETDATAIO_H

#include "tessel/dataio/PacketDataIO.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/Queue.h"

namespace tessel {

// A UDP socket as a packet stream. Its creator binds (and may connect) the
// socket. Write() sends the same datagram to every address of a destination
// list, so one stream can serve several receivers (a multicast stream sets one
// destination per group and interface). A new stream holds one destination,
// the invalid address with port 0, which means the socket's connected peer.
// The list keeps up to three entries without a heap allocation.
class UDPSocketDataIO : public PacketDataIO, private CountedObject<UDPSocketDataIO>
{
public:
   // Keeps (sock) and puts it in the requested blocking mode (on failure the
   // stream carries on as a blocking one).
   UDPSocketDataIO(const ConstSocketRef & sock, bool blocking);

   virtual ~UDPSocketDataIO() {/* empty */}

   // Receives one datagram; its sender goes to (retSource) and to the last
   // packet source. After a failed or would-block call both hold the invalid
   // address and port 0.
   virtual int32 ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource);

   // Sends one datagram to (dest); the invalid address with port 0 sends to
   // the connected peer.
   virtual int32 WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest);

   // Sends the datagram to every destination of the list, first to last.
   // Returns (size) for an empty list (nothing sent), -1 when every send
   // failed, else the largest count any send returned: one unreachable
   // destination does not fail the others.
   virtual int32 Write(const void * buffer, uint32 size);

   virtual void FlushOutput() {/* empty */}

   // Releases the socket; reads and writes fail from now on.
   virtual void Shutdown() {_sock.Reset();}

   virtual const ConstSocketRef & GetReadSelectSocket() const {return _sock;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _sock;}

   // 1388 bytes: what fits an Ethernet frame with room for tunnel headers.
   virtual uint32 GetPacketSizeLimit() const {return UDP_PACKET_SIZE_LIMIT;}

   // The first destination, or the invalid address with port 0 when the list is empty.
   virtual const IPAddressAndPort & GetSendDestination() const;

   // The list becomes exactly (dest).
   virtual status_t SetSendDestination(const IPAddressAndPort & dest);

   // The list becomes a copy of (dests), which may be empty.
   status_t SetSendDestinations(const Queue<IPAddressAndPort> & dests);
   const Queue<IPAddressAndPort> & GetSendDestinations() const {return _sendTo;}

   // Changes the socket's blocking mode; the stream's flag follows only on success.
   status_t SetBlockingIOEnabled(bool blocking);
   bool IsBlockingIOEnabled() const {return _blocking;}

   enum {UDP_PACKET_SIZE_LIMIT = 1388};

private:
   ConstSocketRef _sock;
   bool _blocking;
   Queue<IPAddressAndPort> _sendTo;
};

typedef Ref<UDPSocketDataIO> UDPSocketDataIORef;

} // namespace tessel

#endif
