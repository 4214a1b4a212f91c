#include "tessel/system/Thread.h"

#include <sched.h>
#include <stdio.h>

#include <chrono>

#include "tessel/system/SetupSystem.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

// The table from platform thread to Thread object, alive for the whole run:
// built on first use and never destroyed, so that threads still running while
// static objects are torn down can still look themselves up.
static Mutex & GetCurThreadsMutex()
{
   static Mutex * _mutex = new Mutex;
   return *_mutex;
}

static Hashtable<pthread_t, Thread *> & GetCurThreads()
{
   static Hashtable<pthread_t, Thread *> * _table = new Hashtable<pthread_t, Thread *>;
   return *_table;
}

// The wake-up byte; its value is only a marker.
static const uint8 WAKEUP_BYTE = 0x53;

Thread::Thread(bool useWakeupSockets, ICallbackMechanism * optCallbackMechanism)
   : ICallbackSubscriber(optCallbackMechanism)
   , _useWakeupSockets(useWakeupSockets)
   , _wakeupSocketsCreated(!useWakeupSockets)
   , _running(false)
   , _thread()
   , _suggestedStackBytes(0)
   , _stackBase(nullptr)
   , _priority(THREAD_PRIORITY_UNSPECIFIED)
{
   // empty
}

Thread::~Thread()
{
   CloseSockets();
}

status_t Thread::EnsureWakeupSocketsCreated()
{
   if (_wakeupSocketsCreated) return B_NO_ERROR;

   ConstSocketRef internalSock, ownerSock;
   TRETURN_ON_ERROR(CreateConnectedSocketPair(internalSock, ownerSock, false));

   for (int i = 0; i < 2; i++)
   {
      ThreadSpecificData & tsd = _sides[i];
      MutexGuard mg(tsd._lock);
      tsd._wakeupSocket = (i == INTERNAL_SIDE) ? internalSock : ownerSock;
   }
   _wakeupSocketsCreated = true;
   return B_NO_ERROR;
}

void Thread::CloseSockets()
{
   if (!_useWakeupSockets) return;

   for (int i = 0; i < 2; i++)
   {
      ThreadSpecificData & tsd = _sides[i];
      ConstSocketRef doomed;   // closed outside the lock
      {
         MutexGuard mg(tsd._lock);
         doomed = tsd._wakeupSocket;
         tsd._wakeupSocket.Reset();
      }
   }
   _wakeupSocketsCreated = false;
}

ConstSocketRef Thread::GetThreadWakeupSocketAux(ThreadSpecificData & tsd)
{
   if ((_useWakeupSockets) && (EnsureWakeupSocketsCreated().IsError())) return ConstSocketRef();

   MutexGuard mg(tsd._lock);
   return tsd._wakeupSocket;
}

ConstSocketRef Thread::GetInternalThreadWakeupSocket() {return GetThreadWakeupSocketAux(_sides[INTERNAL_SIDE]);}
ConstSocketRef Thread::GetOwnerWakeupSocket()          {return GetThreadWakeupSocketAux(_sides[OWNER_SIDE]);}

status_t Thread::StartInternalThread()
{
   if (_running.load()) return B_BAD_OBJECT;

   bool hadMessages;
   {
      ThreadSpecificData & tsd = _sides[INTERNAL_SIDE];
      if (tsd._lock.Lock().IsError()) return B_LOCK_FAILED;
      hadMessages = tsd._queue.HasItems();
      (void) tsd._lock.Unlock();
   }

   if (EnsureWakeupSocketsCreated().IsError()) return B_BAD_OBJECT;

   // Each side waits on its wake-up socket; a waiter that cannot watch it
   // would never hear a message, so such a thread is not started at all.
   for (int i = 0; (_useWakeupSockets) && (i < 2); i++)
   {
      ThreadSpecificData & tsd = _sides[i];
      const int fd = GetFileDescriptorOf(GetThreadWakeupSocketAux(tsd));
      const status_t ret = (fd >= 0) ? tsd._waiter.AddReadSocket(fd) : B_BAD_OBJECT;
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "Thread %p:  Not starting, its %s wake-up socket (descriptor %i) cannot be watched [%s]\n", this, (i == INTERNAL_SIDE) ? "internal" : "owner", fd, ret.GetDescription());
         return ret;
      }
   }

   pthread_attr_t attr;
   int err = pthread_attr_init(&attr);
   if (err != 0) return status_t(strerror(err));
   if (_suggestedStackBytes > 0)
   {
      err = pthread_attr_setstacksize(&attr, _suggestedStackBytes);
      if (err != 0)
      {
         pthread_attr_destroy(&attr);
         return status_t(strerror(err));
      }
   }

   _running.store(true);
   err = pthread_create(&_thread, &attr, InternalThreadEntryFunc, this);
   pthread_attr_destroy(&attr);
   if (err != 0)
   {
      _running.store(false);
      return status_t(strerror(err));
   }

   if (hadMessages) SignalInternalThread();
   return B_NO_ERROR;
}

void * Thread::InternalThreadEntryFunc(void * self)
{
   static_cast<Thread *>(self)->InternalThreadEntryAux();
   return nullptr;
}

void Thread::InternalThreadEntryAux()
{
   const int stackMarker = 0;
   _stackBase.store(&stackMarker);

   const pthread_t key = GetCurrentThreadKey();
   {
      Mutex & m = GetCurThreadsMutex();
      if (m.Lock().IsOK())
      {
         (void) GetCurThreads().Put(key, this);
         (void) m.Unlock();
      }
   }

   {
      std::lock_guard<std::mutex> lock(_priorityLock);
      const int32 priority = _priority.load();
      if (priority != THREAD_PRIORITY_UNSPECIFIED)
      {
         const status_t ret = ApplyPriority(key, priority);
         if (ret.IsError()) LogTime(TESSEL_LOG_ERROR, "Thread %p:  Unable to set thread priority to %i [%s]\n", this, priority, ret.GetDescription());
      }
   }

   bool repliesWaiting = false;
   {
      ThreadSpecificData & tsd = _sides[OWNER_SIDE];
      if (tsd._lock.Lock().IsOK())
      {
         repliesWaiting = tsd._queue.HasItems();
         (void) tsd._lock.Unlock();
      }
   }
   if (repliesWaiting) SignalOwner();

   InternalThreadEntry();

   // Closing our end makes the owner's socket read end-of-stream, which is how
   // an owner with its own event loop learns that the thread has gone.
   {
      ThreadSpecificData & tsd = _sides[INTERNAL_SIDE];
      ConstSocketRef doomed;
      {
         MutexGuard mg(tsd._lock);
         doomed = tsd._wakeupSocket;
         tsd._wakeupSocket.Reset();
      }
   }

   {
      Mutex & m = GetCurThreadsMutex();
      if (m.Lock().IsOK())
      {
         (void) GetCurThreads().Remove(key);
         (void) m.Unlock();
      }
   }

   _stackBase.store(nullptr);
}

void Thread::InternalThreadEntry()
{
   while (true)
   {
      MessageRef msg;
      if (WaitForNextMessageFromOwner(msg, TIME_FOREVER).IsError()) continue;
      if (MessageReceivedFromOwner(msg, 0).IsError()) return;
   }
}

status_t Thread::MessageReceivedFromOwner(const MessageRef & msg, uint32 /*numLeft*/)
{
   return msg ? B_NO_ERROR : B_ERROR;
}

void Thread::MessageReceivedFromInternalThread(const MessageRef & /*msg*/, uint32 /*numLeft*/)
{
   // empty
}

void Thread::DispatchCallbacks(uint32 /*eventTypeBits*/)
{
   MessageRef msg;
   uint32 numLeft = 0;
   while (GetNextReplyFromInternalThread(msg, 0, &numLeft).IsOK())
   {
      MessageReceivedFromInternalThread(msg, numLeft);
      msg.Reset();
   }
}

void Thread::ShutdownInternalThread(bool waitForThread)
{
   if (!_running.load()) return;

   (void) SendMessageToInternalThread(MessageRef());
   if ((waitForThread) && (_running.load()))
   {
      // A join error still leaves nothing to wait for: the state is cleared as
      // after a successful join.
      (void) pthread_join(_thread, nullptr);
      _running.store(false);
      CloseSockets();
   }
}

status_t Thread::WaitForInternalThreadToExit()
{
   if (!_running.load()) return B_BAD_OBJECT;

   const int err = pthread_join(_thread, nullptr);
   _running.store(false);
   CloseSockets();
   return (err == 0) ? B_NO_ERROR : status_t(strerror(err));
}

status_t Thread::SendMessageToInternalThread(const MessageRef & msg) {return SendMessageAux(INTERNAL_SIDE, msg);}
status_t Thread::SendMessageToOwner(const MessageRef & msg)          {return SendMessageAux(OWNER_SIDE, msg);}

status_t Thread::SendMessageAux(int whichSide, const MessageRef & msg)
{
   ThreadSpecificData & tsd = _sides[whichSide];
   if (tsd._lock.Lock().IsError()) return B_LOCK_FAILED;
   if (tsd._queue.AddTail(msg) == nullptr)
   {
      (void) tsd._lock.Unlock();
      return B_OUT_OF_MEMORY;
   }
   const uint32 numItems = tsd._queue.GetNumItems();
   (void) tsd._lock.Unlock();

   // The receiver empties its queue before it waits again, so only the first
   // message of a burst needs to wake it.
   if (numItems == 1)
   {
      if (whichSide == INTERNAL_SIDE) SignalInternalThread();
                                 else SignalOwner();
   }
   return B_NO_ERROR;
}

status_t Thread::GetNextReplyFromInternalThread(MessageRef & retMsg, uint64 wakeupTime, uint32 * optNumLeft)
{
   return WaitForNextMessageAux(_sides[OWNER_SIDE], retMsg, wakeupTime, optNumLeft);
}

status_t Thread::WaitForNextMessageFromOwner(MessageRef & retMsg, uint64 wakeupTime, uint32 * optNumLeft)
{
   return WaitForNextMessageAux(_sides[INTERNAL_SIDE], retMsg, wakeupTime, optNumLeft);
}

status_t Thread::WaitForNextMessageAux(ThreadSpecificData & tsd, MessageRef & retMsg, uint64 wakeupTime, uint32 * optNumLeft)
{
   if (optNumLeft) *optNumLeft = 0;

   // Only the waiting side's own thread replaces its socket while it can wait
   // here, so the handle is read without the lock.
   const ConstSocketRef & wakeupSock = tsd._wakeupSocket;

   if (_useWakeupSockets)
   {
      // Wake-up bytes are cleared before the queue is examined, so a byte
      // written after this point always stands for a message we have not seen.
      uint8 junk[256];
      (void) ReadData(wakeupSock, junk, sizeof(junk), false);
   }

   if (tsd._lock.Lock().IsError()) return B_LOCK_FAILED;
   const bool gotMessage = (tsd._queue.RemoveHead(retMsg).IsOK());
   if (optNumLeft) *optNumLeft = tsd._queue.GetNumItems();
   (void) tsd._lock.Unlock();

   if (gotMessage) return B_NO_ERROR;
   if (wakeupTime == 0) return B_TIMED_OUT;

   if (_useWakeupSockets)
   {
      const int wakeupFD = GetFileDescriptorOf(wakeupSock);
      if (wakeupFD < 0) return B_BAD_OBJECT;

      SocketMultiplexer & waiter = tsd._waiter;
      for (uint32 set = 0; set < NUM_THREAD_SOCKET_SETS; set++)
      {
         for (HashtableIterator<ConstSocketRef, bool> iter(tsd._watchedSockets[set]); iter.HasData(); iter++)
         {
            // A descriptor the multiplexer cannot watch is simply reported not ready.
            const int fd = GetFileDescriptorOf(iter.GetKey());
            switch (set)
            {
               case THREAD_SOCKET_SET_READ:  (void) waiter.AddReadSocket(fd);      break;
               case THREAD_SOCKET_SET_WRITE: (void) waiter.AddWriteSocket(fd);     break;
               default:                      (void) waiter.AddExceptionSocket(fd); break;
            }
         }
      }
      if (waiter.AddReadSocket(wakeupFD).IsError()) return B_IO_ERROR;   // StartInternalThread() made sure it can be watched
      if (waiter.WaitForEvents(wakeupTime) < 0) return B_IO_ERROR;

      status_t ret = B_TIMED_OUT;
      for (uint32 set = 0; set < NUM_THREAD_SOCKET_SETS; set++)
      {
         for (HashtableIterator<ConstSocketRef, bool> iter(tsd._watchedSockets[set]); iter.HasData(); iter++)
         {
            const int fd = GetFileDescriptorOf(iter.GetKey());
            bool ready;
            switch (set)
            {
               case THREAD_SOCKET_SET_READ:  ready = waiter.IsReadReady(fd);       break;
               case THREAD_SOCKET_SET_WRITE: ready = waiter.IsWriteReady(fd);      break;
               default:                      ready = waiter.IsExceptionRaised(fd); break;
            }
            iter.GetValue() = ready;
            if (ready) ret = B_IO_READY;
         }
      }

      if (waiter.IsReadReady(wakeupFD)) return WaitForNextMessageAux(tsd, retMsg, 0, optNumLeft);
      return ret;
   }
   else
   {
      WakeupCondition & wc = tsd._wakeupCondition;
      if (wakeupTime == TIME_FOREVER)
      {
         std::unique_lock<std::mutex> lock(wc._mutex);
         wc._condition.wait(lock, [&wc] {return wc._pendingCount != 0;});
         wc._pendingCount = 0;
      }
      else
      {
         int64 remaining = static_cast<int64>(wakeupTime - GetRunTime64());
         if (remaining <= 0) return B_TIMED_OUT;

         // Far deadlines are cut to ten years so the clock arithmetic cannot overflow.
         const int64 maxRemaining = 10LL * 365 * 24 * 3600 * 1000000LL;
         if (remaining > maxRemaining) remaining = maxRemaining;

         // A monotonic deadline, so that a change of the wall clock neither
         // shortens nor stretches the wait.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(remaining);
         std::unique_lock<std::mutex> lock(wc._mutex);
         if (!wc._condition.wait_until(lock, deadline, [&wc] {return wc._pendingCount != 0;})) return B_TIMED_OUT;
         wc._pendingCount = 0;
      }
      return WaitForNextMessageAux(tsd, retMsg, 0, optNumLeft);
   }
}

void Thread::SignalInternalThread() {SignalAux(INTERNAL_SIDE);}

void Thread::SignalOwner()
{
   SignalAux(OWNER_SIDE);

   ICallbackMechanism * mechanism = GetMechanism();
   if (mechanism) mechanism->RequestCallbackInDispatchThread(this, 0xFFFFFFFF, 0);
}

void Thread::SignalAux(int whichSide)
{
   if (_useWakeupSockets)
   {
      // The byte goes into the other side's socket, so that it becomes
      // readable at the receiver's end.
      ThreadSpecificData & sender = _sides[(whichSide == INTERNAL_SIDE) ? OWNER_SIDE : INTERNAL_SIDE];
      ConstSocketRef sock;
      if (sender._lock.Lock().IsError()) return;
      sock = sender._wakeupSocket;
      (void) sender._lock.Unlock();

      // A full buffer is fine: the bytes already pending wake the receiver.
      if (GetFileDescriptorOf(sock) >= 0) (void) SendData(sock, &WAKEUP_BYTE, 1, false);
   }
   else
   {
      WakeupCondition & wc = _sides[whichSide]._wakeupCondition;
      std::lock_guard<std::mutex> lock(wc._mutex);
      if (wc._pendingCount == 0) wc._condition.notify_one();
      if (wc._pendingCount < 0xFFFFFFFF) wc._pendingCount++;
   }
}

static status_t WatchSocketAux(Hashtable<ConstSocketRef, bool> & table, const ConstSocketRef & sock)
{
   if (!sock) return B_BAD_ARGUMENT;
   return table.Put(sock, false);
}

status_t Thread::WatchOwnerSocket(const ConstSocketRef & sock, uint32 socketSet)   {return WatchSocketAux(_sides[OWNER_SIDE]._watchedSockets[socketSet], sock);}
status_t Thread::UnwatchOwnerSocket(const ConstSocketRef & sock, uint32 socketSet) {return _sides[OWNER_SIDE]._watchedSockets[socketSet].Remove(sock);}
void Thread::UnwatchAllOwnerSockets(uint32 socketSet)                              {_sides[OWNER_SIDE]._watchedSockets[socketSet].Clear();}

status_t Thread::WatchInternalThreadSocket(const ConstSocketRef & sock, uint32 socketSet)   {return WatchSocketAux(_sides[INTERNAL_SIDE]._watchedSockets[socketSet], sock);}
status_t Thread::UnwatchInternalThreadSocket(const ConstSocketRef & sock, uint32 socketSet) {return _sides[INTERNAL_SIDE]._watchedSockets[socketSet].Remove(sock);}
void Thread::UnwatchAllInternalThreadSockets(uint32 socketSet)                              {_sides[INTERNAL_SIDE]._watchedSockets[socketSet].Clear();}

Queue<MessageRef> * Thread::LockAndReturnMessageQueue()
{
   ThreadSpecificData & tsd = _sides[INTERNAL_SIDE];
   return tsd._lock.Lock().IsOK() ? &tsd._queue : nullptr;
}

status_t Thread::UnlockMessageQueue()
{
   (void) _sides[INTERNAL_SIDE]._lock.Unlock();
   return B_NO_ERROR;
}

Queue<MessageRef> * Thread::LockAndReturnReplyQueue()
{
   ThreadSpecificData & tsd = _sides[OWNER_SIDE];
   return tsd._lock.Lock().IsOK() ? &tsd._queue : nullptr;
}

status_t Thread::UnlockReplyQueue()
{
   (void) _sides[OWNER_SIDE]._lock.Unlock();
   return B_NO_ERROR;
}

bool Thread::IsCallerInternalThread() const
{
   return (_running.load()) && (pthread_equal(_thread, pthread_self()) != 0);
}

status_t Thread::SetThreadPriority(int32 priority)
{
   std::lock_guard<std::mutex> lock(_priorityLock);
   if (_running.load()) TRETURN_ON_ERROR(ApplyPriority(_thread, priority));
   _priority.store(priority);
   return B_NO_ERROR;
}

status_t Thread::ApplyPriority(pthread_t handle, int32 priority) const
{
   if (priority == THREAD_PRIORITY_UNSPECIFIED) return B_NO_ERROR;

   int policy;
   struct sched_param param;
   int err = pthread_getschedparam(handle, &policy, &param);
   if (err != 0) return status_t(strerror(err));

   const int minPri = sched_get_priority_min(policy);
   const int maxPri = sched_get_priority_max(policy);
   if ((minPri == -1) || (maxPri == -1)) return B_UNIMPLEMENTED;

   // Nine levels spread over the scheduler's range; levels outside 0..8 clamp.
   const int product = priority * (maxPri - minPri);
   int newPri = (product < -7) ? minPri : (minPri + (product / 8));
   if (newPri > maxPri) newPri = maxPri;
   param.sched_priority = newPri;

   err = pthread_setschedparam(handle, policy, &param);
   return (err == 0) ? B_NO_ERROR : status_t(strerror(err));
}

uint32 Thread::GetCurrentStackUsage() const
{
   // Asked first, so that only the internal thread ever reads its own stack base.
   if (!IsCallerInternalThread()) return 0;
   const void * base = _stackBase.load();
   if (base == nullptr) return 0;

   const int here = 0;
   const intptr_t diff = reinterpret_cast<intptr_t>(&here) - reinterpret_cast<intptr_t>(base);
   return static_cast<uint32>(((diff < 0) ? -diff : diff) / 4);
}

Thread * Thread::GetCurrentThread()
{
   Mutex & m = GetCurThreadsMutex();
   if (m.Lock().IsError()) return nullptr;
   Thread * ret = GetCurThreads().GetWithDefault(GetCurrentThreadKey());
   (void) m.Unlock();
   return ret;
}

// The caller's thread handle as a decimal number: byte i of the handle times
// 10 to the power of i.
static void GetThreadNumberString(char (&buf)[20])
{
   const pthread_t self = pthread_self();
   uint8 bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
   memcpy(bytes, &self, (sizeof(self) < sizeof(bytes)) ? sizeof(self) : sizeof(bytes));

   unsigned long number = 0;
   unsigned long scale = 1;
   for (uint32 i = 0; i < 8; i++)
   {
      number += scale * bytes[i];
      scale *= 10;
   }
   snprintf(buf, sizeof(buf), "%lu", number);
}

void CheckThreadStackUsage(const char * fileName, uint32 line)
{
   Thread * t = Thread::GetCurrentThread();
   if (t == nullptr)
   {
      char threadName[20];
      GetThreadNumberString(threadName);
      printf("Warning, CheckThreadStackUsage() called from non-TESSEL thread %s at (%s:%u)\n", threadName, fileName, line);
      return;
   }

   const uint32 maxBytes = t->_suggestedStackBytes;
   if ((maxBytes == 0) || (!t->IsCallerInternalThread()) || (t->_stackBase.load() == nullptr)) return;

   // GetCurrentStackUsage() counts 4-byte units; the limit is in bytes, so the
   // two are brought to the same unit before they are compared.
   const uint64 usedBytes = static_cast<uint64>(t->GetCurrentStackUsage()) * 4;
   if (usedBytes <= maxBytes) return;

   char threadName[20];
   GetThreadNumberString(threadName);
   LogTime(TESSEL_LOG_CRITICALERROR, "Thread %s exceeded its suggested stack usage (%u > %u) at (%s:%u), aborting program!\n", threadName, static_cast<uint32>(usedBytes), maxBytes, fileName, line);
   LogTime(TESSEL_LOG_CRITICALERROR, "ASSERTION FAILED: (%s:%i) %s\n", __FILE__, __LINE__, "TESSEL Thread exceeded its suggested stack allowance");
   (void) LogStackTrace(TESSEL_LOG_CRITICALERROR, 64);
   Crash();
}

} // namespace tessel
