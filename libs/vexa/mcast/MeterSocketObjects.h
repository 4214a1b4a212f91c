#ifndef VEXA_MCAST_METERSOCKETOBJECTS_H
#define VEXA_MCAST_METERSOCKETOBJECTS_H

// The contract between a meter receiver and the socket objects that feed it:
// a receiver never touches a socket; for each stream it wants it asks a
// provider for a socket object, which owns the joined socket and hands the
// datagrams back in batches on the receiver's thread.

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/Socket.h"
#include "tessel/util/String.h"

namespace vexa {

class IMulticastUDPSocketObject;

// How long after its arrival a packet counts as stale.
constexpr tessel::uint64 METER_PACKET_STALE_MICROS = 1000000;

// One received datagram.
struct ReceivedMeterData
{
   tessel::IPAddressAndPort sender;
   tessel::ByteBufferRef data;
   tessel::uint16 sequenceNumber = 0;
   tessel::uint64 expiryTime = 0;   // GetRunTime64() from which the packet is stale

   tessel::String ToString() const;
};

// What a socket object calls, always on the receiver's thread.
class IUDPPacketReceiver
{
public:
   IUDPPacketReceiver() {/* empty */}
   virtual ~IUDPPacketReceiver() {/* empty */}

   virtual void BeginUDPPacketReceivedBatch() = 0;
   virtual void MulticastUDPPacketReceived(const ReceivedMeterData & data) = 0;
   virtual void EndUDPPacketReceivedBatch(IMulticastUDPSocketObject * socket) = 0;
   virtual void CheckForStaleUDPStreams() = 0;
};

// Owns one joined socket for one stream of one system. Releasing the last
// reference stops its receiving and its calls into the receiver.
class IMulticastUDPSocketObject : public tessel::RefCountable
{
public:
   IMulticastUDPSocketObject() {/* empty */}
   virtual ~IMulticastUDPSocketObject() {/* empty */}

   // The joined, non-blocking UDP socket for stream (streamID) of (baseGroup),
   // bound with shared address and port; null on failure.
   static tessel::ConstSocketRef CreateUDPMulticastReceiveSocket(const tessel::IPAddressAndPort & baseGroup, tessel::uint8 streamID);
};
typedef tessel::Ref<IMulticastUDPSocketObject> MulticastUDPSocketObjectRef;

// Makes socket objects for receivers.
class IMulticastUDPSocketProvider
{
public:
   IMulticastUDPSocketProvider() {/* empty */}
   virtual ~IMulticastUDPSocketProvider() {/* empty */}

   // Null when no object can be made.
   virtual MulticastUDPSocketObjectRef CreateUDPSocketObject(IUDPPacketReceiver * receiver, const tessel::IPAddressAndPort & baseGroup, tessel::uint32 systemKey, tessel::uint8 streamID) = 0;
};

// A provider for programs that run their receivers in their own loop (the
// daemons): each Poll() reads what the sockets of its objects hold, hands
// each object's datagrams to its receiver as one batch, and has the
// receivers check for stale streams when an expiry time has come, at the
// latest once per second. The provider outlives the objects it makes.
class LoopMeteringSocketProvider : public IMulticastUDPSocketProvider
{
public:
   LoopMeteringSocketProvider();
   virtual ~LoopMeteringSocketProvider();

   virtual MulticastUDPSocketObjectRef CreateUDPSocketObject(IUDPPacketReceiver * receiver, const tessel::IPAddressAndPort & baseGroup, tessel::uint32 systemKey, tessel::uint8 streamID) override;

   // Waits until a socket is readable or (wakeupTime) (a GetRunTime64()
   // time) has come, then delivers. Returns the number of datagrams passed on.
   tessel::uint32 Poll(tessel::uint64 wakeupTime);

   // The number of socket objects alive.
   tessel::uint32 GetNumSocketObjects() const {return _objects.GetNumItems();}

   class LoopSocketObject;

private:
   friend class LoopSocketObject;
   void ObjectGone(LoopSocketObject * o) {(void) _objects.RemoveFirstInstanceOf(o);}

   tessel::Queue<LoopSocketObject *> _objects;
   tessel::Queue<ReceivedMeterData> _batch;
   tessel::Queue<MulticastUDPSocketObjectRef> _snapshot;
   tessel::uint64 _nextStaleCheck;
};

} // namespace vexa

#endif
