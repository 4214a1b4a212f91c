// Speed of the address patterns and sets on the paths a show runs through all
// the time: reading a pattern an operator typed and expanding it to every
// address it names, intersecting large sets, and flattening value sets for
// the wire. Every figure is reported per item (address, range or value).

#include <benchmark/benchmark.h>

#include <vector>

#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/tests/VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

const int16 INPUT = vexa_test::T_INPUT, BUS = vexa_test::T_BUS, LEVEL = vexa_test::T_LEVEL;
const int16 NUM_INPUTS = 128, NUM_BUSES = 64;

// The pattern "Input * Bus * Level" (stored: Input Bus Level * *), whose two
// wildcards take every input and every bus.
class BenchVocabulary : public IControlPointVocabulary
{
public:
   BenchVocabulary()
   {
      IndexedBlockAddressSet t;
      for (int16 w : {INPUT, BUS, LEVEL}) (void) t.GetSlots().AddTail(IndexRangeSet(IndexRange(w)));
      (void) t.GetSlots().AddTail();
      (void) t.GetSlots().AddTail();
      Queue<ControlPointAddress> keys;
      (void) keys.AddTail(ControlPointAddress(INPUT));
      (void) keys.AddTail(ControlPointAddress(BUS));
      (void) _patterns.Put(t, keys);
   }

   virtual uint8 GetNumTokens(const ControlPointAddress &) const override {return 0;}
   virtual const SubcuePatternTable & GetAllValidSubcuePatterns() const override {return _patterns;}

private:
   SubcuePatternTable _patterns;
};

// The words the pattern uses.
const vexa_test::VocabularyTestTranslator _benchWords;

// Installs the words for one benchmark.
class WordsGuard
{
public:
   WordsGuard() : _old(ControlPointAddress::_defaultTranslator) {ControlPointAddress::_defaultTranslator = &_benchWords;}
   ~WordsGuard() {ControlPointAddress::_defaultTranslator = _old;}

private:
   const IAddressProtocolTranslator * _old;
};

String PatternText() {return "Input * Bus * Level";}

void BM_ParsePattern(benchmark::State & state)
{
   const WordsGuard words;
   const String text = PatternText();
   for (auto _ : state)
   {
      IndexedBlockAddressSet p;
      (void) p.FromString(text, true);
      IndexedBlockAddressSet stored = p.FromUserFriendly();
      benchmark::DoNotOptimize(stored);
   }
   state.SetItemsProcessed(state.iterations() * 5);   // slots
}
BENCHMARK(BM_ParsePattern);

void BM_ParseAndExpandAllInputsByAllBuses(benchmark::State & state)
{
   const WordsGuard words;
   BenchVocabulary vocabulary;
   SetControlPointVocabulary(&vocabulary);
   Config config;
   (void) config.GetSingleMappings().Put(ControlPointAddress(INPUT), IndexRangeSet(IndexRange(0, NUM_INPUTS - 1)));
   (void) config.GetSingleMappings().Put(ControlPointAddress(BUS), IndexRangeSet(IndexRange(0, NUM_BUSES - 1)));
   const String text = PatternText();

   int64 numAddresses = 0;
   for (auto _ : state)
   {
      IndexedBlockAddressSet p;
      (void) p.FromString(text, true);
      const IndexedBlockAddressSet stored = p.FromUserFriendly();
      const ControlPointAddressSetRef expanded = stored.ExpandWildcards(config);
      ControlPointAddressSetIterator iter;
      if ((expanded.GetObjectPointer() == nullptr) || (expanded->GetIterator(iter).IsError())) {state.SkipWithError("expansion failed"); break;}
      const ControlPointAddress * a;
      while ((a = iter.GetNextAddress()) != nullptr) {benchmark::DoNotOptimize(a); numAddresses++;}
   }
   state.SetItemsProcessed(numAddresses);   // addresses expanded
   SetControlPointVocabulary(nullptr);
}
BENCHMARK(BM_ParseAndExpandAllInputsByAllBuses);

// Intersection of two address tables of state.range(0) addresses each, half
// of them shared, by walking one through the set interface and looking each
// address up in the other.
void BM_IntersectAddressTables(benchmark::State & state)
{
   const int32 n = static_cast<int32>(state.range(0));
   Hashtable<ControlPointAddress, Void> a, b;
   for (int32 i = 0; i < n; i++)
   {
      (void) a.PutWithDefault(ControlPointAddress(INPUT, static_cast<int16>(i % 128), LEVEL, static_cast<int16>(i / 128)));
      (void) b.PutWithDefault(ControlPointAddress(INPUT, static_cast<int16>(i % 128), LEVEL, static_cast<int16>((i / 128) + (n / 256))));
   }
   const TableAddressSet<Void> setA(a);

   for (auto _ : state)
   {
      Hashtable<ControlPointAddress, Void> common;
      ControlPointAddressSetIterator iter;
      (void) setA.GetIterator(iter);
      const ControlPointAddress * x;
      while ((x = iter.GetNextAddress()) != nullptr) if (b.ContainsKey(*x)) (void) common.PutWithDefault(*x);
      benchmark::DoNotOptimize(common);
   }
   state.SetItemsProcessed(state.iterations() * n);   // addresses walked
}
BENCHMARK(BM_IntersectAddressTables)->Arg(1 << 10)->Arg(1 << 14);

// Slot-wise intersection of two patterns whose slot holds state.range(0)
// scattered ranges each.
void BM_IntersectPatterns(benchmark::State & state)
{
   const int32 numRanges = static_cast<int32>(state.range(0));
   IndexedBlockAddressSet a, b;
   IndexRangeSet * sa = a.GetSlots().AddTail();
   IndexRangeSet * sb = b.GetSlots().AddTail();
   for (int32 i = 0; i < numRanges; i++)
   {
      (void) sa->AddRange(IndexRange(static_cast<int16>(4 * i), static_cast<int16>(4 * i + 2)));
      (void) sb->AddRange(IndexRange(static_cast<int16>(4 * i + 1), static_cast<int16>(4 * i + 3)));
   }

   for (auto _ : state)
   {
      IndexedBlockAddressSet x(a);
      (void) x.Intersect(b, false);
      benchmark::DoNotOptimize(x);
   }
   state.SetItemsProcessed(state.iterations() * numRanges);   // ranges intersected
}
BENCHMARK(BM_IntersectPatterns)->Arg(64)->Arg(1024);

ControlPointValue FloatValue(int32 i)
{
   ControlPointValue v;
   v.SetValueFloat(static_cast<float>(i) * 0.25f);
   return v;
}

void BM_FlattenListValueSet(benchmark::State & state)
{
   const int32 n = static_cast<int32>(state.range(0));
   ListValueSet list;
   for (int32 i = 0; i < n; i++) (void) list.GetValues().AddTail(FloatValue(i));

   std::vector<uint8> buf;
   for (auto _ : state)
   {
      buf.resize(list.FlattenedSize());
      list.Flatten(buf.data());
      benchmark::DoNotOptimize(buf.data());
   }
   state.SetItemsProcessed(state.iterations() * n);   // values flattened
}
BENCHMARK(BM_FlattenListValueSet)->Arg(1 << 10)->Arg(1 << 14);

// A table value set flattens through its cursor, as every non-list set does.
void BM_FlattenTableValueSet(benchmark::State & state)
{
   const int32 n = static_cast<int32>(state.range(0));
   Hashtable<ControlPointAddress, ControlPointValue> table;
   for (int32 i = 0; i < n; i++) (void) table.Put(ControlPointAddress(INPUT, static_cast<int16>(i), LEVEL), FloatValue(i));
   const TableValueSet<ControlPointAddress> set(table);

   std::vector<uint8> buf;
   for (auto _ : state)
   {
      buf.resize(set.FlattenedSize());
      set.Flatten(buf.data());
      benchmark::DoNotOptimize(buf.data());
   }
   state.SetItemsProcessed(state.iterations() * n);   // values flattened
}
BENCHMARK(BM_FlattenTableValueSet)->Arg(1 << 10)->Arg(1 << 14);

} // namespace

BENCHMARK_MAIN();
