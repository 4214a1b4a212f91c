#ifndef STAGORA_BENCH_BENCHRATIO_H
#define STAGORA_BENCH_BENCHRATIO_H

// Times our way and the plain way of doing the same work side by side in each
// iteration and reports "ratio": our time divided by the plain time. Items
// processed are state.range(0) per iteration.

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench_support {

template <class Ours, class Plain> void CompareWithPlain(benchmark::State & state, Ours ours, Plain plain)
{
   typedef std::chrono::steady_clock Clock;
   double oursSeconds = 0.0, plainSeconds = 0.0;
   for (auto _ : state)
   {
      const Clock::time_point t0 = Clock::now();
      ours();
      const Clock::time_point t1 = Clock::now();
      plain();
      const Clock::time_point t2 = Clock::now();
      oursSeconds  += std::chrono::duration<double>(t1 - t0).count();
      plainSeconds += std::chrono::duration<double>(t2 - t1).count();
   }
   state.counters["ratio"] = (plainSeconds > 0.0) ? (oursSeconds / plainSeconds) : 0.0;
   state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace bench_support

#endif
