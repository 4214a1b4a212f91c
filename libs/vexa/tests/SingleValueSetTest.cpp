#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {


} // namespace

TEST(SingleValueSet, DefaultSetHoldsOneUnsetValue)
{
   const SingleValueSet set;
   EXPECT_EQ(CountOf(set), 1u);
   EXPECT_EQ(FlatBytes(set), (std::vector<uint8>{1, 0, 0, 0, 0x20}));
   EXPECT_EQ(WalkValues(set, 3), std::vector<ControlPointValue>(3, ControlPointValue()));
   EXPECT_STREQ(set.GetTypeName(), "SingleValueSet");
   EXPECT_EQ(set.TypeCode(), 0x63766934u);
}

TEST(SingleValueSet, CursorYieldsTheSameValueAtEveryStep)
{
   const SingleValueSet set(Int(5), 0);
   EXPECT_EQ(CountOf(set), 0u);

   ControlPointValueSetIterator iter;
   ASSERT_TRUE(set.GetIterator(iter).IsOK());
   const ControlPointValue * first = iter.GetNextValue();
   ASSERT_NE(first, nullptr);
   EXPECT_EQ(first->GetValueInt32(0), 5);
   for (int i = 0; i < 1000; i++) ASSERT_EQ(iter.GetNextValue(), first);
}

TEST(SingleValueSet, FlatFormIsCountThenValueAndChecksumIgnoresCount)
{
   const SingleValueSet set(Int(5), 3);
   EXPECT_EQ(FlatBytes(set), (std::vector<uint8>{3, 0, 0, 0, 0x23, 5, 0, 0, 0}));
   EXPECT_EQ(set.CalculateChecksum(), 0x63766934u + Int(5).CalculateChecksum());
   EXPECT_EQ(SingleValueSet(Int(5), 7).CalculateChecksum(), set.CalculateChecksum());

   SingleValueSet back;
   const std::vector<uint8> bytes = FlatBytes(set);
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_EQ(CountOf(back), 3u);
   EXPECT_TRUE(back.GetValue().IsDeeplyEqualTo(Int(5)));

   // Too short for a count: the value becomes unset, the count stays.
   ASSERT_TRUE(back.Unflatten(bytes.data(), 2).IsOK());
   EXPECT_EQ(back.GetValue().GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(CountOf(back), 3u);

   // A value that does not decode fails the read; the new count stays.
   const uint8 badValue[] = {9, 0, 0, 0, 0x23, 5};
   EXPECT_TRUE(back.Unflatten(badValue, sizeof(badValue)).IsError());
   EXPECT_EQ(CountOf(back), 9u);
}

TEST(SingleReferenceValueSet, FollowsTheCallersValueAndReadsBackAsAnOwningSet)
{
   ControlPointValue held = Int(1);
   const SingleReferenceValueSet ref(held, 2);
   EXPECT_STREQ(ref.GetTypeName(), "SingleReferenceValueSet");
   EXPECT_EQ(WalkValues(ref, 2), std::vector<ControlPointValue>({Int(1), Int(1)}));
   held.SetValueInt32(8);
   EXPECT_EQ(WalkValues(ref, 2), std::vector<ControlPointValue>({Int(8), Int(8)}));

   const std::vector<uint8> bytes = FlatBytes(ref);
   SingleReferenceValueSet otherRef(held);
   EXPECT_TRUE(otherRef.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsError());

   Message archive;
   ASSERT_TRUE(ref.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 0x63766934u);
   const ControlPointValueSetRef rebuilt = GetDefaultValueSetFactory().GetControlPointValueSet(archive);
   ASSERT_TRUE(rebuilt);
   EXPECT_STREQ(rebuilt->GetTypeName(), "SingleValueSet");
   EXPECT_EQ(CountOf(*rebuilt), 2u);
   EXPECT_EQ(rebuilt->CalculateChecksum(), ref.CalculateChecksum());
}

TEST(SingleValueSet, UnionTakesExactlyItsCount)
{
   MultiValueSet u;
   (void) u.GetSubsets().AddTail(ControlPointValueSetRef(new ListValueSet(Int(1), Int(2))));
   (void) u.GetSubsets().AddTail(ControlPointValueSetRef(new SingleValueSet(Int(0), 0)));
   (void) u.GetSubsets().AddTail(ControlPointValueSetRef(new SingleValueSet(Int(7), 3)));
   EXPECT_EQ(CountOf(u), 5u);
   EXPECT_EQ(WalkValues(u, 10), std::vector<ControlPointValue>({Int(1), Int(2), Int(7), Int(7), Int(7)}));
}
