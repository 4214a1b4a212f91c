#ifndef TESSEL_DATAIO_SIMULATEDMULTICASTDATAIO_H
#define TESSEL_DATAIO_SIMULATEDMULTICASTDATAIO_H

#include "tessel/dataio/PacketDataIO.h"
#include "tessel/dataio/SimulatedMulticastMembers.h"
#include "tessel/system/Thread.h"

namespace tessel {

// A packet stream that behaves like a UDP socket joined to one multicast
// group, for networks (wifi) where a steady multicast data stream is lost:
// only the small control packets of the group protocol use real multicast,
// and every datagram written for the group goes by unicast to each member
// found (SimulatedMulticastMembers). All networking runs on an internal
// thread; the owner selects on GetReadSelectSocket() and calls Read() or
// ReadFrom() until they return 0. Writes never wait for the network.
//
// Datagrams are at most 1388 bytes: a larger write is refused with -1 and a
// log line instead of being cut, and an empty write sends nothing (0).
class SimulatedMulticastDataIO : public PacketDataIO, public Thread, private CountedObject<SimulatedMulticastDataIO>
{
public:
   // Joins (group) (a multicast address and port) and starts the internal
   // thread. When the thread cannot start, every read and write gives -1.
   explicit SimulatedMulticastDataIO(const IPAddressAndPort & group);
   // Stops the thread (which sends its leave notice on the way out).
   virtual ~SimulatedMulticastDataIO();

   virtual uint32 GetPacketSizeLimit() const {return SMDIO_PACKET_SIZE_LIMIT;}
   virtual const IPAddressAndPort & GetSendDestination() const {return _multicastAddress;}
   // Always B_UNIMPLEMENTED: the destination is the group.
   virtual status_t SetSendDestination(const IPAddressAndPort & dest) {(void) dest; return B_UNIMPLEMENTED;}

   virtual int32 Read(void * buffer, uint32 size) {return ReadFrom(buffer, size, _lastPacketSource);}
   // Writes to the whole group.
   virtual int32 Write(const void * buffer, uint32 size) {return WriteTo(buffer, size, IPAddressAndPort());}

   // The next datagram that reached us (cut to (size) bytes), with its
   // sender; 0 when none is waiting; -1 without a running thread.
   virtual int32 ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource);
   // Queues (size) bytes for the group (dest invalid, port 0, or the group
   // itself) or for one address (sent at once by unicast). Returns (size);
   // 0 for an empty datagram; -1 without a running thread, above the packet
   // size limit, or when the hand-over fails.
   virtual int32 WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest);

   // Both are the owner wake-up socket: readable when a datagram came up.
   virtual const ConstSocketRef & GetReadSelectSocket() const {return _ownerWakeupSocket;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _ownerWakeupSocket;}

   virtual void Shutdown() {ShutdownInternalThread(true);}
   virtual void FlushOutput() {/* empty */}

   // Test hooks for the ENOBUFS fault mode. Only safe while the thread is not
   // running (the thread owns these fields).
   void SetEnobufsErrorMode(bool enable);
   bool IsInEnobufsErrorMode() const {return _enobufsCount >= SMDIO_ENOBUFS_LIMIT;}

   // "Multicast", "Unicast" or "???".
   static const char * GetUDPSocketTypeName(uint32 which);

   enum {
      SMDIO_PACKET_SIZE_LIMIT = 1388,
      SMDIO_ENOBUFS_LIMIT     = 100
   };

protected:
   virtual void InternalThreadEntry();

private:
   PacketDataIORef CreateMulticastUDPDataIO(const IPAddressAndPort & group);
   status_t ReadPacket(const PacketDataIORef & io, ByteBufferRef & retBuf);
   status_t SendIncomingDataPacketToMainThread(const ByteBufferRef & buf, const IPAddressAndPort & source);
   void DrainOutgoingPacketsTable(uint64 now);
   void UpdateUnicastSocketRegisteredForWrite(bool want, uint64 now);
   void HandleDataFromOwner(const Message & msg, Queue<ByteBufferRef> & pendingMulticastData);
   void ReadIncomingPackets(const PacketDataIORef & io, uint64 now);

   const IPAddressAndPort _multicastAddress;
   SimulatedMulticastMembers _group;
   ConstSocketRef _ownerWakeupSocket;
   ByteBufferRef _receiveBuffer;
   PacketDataIORef _multicastIO;
   PacketDataIORef _unicastIO;
   bool _unicastRegisteredForWrite;
   uint32 _enobufsCount;
   uint64 _enobufsQuietUntil;
};

typedef Ref<SimulatedMulticastDataIO> SimulatedMulticastDataIORef;

} // namespace tessel

#endif
