#ifndef TESSEL_SYSTEM_THREAD_H
#define TESSEL_SYSTEM_THREAD_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tessel/message/Message.h"
#include "tessel/system/Mutex.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/CallbackMechanism.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/Socket.h"
#include "tessel/util/SocketMultiplexer.h"

namespace tessel {

// The result of a wait that found no message but saw one of the waiting side's
// watched sockets become ready.
constexpr status_t B_IO_READY("I/O Ready");

// Which condition a watched socket is watched for.
enum {
   THREAD_SOCKET_SET_READ = 0,
   THREAD_SOCKET_SET_WRITE,
   THREAD_SOCKET_SET_EXCEPTION,
   NUM_THREAD_SOCKET_SETS
};

// Priority levels of SetThreadPriority(): 0 is the lowest, 8 the highest,
// -1 leaves the scheduler's default alone.
enum {
   THREAD_PRIORITY_UNSPECIFIED = -1,
   THREAD_PRIORITY_LOWEST = 0,
   THREAD_PRIORITY_NORMAL = 4,
   THREAD_PRIORITY_HIGHEST = 8
};

// The base of every worker thread. One owner thread creates and drives the
// object; the object runs one internal thread, and the two exchange Messages
// through two queues, one per direction, each with its own lock. A message put
// into an empty queue wakes the receiver: by one byte written into a connected
// socket pair (socket mode, the receiver can also wait on sockets of its own),
// or through a condition variable (condition mode, no descriptors). A burst of
// messages therefore costs one wake-up, and the receiver empties the queue
// before it waits again. A null message asks the internal thread to stop.
//
//    class Worker : public Thread
//    {
//    protected:
//       virtual status_t MessageReceivedFromOwner(const MessageRef & msg, uint32 numLeft)
//       {
//          if (!msg) return B_ERROR;     // the stop request
//          ... work ...
//          return SendMessageToOwner(reply);
//       }
//    };
//
//    Worker w;  w.StartInternalThread();  w.SendMessageToInternalThread(job);
//    ...  w.GetNextReplyFromInternalThread(reply, GetRunTime64() + timeout);
//    w.ShutdownInternalThread();   // always before the object is destroyed
//
// Built on POSIX threads: a suggested stack size is applied when the thread is
// created, and priority levels are mapped onto the scheduler's range.
class Thread : public ICallbackSubscriber, private CountedObject<Thread>
{
public:
   // (useWakeupSockets) chooses socket mode (true) or condition mode (false).
   // (optCallbackMechanism), when given, is asked to call DispatchCallbacks()
   // in the owner's dispatch thread whenever the internal thread signals the
   // owner. Creates no socket and no thread.
   explicit Thread(bool useWakeupSockets = true, ICallbackMechanism * optCallbackMechanism = nullptr);

   // Closes the wake-up sockets. Does not stop the internal thread: the owner
   // (or the subclass's destructor) shuts it down and joins it first.
   virtual ~Thread();

   // Called by the callback mechanism in the owner's dispatch thread after
   // SignalOwner(): hands every queued reply to MessageReceivedFromInternalThread().
   virtual void DispatchCallbacks(uint32 eventTypeBits);

   // Starts the internal thread. B_BAD_OBJECT when it already runs or when the
   // wake-up sockets cannot be made; the platform's error text when the thread
   // cannot be created. Messages queued before the start are handled after it.
   virtual status_t StartInternalThread();

   // Queues the stop request (a null message). With (waitForThread) also joins
   // the thread and closes the wake-up sockets. Does nothing while no thread runs.
   // Messages queued behind the stop request stay for the next start.
   virtual void ShutdownInternalThread(bool waitForThread = true);

   // Joins the internal thread without asking it to stop. B_BAD_OBJECT when
   // none runs; the platform's error text when the join fails (the thread
   // counts as stopped all the same).
   status_t WaitForInternalThreadToExit();

   // Appends (msg) (null included) to the internal thread's queue and wakes
   // the thread when the queue was empty. B_LOCK_FAILED or B_OUT_OF_MEMORY.
   // May be called from any thread.
   virtual status_t SendMessageToInternalThread(const MessageRef & msg);

   // Takes the oldest reply into (retMsg), waiting until the run time reaches
   // (wakeupTime) (0: no wait; TIME_FOREVER: no limit). (optNumLeft) gets the
   // number of replies still queued. B_TIMED_OUT when none came; B_IO_READY
   // when a watched owner socket became ready instead; B_IO_ERROR, B_BAD_OBJECT
   // or B_LOCK_FAILED on failure. May return B_TIMED_OUT early after a stale
   // wake-up; callers that wait without limit simply wait again.
   virtual status_t GetNextReplyFromInternalThread(MessageRef & retMsg, uint64 wakeupTime = 0, uint32 * optNumLeft = nullptr);

   // Owner-side waits also watch (sock) for set THREAD_SOCKET_SET_*; after each
   // wait the socket's entry in GetOwnerSocketSet() says whether it was ready.
   // B_BAD_ARGUMENT for a null socket, B_OUT_OF_MEMORY.
   virtual status_t WatchOwnerSocket(const ConstSocketRef & sock, uint32 socketSet = THREAD_SOCKET_SET_READ);

   // Stops watching (sock); B_DATA_NOT_FOUND when it was not watched.
   virtual status_t UnwatchOwnerSocket(const ConstSocketRef & sock, uint32 socketSet = THREAD_SOCKET_SET_READ);

   // Stops watching every socket of the set.
   virtual void UnwatchAllOwnerSockets(uint32 socketSet = THREAD_SOCKET_SET_READ);

   // The owner's watched sockets of one set, each with its readiness after the
   // last owner-side wait.
   const Hashtable<ConstSocketRef, bool> & GetOwnerSocketSet(uint32 socketSet) const {return _sides[OWNER_SIDE]._watchedSockets[socketSet];}

   // The internal side's socket of the wake-up pair (made on first demand); a
   // null reference in condition mode or when the pair cannot be made.
   ConstSocketRef GetInternalThreadWakeupSocket();

   // The owner side's socket of the pair: readable whenever the internal
   // thread signals the owner; an owner with an event loop of its own watches it.
   ConstSocketRef GetOwnerWakeupSocket();

   // Locks the internal thread's queue and returns it (null when the lock
   // fails); UnlockMessageQueue() releases it.
   Queue<MessageRef> * LockAndReturnMessageQueue();
   status_t UnlockMessageQueue();

   // The same for the owner's reply queue.
   Queue<MessageRef> * LockAndReturnReplyQueue();
   status_t UnlockReplyQueue();

   // True while the thread runs and the caller is the internal thread.
   bool IsCallerInternalThread() const;

   // True from a successful start until the thread has been joined.
   bool IsInternalThreadRunning() const {return _running.load();}

   // Requests priority level (priority) (0..8, or -1 for the default). Applied
   // at once while the thread runs (its failure is returned and nothing is
   // stored), otherwise when the thread starts. A call racing with the start
   // still wins: the thread applies its level and this call applies its own
   // under one lock, in either order, so the last one requested holds.
   status_t SetThreadPriority(int32 priority);
   int32 GetThreadPriority() const {return _priority.load();}

   // Stack size in bytes to give the internal thread when it is created, and
   // the limit CheckThreadStackUsage() enforces; 0 = the platform's default.
   void SetSuggestedStackSize(uint32 numBytes) {_suggestedStackBytes = numBytes;}
   uint32 GetSuggestedStackSize() const {return _suggestedStackBytes;}

   // How much stack the internal thread has used, in 4-byte units; 0 unless
   // called by the running internal thread.
   uint32 GetCurrentStackUsage() const;

   // The Thread whose internal thread is the caller, or null.
   static Thread * GetCurrentThread();

   // The caller's platform thread identity.
   static pthread_t GetCurrentThreadKey() {return pthread_self();}

protected:
   // Hook for subclasses, called by DispatchCallbacks() once per reply with the
   // number of replies still queued. The base does nothing.
   virtual void MessageReceivedFromInternalThread(const MessageRef & msg, uint32 numLeft);

   // Called by the default body once per message from the owner. The base
   // returns B_ERROR for a null message (which ends the body) and success for
   // anything else.
   virtual status_t MessageReceivedFromOwner(const MessageRef & msg, uint32 numLeft);

   // The internal thread's body. The base waits for each message without limit
   // and hands it to MessageReceivedFromOwner() until that returns an error.
   virtual void InternalThreadEntry();

   // The internal thread's counterpart of GetNextReplyFromInternalThread().
   virtual status_t WaitForNextMessageFromOwner(MessageRef & retMsg, uint64 wakeupTime = TIME_FOREVER, uint32 * optNumLeft = nullptr);

   // Wakes the internal thread.
   virtual void SignalInternalThread();

   // Wakes the owner, then asks the callback mechanism (when there is one) to
   // call DispatchCallbacks() in the owner's dispatch thread. Called in the
   // internal thread (or whichever thread sends to the owner).
   virtual void SignalOwner();

   // The internal side's versions of the watch operations.
   virtual status_t WatchInternalThreadSocket(const ConstSocketRef & sock, uint32 socketSet = THREAD_SOCKET_SET_READ);
   virtual status_t UnwatchInternalThreadSocket(const ConstSocketRef & sock, uint32 socketSet = THREAD_SOCKET_SET_READ);
   virtual void UnwatchAllInternalThreadSockets(uint32 socketSet = THREAD_SOCKET_SET_READ);
   const Hashtable<ConstSocketRef, bool> & GetInternalThreadSocketSet(uint32 socketSet) const {return _sides[INTERNAL_SIDE]._watchedSockets[socketSet];}

   // Appends (msg) to the owner's reply queue and signals the owner when the
   // queue was empty. May be called from any thread.
   status_t SendMessageToOwner(const MessageRef & msg);

   // Releases both wake-up sockets (socket mode only), so the next start makes
   // a new pair.
   void CloseSockets();

private:
   enum {INTERNAL_SIDE = 0, OWNER_SIDE = 1};

   // The pending-signal record of condition mode.
   struct WakeupCondition
   {
      WakeupCondition() : _pendingCount(0) {/* empty */}
      uint32 _pendingCount;
      std::condition_variable _condition;
      std::mutex _mutex;
   };

   // What one side of the thread waits on: its queue, its end of the socket
   // pair, the sockets it watches and its condition record.
   struct ThreadSpecificData
   {
      Mutex _lock;                                          // guards _queue only
      ConstSocketRef _wakeupSocket;
      Queue<MessageRef> _queue;
      Hashtable<ConstSocketRef, bool> _watchedSockets[NUM_THREAD_SOCKET_SETS];
      SocketMultiplexer _waiter;
      WakeupCondition _wakeupCondition;
   };

   static void * InternalThreadEntryFunc(void * self);
   void InternalThreadEntryAux();

   ConstSocketRef GetThreadWakeupSocketAux(ThreadSpecificData & tsd);
   status_t EnsureWakeupSocketsCreated();
   status_t SendMessageAux(int whichSide, const MessageRef & msg);
   status_t WaitForNextMessageAux(ThreadSpecificData & tsd, MessageRef & retMsg, uint64 wakeupTime, uint32 * optNumLeft);
   void SignalAux(int whichSide);
   status_t ApplyPriority(pthread_t handle, int32 priority) const;

   const bool _useWakeupSockets;
   bool _wakeupSocketsCreated;
   ThreadSpecificData _sides[2];
   std::atomic<bool> _running;
   pthread_t _thread;
   uint32 _suggestedStackBytes;
   std::atomic<const void *> _stackBase;   // written by the internal thread, read by anyone
   std::atomic<int32> _priority;
   std::mutex _priorityLock;               // orders applying a level against storing it

   friend void CheckThreadStackUsage(const char * fileName, uint32 line);
};

// Called at deep points of a thread's code: when the calling Thread has a
// suggested stack size and its internal thread has used more than that, logs
// the overrun with a stack trace and aborts the process. From a thread not
// started by a Thread it only prints a warning.
void CheckThreadStackUsage(const char * fileName, uint32 line);

#define TCHECK_STACK_USAGE tessel::CheckThreadStackUsage(__FILE__, __LINE__)

} // namespace tessel

#endif
