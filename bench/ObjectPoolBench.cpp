// Taking and releasing a pooled object against plain new/delete. Global
// operator new is counted so that the pool's steady state can be shown to
// allocate nothing: the pool run fails if any allocation happens while it is
// timed.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"

using namespace tessel;
using bench_support::GetNumHeapAllocations;

namespace {

// About the size of a small message: a few pointers and counters.
class BenchItem : public RefCountable
{
public:
   uint64 _fields[6] = {0, 0, 0, 0, 0, 0};
};

ObjectPool<BenchItem> _benchPool;

} // namespace

static void BM_PoolObtainAndRelease(benchmark::State & state)
{
   {Ref<BenchItem> warmUp(_benchPool.ObtainObject());}   // makes the first slab

   const uint64 allocsBefore = GetNumHeapAllocations();
   for (auto _ : state)
   {
      Ref<BenchItem> ref(_benchPool.ObtainObject());
      ref->_fields[0] = 1;
      benchmark::DoNotOptimize(ref.GetObjectPointer());
   }
   const uint64 allocs = GetNumHeapAllocations() - allocsBefore;
   state.counters["heapAllocs"] = static_cast<double>(allocs);
   if (allocs > 0) state.SkipWithError("steady-state pool use touched the heap");
}
BENCHMARK(BM_PoolObtainAndRelease);

static void BM_NewAndDelete(benchmark::State & state)
{
   const uint64 allocsBefore = GetNumHeapAllocations();
   for (auto _ : state)
   {
      Ref<BenchItem> ref(new BenchItem);
      ref->_fields[0] = 1;
      benchmark::DoNotOptimize(ref.GetObjectPointer());
   }
   state.counters["heapAllocs"] = static_cast<double>(GetNumHeapAllocations() - allocsBefore);
}
BENCHMARK(BM_NewAndDelete);

// Many objects out at once: the pool hands them out of a few slabs.
static void BM_PoolObtainAndReleaseBatch(benchmark::State & state)
{
   const int batch = static_cast<int>(state.range(0));
   Ref<BenchItem> * refs = new Ref<BenchItem>[batch];
   for (int i = 0; i < batch; i++) refs[i].SetRef(_benchPool.ObtainObject());
   for (int i = 0; i < batch; i++) refs[i].Reset();

   const uint64 allocsBefore = GetNumHeapAllocations();
   for (auto _ : state)
   {
      for (int i = 0; i < batch; i++) refs[i].SetRef(_benchPool.ObtainObject());
      for (int i = 0; i < batch; i++) refs[i].Reset();
   }
   const uint64 allocs = GetNumHeapAllocations() - allocsBefore;
   state.counters["heapAllocs"] = static_cast<double>(allocs);
   state.SetItemsProcessed(state.iterations() * batch);
   delete [] refs;
   if (allocs > 0) state.SkipWithError("steady-state pool use touched the heap");
}
BENCHMARK(BM_PoolObtainAndReleaseBatch)->Arg(16)->Arg(100);

BENCHMARK_MAIN();
