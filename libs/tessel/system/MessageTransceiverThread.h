#ifndef TESSEL_SYSTEM_MESSAGETRANSCEIVERTHREAD_H
#define TESSEL_SYSTEM_MESSAGETRANSCEIVERTHREAD_H

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/system/Thread.h"
#include "tessel/util/ByteBuffer.h"

namespace tessel {

// What-codes of the commands the owner sends to the network thread.
enum {
   MTT_COMMAND_SEND_MESSAGE_TO_SESSIONS = 0x6D636330,    // 'mcc0'
   MTT_COMMAND_ADD_NEW_SESSION,                          // 'mcc1'
   MTT_COMMAND_PUT_ACCEPT_FACTORY,                       // 'mcc2'
   MTT_COMMAND_REMOVE_ACCEPT_FACTORY,                    // 'mcc3'
   MTT_COMMAND_SET_DEFAULT_DISTRIBUTION_PATH,            // 'mcc4'
   MTT_COMMAND_REQUEST_DRAIN_NOTIFICATION,               // 'mcc5'
   MTT_COMMAND_SET_INPUT_POLICY,                         // 'mcc6'
   MTT_COMMAND_SET_OUTPUT_POLICY,                        // 'mcc7'
   MTT_COMMAND_REMOVE_SESSIONS,                          // 'mcc8'
   MTT_COMMAND_SET_OUTGOING_ENCODING,                    // 'mcc9'
   MTT_COMMAND_SET_SSL_PRIVATE_KEY,                      // 'mcc:'
   MTT_COMMAND_SET_SSL_PUBLIC_KEY_CERTIFICATE,           // 'mcc;'
   MTT_COMMAND_SET_SSL_PRE_SHARED_KEY_LOGIN_INFO,        // 'mcc<'
   MTT_LAST_COMMAND                                      // 'mcc=', reserved
};

// What-codes of the events the network thread reports to the owner.
enum {
   MTT_EVENT_MESSAGE_RECEIVED = 0x6D637230,              // 'mcr0'
   MTT_EVENT_SESSION_ACCEPTED,                           // 'mcr1'
   MTT_EVENT_SESSION_ATTACHED,                           // 'mcr2'
   MTT_EVENT_SESSION_CONNECTED,                          // 'mcr3'
   MTT_EVENT_SESSION_DISCONNECTED,                       // 'mcr4'
   MTT_EVENT_SESSION_DETACHED,                           // 'mcr5'
   MTT_EVENT_FACTORY_ATTACHED,                           // 'mcr6'
   MTT_EVENT_FACTORY_DETACHED,                           // 'mcr7'
   MTT_EVENT_OUTPUT_QUEUES_DRAINED,                      // 'mcr8'
   MTT_EVENT_SERVER_EXITED,                              // 'mcr9'
   MTT_LAST_EVENT                                        // 'mcr:', reserved
};

// Field names of the command and event messages.
inline constexpr const char * MTT_NAME_MESSAGE                  = "mssg";  // message
inline constexpr const char * MTT_NAME_PATH                     = "path";  // string: distribution path
inline constexpr const char * MTT_NAME_IP_ADDRESS_AND_PORT      = "iap";   // flattened IPAddressAndPort
inline constexpr const char * MTT_NAME_PORT                     = "port";  // int16
inline constexpr const char * MTT_NAME_SESSION                  = "sess";  // tag: the session to add
inline constexpr const char * MTT_NAME_HOSTNAME                 = "host";  // string
inline constexpr const char * MTT_NAME_EXPAND_LOCALHOST         = "expl";  // bool
inline constexpr const char * MTT_NAME_SOCKET                   = "sock";  // tag: a socket
inline constexpr const char * MTT_NAME_AUTO_RECONNECT_DELAY     = "arcd";  // int64 microseconds
inline constexpr const char * MTT_NAME_MAX_ASYNC_CONNECT_PERIOD = "maxa";  // int64 microseconds
inline constexpr const char * MTT_NAME_FACTORY                  = "fact";  // tag: the factory
inline constexpr const char * MTT_NAME_ADDRESS                  = "addr";  // flattened IPAddress
inline constexpr const char * MTT_NAME_DRAIN_TAG                = "dtag";  // tag: a DrainTag
inline constexpr const char * MTT_NAME_POLICY_TAG               = "ptag";  // tag: an AbstractSessionIOPolicy
inline constexpr const char * MTT_NAME_ENCODING                 = "enco";  // int32
inline constexpr const char * MTT_NAME_FROM_SESSION             = "sfrm";  // string: root path of the sending session
inline constexpr const char * MTT_NAME_FACTORY_ID               = "fcid";  // int32
inline constexpr const char * MTT_NAME_DATA                     = "data";  // TLS settings

class DrainTag;
class MessageTransceiverThread;
class ThreadSupervisorSession;
class ThreadWorkerSession;
class ThreadWorkerSessionFactory;

typedef Ref<DrainTag> DrainTagRef;
typedef Ref<ThreadSupervisorSession> ThreadSupervisorSessionRef;
typedef Ref<ThreadWorkerSession> ThreadWorkerSessionRef;
typedef Ref<ThreadWorkerSessionFactory> ThreadWorkerSessionFactoryRef;

// Runs a whole event loop (a ReflectServer) in a thread of its own, so that
// the owner (a GUI thread, say) keeps TCP connections, listening ports and
// their sessions without ever blocking on the network.
//
// Before StartInternalThread() the operations that add sessions and factories
// act on the event loop directly. From the start on, every owner operation
// becomes a command message in the thread's queue, carried out by a
// supervisor session inside the loop, and everything the network side has to
// report comes back as an event message that the owner reads with
// GetNextEventFromInternalThread() (typically when its owner wake-up fires):
//
//    MessageTransceiverThread mtt;
//    mtt.PutAcceptFactory(0, ReflectSessionFactoryRef(), invalidAddress, &port);
//    mtt.StartInternalThread();
//    ...
//    uint32 code;  MessageRef msg;  String from;
//    while (mtt.GetNextEventFromInternalThread(code, &msg, &from).IsOK()) {...}
//    ...
//    mtt.ShutdownInternalThread();
//
// Events of one session arrive in the order they happened: accepted, attached,
// connected, messages, disconnected, detached. The queues have no size limit:
// an owner that stops reading lets events pile up.
class MessageTransceiverThread : public Thread, private CountedObject<MessageTransceiverThread>
{
public:
   // Socket mode (the supervisor session watches the thread's wake-up socket),
   // with (optCallbackMechanism) to call the owner back, when given.
   explicit MessageTransceiverThread(ICallbackMechanism * optCallbackMechanism = nullptr);

   // Stops the thread if the owner has not done so yet, then cleans the
   // event loop up.
   virtual ~MessageTransceiverThread();

   // Sets the event loop up (when not done yet) and starts the thread.
   // "CreateReflectServer() failed" (or the supervisor's attachment error, or
   // B_UNIMPLEMENTED for TLS settings without TLS support) when the loop
   // cannot be set up; the thread is then not started.
   virtual status_t StartInternalThread();

   // Queues (msg) for output to every session (optDistPath) selects (empty:
   // the default distribution path). Works before the start as well: the
   // command waits in the queue.
   virtual status_t SendMessageToSessions(const MessageRef & msg, const String & optDistPath = GetDefaultObjectForType<String>());

   // Adds a session on an already connected or opened socket: (optSession),
   // or CreateDefaultWorkerSession() when it is null.
   virtual status_t AddNewSession(const ConstSocketRef & sock, const AbstractReflectSessionRef & optSession = AbstractReflectSessionRef());

   // Adds a session that connects asynchronously to (target). The delays are
   // microseconds; TIME_FOREVER means none.
   virtual status_t AddNewConnectSession(const IPAddressAndPort & target, const AbstractReflectSessionRef & optSession = AbstractReflectSessionRef(), uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);

   // The same by host name. While the thread runs the name is resolved in the
   // network thread, and a name that does not resolve is reported as a
   // disconnected event; before the start it is resolved at once and such a
   // name gives "GetHostByName() failed".
   virtual status_t AddNewConnectSession(const String & hostName, uint16 port, const AbstractReflectSessionRef & optSession = AbstractReflectSessionRef(), bool expandLocalhost = false, uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);

   // Starts accepting connections on (port) (0: chosen by the system, reported
   // through optRetPort only before the start) of (optInterfaceIP) (invalid:
   // every interface), with (optFactory) or CreateDefaultSessionFactory().
   virtual status_t PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef & optFactory = ReflectSessionFactoryRef(), const IPAddress & optInterfaceIP = invalidAddress, uint16 * optRetPort = nullptr);

   // Stops accepting on (port) (0: every port). Succeeds at once, doing
   // nothing, while no event loop exists.
   virtual status_t RemoveAcceptFactory(uint16 port, const IPAddress & optInterfaceIP = invalidAddress);

   // Stops and joins the thread, drops the event loop with all its sessions,
   // and discards commands not yet carried out and events not yet read. The
   // default distribution path and TLS settings are kept.
   virtual void Reset();

   // Not running: stores (path) for the next event loop. Running: changes the
   // running loop's default only (the stored one stays).
   status_t SetDefaultDistributionPath(const String & path);
   const String & GetDefaultDistributionPath() const {return _defaultDistributionPath;}

   // Asks for an MTT_EVENT_OUTPUT_QUEUES_DRAINED event (carrying (notifyMsg)
   // when it is not null) once every session (optDistPath) selects has written
   // everything queued so far. (optDrainTag), when given, must be a heap
   // object: it is adopted, also when the call fails, and deleted when its
   // last reference goes.
   status_t RequestOutputQueuesDrainedNotification(const MessageRef & notifyMsg, const String & optDistPath = GetDefaultObjectForType<String>(), DrainTag * optDrainTag = nullptr);

   // The selected sessions' input or output policy becomes (policy) (null: none).
   status_t SetNewInputPolicy(const AbstractSessionIOPolicyRef & policy, const String & optDistPath = GetDefaultObjectForType<String>());
   status_t SetNewOutputPolicy(const AbstractSessionIOPolicyRef & policy, const String & optDistPath = GetDefaultObjectForType<String>());

   // Selected sessions with a MessageIOGateway write with (encoding) from now on.
   status_t SetOutgoingMessageEncoding(int32 encoding, const String & optDistPath = GetDefaultObjectForType<String>());

   // Ends the selected sessions.
   status_t RemoveSessions(const String & optDistPath = GetDefaultObjectForType<String>());

   // Takes the next event without waiting. (code) gets its what-code;
   // (optRetMsg) the carried message ("mssg") or else the event itself;
   // (optFromSession) the sending session's root path; (optFromFactoryID) the
   // factory id; (optLocation) the event's address and port. B_TIMED_OUT when
   // no event is pending, B_BAD_DATA for a null event.
   status_t GetNextEventFromInternalThread(uint32 & code, MessageRef * optRetMsg = nullptr, String * optFromSession = nullptr, uint32 * optFromFactoryID = nullptr, IPAddressAndPort * optLocation = nullptr);

#ifdef TESSEL_ENABLE_SSL
   // TLS settings of the event loop. Each is stored first; then B_BAD_OBJECT
   // when the thread is not running (the stored value applies when the loop
   // is set up), or the result of sending the command.
   status_t SetSSLPrivateKey(const ConstByteBufferRef & key);
   status_t SetSSLPublicKeyCertificate(const ConstByteBufferRef & cert);
   status_t SetSSLPreSharedKeyLoginInfo(const String & userName, const String & passPhrase);
#endif

   // Factory hooks: a subclass returns its own classes. Each returns a null
   // reference (logged) when memory runs out.
   virtual ThreadSupervisorSessionRef CreateSupervisorSession();
   virtual ThreadWorkerSessionRef CreateDefaultWorkerSession();
   virtual ThreadWorkerSessionFactoryRef CreateDefaultSessionFactory();

   // A new event loop with its informational logging switched off.
   virtual ReflectServerRef CreateReflectServer();

protected:
   // Runs the event loop until it ends, cleans it up and reports
   // MTT_EVENT_SERVER_EXITED.
   virtual void InternalThreadEntry();

   // Sets up the event loop and its supervisor session when none exists.
   status_t EnsureServerAllocated();

private:
   friend class ThreadSupervisorSession;

   status_t SendAddNewSessionMessage(const AbstractReflectSessionRef & session, const ConstSocketRef & sock, const char * hostName, const IPAddressAndPort & target, bool expandLocalhost, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod);
   status_t SetNewPolicyAux(uint32 what, const AbstractSessionIOPolicyRef & policy, const String & optDistPath);
   status_t SendPathCommand(uint32 what, const String & optDistPath);
   status_t SendCommand(MessageRef & cmd);
   AbstractReflectSessionRef GetSessionToAdd(const AbstractReflectSessionRef & optSession);

   ReflectServerRef _server;
   String _defaultDistributionPath;
   ConstByteBufferRef _privateKey;
   ConstByteBufferRef _publicKey;
   String _pskUserName;
   String _pskPassPhrase;
   bool _forwardAllIncomingMessagesToSupervisor;
};

// The token that turns "every selected session has written all its output"
// into one event: the sessions still writing hold references to it, and when
// the last one goes its destructor has the supervisor send the reply message.
// Its last reference must go in the network thread.
class DrainTag : public RefCountable, private CountedObject<DrainTag>
{
public:
   DrainTag() : _notify(nullptr) {/* empty */}

   // Tells the supervisor (when set) before the reply is released.
   virtual ~DrainTag();

   void SetNotify(ThreadSupervisorSession * notify) {_notify = notify;}
   ThreadSupervisorSession * GetNotify() const {return _notify;}

   void SetReplyMessage(const MessageRef & reply) {_replyMessage = reply;}
   const MessageRef & GetReplyMessage() const {return _replyMessage;}

private:
   ThreadSupervisorSession * _notify;
   MessageRef _replyMessage;
};

// The one session of a network thread's event loop that talks to the owner.
// Woken through the thread's wake-up socket, it carries out the owner's
// commands (those for the loop itself directly, the rest passed on to the
// sessions a distribution path selects) and relays every event of the other
// sessions to the owner, stamped with the sender's root path ("sfrm") or
// factory id ("fcid"). Messages from the owner outside the command range are
// handled as node-database requests of its own client.
class ThreadSupervisorSession : public StorageReflectSession, private CountedObject<ThreadSupervisorSession>
{
public:
   ThreadSupervisorSession();
   virtual ~ThreadSupervisorSession();

   // Forgets the drain tags and the workers' pointers to this supervisor.
   virtual void AboutToDetachFromServer() override;

   // Stamps (msg) with the root path of (from) and passes it to the owner.
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * userData) override;

   // Stamps (msg) with the factory id of (from) and passes it to the owner.
   virtual void MessageReceivedFromFactory(ReflectSessionFactory & from, const MessageRef & msg, void * userData) override;

   // The wake-up socket closed: the whole event loop ends.
   virtual bool ClientConnectionClosed() override;

   // A SignalMessageIOGateway.
   virtual AbstractMessageIOGatewayRef CreateGateway() override;

   // Called by the gateway whenever wake-up bytes arrived: carries out every
   // command queued by the owner, in order; a null command ends the loop.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) override;

   // Carries out one command. B_BAD_ARGUMENT for a null message; failures
   // inside a command are logged, not returned.
   virtual status_t MessageReceivedFromOwner(const MessageRef & msg, uint32 numLeft);

   // Adds (session) connecting to (target). When that fails (an empty address
   // or port 0 gives B_BAD_ARGUMENT) the owner gets a disconnected event whose
   // "sfrm" is "/<address>/<session id>".
   status_t AddNewWorkerConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & target, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod);

   // Passes a command on to the sessions its "path" (or the default
   // distribution path) selects, this one excepted.
   void SendMessageToWorkers(const MessageRef & msg);

   // Called by a drain tag's destructor: sends its reply to the owner when
   // the tag is one of ours.
   void DrainTagIsBeingDeleted(DrainTag * tag);

   void SetDefaultDistributionPath(const String & path) {_defaultDistributionPath = path;}
   const String & GetDefaultDistributionPath() const {return _defaultDistributionPath;}

   void SetOwnerThread(MessageTransceiverThread * mtt) {_mtt = mtt;}
   MessageTransceiverThread * GetOwnerThread() const {return _mtt;}

private:
   status_t SendToOwner(const MessageRef & msg);

   Hashtable<DrainTag *, Void> _drainTags;
   String _defaultDistributionPath;
   MessageTransceiverThread * _mtt;
};

// The session of one connection of a network thread. It reports attaching,
// accepting, connecting, disconnecting, detaching and (by default) every
// message from its connection to the owner through the supervisor, and obeys
// the commands the supervisor passes on. Subclasses carry the programs' own
// links and send messages of their own with SendMessageToSupervisorSession().
class ThreadWorkerSession : public StorageReflectSession, private CountedObject<ThreadWorkerSession>
{
public:
   ThreadWorkerSession();
   virtual ~ThreadWorkerSession();

   // Reports an accepted connection, then the attachment. B_BAD_OBJECT when
   // the event loop has no supervisor.
   virtual status_t AttachedToServer() override;

   // Reports the detachment and drops the queued drain tags.
   virtual void AboutToDetachFromServer() override;

   // Carries out a command the supervisor passed on; other messages are
   // handled as a DumbReflectSession does.
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * userData) override;

   // Reports the disconnection, drops the queued drain tags and returns the
   // base class's answer.
   virtual bool ClientConnectionClosed() override;

   // Reports the completed connect with its target.
   virtual void AsyncConnectCompleted() override;

   // Writes output; drops the queued drain tags once nothing is left to write.
   virtual int32 DoOutput(uint32 maxBytes) override;

   // Forwards the message to the owner, or (without forward-all) handles it
   // as a node-database request.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) override;

   // Sets the forward-all flag unless it has been set before.
   void SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(bool forward);
   bool GetForwardAllIncomingMessagesToSupervisor() const {return _forwardAllIncomingMessagesToSupervisor;}

   // Hands (msg) to the supervisor, which stamps it and passes it to the
   // owner. B_BAD_OBJECT when there is no supervisor.
   status_t SendMessageToSupervisorSession(const MessageRef & msg, void * userData = nullptr);

   // For a session made by a worker factory: the local address and listening
   // port that accepted its connection.
   void SetAcceptedAt(const IPAddressAndPort & where) {_acceptedAt = where;}
   const IPAddressAndPort & GetAcceptedAt() const {return _acceptedAt;}

private:
   friend class ThreadSupervisorSession;

   ThreadSupervisorSession * GetSupervisorSession();
   void ReportToSupervisor(uint32 code, const MessageRef & msg, void * userData = nullptr);

   Queue<DrainTagRef> _drainTags;
   IPAddressAndPort _acceptedAt;
   bool _forwardAllIncomingMessagesToSupervisor;
   bool _forwardAllSet;
   ThreadSupervisorSession * _supervisor;
};

// Makes worker sessions for the connections accepted on a network thread's
// listening port, and reports its own attaching and detaching.
class ThreadWorkerSessionFactory : public StorageReflectSessionFactory, private CountedObject<ThreadWorkerSessionFactory>
{
public:
   ThreadWorkerSessionFactory();
   virtual ~ThreadWorkerSessionFactory();

   // Reports the attachment. B_BAD_OBJECT when there is no supervisor.
   virtual status_t AttachedToServer() override;

   // Reports the detachment.
   virtual void AboutToDetachFromServer() override;

   // A worker session from CreateThreadWorkerSession() with the size limit,
   // the forward-all flag and (acceptedAt) applied; null refuses the connection.
   virtual AbstractReflectSessionRef CreateSession(const String & clientHostIP, const IPAddressAndPort & acceptedAt) override;

   // Hook for subclasses; the base makes a ThreadWorkerSession.
   virtual ThreadWorkerSessionRef CreateThreadWorkerSession(const String & clientHostIP, const IPAddressAndPort & acceptedAt);

   void SetForwardAllIncomingMessagesToSupervisorIfNotAlreadySet(bool forward);
   bool GetForwardAllIncomingMessagesToSupervisor() const {return _forwardAllIncomingMessagesToSupervisor;}

   // Hands (msg) to the supervisor as a message of this factory. B_BAD_OBJECT
   // when there is no supervisor.
   status_t SendMessageToSupervisorSession(const MessageRef & msg, void * userData = nullptr);

private:
   ThreadSupervisorSession * GetSupervisorSession() const;

   bool _forwardAllIncomingMessagesToSupervisor;
   bool _forwardAllSet;
};

// The supervisor's gateway on the wake-up socket: every read that brings
// bytes becomes one call of the receiver with a null message. It never writes;
// anything queued for output is discarded.
class SignalMessageIOGateway : public AbstractMessageIOGateway, private CountedObject<SignalMessageIOGateway>
{
public:
   SignalMessageIOGateway() {/* empty */}

   virtual bool HasBytesToOutput() const override {return GetOutgoingMessageQueue().HasItems();}

protected:
   // Reads up to 256 bytes (-1 without a stream) and, when any came, calls the
   // receiver once.
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF) override;

   // Discards the outgoing queue.
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF) override;

private:
   MessageRef _signalMessage;   // always null
};

} // namespace tessel

#endif
