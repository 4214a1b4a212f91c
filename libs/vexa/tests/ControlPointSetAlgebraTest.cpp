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
