#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tessel/system/ThreadPool.h"

using namespace tessel;

namespace {

const std::chrono::seconds WAIT_LIMIT(10);   // only reached when something hangs

MessageRef MakeNumbered(int32 n)
{
   MessageRef msg = GetMessageFromPool(1);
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

// A latch the test opens; waits on it are bounded.
class Gate
{
public:
   void Open() {std::lock_guard<std::mutex> l(_m); _open = true; _cv.notify_all();}
   bool Wait() {std::unique_lock<std::mutex> l(_m); return _cv.wait_for(l, WAIT_LIMIT, [this] {return _open;});}

private:
   std::mutex _m;
   std::condition_variable _cv;
   bool _open = false;
};

// Records what it is handed, checks that it is never entered twice at once,
// and can hold its first message until the test opens a gate.
class RecordingClient : public IThreadPoolClient
{
public:
   explicit RecordingClient(ThreadPool * pool, Gate * holdFirst = nullptr) : IThreadPoolClient(pool), _holdFirst(holdFirst) {/* empty */}
   ~RecordingClient() {SetThreadPool(nullptr);}

   virtual void MessageReceivedFromThreadPool(const MessageRef & msg, uint32 numLeft) override
   {
      if (_inside.exchange(true)) _overlapped = true;
      bool first;
      {
         std::lock_guard<std::mutex> l(_m);
         first = _numbers.empty();
         _numbers.push_back(NumberOf(msg));
         _numLefts.push_back(numLeft);
         _threads.insert(pthread_self());
         _cv.notify_all();
      }
      if ((_holdFirst) && (first)) {EXPECT_TRUE(_holdFirst->Wait());}
      _inside = false;
   }

   // Waits until (n) messages have been handled.
   bool WaitForCount(size_t n)
   {
      std::unique_lock<std::mutex> l(_m);
      return _cv.wait_for(l, WAIT_LIMIT, [this, n] {return _numbers.size() >= n;});
   }

   std::vector<int32> Numbers()    {std::lock_guard<std::mutex> l(_m); return _numbers;}
   std::vector<uint32> NumLefts()  {std::lock_guard<std::mutex> l(_m); return _numLefts;}
   std::set<pthread_t> Threads()   {std::lock_guard<std::mutex> l(_m); return _threads;}

   std::atomic<bool> _overlapped{false};

private:
   Gate * _holdFirst;
   std::atomic<bool> _inside{false};
   std::mutex _m;
   std::condition_variable _cv;
   std::vector<int32> _numbers;
   std::vector<uint32> _numLefts;
   std::set<pthread_t> _threads;
};

} // namespace

// Each client's messages come in sending order and one at a time, while the
// clients share a handful of threads.
TEST(ThreadPool, ServesEachClientInOrderUnderConcurrency)
{
   ThreadPool pool(3);
   const int numClients = 8, perClient = 300;
   std::vector<std::unique_ptr<RecordingClient>> clients;
   for (int c = 0; c < numClients; c++) clients.emplace_back(new RecordingClient(&pool));

   // Two sender threads per client, each sending its own half; a client's
   // order is the order its messages were queued, kept per sender below.
   std::vector<std::thread> senders;
   for (int c = 0; c < numClients; c++)
   {
      for (int half = 0; half < 2; half++)
      {
         senders.emplace_back([&clients, c, half] {
            for (int i = 0; i < perClient / 2; i++) EXPECT_TRUE(clients[c]->SendMessageToThreadPool(MakeNumbered(half * 100000 + i)).IsOK());
         });
      }
   }
   for (std::thread & s : senders) s.join();

   std::set<pthread_t> allThreads;
   for (int c = 0; c < numClients; c++)
   {
      ASSERT_TRUE(clients[c]->WaitForCount(perClient));
      EXPECT_FALSE(clients[c]->_overlapped);
      int32 next[2] = {0, 0};
      for (int32 n : clients[c]->Numbers()) EXPECT_EQ(n % 100000, next[n / 100000]++);
      for (pthread_t t : clients[c]->Threads()) allThreads.insert(t);
   }
   EXPECT_LE(allThreads.size(), 3u);
}

TEST(ThreadPool, SecondClientWaitsForTheOnlyThread)
{
   ThreadPool pool(1);
   Gate gate;
   RecordingClient first(&pool, &gate), second(&pool);

   ASSERT_TRUE(first.SendMessageToThreadPool(MakeNumbered(1)).IsOK());
   ASSERT_TRUE(first.WaitForCount(1));
   ASSERT_TRUE(second.SendMessageToThreadPool(MakeNumbered(2)).IsOK());
   EXPECT_TRUE(second.Numbers().empty());   // the only thread is held by the first client

   gate.Open();
   ASSERT_TRUE(second.WaitForCount(1));
   EXPECT_EQ(first.Threads(), second.Threads());
}

// Messages sent during a batch form the next batch; numLeft counts only the
// messages of the batch being handled.
TEST(ThreadPool, MessagesSentDuringABatchFormTheNextBatch)
{
   ThreadPool pool(4);
   Gate gate;
   RecordingClient client(&pool, &gate);

   ASSERT_TRUE(client.SendMessageToThreadPool(MakeNumbered(0)).IsOK());
   ASSERT_TRUE(client.WaitForCount(1));
   for (int32 i = 1; i <= 3; i++) ASSERT_TRUE(client.SendMessageToThreadPool(MakeNumbered(i)).IsOK());
   gate.Open();

   ASSERT_TRUE(client.WaitForCount(4));
   EXPECT_EQ(client.Numbers(), (std::vector<int32>{0, 1, 2, 3}));
   EXPECT_EQ(client.NumLefts(), (std::vector<uint32>{0, 2, 1, 0}));
}

TEST(ThreadPool, SendingRequiresAnAttachedClientAndAMessage)
{
   ThreadPool pool(2);
   RecordingClient detached(nullptr);
   RecordingClient attached(&pool);

   EXPECT_EQ(detached.SendMessageToThreadPool(MakeNumbered(1)), B_BAD_OBJECT);
   EXPECT_EQ(attached.SendMessageToThreadPool(MessageRef()), B_BAD_ARGUMENT);
   EXPECT_EQ(pool.SendMessageToThreadPool(&detached, MakeNumbered(1)), B_BAD_ARGUMENT);   // never registered here
}

// Leaving the pool waits until the client's batch in progress and the
// messages deferred behind it have all been handled.
TEST(ThreadPool, DetachingWaitsForOutstandingMessages)
{
   ThreadPool pool(2);
   Gate gate;
   RecordingClient client(&pool, &gate);

   ASSERT_TRUE(client.SendMessageToThreadPool(MakeNumbered(0)).IsOK());
   ASSERT_TRUE(client.WaitForCount(1));
   for (int32 i = 1; i <= 2; i++) ASSERT_TRUE(client.SendMessageToThreadPool(MakeNumbered(i)).IsOK());

   std::atomic<bool> detached{false};
   std::thread detacher([&] {client.SetThreadPool(nullptr); detached = true;});
   EXPECT_FALSE(detached);
   gate.Open();
   detacher.join();
   EXPECT_EQ(client.Numbers().size(), 3u);   // all handled before SetThreadPool returned
   EXPECT_EQ(client.GetThreadPool(), nullptr);

   // An idle client leaves at once.
   RecordingClient idle(&pool);
   idle.SetThreadPool(nullptr);
   EXPECT_EQ(idle.GetThreadPool(), nullptr);
}

TEST(ThreadPool, ShutdownDetachesClientsAndReportsWhatItDropped)
{
   ThreadPool pool(2);
   RecordingClient a(&pool), b(&pool);
   ASSERT_TRUE(a.SendMessageToThreadPool(MakeNumbered(1)).IsOK());
   ASSERT_TRUE(a.WaitForCount(1));

   // Two registered clients and one thread at least.
   EXPECT_GE(pool.Shutdown(), 3u);
   EXPECT_EQ(pool.Shutdown(), 0u);
   EXPECT_EQ(a.SendMessageToThreadPool(MakeNumbered(2)), B_BAD_OBJECT);
   EXPECT_EQ(b.GetThreadPool(), nullptr);
}

TEST(ThreadPool, ProcessWideFlushShutsThePoolDown)
{
   ThreadPool pool(2);
   RecordingClient client(&pool);
   AbstractObjectRecycler::GlobalFlushAllCachedObjects();
   EXPECT_EQ(client.SendMessageToThreadPool(MakeNumbered(1)), B_BAD_OBJECT);
}

// A client attached after Shutdown() can still queue messages, but nothing
// will ever handle them. Detaching it used to wait for those messages, so the
// client's destructor hung for ever.
TEST(ThreadPool, ClientAttachedAfterShutdownDetachesWithoutWaiting)
{
   ThreadPool pool(2);
   (void) pool.Shutdown();
   {
      RecordingClient late(&pool);
      ASSERT_TRUE(late.SendMessageToThreadPool(MakeNumbered(1)).IsOK());
   }   // the destructor detaches here
   SUCCEED();
}

// Shutting down while clients keep sending neither deadlocks nor leaks: the
// batches in progress finish, the queued messages are dropped.
TEST(ThreadPool, ShutdownWhileTrafficFlows)
{
   for (int round = 0; round < 5; round++)
   {
      ThreadPool pool(3);
      std::vector<std::unique_ptr<RecordingClient>> clients;
      for (int c = 0; c < 6; c++) clients.emplace_back(new RecordingClient(&pool));

      std::atomic<bool> stop{false};
      std::vector<std::thread> senders;
      for (int c = 0; c < 6; c++)
      {
         senders.emplace_back([&, c] {
            for (int32 i = 0; (!stop) && (i < 100000); i++)
            {
               if (clients[c]->SendMessageToThreadPool(MakeNumbered(i)).IsError()) break;   // the pool has gone
            }
         });
      }
      ASSERT_TRUE(clients[0]->WaitForCount(10));
      (void) pool.Shutdown();
      stop = true;
      for (std::thread & s : senders) s.join();
      for (auto & c : clients) EXPECT_FALSE(c->_overlapped);
   }
}
