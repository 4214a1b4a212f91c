#include <gtest/gtest.h>

#include <csignal>
#include <atomic>
#include <thread>
#include <vector>

#include "tessel/system/Thread.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketCallbackMechanism.h"

using namespace tessel;

namespace {

const uint64 WAIT_LIMIT = 10 * 1000000;   // ten seconds: only reached when something hangs

uint64 Deadline() {return GetRunTime64() + WAIT_LIMIT;}

MessageRef MakeNumbered(uint32 what, int32 n)
{
   MessageRef msg = GetMessageFromPool(what);
   EXPECT_TRUE(msg);
   EXPECT_TRUE(msg->AddInt32("n", n).IsOK());
   return msg;
}

int32 NumberOf(const MessageRef & msg)
{
   int32 n = -1;
   (void) msg->FindInt32("n", 0, n);
   return n;
}

// Sends every message back to the owner, with a what-code of its own, and
// records what it learned about itself from inside the internal thread.
class EchoThread : public Thread
{
public:
   explicit EchoThread(bool useSockets, ICallbackMechanism * mechanism = nullptr) : Thread(useSockets, mechanism) {/* empty */}
   ~EchoThread() {ShutdownInternalThread();}

   std::atomic<bool> _sawSelfAsCurrent{false};
   std::atomic<bool> _sawSelfAsInternal{false};
   std::atomic<int> _handled{0};

   std::vector<std::pair<int32, uint32>> _dispatched;   // (n, numLeft) of each reply handed to the owner hook

protected:
   virtual status_t MessageReceivedFromOwner(const MessageRef & msg, uint32 numLeft) override
   {
      if (!msg) return Thread::MessageReceivedFromOwner(msg, numLeft);
      _sawSelfAsCurrent = (GetCurrentThread() == this);
      _sawSelfAsInternal = IsCallerInternalThread();
      _handled++;
      return SendMessageToOwner(MakeNumbered(0x65636830, NumberOf(msg)));
   }

   virtual void MessageReceivedFromInternalThread(const MessageRef & msg, uint32 numLeft) override
   {
      _dispatched.push_back(std::make_pair(NumberOf(msg), numLeft));
   }
};

// Both wake-up modes must behave the same as far as messages go.
class ThreadModes : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(ThreadModes, RepliesArriveInOrderFromTheInternalThread)
{
   EchoThread t(GetParam());
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   EXPECT_TRUE(t.IsInternalThreadRunning());
   EXPECT_FALSE(t.IsCallerInternalThread());

   for (int32 i = 0; i < 100; i++) ASSERT_TRUE(t.SendMessageToInternalThread(MakeNumbered(1, i)).IsOK());

   for (int32 i = 0; i < 100; i++)
   {
      MessageRef reply;
      status_t ret;
      while ((ret = t.GetNextReplyFromInternalThread(reply, Deadline())) == B_TIMED_OUT) {/* a stale wake-up: wait again */}
      ASSERT_TRUE(ret.IsOK()) << ret.GetDescription();
      EXPECT_EQ(NumberOf(reply), i);
   }
   EXPECT_TRUE(t._sawSelfAsCurrent);
   EXPECT_TRUE(t._sawSelfAsInternal);
   EXPECT_EQ(Thread::GetCurrentThread(), nullptr);

   t.ShutdownInternalThread();
   EXPECT_FALSE(t.IsInternalThreadRunning());
}

TEST_P(ThreadModes, MessagesQueuedBeforeTheStartAreHandledAfterIt)
{
   EchoThread t(GetParam());
   ASSERT_TRUE(t.SendMessageToInternalThread(MakeNumbered(1, 7)).IsOK());
   ASSERT_TRUE(t.StartInternalThread().IsOK());

   MessageRef reply;
   status_t ret;
   while ((ret = t.GetNextReplyFromInternalThread(reply, Deadline())) == B_TIMED_OUT) {/* wait again */}
   ASSERT_TRUE(ret.IsOK());
   EXPECT_EQ(NumberOf(reply), 7);
}

TEST_P(ThreadModes, NonWaitingReadOfAnEmptyQueueTimesOutAtOnce)
{
   EchoThread t(GetParam());
   MessageRef reply;
   uint32 numLeft = 99;
   EXPECT_EQ(t.GetNextReplyFromInternalThread(reply, 0, &numLeft), B_TIMED_OUT);
   EXPECT_EQ(numLeft, 0u);
   EXPECT_FALSE(reply);

   // A deadline in the past does not wait either.
   EXPECT_EQ(t.GetNextReplyFromInternalThread(reply, (GetParam() ? 0 : 1)), B_TIMED_OUT);
}

TEST_P(ThreadModes, CountPointerTellsHowManyRepliesAreStillQueued)
{
   EchoThread t(GetParam());
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   for (int32 i = 0; i < 3; i++) ASSERT_TRUE(t.SendMessageToInternalThread(MakeNumbered(1, i)).IsOK());
   t.ShutdownInternalThread();   // the joined thread has queued all three replies

   for (uint32 expectedLeft : {2u, 1u, 0u})
   {
      MessageRef reply;
      uint32 numLeft = 99;
      ASSERT_TRUE(t.GetNextReplyFromInternalThread(reply, 0, &numLeft).IsOK());
      EXPECT_EQ(numLeft, expectedLeft);
   }
}

TEST_P(ThreadModes, NullMessageEndsTheBodyAndLaterMessagesWaitForTheRestart)
{
   EchoThread t(GetParam());
   ASSERT_TRUE(t.SendMessageToInternalThread(MessageRef()).IsOK());
   ASSERT_TRUE(t.SendMessageToInternalThread(MakeNumbered(1, 5)).IsOK());
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   ASSERT_TRUE(t.WaitForInternalThreadToExit().IsOK());   // ended by the queued null message alone
   EXPECT_EQ(t._handled, 0);

   Queue<MessageRef> * q = t.LockAndReturnMessageQueue();
   ASSERT_NE(q, nullptr);
   EXPECT_EQ(q->GetNumItems(), 1u);
   EXPECT_TRUE(t.UnlockMessageQueue().IsOK());

   ASSERT_TRUE(t.StartInternalThread().IsOK());
   MessageRef reply;
   status_t ret;
   while ((ret = t.GetNextReplyFromInternalThread(reply, Deadline())) == B_TIMED_OUT) {/* wait again */}
   ASSERT_TRUE(ret.IsOK());
   EXPECT_EQ(NumberOf(reply), 5);
}

// Many threads feed one internal thread at once; no wake-up may be lost and
// each sender's messages keep their order.
TEST_P(ThreadModes, ConcurrentSendersLoseNoWakeup)
{
   EchoThread t(GetParam());
   ASSERT_TRUE(t.StartInternalThread().IsOK());

   const int numSenders = 4, perSender = 500;
   std::vector<std::thread> senders;
   for (int s = 0; s < numSenders; s++)
   {
      senders.emplace_back([&t, s] {
         for (int i = 0; i < perSender; i++) (void) t.SendMessageToInternalThread(MakeNumbered(1, s * 100000 + i));
      });
   }

   std::vector<int32> nextExpected(numSenders, 0);
   for (int got = 0; got < numSenders * perSender; got++)
   {
      MessageRef reply;
      status_t ret;
      while ((ret = t.GetNextReplyFromInternalThread(reply, Deadline())) == B_TIMED_OUT) {/* wait again */}
      ASSERT_TRUE(ret.IsOK()) << "reply " << got << ": " << ret.GetDescription();
      const int32 n = NumberOf(reply);
      EXPECT_EQ(n % 100000, nextExpected[n / 100000]++);
   }
   for (std::thread & s : senders) s.join();
}

INSTANTIATE_TEST_SUITE_P(SocketsAndConditions, ThreadModes, ::testing::Values(true, false),
   [](const ::testing::TestParamInfo<bool> & info) {return info.param ? std::string("Sockets") : std::string("Conditions");});

TEST(Thread, StartingARunningThreadIsRefused)
{
   EchoThread t(true);
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   EXPECT_EQ(t.StartInternalThread(), B_BAD_OBJECT);
   EXPECT_TRUE(t.IsInternalThreadRunning());
}

TEST(Thread, StoppingAThreadThatDoesNotRunDoesNothing)
{
   EchoThread t(true);
   t.ShutdownInternalThread();
   EXPECT_EQ(t.WaitForInternalThreadToExit(), B_BAD_OBJECT);

   // No stop request was queued, so a later start runs normally.
   Queue<MessageRef> * q = t.LockAndReturnMessageQueue();
   ASSERT_NE(q, nullptr);
   EXPECT_TRUE(q->IsEmpty());
   EXPECT_TRUE(t.UnlockMessageQueue().IsOK());
}

TEST(Thread, ConditionModeHasNoWakeupSockets)
{
   EchoThread t(false);
   EXPECT_FALSE(t.GetInternalThreadWakeupSocket());
   EXPECT_FALSE(t.GetOwnerWakeupSocket());

   // Watched sockets play no part in a condition-mode wait.
   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b).IsOK());
   ASSERT_TRUE(t.WatchOwnerSocket(a).IsOK());
   const uint8 byte = 1;
   ASSERT_EQ(SendData(b, &byte, 1, false), 1);
   MessageRef reply;
   EXPECT_EQ(t.GetNextReplyFromInternalThread(reply, GetRunTime64() + 20000), B_TIMED_OUT);
   EXPECT_FALSE(*t.GetOwnerSocketSet(THREAD_SOCKET_SET_READ).Get(a));
}

TEST(Thread, ReadableWatchedSocketEndsTheWaitWithIOReady)
{
   EchoThread t(true);
   ASSERT_TRUE(t.GetOwnerWakeupSocket());   // a socket-mode wait needs the wake-up pair
   ConstSocketRef readyA, readyB, quietA, quietB;
   ASSERT_TRUE(CreateConnectedSocketPair(readyA, readyB).IsOK());
   ASSERT_TRUE(CreateConnectedSocketPair(quietA, quietB).IsOK());
   ASSERT_TRUE(t.WatchOwnerSocket(readyA).IsOK());
   ASSERT_TRUE(t.WatchOwnerSocket(quietA).IsOK());

   const uint8 byte = 1;
   ASSERT_EQ(SendData(readyB, &byte, 1, false), 1);

   MessageRef reply;
   EXPECT_EQ(t.GetNextReplyFromInternalThread(reply, Deadline()), B_IO_READY);
   const Hashtable<ConstSocketRef, bool> & set = t.GetOwnerSocketSet(THREAD_SOCKET_SET_READ);
   EXPECT_TRUE(*set.Get(readyA));
   EXPECT_FALSE(*set.Get(quietA));
}

TEST(Thread, WatchOperationsCheckTheirArguments)
{
   EchoThread t(true);
   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b).IsOK());

   EXPECT_EQ(t.WatchOwnerSocket(ConstSocketRef()), B_BAD_ARGUMENT);
   EXPECT_EQ(t.UnwatchOwnerSocket(a), B_DATA_NOT_FOUND);
   ASSERT_TRUE(t.WatchOwnerSocket(a, THREAD_SOCKET_SET_WRITE).IsOK());
   EXPECT_EQ(t.UnwatchOwnerSocket(a, THREAD_SOCKET_SET_READ), B_DATA_NOT_FOUND);
   EXPECT_TRUE(t.UnwatchOwnerSocket(a, THREAD_SOCKET_SET_WRITE).IsOK());

   ASSERT_TRUE(t.WatchOwnerSocket(a).IsOK());
   ASSERT_TRUE(t.WatchOwnerSocket(b).IsOK());
   t.UnwatchAllOwnerSockets(THREAD_SOCKET_SET_READ);
   EXPECT_TRUE(t.GetOwnerSocketSet(THREAD_SOCKET_SET_READ).IsEmpty());
}

// The owner's end of the pair reads end-of-stream once the internal thread has
// ended, so an owner that watches it learns that the thread has gone.
TEST(Thread, OwnerSocketReadsEndOfStreamWhenTheThreadEnds)
{
   EchoThread t(true);
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   const ConstSocketRef ownerSock = t.GetOwnerWakeupSocket();
   ASSERT_TRUE(ownerSock);
   ASSERT_TRUE(SetSocketBlockingEnabled(ownerSock, true).IsOK());

   t.ShutdownInternalThread(false);   // ask only; the read below waits for the end
   uint8 buf[16];
   int32 r;
   while ((r = ReadData(ownerSock, buf, sizeof(buf), true)) > 0) {/* wake-up bytes */}
   EXPECT_LT(r, 0);
   EXPECT_TRUE(t.WaitForInternalThreadToExit().IsOK());
}

TEST(Thread, CallbackMechanismDeliversRepliesInTheDispatchThread)
{
   SocketCallbackMechanism mechanism;
   EchoThread t(true, &mechanism);
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   for (int32 i = 0; i < 3; i++) ASSERT_TRUE(t.SendMessageToInternalThread(MakeNumbered(1, i)).IsOK());

   // Play the dispatch thread until all three replies were handed over.
   const uint64 deadline = Deadline();
   while ((t._dispatched.size() < 3) && (GetRunTime64() < deadline))
   {
      SocketMultiplexer mux;
      ASSERT_TRUE(mux.AddReadSocket(GetFileDescriptorOf(mechanism.GetDispatchThreadSocket())).IsOK());
      (void) mux.WaitForEvents(GetRunTime64() + 100000);
      mechanism.DispatchCallbacks();
   }
   ASSERT_EQ(t._dispatched.size(), 3u);
   for (int32 i = 0; i < 3; i++) EXPECT_EQ(t._dispatched[i].first, i);
   EXPECT_EQ(t._dispatched.back().second, 0u);
}

TEST(Thread, PriorityUnspecifiedAlwaysSucceeds)
{
   EchoThread t(true);
   EXPECT_TRUE(t.SetThreadPriority(THREAD_PRIORITY_UNSPECIFIED).IsOK());
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   EXPECT_TRUE(t.SetThreadPriority(THREAD_PRIORITY_UNSPECIFIED).IsOK());
   EXPECT_EQ(t.GetThreadPriority(), THREAD_PRIORITY_UNSPECIFIED);
}

TEST(Thread, StackUsageIsZeroOutsideTheInternalThread)
{
   EchoThread t(true);
   ASSERT_TRUE(t.StartInternalThread().IsOK());
   EXPECT_EQ(t.GetCurrentStackUsage(), 0u);
}

TEST(Thread, StackCheckFromAForeignThreadOnlyWarns)
{
   testing::internal::CaptureStdout();
   CheckThreadStackUsage("here.cpp", 12);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_NE(out.find("Warning, CheckThreadStackUsage() called from non-TESSEL thread "), std::string::npos);
   EXPECT_NE(out.find(" at (here.cpp:12)\n"), std::string::npos);
}

namespace {

// Uses about (bytes) of stack, then runs the stack check at that depth.
__attribute__((noinline)) void UseStackThenCheck(uint32 bytes)
{
   volatile uint8 filler[1024];
   for (uint32 i = 0; i < sizeof(filler); i++) filler[i] = static_cast<uint8>(i);
   if (bytes > sizeof(filler)) UseStackThenCheck(bytes - sizeof(filler));
                          else CheckThreadStackUsage(__FILE__, __LINE__);
   (void) filler[0];
}

// Runs the stack check about (bytes) deep inside its internal thread, with a
// limit set only after the start so the real stack stays the default size.
class DeepThread : public Thread
{
public:
   DeepThread(uint32 limit, uint32 depth) : _limit(limit), _depth(depth) {/* empty */}
   ~DeepThread() {ShutdownInternalThread();}

protected:
   virtual void InternalThreadEntry() override
   {
      SetSuggestedStackSize(_limit);
      UseStackThenCheck(_depth);
   }

private:
   uint32 _limit;
   uint32 _depth;
};

} // namespace

// The usage is counted in 4-byte units while the limit is in bytes. Comparing
// the two as they were let a thread use four times its allowance before the
// check fired, long after its real stack of that size had overflowed.
TEST(ThreadDeathTest, StackCheckCompareBytesWithBytes)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT({
      DeepThread t(16 * 1024, 40 * 1024);   // well past the limit, far below four times it
      (void) t.StartInternalThread();
      (void) t.WaitForInternalThreadToExit();
   }, ::testing::KilledBySignal(SIGABRT), "");

   DeepThread shallow(64 * 1024, 8 * 1024);
   ASSERT_TRUE(shallow.StartInternalThread().IsOK());
   EXPECT_TRUE(shallow.WaitForInternalThreadToExit().IsOK());
}
