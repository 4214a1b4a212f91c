// Cost of the whole-set operations against a plain std::set of the same
// addresses doing the same work, measured side by side in one run. Each
// benchmark reports "ratio": our time divided by the std::set time, and the
// figures are per address of the inputs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <set>

#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::array<int16, 8> Key;
typedef std::chrono::steady_clock Clock;

ControlPointAddress Address(int32 i) {ControlPointAddress a; a.SetToken(0, -32700); a.SetToken(1, static_cast<int16>(i / 256)); a.SetToken(2, static_cast<int16>(i % 256)); return a;}

Key KeyOf(const ControlPointAddress & a) {Key k; for (uint32 i=0; i<8; i++) k[i] = a.GetToken(i); return k;}

// Addresses first .. first+count-1, as a list set and as a std::set.
void MakeInputs(int32 first, int32 count, ControlPointAddressSetRef & set, std::set<Key> & model)
{
   ListAddressSet * list = new ListAddressSet;
   for (int32 i=first; i<first+count; i++)
   {
      (void) list->GetAddresses().AddTail(Address(i));
      model.insert(KeyOf(Address(i)));
   }
   set = ControlPointAddressSetRef(list);
}

template <class Ours, class Plain> void Compare(benchmark::State & state, Ours ours, Plain plain)
{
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

// Two half-overlapping sets of (n) addresses each, in both forms.
struct HalfOverlappingInputs
{
   explicit HalfOverlappingInputs(int32 n) {MakeInputs(0, n, a, ma); MakeInputs(n/2, n, b, mb);}

   ControlPointAddressSetRef a, b;
   std::set<Key> ma, mb;
};

// Union of two half-overlapping sets of state.range(0) addresses each.
void BM_UnifyVsStdSet(benchmark::State & state)
{
   const HalfOverlappingInputs in(static_cast<int32>(state.range(0)));
   Compare(state,
      [&]() {benchmark::DoNotOptimize(UnifyAddressSets(in.a, in.b, false));},
      [&]() {std::set<Key> u(in.ma); u.insert(in.mb.begin(), in.mb.end()); benchmark::DoNotOptimize(u);});
}
BENCHMARK(BM_UnifyVsStdSet)->Arg(1 << 10)->Arg(1 << 14);

// Intersection of the same two sets.
void BM_IntersectVsStdSet(benchmark::State & state)
{
   const HalfOverlappingInputs in(static_cast<int32>(state.range(0)));
   Compare(state,
      [&]() {benchmark::DoNotOptimize(IntersectAddressSets(in.a, in.b, false, false));},
      [&]() {std::set<Key> i; std::set_intersection(in.ma.begin(), in.ma.end(), in.mb.begin(), in.mb.end(), std::inserter(i, i.end())); benchmark::DoNotOptimize(i);});
}
BENCHMARK(BM_IntersectVsStdSet)->Arg(1 << 10)->Arg(1 << 14);

// Consolidating a list of consecutive addresses (one block results) against
// only collecting them into a std::set.
void BM_ConsolidateVsStdSet(benchmark::State & state)
{
   const int32 n = static_cast<int32>(state.range(0));
   ControlPointAddressSetRef a;
   std::set<Key> ma;
   MakeInputs(0, n, a, ma);
   Compare(state,
      [&]() {benchmark::DoNotOptimize(ConsolidateAddresses(*a));},
      [&]() {std::set<Key> s; for (int32 i=0; i<n; i++) s.insert(KeyOf(Address(i))); benchmark::DoNotOptimize(s);});
}
BENCHMARK(BM_ConsolidateVsStdSet)->Arg(1 << 10)->Arg(1 << 14);

} // anonymous namespace

BENCHMARK_MAIN();
