#include <gtest/gtest.h>

#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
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

TEST(ControlPointSetAlgebra, ChoppingKeepsOrderAndBoundsEveryPiece)
{
   Ref<ListAddressSet> list(new ListAddressSet);
   for (int16 i = 0; i < 7; i++) (void) list->GetAddresses().AddTail(Addr(i));
   const ControlPointAddressSetRef whole(list.GetObjectPointer());

   Queue<ControlPointAddressSetRef> out;
   ASSERT_TRUE(ChopControlPointAddressSet(whole, out, 7).IsOK());
   ASSERT_EQ(out.GetNumItems(), 1u);
   EXPECT_EQ(out[0], whole);   // a set that fits is not copied

   out.Clear();
   ASSERT_TRUE(ChopControlPointAddressSet(whole, out, 3).IsOK());
   ASSERT_EQ(out.GetNumItems(), 3u);
   EXPECT_EQ(Indices(*out[0]), std::vector<int>({0, 1, 2}));
   EXPECT_EQ(Indices(*out[1]), std::vector<int>({3, 4, 5}));
   EXPECT_EQ(Indices(*out[2]), std::vector<int>({6}));

   // A block is cut into lists; a union member by member.
   Ref<MultiAddressSet> u(new MultiAddressSet);
   (void) u->GetSubsets().AddTail(ControlPointAddressSetRef(new BlockAddressSet(Addr(10), Addr(13))));
   (void) u->GetSubsets().AddTail(ControlPointAddressSetRef(new SingleAddressSet(Addr(20))));
   out.Clear();
   ASSERT_TRUE(ChopControlPointAddressSet(ControlPointAddressSetRef(u.GetObjectPointer()), out, 3).IsOK());
   ASSERT_EQ(out.GetNumItems(), 3u);
   EXPECT_EQ(Indices(*out[0]), std::vector<int>({10, 11, 12}));
   EXPECT_EQ(Indices(*out[1]), std::vector<int>({13}));
   EXPECT_EQ(Indices(*out[2]), std::vector<int>({20}));

   EXPECT_EQ(ChopControlPointAddressSet(whole, out, 0), B_ERROR);
   EXPECT_TRUE(ChopControlPointAddressSet(ControlPointAddressSetRef(), out, 0).IsOK());
}

TEST(ControlPointSetAlgebra, SetsCommandCarriesBothSetsAndNonZeroFlags)
{
   const ListAddressSet addresses(Addr(1), Addr(2));
   const ListValueSet values(Int(5), Int(6));
   MessageRef cmd = MakeSetsCommand(0x76787434, &addresses, &values, 0);
   ASSERT_TRUE(cmd.GetObjectPointer() != nullptr);
   EXPECT_EQ(cmd->what, 0x76787434u);
   EXPECT_EQ(cmd->GetNumValuesInName("flags"), 0u);
   const ControlPointAddressSetRef a = GetAddressSet(*cmd, 0, nullptr);
   const ControlPointValueSetRef v = GetValueSet(*cmd, 0, nullptr);
   ASSERT_TRUE((a.GetObjectPointer() != nullptr)&&(v.GetObjectPointer() != nullptr));
   EXPECT_EQ(Indices(*a), std::vector<int>({1, 2}));
   EXPECT_EQ(WalkValues(*v, 2), std::vector<ControlPointValue>({Int(5), Int(6)}));
   EXPECT_EQ(GetAddressSet(*cmd, 1, nullptr).GetObjectPointer(), nullptr);

   cmd = MakeSetsCommand(0x76787433, nullptr, nullptr, 0x800);
   int32 flags = 0;
   ASSERT_TRUE(cmd->FindInt32("flags", 0, flags).IsOK());
   EXPECT_EQ(flags, 0x800);
   EXPECT_EQ(cmd->GetNumValuesInName("a"), 0u);
}

TEST(ControlPointSetAlgebra, UnpackingPairsKeepsTheLastValuePerAddress)
{
   const ListAddressSet addresses(Addr(1), Addr(2), Addr(1));
   const ListValueSet values(Int(5), Int(6), Int(7));
   Hashtable<ControlPointAddress, ControlPointValue> table;
   ASSERT_TRUE(UnpackAddressValuePairs(addresses, values, table, 0xFFFFFFFF).IsOK());
   EXPECT_EQ(table.GetNumItems(), 2u);
   EXPECT_EQ(table.GetWithDefault(Addr(1)), Int(7));

   table.Clear();
   ASSERT_TRUE(UnpackAddressValuePairs(ListAddressSet(Addr(3)), values, table, 0xFFFFFFFF).IsOK());   // the shorter set ends the walk
   EXPECT_EQ(table.GetNumItems(), 1u);
   table.Clear();
   ASSERT_TRUE(UnpackAddressValuePairs(addresses, values, table, 0).IsOK());
   EXPECT_TRUE(table.IsEmpty());
}
