// Speed of the conversions every fader, knob and text field runs while a show
// plays: a stored value to a position or to text and back. Every figure is
// per conversion.

#include <benchmark/benchmark.h>

#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"

using namespace tessel;
using namespace vexa;

namespace {

ControlPointValue FloatValue(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}

void RunRoundTrips(benchmark::State & state, const IControlPointValueNormalizer & n, float lo, float hi)
{
   float x = lo;
   const float step = (hi - lo) / 1000.0f;
   for (auto _ : state)
   {
      const ControlPointValue pos = n.NormalizeValue(FloatValue(x), 0);
      benchmark::DoNotOptimize(n.DenormalizeValue(pos, 0));
      x = (x + step > hi) ? lo : (x + step);
   }
   state.SetItemsProcessed(state.iterations() * 2);
}

void BM_LinearRoundTrip(benchmark::State & state)
{
   const LinearFloatControlPointValueNormalizer n(FloatValue(-1.0f), FloatValue(1.0f));
   RunRoundTrips(state, n, -1.0f, 1.0f);
}
BENCHMARK(BM_LinearRoundTrip);

void BM_LogarithmicRoundTrip(benchmark::State & state)
{
   const LogarithmicFloatControlPointValueNormalizer n(80.0f, FloatValue(-90.0f), FloatValue(10.0f));
   RunRoundTrips(state, n, -90.0f, 10.0f);
}
BENCHMARK(BM_LogarithmicRoundTrip);

void BM_ExponentialRoundTrip(benchmark::State & state)
{
   const ExponentialFloatControlPointValueNormalizer n(FloatValue(20.0f), FloatValue(20000.0f));
   RunRoundTrips(state, n, 20.0f, 20000.0f);
}
BENCHMARK(BM_ExponentialRoundTrip);

void BM_DecibelTextRoundTrip(benchmark::State & state)
{
   const StringControlPointValueNormalizer n("%+.01fdB", FloatValue(-90.0f), FloatValue(10.0f));
   RunRoundTrips(state, n, -90.0f, 10.0f);
}
BENCHMARK(BM_DecibelTextRoundTrip);

void BM_CaseInsensitiveMapLookup(benchmark::State & state)
{
   MapControlPointValueNormalizer n(false);
   const char * const words[] = {"Off", "Low", "Mid", "High", "Max", "Auto", "Manual", "Bypass"};
   for (uint32 i = 0; i < TARRAYITEMS(words); i++)
   {
      ControlPointValue word(words[i]), index;
      index.SetValueInt32(static_cast<int32>(i));
      (void) n.PutMapping(word, index);
   }
   const ControlPointValue typed("bypass");
   for (auto _ : state) benchmark::DoNotOptimize(n.NormalizeValue(typed, 0));
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaseInsensitiveMapLookup);

} // namespace

BENCHMARK_MAIN();
