// Playback lookups of a trajectory position at control rate: the watcher's
// hinted linear search against a plain binary search over a vector of start
// times with the same interpolation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "vexa/automation/TrajectoryWatcher.h"

using namespace tessel;
using namespace vexa;

namespace {

const uint64 STEP = 10000000ULL;   // 10 ms between lookups

struct Fixture
{
   explicit Fixture(uint32 points) : watcher(1, nullptr)
   {
      for (uint32 i = 0; i < points; i++)
      {
         const std::string name = "I" + std::to_string(i);
         VexaTrajectoryNode n;
         n.SetPosition(Point(static_cast<float>(i), static_cast<float>(i % 7)));
         n.SetDuration(1000000000ULL);
         MessageRef m = GetMessageFromPool();
         (void) n.SaveToArchive(*m.GetObjectPointer());
         watcher.NodeIndexEntryInserted("default/traj/1", i, name.c_str());
         watcher.AutomationEntryUpdated(("default/traj/1/" + name).c_str(), m);
         starts.push_back(static_cast<uint64>(i) * 1000000000ULL);
         xs.push_back(static_cast<float>(i));
         ys.push_back(static_cast<float>(i % 7));
      }
      watcher.AutomationUpdateBatchEnding();
      watcher.EnsureNanosecondCountsUpdated();
   }

   TrajectoryWatcher watcher;
   std::vector<uint64> starts;
   std::vector<float> xs, ys;
};

void BM_TrajectoryPlaybackLookup(benchmark::State & state)
{
   Fixture f(static_cast<uint32>(state.range(1)));
   const uint64 length = f.starts.back();
   const uint64 playDuration = 3 * length;
   uint64 oursOffset = 0, plainOffset = 0;
   int hint = 0;
   float sink = 0.0f;
   const int64 lookups = state.range(0);

   bench_support::CompareWithPlain(state,
      [&]() {
         for (int64 i = 0; i < lookups; i++)
         {
            Point p;
            if (f.watcher.GetPositionAtNanosecondOffset(TRAJECTORY_TIMING_DURATION, oursOffset, playDuration, p, hint).IsOK()) sink += p.x();
            oursOffset = (oursOffset + STEP) % playDuration;
         }
      },
      [&]() {
         for (int64 i = 0; i < lookups; i++)
         {
            const uint64 o = (plainOffset >= length) ? (plainOffset % length) : plainOffset;
            const size_t k = static_cast<size_t>(std::upper_bound(f.starts.begin(), f.starts.end(), o) - f.starts.begin()) - 1;
            if (k + 1 < f.starts.size())
            {
               const double frac = static_cast<double>(o - f.starts[k]) / static_cast<double>(f.starts[k + 1] - f.starts[k]);
               sink += f.xs[k] * static_cast<float>(1.0 - frac) + static_cast<float>(frac) * f.xs[k + 1];
            }
            else sink += f.xs[k];
            plainOffset = (plainOffset + STEP) % playDuration;
         }
      });
   benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_TrajectoryPlaybackLookup)->Args({1000, 16})->Args({1000, 1000});

} // namespace

BENCHMARK_MAIN();
