#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "ControlPointSetTestUtils.h"
#include "TestControlPointVocabulary.h"
#include "VocabularyTestTranslator.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

// Counts the log lines written while it exists.

IndexedBlockAddressSet Parse(const char * text, bool oneBased = true)
{
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.FromString(text, oneBased).IsOK()) << text;
   return s;
}

class IndexedBlockAddressSetTest : public ::testing::Test
{
protected:
   VocabularyTestTranslator _words;
   DefaultTranslatorGuard _translator{&_words};
};

TEST_F(IndexedBlockAddressSetTest, ReadsAndWritesPatternText)
{
   struct Case {const char * text; uint32 numSlots; const char * written;};
   const Case cases[] = {
      {"",                         0, ""},
      {"Input Level 1-8",          3, "Input Level 1-8"},
      {"  Input   Level\t2,4-5 ",  3, "Input Level 2,4-5"},
      {"Input Level *",            3, "Input Level *"},
      {"Bus 1 2 3 4 5 6 7 8 9",    8, "Bus 1 2 3 4 5 6 7"},  // tokens after the eighth are dropped
      {"Input none",               2, "Input None"},
   };
   for (const Case & c : cases)
   {
      const IndexedBlockAddressSet s = Parse(c.text);
      EXPECT_EQ(s.GetNumSlots(), c.numSlots) << c.text;
      EXPECT_STREQ(s.ToString(true, true).Cstr(), c.written) << c.text;
   }
}

// Operators type patterns by hand; text that names nothing must come back as
// a well-defined pattern (the word Unknown), never as a crash or a garbled set.
TEST_F(IndexedBlockAddressSetTest, ReadsUnreadableWordsAsUnknown)
{
   const char * texts[] = {"Inptu 1-8", "Input -", "Input ,,,", "Input 1-", "Input [1:", "Input 99999999999"};
   for (const char * text : texts)
   {
      const IndexedBlockAddressSet s = Parse(text);
      ASSERT_EQ(s.GetNumSlots(), 2u) << text;
      for (uint32 i = 0; i < s.GetNumSlots(); i++)
      {
         for (uint32 r = 0; r < s.GetSlots()[i].GetNumRanges(); r++) EXPECT_LE(s.GetSlots()[i].GetRangeAt(r).GetLow(), s.GetSlots()[i].GetRangeAt(r).GetHigh()) << text;
      }
      IndexedBlockAddressSet again;
      EXPECT_TRUE(again.FromString(s.ToString(true, true), true).IsOK()) << text;
   }
   EXPECT_EQ(Parse("Inptu 1-8").GetSlots()[0].GetRangeAt(0).GetLow(), T_UNKNOWN);
}

TEST_F(IndexedBlockAddressSetTest, PutsSlotsInDisplayOrderAndBack)
{
   // Stored: C0 C1 N0 N1 N2.
   const IndexedBlockAddressSet stored = Parse("Input EQ 1-8 2 3");
   EXPECT_STREQ(stored.ToUserFriendly().ToString(true, true).Cstr(), "Input 1-8 EQ 2 3");
   EXPECT_EQ(stored.ToUserFriendly().FromUserFriendly(), stored);

   // A prefix word stands before the word it modifies.
   const IndexedBlockAddressSet prefixed = Parse("Minimum Input 1-8 2 3");
   EXPECT_STREQ(prefixed.ToUserFriendly().ToString(true, true).Cstr(), "Minimum Input 1-8 2 3");
   EXPECT_STREQ(Parse("Minimum Input Level 1 2").ToUserFriendly().ToString(true, true).Cstr(), "Minimum Input 1 Level 2");

   Queue<String> suffixes;
   for (const char * s : {"a", "b", "c", "d", "e"}) (void) suffixes.AddTail(s);
   const Queue<String> moved = stored.SuffixesToUserFriendly(suffixes);
   ASSERT_EQ(moved.GetNumItems(), 5u);
   EXPECT_STREQ(moved[1].Cstr(), "c");
   EXPECT_STREQ(moved[2].Cstr(), "b");
}

TEST_F(IndexedBlockAddressSetTest, AnswersQueriesForEmptyWildcardAndNonePatterns)
{
   const IndexedBlockAddressSet empty;
   EXPECT_EQ(empty.GetSize(), 0u);
   EXPECT_TRUE(empty.IsSingleAddress());
   EXPECT_TRUE(empty.IsSingleBlock());
   EXPECT_TRUE(empty.Contains(A(T_INPUT, 3), false));

   const IndexedBlockAddressSet wild = Parse("Input *");
   EXPECT_TRUE(wild.HasWildcards());
   EXPECT_EQ(wild.GetNumWildcards(), 1u);
   EXPECT_EQ(wild.GetSize(), 0u);
   EXPECT_FALSE(wild.Contains(A(T_INPUT, 3), false));
   EXPECT_TRUE(wild.Contains(A(T_INPUT, 3), true));
   EXPECT_STREQ(wild.ToString(false, true).Cstr(), "Input ");

   const IndexedBlockAddressSet none = Parse("Input None");
   EXPECT_FALSE(none.IsSingleBlock());
   EXPECT_FALSE(none.IsSingleAddress());

   const IndexedBlockAddressSet block = Parse("Input 1-4 Level");
   EXPECT_EQ(block.GetSize(), 4u);
   EXPECT_TRUE(block.IsSingleBlock());
   EXPECT_FALSE(block.IsSingleAddress());
   EXPECT_EQ(block.GetNumCategoryIndices(), 2u);
   EXPECT_EQ(block.GetNumNumericIndices(), 1u);
   EXPECT_EQ(block.GetFirstAddress(), A(T_INPUT, 0, T_LEVEL));
   EXPECT_EQ(block.GetLastAddress(), A(T_INPUT, 3, T_LEVEL));
   EXPECT_TRUE(block.Contains(A(T_INPUT, 2, T_LEVEL), false));
   EXPECT_FALSE(block.Contains(A(T_INPUT, 4, T_LEVEL), false));
}

TEST_F(IndexedBlockAddressSetTest, SizeOverflowIsLoggedOnceAndReadAsZero)
{
   IndexedBlockAddressSet s;
   for (int i = 0; i < 3; i++) (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(0, 2047)));  // 2^33 addresses
   LogCapture log;
   EXPECT_EQ(s.GetSize(), 0u);
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "IndexedBlockAddressSet::GetSize():  multiplication overflow error!");

   // Size 0 passes the iteration limit, so such a pattern would have been
   // walked (for hours, or past a buffer sized by its count): it is refused.
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(s.GetIterator(iter).IsError());
   EXPECT_TRUE(s.GetEdgesOnlyIterator(iter).IsOK());   // the edges stay short
}

TEST_F(IndexedBlockAddressSetTest, FlattensAndUnflattensSlots)
{
   const IndexedBlockAddressSet s = Parse("Input Level 1-4,7 *");
   ASSERT_EQ(s.FlattenedSize(), 4u + (4 + 4) + (4 + 4) + (4 + 8) + 4);
   std::vector<uint8> buf(s.FlattenedSize());
   s.Flatten(buf.data());
   EXPECT_EQ(ReadLittleEndianUint32(&buf[0]), 4u);
   EXPECT_EQ(ReadLittleEndianUint32(&buf[20]), 8u);   // the third slot's byte count
   EXPECT_EQ(ReadLittleEndianInt16(&buf[24]), 0);
   EXPECT_EQ(ReadLittleEndianInt16(&buf[26]), 3);

   IndexedBlockAddressSet back;
   ASSERT_TRUE(back.Unflatten(buf.data(), static_cast<uint32>(buf.size())).IsOK());
   EXPECT_EQ(back, s);
   EXPECT_EQ(back.CalculateChecksum(), s.CalculateChecksum());
}

TEST_F(IndexedBlockAddressSetTest, UnflattenRefusesMalformedSlots)
{
   IndexedBlockAddressSet s = Parse("Input 1");
   for (uint32 n = 0; n < 4; n++)
   {
      const uint8 few[3] = {1, 0, 0};
      EXPECT_TRUE(s.Unflatten(few, n).IsOK());
      EXPECT_EQ(s.GetNumSlots(), 0u);
   }

   uint8 buf[16];
   WriteLittleEndianUint32(buf, 1);
   WriteLittleEndianUint32(buf + 4, 6);  // not a multiple of 4
   EXPECT_TRUE(s.Unflatten(buf, 16).IsError());
   WriteLittleEndianUint32(buf + 4, 12);  // more bytes than follow
   EXPECT_TRUE(s.Unflatten(buf, 16).IsError());
   WriteLittleEndianUint32(buf, 2);      // a second slot header is missing
   WriteLittleEndianUint32(buf + 4, 4);
   EXPECT_TRUE(s.Unflatten(buf, 12).IsError());
}

// A slot count of four billion in a 16-byte buffer must be refused before the
// slot queue is sized for it (that allocation alone would take the process down).
TEST_F(IndexedBlockAddressSetTest, UnflattenRefusesSlotCountTheDataCannotHold)
{
   uint8 buf[16] = {0};
   WriteLittleEndianUint32(buf, 0xFFFFFFFF);
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.Unflatten(buf, sizeof(buf)).IsError());
   EXPECT_EQ(s.GetNumSlots(), 0u);
}

TEST_F(IndexedBlockAddressSetTest, BuildsSlotsFromAddressesAndBlocks)
{
   TestControlPointVocabulary vocabulary;
   vocabulary.SetNumTokens(T_INPUT, 5);
   const VocabularyGuard installed(&vocabulary);

   IndexedBlockAddressSet s;
   ASSERT_TRUE(s.SetFromControlPointAddress(A(), false).IsOK());
   EXPECT_EQ(s.GetNumSlots(), 0u);
   ASSERT_TRUE(s.SetFromControlPointAddress(A(T_INPUT, T_LEVEL, 3), true).IsOK());
   EXPECT_STREQ(s.ToString(true, false).Cstr(), "Input Level 3 0 0");
   ASSERT_TRUE(s.SetFromControlPointAddress(A(T_BUS, 3), true).IsOK());  // kind unknown: own length
   EXPECT_EQ(s.GetNumSlots(), 2u);

   const BlockAddressSet block(A(T_BUS, 7, 1), A(T_BUS, 2));
   ASSERT_TRUE(s.SetFromBlockAddressSet(block, false).IsOK());
   EXPECT_STREQ(s.ToString(true, false).Cstr(), "Bus 2-7 0-1");
   ASSERT_TRUE(s.SetFromBlockAddressSet(block, true).IsOK());          // kind unknown: empty
   EXPECT_EQ(s.GetNumSlots(), 0u);
}

TEST_F(IndexedBlockAddressSetTest, MergesOnlyWhenTheUnionAddsNoStrangers)
{
   struct Case {const char * a; const char * b; bool allowCategories; bool ok; const char * result;};
   const Case cases[] = {
      {"Input 1-2", "Input 2-3", false, true,  "Input 1-3"},
      {"Input 1-2", "Bus 2-3",   false, false, "Input 1-2"},
      {"Input 1-2", "Bus 2-3",   true,  false, "Input 1-2"},   // {Input,Bus}x{1-3} holds 6 > 2 + 2
      {"Input 1",   "Bus 1",     true,  true,  "Bus,Input 1"},
      {"Input 1 2", "Input 1",   false, false, "Input 1 2"},   // different slot counts
      {"Input 1 1", "Input 2 2", false, false, "Input 1 1"},   // the union holds (1,2) and (2,1)
   };
   for (const Case & c : cases)
   {
      IndexedBlockAddressSet a = Parse(c.a);
      EXPECT_EQ(a.Merge(Parse(c.b), c.allowCategories).IsOK(), c.ok) << c.a << " + " << c.b;
      EXPECT_STREQ(a.ToString(true, true).Cstr(), c.result) << c.a << " + " << c.b;
   }

   IndexedBlockAddressSet p = Parse("Input 1-2");
   ASSERT_TRUE(p.Merge(A(T_INPUT, 2), false).IsOK());
   EXPECT_STREQ(p.ToString(true, true).Cstr(), "Input 1-3");
   ASSERT_TRUE(p.Merge(A(T_INPUT, 3, 1), false).IsError());  // padded to (Input 1-3 1): 4 > 3 + 1
   EXPECT_STREQ(p.ToString(true, true).Cstr(), "Input 1-3");
}

TEST_F(IndexedBlockAddressSetTest, EditsSlots)
{
   IndexedBlockAddressSet s = Parse("Input 3,1-2 5-6 Level * 7");
   s.MergeRedundantRanges();
   EXPECT_STREQ(s.ToString(true, true).Cstr(), "Input 1-3 5-6 Level * 7");

   IndexedBlockAddressSet merged(s);
   ASSERT_TRUE(merged.MergeAdjacentNumericIndices(false).IsOK());
   EXPECT_STREQ(merged.ToString(true, true).Cstr(), "Input 1-3,5-6 Level * 7");
   merged = s;
   ASSERT_TRUE(merged.MergeAdjacentNumericIndices(true).IsOK());
   EXPECT_STREQ(merged.ToString(true, true).Cstr(), "Input 1-3,5-6 Level 7");

   IndexedBlockAddressSet first(s);
   first.ReduceToFirstAddress();
   EXPECT_STREQ(first.ToString(true, true).Cstr(), "Input 1 5 Level * 7");

   IndexedBlockAddressSet wild(s);
   wild.ReplaceNumbersWithWildcards();
   EXPECT_STREQ(wild.ToString(true, true).Cstr(), "Input * * Level * *");
}

TEST_F(IndexedBlockAddressSetTest, SplitsCategorySlotsIntoOnePatternPerWord)
{
   Queue<IndexedBlockAddressSet> out;
   ASSERT_TRUE(Parse("Level,Input 1-8 EQ,Bus").SplitNegativeIndices(out).IsOK());
   ASSERT_EQ(out.GetNumItems(), 4u);
   EXPECT_STREQ(out[0].ToString(true, true).Cstr(), "Input 1-8 Bus");   // lowest tokens first, first slot slowest
   EXPECT_STREQ(out[1].ToString(true, true).Cstr(), "Input 1-8 EQ");
   EXPECT_STREQ(out[2].ToString(true, true).Cstr(), "Level 1-8 Bus");
   EXPECT_STREQ(out[3].ToString(true, true).Cstr(), "Level 1-8 EQ");

   out.Clear();
   ASSERT_TRUE(Parse("Input 1-8").SplitNegativeIndices(out).IsOK());
   ASSERT_EQ(out.GetNumItems(), 1u);
   EXPECT_STREQ(out[0].ToString(true, true).Cstr(), "Input 1-8");
}

TEST_F(IndexedBlockAddressSetTest, GeneratesOneBlockPerRangeCombination)
{
   Queue<BlockAddressSet> out;
   ASSERT_TRUE(Parse("Input 1-2,5 3,7").GenerateBlockAddressSets(out).IsOK());
   ASSERT_EQ(out.GetNumItems(), 4u);
   EXPECT_EQ(out[0].GetCorner(0), A(T_INPUT, 0, 2));
   EXPECT_EQ(out[0].GetCorner(1), A(T_INPUT, 1, 2));
   EXPECT_EQ(out[1].GetCorner(0), A(T_INPUT, 0, 6));
   EXPECT_EQ(out[3].GetCorner(1), A(T_INPUT, 4, 6));

   out.Clear();
   ASSERT_TRUE(Parse("Input *").GenerateBlockAddressSets(out).IsOK());
   EXPECT_TRUE(out.IsEmpty());
   ASSERT_TRUE(IndexedBlockAddressSet().GenerateBlockAddressSets(out).IsOK());
   EXPECT_TRUE(out.IsEmpty());
}

TEST_F(IndexedBlockAddressSetTest, MatchesPatternQueues)
{
   Queue<IndexedBlockAddressSet> patterns;
   (void) patterns.AddTail(Parse("Input 1-8 *"));
   (void) patterns.AddTail(Parse("Bus"));

   struct Case {const char * set; bool containsMode; uint32 exact; bool expected;};
   const Case cases[] = {
      {"Input 2-3 Level", true,  1, true},
      {"Input 2-9 Level", true,  1, false},   // not contained
      {"Input 2-9 Level", false, 1, true},    // but meets
      {"Input 9 Level",   false, 1, false},
      {"Bus 4",           true,  1, true},
      {"Output 1 2",      true,  0, false},
      {"Input",           true,  2, false},   // fewer slots than exact ones
   };
   for (const Case & c : cases) EXPECT_EQ(Parse(c.set).MatchesRanges(patterns, c.containsMode, c.exact), c.expected) << c.set;

   EXPECT_TRUE(AddressMatchesRanges(A(T_INPUT, 3, T_LEVEL), patterns, 3, 1));
   EXPECT_FALSE(AddressMatchesRanges(A(T_INPUT, 8, T_LEVEL), patterns, 3, 1));
   EXPECT_FALSE(AddressMatchesRanges(A(T_INPUT, 3, T_LEVEL), patterns, 3, 4));
}

TEST_F(IndexedBlockAddressSetTest, OrdersBySmallestLowValuePerSlot)
{
   const IndexedBlockAddressSet a = Parse("Input 1-8"), b = Parse("Input 2"), c = Parse("Input");
   EXPECT_TRUE(a.CompareAux(b, true));
   EXPECT_FALSE(a.CompareAux(b, false));
   EXPECT_TRUE(b.CompareAux(a, false));
   EXPECT_FALSE(a.CompareAux(a, true));
   EXPECT_TRUE(a.CompareAux(c, true));   // a missing slot sorts last
}

TEST_F(IndexedBlockAddressSetTest, WildcardAwareIntersectFillsOpenSlotsAndKeepsThoseFacingOne)
{
   struct Case {const char * mine; const char * theirs; bool wildcardAware; const char * result;};
   const Case cases[] = {
      {"Input Level *",       "Input Level 2-4",   true,  "Input Level 2-4"},   // an open slot takes theirs
      {"Input Level 1-8",     "Input Level *",     true,  "Input Level 1-8"},   // a slot facing an open one stays
      {"Input Level 1-8 *",   "Input Level * 3",   true,  "Input Level 1-8 3"},
      {"Input Level 1-8",     "Input Level 4-12",  true,  "Input Level 4-8"},
      {"Input Level 1-8",     "Input Level *",     false, "Input Level *"},     // without: nothing in common
      {"Input Level 1-8 3",   "Input Level 2-4",   true,  "Input Level 2-4 3"}, // further slots of mine stay
      {"Input Level *",       "Input Level 2-4 3", true,  "Input Level 2-4"},   // further slots of theirs are not added
   };
   for (const Case & c : cases)
   {
      IndexedBlockAddressSet s = Parse(c.mine);
      EXPECT_TRUE(s.Intersect(Parse(c.theirs), c.wildcardAware).IsOK()) << c.mine << " / " << c.theirs;
      EXPECT_STREQ(s.ToString(true, true).Cstr(), c.result) << c.mine << " / " << c.theirs << " aware " << c.wildcardAware;
   }
}

TEST_F(IndexedBlockAddressSetTest, UnifyOfAnEmptyOrOpenPatternKeepsOrTakesTheOther)
{
   struct Case {const char * mine; const char * theirs; const char * result;};
   const Case cases[] = {
      {"Input Level 1-2",  "",                  "Input Level 1-2"},     // theirs has size 0: nothing changes
      {"Input Level 1-2",  "Input Level *",     "Input Level 1-2"},
      {"",                 "Input Level 3",     "Input Level 3"},       // mine has size 0: it becomes theirs
      {"Output Level *",   "Input Level 3",     "Input Level 3"},
      {"Input Level 1",    "Input Level 4 5",   "Input Level 1,4 5"},   // a slot mine lacks is added
      {"Input Level 1 5",  "Input Level 4",     "Input Level 1,4 5"},
   };
   for (const Case & c : cases)
   {
      IndexedBlockAddressSet s = Parse(c.mine);
      EXPECT_TRUE(s.Unify(Parse(c.theirs)).IsOK()) << c.mine << " / " << c.theirs;
      EXPECT_STREQ(s.ToString(true, true).Cstr(), c.result) << c.mine << " / " << c.theirs;
   }
}

// Intersect, Unify and Merge of index patterns checked against the
// addresses the patterns stand for.
TEST_F(IndexedBlockAddressSetTest, SetAlgebraAgreesWithPlainSetModel)
{
   std::mt19937 rng(77031);
   auto randomSlot = [&rng]() {
      IndexRangeSet s;
      const uint32 numRanges = 1 + rng() % 2;
      for (uint32 r = 0; r < numRanges; r++)
      {
         const int16 lo = static_cast<int16>(rng() % 6);
         (void) s.AddRange(IndexRange(lo, static_cast<int16>(lo + rng() % 3)));
      }
      return s;
   };
   auto randomPattern = [&](uint32 numSlots) {
      IndexedBlockAddressSet p;
      for (uint32 i = 0; i < numSlots; i++) (void) p.GetSlots().AddTail(randomSlot());
      return p;
   };

   for (int round = 0; round < 1000; round++)
   {
      const uint32 numSlots = 1 + rng() % 3;
      const IndexedBlockAddressSet a = randomPattern(numSlots), b = randomPattern(numSlots);
      const std::set<AddressKey> sa = AddressSetOf(a), sb = AddressSetOf(b);

      std::set<AddressKey> common, both(sa);
      std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(common, common.end()));
      both.insert(sb.begin(), sb.end());

      IndexedBlockAddressSet x(a);
      ASSERT_TRUE(x.Intersect(b, false).IsOK());
      ASSERT_EQ(AddressSetOf(x), common);

      IndexedBlockAddressSet u(a);
      ASSERT_TRUE(u.Unify(b).IsOK());
      const std::set<AddressKey> su = AddressSetOf(u);
      ASSERT_TRUE(std::includes(su.begin(), su.end(), both.begin(), both.end()));

      // A merge is the slot-wise union, refused when it holds more addresses
      // than the two sizes together (sizes count overlapping ranges twice).
      IndexedBlockAddressSet m(a);
      const bool merged = m.Merge(b, false).IsOK();
      ASSERT_EQ(su.size(), u.GetSize());
      ASSERT_EQ(merged, su.size() <= a.GetSize() + b.GetSize());
      ASSERT_EQ(AddressSetOf(m), merged ? su : sa);
      if (su == both) {ASSERT_TRUE(merged);}
   }
}

} // namespace
