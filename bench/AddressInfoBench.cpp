// Speed of the address metadata lookup, which the subscription layer, the
// editors and the mixer state call for every address they handle. The
// address list is every parameter of a large console: each table row once
// per channel of its kind (128 inputs, 64 outputs, auxes and buses, 16
// listens, 32 virtual groups), plus the Master, Info and timing forms, and a
// share of addresses the table does not know. Figures are per address;
// "allocs" shows that a warm lookup never touches the heap.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchSupport.h"
#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"

using namespace tessel;
using namespace vexa;

namespace {

int16 GetNumChannels(int16 kindWord)
{
   switch(kindWord)
   {
      case CPT_INPUT:  return 128;
      case CPT_OUTPUT: case CPT_AUX: case CPT_BUS: return 64;
      case CPT_LISTEN: return 16;
      case CPT_VGROUP: return 32;
      default:         return 8;
   }
}

// Every row's address once per channel: the first unexamined position takes
// the channel index, the others their sample tokens.
const std::vector<ControlPointAddress> & GetConsoleAddresses()
{
   static const std::vector<ControlPointAddress> _addresses = [] {
      std::vector<ControlPointAddress> ret;
      for (const AddressInfoEntry & e : GetAddressInfoTableEntries())
      {
         const ControlPointAddress sample = e._pattern.GetSampleAddress();
         int32 channelSlot = -1;
         for (uint32 i=0; i<CPA_NUM_TOKENS; i++)
         {
            if ((e._pattern.GetToken(i).GetKind() == AddressPatternToken::PATTERN_TOKEN_ANY)&&(i < e._numTokens)) {channelSlot = (int32) i; break;}
         }
         const int16 numChannels = (channelSlot >= 0) ? GetNumChannels(sample.GetToken(0)) : 1;
         for (int16 c=0; c<numChannels; c++)
         {
            ControlPointAddress a = sample;
            if (channelSlot >= 0) a.SetToken((uint32) channelSlot, c);
            ret.push_back(a);
            if ((c % 8) == 0)
            {
               ret.push_back(a.WithPrefix(CPT_MASTER));
               ret.push_back(a.WithPrefix(CPT_INFO));
               ret.push_back(a.WithPrefix(CPT_WAITTIME));
               ret.push_back(ControlPointAddress(CPT_PROCESSOR, a.GetToken(1), c));
            }
         }
      }
      return ret;
   }();
   return _addresses;
}

void BM_LookupEveryConsoleAddress(benchmark::State & state)
{
   const std::vector<ControlPointAddress> & addresses = GetConsoleAddresses();
   (void) GetAddressInfo(ControlPointAddress());   // the table is built outside the timing

   uint32 known = 0;
   uint64 allocs = 0;
   for (auto _ : state)
   {
      const uint64 allocsBefore = bench_support::GetNumHeapAllocations();
      for (const ControlPointAddress & a : addresses)
      {
         const ControlPointAddressInfo & info = GetAddressInfo(a);
         known += (info.GetNumTokens() > 0) ? 1 : 0;
         benchmark::DoNotOptimize(&info);
      }
      allocs += bench_support::GetNumHeapAllocations() - allocsBefore;
   }
   benchmark::DoNotOptimize(known);
   state.SetItemsProcessed(state.iterations() * (int64) addresses.size());
   state.counters["addresses"] = (double) addresses.size();
   state.counters["known"] = (double) known / (double) std::max<int64>(1, state.iterations());
   state.counters["allocs"] = (double) allocs;
}
BENCHMARK(BM_LookupEveryConsoleAddress)->Unit(benchmark::kMicrosecond);

// The common case on stage: one fader level looked up again and again.
void BM_LookupInputLevel(benchmark::State & state)
{
   const ControlPointAddress a(CPT_INPUT, CPT_LEVEL, 17);
   for (auto _ : state) benchmark::DoNotOptimize(&GetAddressInfo(a));
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupInputLevel);

} // namespace

BENCHMARK_MAIN();
