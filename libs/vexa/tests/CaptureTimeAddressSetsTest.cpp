#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using vexa_test::LogCapture;

namespace {

typedef ControlPointAddress A;


A InputLevel(int16 i) {return A(CPT_INPUT, CPT_LEVEL, i);}
A InputMute(int16 i)  {return A(CPT_INPUT, CPT_MUTE, i);}

ControlPointAddressSetRef Block(const A & c0, const A & c1)
{
   BlockAddressSet * b = new BlockAddressSet;
   b->SetCorners(c0, c1);
   return ControlPointAddressSetRef(b);
}

// The index-block set of (tokens) in slots 0 and 1 and indices lo..hi in slot 2.
ControlPointAddressSetRef Pattern(int16 t0, int16 t1, int16 lo, int16 hi)
{
   IndexedBlockAddressSet * p = new IndexedBlockAddressSet;
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(t0)));
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(t1)));
   (void) p->GetSlots().AddTail(IndexRangeSet(IndexRange(lo, hi)));
   return ControlPointAddressSetRef(p);
}

ControlPointAddressSetRef List(std::initializer_list<A> addresses)
{
   ListAddressSet * l = new ListAddressSet;
   for (const A & a : addresses) (void) l->GetAddresses().AddTail(a);
   return ControlPointAddressSetRef(l);
}

std::vector<A> AddressesOf(const ControlPointAddressSetRef & s)
{
   std::vector<A> ret;
   ControlPointAddressSetIterator iter;
   if ((s.GetObjectPointer()) && (s->GetIterator(iter).IsOK())) while (const A * a = iter.GetNextAddress()) ret.push_back(*a);
   return ret;
}

// The capture-time points of (addresses) in the order the sets give them:
// every WaitTime point, then every FadeTime point.
std::vector<A> WaitThenFade(const std::vector<A> & addresses)
{
   std::vector<A> ret;
   for (int16 prefix : {CPT_WAITTIME, CPT_FADETIME}) for (const A & a : addresses) ret.push_back(a.WithPrefix(prefix));
   return ret;
}

std::vector<A> Levels(int16 lo, int16 hi)
{
   std::vector<A> ret;
   for (int16 i = lo; i <= hi; i++) ret.push_back(InputLevel(i));
   return ret;
}

// The tests lean on the metadata table: levels fade, mutes do not.
class CaptureTimeAddressSetsTest : public ::testing::Test
{
protected:
   virtual void SetUp() override
   {
      ASSERT_TRUE(GetAddressInfo(InputLevel(0)).HasFlags(CP_INFO_FLAG_HAS_WAIT_TIME | CP_INFO_FLAG_HAS_FADE_TIME));
      ASSERT_EQ(GetAddressInfo(InputMute(0)).GetFlags() & (CP_INFO_FLAG_HAS_WAIT_TIME | CP_INFO_FLAG_HAS_FADE_TIME), 0u);
   }
};

TEST_F(CaptureTimeAddressSetsTest, BlockOfLevelsGivesWaitAndFadeBlocks)
{
   const ControlPointAddressSetRef result = CreateCaptureTimesAddressSet(*Block(InputLevel(0), InputLevel(7)), true);
   ASSERT_TRUE(result.GetObjectPointer());
   ASSERT_EQ(result->TypeCode(), MULTI_ADDRESS_SET_TYPE_CODE);

   const Queue<ControlPointAddressSetRef> & members = static_cast<const MultiAddressSet &>(*result).GetSubsets();
   ASSERT_EQ(members.GetNumItems(), 2u);
   int16 prefixes[] = {CPT_WAITTIME, CPT_FADETIME};
   for (uint32 i = 0; i < 2; i++)
   {
      ASSERT_EQ(members[i]->TypeCode(), BLOCK_ADDRESS_SET_TYPE_CODE);
      const BlockAddressSet & b = static_cast<const BlockAddressSet &>(*members[i]);
      EXPECT_EQ(b.GetCorner(0), InputLevel(0).WithPrefix(prefixes[i]));
      EXPECT_EQ(b.GetCorner(1), InputLevel(7).WithPrefix(prefixes[i]));
   }
}

TEST_F(CaptureTimeAddressSetsTest, IndexedBlockOfLevelsGetsAPrefixSlot)
{
   const ControlPointAddressSetRef result = CreateCaptureTimesAddressSet(*Pattern(CPT_INPUT, CPT_LEVEL, 0, 7), true);
   ASSERT_TRUE(result.GetObjectPointer());
   ASSERT_EQ(result->TypeCode(), MULTI_ADDRESS_SET_TYPE_CODE);

   const Queue<ControlPointAddressSetRef> & members = static_cast<const MultiAddressSet &>(*result).GetSubsets();
   ASSERT_EQ(members.GetNumItems(), 2u);
   for (uint32 i = 0; i < 2; i++)
   {
      ASSERT_EQ(members[i]->TypeCode(), INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
      EXPECT_EQ(static_cast<const IndexedBlockAddressSet &>(*members[i]).GetNumSlots(), 4u);
   }
   EXPECT_EQ(AddressesOf(result), WaitThenFade(Levels(0, 7)));
}

TEST_F(CaptureTimeAddressSetsTest, SetsWithoutFadingParametersGiveNothing)
{
   LogCapture log;
   EXPECT_FALSE(CreateCaptureTimesAddressSet(*Pattern(CPT_INPUT, CPT_MUTE, 0, 7), true).GetObjectPointer());
   EXPECT_FALSE(CreateCaptureTimesAddressSet(*Block(InputMute(0), InputMute(7)), true).GetObjectPointer());
   EXPECT_FALSE(CreateCaptureTimesAddressSet(*List({InputMute(1), InputMute(2)}), false).GetObjectPointer());
   EXPECT_TRUE(log._lines.empty());
}

// Only the first address decides: a block that starts on a level counts as
// levels throughout.
TEST_F(CaptureTimeAddressSetsTest, UnionKeepsOnlyTheFadingMembers)
{
   MultiAddressSet * u = new MultiAddressSet;
   const ControlPointAddressSetRef un(u);
   (void) u->GetSubsets().AddTail(Block(InputLevel(0), InputLevel(3)));
   (void) u->GetSubsets().AddTail(Block(InputMute(0), InputMute(3)));
   (void) u->GetSubsets().AddTail(Block(InputLevel(10), InputLevel(11)));

   const ControlPointAddressSetRef result = CreateCaptureTimesAddressSet(*un, true);
   std::vector<A> expected = WaitThenFade(Levels(0, 3));
   const std::vector<A> more = WaitThenFade(Levels(10, 11));
   expected.insert(expected.end(), more.begin(), more.end());
   EXPECT_EQ(AddressesOf(result), expected);
}

TEST_F(CaptureTimeAddressSetsTest, ListIsRefusedStructurallyButEnumerated)
{
   const ControlPointAddressSetRef list = List({InputLevel(2), InputMute(2), InputLevel(5)});
   {
      LogCapture log;
      EXPECT_FALSE(CreateCaptureTimesAddressSet(*list, true).GetObjectPointer());
      ASSERT_EQ(log._lines.size(), 1u);
      EXPECT_EQ(log._lines[0], "CreateCaptureTimesAddressSet:  Can not cheat on this type of set! " + std::to_string(LIST_ADDRESS_SET_TYPE_CODE));
   }

   const ControlPointAddressSetRef result = CreateCaptureTimesAddressSet(*list, false);
   ASSERT_TRUE(result.GetObjectPointer());
   EXPECT_EQ(result->TypeCode(), LIST_ADDRESS_SET_TYPE_CODE);
   const std::vector<A> expected = {
      InputLevel(2).WithPrefix(CPT_WAITTIME), InputLevel(2).WithPrefix(CPT_FADETIME),
      InputLevel(5).WithPrefix(CPT_WAITTIME), InputLevel(5).WithPrefix(CPT_FADETIME),
   };
   EXPECT_EQ(AddressesOf(result), expected);
}

// A union member of an unsupported class is logged and skipped; the
// supported members still answer.
TEST_F(CaptureTimeAddressSetsTest, UnsupportedUnionMemberIsSkipped)
{
   MultiAddressSet * u = new MultiAddressSet;
   const ControlPointAddressSetRef un(u);
   (void) u->GetSubsets().AddTail(List({InputLevel(1)}));
   (void) u->GetSubsets().AddTail(Pattern(CPT_INPUT, CPT_LEVEL, 4, 5));

   LogCapture log;
   EXPECT_EQ(AddressesOf(CreateCaptureTimesAddressSet(*un, true)), WaitThenFade(Levels(4, 5)));
   EXPECT_EQ(log._lines.size(), 1u);
}

} // namespace
