#ifndef TESSEL_SYSTEM_THREADPOOL_H
#define TESSEL_SYSTEM_THREADPOOL_H

#include <atomic>

#include "tessel/system/Thread.h"
#include "tessel/util/AbstractObjectManager.h"

namespace tessel {

class ThreadPool;

// Anything that hands messages to a ThreadPool to have them handled in one of
// the pool's threads. The pool handles one client's messages one at a time, in
// the order they were sent; different clients run in parallel.
//
//    class Writer : public IThreadPoolClient
//    {
//    public:
//       explicit Writer(ThreadPool * pool) : IThreadPoolClient(pool) {}
//       ~Writer() {SetThreadPool(nullptr);}   // waits for our outstanding messages
//       virtual void MessageReceivedFromThreadPool(const MessageRef & msg, uint32 numLeft) {...}
//    };
class IThreadPoolClient
{
public:
   // Attaches to (optPool) when it is not null.
   explicit IThreadPoolClient(ThreadPool * optPool = nullptr);

   // Does nothing: a derived client calls SetThreadPool(nullptr) in its own
   // destructor, since a client must not be destroyed while still attached.
   virtual ~IThreadPoolClient() {/* empty */}

   IThreadPoolClient(const IThreadPoolClient &) = delete;
   IThreadPoolClient & operator=(const IThreadPoolClient &) = delete;

   // Moves the client to (pool) (null: detached). Leaving a pool blocks until
   // every message already sent to it has been handled, so it must not be
   // called from the pool thread that is handling this client.
   void SetThreadPool(ThreadPool * pool);

   // The pool the client is attached to, or null.
   ThreadPool * GetThreadPool() const {return _attachedPool.load();}

   // Queues (msg) for MessageReceivedFromThreadPool() in a pool thread.
   // B_BAD_OBJECT when not attached, B_BAD_ARGUMENT for a null message.
   status_t SendMessageToThreadPool(const MessageRef & msg);

   // Called in a pool thread, once per message, in sending order; (numLeft)
   // is the number of messages of the current batch that follow this one.
   virtual void MessageReceivedFromThreadPool(const MessageRef & msg, uint32 numLeft) = 0;

private:
   friend class ThreadPool;

   std::atomic<ThreadPool *> _attachedPool;   // cleared by the pool when it shuts down
};

// Runs the messages of many clients on at most a fixed number of threads.
// Threads are made when a batch is waiting and none is idle, and kept for
// reuse until Shutdown(); the most recently idled thread is reused first.
// Messages that arrive while their client's batch is being handled collect
// and become that client's next batch, so a burst costs one hand-over.
//
// A pool is also an object recycler, so the process-wide flush of recyclers
// (at the end of the program's set-up object) shuts it down.
class ThreadPool : private AbstractObjectRecycler, private CountedObject<ThreadPool>
{
public:
   // Creates no thread yet.
   explicit ThreadPool(uint32 maxThreadCount = 16);

   // Shuts the pool down.
   virtual ~ThreadPool();

   // Stops every pool thread (a batch in progress is finished first), detaches
   // every client and drops every queued message. Returns the number of table
   // entries dropped; 0 on a second call.
   uint32 Shutdown();

   uint32 GetMaxThreadCount() const {return _maxThreadCount;}

   // Prints one status line to standard output (a snapshot, read without the lock).
   virtual void PrintToStream() const;

   // Enters (client) as idle. Called by IThreadPoolClient::SetThreadPool().
   void RegisterClient(IThreadPoolClient * client);

   // Removes (client), first waiting until its outstanding messages have been
   // handled (not after Shutdown(), when nothing would handle them). Called by
   // IThreadPoolClient::SetThreadPool().
   void UnregisterClient(IThreadPoolClient * client);

   // Queues (msg) for (client). B_BAD_ARGUMENT when the client is not
   // registered, B_OUT_OF_MEMORY.
   status_t SendMessageToThreadPool(IThreadPoolClient * client, const MessageRef & msg);

protected:
   // Starts a new pool thread; a subclass adjusts the thread first (its
   // suggested stack size, say). The base calls its StartInternalThread().
   virtual status_t StartInternalThread(Thread & thread);

private:
   friend class IThreadPoolClient;

   // One pool thread: handles the batch of one client at a time.
   class ThreadPoolThread : public Thread, public RefCountable
   {
   public:
      ThreadPoolThread(ThreadPool * owningPool, uint32 poolThreadID)
         : Thread(true, nullptr), _poolThreadID(poolThreadID), _owningPool(owningPool), _servedClient(nullptr) {/* empty */}
      virtual ~ThreadPoolThread() {ShutdownInternalThread();}

      // Takes over the contents of (messages) as the batch of (client) and
      // wakes the thread. On failure the contents go back to (messages).
      status_t SendMessagesToInternalThread(IThreadPoolClient * client, Queue<MessageRef> & messages);

   protected:
      virtual status_t MessageReceivedFromOwner(const MessageRef & msg, uint32 numLeft);

   private:
      const uint32 _poolThreadID;
      ThreadPool * _owningPool;
      IThreadPoolClient * _servedClient;
      Queue<MessageRef> _batch;
   };
   typedef Ref<ThreadPoolThread> ThreadPoolThreadRef;

   virtual void RecycleObject(void * obj);
   virtual uint32 FlushCachedObjects();

   bool DoesClientHaveMessagesOutstandingUnsafe(IThreadPoolClient * client) const;
   void DispatchPendingMessagesUnsafe();
   void ThreadFinishedProcessingClientMessages(uint32 threadID, IThreadPoolClient * client);

   const uint32 _maxThreadCount;
   Mutex _lock;
   bool _shuttingDown;
   uint32 _threadIDCounter;
   Hashtable<uint32, ThreadPoolThreadRef> _availableThreads;
   Hashtable<uint32, ThreadPoolThreadRef> _activeThreads;
   Hashtable<IThreadPoolClient *, bool> _registeredClients;                // true while busy
   Hashtable<IThreadPoolClient *, Queue<MessageRef>> _pendingMessages;
   Hashtable<IThreadPoolClient *, Queue<MessageRef>> _deferredMessages;
   Hashtable<IThreadPoolClient *, ConstSocketRef> _waitingForCompletion;
};

} // namespace tessel

#endif
