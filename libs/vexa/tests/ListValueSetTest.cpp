#include <gtest/gtest.h>

#include <vector>

#include "vexa/controlpoints/ListValueSet.h"

using namespace tessel;
using namespace vexa;

namespace {

ControlPointValue Int32Value(int32 i)
{
   ControlPointValue v;
   v.SetValueInt32(i);
   return v;
}

// The first (max) values a cursor over (set) yields, as int32s; -1 marks the end.
std::vector<int32> Yield(const ListValueSet & set, uint32 max)
{
   std::vector<int32> ret;
   ControlPointValueSetIterator iter;
   EXPECT_TRUE(set.GetIterator(iter).IsOK());
   for (uint32 i = 0; i < max; i++)
   {
      const ControlPointValue * v = iter.GetNextValue();
      ret.push_back(v ? v->GetValueInt32(-99) : -1);
      if (v == nullptr) break;
   }
   return ret;
}

ListValueSet ABC()
{
   ListValueSet set;
   for (int32 i = 1; i <= 3; i++) (void) set.GetValues().AddTail(Int32Value(i));
   return set;
}

std::vector<uint8> Flat(const ListValueSet & set)
{
   std::vector<uint8> out(set.FlattenedSize());
   set.Flatten(out.data());
   return out;
}

} // namespace

TEST(ListValueSet, EmptySet)
{
   const ListValueSet set;
   uint32 count = 99;
   ASSERT_TRUE(set.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 0u);
   EXPECT_EQ(Yield(set, 3), (std::vector<int32>{-1}));
   EXPECT_EQ(Flat(set), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
   EXPECT_EQ(set.CalculateChecksum(), 0x6376692Fu);
   EXPECT_STREQ(set.ToString().Cstr(), "ListValueSet(-1,-1): []");
   EXPECT_STREQ(set.GetTypeName(), "ListValueSet");
}

TEST(ListValueSet, CursorLoopsFromTheLoopIndex)
{
   EXPECT_EQ(Yield(ListValueSet(Int32Value(7)), 4), (std::vector<int32>{7, 7, 7, 7}));

   struct Case {int32 loopIndex; std::vector<int32> expected;};
   const Case cases[] = {
      {-1, {1, 2, 3, 3, 3, 3, 3, 3}},
      {0,  {1, 2, 3, 1, 2, 3, 1, 2}},
      {1,  {1, 2, 3, 2, 3, 2, 3, 2}},
      {-2, {1, 2, 3, 2, 3, 2, 3, 2}},
      {7,  {1, 2, 3, 3, 3, 3, 3, 3}},
      {-9, {1, 2, 3, 1, 2, 3, 1, 2}},
   };
   for (const Case & c : cases)
   {
      ListValueSet set = ABC();
      set.SetLoopIndex(c.loopIndex);
      EXPECT_EQ(Yield(set, 8), c.expected) << c.loopIndex;
   }
}

TEST(ListValueSet, ValueCountLimitsWhatIsReportedAndYielded)
{
   struct Case {int32 valueCount; uint32 reported; std::vector<int32> expected;};
   const Case cases[] = {
      {5, 5, {1, 2, 3, 3, 3, -1}},
      {2, 2, {1, 2, -1}},
      {0, 0, {-1}},
   };
   for (const Case & c : cases)
   {
      ListValueSet set = ABC();
      set.SetValueCount(c.valueCount);
      uint32 count = 0;
      ASSERT_TRUE(set.GetNumValues(count).IsOK());
      EXPECT_EQ(count, c.reported);
      EXPECT_EQ(Yield(set, 10), c.expected) << c.valueCount;

      // The flat form holds every stored value and the settings as they are.
      ListValueSet back;
      const std::vector<uint8> flat = Flat(set);
      ASSERT_TRUE(back.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK());
      EXPECT_EQ(back.GetValues(), set.GetValues());
      EXPECT_EQ(back.GetValueCount(), c.valueCount);
      EXPECT_EQ(back.CalculateChecksum(), set.CalculateChecksum());
   }
}

TEST(ListValueSet, UnflattenShortOrBadData)
{
   ListValueSet set = ABC();
   set.SetLoopIndex(2);
   const uint8 junk[7] = {1, 2, 3, 4, 5, 6, 7};
   for (uint32 n = 0; n < 8; n++)
   {
      set.SetLoopIndex(2);
      (void) set.GetValues().AddTail(Int32Value(1));
      ASSERT_TRUE(set.Unflatten(junk, n).IsOK()) << n;
      EXPECT_EQ(set.GetValues().GetNumItems(), 0u);
      EXPECT_EQ(set.GetLoopIndex(), -1);
      EXPECT_EQ(set.GetValueCount(), -1);
   }

   const uint8 countTwoOneValue[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x20};
   EXPECT_EQ(set.Unflatten(countTwoOneValue, sizeof(countTwoOneValue)), B_ERROR);
}

TEST(ListValueSet, RunsFlattenAsRepeatBytes)
{
   ListValueSet set;
   for (int i = 0; i < 5; i++) (void) set.GetValues().AddTail(Int32Value(4));
   EXPECT_EQ(Flat(set), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 0x23, 4, 0, 0, 0, 0x83}));
}

TEST(ListValueSet, ChecksumAndTextCoverSettingsAndValues)
{
   ListValueSet set = ABC();
   const uint32 base = set.CalculateChecksum();
   EXPECT_EQ(base, 0x63766931u - 2u + Int32Value(1).CalculateChecksum() + Int32Value(2).CalculateChecksum() + Int32Value(3).CalculateChecksum());
   set.SetLoopIndex(0);
   EXPECT_EQ(set.CalculateChecksum(), base + 1);
   EXPECT_STREQ(set.ToString().Cstr(), "ListValueSet(0,-1): [sub0={value(i)=1} sub1={value(i)=2} sub2={value(i)=3}]");

   ListValueSet copy(set);
   EXPECT_EQ(copy.GetValues(), set.GetValues());
   EXPECT_EQ(copy.GetLoopIndex(), 0);
   ListValueSet assigned;
   assigned = set;
   EXPECT_EQ(assigned.CalculateChecksum(), set.CalculateChecksum());
}

TEST(ListValueSet, ConstructorsKeepArgumentOrder)
{
   EXPECT_EQ(Yield(ListValueSet(Int32Value(1), Int32Value(2)), 3), (std::vector<int32>{1, 2, 2}));
   EXPECT_EQ(Yield(ListValueSet(Int32Value(1), Int32Value(2), Int32Value(3)), 4), (std::vector<int32>{1, 2, 3, 3}));

   const ListValueSet four(Int32Value(4), Int32Value(3), Int32Value(2), Int32Value(1));
   uint32 count = 0;
   ASSERT_TRUE(four.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 4u);
   EXPECT_EQ(four.GetLoopIndex(), -1);
   EXPECT_EQ(four.GetValueCount(), -1);
   EXPECT_EQ(Yield(four, 5), (std::vector<int32>{4, 3, 2, 1, 1}));
}

// A cursor keeps the settings it was made with but sees values appended
// while it walks.
TEST(ListValueSet, CursorCopiesSettingsButReadsTheStoredCountAtEveryStep)
{
   ListValueSet set = ABC();
   set.SetValueCount(4);
   ControlPointValueSetIterator iter;
   ASSERT_TRUE(set.GetIterator(iter).IsOK());
   set.SetValueCount(1);
   set.SetLoopIndex(0);

   std::vector<int32> seen;
   for (int i = 0; i < 3; i++) seen.push_back(iter.GetNextValue()->GetValueInt32(-99));
   (void) set.GetValues().AddTail(Int32Value(9));
   const ControlPointValue * v;
   while ((v = iter.GetNextValue()) != nullptr) seen.push_back(v->GetValueInt32(-99));
   EXPECT_EQ(seen, (std::vector<int32>{1, 2, 3, 9}));

   // A copy of a cursor walks on independently from the same position.
   set.SetValueCount(-1);
   ControlPointValueSetIterator second;
   ASSERT_TRUE(set.GetIterator(second).IsOK());
   (void) second.GetNextValue();
   ControlPointValueSetIterator copy(second);
   EXPECT_EQ(second.GetNextValue()->GetValueInt32(-99), 2);
   EXPECT_EQ(copy.GetNextValue()->GetValueInt32(-99), 2);

   set.GetValues().Clear();
   EXPECT_EQ(copy.GetNextValue(), nullptr);
}

TEST(ListValueSet, LongRunsTakeOneMarkerPer128Copies)
{
   ListValueSet set;
   for (int i = 0; i < 130; i++) (void) set.GetValues().AddTail(Int32Value(4));
   EXPECT_EQ(Flat(set), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 130, 0, 0, 0, 0x23, 4, 0, 0, 0, 0xFF, 0x80}));

   ListValueSet back;
   const std::vector<uint8> flat = Flat(set);
   ASSERT_TRUE(back.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK());
   EXPECT_EQ(back.GetValues(), set.GetValues());
}

TEST(ListValueSet, ComputeSimpleWaitFadeValuesTargetsTheLastValue)
{
   auto Stamped = [](int32 i, int64 ts) {ControlPointValue v = Int32Value(i); v.SetTimeStamp(ts); return v;};

   struct Case {std::vector<int64> stamps; int64 now; int64 wait; int64 fade; int32 expected;};
   const Case cases[] = {
      {{1000, 3000}, 500, 500, 2000, 2},
      {{1000, 3000}, 2000, 0, 1000, 2},
      {{1000, 3000}, 4000, 0, 0, 2},
      {{100, 1000, 3000}, 500, 500, 2000, 3},
      {{INT64_MAX, 1000, 3000}, 500, 0, 0, 1},
      {{5000}, 0, 0, 0, 1},
      // no overflow at the ends of the range
      {{INT64_MIN, INT64_MAX}, INT64_MIN, 0, INT64_MAX, 2},
      {{0, INT64_MAX - 1, INT64_MAX}, INT64_MIN, INT64_MAX, 1, 3},
   };
   for (const Case & c : cases)
   {
      ListValueSet set;
      for (size_t i = 0; i < c.stamps.size(); i++) (void) set.GetValues().AddTail(Stamped(static_cast<int32>(i + 1), c.stamps[i]));
      int64 wait = -1, fade = -1;
      const ControlPointValue * v = set.ComputeSimpleWaitFadeValues(c.now, wait, fade);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->GetValueInt32(-99), c.expected) << c.now;
      EXPECT_EQ(wait, c.wait) << c.now;
      EXPECT_EQ(fade, c.fade) << c.now;
   }

   const ListValueSet empty;
   int64 wait = -1, fade = -1;
   EXPECT_EQ(empty.ComputeSimpleWaitFadeValues(0, wait, fade), nullptr);
   EXPECT_EQ(wait, 0);
   EXPECT_EQ(fade, 0);
}
