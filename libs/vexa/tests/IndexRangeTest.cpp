#include <gtest/gtest.h>

#include "vexa/controlpoints/IndexRange.h"
#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const VocabularyTestTranslator _vocabulary;

std::string Text(const IndexRange & r, bool oneBased) {return r.ToString(oneBased).Cstr();}

} // namespace

TEST(IndexRange, ValuesPrintAsWordsOrNumbers)
{
   struct Case {int16 value; bool oneBased; const char * withVocabulary; const char * withoutVocabulary;};
   const Case cases[] = {
      {0,              true,  "1",       "1"},
      {0,              false, "0",       "0"},
      {CPA_ZERO_INDEX, true,  "0",       "0"},
      {CPA_ZERO_INDEX, false, "32765",   "32765"},
      {T_INPUT,        true,  "Input",   "???"},
      {-32600,         true,  "Unknown", "???"},   // a negative value without a word
      {-5,             false, "Unknown", "???"},
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(std::string(IndexRange::ValueToString(c.value, c.oneBased).Cstr()), c.withoutVocabulary) << c.value;
      DefaultTranslatorGuard guard(&_vocabulary);
      EXPECT_EQ(std::string(IndexRange::ValueToString(c.value, c.oneBased).Cstr()), c.withVocabulary) << c.value;
   }
}

TEST(IndexRange, RangesPrintAsRunsOrWordLists)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   EXPECT_EQ(Text(IndexRange(0, 7), true), "1-8");
   EXPECT_EQ(Text(IndexRange(0, 7), false), "0-7");
   EXPECT_EQ(Text(IndexRange(4), true), "5");
   EXPECT_EQ(Text(IndexRange(T_MINIMUM, T_AVERAGE), true), "Minimum,Maximum,Average");
   EXPECT_EQ(Text(IndexRange(T_AVERAGE, T_MINIMUM), true), "Average");   // an inverted word run writes only its low end
   EXPECT_EQ(Text(IndexRange(5, 3), false), "5-3");
   EXPECT_EQ(Text(IndexRange(CPA_ZERO_INDEX, CPA_NONE_INDEX), true), "0-32767");
}

TEST(IndexRange, ValueFromTextStripsUntilSomethingMatches)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   struct Case {const char * text; bool oneBased; int16 expected;};
   const Case cases[] = {
      {"Input",  true,  T_INPUT},
      {"INPUTS", true,  T_INPUT},          // trailing characters are dropped until a word matches
      {"Inp",    true,  CPA_UNKNOWN_TOKEN},
      {"x",      true,  CPA_UNKNOWN_TOKEN},
      {"",       false, CPA_UNKNOWN_TOKEN},
      {"-3",     false, CPA_UNKNOWN_TOKEN},
      {"12abc",  false, 12},
      {"12abc",  true,  11},
      {"0",      true,  CPA_ZERO_INDEX},
      {"0",      false, 0},
      {"1",      true,  0},
      {"65536",  true,  CPA_ZERO_INDEX},   // the low 16 bits are zero
      {"65537",  true,  0},
      {"40000",  true,  0},                // below 2 as an int16
      {"40000",  false, static_cast<int16>(40000 - 65536)},
      {"4294967297", false, 1},            // an overlong number wraps at 32 bits, then truncates
   };
   for (const Case & c : cases) EXPECT_EQ(IndexRange::ValueFromString(c.text, c.oneBased), c.expected) << c.text;
}

TEST(IndexRange, RangeFromText)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   struct Case {const char * text; bool oneBased; IndexRange expected;};
   const Case cases[] = {
      {"1-8",             true,  IndexRange(0, 7)},
      {"8-1",             true,  IndexRange(0, 7)},
      {" 3 - 5 ",         true,  IndexRange(2, 4)},
      {"1-2-3",           false, IndexRange(1, 2)},              // only the first '-' splits
      {"5-3",             false, IndexRange(3, 5)},
      {"-3",              false, IndexRange(CPA_UNKNOWN_TOKEN)}, // a leading '-' never splits
      {"Input-5",         true,  IndexRange(CPA_UNKNOWN_TOKEN)}, // one negative end spoils both
      {"Minimum-Average", true,  IndexRange(T_MINIMUM, T_AVERAGE)},
      {"Average-Minimum", true,  IndexRange(T_MINIMUM, T_AVERAGE)},
      {"7",               true,  IndexRange(6)},
      {"",                true,  IndexRange(CPA_UNKNOWN_TOKEN)},
      {"-",               true,  IndexRange(CPA_UNKNOWN_TOKEN)},
      {"3-",              false, IndexRange(CPA_UNKNOWN_TOKEN)},
   };
   for (const Case & c : cases)
   {
      IndexRange r(99, 100);
      r.FromString(c.text, c.oneBased);
      EXPECT_EQ(r, c.expected) << c.text << " -> [" << r.GetLow() << ", " << r.GetHigh() << "]";
   }
}

TEST(IndexRange, MergeWidensOnlyByNeighbours)
{
   struct Case {IndexRange start; int16 value; bool ok; IndexRange expected;};
   const Case cases[] = {
      {IndexRange(3, 5), 6,      true,  IndexRange(3, 6)},
      {IndexRange(3, 5), 2,      true,  IndexRange(2, 5)},
      {IndexRange(3, 5), 4,      true,  IndexRange(3, 5)},
      {IndexRange(3, 5), 8,      false, IndexRange(3, 5)},
      {IndexRange(32767), -32768, false, IndexRange(32767)},   // no wrap-around at the ends of int16
      {IndexRange(-32768), 32767, false, IndexRange(-32768)},
   };
   for (const Case & c : cases)
   {
      IndexRange r = c.start;
      EXPECT_EQ(r.Merge(c.value).IsOK(), c.ok) << c.value;
      EXPECT_EQ(r, c.expected) << c.value;
   }

   struct RangeCase {IndexRange a, b; bool ok; IndexRange expected;};
   const RangeCase rangeCases[] = {
      {IndexRange(1, 3), IndexRange(4, 6),           true,  IndexRange(1, 6)},   // touching
      {IndexRange(4, 6), IndexRange(1, 3),           true,  IndexRange(1, 6)},
      {IndexRange(1, 5), IndexRange(2, 3),           true,  IndexRange(1, 5)},
      {IndexRange(1, 3), IndexRange(5, 6),           false, IndexRange(1, 3)},
      {IndexRange(-32768, 32767), IndexRange(0, 0),  true,  IndexRange(-32768, 32767)},
   };
   for (const RangeCase & c : rangeCases)
   {
      IndexRange r = c.a;
      EXPECT_EQ(r.Merge(c.b).IsOK(), c.ok);
      EXPECT_EQ(r, c.expected);
   }
}

TEST(IndexRange, UnpacksEveryValueOnce)
{
   Queue<int16> q;
   ASSERT_TRUE(IndexRange(32765, 32767).UnpackValues(q).IsOK());   // ends at the top of int16 without wrapping
   ASSERT_TRUE(IndexRange(5, 3).UnpackValues(q).IsOK());
   ASSERT_EQ(q.GetNumItems(), 3u);
   EXPECT_EQ(q[0], 32765);
   EXPECT_EQ(q[2], 32767);

   Hashtable<int16, void *> table;
   int marker;
   ASSERT_TRUE(IndexRange(-2, 2).UnpackValues(table, &marker).IsOK());
   EXPECT_EQ(table.GetNumItems(), 5u);
   EXPECT_EQ(table.GetWithDefault(-2), &marker);
   EXPECT_EQ(IndexRange(-32768, 32767).GetNumValues(), 65536u);
   EXPECT_EQ(IndexRange(5, 3).GetNumValues(), 0u);
}

TEST(IndexRange, RangeWordHoldsLowInTheLowHalf)
{
   const IndexRange r(-2, 300);
   EXPECT_EQ(r.GetRangeWord(), 0x012CFFFEu);
   EXPECT_EQ(IndexRange::FromRangeWord(0x012CFFFEu), r);
}
