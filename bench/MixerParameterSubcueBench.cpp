// Expanding and simplifying a mixer-parameter subcue of 10,000 entries,
// against plain standard containers doing the same work in the same run.
// Each benchmark reports "ratio": our time divided by the plain time.
//
// Expansion: SaveToExpandedTable() into a Hashtable, against walking the
// same entries into a std::unordered_map. Simplification: Simplify() (group
// by target, join the addresses into as few sets as possible), against
// grouping the same addresses by target in a std::map of std::set (the
// grouping alone, without joining).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "vexa/db/MixerParameterSubcueData.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::array<int16, 8> Key;
typedef std::chrono::steady_clock Clock;

struct KeyHash
{
   size_t operator()(const Key & k) const {size_t h = 0; for (int16 t : k) h = (h * 131) + static_cast<uint16>(t); return h;}
};

Key KeyOf(const ControlPointAddress & a) {Key k; for (uint32 i=0; i<8; i++) k[i] = a.GetToken(i); return k;}

// (n) single-address entries on Input AuxSend (channel, send), with a few
// distinct values so that simplification has runs to join.
MixerParameterSubcueData MakeSubcue(int32 n)
{
   static const KalvexAddressProtocolTranslator words;
   IndexedBlockAddressSet pattern;
   ControlPointAddress::_defaultTranslator = &words;
   (void) pattern.FromString("Input AuxSend 1 1", true);
   MixerParameterSubcueData d;
   for (int32 i=0; i<n; i++)
   {
      MixerParameterAddressesEntryRef e(new MixerParameterAddressesEntry(pattern, MixerParameterValueTarget()));
      e->_addresses.GetSlots()[2] = IndexRangeSet();
      (void) e->_addresses.GetSlots()[2].Merge(static_cast<int16>(i / 16));
      e->_addresses.GetSlots()[3] = IndexRangeSet();
      (void) e->_addresses.GetSlots()[3].Merge(static_cast<int16>(i % 16));
      e->_target._value.SetValueFloat(static_cast<float>((i / 64) % 4));
      e->_target._hasValue = true;
      (void) d._entries.AddTail(e);
   }
   return d;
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

void BM_ExpandVsUnorderedMap(benchmark::State & state)
{
   const MixerParameterSubcueData d = MakeSubcue(static_cast<int32>(state.range(0)));
   Compare(state,
      [&]() {
         MixerValueTable table;
         (void) d.SaveToExpandedTable(table, nullptr, false);
         benchmark::DoNotOptimize(table.GetNumItems());
      },
      [&]() {
         std::unordered_map<Key, ControlPointValue, KeyHash> table;
         for (uint32 i=0; i<d._entries.GetNumItems(); i++)
         {
            ControlPointAddressSetIterator it;
            if (d._entries[i]->_addresses.GetIterator(it).IsError()) continue;
            const ControlPointAddress * a;
            while ((a = it.GetNextAddress()) != nullptr) table[KeyOf(*a)] = d._entries[i]->_target._value;
         }
         benchmark::DoNotOptimize(table.size());
      });
}
BENCHMARK(BM_ExpandVsUnorderedMap)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SimplifyVsStdMap(benchmark::State & state)
{
   const MixerParameterSubcueData d = MakeSubcue(static_cast<int32>(state.range(0)));
   Compare(state,
      [&]() {
         MixerParameterSubcueData copy(d);
         (void) copy.Simplify();
         benchmark::DoNotOptimize(copy._entries.GetNumItems());
      },
      [&]() {
         std::map<float, std::set<Key> > groups;
         for (uint32 i=0; i<d._entries.GetNumItems(); i++)
         {
            ControlPointAddressSetIterator it;
            if (d._entries[i]->_addresses.GetIterator(it).IsError()) continue;
            const ControlPointAddress * a;
            std::set<Key> & g = groups[d._entries[i]->_target._value.GetValueFloat(0.0f)];
            while ((a = it.GetNextAddress()) != nullptr) g.insert(KeyOf(*a));
         }
         benchmark::DoNotOptimize(groups.size());
      });
}
BENCHMARK(BM_SimplifyVsStdMap)->Arg(10000)->Unit(benchmark::kMillisecond);

} // end anonymous namespace

BENCHMARK_MAIN();
