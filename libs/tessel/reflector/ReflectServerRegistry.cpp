// The part of ReflectServer that takes sessions and accept factories in and
// out: adding, attaching, accepting, replacing, ending and disconnecting
// sessions, and putting and removing factories.

#include "tessel/reflector/ReflectServer.h"

#include <algorithm>
#include <cerrno>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#ifdef TESSEL_ENABLE_SSL
# include "tessel/dataio/SSLSocketDataIO.h"
# include "tessel/iogateway/SSLSocketAdapterGateway.h"
#endif
#include "tessel/syslog/SysLog.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

namespace {

const uint32 NO_LIMIT = 0xFFFFFFFF;
const uint32 BOGGED_SESSION_QUEUE_BYTES = 5 * 1024 * 1024;

// The name a session connecting to (ip) starts with.
String HostNameTextFor(const IPAddress & ip)
{
   return ip.IsValid() ? Inet_NtoA(ip) : String("_unknown_");
}

} // namespace

status_t ReflectServer::AddNewSession(const AbstractReflectSessionRef & sessionRef, const ConstSocketRef & socket)
{
   AbstractReflectSession * s = sessionRef.GetObjectPointer();
   if (s == nullptr) return B_BAD_ARGUMENT;

   // The session's own creation hooks may look at their owner.
   s->SetOwner(this);

   const ConstSocketRef sock = (GetFileDescriptorOf(socket) >= 0) ? socket : s->CreateDefaultSocket();
   if (GetFileDescriptorOf(sock) >= 0)
   {
      AbstractMessageIOGatewayRef gw = s->GetGateway();
      if (!gw) gw = s->CreateGateway();
      if (!gw)
      {
         s->SetOwner(nullptr);
         return status_t("CreateGateway() returned NULL");
      }

      if (gw->GetDataIO()) s->SetGateway(gw);   // a gateway with a stream keeps it; the socket goes unused
      else
      {
         const DataIORef dio = s->CreateDataIO(sock);
         if (!dio)
         {
            s->SetOwner(nullptr);
            return status_t("CreateDataIO() returned NULL");
         }

         DataIORef useDIO = dio;
         if (((_doAcceptNesting > 0) || (_connectNesting > 0)) && ((_publicKey) || (_privateKey) || (_pskUserName.HasChars())) && (dynamic_cast<const TCPSocketDataIO *>(dio.GetObjectPointer()) != nullptr))
         {
#ifdef TESSEL_ENABLE_SSL
            const status_t ret = SecureNewSessionStream(sock, useDIO, gw);
            if (ret.IsError())
            {
               s->SetOwner(nullptr);
               return ret;
            }
#else
            // This build has no TLS streams: a TLS setting cannot be honoured, and
            // a connection that was meant to be secured must not go out in the clear.
            const char * which = _publicKey ? "SetPublicKeyCertificate()" : (_privateKey ? "SetPrivateKey()" : "SetPreSharedKeyLoginInfo()");
            LogTime(TESSEL_LOG_CRITICALERROR, "ReflectServer::AddNewSession():  Can't call %s, because TESSEL was compiled without -DTESSEL_ENABLE_SSL\n", which);
            s->SetOwner(nullptr);
            return B_UNIMPLEMENTED;
#endif
         }

         gw->SetDataIO(useDIO);
         s->SetGateway(gw);
         s->_outputStallLimit = gw->GetOutputStallLimit();
      }

      // Every session's input is spread over passes; a client's connection
      // also gets the server's safe limits unless its factory chose others.
      MessageIOGateway * mgw = dynamic_cast<MessageIOGateway *>(gw.GetObjectPointer());
      if ((mgw) && (!mgw->IsMaxIncomingMessagesPerCallSet())) mgw->SetMaxIncomingMessagesPerCall(_maxMessagesPerSessionPass);
      if ((!gw->IsSuggestedMaximumTimeSliceSet()) && (_maxTimePerSessionPass != TIME_FOREVER)) gw->SetSuggestedMaximumTimeSlice(_maxTimePerSessionPass);
      if (_doAcceptNesting > 0) ApplyDefaultLimits(gw.GetObjectPointer());
   }

   if (s->_hostName.IsEmpty())
   {
      IPAddress ip = invalidAddress;
      String text("_unknown_");
      const ConstSocketRef & readSock = s->GetSessionReadSelectSocket();
      if (GetFileDescriptorOf(readSock) >= 0)
      {
         ip = GetPeerIPAddress(readSock, true);
         const String * override = _remapIPs.Get(ip);
         if (override) text = *override;
         else if (ip.IsValid()) text = Inet_NtoA(ip, false);
      }
      s->_hostName = s->GenerateHostName(ip, text);
   }

   const status_t ret = AttachNewSession(sessionRef);
   if (ret.IsError()) s->SetOwner(nullptr);
   return ret;
}

#ifdef TESSEL_ENABLE_SSL
status_t ReflectServer::SecureNewSessionStream(const ConstSocketRef & sock, DataIORef & dio, AbstractMessageIOGatewayRef & gw)
{
   const bool incoming = (_doAcceptNesting > 0);
   const char * direction = incoming ? "incoming" : "outgoing";

   SSLSocketDataIORef sslIO(new (std::nothrow) SSLSocketDataIO(sock, false, incoming));
   if (!sslIO) TRETURN_OUT_OF_MEMORY;

   // A file holding both the key and its certificate may be given as the key alone.
   const ConstByteBufferRef & cert = ((incoming) && (!_publicKey)) ? _privateKey : _publicKey;
   if (cert)
   {
      const status_t ret = sslIO->SetPublicKeyCertificate(cert);
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "AddNewSession:  Unable to use public key data, %s session aborted!  (Bad .pem data?) [%s]\n", direction, ret.GetDescription());
         return ret;
      }
   }
   if (_privateKey)
   {
      const status_t ret = sslIO->SetPrivateKey(_privateKey);
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "AddNewSession:  Unable to use private key data, %s session aborted!  (Bad .pem data?) [%s]\n", direction, ret.GetDescription());
         return ret;
      }
   }
   if (_pskUserName.HasChars()) sslIO->SetPreSharedKeyLoginInfo(_pskUserName, _pskPassword);

   // An outgoing connection with nothing to verify the other end by would
   // talk to whoever answers: refuse it.
   if ((!incoming) && (!_publicKey) && (_pskUserName.IsEmpty()))
   {
      LogTime(TESSEL_LOG_ERROR, "AddNewSession:  No trusted certificate or pre-shared key for the outgoing TLS session, aborted!\n");
      return B_ACCESS_DENIED;
   }

   AbstractMessageIOGatewayRef adapter(new (std::nothrow) SSLSocketAdapterGateway(gw));
   if (!adapter) TRETURN_OUT_OF_MEMORY;
   dio = sslIO;
   gw  = adapter;
   return B_NO_ERROR;
}
#endif

status_t ReflectServer::AttachNewSession(const AbstractReflectSessionRef & sessionRef)
{
   const AbstractReflectSessionRef keep(sessionRef);   // (sessionRef) might be one of our own table entries
   AbstractReflectSession * s = keep.GetObjectPointer();
   if (s == nullptr) return B_BAD_ARGUMENT;

   if ((_sessions.Put(s->GetSessionIDString(), keep).IsError()) || (_sessionsByIDNumber.Put(s->GetSessionIDNumber(), keep).IsError()))
   {
      (void) _sessions.Remove(s->GetSessionIDString());
      (void) _sessionsByIDNumber.Remove(s->GetSessionIDNumber());
      return B_OUT_OF_MEMORY;
   }

   s->SetOwner(this);
   const status_t ret = s->AttachedToServer();
   if (ret.IsOK())
   {
      s->SetFullyAttachedToServer(true);
      if (_doLogging) LogTime(TESSEL_LOG_DEBUG, "New %s (%u total)\n", s->GetSessionDescriptionString().Cstr(), _sessions.GetNumItems());
   }
   else
   {
      s->AboutToDetachFromServer();
      (void) s->DoOutput(NO_LIMIT);
      if (_doLogging) LogTime(TESSEL_LOG_DEBUG, "%s aborted startup [%s] (%u left)\n", s->GetSessionDescriptionString().Cstr(), ret.GetDescription(), _sessions.GetNumItems() - 1);
      s->SetOwner(nullptr);
      (void) _sessions.Remove(s->GetSessionIDString());
      (void) _sessionsByIDNumber.Remove(s->GetSessionIDNumber());
   }
   return ret;
}

void ReflectServer::ResetConnectFields(AbstractReflectSession * s)
{
   s->_asyncConnectDest = IPAddressAndPort();
   s->_hostName.Clear();
}

status_t ReflectServer::AddNewConnectSession(const AbstractReflectSessionRef & sessionRef, const IPAddressAndPort & destination, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   AbstractReflectSession * s = sessionRef.GetObjectPointer();
   if (s == nullptr) return B_BAD_ARGUMENT;

   if (_isComputerAsleep)
   {
      // Connections made now would die with the sleep; connect at wake instead.
      TRETURN_ON_ERROR(AddNewDormantConnectSession(sessionRef, destination, autoReconnectDelay, maxAsyncConnectPeriod));
      (void) _sessionsToReconnectOnWake.Put(s->GetSessionIDString(), true);
      return B_NO_ERROR;
   }

   bool isReady = false;
   ConstSocketRef sock = ConnectAsync(destination, isReady);
   const bool gotConnectSocket = (sock.GetObjectPointer() != nullptr);
   s->_isConnected = isReady;
   if (!gotConnectSocket)
   {
      // The failed connect shows itself as a broken connection in the next
      // pass and goes the usual way, auto-reconnection included.
      ConstSocketRef otherEnd;
      TRETURN_ON_ERROR(CreateConnectedSocketPair(sock, otherEnd, false));
      otherEnd.Reset();
      s->_isConnected = isReady = false;
   }

   _connectNesting++;
   s->_asyncConnectDest = destination;
   s->_maxAsyncConnectPeriod = maxAsyncConnectPeriod;
   s->InvalidatePulseTime();
   s->SetConnectingAsync((gotConnectSocket) && (!isReady));
   s->_hostName = s->GenerateHostName(destination.GetIPAddress(), HostNameTextFor(destination.GetIPAddress()));

   const status_t ret = AddNewSession(sessionRef, sock);
   if (ret.IsError())
   {
      ResetConnectFields(s);
      s->_isConnected = false;
      s->SetConnectingAsync(false);
      _connectNesting--;
      return ret;
   }

   if (autoReconnectDelay != TIME_FOREVER)
   {
      s->SetAutoReconnectDelay(autoReconnectDelay);
      s->InvalidatePulseTime();
   }
   if (isReady)
   {
      s->_wasConnected = true;
      s->AsyncConnectCompleted();
   }
   if (s->_expendableSetExplicitly == false) s->_isExpendable = true;
   _connectNesting--;
   return B_NO_ERROR;
}

status_t ReflectServer::AddNewDormantConnectSession(const AbstractReflectSessionRef & sessionRef, const IPAddressAndPort & destination, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   AbstractReflectSession * s = sessionRef.GetObjectPointer();
   if (s == nullptr) return B_BAD_ARGUMENT;

   _connectNesting++;
   s->_asyncConnectDest = destination;
   s->_hostName = s->GenerateHostName(destination.GetIPAddress(), HostNameTextFor(destination.GetIPAddress()));

   const status_t ret = AddNewSession(sessionRef, ConstSocketRef());
   if (ret.IsError()) ResetConnectFields(s);
   else
   {
      if (autoReconnectDelay != TIME_FOREVER) s->SetAutoReconnectDelay(autoReconnectDelay);
      s->_maxAsyncConnectPeriod = maxAsyncConnectPeriod;
      s->InvalidatePulseTime();
   }
   _connectNesting--;
   return ret;
}

void ReflectServer::LogAcceptFailed(int logLevel, const char * what, const char * ipText, const IPAddressAndPort & where)
{
   if (_doLogging == false) return;

   const char * peer = ipText ? ipText : "???";
   if (where.GetIPAddress().IsValid()) LogTime(logLevel, "%s for [%s] on port %u on interface [%s].\n", what, peer, where.GetPort(), Inet_NtoA(where.GetIPAddress()).Cstr());
                                  else LogTime(logLevel, "%s for [%s] on port %u.\n", what, peer, where.GetPort());
}

status_t ReflectServer::DoAccept(const IPAddressAndPort & key, const ConstSocketRef & acceptSocket, ReflectSessionFactory * factory)
{
   IPAddress localIP;
   errno = 0;
   const ConstSocketRef newSocket = Accept(acceptSocket, &localIP);
   if ((!newSocket) && ((errno == EAGAIN) || (errno == EWOULDBLOCK))) return B_DATA_NOT_FOUND;   // the queue is empty
   if (!newSocket)
   {
      LogAcceptFailed(TESSEL_LOG_DEBUG, "Accept() failed", nullptr, key);
      return status_t("Accept() failed");
   }

   _doAcceptNesting++;
   const IPAddressAndPort place(localIP, key.GetPort());

   status_t ret;
   const IPAddress peer = GetPeerIPAddress(newSocket, true);
   if (peer.IsValid())
   {
      const String peerText = Inet_NtoA(peer, false);
      const AbstractReflectSessionRef newSessionRef = factory->CreateSession(peerText, place);
      AbstractReflectSession * ns = newSessionRef.GetObjectPointer();
      if (ns)
      {
         if (ns->_expendableSetExplicitly == false) ns->_isExpendable = true;
         ns->_ipAddressAndPort = key;
         ns->_isConnected = true;
         ret = AddNewSession(newSessionRef, newSocket);
         if (ret.IsOK()) ns->_wasConnected = true;
         else
         {
            ns->_isConnected = false;
            ns->_ipAddressAndPort = IPAddressAndPort();
         }
      }
      else
      {
         LogAcceptFailed(TESSEL_LOG_DEBUG, "Session creation denied", peerText.Cstr(), place);
         ret = B_ACCESS_DENIED;
      }
   }
   else
   {
      LogAcceptFailed(TESSEL_LOG_DEBUG, "GetPeerIPAddress() failed", nullptr, place);
      ret = status_t("GetPeerIPAddress() failed");
   }

   _doAcceptNesting--;
   return ret;   // (newSocket) closes here unless the session holds it
}

void ReflectServer::AddLameDuckSession(const AbstractReflectSessionRef & sessionRef)
{
   const AbstractReflectSession * s = sessionRef.GetObjectPointer();
   if (s == nullptr) return;

   if ((_lameDuckSessions.Put(s->GetSessionIDString(), sessionRef).IsError()) && (_doLogging)) LogTime(TESSEL_LOG_CRITICALERROR, "Server:  AddLameDuckSession() failed [%s], I'm REALLY in trouble!  Aggh!\n", B_OUT_OF_MEMORY.GetDescription());
}

void ReflectServer::AddLameDuckSession(AbstractReflectSession * session)
{
   if (session == nullptr) return;

   const AbstractReflectSessionRef * filed = _sessions.Get(session->GetSessionIDString());
   if ((filed) && (filed->GetObjectPointer() == session)) AddLameDuckSession(AbstractReflectSessionRef(*filed));
}

void ReflectServer::EndSession(AbstractReflectSession * session)
{
   AddLameDuckSession(session);
}

status_t ReflectServer::ClearLameDucks()
{
   _lameDuckFactories.Clear();

   // Detach hooks may end further sessions; they are handled in this same call.
   while(_lameDuckSessions.HasItems())
   {
      const String key = *_lameDuckSessions.GetFirstKey();
      const AbstractReflectSessionRef sessionRef = *_lameDuckSessions.GetFirstValue();
      AbstractReflectSession * s = sessionRef.GetObjectPointer();

      const AbstractReflectSessionRef * filed = _sessions.Get(s->GetSessionIDString());
      if ((filed) && (filed->GetObjectPointer() == s))
      {
         s->SetFullyAttachedToServer(false);
         s->AboutToDetachFromServer();
         (void) s->DoOutput(NO_LIMIT);
         TakeOverBacklog(s);
         if (_doLogging) LogTime(TESSEL_LOG_DEBUG, "Closed %s (%u left)\n", s->GetSessionDescriptionString().Cstr(), _sessions.GetNumItems() - 1);
         _memoryReleaseDue = true;
         s->SetOwner(nullptr);
         (void) _sessions.Remove(s->GetSessionIDString());
         (void) _sessionsByIDNumber.Remove(s->GetSessionIDNumber());
      }
      (void) _lameDuckSessions.Remove(key);
   }

   return _keepServerGoing ? B_NO_ERROR : B_ERROR;
}

void ReflectServer::ShutdownIOFor(AbstractReflectSession * session)
{
   const AbstractMessageIOGateway * gw = session->GetGateway().GetObjectPointer();
   if ((gw) && (gw->GetDataIO())) gw->GetDataIO()->Shutdown();
}

bool ReflectServer::DisconnectSession(AbstractReflectSession * session)
{
   session->SetConnectingAsync(false);
   session->_isConnected = false;
   session->_reconnected = false;

   const AbstractMessageIOGateway * oldGateway = session->GetGateway().GetObjectPointer();
   const DataIO * oldIO = oldGateway ? oldGateway->GetDataIO().GetObjectPointer() : nullptr;

   const bool ret = session->ClientConnectionClosed();
   if (ret)
   {
      ShutdownIOFor(session);
      AddLameDuckSession(session);
   }
   else if ((session->_reconnected == false) && (oldIO) && (session->GetGateway().GetObjectPointer() == oldGateway) && (oldGateway->GetDataIO().GetObjectPointer() == oldIO))
   {
      // The session stays but its dead socket must no longer be watched.
      ShutdownIOFor(session);
   }
   return ret;
}

status_t ReflectServer::FinalizeAsyncConnect(const AbstractReflectSessionRef & sessionRef)
{
   AbstractReflectSession * s = sessionRef.GetObjectPointer();
   if (s == nullptr) return B_BAD_ARGUMENT;

   TRETURN_ON_ERROR(tessel::FinalizeAsyncConnect(s->GetSessionReadSelectSocket()));
   s->SetConnectingAsync(false);
   s->_wasConnected = s->_isConnected = true;
   s->AsyncConnectCompleted();
   return B_NO_ERROR;
}

status_t ReflectServer::ReplaceSession(const AbstractReflectSessionRef & newSessionRef, AbstractReflectSession * oldSession)
{
   AbstractReflectSession * ns = newSessionRef.GetObjectPointer();
   if ((ns == nullptr) || (oldSession == nullptr)) return B_BAD_ARGUMENT;

   const AbstractMessageIOGatewayRef gw = oldSession->GetGateway();
   ns->SetGateway(gw);
   ns->_outputStallLimit = gw ? gw->GetOutputStallLimit() : TIME_FOREVER;
   ns->_hostName = oldSession->_hostName;
   ns->_ipAddressAndPort = oldSession->_ipAddressAndPort;

   const status_t ret = AttachNewSession(newSessionRef);
   if (ret.IsError())
   {
      ns->SetGateway(AbstractMessageIOGatewayRef());
      ns->_outputStallLimit = TIME_FOREVER;
      ns->_hostName.Clear();
      ns->_ipAddressAndPort = IPAddressAndPort();
      return ret;
   }

   oldSession->SetGateway(AbstractMessageIOGatewayRef());
   oldSession->_outputStallLimit = TIME_FOREVER;
   AddLameDuckSession(oldSession);
   return B_NO_ERROR;
}

uint32 ReflectServer::DumpBoggedSessions()
{
   uint32 numDumped = 0;
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++)
   {
      AbstractReflectSession * s = iter.GetValue().GetObjectPointer();
      const AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
      if ((s->IsExpendable() == false) || (gw == nullptr)) continue;

      const Queue<MessageRef> & q = gw->GetOutgoingMessageQueue();
      uint32 queuedBytes = 0;
      for (uint32 i = 0; i < q.GetNumItems(); i++) if (q[i]) queuedBytes += q[i]->FlattenedSize();
      if (queuedBytes > BOGGED_SESSION_QUEUE_BYTES)
      {
         if (_doLogging) LogTime(TESSEL_LOG_CRITICALERROR, "Low Memory!  Aborting %s to get some back!\n", s->GetSessionDescriptionString().Cstr());
         AddLameDuckSession(iter.GetValue());
         numDumped++;
      }
   }
   return numDumped;
}

status_t ReflectServer::PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef & factoryRef, const IPAddress & localAddress, uint16 * optRetPort)
{
   if (port != 0) (void) RemoveAcceptFactory(port, localAddress);

   ReflectSessionFactory * f = factoryRef.GetObjectPointer();
   if (f == nullptr) return B_BAD_ARGUMENT;

   uint16 actualPort = port;
   const ConstSocketRef sock = CreateAcceptingSocket(port, static_cast<int>(std::min<uint32>(_listenBacklog, 0x7FFFFFFF)), &actualPort, localAddress);
   if (!sock) return status_t("CreateAcceptingSocket() failed");
   TRETURN_ON_ERROR(SetSocketBlockingEnabled(sock, false));

   const IPAddressAndPort key(localAddress, actualPort);
   if (_factories.Put(key, factoryRef).IsError()) return B_OUT_OF_MEMORY;
   if (_factorySockets.Put(key, sock).IsError())
   {
      (void) _factories.Remove(key);
      return B_OUT_OF_MEMORY;
   }

   f->SetOwner(this);
   if (optRetPort) *optRetPort = actualPort;

   const status_t ret = f->AttachedToServer();
   if (ret.IsError())
   {
      (void) RemoveAcceptFactory(actualPort, localAddress);
      return ret;
   }
   f->SetFullyAttachedToServer(true);
   return B_NO_ERROR;
}

status_t ReflectServer::RemoveAcceptFactoryAux(const IPAddressAndPort & key)
{
   ReflectSessionFactoryRef factoryRef;
   if (_factories.Get(key, factoryRef).IsError()) return B_DATA_NOT_FOUND;

   ReflectSessionFactory * f = factoryRef.GetObjectPointer();
   f->SetFullyAttachedToServer(false);
   f->AboutToDetachFromServer();
   (void) _lameDuckFactories.AddTail(factoryRef);   // lives until the next pass starts
   (void) _factories.Remove(key);

   bool stillFiled = false;
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(_factories, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (iter.GetValue() == factoryRef) {stillFiled = true; break;}
   }
   if (stillFiled == false) f->SetOwner(nullptr);

   (void) _factorySockets.Remove(key);
   return B_NO_ERROR;
}

status_t ReflectServer::RemoveAcceptFactory(uint16 port, const IPAddress & localAddress)
{
   if (port != 0) return RemoveAcceptFactoryAux(IPAddressAndPort(localAddress, port));

   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(_factories); iter.HasData(); iter++)
   {
      const IPAddressAndPort key = iter.GetKey();   // the entry goes away during the call
      (void) RemoveAcceptFactoryAux(key);
   }
   return B_NO_ERROR;
}

} // namespace tessel
