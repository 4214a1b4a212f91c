#include <gtest/gtest.h>

#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

// A pattern from per-slot range lists, e.g. {{{1, 2}}, {{5, 6}}}.
IndexedBlockAddressSet Pattern(std::initializer_list<std::initializer_list<IndexRange> > slots)
{
   IndexedBlockAddressSet s;
   for (const auto & ranges : slots)
   {
      IndexRangeSet * slot = s.GetSlots().AddTail();
      for (const IndexRange & r : ranges) (void) slot->AddRange(r);
   }
   return s;
}

std::vector<A> WalkEdges(const IndexedBlockAddressSet & s)
{
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(s.GetEdgesOnlyIterator(iter).IsOK());
   return WalkAddresses(iter);
}

TEST(IndexedBlockAddressSetIterator, WalksPlainAndEdgesOnly)
{
   struct Case {IndexedBlockAddressSet set; std::vector<A> plain; std::vector<A> edges;};
   const Case cases[] = {
      {Pattern({{{1, 2}}, {{5, 6}}}), {A(1, 5), A(1, 6), A(2, 5), A(2, 6)}, {A(1, 5), A(2, 5), A(1, 6)}},
      {Pattern({{{1, 2}, IndexRange(7)}}), {A(1), A(2), A(7)}, {A(1), A(2), A(7)}},
      {Pattern({{IndexRange(3)}}), {A(3)}, {A(3)}},
      {Pattern({{IndexRange(32766)}, {{1, 2}}}), {A(32766, 1), A(32766, 2)}, {A(32766, 1), A(32766, 2)}},
      {Pattern({{{1, 2}}, {}}), {}, {}},   // a wildcard: nothing to walk
      {IndexedBlockAddressSet(), {}, {}},
      {Pattern({{{0, 1}}, {{0, 1}}, {{0, 1}}}), {A(0, 0, 0), A(0, 0, 1), A(0, 1, 0), A(0, 1, 1), A(1, 0, 0), A(1, 0, 1), A(1, 1, 0), A(1, 1, 1)},
                                                {A(0, 0, 0), A(1, 0, 0), A(0, 1, 0), A(0, 0, 1)}},
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(WalkAddresses(c.set), c.plain);
      EXPECT_EQ(WalkEdges(c.set), c.edges);
   }
}

// Values stop at the None index: a range reaching 32767 yields up to 32766,
// and no address comes twice.
TEST(IndexedBlockAddressSetIterator, StopsAtTheNoneIndex)
{
   EXPECT_EQ(WalkAddresses(Pattern({{{32764, 32767}}})), std::vector<A>({A(32764), A(32765), A(32766)}));
   EXPECT_EQ(WalkAddresses(Pattern({{{0, 1}}, {{32766, 32767}}})), std::vector<A>({A(0, 32766), A(1, 32766)}));
}

// A range that spans every int16 value used to overflow a 16-bit offset;
// the walk must still end, after every value up to the None index.
TEST(IndexedBlockAddressSetIterator, WalksAFullRangeOnce)
{
   const std::vector<A> all = WalkAddresses(Pattern({{{-32768, 32767}}}));
   ASSERT_EQ(all.size(), 65535u);
   EXPECT_EQ(all.front(), A(-32768));
   EXPECT_EQ(all.back(), A(32766));
}

// Ranges with no values (high below low) come only from foreign flat data.
// They count no addresses, and the walk must end rather than go round for ever.
TEST(IndexedBlockAddressSetIterator, EndsOnSlotsWithoutValues)
{
   struct Case {IndexedBlockAddressSet set; std::vector<A> expected;};
   const Case cases[] = {
      {Pattern({{{5, 2}}}), {}},
      {Pattern({{{5, 2}, IndexRange(7)}}), {A(7)}},
      {Pattern({{IndexRange(7), {5, 2}}, {{0, 1}}}), {A(7, 0), A(7, 1)}},
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(c.set.GetSize(), c.expected.size());
      EXPECT_EQ(WalkAddresses(c.set), c.expected);
   }
}

TEST(IndexedBlockAddressSetIterator, CloneContinuesIndependently)
{
   const IndexedBlockAddressSet s = Pattern({{{1, 2}}, {{5, 6}}});
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(s.GetIterator(iter).IsOK());
   (void) iter.GetNextAddress();
   (void) iter.GetNextAddress();
   ControlPointAddressSetIterator copy(iter);
   EXPECT_EQ(WalkAddresses(iter), std::vector<A>({A(2, 5), A(2, 6)}));
   EXPECT_EQ(WalkAddresses(copy), std::vector<A>({A(2, 5), A(2, 6)}));

   ControlPointAddressSetIterator edges;
   ASSERT_TRUE(s.GetEdgesOnlyIterator(edges).IsOK());
   (void) edges.GetNextAddress();
   ControlPointAddressSetIterator edgesCopy(edges);
   EXPECT_EQ(WalkAddresses(edgesCopy), std::vector<A>({A(2, 5), A(1, 6)}));
}

TEST(IndexedBlockAddressSetIterator, RefusesSetsOfMoreThanEightSlots)
{
   IndexedBlockAddressSet s;
   for (int i = 0; i < 9; i++) (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(1)));
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(s.GetIterator(iter).IsError());
   EXPECT_TRUE(s.GetEdgesOnlyIterator(iter).IsError());
}

} // namespace
