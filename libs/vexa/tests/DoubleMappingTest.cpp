#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "vexa/controlpoints/DoubleMapping.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::vector<std::pair<int, int>> Ranges;
typedef std::vector<std::pair<Ranges, Ranges>> Entries;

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

DoubleMappingRef MakeMapping(const Entries & entries)
{
   DoubleMappingRef m(new DoubleMapping);
   for (const auto & e : entries) EXPECT_TRUE(m->GetEntries().Put(Make(e.first), Make(e.second)).IsOK());
   return m;
}

Entries EntriesOf(const DoubleMapping & m)
{
   Entries ret;
   for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(m.GetEntries()); iter.HasData(); iter++) ret.emplace_back(RangesOf(iter.GetKey()), RangesOf(iter.GetValue()));
   return ret;
}

// {1-4} -> {1, 3}, {5-8} -> {2}
DoubleMappingRef MakeExample() {return MakeMapping({{{{1, 4}}, {{1, 1}, {3, 3}}}, {{{5, 8}}, {{2, 2}}}});}

} // namespace

TEST(DoubleMapping, QueriesTakeTheFirstCoveringEntry)
{
   const DoubleMappingRef m = MakeExample();
   ASSERT_NE(m->GetValuesFor(6), nullptr);
   EXPECT_EQ(RangesOf(*m->GetValuesFor(6)), (Ranges{{2, 2}}));
   EXPECT_EQ(m->GetValuesFor(9), nullptr);

   Queue<int16> values;
   values.AddTail(7);
   ASSERT_TRUE(m->GetValuesFor(9, values).IsOK());
   EXPECT_EQ(values.GetNumItems(), 1u);
   ASSERT_TRUE(m->GetValuesFor(2, values).IsOK());
   ASSERT_EQ(values.GetNumItems(), 3u);
   EXPECT_EQ(values[0], 1);
   EXPECT_EQ(values[1], 3);
   EXPECT_EQ(values[2], 7);

   // Overlapping keys: queries take the first entry, unpacking the last.
   const DoubleMappingRef overlapping = MakeMapping({{{{1, 4}}, {{10, 10}}}, {{{3, 6}}, {{20, 20}}}});
   EXPECT_EQ(RangesOf(*overlapping->GetValuesFor(3)), (Ranges{{10, 10}}));
   Hashtable<int16, void *> primaries;
   ASSERT_TRUE(overlapping->UnpackPrimaryValues(primaries).IsOK());
   EXPECT_EQ(primaries.GetNumItems(), 6u);
   EXPECT_EQ(RangesOf(*static_cast<const IndexRangeSet *>(primaries.GetWithDefault(3))), (Ranges{{20, 20}}));
   EXPECT_EQ(RangesOf(*static_cast<const IndexRangeSet *>(primaries.GetWithDefault(1))), (Ranges{{10, 10}}));
}

TEST(DoubleMapping, IntersectWithAllowedPrimaries)
{
   DoubleMappingRef m = MakeExample();
   ASSERT_TRUE(m->Intersect(Make({{3, 6}})).IsOK());
   EXPECT_EQ(EntriesOf(*m), (Entries{{{{3, 4}}, {{1, 1}, {3, 3}}}, {{{5, 6}}, {{2, 2}}}}));

   ASSERT_TRUE(m->Intersect(Make({{5, 5}})).IsOK());
   EXPECT_EQ(EntriesOf(*m), (Entries{{{{5, 5}}, {{2, 2}}}}));
   ASSERT_TRUE(m->Intersect(Make({{20, 30}})).IsOK());
   EXPECT_TRUE(m->GetEntries().IsEmpty());
}

TEST(DoubleMapping, IntersectTwoMappings)
{
   DoubleMappingRef a = MakeMapping({{{{1, 2}}, {{1, 4}}}});
   ASSERT_TRUE(a->Intersect(*MakeMapping({{{{2, 3}}, {{3, 8}}}})).IsOK());
   EXPECT_EQ(EntriesOf(*a), (Entries{{{{2, 2}}, {{3, 4}}}}));

   // Primaries regroup by their common secondary sets, smaller sets first.
   const Entries both = {{{{1, 1}, {3, 3}}, {{6, 6}}}, {{{2, 2}}, {{5, 5}}}};
   a = MakeMapping(both);
   ASSERT_TRUE(a->Intersect(*MakeMapping(both)).IsOK());
   EXPECT_EQ(EntriesOf(*a), (Entries{{{{2, 2}}, {{5, 5}}}, {{{1, 1}, {3, 3}}, {{6, 6}}}}));

   // Fewer ranges sort first; a primary whose sets share nothing keeps the empty set.
   a = MakeMapping({{{{1, 1}}, {{1, 1}, {5, 5}}}, {{{2, 2}}, {{9, 9}}}, {{{3, 3}}, {{4, 4}}}, {{{7, 7}}, {{1, 1}}}});
   const DoubleMappingRef b = MakeMapping({{{{1, 3}}, {{0, 10}}}, {{{7, 7}}, {{2, 2}}}});
   ASSERT_TRUE(a->Intersect(*b).IsOK());
   EXPECT_EQ(EntriesOf(*a), (Entries{{{{7, 7}}, {}}, {{{3, 3}}, {{4, 4}}}, {{{2, 2}}, {{9, 9}}}, {{{1, 1}}, {{1, 1}, {5, 5}}}}));

   a = MakeExample();
   ASSERT_TRUE(a->Intersect(*a).IsOK());   // with itself: regrouped, same content
   EXPECT_EQ(EntriesOf(*a), (Entries{{{{5, 8}}, {{2, 2}}}, {{{1, 4}}, {{1, 1}, {3, 3}}}}));
}

TEST(DoubleMapping, MergeRedundantRangesOfKeysAndValues)
{
   DoubleMappingRef m = MakeMapping({{{{5, 5}, {5, 5}, {1, 3}}, {{4, 4}, {2, 3}}}, {{{9, 9}}, {{7, 7}}}});
   m->MergeRedundantRanges();
   EXPECT_EQ(EntriesOf(*m), (Entries{{{{1, 3}, {5, 5}}, {{2, 4}}}, {{{9, 9}}, {{7, 7}}}}));
}

TEST(DoubleMapping, ChecksumAndText)
{
   const DoubleMappingRef m = MakeExample();
   EXPECT_EQ(m->CalculateChecksum(), 0x00040001u + 0x00010001u + 0x00030003u + 0x00080005u + 0x00020002u);
   EXPECT_EQ(std::string(m->ToString(true).Cstr()), "(2-5)->(2,4) (6-9)->(3)");
   EXPECT_EQ(std::string(MakeMapping({{{}, {}}})->ToString(true).Cstr()), "(*)->(*)");
   EXPECT_EQ(std::string(MakeMapping({{{}, {}}})->ToString(false).Cstr()), "()->()");
   EXPECT_EQ(std::string(DoubleMapping().ToString(true).Cstr()), "");
}
