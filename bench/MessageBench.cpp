// Throughput of the Message flattened form, and the cost of building and
// dropping a pooled Message.
//
// Flatten and Unflatten run on a small Message (5 fields of one item each) and
// a large one (1,000 int32 items, 100 strings, 10 nested Messages). Each
// reports bytes/s and Messages/s and the counter "x_memcpy": how many times
// longer one operation takes than a memcpy of the same number of bytes on the
// same machine (measured just before the run). Global operator new is counted,
// so "allocs_per_msg" shows what each operation costs the allocator.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "tessel/message/Message.h"

using namespace tessel;
using bench_support::GetNumHeapAllocations;

namespace {

typedef std::chrono::steady_clock Clock;

MessageRef BuildSmallMessage()
{
   MessageRef m = GetMessageFromPool(0x736D6C6C);
   (void) m->AddInt32("id", 42);
   (void) m->AddString("name", "fader 12");
   (void) m->AddFloat("level", -6.5f);
   (void) m->AddBool("mute", false);
   (void) m->AddInt64("time", 1234567890123LL);
   return m;
}

MessageRef BuildLargeMessage()
{
   MessageRef m = GetMessageFromPool(0x6C617267);
   for (int32 i = 0; i < 1000; i++) (void) m->AddInt32("values", i);
   for (int32 i = 0; i < 100; i++) (void) m->AddString("names", "channel name number of moderate length");
   for (int32 i = 0; i < 10; i++)
   {
      MessageRef sub = GetMessageFromPool(0x73756221);
      (void) sub->AddInt32("index", i);
      (void) sub->AddString("label", "nested");
      (void) sub->AddDouble("gain", 0.5 * i);
      (void) m->AddMessage("subs", sub);
   }
   return m;
}

// Nanoseconds per memcpy of (numBytes) bytes, from a run of about 20 ms.
double MemcpyNanosPerCall(uint32 numBytes)
{
   std::vector<uint8> src(numBytes, 0x5A), dst(numBytes);
   uint64 calls = 0;
   const Clock::time_point start = Clock::now();
   Clock::time_point now;
   do
   {
      for (int i = 0; i < 256; i++)
      {
         memcpy(dst.data(), src.data(), numBytes);
         benchmark::DoNotOptimize(dst.data());
         benchmark::ClobberMemory();
      }
      calls += 256;
      now = Clock::now();
   }
   while (now - start < std::chrono::milliseconds(20));
   return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(calls);
}

void ReportCounters(benchmark::State & state, uint32 numBytes, Clock::duration elapsed, double memcpyNanos, uint64 numAllocations)
{
   const double iterations = static_cast<double>(state.iterations());
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * numBytes);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
   const double opNanos = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
   state.counters["x_memcpy"] = (memcpyNanos > 0.0) ? (opNanos / memcpyNanos) : 0.0;
   state.counters["allocs_per_msg"] = static_cast<double>(numAllocations) / iterations;
   state.counters["flat_bytes"] = numBytes;
}

void RunFlatten(benchmark::State & state, const MessageRef & msg)
{
   const uint32 numBytes = msg->FlattenedSize();
   std::vector<uint8> buf(numBytes);
   const double memcpyNanos = MemcpyNanosPerCall(numBytes);

   const uint64 allocsBefore = GetNumHeapAllocations();
   const Clock::time_point start = Clock::now();
   for (auto _ : state)
   {
      msg->Flatten(buf.data());
      benchmark::DoNotOptimize(buf.data());
      benchmark::ClobberMemory();
   }
   ReportCounters(state, numBytes, Clock::now() - start, memcpyNanos, GetNumHeapAllocations() - allocsBefore);
}

// Decodes into a pooled Message each time, as a receiver does.
void RunUnflatten(benchmark::State & state, const MessageRef & msg)
{
   const uint32 numBytes = msg->FlattenedSize();
   std::vector<uint8> buf(numBytes);
   msg->Flatten(buf.data());
   const double memcpyNanos = MemcpyNanosPerCall(numBytes);

   {MessageRef warmUp = GetMessageFromPool(buf.data(), numBytes);}

   const uint64 allocsBefore = GetNumHeapAllocations();
   const Clock::time_point start = Clock::now();
   for (auto _ : state)
   {
      MessageRef m = GetMessageFromPool(buf.data(), numBytes);
      if (!m) {state.SkipWithError("the flattened bytes did not decode"); break;}
      benchmark::DoNotOptimize(m.GetObjectPointer());
   }
   ReportCounters(state, numBytes, Clock::now() - start, memcpyNanos, GetNumHeapAllocations() - allocsBefore);
}

} // namespace

static void BM_FlattenSmallMessage(benchmark::State & state)   {RunFlatten(state, BuildSmallMessage());}
static void BM_FlattenLargeMessage(benchmark::State & state)   {RunFlatten(state, BuildLargeMessage());}
static void BM_UnflattenSmallMessage(benchmark::State & state) {RunUnflatten(state, BuildSmallMessage());}
static void BM_UnflattenLargeMessage(benchmark::State & state) {RunUnflatten(state, BuildLargeMessage());}

BENCHMARK(BM_FlattenSmallMessage);
BENCHMARK(BM_FlattenLargeMessage);
BENCHMARK(BM_UnflattenSmallMessage);
BENCHMARK(BM_UnflattenLargeMessage);

// Takes a Message from the pool, fills five single-item fields and drops it.
// In the steady state this should not reach the allocator at all.
static void BM_BuildAndDropPooledMessage(benchmark::State & state)
{
   {MessageRef warmUp = BuildSmallMessage();}

   const uint64 allocsBefore = GetNumHeapAllocations();
   for (auto _ : state)
   {
      MessageRef m = BuildSmallMessage();
      benchmark::DoNotOptimize(m.GetObjectPointer());
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
   state.counters["allocs_per_msg"] = static_cast<double>(GetNumHeapAllocations() - allocsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildAndDropPooledMessage);

BENCHMARK_MAIN();
