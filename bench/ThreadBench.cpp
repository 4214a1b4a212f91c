// What a hand-off between threads costs: one message from the owner to a
// worker thread and back (with each wake-up mode), a burst of messages that
// shares one wake-up, and a thread pool's throughput per client.

#include <benchmark/benchmark.h>

#include <atomic>

#include "tessel/system/ThreadPool.h"
#include "tessel/system/TimeUtilityFunctions.h"

using namespace tessel;

namespace {

class EchoThread : public Thread
{
public:
   explicit EchoThread(bool useSockets) : Thread(useSockets) {/* empty */}
   ~EchoThread() {ShutdownInternalThread();}

protected:
   virtual status_t MessageReceivedFromOwner(const MessageRef & msg, uint32 numLeft) override
   {
      if (!msg) return Thread::MessageReceivedFromOwner(msg, numLeft);
      return SendMessageToOwner(msg);
   }
};

void WaitForReply(EchoThread & t)
{
   MessageRef reply;
   while (t.GetNextReplyFromInternalThread(reply, TIME_FOREVER).IsError()) {/* a stale wake-up */}
}

// arg 0: condition mode, 1: socket mode.
void BM_ThreadRoundTrip(benchmark::State & state)
{
   EchoThread t(state.range(0) != 0);
   (void) t.StartInternalThread();
   const MessageRef msg = GetMessageFromPool(1);
   for (auto _ : state)
   {
      (void) t.SendMessageToInternalThread(msg);
      WaitForReply(t);
   }
}
BENCHMARK(BM_ThreadRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

// A burst of 64 messages: only the first of each direction wakes the other side.
void BM_ThreadBurstOf64(benchmark::State & state)
{
   EchoThread t(true);
   (void) t.StartInternalThread();
   const MessageRef msg = GetMessageFromPool(1);
   for (auto _ : state)
   {
      for (int i = 0; i < 64; i++) (void) t.SendMessageToInternalThread(msg);
      for (int i = 0; i < 64; i++) WaitForReply(t);
   }
   state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ThreadBurstOf64)->UseRealTime();

class CountingClient : public IThreadPoolClient
{
public:
   CountingClient(ThreadPool * pool, uint64 jobMicros) : IThreadPoolClient(pool), _jobMicros(jobMicros) {/* empty */}
   ~CountingClient() {SetThreadPool(nullptr);}
   virtual void MessageReceivedFromThreadPool(const MessageRef &, uint32) override
   {
      // A job of (_jobMicros) of work, busy all the way as real work is.
      if (_jobMicros > 0) {const uint64 until = GetRunTime64() + _jobMicros; while (GetRunTime64() < until) {/* work */}}
      _count.fetch_add(1, std::memory_order_relaxed);
   }
   const uint64 _jobMicros;
   std::atomic<uint64> _count{0};
};

// Eight clients each send 256 messages; the iteration ends when all are
// handled. Arguments: the number of threads, and the microseconds each job takes.
void BM_ThreadPoolThroughput(benchmark::State & state)
{
   ThreadPool pool(static_cast<uint32>(state.range(0)));
   CountingClient * clients[8];
   for (CountingClient * & c : clients) c = new CountingClient(&pool, static_cast<uint64>(state.range(1)));
   const MessageRef msg = GetMessageFromPool(1);

   uint64 target = 0;
   for (auto _ : state)
   {
      target += 256;
      for (int i = 0; i < 256; i++) for (CountingClient * c : clients) (void) c->SendMessageToThreadPool(msg);
      for (CountingClient * c : clients) while (c->_count.load() < target) {/* spin */}
   }
   state.SetItemsProcessed(state.iterations() * 256 * 8);
   for (CountingClient * c : clients) delete c;
}
BENCHMARK(BM_ThreadPoolThroughput)->ArgNames({"threads", "job_us"})->ArgsProduct({{1, 4}, {0, 10}})->UseRealTime();

} // namespace

BENCHMARK_MAIN();
