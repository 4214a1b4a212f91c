#include <errno.h>
#include <string.h>

#include "tessel/dataio/SimulatedMulticastDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

static const char * const SMDIO_NAME_DATA     = "dat";
static const char * const SMDIO_NAME_LOCATION = "rlc";

static String GroupText(const IPAddressAndPort & iap) {return iap.ToString(true, true);}

static bool IsAddressGiven(const IPAddressAndPort & iap) {return (iap.GetIPAddress() != invalidAddress) && (iap.GetPort() != 0);}

static status_t FindLocation(const Message & msg, IPAddressAndPort & ret)
{
   const void * data;
   uint32 numBytes;
   TRETURN_ON_ERROR(msg.FindData(SMDIO_NAME_LOCATION, B_IPADDRESSANDPORT_TYPE, 0, &data, &numBytes));
   return ret.Unflatten(static_cast<const uint8 *>(data), numBytes);
}

static status_t AddLocation(Message & msg, const IPAddressAndPort & loc)
{
   uint8 flat[IPAddressAndPort::FLATTENED_SIZE];
   loc.Flatten(flat);
   return msg.AddData(SMDIO_NAME_LOCATION, B_IPADDRESSANDPORT_TYPE, flat, sizeof(flat));
}

SimulatedMulticastDataIO :: SimulatedMulticastDataIO(const IPAddressAndPort & group)
   : Thread(true, nullptr)
   , _multicastAddress(group)
   , _group(group)
   , _unicastRegisteredForWrite(false)
   , _enobufsCount(0)
   , _enobufsQuietUntil(TIME_FOREVER)
{
   const status_t ret = StartInternalThread();
   if (ret.IsError()) LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  Unable to start internal thread for group [%s] [%s]\n", static_cast<const void *>(this), GroupText(group).Cstr(), ret.GetDescription());
   else _ownerWakeupSocket = GetOwnerWakeupSocket();
}

SimulatedMulticastDataIO :: ~SimulatedMulticastDataIO()
{
   ShutdownInternalThread(true);
}

const char * SimulatedMulticastDataIO :: GetUDPSocketTypeName(uint32 which)
{
   switch (which)
   {
      case 0:  return "Multicast";
      case 1:  return "Unicast";
      default: return "???";
   }
}

void SimulatedMulticastDataIO :: SetEnobufsErrorMode(bool enable)
{
   _enobufsCount      = enable ? static_cast<uint32>(SMDIO_ENOBUFS_LIMIT) : 0;
   _enobufsQuietUntil = enable ? (GetRunTime64() + 5000000) : TIME_FOREVER;
}

int32 SimulatedMulticastDataIO :: ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource)
{
   if (!IsInternalThreadRunning()) return -1;

   MessageRef msg;
   if ((GetNextReplyFromInternalThread(msg, 0).IsError()) || (!msg)) return 0;

   const void * data;
   uint32 numBytes;
   if (msg->FindData(SMDIO_NAME_DATA, B_RAW_TYPE, 0, &data, &numBytes).IsError()) return 0;

   IPAddressAndPort source;
   if (FindLocation(*msg, source).IsError()) source = IPAddressAndPort();
   retSource = source;
   _lastPacketSource = source;

   if (msg->what != SMDIO_COMMAND_DATA)
   {
      LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  ReadFrom():  Unexpected whatCode %u\n", static_cast<const void *>(this), msg->what);
      return 0;
   }
   const uint32 n = (numBytes < size) ? numBytes : size;
   if (n > 0) memcpy(buffer, data, n);
   return static_cast<int32>(n);
}

int32 SimulatedMulticastDataIO :: WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest)
{
   if (!IsInternalThreadRunning()) return -1;
   if (size == 0) return 0;   // an empty datagram would only hold its destination's queue
   if (size > SMDIO_PACKET_SIZE_LIMIT)
   {
      LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  Refusing a %u-byte datagram, the limit is %u bytes.\n", static_cast<const void *>(this), size, static_cast<uint32>(SMDIO_PACKET_SIZE_LIMIT));
      return -1;
   }

   MessageRef msg = GetMessageFromPool(SMDIO_COMMAND_DATA);
   if ((!msg) || (msg->AddData(SMDIO_NAME_DATA, B_RAW_TYPE, buffer, size).IsError())) return -1;
   if ((IsAddressGiven(dest)) && (AddLocation(*msg, dest).IsError())) return -1;
   return SendMessageToInternalThread(msg).IsOK() ? static_cast<int32>(size) : -1;
}

PacketDataIORef SimulatedMulticastDataIO :: CreateMulticastUDPDataIO(const IPAddressAndPort & group)
{
   ConstSocketRef sock = CreateUDPSocket();
   if (!sock) return PacketDataIORef();

   const status_t bindRet = BindUDPSocket(sock, group.GetPort(), nullptr, invalidAddress, true);
   if (bindRet.IsError())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "SimulatedMulticastDataIO %p:  Unable to bind multicast socket to UDP port %u! [%s]\n", static_cast<const void *>(this), group.GetPort(), bindRet.GetDescription());
      return PacketDataIORef();
   }

   // An empty datagram tells early whether the group can be reached at all.
   if (SendDataUDP(sock, "", 0, true, group.GetIPAddress(), group.GetPort()) != 0)
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "SimulatedMulticastDataIO %p:  Unable to send test UDP packet to multicast destination [%s]\n", static_cast<const void *>(this), GroupText(group).Cstr());
      return PacketDataIORef();
   }

   const status_t joinRet = AddSocketToMulticastGroup(sock, group.GetIPAddress());
   if (joinRet.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  Unable to add UDP socket to multicast address [%s] [%s]\n", static_cast<const void *>(this), Inet_NtoA(group.GetIPAddress()).Cstr(), joinRet.GetDescription());
      return PacketDataIORef();
   }

   UDPSocketDataIO * udp = new (std::nothrow) UDPSocketDataIO(sock, false);
   if (udp == nullptr) {TWARN_OUT_OF_MEMORY; return PacketDataIORef();}
   PacketDataIORef ret(udp);
   (void) udp->SetSendDestination(group);
   return ret;
}

status_t SimulatedMulticastDataIO :: ReadPacket(const PacketDataIORef & io, ByteBufferRef & retBuf)
{
   if (!_receiveBuffer) _receiveBuffer = GetByteBufferFromPool();
   if ((!_receiveBuffer) || (_receiveBuffer->SetNumBytes(SMDIO_PACKET_SIZE_LIMIT, false).IsError())) return B_OUT_OF_MEMORY;

   const int32 r = io->Read(_receiveBuffer->GetBuffer(), SMDIO_PACKET_SIZE_LIMIT);
   if (r < 1) return B_IO_ERROR;   // nothing more this pass (or an empty datagram)

   (void) _receiveBuffer->SetNumBytes(static_cast<uint32>(r), true);
   retBuf = _receiveBuffer;
   _receiveBuffer.Reset();   // every datagram keeps its own buffer
   return B_NO_ERROR;
}

status_t SimulatedMulticastDataIO :: SendIncomingDataPacketToMainThread(const ByteBufferRef & buf, const IPAddressAndPort & source)
{
   MessageRef msg = GetMessageFromPool(SMDIO_COMMAND_DATA);
   if (!msg) return B_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(msg->AddFlat(SMDIO_NAME_DATA, buf));
   TRETURN_ON_ERROR(AddLocation(*msg, source));
   return SendMessageToOwner(msg);
}

void SimulatedMulticastDataIO :: ReadIncomingPackets(const PacketDataIORef & io, uint64 now)
{
   ByteBufferRef buf;
   while (ReadPacket(io, buf).IsOK())
   {
      const IPAddressAndPort source = io->GetLastPacketSource();
      _group.NoteHeardFromMember(source, now, true);

      uint32 command = 0;
      if (_group.ParseMulticastControlPacket(buf->GetBuffer(), buf->GetNumBytes(), now, command).IsOK()) _group.HandleControlCommand(command, source, now);
      else (void) SendIncomingDataPacketToMainThread(buf, source);
   }
}

void SimulatedMulticastDataIO :: DrainOutgoingPacketsTable(uint64 now)
{
   Hashtable<IPAddressAndPort, Queue<ByteBufferRef> > & outgoing = _group.GetOutgoingPackets();
   const ConstSocketRef & sock = _unicastIO ? _unicastIO->GetWriteSelectSocket() : GetNullSocket();
   while (outgoing.HasItems())
   {
      const IPAddressAndPort dest = *outgoing.GetFirstKey();
      Queue<ByteBufferRef> & q = *outgoing.GetFirstValue();
      if (q.IsEmpty()) {(void) outgoing.RemoveFirst(); continue;}

      const ByteBufferRef & head = q.Head();
      const uint32 numBytes = head ? head->GetNumBytes() : 0;
      const int32 r = (numBytes > 0) ? SendDataUDP(sock, head->GetBuffer(), numBytes, false, dest.GetIPAddress(), dest.GetPort()) : -1;
      if (r == 0)
      {
         if ((errno == ENOBUFS) || (errno == EINTR))
         {
            if (++_enobufsCount >= SMDIO_ENOBUFS_LIMIT)
            {
               LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  ENOBUFS bug detected, disabling writes to socket for %u seconds to avoid a spin-loop.\n", static_cast<const void *>(this), 5);
               _enobufsCount      = SMDIO_ENOBUFS_LIMIT;
               _enobufsQuietUntil = now + 5000000;
            }
         }
         break;
      }

      // Sent, failed for good, or empty: either way this datagram is done.
      _enobufsCount      = 0;
      _enobufsQuietUntil = TIME_FOREVER;
      (void) q.RemoveHead();
      if (q.IsEmpty()) (void) outgoing.RemoveFirst();
   }
}

void SimulatedMulticastDataIO :: UpdateUnicastSocketRegisteredForWrite(bool want, uint64 now)
{
   if ((_enobufsCount >= SMDIO_ENOBUFS_LIMIT) && (want))
   {
      if (now >= _enobufsQuietUntil)
      {
         LogTime(TESSEL_LOG_WARNING, "SimulatedMulticastDataIO %p:  Exiting fault-mode to see if the ENOBUFS fault has cleared yet.\n", static_cast<const void *>(this));
         _enobufsCount      = 0;
         _enobufsQuietUntil = TIME_FOREVER;
      }
      else want = false;
   }
   if (want == _unicastRegisteredForWrite) return;

   const ConstSocketRef & sock = _unicastIO->GetWriteSelectSocket();
   if (want)
   {
      if (WatchInternalThreadSocket(sock, THREAD_SOCKET_SET_WRITE).IsOK()) _unicastRegisteredForWrite = true;
   }
   else
   {
      (void) UnwatchInternalThreadSocket(sock, THREAD_SOCKET_SET_WRITE);
      _unicastRegisteredForWrite = false;
   }
}

void SimulatedMulticastDataIO :: HandleDataFromOwner(const Message & msg, Queue<ByteBufferRef> & pendingMulticastData)
{
   const void * data;
   uint32 numBytes;
   if (msg.FindData(SMDIO_NAME_DATA, B_RAW_TYPE, 0, &data, &numBytes).IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  No data in SMDIO_COMMAND_DATA Message!\n", static_cast<const void *>(this));
      return;
   }

   IPAddressAndPort dest;
   if ((FindLocation(msg, dest).IsOK()) && (dest != _multicastAddress))
   {
      (void) _unicastIO->WriteTo(data, numBytes, dest);   // a datagram the socket does not take now is lost
      return;
   }

   if (_enobufsCount < SMDIO_ENOBUFS_LIMIT)
   {
      ByteBufferRef buf = GetByteBufferFromPool(numBytes, static_cast<const uint8 *>(data));
      if (buf) (void) pendingMulticastData.AddTail(buf);
   }
}

void SimulatedMulticastDataIO :: InternalThreadEntry()
{
   const String groupText = GroupText(_multicastAddress);

   _multicastIO = CreateMulticastUDPDataIO(_multicastAddress);
   if (!_multicastIO) LogTime(TESSEL_LOG_ERROR, "Unable to create multicast socket for [%s]\n", groupText.Cstr());

   uint16 unicastPort = 0;
   {
      ConstSocketRef sock = CreateUDPSocket();
      if ((sock) && (BindUDPSocket(sock, 0, &unicastPort, invalidAddress, false).IsOK()))
      {
         UDPSocketDataIO * udp = new (std::nothrow) UDPSocketDataIO(sock, false);
         if (udp) _unicastIO.SetRef(udp);
             else TWARN_OUT_OF_MEMORY;
      }
   }
   if (!_unicastIO) LogTime(TESSEL_LOG_ERROR, "Unable to create unicast socket!\n");

   // Our own unicast address: the first IPv6 address on the group's interface.
   IPAddressAndPort local;
   {
      Queue<NetworkInterfaceInfo> infos;
      uint32 groupIndex = _multicastAddress.GetIPAddress().GetInterfaceIndex();
      if (groupIndex == IPAddress::NO_INTERFACE_INDEX) groupIndex = 0;
      if (GetNetworkInterfaceInfos(infos, GNIIFlags::FromWord(0x7F)).IsOK())
      {
         for (uint32 i = 0; i < infos.GetNumItems(); i++)
         {
            const IPAddress & ip = infos[i].GetLocalAddress();
            uint32 index = ip.GetInterfaceIndex();
            if (index == IPAddress::NO_INTERFACE_INDEX) index = 0;
            if ((!ip.IsIPv4()) && (index == groupIndex)) {local = IPAddressAndPort(ip, unicastPort); break;}
         }
      }
   }
   _group.SetLocalAddressAndPort(local);
   if (IsAddressGiven(local)) LogTime(TESSEL_LOG_DEBUG, "SimulatedMulticastDataIO %p:  For multicastAddress [%s], localAddressAndPort is [%s]\n", static_cast<const void *>(this), groupText.Cstr(), GroupText(local).Cstr());
                         else LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  Unable to find localAddressAndPort for multicastAddress [%s]!\n", static_cast<const void *>(this), groupText.Cstr());

   const PacketDataIORef ios[2] = {_multicastIO, _unicastIO};
   for (uint32 i = 0; i < 2; i++)
   {
      if ((!ios[i]) || (WatchInternalThreadSocket(ios[i]->GetReadSelectSocket(), THREAD_SOCKET_SET_READ).IsError()))
      {
         LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  No %s UDP socket available for [%s], going dormant.\n", static_cast<const void *>(this), GetUDPSocketTypeName(i), groupText.Cstr());
         Thread::InternalThreadEntry();   // swallows owner messages until the stop request
         return;
      }
   }

   Queue<ByteBufferRef> pendingMulticastData;
   uint64 nextHeartbeatTime = 0;
   while (true)
   {
      UpdateUnicastSocketRegisteredForWrite(_group.GetOutgoingPackets().HasItems() || pendingMulticastData.HasItems(), GetRunTime64());

      MessageRef msg;
      if (WaitForNextMessageFromOwner(msg, nextHeartbeatTime).IsOK())
      {
         if (!msg) break;
         if (msg->what == SMDIO_COMMAND_DATA) HandleDataFromOwner(*msg, pendingMulticastData);
                                         else LogTime(TESSEL_LOG_ERROR, "SimulatedMulticastDataIO %p:  Got unexpected whatCode %u from main thread.\n", static_cast<const void *>(this), msg->what);
      }

      const uint64 now = GetRunTime64();
      const Hashtable<ConstSocketRef, bool> & readSet = GetInternalThreadSocketSet(THREAD_SOCKET_SET_READ);
      for (uint32 i = 0; i < 2; i++) if (readSet.GetWithDefault(ios[i]->GetReadSelectSocket())) ReadIncomingPackets(ios[i], now);

      if ((_unicastRegisteredForWrite) && (GetInternalThreadSocketSet(THREAD_SOCKET_SET_WRITE).GetWithDefault(_unicastIO->GetWriteSelectSocket())))
      {
         if ((_group.GetOutgoingPackets().IsEmpty()) && (pendingMulticastData.HasItems()))
         {
            ByteBufferRef datagram;
            (void) pendingMulticastData.RemoveHead(datagram);
            (void) _group.FanOut(datagram);
         }
         DrainOutgoingPacketsTable(now);
      }

      if (now >= nextHeartbeatTime) nextHeartbeatTime = _group.DoHeartbeat(now);
   }

   const uint64 now = GetRunTime64();
   _group.GetOutgoingPackets().Clear();
   if (_group.EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_LEAVE, now, _multicastAddress).IsOK()) DrainOutgoingPacketsTable(now);
   _group.GetOutgoingPackets().Clear();
   UnwatchAllInternalThreadSockets(THREAD_SOCKET_SET_READ);
   UnwatchAllInternalThreadSockets(THREAD_SOCKET_SET_WRITE);
   _unicastRegisteredForWrite = false;
}

} // namespace tessel
