// The run-time clock is read on every pass of every event loop, so a reading
// must stay one clock read (no system call through the vDSO), one
// multiplication and one division.
#include <benchmark/benchmark.h>

#include "tessel/system/TimeUtilityFunctions.h"

using namespace tessel;

static void BM_GetRunTime64(benchmark::State & state)
{
   for (auto _ : state) benchmark::DoNotOptimize(GetRunTime64());
}
BENCHMARK(BM_GetRunTime64);

static void BM_GetCurrentTime64UTC(benchmark::State & state)
{
   for (auto _ : state) benchmark::DoNotOptimize(GetCurrentTime64(TIME_TYPE_UTC));
}
BENCHMARK(BM_GetCurrentTime64UTC);

BENCHMARK_MAIN();
