#ifndef TESSEL_DATAIO_PACKETDATAIO_H
#define TESSEL_DATAIO_PACKETDATAIO_H

#include "tessel/dataio/DataIO.h"
#include "tessel/util/IPAddress.h"

namespace tessel {

// A stream of whole datagrams: one ReadFrom() returns one packet together with
// the address it came from, one WriteTo() sends one packet to a given address.
// Read() and Write() are the same operations with the address taken from the
// stream: Read() records the source as the last packet source, Write() sends
// to GetSendDestination(). Gateways switch to one-frame-per-packet mode when
// their stream is one of these.
class PacketDataIO : public virtual DataIO
{
public:
   PacketDataIO() {/* empty */}
   virtual ~PacketDataIO() {/* empty */}

   // The largest payload one packet may carry, in bytes.
   virtual uint32 GetPacketSizeLimit() const = 0;

   // Where the last packet read came from (the invalid address with port 0
   // until a packet has arrived, and after a read that failed or would block).
   virtual const IPAddressAndPort & GetLastPacketSource() const {return _lastPacketSource;}

   // Where Write() sends.
   virtual const IPAddressAndPort & GetSendDestination() const = 0;

   // Makes (dest) the place Write() sends to.
   virtual status_t SetSendDestination(const IPAddressAndPort & dest) = 0;

   // ReadFrom() with the last-packet-source field receiving the source.
   virtual int32 Read(void * buffer, uint32 size) {return ReadFrom(buffer, size, _lastPacketSource);}

   // WriteTo() the current send destination.
   virtual int32 Write(const void * buffer, uint32 size) {return WriteTo(buffer, size, GetSendDestination());}

   // Receives one packet of at most (size) bytes; (retSource) receives its
   // sender. Returns the packet's byte count, 0 when none is waiting on a
   // non-blocking stream, -1 on error.
   virtual int32 ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource) = 0;

   // Sends (size) bytes as one packet to (dest). Returns the bytes sent, 0
   // when the packet could not be sent now, -1 on error.
   virtual int32 WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest) = 0;

protected:
   IPAddressAndPort _lastPacketSource;
};

typedef Ref<PacketDataIO> PacketDataIORef;

} // namespace tessel

#endif
