#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/IndexRangeSet.h"
#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const VocabularyTestTranslator _vocabulary;

typedef std::vector<std::pair<int, int>> Ranges;

constexpr int Z = CPA_ZERO_INDEX;
constexpr int N = CPA_NONE_INDEX;
constexpr int U = CPA_UNKNOWN_TOKEN;

IndexRangeSet Make(const Ranges & ranges)
{
   IndexRangeSet s;
   for (const auto & r : ranges) EXPECT_TRUE(s.AddRange(IndexRange(static_cast<int16>(r.first), static_cast<int16>(r.second))).IsOK());
   return s;
}

Ranges RangesOf(const IndexRangeSet & s)
{
   Ranges ret;
   for (uint32 i = 0; i < s.GetNumRanges(); i++) ret.emplace_back(s.GetRangeAt(i).GetLow(), s.GetRangeAt(i).GetHigh());
   return ret;
}

IndexRangeSet Parse(const char * text, bool oneBased)
{
   IndexRangeSet s(IndexRange(1, 2));   // parsing must replace what was there
   EXPECT_TRUE(s.FromString(text, oneBased).IsOK()) << text;
   return s;
}

std::set<int> ValuesOf(const IndexRangeSet & s)
{
   std::set<int> ret;
   for (uint32 i = 0; i < s.GetNumRanges(); i++) for (int v = s.GetRangeAt(i).GetLow(); v <= s.GetRangeAt(i).GetHigh(); v++) ret.insert(v);
   return ret;
}

std::vector<int> Walk(const IndexRangeSet & s)
{
   std::vector<int> ret;
   IndexRangeSetIterator iter(s);
   int16 v;
   while ((iter.GetNextIndex(v).IsOK()) && (ret.size() <= 70000)) ret.push_back(v);
   return ret;
}

} // namespace

TEST(IndexRangeSet, ParsesOperatorText)
{
   struct Case {const char * text; bool oneBased; Ranges expected;};
   const Case cases[] = {
      {"1-4,7",    false, {{1, 4}, {7, 7}}},
      {"1-4,7",    true,  {{0, 3}, {6, 6}}},
      {"[1:4 7]",  false, {{1, 4}, {7, 7}}},
      {"1, 2",     false, {{1, 1}, {U, U}, {2, 2}}},   // the blank becomes a second comma
      {"",         false, {}},
      {"1,",       false, {{1, 1}, {U, U}}},
      {",",        false, {{U, U}, {U, U}}},
      {"*",        true,  {}},
      {"NONE",     true,  {{N, N}}},
      {"none",     false, {{N, N}}},
      {"0",        true,  {{Z, Z}}},
      {"0-8",      true,  {{Z, Z}, {0, 7}}},
      {"0-0",      true,  {{Z, Z}}},
      {"0-1",      true,  {{Z, Z}, {0, 1}}},
      {"8-0",      true,  {{Z, Z}, {0, 7}}},
      {"0-8",      false, {{0, 8}}},
      {"5,5,1-3",  false, {{5, 5}, {5, 5}, {1, 3}}},  // nothing merged or sorted
      {"5-3",      false, {{3, 5}}},
      {"-3",       true,  {{U, U}}},
      {"-3-0",     true,  {{U, U}}},                  // a leading '-' is no run, not even a zero run
      {"*,*",      false, {{U, U}, {U, U}}},
   };
   for (const Case & c : cases) EXPECT_EQ(RangesOf(Parse(c.text, c.oneBased)), c.expected) << c.text;
}

TEST(IndexRangeSet, ParsesWordsThroughTheTranslator)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   // One-based, a word run used to be read as a zero run, because a side
   // without digits counted as the number 0: 'Minimum-Average' gave the zero index.
   EXPECT_EQ(RangesOf(Parse("Minimum-Average,inputs,3", true)), (Ranges{{T_MINIMUM, T_AVERAGE}, {T_INPUT, T_INPUT}, {2, 2}}));
   EXPECT_EQ(RangesOf(Parse("Input-5", true)), (Ranges{{U, U}}));
   EXPECT_EQ(std::string(Make({{T_MINIMUM, T_AVERAGE}, {4, 4}}).ToString(false, true).Cstr()), "Minimum,Maximum,Average,5");
   EXPECT_EQ(std::string(Make({{-32600, -32600}}).ToString(false, true).Cstr()), "Unknown");
}

TEST(IndexRangeSet, WritesOperatorText)
{
   struct Case {Ranges ranges; bool starIfEmpty; bool oneBased; const char * expected;};
   const Case cases[] = {
      {{{0, 3}, {6, 6}},            false, true,  "1-4,7"},
      {{{0, 3}, {6, 6}},            false, false, "0-3,6"},
      {{},                          true,  true,  "*"},
      {{},                          false, true,  ""},
      {{{N, N}},                    false, true,  "None"},
      {{{N, N}},                    true,  false, "None"},
      {{{N, N}, {N, N}},            false, false, "32766,32766"},
      {{{Z, Z}},                    false, true,  "0"},
      {{{Z, Z}, {0, 7}},            false, true,  "0-8"},
      {{{Z, Z}, {0, 1}},            false, true,  "0-2"},
      {{{Z, Z}, {0, 0}},            false, true,  "0,1"},   // joined, it would read back as the zero index alone
      {{{Z, Z}, {0, 7}},            false, false, "32765,0-7"},
      {{{4, 4}, {Z, Z}, {0, 7}},    false, true,  "5,0-8"},
   };
   for (const Case & c : cases) EXPECT_EQ(std::string(Make(c.ranges).ToString(c.starIfEmpty, c.oneBased).Cstr()), c.expected) << c.expected;
}

TEST(IndexRangeSet, OneBasedTextRoundTripsWithTheZeroIndex)
{
   const Ranges sets[] = {{{Z, Z}}, {{Z, Z}, {0, 7}}, {{Z, Z}, {0, 0}}, {{Z, Z}, {0, 1}, {5, 9}}, {{0, 0}, {3, 3}}};
   for (const Ranges & r : sets)
   {
      const IndexRangeSet s = Make(r);
      EXPECT_EQ(RangesOf(Parse(s.ToString(false, true).Cstr(), true)), r) << s.ToString(false, true).Cstr();
   }
}

TEST(IndexRangeSet, MergeOfOneValue)
{
   IndexRangeSet s = Make({{1, 3}, {5, 7}});
   EXPECT_EQ(s.Merge(4), B_ERROR);   // absorbed by the last range it touches; no range added
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 3}, {4, 7}}));

   s = Make({{1, 3}, {5, 7}});
   EXPECT_TRUE(s.Merge(10).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 3}, {5, 7}, {10, 10}}));

   s = Make({{2, 3}, {5, 7}});
   EXPECT_TRUE(s.Merge(0).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{0, 0}, {2, 3}, {5, 7}}));

   s = Make({{2, 3}, {9, 9}});
   EXPECT_TRUE(s.Merge(6).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{2, 3}, {6, 6}, {9, 9}}));
   EXPECT_EQ(s.Merge(2), B_ERROR);
   EXPECT_EQ(RangesOf(s), (Ranges{{2, 3}, {6, 6}, {9, 9}}));

   s.Clear();
   EXPECT_TRUE(s.Merge(-4).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{-4, -4}}));
}

TEST(IndexRangeSet, MergeRedundantRangesSortsInOneBasedOrder)
{
   IndexRangeSet s = Parse("5,5,1-3", false);
   s.MergeRedundantRanges();
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 3}, {5, 5}}));

   s = Make({{7, 9}, {0, 0}, {Z, Z}, {-32768, -32766}, {2, 3}, {4, 6}});
   s.MergeRedundantRanges();
   EXPECT_EQ(RangesOf(s), (Ranges{{-32768, -32766}, {Z, Z}, {0, 0}, {2, 9}}));

   s = Make({{1, 2}, {10, 12}, {3, 9}});   // a merge that makes a further merge possible
   s.MergeRedundantRanges();
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 12}}));
}

TEST(IndexRangeSet, UnifyPicksRangesOrValues)
{
   IndexRangeSet s = Make({{Z, Z}, {10, 10}});
   ASSERT_TRUE(s.Unify(Make({{0, 0}})).IsOK());   // three ranges: merged as ranges, zero index first
   EXPECT_EQ(RangesOf(s), (Ranges{{Z, Z}, {0, 0}, {10, 10}}));

   s = Make({{Z, Z}, {10, 10}, {20, 20}});
   ASSERT_TRUE(s.Unify(Make({{0, 0}, {30, 30}})).IsOK());   // five ranges, 25 not below 5 values: single values, zero index last
   EXPECT_EQ(RangesOf(s), (Ranges{{0, 0}, {10, 10}, {20, 20}, {30, 30}, {Z, Z}}));

   s = Make({{1, 1000}, {2000, 2000}, {3000, 3000}});
   ASSERT_TRUE(s.Unify(Make({{5, 5}, {900, 1500}})).IsOK());   // 25 < 1603 values: ranges again
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 1500}, {2000, 2000}, {3000, 3000}}));

   s = Make({{3, 4}});
   ASSERT_TRUE(s.Unify(s).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{3, 4}}));
}

TEST(IndexRangeSet, NoneSetRules)
{
   const IndexRangeSet none = Make({{N, N}});
   IndexRangeSet s = Make({{1, 4}});
   ASSERT_TRUE(s.Intersect(none).IsOK());
   EXPECT_TRUE(s.IsNone());

   s = Make({{1, 4}});
   ASSERT_TRUE(s.Unify(none).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 4}}));
   ASSERT_TRUE(s.Subtract(none).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 4}}));

   IndexRangeSet n = none;
   ASSERT_TRUE(n.Unify(Make({{2, 2}})).IsOK());
   EXPECT_EQ(RangesOf(n), (Ranges{{2, 2}}));
   n = none;
   ASSERT_TRUE(n.Intersect(Make({{2, 2}})).IsOK());
   EXPECT_TRUE(n.IsNone());

   // A None range inside a longer set is dropped by any non-empty subtraction.
   s = Make({{1, 4}, {N, N}});
   ASSERT_TRUE(s.Subtract(Make({{9, 9}})).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 4}}));

   EXPECT_FALSE(Make({{1, 2}, {N, N}}).Intersects(Make({{N, N}})));
   EXPECT_TRUE(Make({{1, 2}}).Contains(IndexRange(N)));
   EXPECT_FALSE(IndexRangeSet().Contains(IndexRange(N)));
}

TEST(IndexRangeSet, IntersectAndSubtract)
{
   IndexRangeSet s = Make({{1, 10}});
   ASSERT_TRUE(s.Intersect(Make({{3, 4}, {8, 20}})).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{3, 4}, {8, 10}}));

   s = Make({{3, 4}});
   ASSERT_TRUE(s.Intersect(Make({{1, 10}})).IsOK());   // already contained: unchanged
   EXPECT_EQ(RangesOf(s), (Ranges{{3, 4}}));

   s = Make({{1, 3}, {5, 9}});
   ASSERT_TRUE(s.Intersect(IndexRangeSet()).IsOK());
   EXPECT_TRUE(s.IsEmpty());

   s = Make({{1, 10}, {20, 20}});
   ASSERT_TRUE(s.Subtract(Make({{4, 5}, {20, 30}})).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 3}, {6, 10}}));

   s = Make({{1, 3}, {5, 6}});
   ASSERT_TRUE(s.Subtract(Make({{7, 8}})).IsOK());   // nothing removed: the order stays
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 3}, {5, 6}}));

   ASSERT_TRUE(s.Subtract(s).IsOK());
   EXPECT_TRUE(s.IsEmpty());
}

TEST(IndexRangeSet, ContainmentDoesNotCombineRanges)
{
   EXPECT_FALSE(Make({{1, 3}, {4, 6}}).Contains(IndexRange(2, 5)));
   EXPECT_TRUE(Make({{1, 6}}).Contains(IndexRange(2, 5)));
   EXPECT_TRUE(Make({{1, 6}}).Contains(IndexRangeSet()));
   EXPECT_FALSE(IndexRangeSet().Contains(Make({{1, 1}})));
   EXPECT_TRUE(Make({{1, 6}, {9, 9}}).Contains(Make({{9, 9}, {2, 3}})));
   EXPECT_FALSE(Make({{1, 6}}).Contains(Make({{2, 3}, {7, 7}})));
}

TEST(IndexRangeSet, CountingTruncationAndPositions)
{
   const IndexRangeSet s = Make({{1, 3}, {10, 20}});
   EXPECT_EQ(s.GetNumValues(), 14u);
   EXPECT_EQ(s.GetSize(), 14u);
   EXPECT_EQ(RangesOf(s.Truncate(5)), (Ranges{{1, 3}, {10, 11}}));
   EXPECT_EQ(RangesOf(s.Truncate(3)), (Ranges{{1, 3}}));
   EXPECT_EQ(RangesOf(s.Truncate(0)), Ranges{});
   EXPECT_EQ(RangesOf(s.Truncate(100)), RangesOf(s));
   EXPECT_EQ(s.GetPositionOfValue(11), 4);
   EXPECT_EQ(s.GetPositionOfValue(1), 0);
   EXPECT_EQ(s.GetPositionOfValue(5), -1);

   const IndexRangeSet inverted = Make({{5, 3}, {1, 1}});
   EXPECT_EQ(inverted.GetNumValues(), 1u);
   EXPECT_EQ(inverted.GetSize(), 0u);   // -1 + 1

   EXPECT_TRUE(Make({{1, 2}}).CompareAux(Make({{5, 6}, {2, 2}}), true));
   EXPECT_FALSE(Make({{1, 2}}).CompareAux(Make({{5, 6}, {2, 2}}), false));
   EXPECT_FALSE(Make({{3, 9}}).CompareAux(Make({{3, 4}}), true));
   EXPECT_TRUE(IndexRangeSet().CompareAux(Make({{3, 4}}), false));   // empty counts as 32767
}

TEST(IndexRangeSet, RebuildsFromSingleValues)
{
   Queue<int16> list;
   for (int16 v : {3, 1, 2, 2, 9}) list.AddTail(v);
   IndexRangeSet s;
   ASSERT_TRUE(s.SetFromUnpacked(list, 0, 100).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 3}, {9, 9}}));
   EXPECT_EQ(list[0], 1);
   EXPECT_EQ(list[4], 9);

   list.Clear();
   for (int16 v : {-5, 4, 1, 0}) list.AddTail(v);
   ASSERT_TRUE(s.SetFromUnpacked(list, 1, 3).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{0, 1}, {4, 4}}));
   EXPECT_EQ(list[0], -5);   // outside the window: untouched
   ASSERT_TRUE(s.SetFromUnpacked(list, 4, 3).IsOK());
   EXPECT_TRUE(s.IsEmpty());

   list.Clear();
   for (int16 v : {32767, -32768}) list.AddTail(v);   // the ends of int16 are not neighbours
   ASSERT_TRUE(s.SetFromUnpacked(list, 0, 2).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{-32768, -32768}, {32767, 32767}}));

   Hashtable<int16, void *> table;
   for (int16 v : {7, 5, 6, Z, 1}) table.Put(v, nullptr);
   ASSERT_TRUE(s.SetFromUnpacked(table).IsOK());
   EXPECT_EQ(RangesOf(s), (Ranges{{1, 1}, {5, 7}, {Z, Z}}));

   Queue<int16> values;
   values.AddTail(4);
   ASSERT_TRUE(Make({{9, 10}, {1, 2}}).UnpackValues(values).IsOK());
   ASSERT_EQ(values.GetNumItems(), 5u);
   EXPECT_EQ(values[0], 1);
   EXPECT_EQ(values[2], 4);
   EXPECT_EQ(values[4], 10);
}

TEST(IndexRangeSet, IteratorSkipsNoneRanges)
{
   EXPECT_EQ(Walk(Make({{1, 2}, {N, N}, {5, 5}})), (std::vector<int>{1, 2, 5}));
   EXPECT_EQ(Walk(Make({{5, 3}, {7, 7}})), (std::vector<int>{7}));
   EXPECT_TRUE(Walk(IndexRangeSet()).empty());

   IndexRangeSet s = Make({{1, 1}});
   IndexRangeSetIterator iter(s);
   int16 v = 0;
   EXPECT_TRUE(iter.GetNextIndex(v).IsOK());
   EXPECT_EQ(iter.GetNextIndex(v), B_ERROR);
   EXPECT_EQ(iter.GetNextIndex(v), B_ERROR);   // stays at the end
}

// A walk over a range of more than 32767 values used to count its position
// in an int16, which wrapped and sent the walk round the range forever.
TEST(IndexRangeSet, IteratorEndsAfterRangesWiderThanAnInt16CanCount)
{
   const std::vector<int> half = Walk(Parse("0-32767", false));
   ASSERT_EQ(half.size(), 32768u);
   EXPECT_EQ(half.back(), 32767);

   const std::vector<int> all = Walk(Make({{-32768, 32767}}));
   ASSERT_EQ(all.size(), 65536u);
   EXPECT_EQ(all.front(), -32768);
   EXPECT_EQ(all.back(), 32767);
}

TEST(IndexRangeSet, IntersectsWalksAscendingSets)
{
   EXPECT_TRUE(Make({{1, 3}, {10, 12}}).Intersects(Make({{5, 6}, {11, 11}})));
   EXPECT_FALSE(Make({{1, 3}, {10, 12}}).Intersects(Make({{4, 9}, {13, 20}})));
   EXPECT_FALSE(IndexRangeSet().Intersects(Make({{1, 1}})));
   EXPECT_TRUE(Make({{1, 10}}).Intersects(Make({{3, 4}})));
}

TEST(IndexRangeSet, ArchiveRoundTrips)
{
   const IndexRangeSet sets[] = {Make({{0, 3}, {6, 6}, {-2, 300}}), Make({{N, N}}), IndexRangeSet()};
   for (const IndexRangeSet & s : sets)
   {
      Message archive;
      ASSERT_TRUE(s.SaveToArchive("r", archive).IsOK());
      IndexRangeSet back = Make({{8, 8}});
      ASSERT_TRUE(back.SetFromArchive("r", archive).IsOK());
      EXPECT_EQ(back, s);
   }

   Message archive;
   ASSERT_TRUE(Make({{-2, 300}}).SaveToArchive("r", archive).IsOK());
   int32 word = 0;
   ASSERT_TRUE(archive.FindInt32("r", 0, word).IsOK());
   EXPECT_EQ(static_cast<uint32>(word), 0x012CFFFEu);

   ASSERT_TRUE(IndexRangeSet().SaveToArchive("e", archive).IsOK());
   bool marker = false;
   EXPECT_TRUE(archive.FindBool("e", 0, marker).IsOK());
   EXPECT_TRUE(marker);

   ASSERT_TRUE(archive.AddString("s", "1-4").IsOK());
   IndexRangeSet back = Make({{8, 8}});
   EXPECT_TRUE(back.SetFromArchive("s", archive).IsOK());      // another type: empty
   EXPECT_TRUE(back.IsEmpty());
   back = Make({{8, 8}});
   EXPECT_TRUE(back.SetFromArchive("missing", archive).IsOK());
   EXPECT_TRUE(back.IsEmpty());
}

TEST(IndexRangeSet, FlatFormIsLittleEndianRangeWords)
{
   const IndexRangeSet s = Make({{-2, 300}, {7, 7}});
   ASSERT_EQ(s.FlattenedSize(), 8u);
   uint8 buf[8];
   s.Flatten(buf);
   const uint8 expected[8] = {0xFE, 0xFF, 0x2C, 0x01, 7, 0, 7, 0};
   EXPECT_EQ(memcmp(buf, expected, 8), 0);

   IndexRangeSet back;
   ASSERT_TRUE(back.Unflatten(buf, 8).IsOK());
   EXPECT_EQ(back, s);

   EXPECT_EQ(back.Unflatten(buf, 6), B_ERROR);
   EXPECT_EQ(back, s);   // a refused form leaves the ranges alone
   ASSERT_TRUE(back.Unflatten(buf, 0).IsOK());
   EXPECT_TRUE(back.IsEmpty());

   EXPECT_EQ(s.HashCode(), 0x012CFFFEu + 0x00070007u);
}

// Set algebra checked against a plain std::set model: random sets of small
// indices, words and the zero index, combined at random; the values must
// always agree with the model, whichever path (ranges or single values) the
// operation took, and every form must round-trip.
TEST(IndexRangeSet, AlgebraAgreesWithPlainSetModel)
{
   std::mt19937 rng(20240607);
   auto randomValue = [&rng]() -> int
   {
      switch (rng() % 10)
      {
         case 0:  return -32768 + static_cast<int>(rng() % 6);   // words
         case 1:  return Z;
         default: return static_cast<int>(rng() % 60);
      }
   };
   auto randomSet = [&]() -> IndexRangeSet
   {
      IndexRangeSet s;
      const uint32 numRanges = rng() % 7;
      for (uint32 i = 0; i < numRanges; i++)
      {
         const int a = randomValue();
         const int b = ((a >= 0) && (a < 60)) ? std::min(59, a + static_cast<int>(rng() % 8)) : a;
         EXPECT_TRUE(s.AddRange(IndexRange(static_cast<int16>(a), static_cast<int16>(b))).IsOK());
      }
      return s;
   };

   IndexRangeSet s = randomSet();
   std::set<int> model = ValuesOf(s);
   for (int step = 0; step < 3000; step++)
   {
      const IndexRangeSet other = randomSet();
      const std::set<int> otherValues = ValuesOf(other);
      std::set<int> expected;
      const int op = static_cast<int>(rng() % 5);
      switch (op)
      {
         case 0:
            ASSERT_TRUE(s.Unify(other).IsOK());
            expected = model;
            expected.insert(otherValues.begin(), otherValues.end());
         break;

         case 1:
            ASSERT_TRUE(s.Intersect(other).IsOK());
            for (int v : model) if (otherValues.count(v)) expected.insert(v);
         break;

         case 2:
            ASSERT_TRUE(s.Subtract(other).IsOK());
            for (int v : model) if (otherValues.count(v) == 0) expected.insert(v);
         break;

         case 3:
         {
            const int v = randomValue();
            (void) s.Merge(static_cast<int16>(v));   // "Error" only says no range was added
            expected = model;
            expected.insert(v);
         }
         break;

         default:
            s.MergeRedundantRanges();
            expected = model;
            for (uint32 i = 0; i < s.GetNumRanges(); i++)
            {
               for (uint32 j = i + 1; j < s.GetNumRanges(); j++) {IndexRange r = s.GetRangeAt(i); ASSERT_EQ(r.Merge(s.GetRangeAt(j)), B_ERROR);}
            }
         break;
      }
      ASSERT_EQ(ValuesOf(s), expected) << "op " << op << " at step " << step << ": " << s.ToString(true, false).Cstr();
      model = expected;

      // Containment and overlap must never claim what the model denies.
      if (s.Contains(other)) {for (int v : otherValues) ASSERT_TRUE(model.count(v));}

      // Sets rebuilt from single values are ascending, which Intersects() needs.
      Queue<int16> mine, his;
      ASSERT_TRUE(s.UnpackValues(mine).IsOK());
      ASSERT_TRUE(other.UnpackValues(his).IsOK());
      IndexRangeSet a, b;
      ASSERT_TRUE(a.SetFromUnpacked(mine, 0, mine.GetNumItems()).IsOK());
      ASSERT_TRUE(b.SetFromUnpacked(his, 0, his.GetNumItems()).IsOK());
      bool shared = false;
      for (int v : otherValues) if (model.count(v)) shared = true;
      ASSERT_EQ(a.Intersects(b), shared);
      ASSERT_EQ(a.GetNumValues(), model.size());

      // Flat form, archive and one-based text of the non-negative part keep the set.
      std::vector<uint8> flat(s.FlattenedSize() + 1);
      s.Flatten(flat.data());
      IndexRangeSet fromFlat;
      ASSERT_TRUE(fromFlat.Unflatten(flat.data(), s.FlattenedSize()).IsOK());
      ASSERT_EQ(fromFlat, s);
      Message archive;
      ASSERT_TRUE(s.SaveToArchive("set", archive).IsOK());
      IndexRangeSet fromArchive;
      ASSERT_TRUE(fromArchive.SetFromArchive("set", archive).IsOK());
      ASSERT_EQ(fromArchive, s);

      Queue<int16> nonNegative;
      for (uint32 i = 0; i < mine.GetNumItems(); i++) if (mine[i] >= 0) nonNegative.AddTail(mine[i]);
      IndexRangeSet indices;
      ASSERT_TRUE(indices.SetFromUnpacked(nonNegative, 0, nonNegative.GetNumItems()).IsOK());
      IndexRangeSet fromText;
      ASSERT_TRUE(fromText.FromString(indices.ToString(false, true), true).IsOK());
      std::set<int> indexValues;
      for (int v : model) if (v >= 0) indexValues.insert(v);
      ASSERT_EQ(ValuesOf(fromText), indexValues) << indices.ToString(false, true).Cstr();

      if (rng() % 50 == 0) {s = randomSet(); model = ValuesOf(s);}
   }
}
