#include "tessel/system/MessageTransceiverThread.h"

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/HostNameLookup.h"

namespace tessel {

// An address is empty when it has neither address bits nor an interface index.
static bool IsEmptyAddress(const IPAddress & ip)
{
   return (!ip.IsValid()) && (!ip.IsInterfaceIndexValid());
}

template <class T> static status_t AddFlatValue(Message & msg, const char * name, const T & value)
{
   uint8 flat[T::FLATTENED_SIZE];
   value.Flatten(flat);
   return msg.AddData(name, T::TypeCode(), flat, sizeof(flat));
}

template <class T> static status_t FindFlatValue(const Message & msg, const char * name, T & value)
{
   const void * data;
   uint32 numBytes;
   TRETURN_ON_ERROR(msg.FindData(name, T::TypeCode(), 0, &data, &numBytes));
   return value.Unflatten(static_cast<const uint8 *>(data), numBytes);
}

// The counted object behind a tag field, as a T, or null.
template <class T> static Ref<T> FindTagAs(const Message & msg, const char * name, bool * optRetFound = nullptr)
{
   Ref<RefCountable> tag;
   const bool found = msg.FindTag(name, 0, tag).IsOK();
   if (optRetFound) *optRetFound = found;
   Ref<T> ret;
   (void) ret.SetFromBaseRef(tag);
   return ret;
}

// ---------------------------------------------------------------------------
// MessageTransceiverThread
// ---------------------------------------------------------------------------

MessageTransceiverThread::MessageTransceiverThread(ICallbackMechanism * optCallbackMechanism)
   : Thread(true, optCallbackMechanism)
   , _forwardAllIncomingMessagesToSupervisor(true)
{
   // empty
}

MessageTransceiverThread::~MessageTransceiverThread()
{
   // The owner should have stopped the thread already; stopping it here as
   // well keeps a forgotten shutdown from cleaning up under a running loop.
   ShutdownInternalThread(true);
   if (_server) _server->Cleanup();
}

ThreadSupervisorSessionRef MessageTransceiverThread::CreateSupervisorSession()
{
   ThreadSupervisorSession * s = new (std::nothrow) ThreadSupervisorSession;
   if (s == nullptr) TWARN_OUT_OF_MEMORY;
   return ThreadSupervisorSessionRef(s);
}

ThreadWorkerSessionRef MessageTransceiverThread::CreateDefaultWorkerSession()
{
   ThreadWorkerSession * s = new (std::nothrow) ThreadWorkerSession;
   if (s == nullptr) TWARN_OUT_OF_MEMORY;
   return ThreadWorkerSessionRef(s);
}

ThreadWorkerSessionFactoryRef MessageTransceiverThread::CreateDefaultSessionFactory()
{
   ThreadWorkerSessionFactory * f = new (std::nothrow) ThreadWorkerSessionFactory;
   if (f == nullptr) TWARN_OUT_OF_MEMORY;
   return ThreadWorkerSessionFactoryRef(f);
}

ReflectServerRef MessageTransceiverThread::CreateReflectServer()
{
   ReflectServer * server = new (std::nothrow) ReflectServer;
   if (server == nullptr)
   {
      TWARN_OUT_OF_MEMORY;
      return ReflectServerRef();
   }
   server->SetDoLogging(false);
   return ReflectServerRef(server);
}

#ifndef TESSEL_ENABLE_SSL
static bool ComplainAboutNoSSL(const char * funcName)
{
   LogTime(TESSEL_LOG_CRITICALERROR, "MessageTransceiverThread::EnsureServerAllocated():  Can't call %s, because TESSEL was compiled without -DTESSEL_ENABLE_SSL\n", funcName);
   return true;
}
#endif

status_t MessageTransceiverThread::EnsureServerAllocated()
{
   if (_server) return B_NO_ERROR;

   const status_t createFailed("CreateReflectServer() failed");

   ReflectServerRef server = CreateReflectServer();
   if (!server) return createFailed;

   const ConstSocketRef sock = GetInternalThreadWakeupSocket();
   if (!sock)
   {
      server->Cleanup();
      return createFailed;
   }

   ThreadSupervisorSessionRef supervisor = CreateSupervisorSession();
   if (!supervisor)
   {
      CloseSockets();
      server->Cleanup();
      return createFailed;
   }
   supervisor->SetOwnerThread(this);
   supervisor->SetDefaultDistributionPath(_defaultDistributionPath);

   const status_t ret = server->AddNewSession(supervisor, sock);
   if (ret.IsError())
   {
      CloseSockets();
      server->Cleanup();
      return ret;
   }

#ifdef TESSEL_ENABLE_SSL
   if (_privateKey) server->SetSSLPrivateKey(_privateKey);
   if (_publicKey)  server->SetSSLPublicKeyCertificate(_publicKey);
   if (_pskUserName.HasChars()) server->SetSSLPreSharedKeyLoginInfo(_pskUserName, _pskPassPhrase);
#else
   bool complained = false;
   if (_privateKey)             complained = ComplainAboutNoSSL("SetSSLPrivateKey()");
   if (_publicKey)              complained = ComplainAboutNoSSL("SetSSLPublicKeyCertificate()");
   if (_pskUserName.HasChars()) complained = ComplainAboutNoSSL("SetSSLPreSharedKeyLoginInfo()");
   if (complained)
   {
      CloseSockets();
      server->Cleanup();
      return B_UNIMPLEMENTED;
   }
#endif

   _server = server;
   return B_NO_ERROR;
}

status_t MessageTransceiverThread::StartInternalThread()
{
   TRETURN_ON_ERROR(EnsureServerAllocated());
   return Thread::StartInternalThread();
}

void MessageTransceiverThread::InternalThreadEntry()
{
   if (_server)
   {
      (void) _server->ServerProcessLoop();
      _server->Cleanup();
   }
   (void) SendMessageToOwner(GetMessageFromPool(MTT_EVENT_SERVER_EXITED));
}

void MessageTransceiverThread::Reset()
{
   ShutdownInternalThread(true);

   if (_server)
   {
      _server->Cleanup();
      _server.Reset();
   }

   MessageRef junk;
   while (WaitForNextMessageFromOwner(junk, 0).IsOK()) junk.Reset();
   while (GetNextReplyFromInternalThread(junk, 0).IsOK()) junk.Reset();
}

status_t MessageTransceiverThread::SendCommand(MessageRef & cmd)
{
   // The command is moved into the queue, so that from now on only the network
   // side holds it: whatever it carries (a drain tag in particular) is then
   // released in the network thread.
   Queue<MessageRef> * q = LockAndReturnMessageQueue();
   if (q == nullptr) return B_LOCK_FAILED;
   const bool added = (q->AddTail(std::move(cmd)) != nullptr);
   const uint32 numItems = q->GetNumItems();
   (void) UnlockMessageQueue();

   if (!added) return B_OUT_OF_MEMORY;
   if (numItems == 1) SignalInternalThread();
   return B_NO_ERROR;
}

status_t MessageTransceiverThread::SendMessageToSessions(const MessageRef & msg, const String & optDistPath)
{
   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SEND_MESSAGE_TO_SESSIONS);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(cmd->AddMessage(MTT_NAME_MESSAGE, msg));
   if (optDistPath.HasChars()) TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_PATH, optDistPath));
   return SendCommand(cmd);
}

AbstractReflectSessionRef MessageTransceiverThread::GetSessionToAdd(const AbstractReflectSessionRef & optSession)
{
   AbstractReflectSessionRef session = optSession;
   if (!session) session = CreateDefaultWorkerSession();

   ThreadWorkerSession * worker = dynamic_cast<ThreadWorkerSession *>(session.GetObjectPointer());
   if (worker) worker->SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(_forwardAllIncomingMessagesToSupervisor);
   return session;
}

status_t MessageTransceiverThread::AddNewSession(const ConstSocketRef & sock, const AbstractReflectSessionRef & optSession)
{
   TRETURN_ON_ERROR(EnsureServerAllocated());

   const AbstractReflectSessionRef session = GetSessionToAdd(optSession);
   if (!session) return status_t("CreateDefaultWorkerSession() failed");

   if (IsInternalThreadRunning()) return SendAddNewSessionMessage(session, sock, nullptr, IPAddressAndPort(), false, TIME_FOREVER, TIME_FOREVER);
   return _server->AddNewSession(session, sock);
}

status_t MessageTransceiverThread::AddNewConnectSession(const IPAddressAndPort & target, const AbstractReflectSessionRef & optSession, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   TRETURN_ON_ERROR(EnsureServerAllocated());

   const AbstractReflectSessionRef session = GetSessionToAdd(optSession);
   if (!session) return status_t("CreateDefaultWorkerSession() failed");

   if (IsInternalThreadRunning()) return SendAddNewSessionMessage(session, ConstSocketRef(), nullptr, target, false, autoReconnectDelay, maxAsyncConnectPeriod);
   return _server->AddNewConnectSession(session, target, autoReconnectDelay, maxAsyncConnectPeriod);
}

status_t MessageTransceiverThread::AddNewConnectSession(const String & hostName, uint16 port, const AbstractReflectSessionRef & optSession, bool expandLocalhost, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   TRETURN_ON_ERROR(EnsureServerAllocated());

   const AbstractReflectSessionRef session = GetSessionToAdd(optSession);
   if (!session) return status_t("CreateDefaultWorkerSession() failed");

   if (IsInternalThreadRunning()) return SendAddNewSessionMessage(session, ConstSocketRef(), hostName.Cstr(), IPAddressAndPort(invalidAddress, port), expandLocalhost, autoReconnectDelay, maxAsyncConnectPeriod);

   const IPAddress ip = GetHostByName(hostName.Cstr(), expandLocalhost, true);
   if (!ip.IsValid()) return status_t("GetHostByName() failed");
   return _server->AddNewConnectSession(session, IPAddressAndPort(ip, port), autoReconnectDelay, maxAsyncConnectPeriod);
}

status_t MessageTransceiverThread::SendAddNewSessionMessage(const AbstractReflectSessionRef & session, const ConstSocketRef & sock, const char * hostName, const IPAddressAndPort & target, bool expandLocalhost, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   if (!session) return B_BAD_ARGUMENT;

   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_ADD_NEW_SESSION);
   if (!cmd) TRETURN_OUT_OF_MEMORY;

   if ((!IsEmptyAddress(target.GetIPAddress())) && (target.GetPort() != 0)) TRETURN_ON_ERROR(AddFlatValue(*cmd, MTT_NAME_IP_ADDRESS_AND_PORT, target));
   else if (target.GetPort() != 0) TRETURN_ON_ERROR(cmd->AddInt16(MTT_NAME_PORT, static_cast<int16>(target.GetPort())));

   TRETURN_ON_ERROR(cmd->AddTag(MTT_NAME_SESSION, Ref<RefCountable>(session)));
   if ((hostName) && (hostName[0] != '\0')) TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_HOSTNAME, hostName));
   if (expandLocalhost) TRETURN_ON_ERROR(cmd->AddBool(MTT_NAME_EXPAND_LOCALHOST, true));
   if (sock) TRETURN_ON_ERROR(cmd->AddTag(MTT_NAME_SOCKET, Ref<RefCountable>(const_cast<Socket *>(sock.GetObjectPointer()))));
   if (autoReconnectDelay != TIME_FOREVER) TRETURN_ON_ERROR(cmd->AddInt64(MTT_NAME_AUTO_RECONNECT_DELAY, static_cast<int64>(autoReconnectDelay)));
   if (maxAsyncConnectPeriod != TIME_FOREVER) TRETURN_ON_ERROR(cmd->AddInt64(MTT_NAME_MAX_ASYNC_CONNECT_PERIOD, static_cast<int64>(maxAsyncConnectPeriod)));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef & optFactory, const IPAddress & optInterfaceIP, uint16 * optRetPort)
{
   TRETURN_ON_ERROR(EnsureServerAllocated());

   ReflectSessionFactoryRef factory = optFactory;
   if (!factory) factory = CreateDefaultSessionFactory();
   if (!factory) return status_t("CreateDefaultSessionFactory() failed");

   ThreadWorkerSessionFactory * twsf = dynamic_cast<ThreadWorkerSessionFactory *>(factory.GetObjectPointer());
   if (twsf) twsf->SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(_forwardAllIncomingMessagesToSupervisor);

   if (IsInternalThreadRunning())
   {
      MessageRef cmd = GetMessageFromPool(MTT_COMMAND_PUT_ACCEPT_FACTORY);
      if (!cmd) TRETURN_OUT_OF_MEMORY;
      if (port != 0) TRETURN_ON_ERROR(cmd->AddInt16(MTT_NAME_PORT, static_cast<int16>(port)));
      TRETURN_ON_ERROR(cmd->AddTag(MTT_NAME_FACTORY, Ref<RefCountable>(factory)));
      if (!IsEmptyAddress(optInterfaceIP)) TRETURN_ON_ERROR(AddFlatValue(*cmd, MTT_NAME_ADDRESS, optInterfaceIP));
      return SendCommand(cmd);
   }
   return _server->PutAcceptFactory(port, factory, optInterfaceIP, optRetPort);
}

status_t MessageTransceiverThread::RemoveAcceptFactory(uint16 port, const IPAddress & optInterfaceIP)
{
   if (!_server) return B_NO_ERROR;

   if (IsInternalThreadRunning())
   {
      MessageRef cmd = GetMessageFromPool(MTT_COMMAND_REMOVE_ACCEPT_FACTORY);
      if (!cmd) TRETURN_OUT_OF_MEMORY;
      TRETURN_ON_ERROR(cmd->AddInt16(MTT_NAME_PORT, static_cast<int16>(port)));
      if (!IsEmptyAddress(optInterfaceIP)) TRETURN_ON_ERROR(AddFlatValue(*cmd, MTT_NAME_ADDRESS, optInterfaceIP));
      return SendCommand(cmd);
   }
   return _server->RemoveAcceptFactory(port, optInterfaceIP);
}

status_t MessageTransceiverThread::SetDefaultDistributionPath(const String & path)
{
   if (!IsInternalThreadRunning())
   {
      _defaultDistributionPath = path;
      return B_NO_ERROR;
   }

   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_DEFAULT_DISTRIBUTION_PATH);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_PATH, path));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::RequestOutputQueuesDrainedNotification(const MessageRef & notifyMsg, const String & optDistPath, DrainTag * optDrainTag)
{
   // Adopted at once, so that a caller's tag is never leaked on a failure path.
   DrainTagRef tag(optDrainTag);

   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_REQUEST_DRAIN_NOTIFICATION);
   MessageRef reply = GetMessageFromPool(MTT_EVENT_OUTPUT_QUEUES_DRAINED);
   if ((!cmd) || (!reply)) TRETURN_OUT_OF_MEMORY;
   if (notifyMsg) TRETURN_ON_ERROR(reply->AddMessage(MTT_NAME_MESSAGE, notifyMsg));

   if (!tag)
   {
      DrainTag * newTag = new (std::nothrow) DrainTag;
      if (newTag == nullptr) TRETURN_OUT_OF_MEMORY;
      tag.SetRef(newTag);
   }
   tag->SetReplyMessage(reply);
   reply.Reset();

   if (optDistPath.HasChars()) TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_PATH, optDistPath));
   TRETURN_ON_ERROR(cmd->AddTag(MTT_NAME_DRAIN_TAG, Ref<RefCountable>(tag)));
   tag.Reset();   // from here on only the command holds the tag
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::SetNewPolicyAux(uint32 what, const AbstractSessionIOPolicyRef & policy, const String & optDistPath)
{
   MessageRef cmd = GetMessageFromPool(what);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   if (optDistPath.HasChars()) TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_PATH, optDistPath));
   if (policy) TRETURN_ON_ERROR(cmd->AddTag(MTT_NAME_POLICY_TAG, Ref<RefCountable>(policy)));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::SetNewInputPolicy(const AbstractSessionIOPolicyRef & policy, const String & optDistPath)  {return SetNewPolicyAux(MTT_COMMAND_SET_INPUT_POLICY,  policy, optDistPath);}
status_t MessageTransceiverThread::SetNewOutputPolicy(const AbstractSessionIOPolicyRef & policy, const String & optDistPath) {return SetNewPolicyAux(MTT_COMMAND_SET_OUTPUT_POLICY, policy, optDistPath);}

status_t MessageTransceiverThread::SetOutgoingMessageEncoding(int32 encoding, const String & optDistPath)
{
   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_OUTGOING_ENCODING);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   if (optDistPath.HasChars()) TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_PATH, optDistPath));
   TRETURN_ON_ERROR(cmd->AddInt32(MTT_NAME_ENCODING, encoding));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::SendPathCommand(uint32 what, const String & optDistPath)
{
   MessageRef cmd = GetMessageFromPool(what);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   if (optDistPath.HasChars()) TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_PATH, optDistPath));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::RemoveSessions(const String & optDistPath)
{
   return SendPathCommand(MTT_COMMAND_REMOVE_SESSIONS, optDistPath);
}

#ifdef TESSEL_ENABLE_SSL
status_t MessageTransceiverThread::SetSSLPrivateKey(const ConstByteBufferRef & key)
{
   _privateKey = key;
   if (!IsInternalThreadRunning()) return B_BAD_OBJECT;

   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_SSL_PRIVATE_KEY);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   if (key) TRETURN_ON_ERROR(cmd->AddData(MTT_NAME_DATA, B_RAW_TYPE, key->GetBuffer(), key->GetNumBytes()));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::SetSSLPublicKeyCertificate(const ConstByteBufferRef & cert)
{
   _publicKey = cert;
   if (!IsInternalThreadRunning()) return B_BAD_OBJECT;

   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_SSL_PUBLIC_KEY_CERTIFICATE);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   if (cert) TRETURN_ON_ERROR(cmd->AddData(MTT_NAME_DATA, B_RAW_TYPE, cert->GetBuffer(), cert->GetNumBytes()));
   return SendCommand(cmd);
}

status_t MessageTransceiverThread::SetSSLPreSharedKeyLoginInfo(const String & userName, const String & passPhrase)
{
   _pskUserName = userName;
   _pskPassPhrase = passPhrase;
   if (!IsInternalThreadRunning()) return B_BAD_OBJECT;

   MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_SSL_PRE_SHARED_KEY_LOGIN_INFO);
   if (!cmd) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_DATA, userName));
   TRETURN_ON_ERROR(cmd->AddString(MTT_NAME_DATA, passPhrase));
   return SendCommand(cmd);
}
#endif

status_t MessageTransceiverThread::GetNextEventFromInternalThread(uint32 & code, MessageRef * optRetMsg, String * optFromSession, uint32 * optFromFactoryID, IPAddressAndPort * optLocation)
{
   if (optRetMsg) optRetMsg->Reset();
   if (optFromSession) optFromSession->Clear();
   if (optFromFactoryID) *optFromFactoryID = 0;

   MessageRef msg;
   TRETURN_ON_ERROR(GetNextReplyFromInternalThread(msg, 0));
   if (!msg) return B_BAD_DATA;

   code = msg->what;
   if (optRetMsg)
   {
      MessageRef carried;
      *optRetMsg = (msg->FindMessage(MTT_NAME_MESSAGE, 0, carried).IsOK()) ? carried : msg;
   }
   if (optFromSession) (void) msg->FindString(MTT_NAME_FROM_SESSION, 0, *optFromSession);
   if (optFromFactoryID)
   {
      int32 id;
      if (msg->FindInt32(MTT_NAME_FACTORY_ID, 0, id).IsOK()) *optFromFactoryID = static_cast<uint32>(id);
   }
   if (optLocation)
   {
      IPAddressAndPort iap;
      *optLocation = (FindFlatValue(*msg, MTT_NAME_IP_ADDRESS_AND_PORT, iap).IsOK()) ? iap : IPAddressAndPort();
   }
   return B_NO_ERROR;
}

// ---------------------------------------------------------------------------
// DrainTag
// ---------------------------------------------------------------------------

DrainTag::~DrainTag()
{
   if (_notify) _notify->DrainTagIsBeingDeleted(this);
}

// ---------------------------------------------------------------------------
// ThreadSupervisorSession
// ---------------------------------------------------------------------------

ThreadSupervisorSession::ThreadSupervisorSession() : _mtt(nullptr)
{
   // empty
}

ThreadSupervisorSession::~ThreadSupervisorSession()
{
   // empty
}

status_t ThreadSupervisorSession::SendToOwner(const MessageRef & msg)
{
   return _mtt ? _mtt->SendMessageToOwner(msg) : B_BAD_OBJECT;
}

void ThreadSupervisorSession::AboutToDetachFromServer()
{
   // Tags released from now on go without an event.
   for (HashtableIterator<DrainTag *, Void> iter(_drainTags); iter.HasData(); iter++) iter.GetKey()->SetNotify(nullptr);

   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      ThreadWorkerSession * worker = dynamic_cast<ThreadWorkerSession *>(iter.GetValue().GetObjectPointer());
      if ((worker) && (worker->_supervisor == this)) worker->_supervisor = nullptr;
   }

   StorageReflectSession::AboutToDetachFromServer();
}

void ThreadSupervisorSession::MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * /*userData*/)
{
   if (msg) (void) msg->AddString(MTT_NAME_FROM_SESSION, from.GetSessionRootPath());
   (void) SendToOwner(msg);
}

void ThreadSupervisorSession::MessageReceivedFromFactory(ReflectSessionFactory & from, const MessageRef & msg, void * /*userData*/)
{
   if (msg) (void) msg->AddInt32(MTT_NAME_FACTORY_ID, static_cast<int32>(from.GetFactoryID()));
   (void) SendToOwner(msg);
}

bool ThreadSupervisorSession::ClientConnectionClosed()
{
   EndServer();
   return StorageReflectSession::ClientConnectionClosed();
}

AbstractMessageIOGatewayRef ThreadSupervisorSession::CreateGateway()
{
   SignalMessageIOGateway * gw = new (std::nothrow) SignalMessageIOGateway;
   if (gw == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractMessageIOGatewayRef(gw);
}

void ThreadSupervisorSession::MessageReceivedFromGateway(const MessageRef & /*msg*/, void * /*userData*/)
{
   if (_mtt == nullptr) return;

   while (true)
   {
      MessageRef cmd;
      uint32 numLeft = 0;
      if (_mtt->WaitForNextMessageFromOwner(cmd, 0, &numLeft).IsError()) break;   // the queue is empty
      if (!cmd)
      {
         EndServer();   // the owner's stop request
         break;
      }
      (void) MessageReceivedFromOwner(cmd, numLeft);
   }
}

status_t ThreadSupervisorSession::MessageReceivedFromOwner(const MessageRef & msgRef, uint32 /*numLeft*/)
{
   Message * msg = msgRef.GetObjectPointer();
   if (msg == nullptr) return B_BAD_ARGUMENT;

   // Anything else from the owner is a node-database request of our own client.
   if ((msg->what < MTT_COMMAND_SEND_MESSAGE_TO_SESSIONS) || (msg->what > MTT_COMMAND_SET_SSL_PRE_SHARED_KEY_LOGIN_INFO))
   {
      StorageReflectSession::MessageReceivedFromGateway(msgRef, nullptr);
      return B_NO_ERROR;
   }

   switch (msg->what)
   {
      case MTT_COMMAND_ADD_NEW_SESSION:
      {
         bool found;
         const AbstractReflectSessionRef session = FindTagAs<AbstractReflectSession>(*msg, MTT_NAME_SESSION, &found);
         if (!found)
         {
            LogTime(TESSEL_LOG_ERROR, "MTT_COMMAND_ADD_NEW_SESSION:  No MTT_NAME_SESSION tag!\n");
            break;
         }
         if (!session)
         {
            LogTime(TESSEL_LOG_ERROR, "MTT_COMMAND_ADD_NEW_SESSION:  Could not get sessionRef!\n");
            break;
         }

         int64 delay = static_cast<int64>(TIME_FOREVER), limit = static_cast<int64>(TIME_FOREVER);
         (void) msg->FindInt64(MTT_NAME_AUTO_RECONNECT_DELAY, 0, delay);
         (void) msg->FindInt64(MTT_NAME_MAX_ASYNC_CONNECT_PERIOD, 0, limit);

         IPAddressAndPort iap;
         const char * hostName;
         if (FindFlatValue(*msg, MTT_NAME_IP_ADDRESS_AND_PORT, iap).IsOK())
         {
            (void) AddNewWorkerConnectSession(session, iap, static_cast<uint64>(delay), static_cast<uint64>(limit));
         }
         else if (msg->FindString(MTT_NAME_HOSTNAME, 0, hostName).IsOK())
         {
            bool expandLocalhost = false;
            (void) msg->FindBool(MTT_NAME_EXPAND_LOCALHOST, 0, expandLocalhost);
            int16 port = 0;
            (void) msg->FindInt16(MTT_NAME_PORT, 0, port);
            const IPAddress ip = GetHostByName(hostName, expandLocalhost, true);
            (void) AddNewWorkerConnectSession(session, IPAddressAndPort(ip, static_cast<uint16>(port)), static_cast<uint64>(delay), static_cast<uint64>(limit));
         }
         else
         {
            const ConstSocketRef sock = FindTagAs<Socket>(*msg, MTT_NAME_SOCKET);
            (void) AddNewSession(session, sock);
         }
      }
      break;

      case MTT_COMMAND_PUT_ACCEPT_FACTORY:
      {
         bool found;
         const ReflectSessionFactoryRef factory = FindTagAs<ReflectSessionFactory>(*msg, MTT_NAME_FACTORY, &found);
         if (!found)
         {
            LogTime(TESSEL_LOG_ERROR, "MTT_COMMAND_PUT_ACCEPT_FACTORY:  No MTT_NAME_FACTORY tag!\n");
            break;
         }
         if (!factory)
         {
            LogTime(TESSEL_LOG_ERROR, "MTT_COMMAND_PUT_ACCEPT_FACTORY:  Could not get factoryRef!\n");
            break;
         }

         int16 port = 0;
         (void) msg->FindInt16(MTT_NAME_PORT, 0, port);
         IPAddress ip;
         if (FindFlatValue(*msg, MTT_NAME_ADDRESS, ip).IsError()) ip = invalidAddress;
         (void) PutAcceptFactory(static_cast<uint16>(port), factory, ip, nullptr);
      }
      break;

      case MTT_COMMAND_REMOVE_ACCEPT_FACTORY:
      {
         int16 port = 0;
         (void) msg->FindInt16(MTT_NAME_PORT, 0, port);
         IPAddress ip;
         if (FindFlatValue(*msg, MTT_NAME_ADDRESS, ip).IsError()) ip = invalidAddress;
         (void) RemoveAcceptFactory(static_cast<uint16>(port), ip);
      }
      break;

      case MTT_COMMAND_SET_DEFAULT_DISTRIBUTION_PATH:
      {
         String path;
         (void) msg->FindString(MTT_NAME_PATH, 0, path);
         _defaultDistributionPath = path;
      }
      break;

      case MTT_COMMAND_REQUEST_DRAIN_NOTIFICATION:
      {
         DrainTagRef tag = FindTagAs<DrainTag>(*msg, MTT_NAME_DRAIN_TAG);
         if (!tag) break;
         if (_drainTags.PutWithDefault(tag.GetObjectPointer()).IsError()) break;   // released later without an event

         tag->SetNotify(this);
         SendMessageToWorkers(msgRef);

         const MessageRef & reply = tag->GetReplyMessage();
         const char * path;
         if ((reply) && (reply->GetMessageField(MTT_NAME_FROM_SESSION, B_ANY_TYPE) == nullptr) && (msg->FindString(MTT_NAME_PATH, 0, path).IsOK())) (void) reply->AddString(MTT_NAME_FROM_SESSION, path);
      }
      break;

#ifdef TESSEL_ENABLE_SSL
      case MTT_COMMAND_SET_SSL_PRIVATE_KEY:
      case MTT_COMMAND_SET_SSL_PUBLIC_KEY_CERTIFICATE:
      {
         ConstByteBufferRef buf;
         const void * data;
         uint32 numBytes;
         if (msg->FindData(MTT_NAME_DATA, B_RAW_TYPE, 0, &data, &numBytes).IsOK()) buf = GetByteBufferFromPool(numBytes, static_cast<const uint8 *>(data));
         ReflectServer * server = GetOwner();
         if (server)
         {
            if (msg->what == MTT_COMMAND_SET_SSL_PRIVATE_KEY) server->SetSSLPrivateKey(buf);
                                                          else server->SetSSLPublicKeyCertificate(buf);
         }
      }
      break;

      case MTT_COMMAND_SET_SSL_PRE_SHARED_KEY_LOGIN_INFO:
      {
         String userName, passPhrase;
         (void) msg->FindString(MTT_NAME_DATA, 0, userName);
         (void) msg->FindString(MTT_NAME_DATA, 1, passPhrase);
         ReflectServer * server = GetOwner();
         if (server) server->SetSSLPreSharedKeyLoginInfo(userName, passPhrase);
      }
      break;
#endif

      default:
         SendMessageToWorkers(msgRef);
      break;
   }
   return B_NO_ERROR;
}

status_t ThreadSupervisorSession::AddNewWorkerConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & target, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   const status_t ret = ((IsEmptyAddress(target.GetIPAddress())) || (target.GetPort() == 0)) ? B_BAD_ARGUMENT : AddNewConnectSession(session, target, autoReconnectDelay, maxAsyncConnectPeriod);
   if ((ret.IsError()) && (session))
   {
      // The session never got a root path of its own; the owner still finds
      // its id after the second slash.
      MessageRef event = GetMessageFromPool(MTT_EVENT_SESSION_DISCONNECTED);
      if (event) (void) event->AddString(MTT_NAME_FROM_SESSION, String("/%1/%2").Arg(Inet_NtoA(target.GetIPAddress(), false)).Arg(session->GetSessionIDNumber()));
      (void) SendToOwner(event);
   }
   return ret;
}

void ThreadSupervisorSession::SendMessageToWorkers(const MessageRef & msg)
{
   String path;
   if (msg->FindString(MTT_NAME_PATH, 0, path).IsError()) path = _defaultDistributionPath;
   (void) SendMessageToMatchingSessions(msg, path, ConstQueryFilterRef(), false);
}

void ThreadSupervisorSession::DrainTagIsBeingDeleted(DrainTag * tag)
{
   if (_drainTags.Remove(tag).IsOK()) (void) SendToOwner(tag->GetReplyMessage());
}

// ---------------------------------------------------------------------------
// ThreadWorkerSession
// ---------------------------------------------------------------------------

ThreadWorkerSession::ThreadWorkerSession()
   : _forwardAllIncomingMessagesToSupervisor(true)
   , _forwardAllSet(false)
   , _supervisor(nullptr)
{
   // empty
}

ThreadWorkerSession::~ThreadWorkerSession()
{
   // empty
}

void ThreadWorkerSession::SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(bool forward)
{
   if (_forwardAllSet) return;
   _forwardAllIncomingMessagesToSupervisor = forward;
   _forwardAllSet = true;
}

ThreadSupervisorSession * ThreadWorkerSession::GetSupervisorSession()
{
   if ((_supervisor == nullptr) && (GetOwner()))
   {
      for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
      {
         ThreadSupervisorSession * s = dynamic_cast<ThreadSupervisorSession *>(iter.GetValue().GetObjectPointer());
         if (s) {_supervisor = s; break;}
      }
   }
   return _supervisor;
}

void ThreadWorkerSession::ReportToSupervisor(uint32 code, const MessageRef & msg, void * userData)
{
   (void) code;
   ThreadSupervisorSession * s = GetSupervisorSession();
   if (s) s->MessageReceivedFromSession(*this, msg, userData);
}

status_t ThreadWorkerSession::SendMessageToSupervisorSession(const MessageRef & msg, void * userData)
{
   ThreadSupervisorSession * s = GetSupervisorSession();
   if (s == nullptr) return B_BAD_OBJECT;
   s->MessageReceivedFromSession(*this, msg, userData);
   return B_NO_ERROR;
}

status_t ThreadWorkerSession::AttachedToServer()
{
   TRETURN_ON_ERROR(StorageReflectSession::AttachedToServer());
   if (GetSupervisorSession() == nullptr) return B_BAD_OBJECT;

   if (_acceptedAt.GetPort() != 0)
   {
      MessageRef accepted = GetMessageFromPool(MTT_EVENT_SESSION_ACCEPTED);
      if ((!accepted) || (AddFlatValue(*accepted, MTT_NAME_IP_ADDRESS_AND_PORT, _acceptedAt).IsError())) TRETURN_OUT_OF_MEMORY;
      ReportToSupervisor(MTT_EVENT_SESSION_ACCEPTED, accepted);
   }

   // Sent as a null message if the pool is empty: the owner still learns that something happened.
   ReportToSupervisor(MTT_EVENT_SESSION_ATTACHED, GetMessageFromPool(MTT_EVENT_SESSION_ATTACHED));
   return B_NO_ERROR;
}

void ThreadWorkerSession::AsyncConnectCompleted()
{
   StorageReflectSession::AsyncConnectCompleted();

   MessageRef event = GetMessageFromPool(MTT_EVENT_SESSION_CONNECTED);
   if (!event) return;
   const IPAddressAndPort & target = GetAsyncConnectDestination();
   if ((target != IPAddressAndPort()) && (AddFlatValue(*event, MTT_NAME_IP_ADDRESS_AND_PORT, target).IsError())) return;
   ReportToSupervisor(MTT_EVENT_SESSION_CONNECTED, event);
}

bool ThreadWorkerSession::ClientConnectionClosed()
{
   ReportToSupervisor(MTT_EVENT_SESSION_DISCONNECTED, GetMessageFromPool(MTT_EVENT_SESSION_DISCONNECTED));
   _drainTags.Clear();
   return StorageReflectSession::ClientConnectionClosed();
}

void ThreadWorkerSession::AboutToDetachFromServer()
{
   ReportToSupervisor(MTT_EVENT_SESSION_DETACHED, GetMessageFromPool(MTT_EVENT_SESSION_DETACHED));
   _drainTags.Clear();
   _supervisor = nullptr;
   StorageReflectSession::AboutToDetachFromServer();
}

void ThreadWorkerSession::MessageReceivedFromGateway(const MessageRef & msg, void * userData)
{
   if (!_forwardAllIncomingMessagesToSupervisor)
   {
      StorageReflectSession::MessageReceivedFromGateway(msg, userData);
      return;
   }

   MessageRef event = GetMessageFromPool(MTT_EVENT_MESSAGE_RECEIVED);
   if ((event) && (event->AddMessage(MTT_NAME_MESSAGE, msg).IsOK())) ReportToSupervisor(MTT_EVENT_MESSAGE_RECEIVED, event, userData);
}

int32 ThreadWorkerSession::DoOutput(uint32 maxBytes)
{
   const int32 ret = StorageReflectSession::DoOutput(maxBytes);
   if (_drainTags.HasItems())
   {
      const AbstractMessageIOGateway * gw = GetGateway().GetObjectPointer();
      if ((gw == nullptr) || (!gw->HasBytesToOutput())) _drainTags.Clear();
   }
   return ret;
}

void ThreadWorkerSession::MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msgRef, void * userData)
{
   const Message * msg = msgRef.GetObjectPointer();
   if (msg == nullptr) return;

   switch (msg->what)
   {
      case MTT_COMMAND_SEND_MESSAGE_TO_SESSIONS:
      {
         MessageRef payload;
         if (msg->FindMessage(MTT_NAME_MESSAGE, 0, payload).IsOK()) (void) AddOutgoingMessage(payload);
      }
      break;

      case MTT_COMMAND_REQUEST_DRAIN_NOTIFICATION:
      {
         const DrainTagRef tag = FindTagAs<DrainTag>(*msg, MTT_NAME_DRAIN_TAG);
         if (!tag) break;

         const MessageRef & reply = tag->GetReplyMessage();
         if (reply) (void) reply->AddString(MTT_NAME_FROM_SESSION, GetSessionRootPath());

         const AbstractMessageIOGateway * gw = GetGateway().GetObjectPointer();
         if ((gw) && (gw->HasBytesToOutput())) (void) _drainTags.AddTail(tag);
      }
      break;

      case MTT_COMMAND_SET_INPUT_POLICY:
      case MTT_COMMAND_SET_OUTPUT_POLICY:
      {
         const AbstractSessionIOPolicyRef policy = FindTagAs<AbstractSessionIOPolicy>(*msg, MTT_NAME_POLICY_TAG);
         if (msg->what == MTT_COMMAND_SET_INPUT_POLICY) SetInputPolicy(policy);
                                                   else SetOutputPolicy(policy);
      }
      break;

      case MTT_COMMAND_REMOVE_SESSIONS:
         EndSession();
      break;

      case MTT_COMMAND_SET_OUTGOING_ENCODING:
      {
         int32 encoding;
         MessageIOGateway * gw = dynamic_cast<MessageIOGateway *>(GetGateway().GetObjectPointer());
         if ((gw) && (msg->FindInt32(MTT_NAME_ENCODING, 0, encoding).IsOK())) gw->SetOutgoingEncoding(encoding);
      }
      break;

      default:
      {
         // The other command codes and the event codes (our own reports) are not for us.
         const bool isCommand = (msg->what >= MTT_COMMAND_ADD_NEW_SESSION) && (msg->what <= MTT_LAST_COMMAND);
         const bool isEvent   = (msg->what >= MTT_EVENT_MESSAGE_RECEIVED)  && (msg->what <= MTT_LAST_EVENT);
         if ((!isCommand) && (!isEvent)) DumbReflectSession::MessageReceivedFromSession(from, msgRef, userData);
      }
      break;
   }
}

// ---------------------------------------------------------------------------
// ThreadWorkerSessionFactory
// ---------------------------------------------------------------------------

ThreadWorkerSessionFactory::ThreadWorkerSessionFactory()
   : _forwardAllIncomingMessagesToSupervisor(true)
   , _forwardAllSet(false)
{
   // empty
}

ThreadWorkerSessionFactory::~ThreadWorkerSessionFactory()
{
   // empty
}

void ThreadWorkerSessionFactory::SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(bool forward)
{
   if (_forwardAllSet) return;
   _forwardAllIncomingMessagesToSupervisor = forward;
   _forwardAllSet = true;
}

ThreadSupervisorSession * ThreadWorkerSessionFactory::GetSupervisorSession() const
{
   if (GetOwner() == nullptr) return nullptr;
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      ThreadSupervisorSession * s = dynamic_cast<ThreadSupervisorSession *>(iter.GetValue().GetObjectPointer());
      if (s) return s;
   }
   return nullptr;
}

status_t ThreadWorkerSessionFactory::SendMessageToSupervisorSession(const MessageRef & msg, void * userData)
{
   ThreadSupervisorSession * s = GetSupervisorSession();
   if (s == nullptr) return B_BAD_OBJECT;
   s->MessageReceivedFromFactory(*this, msg, userData);
   return B_NO_ERROR;
}

status_t ThreadWorkerSessionFactory::AttachedToServer()
{
   TRETURN_ON_ERROR(StorageReflectSessionFactory::AttachedToServer());
   return SendMessageToSupervisorSession(GetMessageFromPool(MTT_EVENT_FACTORY_ATTACHED));
}

void ThreadWorkerSessionFactory::AboutToDetachFromServer()
{
   (void) SendMessageToSupervisorSession(GetMessageFromPool(MTT_EVENT_FACTORY_DETACHED));
   StorageReflectSessionFactory::AboutToDetachFromServer();
}

ThreadWorkerSessionRef ThreadWorkerSessionFactory::CreateThreadWorkerSession(const String & /*clientHostIP*/, const IPAddressAndPort & /*acceptedAt*/)
{
   ThreadWorkerSession * s = new (std::nothrow) ThreadWorkerSession;
   if (s == nullptr) TWARN_OUT_OF_MEMORY;
   return ThreadWorkerSessionRef(s);
}

AbstractReflectSessionRef ThreadWorkerSessionFactory::CreateSession(const String & clientHostIP, const IPAddressAndPort & acceptedAt)
{
   const ThreadWorkerSessionRef session = CreateThreadWorkerSession(clientHostIP, acceptedAt);
   if ((!session) || (SetMaxIncomingMessageSizeFor(session.GetObjectPointer()).IsError())) return AbstractReflectSessionRef();

   session->SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(_forwardAllIncomingMessagesToSupervisor);
   session->SetAcceptedAt(acceptedAt);
   return session;
}

// ---------------------------------------------------------------------------
// SignalMessageIOGateway
// ---------------------------------------------------------------------------

int32 SignalMessageIOGateway::DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   DataIO * dio = GetDataIO().GetObjectPointer();
   if (dio == nullptr) return -1;

   uint8 junk[256];
   const int32 ret = dio->Read(junk, (maxBytes < sizeof(junk)) ? maxBytes : static_cast<uint32>(sizeof(junk)));
   if (ret > 0) receiver.CallMessageReceivedFromGateway(_signalMessage, nullptr);
   return ret;
}

int32 SignalMessageIOGateway::DoOutputImplementation(uint32 maxBytes)
{
   GetOutgoingMessageQueue().Clear();

   // Reported as written in full, but never as a negative count: (maxBytes) is
   // 0xFFFFFFFF when there is no limit, which as an int32 would read as a
   // broken connection and end the whole event loop.
   return (maxBytes > 0x7FFFFFFF) ? 0x7FFFFFFF : static_cast<int32>(maxBytes);
}

} // namespace tessel
