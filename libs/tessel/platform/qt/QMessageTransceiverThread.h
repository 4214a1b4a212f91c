#ifndef TESSEL_PLATFORM_QT_QMESSAGETRANSCEIVERTHREAD_H
#define TESSEL_PLATFORM_QT_QMESSAGETRANSCEIVERTHREAD_H

#include <QEvent>
#include <QObject>

#include "tessel/system/MessageTransceiverThread.h"

namespace tessel {

class QMessageTransceiverHandler;
class QMessageTransceiverThread;

// The Qt event type that tells a QMessageTransceiverThread that its network
// thread has queued events for it. It carries nothing.
enum {QMTT_SIGNAL_EVENT = 15837};

// Where a QMessageTransceiverHandler gets the thread its session runs in: a
// QMessageTransceiverThread for itself, or a QMessageTransceiverThreadPool
// that spreads handlers over several threads.
class IMessageTransceiverMaster
{
public:
   virtual ~IMessageTransceiverMaster() {/* empty */}

   // The thread the next handler's session is to run in, or null.
   virtual QMessageTransceiverThread * ObtainThread() = 0;

   // Binds (handler) to (session), which runs (or is about to run) in (thread).
   virtual status_t RegisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, const ThreadWorkerSessionRef & session) = 0;

   // Undoes the binding; ends the handler's open batch when asked.
   virtual void UnregisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, bool emitEndMessageBatchIfNecessary) = 0;
};

// A MessageTransceiverThread that reports its network events as Qt signals in
// the thread that owns the object (normally the GUI thread). When the network
// thread queues events it posts one QMTT_SIGNAL_EVENT to the object; the
// owner's event loop delivers it, and the object then reads every pending
// event and emits one signal per event, with the incoming messages of one pass
// bracketed by BeginMessageBatch() and EndMessageBatch(). Events of sessions
// that have a QMessageTransceiverHandler are also routed to that handler.
//
// The object, its handler table and its handlers belong to the owning thread
// and carry no locks; that thread must run a Qt event loop. Signal receivers
// connected directly run inside the pass and may reset or delete handlers, or
// reset the thread.
class QMessageTransceiverThread : public QObject, public MessageTransceiverThread, public IMessageTransceiverMaster, private CountedObject<QMessageTransceiverThread>
{
   Q_OBJECT

public:
   // (name), when given, becomes the Qt object name.
   explicit QMessageTransceiverThread(QObject * parent = nullptr, const char * name = nullptr);

   // Stops the network thread, then unregisters the remaining handlers
   // silently; the handlers may outlive the thread.
   virtual ~QMessageTransceiverThread();

   // Handles QMTT_SIGNAL_EVENT; everything else goes to QObject.
   virtual bool event(QEvent * e) override;

   // Returns this thread: a handler set up with a thread as its master uses it.
   virtual QMessageTransceiverThread * ObtainThread() override {return this;}

   // Binds (handler) to (session) in this thread's handler table (a call for
   // another thread is passed on to it). B_BAD_ARGUMENT for a null session or
   // a negative id, B_OUT_OF_MEMORY.
   virtual status_t RegisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, const ThreadWorkerSessionRef & session) override;

   // Removes (handler) from the table (found by its session id) and asks the
   // network thread to end its session; always clears its registration.
   virtual void UnregisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, bool emitEndMessageBatchIfNecessary) override;

   // Takes (handler) out of the current pass's list of handlers with an open
   // batch, emitting its EndMessageBatch() when (emitEndMessageBatch) is true.
   void RemoveFromSeenList(QMessageTransceiverHandler * handler, bool emitEndMessageBatch);

   // How many handlers are registered with this thread.
   uint32 GetNumRegisteredHandlers() const {return _handlers.GetNumItems();}

signals:
   void BeginMessageBatch();
   void MessageReceived(const MessageRef & msg, const String & sessionID);
   void EndMessageBatch();
   void SessionAccepted(const String & sessionID, uint32 factoryID, const IPAddressAndPort & iap);
   void SessionAttached(const String & sessionID);
   void SessionConnected(const String & sessionID, const IPAddressAndPort & connectedTo);
   void SessionDisconnected(const String & sessionID);
   void SessionDetached(const String & sessionID);
   void FactoryAttached(uint32 factoryID);
   void FactoryDetached(uint32 factoryID);
   void ServerExited();
   void OutputQueuesDrained(const MessageRef & ref);
   void InternalThreadEvent(uint32 code, const MessageRef & optMsg, const String & optFromSession, uint32 optFromFactory);

public slots:
   // As MessageTransceiverThread's; the one-argument form uses the default
   // distribution path.
   virtual status_t SendMessageToSessions(const MessageRef & msgRef, const String & optDistPath = String()) override;

   // Reads and dispatches every pending event (one pass). Subclasses that
   // override it call this one.
   virtual void HandleQueuedIncomingEvents();

   // Ends every open handler batch, unregisters every handler silently, then
   // resets the network thread (stops it, drops its sessions and its unread events).
   virtual void Reset() override;

protected:
   // Called in the network thread when the reply queue has just become
   // non-empty: posts one QMTT_SIGNAL_EVENT to this object.
   virtual void SignalOwner() override;

private:
   bool IsInSeenList(const QMessageTransceiverHandler * handler) const;
   void PushToSeenList(QMessageTransceiverHandler * handler);
   QMessageTransceiverHandler * PopSeenListHead();
   void ClearAllRegistrations();

   Hashtable<uint32, QMessageTransceiverHandler *> _handlers;   // by session id; not owned
   QMessageTransceiverHandler * _firstSeenHandler;              // most recent first
   QMessageTransceiverHandler * _lastSeenHandler;
};

// A QObject bound to one session of a QMessageTransceiverThread. It sets its
// session up, sends to that session alone, changes its policies and encoding,
// and emits the events of that session only, with its incoming messages of
// one pass bracketed by its own batch signals. It registers through an
// IMessageTransceiverMaster: one thread, or a pool that picks a thread.
//
//    handler.SetupAsNewConnectSession(thread, IPAddressAndPort(ip, port), ThreadWorkerSessionRef());
//    connect(&handler, &QMessageTransceiverHandler::MessageReceived, ...);
//    handler.SendMessageToSession(msg);
//
// Belongs to the thread that owns its QMessageTransceiverThread.
class QMessageTransceiverHandler : public QObject, private CountedObject<QMessageTransceiverHandler>
{
   Q_OBJECT

public:
   // (name), when given, becomes the Qt object name. Starts unregistered.
   explicit QMessageTransceiverHandler(QObject * parent = nullptr, const char * name = nullptr);

   // Reset(false): ends the session without a last batch signal.
   virtual ~QMessageTransceiverHandler();

   // Runs a session over the already connected (sock) and binds this handler
   // to it. A previous binding is dropped first. "ObtainThread() failed",
   // "CreateDefaultWorkerSession() failed", or the registration's or the
   // thread's error (the handler then stays unregistered).
   virtual status_t SetupAsNewSession(IMessageTransceiverMaster & master, const ConstSocketRef & sock, const ThreadWorkerSessionRef & optSession = ThreadWorkerSessionRef());

   // The same for a session that connects to (target) asynchronously.
   virtual status_t SetupAsNewConnectSession(IMessageTransceiverMaster & master, const IPAddressAndPort & target, const ThreadWorkerSessionRef & optSession = ThreadWorkerSessionRef(), uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);

   // The same by host name.
   virtual status_t SetupAsNewConnectSession(IMessageTransceiverMaster & master, const String & hostName, uint16 port, const ThreadWorkerSessionRef & optSession = ThreadWorkerSessionRef(), bool expandLocalhost = false, uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);

   // The operations of the thread, applied to this handler's session only.
   // B_BAD_OBJECT while unregistered.
   status_t RequestOutputQueueDrainedNotification(const MessageRef & notifyMsg, DrainTag * optDrainTag = nullptr);
   status_t SetNewInputPolicy(const AbstractSessionIOPolicyRef & policy);
   status_t SetNewOutputPolicy(const AbstractSessionIOPolicyRef & policy);
   status_t SetOutgoingMessageEncoding(int32 encoding);

   // Called by the thread for each event of this handler's session.
   void HandleIncomingEvent(uint32 code, const MessageRef & msg, const IPAddressAndPort & iap);

   // Forgets the registration (master, thread, session id, target path, seen
   // links) without any signal or command.
   void ClearRegistrationFields();

   bool IsRegistered() const {return _thread != nullptr;}
   IMessageTransceiverMaster * GetMaster() const {return _master;}
   QMessageTransceiverThread * GetThread() const {return _thread;}
   int32 GetSessionID() const {return _sessionID;}

   // "/*/" and the session id: the distribution path of exactly this session.
   const String & GetSessionTargetPath() const {return _sessionTargetPath;}

signals:
   void BeginMessageBatch();
   void MessageReceived(const MessageRef & msg);
   void EndMessageBatch();
   void SessionAttached();
   void SessionConnected(const IPAddressAndPort & connectedTo);
   void SessionDisconnected();
   void SessionDetached();
   void OutputQueueDrained(const MessageRef & drainMsg);
   void InternalHandlerEvent(uint32 code, const MessageRef & optMsg);

public slots:
   // Sends (msgRef) to this handler's session. B_BAD_OBJECT while unregistered.
   status_t SendMessageToSession(const MessageRef & msgRef);

   // Ends the session and unregisters; with (emitEndMessageBatchIfNecessary)
   // an open batch gets its EndMessageBatch() now. Nothing while unregistered.
   virtual void Reset(bool emitEndMessageBatchIfNecessary = true);

public:
   // The session used when a setup gets none. The base asks the thread.
   virtual ThreadWorkerSessionRef CreateDefaultWorkerSession(QMessageTransceiverThread & thread);

private:
   friend class QMessageTransceiverThread;
   friend class QMessageTransceiverThreadPool;

   template <class AddFunc> status_t SetupAux(IMessageTransceiverMaster & master, const ThreadWorkerSessionRef & optSession, AddFunc addSession);

   IMessageTransceiverMaster * _master;
   QMessageTransceiverThread * _thread;
   int32 _sessionID;
   String _sessionTargetPath;
   QMessageTransceiverHandler * _prevSeen;   // toward the head of the seen list
   QMessageTransceiverHandler * _nextSeen;   // toward the tail
};

// Spreads the sessions of many handlers over a growing set of
// QMessageTransceiverThreads, at most a fixed number of handlers per thread.
// Handlers set up with the pool as their master get its last thread until
// that one is full; a full thread moves to the front, a thread that drops
// below the limit to the back, so the last thread is the most recently made
// or freed one. Threads live until ShutdownAllThreads(). Not a QObject; used
// in the thread that owns its threads, without locks.
class QMessageTransceiverThreadPool : public IMessageTransceiverMaster, private CountedObject<QMessageTransceiverThreadPool>
{
public:
   explicit QMessageTransceiverThreadPool(uint32 maxSessionsPerThread);

   // Shuts every thread down.
   virtual ~QMessageTransceiverThreadPool();

   // The last thread while it has room, else a new started one; null when a
   // thread cannot be made, started or kept.
   virtual QMessageTransceiverThread * ObtainThread() override;

   // Registers with (thread), makes this pool the handler's master, and moves
   // a thread that became full to the front.
   virtual status_t RegisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, const ThreadWorkerSessionRef & session) override;

   // Unregisters from (thread) and moves it to the back when it has room again.
   virtual void UnregisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, bool emitEndMessageBatchIfNecessary) override;

   // The hook by which the pool gets a new thread (not started); the base
   // makes a plain QMessageTransceiverThread.
   virtual QMessageTransceiverThread * CreateThread();

   // Stops and deletes every thread; their handlers become unregistered.
   void ShutdownAllThreads();

   // The pool's threads, in preference order (the last one is tried first).
   const Hashtable<QMessageTransceiverThread *, Void> & GetThreads() const {return _threads;}
   uint32 GetMaxSessionsPerThread() const {return _maxSessionsPerThread;}

private:
   void DestroyThread(QMessageTransceiverThread * thread);

   const uint32 _maxSessionsPerThread;
   Hashtable<QMessageTransceiverThread *, Void> _threads;
};

} // namespace tessel

#endif
