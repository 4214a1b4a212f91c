#include "vexa/support/ServiceDiscoveryDataIO.h"

#include <stdlib.h>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/repdb/DiscoveryServerSession.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/PortBanks.h"

using namespace tessel;

namespace vexa {

static const uint64 DISCOVERY_PERIOD_MICROS       = 2000000;
static const uint64 FIRST_PING_INTERVAL_MICROS    = 500000;
static const uint64 MAX_PING_INTERVAL_MICROS      = 2000000;
static const uint32 MAX_PONG_BYTES                = 2048;
static const uint32 CONNECT_TO_OWN_ADDRESS_VIA_LOOPBACK_CASE = 10853;

ServiceDiscoveryDataIO::ServiceDiscoveryDataIO(bool nodeLocal, const String & systemName, uint16 basePort, const MessageRef & queryTemplate, AbstractReflectSession * session)
   : _nodeLocal(nodeLocal)
   , _systemName(systemName)
   , _basePort(basePort)
   , _tag(GetRunTime64() + GetCurrentTime64(TIME_TYPE_UTC) + (uint64) rand())
   , _session(session)
   , _inProgress(true)
   , _isShutDown(false)
   , _queryTemplate(queryTemplate)
{
   _ping = queryTemplate.GetObjectPointer() ? GetMessageFromPool(*queryTemplate.GetObjectPointer()) : GetMessageFromPool();
   if ((_ping.GetObjectPointer() == nullptr)
     ||(_ping.GetObjectPointer()->ReplaceInt64(true, "tag", 0, (int64) _tag).IsError())
     ||(_ping.GetObjectPointer()->ReplaceString(true, "systemname", 0, _systemName).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "ServiceDiscoveryDataIO:  Couldn't create query Message!\n");
      _ping.Reset();
      Shutdown();
      return;
   }
   _ping.GetObjectPointer()->what = DISCOVERY_PING_WHAT;

   const status_t ret = StartInternalThread();
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "ServiceDiscoveryDataIO:  Could not setup internal thread! [%s]\n", ret.GetDescription());
      Shutdown();
      return;
   }
   _ownerWakeupSocket = GetOwnerWakeupSocket();
}

ServiceDiscoveryDataIO::~ServiceDiscoveryDataIO()
{
   Shutdown();
}

ConstSocketRef ServiceDiscoveryDataIO::CreateDiscoveryUDPSocket(const IPAddressAndPort & destination) const
{
   ConstSocketRef sock = CreateUDPSocket();
   if ((sock.GetObjectPointer() == nullptr)||(SetSocketBlockingEnabled(sock, false).IsError())||(BindUDPSocket(sock, 0).IsError())) return ConstSocketRef();

   const status_t ret = AddSocketToMulticastGroup(sock, destination.GetIPAddress());
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "CreateDiscoveryUDPSocket:  Could not add socket to multicast group [%s] [%s]\n", destination.GetIPAddress().ToString().Cstr(), ret.GetDescription());
      return ConstSocketRef();
   }
   if ((_nodeLocal)&&(SetSocketMulticastTimeToLive(sock, 0).IsError())) return ConstSocketRef();
   return sock;
}

IPAddressAndPort ServiceDiscoveryDataIO::ParseConnectDestinationFromReplyMessage(const IPAddressAndPort & source, const MessageRef & message) const
{
   const IPAddressAndPort none;
   const Message * m = message.GetObjectPointer();
   if (m == nullptr) return none;

   int64 tag;
   if (m->FindInt64("tag", 0, tag).IsOK()) {if ((uint64) tag != _tag) return none;}
                                      else if (_tag != 0) return none;

   // The tag alone is a guess any host on the network can echo: the answer
   // must also be a pong of the system searched for, and of a service type
   // the ping asked for, or it could send the client to a stranger.
   if (m->what != DISCOVERY_PONG_WHAT) return none;
   String systemName;
   if ((m->FindString("systemname", 0, systemName).IsError())||(systemName != _systemName)) return none;
   const Message * ping = _ping.GetObjectPointer();
   const uint32 numTypes = ping ? ping->GetNumValuesInName("dtype", B_INT32_TYPE) : 0;
   if (numTypes > 0)
   {
      int32 dtype;
      if (m->FindInt32("dtype", 0, dtype).IsError()) return none;
      bool wanted = false;
      for (uint32 i = 0; (i < numTypes)&&(!wanted); i++)
      {
         int32 v;
         wanted = ((ping->FindInt32("dtype", i, v).IsOK())&&(v == dtype));
      }
      if (!wanted) return none;
   }

   int32 portKey = 0;
   (void) m->FindInt32("portkey", 0, portKey);
   return IPAddressAndPort(source.GetIPAddress(), GetPerModulePort(_basePort, (uint32) portKey));
}

void ServiceDiscoveryDataIO::InternalThreadEntry()
{
   const uint64 start = GetRunTime64();

   ByteBufferRef pingBuf = GetByteBufferFromPool(_ping.GetObjectPointer()->FlattenedSize());
   if (pingBuf.GetObjectPointer()) _ping.GetObjectPointer()->Flatten(pingBuf.GetObjectPointer()->GetBuffer());

   Queue<IPAddressAndPort> destinations;
   const status_t ret = GetDiscoveryMulticastAddresses(destinations);
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "ServiceDiscoveryDataIO:  GetDiscoveryMulticastAddresses() failed! [%s]\n", ret.GetDescription());
      pingBuf.Reset();
   }

   Queue<ConstSocketRef> sockets;
   uint32 numSockets = 0;
   for (uint32 i = 0; i < destinations.GetNumItems(); i++)
   {
      const ConstSocketRef sock = CreateDiscoveryUDPSocket(destinations[i]);
      status_t keepRet = sock.GetObjectPointer() ? WatchInternalThreadSocket(sock) : status_t("CreateDiscoverUDPSocket failed");
      if (keepRet.IsOK()) keepRet = (sockets.AddTail(sock) != nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;
      if (keepRet.IsError())
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "ServiceDiscoveryDataIO:  Error setting up UDP socket for multicast address [%s] [%s]\n", destinations[i].ToString().Cstr(), keepRet.GetDescription());
         if (sock.GetObjectPointer()) (void) UnwatchInternalThreadSocket(sock);
         (void) sockets.AddTail(ConstSocketRef());   // keeps the list in step with the destinations
      }
      else numSockets++;
   }

   Queue<NetworkInterfaceInfo> interfaces;
   (void) GetNetworkInterfaceInfos(interfaces);

   bool inProgress;
   {
      MutexGuard mg(_lock);
      inProgress = _inProgress;
   }

   ConstSocketRef tcpSocket;
   const bool runLoop = ((pingBuf.GetObjectPointer())&&(numSockets > 0)&&(inProgress));
   if (runLoop)
   {
      static const ConditionalFeature loopbackForOwnAddresses(CONNECT_TO_OWN_ADDRESS_VIA_LOOPBACK_CASE, true, ~static_cast<uint64>(0));
      const uint64 deadline = start + DISCOVERY_PERIOD_MICROS;
      uint64 pingInterval = FIRST_PING_INTERVAL_MICROS;
      uint64 nextPingTime = 0;
      bool connectPending = false;

      while(true)
      {
         const uint64 now = GetRunTime64();
         if (tcpSocket.GetObjectPointer() == nullptr)
         {
            if (now >= nextPingTime)
            {
               const uint32 size = pingBuf.GetObjectPointer()->GetNumBytes();
               for (uint32 i = 0; i < destinations.GetNumItems(); i++)
               {
                  const ConstSocketRef & s = sockets[i];
                  if (s.GetObjectPointer() == nullptr) continue;
                  LogTime(TESSEL_LOG_TRACE, "ServiceDiscoveryDataIO %p:  Sending %u bytes of ping to %s (%s) on socket %i\n", this, size, destinations[i].ToString().Cstr(), _systemName.Cstr(), GetFileDescriptorOf(s));
                  if (SendDataUDP(s, pingBuf.GetObjectPointer()->GetBuffer(), size, false, destinations[i].GetIPAddress(), destinations[i].GetPort()) != (int32) size)
                     LogTime(TESSEL_LOG_DEBUG, "Error sending %u bytes of ping to %s (%s) on socket %i!\n", size, destinations[i].ToString().Cstr(), _systemName.Cstr(), GetFileDescriptorOf(s));
               }
               nextPingTime = now + pingInterval;
               pingInterval += ((uint64) ((rand() % 100) + 100)) * 1000;
               if (pingInterval > MAX_PING_INTERVAL_MICROS) pingInterval = MAX_PING_INTERVAL_MICROS;
            }

            const Hashtable<ConstSocketRef, bool> & readSet = GetInternalThreadSocketSet(THREAD_SOCKET_SET_READ);
            for (uint32 i = 0; (i < sockets.GetNumItems())&&(tcpSocket.GetObjectPointer() == nullptr); i++)
            {
               const ConstSocketRef s = sockets[i];
               const bool * ready = s.GetObjectPointer() ? readSet.Get(s) : nullptr;
               if ((ready == nullptr)||(*ready == false)) continue;

               uint8 buf[MAX_PONG_BYTES];
               IPAddress fromIP;
               uint16 fromPort = 0;
               const int32 numRead = ReceiveDataUDP(s, buf, sizeof(buf), false, &fromIP, &fromPort);
               if (numRead <= 0) continue;
               const IPAddressAndPort source(fromIP, fromPort);
               LogTime(TESSEL_LOG_TRACE, "ServiceDiscoveryDataIO %p:  Received %u bytes of pong from %s on socket %i\n", this, (uint32) numRead, source.ToString().Cstr(), GetFileDescriptorOf(s));

               MessageRef pong = GetMessageFromPool();
               if ((pong.GetObjectPointer() == nullptr)||(pong.GetObjectPointer()->Unflatten(buf, (uint32) numRead).IsError())) continue;
               IPAddressAndPort dest = ParseConnectDestinationFromReplyMessage(source, pong);
               if ((!dest.GetIPAddress().IsValid())||(dest.GetPort() == 0)) continue;

               if ((loopbackForOwnAddresses.IsEnabled())&&(!dest.GetIPAddress().IsStandardLoopbackDeviceAddress()))
               {
                  for (uint32 j = 0; j < interfaces.GetNumItems(); j++)
                  {
                     if (interfaces[j].GetLocalAddress() == dest.GetIPAddress())
                     {
                        dest = IPAddressAndPort(loopbackAddressIPv6, dest.GetPort());
                        break;
                     }
                  }
               }

               bool isReady = false;
               const ConstSocketRef tcp = ConnectAsync(dest, isReady);
               LogTime(TESSEL_LOG_TRACE, "ServiceDiscoveryDataIO %p:  ConnectAsync(%s) returned tcpSocket=%p isReady=%i\n", this, dest.ToString().Cstr(), (const void *) tcp.GetObjectPointer(), isReady);
               if (tcp.GetObjectPointer() == nullptr) continue;

               tcpSocket = tcp;
               _connectDestination = dest;
               for (uint32 j = 0; j < sockets.GetNumItems(); j++) if (sockets[j].GetObjectPointer()) (void) UnwatchInternalThreadSocket(sockets[j]);
               sockets.Clear();
               if (!isReady)
               {
                  (void) WatchInternalThreadSocket(tcpSocket, THREAD_SOCKET_SET_WRITE);
                  connectPending = true;
                  nextPingTime = TIME_FOREVER;
               }
            }
            if ((tcpSocket.GetObjectPointer())&&(!connectPending)) break;   // connected at once
         }
         else if (connectPending)
         {
            const bool * ready = GetInternalThreadSocketSet(THREAD_SOCKET_SET_WRITE).Get(tcpSocket);
            if ((ready)&&(*ready))
            {
               LogTime(TESSEL_LOG_TRACE, "ServiceDiscoveryDataIO %p:  Finalizing Async Connect....\n", this);
               if (FinalizeAsyncConnect(tcpSocket).IsError())
               {
                  tcpSocket.Reset();
                  LogTime(TESSEL_LOG_DEBUG, "ServiceDiscoveryDataIO:  FinalizeAsyncConnect() failed!\n");
               }
               break;
            }
         }

         if (now >= deadline) break;

         MessageRef msg;
         const uint64 wakeup = (nextPingTime < deadline) ? nextPingTime : deadline;
         if ((WaitForNextMessageFromOwner(msg, wakeup).IsOK())&&(msg.GetObjectPointer() == nullptr)) break;   // asked to stop
      }
      LogTime(TESSEL_LOG_TRACE, "AsyncClientDataIO %p:  Ending discovery loop, tcpSocket=%p\n", this, (const void *) tcpSocket.GetObjectPointer());
   }

   for (uint32 i = 0; i < sockets.GetNumItems(); i++) if (sockets[i].GetObjectPointer()) (void) UnwatchInternalThreadSocket(sockets[i]);
   if (tcpSocket.GetObjectPointer()) (void) UnwatchInternalThreadSocket(tcpSocket, THREAD_SOCKET_SET_WRITE);

   DataIORef result;
   if (tcpSocket.GetObjectPointer()) result.SetRef(new (std::nothrow) TCPSocketDataIO(tcpSocket, false));
   {
      MutexGuard mg(_lock);
      _pendingConnection = result;
      _inProgress = false;
   }
   SignalOwner();
}

bool ServiceDiscoveryDataIO::TakeOver()
{
   MutexGuard mg(_lock);
   if (_pendingConnection.GetObjectPointer())
   {
      _activeConnection = _pendingConnection;
      _pendingConnection.Reset();
   }
   return _inProgress;
}

int32 ServiceDiscoveryDataIO::NotYetConnectedResult(bool justTookOver, bool inProgress) const
{
   if (justTookOver) return 0;
   return inProgress ? 0 : -1;
}

int32 ServiceDiscoveryDataIO::Read(void * buffer, uint32 size)
{
   if (_isShutDown) return -1;
   FlushConnectedCallback();
   if (_activeConnection.GetObjectPointer()) return _activeConnection.GetObjectPointer()->Read(buffer, size);

   if (_ownerWakeupSocket.GetObjectPointer())
   {
      uint8 junk[128];
      if (ReceiveData(_ownerWakeupSocket, junk, sizeof(junk), false) < 0) return -1;
   }
   const bool inProgress = TakeOver();
   return NotYetConnectedResult(_activeConnection.GetObjectPointer() != nullptr, inProgress);
}

int32 ServiceDiscoveryDataIO::Write(const void * buffer, uint32 size)
{
   if (_isShutDown) return -1;
   FlushConnectedCallback();
   if (_activeConnection.GetObjectPointer()) return _activeConnection.GetObjectPointer()->Write(buffer, size);

   const bool inProgress = TakeOver();
   return NotYetConnectedResult(_activeConnection.GetObjectPointer() != nullptr, inProgress);
}

void ServiceDiscoveryDataIO::FlushOutput()
{
   FlushConnectedCallback();
   if (_activeConnection.GetObjectPointer()) _activeConnection.GetObjectPointer()->FlushOutput();
}

const ConstSocketRef & ServiceDiscoveryDataIO::GetReadSelectSocket() const
{
   const_cast<ServiceDiscoveryDataIO *>(this)->FlushConnectedCallback();
   return _activeConnection.GetObjectPointer() ? _activeConnection.GetObjectPointer()->GetReadSelectSocket() : _ownerWakeupSocket;
}

const ConstSocketRef & ServiceDiscoveryDataIO::GetWriteSelectSocket() const
{
   return _activeConnection.GetObjectPointer() ? _activeConnection.GetObjectPointer()->GetWriteSelectSocket() : GetNullSocket();
}

void ServiceDiscoveryDataIO::FlushConnectedCallback()
{
   if ((_session)&&(_activeConnection.GetObjectPointer())&&(_session->IsFullyAttachedToServer()))
   {
      // The session is told once; its own reconnection then makes a new
      // discovery rather than dialling this server directly.
      AbstractReflectSession * s = _session;
      _session = nullptr;
      s->AsyncConnectCompleted();
   }
}

void ServiceDiscoveryDataIO::Shutdown()
{
   if (IsInternalThreadRunning()) ShutdownInternalThread(true);
   _activeConnection.Reset();
   _isShutDown = true;
   MutexGuard mg(_lock);
   _pendingConnection.Reset();
   _inProgress = false;
}

} // namespace vexa
