// Speed of the vocabulary translator, which runs for every address that is
// printed or typed (text commands, OSC, the editors), and of the subcue
// pattern lookup that every wildcard substitution makes. Figures are per
// word, address or lookup.

#include <benchmark/benchmark.h>

#include <vector>

#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"

using namespace tessel;
using namespace vexa;

namespace {

const KalvexAddressProtocolTranslator & Words()
{
   static const KalvexAddressProtocolTranslator _words;
   return _words;
}

// Every word, in the letter case an operator might type it.
const std::vector<String> & GetTypedWords()
{
   static const std::vector<String> _words = [] {
      std::vector<String> ret;
      for (uint32 i = 0; i < NUM_CONTROL_POINT_VOCABULARY_WORDS; i++)
      {
         const String w(GetControlPointVocabularyWord(i));
         ret.push_back(((i % 3) == 0) ? w : (((i % 3) == 1) ? w.ToLowerCase() : w.ToUpperCase()));
      }
      return ret;
   }();
   return _words;
}

void BM_WordToToken(benchmark::State & state)
{
   const std::vector<String> & words = GetTypedWords();
   for (auto _ : state)
   {
      for (const String & w : words)
      {
         int16 token = 0;
         benchmark::DoNotOptimize(Words().ConvertStringToToken(w, token));
         benchmark::DoNotOptimize(token);
      }
   }
   state.SetItemsProcessed(state.iterations() * (int64) words.size());
}
BENCHMARK(BM_WordToToken);

void BM_TokenToWord(benchmark::State & state)
{
   for (auto _ : state)
   {
      for (int32 t = CPT_FIRST_VOCABULARY_TOKEN; t <= CPT_LAST_VOCABULARY_TOKEN; t++)
      {
         benchmark::DoNotOptimize(Words().GetStringForSemanticToken(static_cast<int16>(t), nullptr));
      }
   }
   state.SetItemsProcessed(state.iterations() * NUM_CONTROL_POINT_VOCABULARY_WORDS);
}
BENCHMARK(BM_TokenToWord);

// A typical typed address printed and read back in the operator's form.
void BM_AddressTextRoundTrip(benchmark::State & state)
{
   const ControlPointAddress a(CPT_INPUT, CPT_DYNAMICS, CPT_COMPRESSOR, CPT_THRESHOLD, 17);
   for (auto _ : state)
   {
      const String text = a.ToString(true, &Words());
      ControlPointAddress back;
      benchmark::DoNotOptimize(back.FromString(text, true, &Words()));
      benchmark::DoNotOptimize(back);
   }
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddressTextRoundTrip);

// The substitution query: a pattern's template looked up in the pattern table.
void BM_SubcuePatternLookup(benchmark::State & state)
{
   IndexedBlockAddressSet s;
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(CPT_INPUT)));
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(CPT_EQ)));
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(CPT_LEVEL)));
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(0, 7)));
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(0, 3)));
   (void) GetAllValidSubcuePatterns();   // built outside the timing

   for (auto _ : state) benchmark::DoNotOptimize(s.GetSubstitutionKeys());
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubcuePatternLookup);

} // namespace

BENCHMARK_MAIN();
