#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/NegateValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

ControlPointValue Int64(int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
ControlPointValue Float(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
ControlPointValue PointValue(float x, float y) {ControlPointValue v; v.SetValuePoint(Point(x, y)); return v;}

ControlPointValueSetRef Make(IControlPointValueSet * s) {return ControlPointValueSetRef(s);}

} // namespace

TEST(NegateValueSet, NegatesNumbersAndPointsAndPassesOtherValues)
{
   const ControlPointValue text("abc");
   ListValueSet * list = new ListValueSet(Float(0.5f), Int(3), PointValue(1, -2), Int64(7));
   (void) list->GetValues().AddTail(text);
   const NegateValueSet n(Make(list));

   uint32 count = 0;
   ASSERT_TRUE(n.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 5u);
   const std::vector<ControlPointValue> got = WalkValues(n, 5);
   EXPECT_EQ(got, std::vector<ControlPointValue>({Float(-0.5f), Int(-3), PointValue(-1, 2), Int64(-7), text}));
   EXPECT_EQ(n.CalculateChecksum(), 0x63766936u + list->CalculateChecksum());
}

// Wrapping a caller's set through a non-counting reference, for one call.
TEST(NegateValueSet, WrapsASetOnTheCallersStack)
{
   const ListValueSet onStack(Int(2));
   const NegateValueSet n(ControlPointValueSetRef(const_cast<ListValueSet *>(&onStack), false));
   EXPECT_EQ(WalkValues(n, 1), std::vector<ControlPointValue>({Int(-2)}));
}

TEST(NegateValueSet, FlatFormIsInnerTypeCodeThenInnerForm)
{
   ListValueSet * list = new ListValueSet(Int(4), Int(5));
   list->SetLoopIndex(0);
   const NegateValueSet n(Make(list));
   const std::vector<uint8> bytes = FlatBytes(n);
   std::vector<uint8> expected = {0x31, 0x69, 0x76, 0x63};
   const std::vector<uint8> inner = FlatBytes(*list);
   expected.insert(expected.end(), inner.begin(), inner.end());
   EXPECT_EQ(bytes, expected);

   NegateValueSet back;
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   ASSERT_TRUE(back.GetInner());
   EXPECT_EQ(back.GetInner()->CalculateChecksum(), list->CalculateChecksum());
   EXPECT_EQ(back.CalculateChecksum(), n.CalculateChecksum());
}

TEST(NegateValueSet, TableBackedInnerSetReadsBackAsAList)
{
   TableValueSet<int16> * table = new TableValueSet<int16>;
   (void) table->GetTable().Put(1, Int(8));
   const NegateValueSet n(Make(table));
   const std::vector<uint8> bytes = FlatBytes(n);
   ASSERT_GE(bytes.size(), 4u);
   EXPECT_EQ(ReadLittleEndianUint32(bytes.data()), 0x63766931u);

   NegateValueSet back;
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_EQ(back.GetInner()->TypeCode(), 0x63766931u);
   EXPECT_EQ(WalkValues(back, 1), std::vector<ControlPointValue>({Int(-8)}));
}

TEST(NegateValueSet, WithoutInnerSetIsEmptyAndBadBytesKeepTheInnerSet)
{
   NegateValueSet empty;
   uint32 count = 99;
   ASSERT_TRUE(empty.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 0u);
   EXPECT_TRUE(WalkValues(empty, 3).empty());
   EXPECT_EQ(empty.FlattenedSize(), 0u);
   EXPECT_TRUE(empty.Unflatten(nullptr, 0).IsError());

   NegateValueSet n(Make(new ListValueSet(Int(1))));
   const uint8 shortBytes[3] = {0x31, 0x69, 0x76};
   const uint8 unknownCode[4] = {0x39, 0x69, 0x76, 0x63};
   const uint8 badInner[] = {0x31, 0x69, 0x76, 0x63, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
   EXPECT_TRUE(n.Unflatten(shortBytes, sizeof(shortBytes)).IsError());
   EXPECT_TRUE(n.Unflatten(unknownCode, sizeof(unknownCode)).IsError());
   EXPECT_TRUE(n.Unflatten(badInner, sizeof(badInner)).IsError());
   EXPECT_EQ(WalkValues(n, 1), std::vector<ControlPointValue>({Int(-1)}));
}

// The factory restored a bare type code (how unions and negate sets ask for
// an empty member) by reading zero bytes, which a negate set refuses: a
// negate set inside a union or another negate set could never be read back.
TEST(NegateValueSet, NestedNegateSetsReadBack)
{
   // A union asks the factory for each member before reading its bytes; a
   // negate set cannot be restored from a bare type code, so a union holding
   // one could not be read back until members were made empty instead.
   MultiValueSet u;
   (void) u.GetSubsets().AddTail(Make(new NegateValueSet(Make(new NegateValueSet(Make(new ListValueSet(Int(3))))))));
   const std::vector<uint8> bytes = FlatBytes(u);
   MultiValueSet back;
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_EQ(WalkValues(back, 1), std::vector<ControlPointValue>({Int(3)}));
   EXPECT_EQ(back.CalculateChecksum(), u.CalculateChecksum());
}
