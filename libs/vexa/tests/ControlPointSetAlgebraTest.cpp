#include <map>
#include <random>

#include <gtest/gtest.h>

#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

ControlPointAddress Addr(int16 i) {ControlPointAddress a; a.SetToken(0, -32700); a.SetToken(1, i); return a;}

// The addresses a set yields, in order, as their index tokens.
std::vector<int> Indices(const IControlPointAddressSet & s)
{
   std::vector<int> ret;
   ControlPointAddressSetIterator it;
   if (s.GetIterator(it).IsError()) return ret;
   const ControlPointAddress * a;
   while((a = it.GetNextAddress()) != nullptr) ret.push_back(a->GetToken(1));
   return ret;
}

// Value sets may repeat their values without end, so the walk stops at the set's count.
std::vector<int> Values(const IControlPointValueSet & s)
{
   std::vector<int> ret;
   uint32 count;
   ControlPointValueSetIterator it;
   if ((s.GetNumValues(count).IsError())||(s.GetIterator(it).IsError())) return ret;
   const ControlPointValue * v;
   while((ret.size() < count)&&((v = it.GetNextValue()) != nullptr)) ret.push_back(v->GetValueInt32(-1));
   return ret;
}

ControlPointAddressSetRef Single(int16 i) {return ControlPointAddressSetRef(new SingleAddressSet(Addr(i)));}
ControlPointAddressSetRef List(int16 i, int16 j) {return ControlPointAddressSetRef(new ListAddressSet(Addr(i), Addr(j)));}
ControlPointAddressSetRef Block(int16 lo, int16 hi) {return ControlPointAddressSetRef(new BlockAddressSet(Addr(lo), Addr(hi)));}

} // anonymous namespace

TEST(ControlPointSetAlgebra, CombiningAddressSetsAppendsInOrderAndReusesWhatItCan)
{
   const struct {const char * what; ControlPointAddressSetRef a, b; uint32 resultType; bool resultIsA, resultIsB; std::vector<int> expected;} cases[] = {
      {"two singles make a list",         Single(1), Single(2),  LIST_ADDRESS_SET_TYPE_CODE,  false, false, {1, 2}},
      {"lists extend in place",           List(1, 2), List(3, 4), LIST_ADDRESS_SET_TYPE_CODE,  true,  false, {1, 2, 3, 4}},
      {"a single goes in front of a list", Single(1), List(2, 3),  LIST_ADDRESS_SET_TYPE_CODE,  false, true,  {1, 2, 3}},
      {"a list takes a single",           List(1, 2), Single(3),  LIST_ADDRESS_SET_TYPE_CODE,  true,  false, {1, 2, 3}},
      {"other pairs make a union",        Block(1, 2), Single(3), MULTI_ADDRESS_SET_TYPE_CODE, false, false, {1, 2, 3}},
      {"a null b changes nothing",        List(1, 2), ControlPointAddressSetRef(), LIST_ADDRESS_SET_TYPE_CODE, true, false, {1, 2}},
      {"a null a becomes b",              ControlPointAddressSetRef(), Single(5), SINGLE_ADDRESS_SET_TYPE_CODE, false, true, {5}},
   };
   for (const auto & c : cases)
   {
      ControlPointAddressSetRef a = c.a;
      ASSERT_TRUE(CombineAddressSets(a, c.b).IsOK()) << c.what;
      EXPECT_EQ(c.resultType, a->TypeCode()) << c.what;
      if (c.resultIsA) {EXPECT_EQ(c.a.GetObjectPointer(), a.GetObjectPointer()) << c.what;}
      if (c.resultIsB) {EXPECT_EQ(c.b.GetObjectPointer(), a.GetObjectPointer()) << c.what;}
      EXPECT_EQ(c.expected, Indices(*a)) << c.what;
   }
}

TEST(ControlPointSetAlgebra, UnionsGatherMembersInPlace)
{
   ControlPointAddressSetRef a = Block(1, 2);
   ASSERT_TRUE(CombineAddressSets(a, Single(3)).IsOK());
   const ControlPointAddressSetRef firstUnion = a;

   ControlPointAddressSetRef other = Block(7, 8);
   ASSERT_TRUE(CombineAddressSets(other, Single(9)).IsOK());
   ASSERT_TRUE(CombineAddressSets(a, other).IsOK());      // a union takes the members of another
   EXPECT_EQ(firstUnion.GetObjectPointer(), a.GetObjectPointer());
   EXPECT_EQ(4u, static_cast<MultiAddressSet *>(a.GetObjectPointer())->GetSubsets().GetNumItems());
   EXPECT_EQ((std::vector<int>{1, 2, 3, 7, 8, 9}), Indices(*a));

   ControlPointAddressSetRef b = Block(0, 0);
   ASSERT_TRUE(CombineAddressSets(b, a).IsOK());           // ... and a set goes in front of a union
   EXPECT_EQ(firstUnion.GetObjectPointer(), b.GetObjectPointer());
   EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 7, 8, 9}), Indices(*b));
}

TEST(ControlPointSetAlgebra, CombiningValueSetsFollowsTheSameCases)
{
   ControlPointValueSetRef a(new SingleValueSet(Int(1)));
   ASSERT_TRUE(CombineValueSets(a, ControlPointValueSetRef(new SingleValueSet(Int(2)))).IsOK());
   EXPECT_EQ(LIST_VALUE_SET_TYPE_CODE, a->TypeCode());
   ASSERT_TRUE(CombineValueSets(a, ControlPointValueSetRef(new SingleValueSet(Int(3)))).IsOK());
   EXPECT_EQ((std::vector<int>{1, 2, 3}), Values(*a));

   // A repeated single value is not a single set: it joins a union whole
   ControlPointValueSetRef b(new SingleValueSet(Int(7), 2));
   ASSERT_TRUE(CombineValueSets(b, ControlPointValueSetRef(new SingleValueSet(Int(8)))).IsOK());
   EXPECT_EQ(MULTI_VALUE_SET_TYPE_CODE, b->TypeCode());
   EXPECT_EQ((std::vector<int>{7, 7, 8}), Values(*b));
}

namespace {

// Addresses of one family on a small 2-D grid, so random sets overlap often.
ControlPointAddress Grid(int16 x, int16 y) {ControlPointAddress a; a.SetToken(0, -32700); a.SetToken(1, x); a.SetToken(2, y); return a;}

ControlPointAddressSetRef GridBlock(int16 x0, int16 y0, int16 x1, int16 y1) {return ControlPointAddressSetRef(new BlockAddressSet(Grid(x0, y0), Grid(x1, y1)));}

ControlPointAddressSetRef EmptyList() {return ControlPointAddressSetRef(new ListAddressSet);}

std::multiset<AddressKey> MultisetOf(const IControlPointAddressSet & s)
{
   std::multiset<AddressKey> ret;
   for (const ControlPointAddress & a : WalkAddresses(s)) ret.insert(KeyOf(a));
   return ret;
}

// A random set of one of the classes the algebra treats differently.
ControlPointAddressSetRef RandomSet(std::mt19937 & rng, int depth = 0)
{
   auto coord = [&rng]() {return static_cast<int16>(rng() % 6);};
   switch(rng() % (depth < 2 ? 6 : 5))
   {
      case 0: return ControlPointAddressSetRef(new SingleAddressSet(Grid(coord(), coord())));
      case 1: return GridBlock(coord(), coord(), coord(), coord());   // corners in any order
      case 2:
      {
         ListAddressSet * list = new ListAddressSet;
         const uint32 n = rng() % 12;
         for (uint32 i=0; i<n; i++) (void) list->GetAddresses().AddTail(Grid(coord(), coord()));  // duplicates allowed
         return ControlPointAddressSetRef(list);
      }
      case 3:
      {
         TableAddressSet<ControlPointValue> * t = new TableAddressSet<ControlPointValue>;
         const uint32 n = rng() % 10;
         for (uint32 i=0; i<n; i++) (void) t->GetTable().PutWithDefault(Grid(coord(), coord()));
         return ControlPointAddressSetRef(t);
      }
      case 4:
      {
         IndexedBlockAddressSet * p = new IndexedBlockAddressSet;
         const int16 x = coord(), y = coord();
         (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(-32700)));
         (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(x, static_cast<int16>(x + rng() % 3))));
         IndexRangeSet ys{IndexRange(y)};
         (void) ys.AddRange(IndexRange(static_cast<int16>(y + 2), static_cast<int16>(y + 3)));
         (void) p->GetSlots().AddTail(ys);
         return ControlPointAddressSetRef(p);
      }
      default:
      {
         MultiAddressSet * u = new MultiAddressSet;
         const uint32 n = rng() % 4;
         for (uint32 i=0; i<n; i++) (void) u->GetSubsets().AddTail(RandomSet(rng, depth + 1));
         return ControlPointAddressSetRef(u);
      }
   }
}

} // anonymous namespace

// Every operation against a plain std::set (or multiset) model of the same
// addresses, over a seeded random walk of sets of every class.
TEST(ControlPointSetAlgebra, AgreesWithAPlainSetModelInARandomWalk)
{
   std::mt19937 rng(20261218);
   for (int step=0; step<400; step++)
   {
      const ControlPointAddressSetRef a = RandomSet(rng), b = RandomSet(rng);
      const std::set<AddressKey> ma = AddressSetOf(*a), mb = AddressSetOf(*b);
      const bool simplify = (rng() % 2) == 0;
      SCOPED_TRACE(::testing::Message() << "step " << step << " a=" << a->GetTypeName() << " b=" << b->GetTypeName() << " simplify=" << simplify);

      std::set<AddressKey> uni = ma, inter, diff;
      uni.insert(mb.begin(), mb.end());
      for (const AddressKey & k : ma) (mb.count(k) ? inter : diff).insert(k);

      const ControlPointAddressSetRef u = UnifyAddressSets(a, b, simplify);
      ASSERT_TRUE(u.GetObjectPointer() != nullptr);
      EXPECT_EQ(uni, AddressSetOf(*u));

      const ControlPointAddressSetRef i = IntersectAddressSets(a, b, false, simplify);
      ASSERT_TRUE(i.GetObjectPointer() != nullptr);
      EXPECT_EQ(inter, AddressSetOf(*i));

      const ControlPointAddressSetRef d = IntersectAddressSets(a, b, true, simplify);
      ASSERT_TRUE(d.GetObjectPointer() != nullptr);
      EXPECT_EQ(diff, AddressSetOf(*d));
      EXPECT_EQ(diff.size(), GetNumCPsInSetAThatAreNotInSetB(a.GetObjectPointer(), b.GetObjectPointer()));

      // Consolidation keeps the addresses, each once, and never grows the count
      const ControlPointAddressSetRef c = ConsolidateAddresses(*a);
      ASSERT_TRUE(c.GetObjectPointer() != nullptr);
      EXPECT_EQ(ma, AddressSetOf(*c));
      EXPECT_EQ(ma.size(), c->GetSize());

      // Chopped pieces are small enough and hold exactly the set's addresses, in count
      const uint32 max = 1 + rng() % 7;
      Queue<ControlPointAddressSetRef> pieces;
      ASSERT_TRUE(ChopControlPointAddressSet(a, pieces, max).IsOK()) << "max " << max;
      std::multiset<AddressKey> chopped;
      for (uint32 p=0; p<pieces.GetNumItems(); p++)
      {
         EXPECT_LE(pieces[p]->GetSize(), max);
         for (const AddressKey & k : MultisetOf(*pieces[p])) chopped.insert(k);
      }
      EXPECT_EQ(MultisetOf(*a), chopped);

      // Combining concatenates, keeping duplicates (on copies: it works in place)
      ControlPointAddressSetRef ca = RandomSet(rng);
      const ControlPointAddressSetRef cb = RandomSet(rng);
      std::vector<ControlPointAddress> expected = WalkAddresses(*ca);
      for (const ControlPointAddress & x : WalkAddresses(*cb)) expected.push_back(x);
      ASSERT_TRUE(CombineAddressSets(ca, cb).IsOK());
      EXPECT_EQ(expected, WalkAddresses(*ca));
   }
}

TEST(ControlPointSetAlgebra, UnionAndIntersectionHandBackInputsWhenNothingChanges)
{
   const ControlPointAddressSetRef a = GridBlock(0, 0, 2, 2);
   const ControlPointAddressSetRef copy = GridBlock(0, 0, 2, 2);
   const ControlPointAddressSetRef empty = EmptyList();
   const ControlPointAddressSetRef disjoint = GridBlock(4, 4, 5, 5);

   EXPECT_EQ(a.GetObjectPointer(), UnifyAddressSets(a, empty, true).GetObjectPointer());
   EXPECT_EQ(a.GetObjectPointer(), UnifyAddressSets(empty, a, true).GetObjectPointer());
   EXPECT_EQ(a.GetObjectPointer(), IntersectAddressSets(a, copy, false, true).GetObjectPointer());
   EXPECT_EQ(a.GetObjectPointer(), IntersectAddressSets(a, empty, true, true).GetObjectPointer());
   EXPECT_EQ(a.GetObjectPointer(), IntersectAddressSets(a, disjoint, true, false).GetObjectPointer());

   const ControlPointAddressSetRef none[] = {IntersectAddressSets(a, disjoint, false, true), IntersectAddressSets(a, copy, true, true), IntersectAddressSets(a, empty, false, true), IntersectAddressSets(empty, a, true, true)};
   for (const ControlPointAddressSetRef & r : none)
   {
      ASSERT_TRUE(r.GetObjectPointer() != nullptr);
      EXPECT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, r->TypeCode());
      EXPECT_EQ(0u, r->GetSize());
   }

   // Overlapping lists: each address once
   const ControlPointAddressSetRef u = UnifyAddressSets(List(1, 2), List(2, 3), false);
   EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, u->TypeCode());
   EXPECT_EQ(3u, u->GetSize());

   EXPECT_FALSE(UnifyAddressSets(a, ControlPointAddressSetRef(), false).GetObjectPointer());
   EXPECT_FALSE(IntersectAddressSets(ControlPointAddressSetRef(), a, false, false).GetObjectPointer());
   EXPECT_EQ(9u, GetNumCPsInSetAThatAreNotInSetB(a.GetObjectPointer(), nullptr));
   EXPECT_EQ(0u, GetNumCPsInSetAThatAreNotInSetB(nullptr, a.GetObjectPointer()));

   // A list that repeats an address must not count it twice against an empty
   // set either (the short cut for an empty b once returned the list's length)
   const ControlPointAddressSetRef repeated = List(1, 1);
   EXPECT_EQ(1u, GetNumCPsInSetAThatAreNotInSetB(repeated.GetObjectPointer(), empty.GetObjectPointer()));
}

TEST(ControlPointSetAlgebra, ChopsAlongTheWidestSlotIntoBoundedPieces)
{
   // A 10 x 10 block with a maximum of 25: slices of 10, so two values of the later slot per piece
   Queue<ControlPointAddressSetRef> out;
   ASSERT_TRUE(ChopControlPointAddressSet(GridBlock(0, 0, 9, 9), out, 25).IsOK());
   ASSERT_EQ(5u, out.GetNumItems());
   for (uint32 i=0; i<out.GetNumItems(); i++)
   {
      ASSERT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, out[i]->TypeCode());
      const BlockAddressSet & b = static_cast<const BlockAddressSet &>(*out[i]);
      EXPECT_EQ(20u, b.GetSize());
      EXPECT_EQ(static_cast<int16>(2*i),   b.GetCorner(0).GetToken(2));
      EXPECT_EQ(static_cast<int16>(2*i+1), b.GetCorner(1).GetToken(2));
   }

   // A list of 7 with a maximum of 3: 3, 3 and 1, in order
   ListAddressSet * list = new ListAddressSet;
   for (int16 i=0; i<7; i++) (void) list->GetAddresses().AddTail(Addr(i));
   const ControlPointAddressSetRef seven(list);
   out.Clear();
   ASSERT_TRUE(ChopControlPointAddressSet(seven, out, 3).IsOK());
   ASSERT_EQ(3u, out.GetNumItems());
   EXPECT_EQ((std::vector<int>{0, 1, 2}), Indices(*out[0]));
   EXPECT_EQ((std::vector<int>{3, 4, 5}), Indices(*out[1]));
   EXPECT_EQ((std::vector<int>{6}),       Indices(*out[2]));

   // A set within the maximum goes in itself; a maximum of 0 on a larger set fails
   out.Clear();
   ASSERT_TRUE(ChopControlPointAddressSet(seven, out, 7).IsOK());
   ASSERT_EQ(1u, out.GetNumItems());
   EXPECT_EQ(seven.GetObjectPointer(), out[0].GetObjectPointer());
   EXPECT_TRUE(ChopControlPointAddressSet(seven, out, 0).IsError());
   EXPECT_TRUE(ChopControlPointAddressSet(ControlPointAddressSetRef(), out, 0).IsOK());

   // An indexed pattern is cut into patterns along its fullest slot
   IndexedBlockAddressSet * p = new IndexedBlockAddressSet;
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(-32700)));
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(0, 1)));
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(0, 7)));
   out.Clear();
   ASSERT_TRUE(ChopControlPointAddressSet(ControlPointAddressSetRef(p), out, 6).IsOK());
   ASSERT_EQ(3u, out.GetNumItems());   // 3 + 3 + 2 values of the third slot, times 2
   for (uint32 i=0; i<out.GetNumItems(); i++) {EXPECT_EQ(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, out[i]->TypeCode());}
   EXPECT_EQ(4u, out[2]->GetSize());
}

TEST(ControlPointSetAlgebra, SimplifyFlattensUnionsAndExpandsPatterns)
{
   IndexedBlockAddressSet * p = new IndexedBlockAddressSet;
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(-32700)));
   IndexRangeSet two{IndexRange(0, 1)};
   (void) two.AddRange(IndexRange(5, 6));
   (void) p->GetSlots().AddTail(two);
   const ControlPointAddressSetRef pattern(p);

   MultiAddressSet * inner = new MultiAddressSet;
   (void) inner->GetSubsets().AddTail(Single(9));
   (void) inner->GetSubsets().AddTail(pattern);
   MultiAddressSet * outer = new MultiAddressSet;
   (void) outer->GetSubsets().AddTail(List(1, 2));
   (void) outer->GetSubsets().AddTail(ControlPointAddressSetRef(inner));
   const ControlPointAddressSetRef nested(outer);

   MultiAddressSet expanded;
   ASSERT_TRUE(SimplifyAddressSet(expanded, nested, false).IsOK());
   ASSERT_EQ(4u, expanded.GetSubsets().GetNumItems());   // list, single, and the pattern's two blocks
   EXPECT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, expanded.GetSubsets()[2]->TypeCode());
   EXPECT_EQ(Indices(*nested), Indices(expanded));

   MultiAddressSet kept;
   ASSERT_TRUE(SimplifyAddressSet(kept, nested, true).IsOK());
   ASSERT_EQ(3u, kept.GetSubsets().GetNumItems());
   EXPECT_EQ(pattern.GetObjectPointer(), kept.GetSubsets()[2].GetObjectPointer());

   EXPECT_TRUE(SimplifyAddressSet(kept, ControlPointAddressSetRef(), false).IsError());
}

TEST(ControlPointSetAlgebra, ConsolidationMergesEqualValuesIntoBlocks)
{
   ListAddressSet addresses;
   for (int16 i=1; i<=4; i++) (void) addresses.GetAddresses().AddTail(Addr(i));

   // One value for all: one block
   ControlPointAddressSetRef outA;
   ControlPointValueSetRef outV;
   const SingleValueSet same(Int(5), 4);
   ASSERT_TRUE(ConsolidateControlPointSet(addresses, &same, outA, &outV).IsOK());
   ASSERT_EQ(BLOCK_ADDRESS_SET_TYPE_CODE, outA->TypeCode());
   EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Indices(*outA));
   EXPECT_EQ((std::vector<int>{5, 5, 5, 5}), Values(*outV));

   // Two values: two blocks, each keeping its own value (the final merge
   // pass orders the blocks by address)
   const ListValueSet two(Int(8), Int(8), Int(3), Int(3));
   ASSERT_TRUE(ConsolidateControlPointSet(addresses, &two, outA, &outV).IsOK());
   ASSERT_EQ(MULTI_ADDRESS_SET_TYPE_CODE, outA->TypeCode());
   EXPECT_EQ(2u, static_cast<const MultiAddressSet &>(*outA).GetSubsets().GetNumItems());
   EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Indices(*outA));
   EXPECT_EQ((std::vector<int>{8, 8, 3, 3}), Values(*outV));

   // Scattered values: blocks where they can be made, the rest in one list last, pairs kept
   ListAddressSet scattered;
   const int16 idx[] = {10, 1, 2, 3, 20, 30};
   ListValueSet vals;
   const int v[] = {7, 1, 1, 1, 7, 9};
   for (int k=0; k<6; k++) {(void) scattered.GetAddresses().AddTail(Addr(idx[k])); (void) vals.GetValues().AddTail(Int(v[k]));}
   ASSERT_TRUE(ConsolidateControlPointSet(scattered, &vals, outA, &outV).IsOK());
   Hashtable<ControlPointAddress, ControlPointValue> pairs;
   ASSERT_TRUE(UnpackAddressValuePairs(*outA, *outV, pairs, 100).IsOK());
   ASSERT_EQ(6u, pairs.GetNumItems());
   for (int k=0; k<6; k++) {EXPECT_EQ(v[k], pairs.GetWithDefault(Addr(idx[k])).GetValueInt32(-1)) << idx[k];}
   const MultiAddressSet & u = static_cast<const MultiAddressSet &>(*outA);
   ASSERT_EQ(2u, u.GetSubsets().GetNumItems());
   EXPECT_EQ(LIST_ADDRESS_SET_TYPE_CODE, u.GetSubsets().Tail()->TypeCode());

   // A value set that ends before the addresses is an error and leaves the outputs alone
   const ControlPointAddressSetRef before = outA;
   ListValueSet bounded(Int(1));
   bounded.SetValueCount(1);
   EXPECT_TRUE(ConsolidateControlPointSet(addresses, &bounded, outA, &outV).IsError());
   EXPECT_EQ(before.GetObjectPointer(), outA.GetObjectPointer());
}

TEST(ControlPointSetAlgebra, UnpacksSetsIntoTables)
{
   const ControlPointAddressSetRef addresses = List(1, 1);
   const ListValueSet values(Int(10), Int(20), Int(30));

   Hashtable<ControlPointAddress, ControlPointValue> table;
   ASSERT_TRUE(UnpackAddressValuePairs(*addresses, values, table, 0).IsOK());
   EXPECT_EQ(0u, table.GetNumItems());
   ASSERT_TRUE(UnpackAddressValuePairs(*addresses, values, table, 10).IsOK());
   ASSERT_EQ(1u, table.GetNumItems());
   EXPECT_EQ(20, table.GetWithDefault(Addr(1)).GetValueInt32(-1));   // the later pair wins

   ControlPointAddress a;
   ControlPointValue v;
   ASSERT_TRUE(UnpackAddressValuePair(*Block(4, 6), values, a, v).IsOK());
   EXPECT_EQ(Addr(4), a);
   EXPECT_EQ(10, v.GetValueInt32(-1));
   EXPECT_TRUE(UnpackAddressValuePair(*EmptyList(), values, a, v).IsError());

   Hashtable<ControlPointAddress, Void> keys;
   ASSERT_TRUE(UnpackAddresses(*Block(4, 6), keys).IsOK());
   EXPECT_EQ(3u, keys.GetNumItems());
}

TEST(ControlPointSetAlgebra, SetsCommandsCarryBothSetsAndOnlyNonZeroFlags)
{
   const ControlPointAddressSetRef a = Block(2, 5);
   const ListValueSet v(Int(1), Int(2));

   const MessageRef plain = MakeSetsCommand(1234, a.GetObjectPointer(), &v, 0);
   ASSERT_TRUE(plain.GetObjectPointer() != nullptr);
   EXPECT_EQ(1234u, plain->what);
   int32 flags = 0;
   EXPECT_TRUE(plain->FindInt32("flags", 0, flags).IsError());
   const ControlPointAddressSetRef backA = GetAddressSet(*plain, 0, nullptr);
   const ControlPointValueSetRef backV = GetValueSet(*plain, 0, nullptr);
   ASSERT_TRUE(backA.GetObjectPointer() && backV.GetObjectPointer());
   EXPECT_EQ(Indices(*a), Indices(*backA));
   EXPECT_EQ((std::vector<int>{1, 2}), Values(*backV));
   EXPECT_FALSE(GetAddressSet(*plain, 1, nullptr).GetObjectPointer());

   const MessageRef flagged = MakeSetsCommand(1, nullptr, nullptr, 6);
   ASSERT_TRUE(flagged.GetObjectPointer() != nullptr);
   ASSERT_TRUE(flagged->FindInt32("flags", 0, flags).IsOK());
   EXPECT_EQ(6, flags);
   EXPECT_FALSE(GetAddressSet(*flagged, 0, nullptr).GetObjectPointer());
   EXPECT_FALSE(GetValueSet(*flagged, 0, "other").GetObjectPointer());
}

TEST(ControlPointSetAlgebra, StepsThroughValuesWrappingToTheFirst)
{
   const ListValueSet values(Int(1), Int(2), Int(3));
   ControlPointValueSetIterator it;
   ASSERT_TRUE(values.GetIterator(it).IsOK());
   const struct {int current, next;} steps[] = {{1, 2}, {2, 3}, {3, 1}, {7, 1}};
   for (const auto & s : steps) {EXPECT_EQ(s.next, GetNextValueInSequence(it, Int(s.current), 3).GetValueInt32(-1)) << s.current;}
   EXPECT_EQ(1, GetNextValueInSequence(it, Int(2), 2).GetValueInt32(-1));   // the walk stops at the maximum
   EXPECT_EQ(ControlPointValue(), GetNextValueInSequence(ControlPointValueSetIterator(), Int(1), 3));
}
