// Appending to a tessel::String against appending to a std::string.
//
// BM_AppendRatio reports "ratio" = String time / std::string time for the
// same work (building a 4 KB text from 5-byte pieces); below 1 means String
// is faster. The other benchmarks show the two sides and short copies alone.

#include "tessel/util/String.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace tessel;

namespace {

const int NUM_PIECES = 800;
const char PIECE[] = "abcde";

template <typename S> void BuildText()
{
   S s;
   for (int i = 0; i < NUM_PIECES; i++) s += PIECE;
   benchmark::DoNotOptimize(s);
}

void BM_TesselStringAppend(benchmark::State & state)
{
   for (auto _ : state) BuildText<String>();
   state.SetItemsProcessed(state.iterations() * NUM_PIECES);
}
BENCHMARK(BM_TesselStringAppend);

void BM_StdStringAppend(benchmark::State & state)
{
   for (auto _ : state) BuildText<std::string>();
   state.SetItemsProcessed(state.iterations() * NUM_PIECES);
}
BENCHMARK(BM_StdStringAppend);

void BM_AppendRatio(benchmark::State & state)
{
   using Clock = std::chrono::steady_clock;
   double tesselNanos = 0.0, stdNanos = 0.0;
   for (auto _ : state)
   {
      const auto t0 = Clock::now();
      BuildText<String>();
      const auto t1 = Clock::now();
      BuildText<std::string>();
      const auto t2 = Clock::now();
      tesselNanos += std::chrono::duration<double, std::nano>(t1 - t0).count();
      stdNanos    += std::chrono::duration<double, std::nano>(t2 - t1).count();
   }
   const double n = (double) state.iterations();
   state.counters["tessel_ns"] = tesselNanos / n;
   state.counters["std_ns"]    = stdNanos / n;
   state.counters["ratio"]     = (stdNanos > 0.0) ? (tesselNanos / stdNanos) : 0.0;
}
BENCHMARK(BM_AppendRatio);

// Copies of 7-character texts stay inside the object: no allocation.
void BM_TesselStringShortCopy(benchmark::State & state)
{
   const String source("abcdefg");
   for (auto _ : state)
   {
      String copy(source);
      benchmark::DoNotOptimize(copy);
   }
}
BENCHMARK(BM_TesselStringShortCopy);

void BM_StdStringShortCopy(benchmark::State & state)
{
   const std::string source("abcdefg");
   for (auto _ : state)
   {
      std::string copy(source);
      benchmark::DoNotOptimize(copy);
   }
}
BENCHMARK(BM_StdStringShortCopy);

} // namespace

BENCHMARK_MAIN();
