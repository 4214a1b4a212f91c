// Cost per child of a node's ordered index, and per level of a deeply nested
// Message, at small and large sizes: the per-item figures ("ns_per_child",
// "ns_per_level") should not grow with the size.
//
// BM_OrderedAppend/N: N children appended to the index of one node.
// BM_OrderedInsertMiddle/N: N children each inserted before the child in the
// middle of the index.
// BM_NestedFlatten/D: flatten a Message nested D levels deep.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tessel/reflector/DataNode.h"
#include "tessel/reflector/StorageReflectSession.h"

using namespace tessel;

namespace {

typedef std::chrono::steady_clock Clock;

// Adds (n) ordered children to a new node, each before the current middle
// child when (middle) is set; the seconds it took.
double FillIndex(uint32 n, bool middle)
{
   const MessageRef payload = GetMessageFromPool(1);
   DataNodeRef parent = StorageReflectSession::GetNewDataNode("list", GetMessageFromPool());
   std::vector<String> names;
   names.reserve(n);
   const Clock::time_point start = Clock::now();
   for (uint32 i = 0; i < n; i++)
   {
      const String name(("c" + std::to_string(i)).c_str());
      const String * before = ((middle) && (!names.empty())) ? &names[names.size() / 2] : nullptr;
      if (parent->InsertOrderedChild(payload, before, &name, nullptr).IsError()) return -1.0;
      names.push_back(name);
   }
   return std::chrono::duration<double>(Clock::now() - start).count();
}

void RunFill(benchmark::State & state, bool middle)
{
   const uint32 n = static_cast<uint32>(state.range(0));
   double seconds = 0.0;
   for (auto _ : state)
   {
      const double s = FillIndex(n, middle);
      if (s < 0.0) {state.SkipWithError("insert failed"); return;}
      seconds += s;
   }
   state.counters["ns_per_child"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * n);
}

} // namespace

static void BM_OrderedAppend(benchmark::State & state) {RunFill(state, false);}
BENCHMARK(BM_OrderedAppend)->Arg(1000)->Arg(64000)->Unit(benchmark::kMillisecond);

static void BM_OrderedInsertMiddle(benchmark::State & state) {RunFill(state, true);}
BENCHMARK(BM_OrderedInsertMiddle)->Arg(1000)->Arg(64000)->Unit(benchmark::kMillisecond);

static void BM_NestedFlatten(benchmark::State & state)
{
   const uint32 depth = static_cast<uint32>(state.range(0));
   MessageRef top = GetMessageFromPool(1);
   (void) top->AddInt32("level", 0);
   for (uint32 d = 1; d < depth; d++)
   {
      MessageRef outer = GetMessageFromPool(1);
      (void) outer->AddInt32("level", static_cast<int32>(d));
      (void) outer->AddMessage("inner", top);
      top = outer;
   }
   std::vector<uint8> buf;
   const Clock::time_point start = Clock::now();
   for (auto _ : state)
   {
      buf.resize(top->FlattenedSize());
      top->Flatten(buf.data());
      benchmark::DoNotOptimize(buf.data());
   }
   const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
   state.counters["ns_per_level"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * depth);
}
BENCHMARK(BM_NestedFlatten)->Arg(8)->Arg(127);

BENCHMARK_MAIN();
