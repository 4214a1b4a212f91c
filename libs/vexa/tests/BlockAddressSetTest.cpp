#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const int16 C  = -32700;  // any category token
const int16 MIN_WORD = -32768, AVG_WORD = -32766;

typedef ControlPointAddress A;

BlockAddressSet Row(int16 from, int16 to) {return BlockAddressSet(A(C, from), A(C, to));}

TEST(BlockAddressSet, WalksInOdometerOrder)
{
   struct Case {A c0, c1; std::vector<A> expected;};
   const Case cases[] = {
      {A(C, 2), A(C, 5), {A(C, 2), A(C, 3), A(C, 4), A(C, 5)}},
      {A(C, 5), A(C, 2), {A(C, 5), A(C, 4), A(C, 3), A(C, 2)}},
      {A(C, 0, 0), A(C, 1, 2), {A(C, 0, 0), A(C, 0, 1), A(C, 0, 2), A(C, 1, 0), A(C, 1, 1), A(C, 1, 2)}},
      {A(C, 7), A(C, 7), {A(C, 7)}},
      {A(MIN_WORD, 3), A(AVG_WORD, 3), {A(MIN_WORD, 3), A(MIN_WORD + 1, 3), A(AVG_WORD, 3)}},
   };
   for (const Case & c : cases)
   {
      const BlockAddressSet b(c.c0, c.c1);
      EXPECT_EQ(b.GetSize(), c.expected.size());
      EXPECT_EQ(WalkAddresses(b), c.expected) << b.GetCorner(0).ToString(false).Cstr();
   }
}

TEST(BlockAddressSet, ClonedCursorContinuesIndependently)
{
   const BlockAddressSet b(A(C, 0), A(C, 3));
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(b.GetIterator(iter).IsOK());
   (void) iter.GetNextAddress();
   ControlPointAddressSetIterator copy(iter);
   EXPECT_EQ(WalkAddresses(iter), std::vector<A>({A(C, 1), A(C, 2), A(C, 3)}));
   EXPECT_EQ(WalkAddresses(copy), std::vector<A>({A(C, 1), A(C, 2), A(C, 3)}));
}

// A block of 65536^8 addresses reports size 0; walking it must be refused
// rather than started (the iteration limit compares the size and would let it through).
TEST(BlockAddressSet, RefusesToWalkBlockWhoseSizeOverflows)
{
   const BlockAddressSet huge(A(-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768), A(32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767));
   EXPECT_EQ(huge.GetSize(), 0u);
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(huge.GetIterator(iter).IsError());
}

TEST(BlockAddressSet, FlattensCornersAsAddressList)
{
   const BlockAddressSet single(A(C, 3), A(C, 3));
   const BlockAddressSet row = Row(1, 8);
   EXPECT_EQ(single.FlattenedSize(), 20u);
   EXPECT_EQ(row.FlattenedSize(), 36u);

   uint8 buf[36];
   row.Flatten(buf);
   EXPECT_EQ(ReadLittleEndianUint32(buf), 2u);
   EXPECT_EQ(ReadFlatAddress(buf + 4), A(C, 1));
   EXPECT_EQ(ReadFlatAddress(buf + 20), A(C, 8));

   BlockAddressSet back;
   ASSERT_TRUE(back.Unflatten(buf, sizeof(buf)).IsOK());
   EXPECT_EQ(back.GetCorner(0), A(C, 1));
   EXPECT_EQ(back.GetCorner(1), A(C, 8));
   EXPECT_EQ(back.CalculateChecksum(), row.CalculateChecksum());
   EXPECT_EQ(row.CalculateChecksum(), 0x63736932u + A(C, 1).CalculateChecksum() + A(C, 8).CalculateChecksum());
}

TEST(BlockAddressSet, UnflattenTakesFirstTwoAddressesAndRefusesShortLists)
{
   uint8 buf[4 + 3 * 16];
   WriteLittleEndianUint32(buf, 3);
   WriteFlatAddress(buf + 4, A(1));
   WriteFlatAddress(buf + 20, A(2));
   WriteFlatAddress(buf + 36, A(3));

   BlockAddressSet b(A(9), A(9));
   ASSERT_TRUE(b.Unflatten(buf, sizeof(buf)).IsOK());
   EXPECT_EQ(b.GetCorner(0), A(1));
   EXPECT_EQ(b.GetCorner(1), A(2));

   EXPECT_TRUE(b.Unflatten(buf, sizeof(buf) - 1).IsError());  // count 3 but not 48 bytes
   EXPECT_EQ(b.GetCorner(1), A(2));                            // unchanged

   WriteLittleEndianUint32(buf, 0);
   ASSERT_TRUE(b.Unflatten(buf, 4).IsOK());
   EXPECT_EQ(b.GetCorner(0), A());
   EXPECT_EQ(b.GetCorner(1), A());
}

TEST(BlockAddressSet, IntersectsSlotBySlot)
{
   struct Case {int16 a0, a1, b0, b1; bool ok; int16 r0, r1;};
   const Case cases[] = {
      {0, 3, 5, 7, false, 0, 3},
      {0, 5, 3, 9, true, 3, 5},
      {0, 9, 2, 4, true, 2, 4},
      {2, 4, 0, 9, true, 2, 4},
      {3, 9, 0, 5, true, 3, 5},
      {5, 0, 3, 9, true, 3, 5},   // a downward slot is taken ascending
   };
   for (const Case & c : cases)
   {
      BlockAddressSet a = Row(c.a0, c.a1);
      EXPECT_EQ(a.CanIntersect(Row(c.b0, c.b1)), c.ok);
      EXPECT_EQ(a.Intersect(Row(c.b0, c.b1)).IsOK(), c.ok);
      EXPECT_EQ(a.GetCorner(0), A(C, c.r0));
      EXPECT_EQ(a.GetCorner(1), A(C, c.r1));
   }
}

TEST(BlockAddressSet, MergesOnlyBlocksThatFillTheirHull)
{
   struct Case {BlockAddressSet a, b; bool ok; BlockAddressSet result;};
   const Case cases[] = {
      {Row(0, 3), Row(4, 7), true,  Row(0, 7)},
      {Row(0, 3), Row(2, 7), true,  Row(0, 7)},
      {Row(0, 3), Row(5, 7), false, Row(0, 3)},
      {Row(0, 3), Row(0, 3), true,  Row(0, 3)},
      // An L shape: (0..1, 0..1) and (2, 0) do not fill (0..2, 0..1).
      {BlockAddressSet(A(C, 0, 0), A(C, 1, 1)), BlockAddressSet(A(C, 2, 0), A(C, 2, 0)), false, BlockAddressSet(A(C, 0, 0), A(C, 1, 1))},
   };
   for (const Case & c : cases)
   {
      BlockAddressSet a(c.a);
      EXPECT_EQ(a.Merge(c.b, false).IsOK(), c.ok);
      EXPECT_EQ(a.GetCorner(0), c.result.GetCorner(0));
      EXPECT_EQ(a.GetCorner(1), c.result.GetCorner(1));
   }
}

TEST(BlockAddressSet, OrderedMergeNeedsTheOtherBlockAfterThisOne)
{
   BlockAddressSet a = Row(0, 3);
   EXPECT_TRUE(a.Merge(Row(0, 3), true).IsError());  // equal blocks
   EXPECT_TRUE(a.Merge(Row(4, 7), true).IsOK());
   EXPECT_EQ(a.GetCorner(1), A(C, 7));

   BlockAddressSet b = Row(4, 7);
   EXPECT_TRUE(b.Merge(Row(0, 3), true).IsError());  // wholly before
   EXPECT_EQ(b.GetCorner(0), A(C, 4));
}

TEST(BlockAddressSet, MergeSetListJoinsShuffledChannelsIntoOneBlock)
{
   Queue<ControlPointAddressSetRef> input, output;
   for (int16 ch : {7, 0, 3, 1, 2, 6, 5, 4}) (void) input.AddTail(ControlPointAddressSetRef(new BlockAddressSet(A(C, ch), A(C, ch))));
   ASSERT_TRUE(BlockAddressSet::MergeSetList(input, output, false, false).IsOK());
   ASSERT_EQ(output.GetNumItems(), 1u);
   EXPECT_EQ(output[0]->GetFirstAddress(), A(C, 0));
   EXPECT_EQ(output[0]->GetLastAddress(), A(C, 7));
}

TEST(BlockAddressSet, MergeSetListMergesEqualValuesHeldApartOnlyInTheSecondPass)
{
   const ControlPointValue v1("x"), v2("x"), other("y");
   Queue<ControlPointAddressSetRef> input, output;
   const ControlPointValue * values[] = {&v1, &v2, &other};
   for (int16 ch = 0; ch < 3; ch++)
   {
      BlockAddressSet * b = new BlockAddressSet(A(C, ch), A(C, ch));
      b->SetValue(values[ch]);
      (void) input.AddTail(ControlPointAddressSetRef(b));
   }
   ASSERT_TRUE(BlockAddressSet::MergeSetList(input, output, true, false).IsOK());
   ASSERT_EQ(output.GetNumItems(), 2u);
   EXPECT_EQ(WalkAddresses(*output[0]), std::vector<A>({A(C, 0), A(C, 1)}));
   EXPECT_EQ(WalkAddresses(*output[1]), std::vector<A>({A(C, 2)}));
}

TEST(BlockAddressSet, MergeSetListMergesWithinEachFamilyOnly)
{
   // Three families whose words are neighbouring tokens, two channels each,
   // every value equal but held apart, so that only the second pass merges.
   // Run over the whole list it would also join the families into one block
   // (their words fill a block); run per family, each becomes one row.
   const int16 families[] = {C, C + 1, C + 2};
   std::vector<ControlPointValue> values(6, ControlPointValue("x"));
   Queue<ControlPointAddressSetRef> input, output;
   const struct {uint32 family; int16 ch;} entries[] = {{2, 1}, {0, 1}, {1, 0}, {2, 0}, {0, 0}, {1, 1}};
   for (uint32 i = 0; i < TARRAYITEMS(entries); i++)
   {
      const A a(families[entries[i].family], entries[i].ch);
      BlockAddressSet * b = new BlockAddressSet(a, a);
      b->SetValue(&values[i]);
      (void) input.AddTail(ControlPointAddressSetRef(b));
   }
   ASSERT_TRUE(BlockAddressSet::MergeSetList(input, output, true, false).IsOK());
   ASSERT_EQ(output.GetNumItems(), 3u);
   for (uint32 f = 0; f < 3; f++) EXPECT_EQ(WalkAddresses(*output[f]), std::vector<A>({A(families[f], 0), A(families[f], 1)})) << "family " << f;
}

TEST(BlockAddressSet, OrderedMergeSetListKeepsTheWalkInListOrder)
{
   // Two rows of three channels: sorted, the list walks row 0 then row 1.
   // Unordered they join into one block, which walks the rows interleaved;
   // ordered they must stay two blocks.
   for (const bool ordered : {false, true})
   {
      Queue<ControlPointAddressSetRef> input, output;
      for (int16 row : {1, 0}) for (int16 ch : {2, 0, 1}) (void) input.AddTail(ControlPointAddressSetRef(new BlockAddressSet(A(C, ch, row), A(C, ch, row))));
      ASSERT_TRUE(BlockAddressSet::MergeSetList(input, output, false, ordered).IsOK());

      std::vector<A> walk;
      for (uint32 i = 0; i < output.GetNumItems(); i++)
      {
         const std::vector<A> part = WalkAddresses(*output[i]);
         walk.insert(walk.end(), part.begin(), part.end());
      }
      if (ordered)
      {
         ASSERT_EQ(output.GetNumItems(), 2u);
         EXPECT_EQ(walk, std::vector<A>({A(C, 0, 0), A(C, 1, 0), A(C, 2, 0), A(C, 0, 1), A(C, 1, 1), A(C, 2, 1)}));
      }
      else
      {
         ASSERT_EQ(output.GetNumItems(), 1u);
         EXPECT_EQ(output[0]->GetFirstAddress(), A(C, 0, 0));
         EXPECT_EQ(output[0]->GetLastAddress(), A(C, 2, 1));
      }
   }
}

TEST(BlockAddressSet, MergeSetListRefusesEntriesThatAreNotBlocks)
{
   Queue<ControlPointAddressSetRef> input, output;
   (void) input.AddTail(ControlPointAddressSetRef(new BlockAddressSet(A(C, 1), A(C, 1))));
   (void) input.AddTail(ControlPointAddressSetRef(new ListAddressSet(A(C, 2))));
   EXPECT_EQ(BlockAddressSet::MergeSetList(input, output, false, false), B_BAD_ARGUMENT);
   EXPECT_TRUE(output.IsEmpty());
}

TEST(BlockAddressSet, SplitsCategoryRunsIntoOneBlockPerWord)
{
   Queue<BlockAddressSet> out;
   ASSERT_TRUE(Row(1, 4).SplitNegativeIndices(out).IsOK());
   ASSERT_EQ(out.GetNumItems(), 1u);
   EXPECT_EQ(out[0].GetCorner(1), A(C, 4));

   out.Clear();
   ASSERT_TRUE(BlockAddressSet(A(MIN_WORD, 2), A(AVG_WORD, 5)).SplitNegativeIndices(out).IsOK());
   ASSERT_EQ(out.GetNumItems(), 3u);
   for (uint32 k = 0; k < 3; k++)
   {
      EXPECT_EQ(out[k].GetCorner(0), A(static_cast<int16>(MIN_WORD + k), 2));
      EXPECT_EQ(out[k].GetCorner(1), A(static_cast<int16>(MIN_WORD + k), 5));
   }

   EXPECT_TRUE(BlockAddressSet(A(MIN_WORD, C, 2), A(AVG_WORD, 5)).SplitNegativeIndices(out).IsError());
}

TEST(BlockAddressSet, CountsDimensions)
{
   EXPECT_EQ(BlockAddressSet(A(C, 1), A(C, 1)).GetNumDimensions(), 1u);
   EXPECT_EQ(Row(0, 7).GetNumDimensions(), 2u);
   EXPECT_EQ(BlockAddressSet(A(C, 0, 0), A(C, 3, 3)).GetNumDimensions(), 3u);
}

// Intersect, Unify and Merge checked against the addresses they stand for.
TEST(BlockAddressSet, ArithmeticAgreesWithPlainSetModel)
{
   std::mt19937 rng(20240611);
   auto corner = [&rng]() {return A(C, static_cast<int16>(rng() % 5), static_cast<int16>(rng() % 4), static_cast<int16>(rng() % 3));};

   for (int round = 0; round < 2000; round++)
   {
      const BlockAddressSet a(corner(), corner()), b(corner(), corner());
      const std::set<AddressKey> sa = AddressSetOf(a), sb = AddressSetOf(b);
      ASSERT_EQ(sa.size(), a.GetSize());

      std::set<AddressKey> common;
      std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(common, common.end()));
      BlockAddressSet x(a);
      ASSERT_EQ(x.Intersect(b).IsOK(), !common.empty());
      ASSERT_EQ(a.CanIntersect(b), !common.empty());
      if (!common.empty()) {ASSERT_EQ(AddressSetOf(x), common);}

      std::set<AddressKey> both(sa);
      both.insert(sb.begin(), sb.end());
      BlockAddressSet hull(a);
      hull.Unify(b);
      const std::set<AddressKey> hullSet = AddressSetOf(hull);
      ASSERT_TRUE(std::includes(hullSet.begin(), hullSet.end(), both.begin(), both.end()));

      BlockAddressSet m(a);
      ASSERT_EQ(m.Merge(b, false).IsOK(), both == hullSet);
      ASSERT_EQ(AddressSetOf(m), (both == hullSet) ? both : sa);
   }
}

} // namespace
