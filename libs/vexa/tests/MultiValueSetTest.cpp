#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/NegateValueSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {


ControlPointValueSetRef Make(IControlPointValueSet * s) {return ControlPointValueSetRef(s);}

// A set whose count cannot be had; its cursor yields (n) copies of 0.
class UncountableSet : public ListValueSet
{
public:
   explicit UncountableSet(uint32 n) {for (uint32 i = 0; i < n; i++) (void) GetValues().AddTail(Int(0)); SetValueCount(static_cast<int32>(n));}
   virtual status_t GetNumValues(uint32 &) const override {return B_ERROR;}
};

} // namespace

TEST(MultiValueSet, EmptyUnion)
{
   MultiValueSet u;
   EXPECT_EQ(CountOf(u), 0u);
   EXPECT_TRUE(WalkValues(u, 3).empty());
   EXPECT_EQ(u.FlattenedSize(), 0u);
   EXPECT_EQ(u.CalculateChecksum(), 0x63766933u);
   EXPECT_TRUE(u.Unflatten(nullptr, 0).IsOK());
   EXPECT_STREQ(u.GetTypeName(), "MultiValueSet");
}

// Each member gives exactly as many values as it reports, even when its own
// cursor would go on; empty references and members that report 0 are passed over.
TEST(MultiValueSet, ConcatenatesMembersByTheirCounts)
{
   ListValueSet * none = new ListValueSet(Int(9), Int(9));
   none->SetValueCount(0);

   MultiValueSet u;
   (void) u.GetSubsets().AddTail(Make(none));
   (void) u.GetSubsets().AddTail(ControlPointValueSetRef());
   (void) u.GetSubsets().AddTail(Make(new ListValueSet(Int(1), Int(2))));
   (void) u.GetSubsets().AddTail(Make(new SingleValueSet(Int(7), 3)));
   (void) u.GetSubsets().AddTail(Make(new UncountableSet(2)));   // yields until its cursor stops
   EXPECT_EQ(WalkValues(u, 20), std::vector<ControlPointValue>({Int(1), Int(2), Int(7), Int(7), Int(7), Int(0), Int(0)}));

   uint32 count = 0;
   EXPECT_TRUE(u.GetNumValues(count).IsError());
   u.GetSubsets().RemoveTail();
   EXPECT_EQ(CountOf(u), 5u);

   // A clone taken mid-walk, inside a member, goes on from the same place.
   ControlPointValueSetIterator iter;
   ASSERT_TRUE(u.GetIterator(iter).IsOK());
   for (int i = 0; i < 3; i++) (void) iter.GetNextValue();
   ControlPointValueSetIterator copy(iter);
   std::vector<ControlPointValue> rest;
   const ControlPointValue * v;
   while ((v = copy.GetNextValue()) != nullptr) rest.push_back(*v);
   EXPECT_EQ(rest, std::vector<ControlPointValue>({Int(7), Int(7)}));
   EXPECT_EQ(iter.GetNextValue()->GetValueInt32(0), 7);
}

TEST(MultiValueSet, FlatFormIsOneRecordPerMember)
{
   MultiValueSet u;
   (void) u.GetSubsets().AddTail(Make(new ListValueSet));
   EXPECT_EQ(FlatBytes(u), (std::vector<uint8>{12, 0, 0, 0, 0x31, 0x69, 0x76, 0x63, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
   EXPECT_EQ(u.CalculateChecksum(), 0x63766933u + 0x6376692Fu);
}

// Unions nest; table-backed members come back as lists, negate members as
// negate sets around their inner set.
TEST(MultiValueSet, NestedUnionsAndTableMembersReadBack)
{
   MultiValueSet * inner = new MultiValueSet;
   (void) inner->GetSubsets().AddTail(Make(new SingleValueSet(Int(5), 2)));
   (void) inner->GetSubsets().AddTail(Make(new NegateValueSet(Make(new ListValueSet(Int(6))))));

   TableValueSet<int16> * table = new TableValueSet<int16>;
   (void) table->GetTable().Put(1, Int(3));
   (void) table->GetTable().Put(2, Int(4));

   MultiValueSet outer;
   (void) outer.GetSubsets().AddTail(Make(new ListValueSet(Int(1), Int(2))));
   (void) outer.GetSubsets().AddTail(Make(inner));
   (void) outer.GetSubsets().AddTail(Make(table));

   const std::vector<uint8> bytes = FlatBytes(outer);
   MultiValueSet back;
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   ASSERT_EQ(back.GetSubsets().GetNumItems(), 3u);
   EXPECT_EQ(back.GetSubsets()[1]->TypeCode(), 0x63766933u);
   EXPECT_EQ(back.GetSubsets()[2]->TypeCode(), 0x63766931u);
   EXPECT_EQ(FlatBytes(back), bytes);
   EXPECT_EQ(CountOf(back), 7u);
   EXPECT_EQ(WalkValues(back, 10), std::vector<ControlPointValue>({Int(1), Int(2), Int(5), Int(5), Int(-6), Int(3), Int(4)}));
   EXPECT_NE(back.CalculateChecksum(), outer.CalculateChecksum());   // the table member is now a list
}

TEST(MultiValueSet, BadRecordsFailAndKeepEarlierMembers)
{
   MultiValueSet two;
   (void) two.GetSubsets().AddTail(Make(new ListValueSet(Int(1))));
   (void) two.GetSubsets().AddTail(Make(new ListValueSet(Int(2))));
   const std::vector<uint8> good = FlatBytes(two);
   const uint32 firstRecord = 8 + two.GetSubsets()[0]->FlattenedSize();

   MultiValueSet reader;
   const uint8 seven[7] = {0};
   EXPECT_TRUE(reader.Unflatten(seven, sizeof(seven)).IsError());

   // The second record claims one byte more than is left.
   std::vector<uint8> oversized = good;
   WriteLittleEndianUint32(&oversized[firstRecord], ReadLittleEndianUint32(&oversized[firstRecord]) + 1);
   EXPECT_TRUE(reader.Unflatten(oversized.data(), static_cast<uint32>(oversized.size())).IsError());
   EXPECT_EQ(reader.GetSubsets().GetNumItems(), 1u);

   // The second record names a type the factory does not know.
   std::vector<uint8> unknown = good;
   WriteLittleEndianUint32(&unknown[firstRecord + 4], 0x63766939);
   EXPECT_TRUE(reader.Unflatten(unknown.data(), static_cast<uint32>(unknown.size())).IsError());
   ASSERT_EQ(reader.GetSubsets().GetNumItems(), 1u);
   EXPECT_EQ(WalkValues(reader, 3), std::vector<ControlPointValue>({Int(1)}));
}

TEST(MultiValueSet, ArchiveRoundTripsThroughTheFactory)
{
   MultiValueSet u;
   (void) u.GetSubsets().AddTail(Make(new ListValueSet(Int(1), Int(2))));
   (void) u.GetSubsets().AddTail(Make(new SingleValueSet(Int(3), 2)));
   Message archive;
   ASSERT_TRUE(u.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 0x63766933u);
   const ControlPointValueSetRef rebuilt = GetDefaultValueSetFactory().GetControlPointValueSet(archive);
   ASSERT_TRUE(rebuilt);
   EXPECT_EQ(rebuilt->CalculateChecksum(), u.CalculateChecksum());
   EXPECT_EQ(WalkValues(*rebuilt, 10), WalkValues(u, 10));
}
