#include "tessel/system/ThreadPool.h"

#include <stdio.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

// The message that wakes a pool thread for its next batch: one shared empty
// message for the whole run, referenced without a count.
static MessageRef GetStartMessage()
{
   static Message _startMessage;
   return MessageRef(&_startMessage, false);
}

IThreadPoolClient::IThreadPoolClient(ThreadPool * optPool) : _attachedPool(nullptr)
{
   SetThreadPool(optPool);
}

void IThreadPoolClient::SetThreadPool(ThreadPool * pool)
{
   ThreadPool * oldPool = _attachedPool.load();
   if (pool == oldPool) return;

   if (oldPool) oldPool->UnregisterClient(this);
   _attachedPool.store(pool);
   if (pool) pool->RegisterClient(this);
}

status_t IThreadPoolClient::SendMessageToThreadPool(const MessageRef & msg)
{
   ThreadPool * pool = _attachedPool.load();
   if (pool == nullptr) return B_BAD_OBJECT;
   if (!msg) return B_BAD_ARGUMENT;
   return pool->SendMessageToThreadPool(this, msg);
}

ThreadPool::ThreadPool(uint32 maxThreadCount)
   : _maxThreadCount(maxThreadCount)
   , _shuttingDown(false)
   , _threadIDCounter(0)
{
   (void) _availableThreads.EnsureSize(_maxThreadCount);
   (void) _activeThreads.EnsureSize(_maxThreadCount);
}

ThreadPool::~ThreadPool()
{
   (void) Shutdown();
}

void ThreadPool::RecycleObject(void * /*obj*/)
{
   // A pool hands out no objects.
}

uint32 ThreadPool::FlushCachedObjects()
{
   return Shutdown();
}

void ThreadPool::PrintToStream() const
{
   printf("ThreadPool %p:  _maxThreadCount=%u, _shuttingDown=%i, _threadIDCounter=%u, _availableThreads=%u, _activeThreads=%u, _registeredClients=%u, _pendingMessages=%u, _deferredMessages=%u, _waitingForCompletion=%u\n",
          static_cast<const void *>(this), _maxThreadCount, _shuttingDown ? 1 : 0, _threadIDCounter,
          _availableThreads.GetNumItems(), _activeThreads.GetNumItems(), _registeredClients.GetNumItems(),
          _pendingMessages.GetNumItems(), _deferredMessages.GetNumItems(), _waitingForCompletion.GetNumItems());
}

status_t ThreadPool::StartInternalThread(Thread & thread)
{
   return thread.StartInternalThread();
}

void ThreadPool::RegisterClient(IThreadPoolClient * client)
{
   MutexGuard mg(_lock);
   (void) _registeredClients.Put(client, false);
}

void ThreadPool::UnregisterClient(IThreadPoolClient * client)
{
   ConstSocketRef waitSocket;
   {
      MutexGuard mg(_lock);

      // After Shutdown() nothing dispatches any more, so waiting for the
      // client's messages would never end.
      if ((!_shuttingDown) && (DoesClientHaveMessagesOutstandingUnsafe(client)))
      {
         ConstSocketRef poolSocket;
         if (CreateConnectedSocketPair(waitSocket, poolSocket, true).IsError())
         {
            printf("ThreadPool::UnregisterClient:  Couldn't set up socket pair for shutdown notification!\n");
         }
         else if (_waitingForCompletion.Put(client, poolSocket).IsError())
         {
            TWARN_OUT_OF_MEMORY;
            waitSocket.Reset();
         }
      }
   }

   if (waitSocket)
   {
      // Returns when the pool drops its end: the client's last batch is done,
      // or the pool shut down.
      uint8 junk;
      (void) ReadData(waitSocket, &junk, 1, true);
   }

   MutexGuard mg(_lock);
   (void) _registeredClients.Remove(client);
   (void) _pendingMessages.Remove(client);
   (void) _deferredMessages.Remove(client);
   (void) _waitingForCompletion.Remove(client);
}

status_t ThreadPool::SendMessageToThreadPool(IThreadPoolClient * client, const MessageRef & msg)
{
   MutexGuard mg(_lock);

   const bool * busy = _registeredClients.Get(client);
   if (busy == nullptr) return B_BAD_ARGUMENT;

   Queue<MessageRef> * q = (*busy ? _deferredMessages : _pendingMessages).GetOrPut(client);
   if (q == nullptr) TRETURN_OUT_OF_MEMORY;
   if (q->AddTail(msg) == nullptr) return B_OUT_OF_MEMORY;

   // A client whose pending queue already held messages is already waiting for a thread.
   if ((!*busy) && (q->GetNumItems() == 1)) DispatchPendingMessagesUnsafe();
   return B_NO_ERROR;
}

bool ThreadPool::DoesClientHaveMessagesOutstandingUnsafe(IThreadPoolClient * client) const
{
   const bool * busy = _registeredClients.Get(client);
   if ((busy) && (*busy)) return true;

   const Queue<MessageRef> * pending = _pendingMessages.Get(client);
   if ((pending) && (pending->HasItems())) return true;

   const Queue<MessageRef> * deferred = _deferredMessages.Get(client);
   return ((deferred) && (deferred->HasItems()));
}

void ThreadPool::DispatchPendingMessagesUnsafe()
{
   if (_shuttingDown) return;

   while (_pendingMessages.HasItems())
   {
      IThreadPoolClient * client = *_pendingMessages.GetFirstKey();
      Queue<MessageRef> & queue = *_pendingMessages.GetFirstValue();
      if ((!_registeredClients.ContainsKey(client)) || (queue.IsEmpty()))
      {
         (void) _pendingMessages.RemoveFirst();
         continue;
      }

      if (_availableThreads.IsEmpty())
      {
         if (_activeThreads.GetNumItems() >= _maxThreadCount) return;   // the batch waits for a thread to finish

         const uint32 newID = _threadIDCounter++;
         ThreadPoolThread * newThread = new (std::nothrow) ThreadPoolThread(this, newID);
         if (newThread == nullptr) {TWARN_OUT_OF_MEMORY; return;}
         ThreadPoolThreadRef threadRef(newThread);

         const status_t ret = StartInternalThread(*newThread);
         if (ret.IsError())
         {
            LogTime(TESSEL_LOG_ERROR, "ThreadPool:  Error launching thread! [%s]\n", ret.GetDescription());
            return;
         }
         if (_availableThreads.Put(newID, threadRef).IsError())
         {
            newThread->ShutdownInternalThread(true);
            return;
         }
      }

      const uint32 threadID = *_availableThreads.GetLastKey();
      ThreadPoolThreadRef threadRef = *_availableThreads.GetLastValue();
      if (_availableThreads.MoveEntryToTable(threadID, _activeThreads).IsError()) return;

      if (threadRef->SendMessagesToInternalThread(client, queue).IsError())
      {
         // The batch is back in the client's pending queue; the thread goes
         // back to the idle ones and the batch waits for the next trigger.
         (void) _activeThreads.MoveEntryToTable(threadID, _availableThreads);
         return;
      }

      (void) _registeredClients.Put(client, true);
      (void) _pendingMessages.Remove(client);
   }
}

void ThreadPool::ThreadFinishedProcessingClientMessages(uint32 threadID, IThreadPoolClient * client)
{
   MutexGuard mg(_lock);
   if (_shuttingDown) return;

   bool * busy = _registeredClients.Get(client);
   if (busy)
   {
      *busy = false;

      // The messages that arrived during the batch become the next batch.
      Queue<MessageRef> * deferred = _deferredMessages.Get(client);
      if ((deferred) && (deferred->HasItems()))
      {
         Queue<MessageRef> * pending = _pendingMessages.GetOrPut(client);
         if (pending) pending->SwapContents(*deferred);
                 else TWARN_OUT_OF_MEMORY;
      }
   }

   (void) _activeThreads.MoveEntryToTable(threadID, _availableThreads);
   DispatchPendingMessagesUnsafe();

   // Dropping the pool's socket wakes the thread waiting in UnregisterClient().
   if ((!DoesClientHaveMessagesOutstandingUnsafe(client)) && (_waitingForCompletion.ContainsKey(client))) (void) _waitingForCompletion.Remove(client);
}

uint32 ThreadPool::Shutdown()
{
   // The threads are joined without holding _lock: a thread finishing its
   // batch needs the lock to report the end of it.
   Queue<ThreadPoolThreadRef> toJoin;
   {
      MutexGuard mg(_lock);
      const bool firstCall = !_shuttingDown;
      _shuttingDown = true;
      if (firstCall)
      {
         for (HashtableIterator<uint32, ThreadPoolThreadRef> iter(_availableThreads); iter.HasData(); iter++) (void) toJoin.AddTail(iter.GetValue());
         for (HashtableIterator<uint32, ThreadPoolThreadRef> iter(_activeThreads);    iter.HasData(); iter++) (void) toJoin.AddTail(iter.GetValue());
      }
   }

   for (uint32 i = 0; i < toJoin.GetNumItems(); i++) toJoin[i]->ShutdownInternalThread(true);
   toJoin.Clear();

   uint32 numDropped;
   Hashtable<uint32, ThreadPoolThreadRef> doomedAvailable, doomedActive;
   Hashtable<IThreadPoolClient *, ConstSocketRef> doomedSockets;
   {
      MutexGuard mg(_lock);
      for (HashtableIterator<IThreadPoolClient *, bool> iter(_registeredClients); iter.HasData(); iter++) iter.GetKey()->_attachedPool.store(nullptr);

      numDropped = _availableThreads.GetNumItems() + _activeThreads.GetNumItems() + _registeredClients.GetNumItems()
                 + _pendingMessages.GetNumItems() + _deferredMessages.GetNumItems() + _waitingForCompletion.GetNumItems();

      // Threads and sockets are let go after the lock is released.
      doomedAvailable.SwapContents(_availableThreads);
      doomedActive.SwapContents(_activeThreads);
      doomedSockets.SwapContents(_waitingForCompletion);
      _registeredClients.Clear();
      _pendingMessages.Clear();
      _deferredMessages.Clear();
   }
   return numDropped;
}

status_t ThreadPool::ThreadPoolThread::SendMessagesToInternalThread(IThreadPoolClient * client, Queue<MessageRef> & messages)
{
   _servedClient = client;
   _batch.SwapContents(messages);

   const status_t ret = SendMessageToInternalThread(GetStartMessage());
   if (ret.IsError())
   {
      _servedClient = nullptr;
      _batch.SwapContents(messages);
   }
   return ret;
}

status_t ThreadPool::ThreadPoolThread::MessageReceivedFromOwner(const MessageRef & msg, uint32 /*numLeft*/)
{
   if (!msg) return B_ERROR;   // the stop request

   IThreadPoolClient * client = _servedClient;
   if (client == nullptr) return B_NO_ERROR;

   // The pool's lock is not held here: clients may send more messages, which
   // collect as their next batch.
   while (_batch.HasItems())
   {
      client->MessageReceivedFromThreadPool(_batch.Head(), _batch.GetNumItems() - 1);
      (void) _batch.RemoveHead();
   }

   _servedClient = nullptr;
   _owningPool->ThreadFinishedProcessingClientMessages(_poolThreadID, client);
   return B_NO_ERROR;
}

} // namespace tessel
