#ifndef TESSEL_REFLECTOR_REFLECTSERVER_H
#define TESSEL_REFLECTOR_REFLECTSERVER_H

#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Queue.h"
#include "tessel/util/SocketMultiplexer.h"

namespace tessel {

// The single-threaded event loop every daemon and network thread runs. It
// owns sessions and accept factories, waits on all their sockets at once,
// accepts connections through the factories, moves bytes between each
// session's gateway and its stream under the sessions' I/O policies, drives
// every pulse tree and removes ended sessions.
//
//    ReflectServer server;
//    server.PutAcceptFactory(port, ReflectSessionFactoryRef(new DumbReflectSessionFactory));
//    status_t ret = server.ServerProcessLoop();   // until EndServer()
//    server.Cleanup();
//
// Ending is deferred: a session or factory that ends (or is removed) during a
// pass stays alive as a lame duck until the next pass begins, so components
// may end themselves from inside their own callbacks. Each pass costs one
// multiplexed wait plus a visit of every session and factory; sessions are
// watched for writing only while they have something to send, so an idle
// server sleeps until its next pulse time.
//
// A server, its sessions, factories, gateways, policies and pulse trees belong
// to the one thread that runs the loop; nothing here is locked.
class ReflectServer : public RefCountable, public PulseNode, private PulseNodeManager, private NotCopyable, private CountedObject<ReflectServer>
{
public:
   // (multiplexerBackEnd) is the SOCKET_MULTIPLEXER_BACKEND_* the loop waits
   // with. A session or accept socket that the back end refuses to watch
   // (select holds descriptors 0 to 1023 only) is ended, or its factory
   // removed, with an error line naming it; it is never kept unserved.
   explicit ReflectServer(uint32 multiplexerBackEnd = SOCKET_MULTIPLEXER_BACKEND_DEFAULT);

   // Releases the tables without calling any session or factory hook; call
   // Cleanup() first to detach them properly.
   virtual ~ReflectServer();

   // Runs passes until EndServer() is called (then returns success) or the
   // start-up or the wait fails (then returns the error). Sessions and
   // factories stay attached until Cleanup().
   virtual status_t ServerProcessLoop();

   // Listens on (port) (0: the system chooses, reported in optRetPort) of
   // (localAddress) (invalid: every interface) and files (factory) under that
   // address and port. A factory already on that port and address is removed
   // first, even when the new one is null. Errors: B_BAD_ARGUMENT,
   // "CreateAcceptingSocket() failed", B_OUT_OF_MEMORY, or the factory's
   // AttachedToServer() error.
   virtual status_t PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef & factory, const IPAddress & localAddress = invalidAddress, uint16 * optRetPort = nullptr);

   // Stops listening on (port) of (localAddress); port 0 removes every factory.
   // B_DATA_NOT_FOUND when no factory is filed there.
   virtual status_t RemoveAcceptFactory(uint16 port, const IPAddress & localAddress = invalidAddress);

   // Called once before the first pass; an error stops the loop before it
   // runs. The base succeeds.
   virtual status_t ReadyToRun();

   // Gives (session) its stream and gateway on (socket) (when empty, on the
   // session's CreateDefaultSocket(); with neither it gets no I/O), names its
   // host and attaches it.
   virtual status_t AddNewSession(const AbstractReflectSessionRef & session, const ConstSocketRef & socket = ConstSocketRef());

   // Detaches every session and factory. Called by the owner after
   // ServerProcessLoop() returned, on the same thread.
   virtual void Cleanup();

   // The name in the start-up log lines. The base: "TESSEL".
   virtual const char * GetServerName() const;

   // Called at the start and the end of every pass. The base does nothing.
   virtual void LoopPassBegins();
   virtual void LoopPassEnds();

   // Called (on the loop thread) when the computer is about to sleep and when
   // it has woken up.
   virtual void ComputerSleepStarting();
   virtual void ComputerSleepEnded();

   // Files (session) in the session tables and calls its AttachedToServer().
   virtual status_t AttachNewSession(const AbstractReflectSessionRef & session);

   // Starts a non-blocking TCP connect to (destination) and adds (session) on
   // it. A connect refused at once still succeeds: the session then sees its
   // connection drop on the next pass. While the computer sleeps the session
   // is added dormant and connects at wake.
   status_t AddNewConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & destination, uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);

   // Adds (session) with (destination) recorded but without connecting; it
   // connects when its Reconnect() is called.
   status_t AddNewDormantConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & destination, uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);

   // Puts (newSession) in (oldSession)'s place: it takes over the old one's
   // gateway (and so its connection), host name and accepting factory; the old
   // session is ended.
   status_t ReplaceSession(const AbstractReflectSessionRef & newSession, AbstractReflectSession * oldSession);

   // Ends an attached session at the start of the next pass; others are ignored.
   void EndSession(AbstractReflectSession * session);
   void AddLameDuckSession(AbstractReflectSession * session);
   void AddLameDuckSession(const AbstractReflectSessionRef & session);

   // Handles a broken or closed connection: asks the session's
   // ClientConnectionClosed() whether to end it. Returns true when it was ended.
   bool DisconnectSession(AbstractReflectSession * session);

   // Completes a session's asynchronous connect once its socket turned writable.
   status_t FinalizeAsyncConnect(const AbstractReflectSessionRef & session);

   // Shuts down the stream of the session's gateway, if there is one.
   void ShutdownIOFor(AbstractReflectSession * session);

   // Removes the sessions that ended and releases the removed factories.
   // Returns B_ERROR once EndServer() was called.
   status_t ClearLameDucks();

   // Ends every expendable session whose outgoing queue holds more than 5 MB
   // of flattened messages; returns how many. For a low-memory handler.
   uint32 DumpBoggedSessions();

   // Removes the one factory filed under (key). B_DATA_NOT_FOUND when none is.
   status_t RemoveAcceptFactoryAux(const IPAddressAndPort & key);

#ifdef TESSEL_ENABLE_SSL
   // Puts a new session's TCP stream (dio) under TLS and wraps its gateway
   // (gw) in a TLS adapter, as the server's key, certificate and pre-shared
   // key say. On failure (logged) neither argument changes.
   status_t SecureNewSessionStream(const ConstSocketRef & sock, DataIORef & dio, AbstractMessageIOGatewayRef & gw);
#endif

   // Whether output that has not moved since (stallStart) has stalled by
   // (now): only once more than (stallLimit) microseconds passed, so a
   // session stuck for exactly the limit stays.
   static bool IsOutputStallOver(uint64 stallStart, uint64 now, uint64 stallLimit) {return (now - stallStart) > stallLimit;}

   // The loop stops at the start of its next pass.
   void EndServer() {_keepServerGoing = false;}

   // Memory figures: this server does not track memory (available and maximum
   // are unlimited, used is 0).
   uint64 GetNumAvailableBytes() const {return 0xFFFFFFFFFFFFFFFFULL;}
   uint64 GetMaxNumBytes() const {return 0xFFFFFFFFFFFFFFFFULL;}
   uint64 GetNumUsedBytes() const {return 0;}

   // TLS settings applied to sessions added for an accept or an outgoing connect.
   void SetSSLPublicKeyCertificate(const ConstByteBufferRef & cert) {_publicKey = cert;}
   void SetSSLPrivateKey(const ConstByteBufferRef & key) {_privateKey = key;}
   void SetSSLPreSharedKeyLoginInfo(const String & userName, const String & password) {_pskUserName = userName; _pskPassword = password;}

   // The listen backlog of the accept sockets PutAcceptFactory() makes from
   // now on (the system may cap it).
   void SetListenBacklog(uint32 backlog) {_listenBacklog = backlog;}
   uint32 GetListenBacklog() const {return _listenBacklog;}

   // How many waiting connections one pass accepts per factory at most (at
   // least one). A pass accepts until the queue is empty or this is reached.
   void SetMaxAcceptsPerPass(uint32 maxAccepts) {_maxAcceptsPerPass = (maxAccepts > 0) ? maxAccepts : 1;}
   uint32 GetMaxAcceptsPerPass() const {return _maxAcceptsPerPass;}

   // How long (microseconds) one pass goes on accepting once it has accepted
   // one connection: under a storm of connects the clients already served
   // keep their share of the pass, and the rest wait in the listen queue for
   // the next pass instead of being refused. TIME_FOREVER: no time limit.
   void SetMaxAcceptTimePerPass(uint64 micros) {_maxAcceptTimePerPass = micros;}
   uint64 GetMaxAcceptTimePerPass() const {return _maxAcceptTimePerPass;}

   // How many bytes one session may read, and how many it may write, in one
   // pass of the loop (at least one): a client that floods the server, or
   // reads everything it is sent at once, then waits for the next pass while
   // the others get their turn. An I/O policy can only lower it.
   void SetMaxBytesPerSessionPass(uint32 maxBytes) {_maxBytesPerSessionPass = (maxBytes > 0) ? maxBytes : 1;}
   uint32 GetMaxBytesPerSessionPass() const {return _maxBytesPerSessionPass;}

   // How many messages one session may have decoded and handled in one pass
   // (at least one), and for how long (microseconds) its gateway goes on
   // decoding once it has handled one: a client that sends a backlog of work
   // has it spread over passes while the others are served in between.
   void SetMaxMessagesPerSessionPass(uint32 maxMessages) {_maxMessagesPerSessionPass = (maxMessages > 0) ? maxMessages : 1;}
   uint32 GetMaxMessagesPerSessionPass() const {return _maxMessagesPerSessionPass;}
   void SetMaxTimePerSessionPass(uint64 micros) {_maxTimePerSessionPass = micros;}
   uint64 GetMaxTimePerSessionPass() const {return _maxTimePerSessionPass;}

   // Limits every accepted session's gateway is given, unless its factory (or
   // the session) has set that limit on the gateway already; each is a
   // safe default a deployment can change before it accepts clients:
   // - the largest message a client may send (a bigger frame header ends
   //   the connection before anything is allocated for it);
   // - the most fields and Messages one received message may hold, and how
   //   deep its Messages may nest (a message past them ends the connection);
   // - the most bytes queued for output to one client: past it the session
   //   is ended with a warning naming it, as a client that does not read
   //   what it is sent cannot keep up;
   // - how long a frame may take to arrive once its first byte has: a client
   //   that sends slower than that is ended with a warning naming it (not
   //   for sessions whose input pace an I/O policy sets).
   // Each 0xFFFFFFFF (TIME_FOREVER for the time) means no limit.
   // The per-pass budgets above apply to every session.
   void SetDefaultMaxIncomingMessageSize(uint32 maxBytes) {_defaultMaxIncomingMessageSize = maxBytes;}
   uint32 GetDefaultMaxIncomingMessageSize() const {return _defaultMaxIncomingMessageSize;}
   void SetDefaultMaxIncomingMessageFields(uint32 maxFields) {_defaultMaxIncomingMessageFields = maxFields;}
   uint32 GetDefaultMaxIncomingMessageFields() const {return _defaultMaxIncomingMessageFields;}
   void SetDefaultMaxIncomingMessageDepth(uint32 maxDepth) {_defaultMaxIncomingMessageDepth = maxDepth;}
   uint32 GetDefaultMaxIncomingMessageDepth() const {return _defaultMaxIncomingMessageDepth;}
   void SetDefaultMaxOutputQueueBytes(uint32 maxBytes) {_defaultMaxOutputQueueBytes = maxBytes;}
   uint32 GetDefaultMaxOutputQueueBytes() const {return _defaultMaxOutputQueueBytes;}
   void SetDefaultIncompleteFrameTimeLimit(uint64 micros) {_defaultIncompleteFrameTimeLimit = micros;}
   uint64 GetDefaultIncompleteFrameTimeLimit() const {return _defaultIncompleteFrameTimeLimit;}

   // How often at most (microseconds) the server hands freed heap memory
   // back to the system after sessions have ended (TIME_FOREVER: never), so
   // what a crowd of departed clients used does not stay resident.
   void SetMemoryReleaseInterval(uint64 micros) {_memoryReleaseInterval = micros;}
   uint64 GetMemoryReleaseInterval() const {return _memoryReleaseInterval;}

   enum {
      DEFAULT_LISTEN_BACKLOG                = 511,
      DEFAULT_MAX_ACCEPTS_PER_PASS          = 64,
      DEFAULT_MAX_BYTES_PER_SESSION_PASS    = 256 * 1024,
      DEFAULT_MAX_MESSAGES_PER_SESSION_PASS = 256,
      DEFAULT_MAX_INCOMING_MESSAGE_SIZE     = 4 * 1024 * 1024,
      DEFAULT_MAX_INCOMING_MESSAGE_FIELDS   = 65536,
      DEFAULT_MAX_INCOMING_MESSAGE_DEPTH    = 32,
      DEFAULT_MAX_OUTPUT_QUEUE_BYTES        = 32 * 1024 * 1024
   };
   static const uint64 DEFAULT_MAX_TIME_PER_SESSION_PASS = 5000;                  // 5 ms
   static const uint64 DEFAULT_MAX_ACCEPT_TIME_PER_PASS = 1000;                   // 1 ms
   static const uint64 DEFAULT_INCOMPLETE_FRAME_TIME_LIMIT = 10 * 1000000ULL;    // 10 s
   static const uint64 DEFAULT_MEMORY_RELEASE_INTERVAL = 1000000;                // 1 s

   // Whether the server writes its optional log lines (on by default).
   void SetDoLogging(bool doLogging) {_doLogging = doLogging;}
   bool GetDoLogging() const {return _doLogging;}

   // Called by ComputerSleepStarting() and ComputerSleepEnded().
   void SetComputerIsAboutToSleep(bool aboutToSleep);
   bool IsComputerAboutToSleep() const {return _isComputerAsleep;}

   Message & GetCentralState() {return _centralState;}
   const Hashtable<String, AbstractReflectSessionRef> & GetSessions() const {return _sessions;}
   const Hashtable<uint32, AbstractReflectSessionRef> & GetSessionsByIDNumber() const {return _sessionsByIDNumber;}
   AbstractReflectSessionRef GetSession(uint32 id) const {return _sessionsByIDNumber.GetWithDefault(id);}
   AbstractReflectSessionRef GetSession(const String & idString) const {return _sessions.GetWithDefault(idString);}
   const Hashtable<IPAddressAndPort, ReflectSessionFactoryRef> & GetFactories() const {return _factories;}
   ReflectSessionFactoryRef GetFactory(uint16 port) const {return _factories.GetWithDefault(IPAddressAndPort(invalidAddress, port));}
   uint64 GetServerStartTime() const {return _serverStartedAt;}
   uint64 GetServerSessionID() const {return _serverSessionID;}

protected:
   // Accepts one connection on (acceptSocket) and adds the session (factory)
   // makes for it. Errors: "Accept() failed", "GetPeerIPAddress() failed",
   // B_ACCESS_DENIED (the factory refused), or the error of adding the session.
   status_t DoAccept(const IPAddressAndPort & key, const ConstSocketRef & acceptSocket, ReflectSessionFactory * factory);

   // One debug line about a failed accept (only while logging is enabled).
   void LogAcceptFailed(int logLevel, const char * what, const char * ipText, const IPAddressAndPort & where);

private:
   friend class AbstractReflectSession;

   typedef Hashtable<AbstractSessionIOPolicyRef, Void> PolicySet;

   status_t StartUp();
   void LogListeningPorts() const;
   status_t InstallSignalHandlerSession();
   void PreparePass(uint64 now, uint64 & next);
   bool WatchSessionSocket(AbstractReflectSession * session, int fd, bool forWriting);
   void RunSessions();

   // False when (session) has nothing to do in this pass: no pulse due by
   // (now), no descriptor ready, no input read ahead, no output stall to
   // watch. Such sessions are skipped without further cost.
   bool SessionHasWorkThisPass(const AbstractReflectSession & session, uint64 now) const;
   void RunFactories();
   uint32 CheckPolicy(const AbstractSessionIOPolicyRef & policy, const PolicyHolder & holder, uint64 now);
   void LogConnectionFailure(AbstractReflectSession * session, bool wasConnecting, const char * direction);
   void ResetConnectFields(AbstractReflectSession * session);

   // The defences against clients that send too much, too slowly or never
   // read: the defaults given to an accepted session's gateway, the check
   // that ends a session past its limits (true when it did), and handing
   // freed heap back once sessions have ended.
   void ApplyDefaultLimits(AbstractMessageIOGateway * gw) const;
   bool EndSessionOverLimits(AbstractReflectSession * session, uint64 now);
   void ReleaseMemoryIfDue(uint64 now, uint64 & next);

   // Ended sessions' long outgoing queues are let go of a slice per pass
   // (freeing a backlog of millions of messages at once would stall every
   // client); true while some is left.
   bool ReleaseBacklogSlice();
   void TakeOverBacklog(AbstractReflectSession * session);

   Hashtable<IPAddressAndPort, ReflectSessionFactoryRef> _factories;
   Hashtable<IPAddressAndPort, ConstSocketRef> _factorySockets;
   Queue<ReflectSessionFactoryRef> _lameDuckFactories;
   Message _centralState;
   Hashtable<String, AbstractReflectSessionRef> _sessions;
   Hashtable<uint32, AbstractReflectSessionRef> _sessionsByIDNumber;
   Hashtable<String, AbstractReflectSessionRef> _lameDuckSessions;
   bool _keepServerGoing;
   uint64 _serverStartedAt;
   bool _doLogging;
   uint32 _listenBacklog;
   uint32 _maxAcceptsPerPass;
   uint64 _maxAcceptTimePerPass;
   uint32 _maxBytesPerSessionPass;
   uint32 _maxMessagesPerSessionPass;
   uint64 _maxTimePerSessionPass;
   uint32 _defaultMaxIncomingMessageSize;
   uint32 _defaultMaxIncomingMessageFields;
   uint32 _defaultMaxIncomingMessageDepth;
   uint32 _defaultMaxOutputQueueBytes;
   uint64 _defaultIncompleteFrameTimeLimit;
   uint64 _memoryReleaseInterval;
   bool _memoryReleaseDue;        // sessions ended since the last release
   Queue<Queue<MessageRef> > _backlogsToRelease;
   uint64 _lastMemoryReleaseAt;
   uint64 _serverSessionID;
   Hashtable<IPAddress, String> _remapIPs;   // display names for peer addresses; nothing fills it yet
   SocketMultiplexer _multiplexer;
   ConstByteBufferRef _publicKey;
   ConstByteBufferRef _privateKey;
   String _pskUserName;
   String _pskPassword;
   int32 _doAcceptNesting;
   int32 _connectNesting;
   bool _isComputerAsleep;
   Hashtable<String, bool> _sessionsToReconnectOnWake;
   PolicySet _policies;   // the policies met in the current pass

   // Sessions whose output queue filled during the current pass: they write
   // at its end instead of waiting a whole pass for a writable socket.
   void SessionHasNewOutput(AbstractReflectSession * session);
   void WriteNewOutput();
   bool _collectNewOutput = false;
   Queue<AbstractReflectSessionRef> _sessionsWithNewOutput;
};

typedef Ref<ReflectServer> ReflectServerRef;

} // namespace tessel

#endif
