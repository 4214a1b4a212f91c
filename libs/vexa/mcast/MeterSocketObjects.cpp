#include "vexa/mcast/MeterSocketObjects.h"

#include <stdio.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/mcast/MeterPacketFormat.h"
#include "vexa/mcast/MulticastInterfaces.h"

namespace vexa {

using namespace tessel;

String ReceivedMeterData :: ToString() const
{
   char buf[64];
   snprintf(buf, sizeof(buf), " numBytes=%u seqNum=%u expTime=%llu", data.GetObjectPointer() ? data->GetNumBytes() : 666u, sequenceNumber, (unsigned long long) expiryTime);
   return String("ReceivedMeterData:  fromIP=[") + sender.ToString(true, true) + "]" + buf;
}

ConstSocketRef IMulticastUDPSocketObject :: CreateUDPMulticastReceiveSocket(const IPAddressAndPort & baseGroup, uint8 streamID)
{
   ConstSocketRef sock = CreateUDPSocket();
   if (sock.GetObjectPointer() == nullptr) return ConstSocketRef();

   const IPAddressAndPort group = GetMeterStreamGroup(baseGroup, streamID);
   if (BindUDPSocket(sock, group.GetPort(), nullptr, invalidAddress, true).IsError()) return ConstSocketRef();
   if (SetSocketBlockingEnabled(sock, false).IsError()) return ConstSocketRef();

   Queue<IPAddress> groups;
   if (MakeIPv6MulticastAddresses(group.GetIPAddress(), groups).IsError()) return ConstSocketRef();

   bool joined = false;
   for (uint32 i = 0; i < groups.GetNumItems(); i++)
   {
      if (AddSocketToMulticastGroup(sock, groups[i]).IsOK())
      {
         joined = true;
         LogTime(TESSEL_LOG_TRACE, "Added socket %i to multicast group %s\n", GetFileDescriptorOf(sock), groups[i].ToString().Cstr());
      }
      else LogTime(TESSEL_LOG_WARNING, "Unable to add UDP socket %i to multicast group %s\n", GetFileDescriptorOf(sock), groups[i].ToString().Cstr());
   }
   return joined ? sock : ConstSocketRef();
}

class LoopMeteringSocketProvider :: LoopSocketObject : public IMulticastUDPSocketObject
{
public:
   LoopSocketObject(LoopMeteringSocketProvider * provider, IUDPPacketReceiver * receiver, const ConstSocketRef & sock)
      : _provider(provider), _receiver(receiver), _socket(sock) {/* empty */}

   virtual ~LoopSocketObject() {_provider->ObjectGone(this);}

   IUDPPacketReceiver * GetReceiver() const {return _receiver;}
   const ConstSocketRef & GetSocket() const {return _socket;}

private:
   LoopMeteringSocketProvider * _provider;
   IUDPPacketReceiver * _receiver;
   ConstSocketRef _socket;
};

LoopMeteringSocketProvider :: LoopMeteringSocketProvider() : _nextStaleCheck(GetRunTime64() + METER_PACKET_STALE_MICROS)
{
   // empty
}

LoopMeteringSocketProvider :: ~LoopMeteringSocketProvider()
{
   // empty
}

MulticastUDPSocketObjectRef LoopMeteringSocketProvider :: CreateUDPSocketObject(IUDPPacketReceiver * receiver, const IPAddressAndPort & baseGroup, uint32 systemKey, uint8 streamID)
{
   (void) systemKey;   // the receiver filters by system
   const ConstSocketRef sock = IMulticastUDPSocketObject::CreateUDPMulticastReceiveSocket(baseGroup, streamID);
   if (sock.GetObjectPointer() == nullptr) return MulticastUDPSocketObjectRef();

   LoopSocketObject * o = new (std::nothrow) LoopSocketObject(this, receiver, sock);
   if (o == nullptr) return MulticastUDPSocketObjectRef();
   MulticastUDPSocketObjectRef ret(o);
   if (_objects.AddTail(o) == nullptr) return MulticastUDPSocketObjectRef();   // destroying it takes it out again
   return ret;
}

uint32 LoopMeteringSocketProvider :: Poll(uint64 wakeupTime)
{
   // References keep every object alive through the deliveries, in which a
   // receiver may give up streams and so release objects.
   Queue<MulticastUDPSocketObjectRef> & objects = _snapshot;
   objects.Clear();
   if (objects.EnsureSize(_objects.GetNumItems()).IsError()) return 0;
   for (uint32 i = 0; i < _objects.GetNumItems(); i++) (void) objects.AddTail(MulticastUDPSocketObjectRef(_objects[i]));

   {
      SocketMultiplexer sm;
      for (uint32 i = 0; i < objects.GetNumItems(); i++) (void) sm.AddReadSocket(GetFileDescriptorOf(static_cast<LoopSocketObject *>(objects[i].GetObjectPointer())->GetSocket()));
      (void) sm.WaitForEvents((wakeupTime < _nextStaleCheck) ? wakeupTime : _nextStaleCheck);
   }

   uint32 count = 0;
   for (uint32 i = 0; i < objects.GetNumItems(); i++)
   {
      LoopSocketObject * o = static_cast<LoopSocketObject *>(objects[i].GetObjectPointer());
      _batch.Clear();
      while(true)
      {
         ByteBufferRef buf = GetByteBufferFromPool(METER_PACKET_MAX_SIZE);
         if (buf.GetObjectPointer() == nullptr) break;
         IPAddress fromIP;
         uint16 fromPort = 0;
         const int32 got = ReceiveDataUDP(o->GetSocket(), buf->GetBuffer(), buf->GetNumBytes(), false, &fromIP, &fromPort);
         if (got <= 0) break;
         (void) buf->SetNumBytes((uint32) got, true);

         UDPPacketHeaderInfo hi;
         if (ParseUDPPacketHeaderInfo(buf->GetBuffer(), buf->GetNumBytes(), hi).IsError()) continue;

         ReceivedMeterData * d = _batch.AddTail();
         if (d == nullptr) break;
         d->sender         = IPAddressAndPort(fromIP, fromPort);
         d->data           = buf;
         d->sequenceNumber = hi.packetSeqNum;
         d->expiryTime     = GetRunTime64() + METER_PACKET_STALE_MICROS;
         if (d->expiryTime < _nextStaleCheck) _nextStaleCheck = d->expiryTime;
      }
      if (_batch.HasItems())
      {
         IUDPPacketReceiver * r = o->GetReceiver();
         r->BeginUDPPacketReceivedBatch();
         for (uint32 j = 0; j < _batch.GetNumItems(); j++) r->MulticastUDPPacketReceived(_batch[j]);
         r->EndUDPPacketReceivedBatch(o);
         count += _batch.GetNumItems();
      }
   }
   _batch.Clear();

   const uint64 now = GetRunTime64();
   if (now >= _nextStaleCheck)
   {
      _nextStaleCheck = now + METER_PACKET_STALE_MICROS;
      IUDPPacketReceiver * last = nullptr;
      for (uint32 i = 0; i < objects.GetNumItems(); i++)
      {
         IUDPPacketReceiver * r = static_cast<LoopSocketObject *>(objects[i].GetObjectPointer())->GetReceiver();
         if (r != last) r->CheckForStaleUDPStreams();
         last = r;
      }
   }
   objects.Clear();
   return count;
}

} // namespace vexa
