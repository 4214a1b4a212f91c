#include "tessel/reflector/AbstractReflectSession.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#ifdef TESSEL_ENABLE_SSL
# include "tessel/dataio/SSLSocketDataIO.h"
# include "tessel/iogateway/SSLSocketAdapterGateway.h"
#endif

namespace tessel {

namespace {

// Process-wide; ids are never reused.
std::atomic<uint32> _sessionIDCounter(0);

uint32 GetNextSessionID() {return _sessionIDCounter.fetch_add(1);}

String IDToString(uint32 id)
{
   char buf[16];
   snprintf(buf, sizeof(buf), "%u", id);
   return String(buf);
}

// now + delta, or TIME_FOREVER when delta is TIME_FOREVER or the sum would wrap.
uint64 TimeAfter(uint64 now, uint64 delta)
{
   return (delta >= (TIME_FOREVER - now)) ? TIME_FOREVER : (now + delta);
}

} // namespace

AbstractReflectSession::AbstractReflectSession()
   : _sessionID(GetNextSessionID())
   , _idString(IDToString(_sessionID))
   , _connectingAsync(false)
   , _isConnected(false)
   , _maxAsyncConnectPeriod(TIME_FOREVER)
   , _asyncConnectTimeoutTime(TIME_FOREVER)
   , _lastByteOutputAt(0)
   , _outputBlocked(false)
   , _outputQueueWarningMark(0)
   , _maxInputChunk(0xFFFFFFFF)
   , _maxOutputChunk(0xFFFFFFFF)
   , _outputStallLimit(TIME_FOREVER)
   , _reconnected(false)
   , _autoReconnectDelay(TIME_FOREVER)
   , _reconnectTime(TIME_FOREVER)
   , _wasConnected(false)
   , _isExpendable(false)
   , _expendableSetExplicitly(false)
{
   // empty
}

AbstractReflectSession::~AbstractReflectSession()
{
   SetInputPolicy(AbstractSessionIOPolicyRef());
   SetOutputPolicy(AbstractSessionIOPolicyRef());
}

void AbstractReflectSession::EndSession()
{
   ReflectServer * owner = GetOwner();
   if (owner) owner->EndSession(this);
}

bool AbstractReflectSession::DisconnectSession()
{
   return GetOwner()->DisconnectSession(this);
}

status_t AbstractReflectSession::ReplaceSession(const AbstractReflectSessionRef & newSession)
{
   return GetOwner()->ReplaceSession(newSession, this);
}

bool AbstractReflectSession::ClientConnectionClosed()
{
   if (_autoReconnectDelay == TIME_FOREVER) return true;

   if (_wasConnected) LogTime(TESSEL_LOG_DEBUG, "%s:  Connection severed, will auto-reconnect in %llumS\n", GetSessionDescriptionString().Cstr(), static_cast<unsigned long long>(_autoReconnectDelay / 1000));
   PlanForReconnect();
   return false;
}

void AbstractReflectSession::AsyncConnectCompleted()
{
   _wasConnected = true;
   _isConnected  = true;
}

bool AbstractReflectSession::HasBytesToOutput() const
{
   return _gateway ? _gateway->HasBytesToOutput() : false;
}

bool AbstractReflectSession::IsReadyForInput() const
{
   return _gateway ? _gateway->IsReadyForInput() : false;
}

int32 AbstractReflectSession::DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   return _gateway ? _gateway->DoInput(receiver, maxBytes) : 0;
}

int32 AbstractReflectSession::DoOutput(uint32 maxBytes)
{
   return _gateway ? _gateway->DoOutput(maxBytes) : 0;
}

ConstSocketRef AbstractReflectSession::CreateDefaultSocket()
{
   return ConstSocketRef();
}

DataIORef AbstractReflectSession::CreateDataIO(const ConstSocketRef & socket)
{
   TCPSocketDataIO * dio = new (std::nothrow) TCPSocketDataIO(socket, false);
   if (dio == nullptr) TWARN_OUT_OF_MEMORY;

   // The gateway sends all it has queued in one write and pushes it out as
   // its queue empties; Nagle's algorithm would only cost that push two
   // system calls per write. (Not a TCP socket: it stays as it is.)
   else (void) dio->SetNaglesAlgorithmEnabled(false);
   return DataIORef(dio);
}

AbstractMessageIOGatewayRef AbstractReflectSession::CreateGateway()
{
   MessageIOGateway * gw = new (std::nothrow) MessageIOGateway(MESSAGE_STREAM_ENCODING_PLAIN);
   if (gw == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractMessageIOGatewayRef(gw);
}

uint64 AbstractReflectSession::GetPulseTime(const PulseArgs &)
{
   const uint64 reconnectTime = IsThisSessionScheduledForPostSleepReconnect() ? TIME_FOREVER : _reconnectTime;
   return (reconnectTime < _asyncConnectTimeoutTime) ? reconnectTime : _asyncConnectTimeoutTime;
}

void AbstractReflectSession::Pulse(const PulseArgs & args)
{
   PulseNode::Pulse(args);

   const uint64 now = args.GetCallbackTime();
   if ((now >= _reconnectTime) && (IsThisSessionScheduledForPostSleepReconnect() == false))
   {
      if (_autoReconnectDelay == TIME_FOREVER) {_reconnectTime = TIME_FOREVER; return;}

      if (_wasConnected) LogTime(TESSEL_LOG_DEBUG, "%s is attempting to auto-reconnect...\n", GetSessionDescriptionString().Cstr());
      _reconnectTime = TIME_FOREVER;
      const status_t ret = Reconnect();
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_DEBUG, "%s: Could not auto-reconnect [%s], will try again later...\n", ret.GetDescription(), GetSessionDescriptionString().Cstr());
         _reconnectTime = TimeAfter(now, _autoReconnectDelay);
         InvalidatePulseTime();
      }
      return;
   }

   // The outgoing connect has outlived its limit: treat it as a lost connection.
   if ((_connectingAsync) && (now >= _asyncConnectTimeoutTime)) (void) DisconnectSession();
}

status_t AbstractReflectSession::AddOutgoingMessage(const MessageRef & msg)
{
   if (!_gateway) return B_BAD_OBJECT;
   const bool hadOutput = _gateway->HasBytesToOutput();
   TRETURN_ON_ERROR(_gateway->AddOutgoingMessage(msg));
   ReflectServer * owner = GetOwner();
   if ((!hadOutput) && (owner)) owner->SessionHasNewOutput(this);
   return B_NO_ERROR;
}

String AbstractReflectSession::GenerateHostName(const IPAddress &, const String & defaultHostName) const
{
   return defaultHostName;
}

void AbstractReflectSession::TallySubscriberTablesInfo(uint32 &, uint32 &, uint32 &) const
{
   // empty
}

String AbstractReflectSession::GetSessionDescriptionString() const
{
   const uint16 port = GetPort();
   char portBuf[16];
   snprintf(portBuf, sizeof(portBuf), ":%u]", static_cast<unsigned>(port ? port : _asyncConnectDest.GetPort()));

   String ret(GetTypeName());
   ret += ' ';
   ret += _idString;
   ret += port ? " at [" : " to [";
   ret += _hostName;
   ret += portBuf;
   return ret;
}

status_t AbstractReflectSession::Reconnect()
{
#ifdef TESSEL_ENABLE_SSL
   // A secured connection stays secured when it is made again.
   ConstByteBufferRef sslCert;
   String pskUser, pskPassword;
   if (_gateway)
   {
      const SSLSocketDataIO * oldSSL = dynamic_cast<const SSLSocketDataIO *>(_gateway->GetDataIO().GetObjectPointer());
      if (oldSSL)
      {
         sslCert = oldSSL->GetPublicKeyCertificate();
         pskUser = oldSSL->GetPreSharedKeyUserName();
         pskPassword = oldSSL->GetPreSharedKeyPassword();
      }
   }
#endif

   if (_gateway)
   {
      _gateway->SetDataIO(DataIORef());
      _gateway->Reset();
   }

   _wasConnected = _connectingAsync = _isConnected = false;
   _asyncConnectTimeoutTime = TIME_FOREVER;
   InvalidatePulseTime();

   ConstSocketRef sock;
   bool isReady = false;
   bool connectingAsync = false;
   const IPAddress & destIP = _asyncConnectDest.GetIPAddress();
   if ((destIP.IsValid()) || (destIP.IsInterfaceIndexValid()))
   {
      sock = ConnectAsync(_asyncConnectDest, isReady);
      if (sock) connectingAsync = !isReady;
      else
      {
         // A socket whose peer is already gone: the next pass sees the
         // connection drop and the usual lost-connection path (with its
         // automatic reconnection) runs, instead of an error here.
         ConstSocketRef otherEnd;
         if (CreateConnectedSocketPair(sock, otherEnd, false).IsOK()) otherEnd.Reset();
         isReady = false;
      }
   }
   else sock = CreateDefaultSocket();

   if (!sock) return B_IO_ERROR;

   DataIORef dio = CreateDataIO(sock);
   if (!dio) return status_t("CreateDataIO() failed");

   if (!_gateway)
   {
      _gateway = CreateGateway();
      if (!_gateway) return status_t("CreateGateway() failed");
   }

#ifdef TESSEL_ENABLE_SSL
   if (((sslCert) || (pskUser.HasChars())) && (dynamic_cast<const TCPSocketDataIO *>(dio.GetObjectPointer()) != nullptr) && (dynamic_cast<const SSLSocketDataIO *>(dio.GetObjectPointer()) == nullptr))
   {
      SSLSocketDataIORef sslIO(new (std::nothrow) SSLSocketDataIO(sock, false, false));
      if (!sslIO) TRETURN_OUT_OF_MEMORY;
      if (sslCert) TRETURN_ON_ERROR(sslIO->SetPublicKeyCertificate(sslCert));
      if (pskUser.HasChars()) sslIO->SetPreSharedKeyLoginInfo(pskUser, pskPassword);
      dio = sslIO;
      if (dynamic_cast<const SSLSocketAdapterGateway *>(_gateway.GetObjectPointer()) == nullptr)
      {
         AbstractMessageIOGatewayRef adapter(new (std::nothrow) SSLSocketAdapterGateway(_gateway));
         if (!adapter) TRETURN_OUT_OF_MEMORY;
         SetGateway(adapter);
      }
   }
#endif
   _gateway->SetDataIO(dio);

   if (isReady)
   {
      _wasConnected = _isConnected = true;
      AsyncConnectCompleted();
   }
   else
   {
      _isConnected = false;
      _connectingAsync = connectingAsync;
      _asyncConnectTimeoutTime = connectingAsync ? TimeAfter(GetRunTime64(), _maxAsyncConnectPeriod) : TIME_FOREVER;
      InvalidatePulseTime();
   }

   _reconnected = true;
   return B_NO_ERROR;
}

void AbstractReflectSession::SetConnectingAsync(bool connecting)
{
   _connectingAsync = connecting;
   _asyncConnectTimeoutTime = connecting ? TimeAfter(GetRunTime64(), _maxAsyncConnectPeriod) : TIME_FOREVER;
   InvalidatePulseTime();
}

void AbstractReflectSession::PlanForReconnect()
{
   _reconnectTime = TimeAfter(GetRunTime64(), _autoReconnectDelay);
   InvalidatePulseTime();
}

bool AbstractReflectSession::IsThisSessionScheduledForPostSleepReconnect() const
{
   const ReflectServer * owner = GetOwner();
   return (owner) && (owner->_sessionsToReconnectOnWake.ContainsKey(_idString));
}

void AbstractReflectSession::SetPolicyAux(AbstractSessionIOPolicyRef & myRef, uint32 & chunk, const AbstractSessionIOPolicyRef & newRef, bool isInput)
{
   if (newRef == myRef) return;

   const PolicyHolder holder(this, isInput);
   if (myRef) myRef->PolicyHolderRemoved(holder);
   myRef = newRef;
   chunk = myRef ? 0 : 0xFFFFFFFF;   // with a policy the loop recomputes it each pass
   if (myRef) myRef->PolicyHolderAdded(holder);
}

void AbstractReflectSession::SetInputPolicy(const AbstractSessionIOPolicyRef & policy)
{
   SetPolicyAux(_inputPolicy, _maxInputChunk, policy, true);
}

void AbstractReflectSession::SetOutputPolicy(const AbstractSessionIOPolicyRef & policy)
{
   SetPolicyAux(_outputPolicy, _maxOutputChunk, policy, false);
}

void AbstractReflectSession::BroadcastToAllSessions(const MessageRef & msg, void * userData, bool includeSelf)
{
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      AbstractReflectSession * session = iter.GetValue().GetObjectPointer();
      if ((session) && ((includeSelf) || (session != this))) session->MessageReceivedFromSession(*this, msg, userData);
   }
}

void AbstractReflectSession::BroadcastToAllFactories(const MessageRef & msg, void * userData)
{
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(GetFactories()); iter.HasData(); iter++)
   {
      ReflectSessionFactory * factory = iter.GetValue().GetObjectPointer();
      if (factory) factory->MessageReceivedFromSession(*this, msg, userData);
   }
}

const DataIORef & AbstractReflectSession::GetDataIO() const
{
   return _gateway ? _gateway->GetDataIO() : GetDefaultObjectForType<DataIORef>();
}

const ConstSocketRef & AbstractReflectSession::GetSessionReadSelectSocket() const
{
   const DataIORef & dio = GetDataIO();
   return dio ? dio->GetReadSelectSocket() : GetInvalidSocket();
}

const ConstSocketRef & AbstractReflectSession::GetSessionWriteSelectSocket() const
{
   const DataIORef & dio = GetDataIO();
   return dio ? dio->GetWriteSelectSocket() : GetInvalidSocket();
}

void AbstractReflectSession::PrintFactoriesInfo() const
{
   const Hashtable<IPAddressAndPort, ReflectSessionFactoryRef> & factories = GetFactories();
   printf("There are %u factories attached:\n", factories.GetNumItems());
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(factories); iter.HasData(); iter++)
   {
      const ReflectSessionFactory * f = iter.GetValue().GetObjectPointer();
      printf("   %s [%p] is listening at [%s] (%sid=%u).\n", f->GetTypeName(), static_cast<const void *>(f), iter.GetKey().ToString().Cstr(), f->IsReadyToAcceptSessions() ? "ReadyToAcceptSessions, " : "", f->GetFactoryID());
   }
}

void AbstractReflectSession::PrintSessionsInfo() const
{
   const Hashtable<String, AbstractReflectSessionRef> & sessions = GetSessions();

   uint32 numCachedTables = 0, numNodesAll = 0, numNodeBytesAll = 0;
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(sessions); iter.HasData(); iter++) iter.GetValue()->TallySubscriberTablesInfo(numCachedTables, numNodesAll, numNodeBytesAll);
   printf("There are %u sessions attached, and %u subscriber-tables cached:\n", sessions.GetNumItems(), numCachedTables);

   uint32 totalMsgs = 0, totalMsgBytes = 0, totalNodes = 0, totalNodeBytes = 0;
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(sessions); iter.HasData(); iter++)
   {
      const AbstractReflectSession * s = iter.GetValue().GetObjectPointer();

      uint32 numMsgs = 0, msgBytes = 0;
      const AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
      if (gw)
      {
         const Queue<MessageRef> & q = gw->GetOutgoingMessageQueue();
         numMsgs = q.GetNumItems();
         for (uint32 i = 0; i < numMsgs; i++) if (q[i]) msgBytes += q[i]->FlattenedSize();
      }

      uint32 ignored = 0, numNodes = 0, numNodeBytes = 0;
      s->TallySubscriberTablesInfo(ignored, numNodes, numNodeBytes);

      String flags;
      if (s->IsConnectingAsync()) flags = flags.AppendWord("ConnectingAsync", ", ");
      if (s->IsConnected())       flags = flags.AppendWord("Connected", ", ");
      if (s->IsExpendable())      flags = flags.AppendWord("Expendable", ", ");
      if (s->IsReadyForInput())   flags = flags.AppendWord("IsReadyForInput", ", ");
      if (s->HasBytesToOutput())  flags = flags.AppendWord("HasBytesToOutput", ", ");
      if (s->WasConnected())      flags = flags.AppendWord("WasConnected", ", ");
      if (flags.HasChars()) flags = flags.Prepend(", ");

      printf("  Session [%s] (rfd=%i,wfd=%i) is [%s]:  (%u outgoing Messages, %u Message-bytes, %u nodes, %u node-bytes%s)\n", iter.GetKey().Cstr(), GetFileDescriptorOf(s->GetSessionReadSelectSocket()), GetFileDescriptorOf(s->GetSessionWriteSelectSocket()), s->GetSessionDescriptionString().Cstr(), numMsgs, msgBytes, numNodes, numNodeBytes, flags.Cstr());

      totalMsgs += numMsgs; totalMsgBytes += msgBytes; totalNodes += numNodes; totalNodeBytes += numNodeBytes;
   }
   printf("------------------------------------------------------------\n");
   printf("Totals: %u outgoing-messages, %u outgoing-message-bytes, %u DataNodes, %u DataNode-payload-bytes.\n", totalMsgs, totalMsgBytes, totalNodes, totalNodeBytes);
}

} // namespace tessel
