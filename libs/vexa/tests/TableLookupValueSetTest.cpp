#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/TableLookupValueSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 1), ADDR_B(-32700, 2), ADDR_C(-32700, 3);


// An address-to-value table, as a gateway's local value store keeps one.
class MapLookup : public IControlPointValueLookup
{
public:
   virtual const ControlPointValue * GetValueForAddress(const ControlPointAddress & a, ControlPointValue &) const override
   {
      const auto it = _table.find(KeyOf(a));
      return (it == _table.end()) ? nullptr : &it->second;
   }

   std::map<AddressKey, ControlPointValue> _table;
};

ControlPointAddressSetRef ABC()
{
   ListAddressSet * s = new ListAddressSet;
   for (const A & a : {ADDR_A, ADDR_B, ADDR_C}) (void) s->GetAddresses().AddTail(a);
   return ControlPointAddressSetRef(s);
}

class TableLookupValueSetTest : public testing::Test
{
protected:
   TableLookupValueSetTest()
   {
      _lookup._table[KeyOf(ADDR_A)] = Int(1);
      _lookup._table[KeyOf(ADDR_C)] = Int(3);
   }

   MapLookup _lookup;
};

} // namespace

TEST_F(TableLookupValueSetTest, WithoutAddressesYieldsNothing)
{
   const TableLookupValueSet s(ControlPointAddressSetRef(), &_lookup);
   uint32 count = 99;
   ASSERT_TRUE(s.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 0u);
   EXPECT_TRUE(WalkValues(s, 3).empty());
   EXPECT_EQ(FlatBytes(s), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
   EXPECT_EQ(s.CalculateChecksum(), 0x63766932u);
   EXPECT_STREQ(s.GetTypeName(), "TableLookupValueSet");
}

TEST_F(TableLookupValueSetTest, YieldsTheTablesValuesAtEachWalk)
{
   const ControlPointAddressSetRef addresses = ABC();
   const TableLookupValueSet s(addresses, &_lookup);
   uint32 count = 0;
   ASSERT_TRUE(s.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 3u);
   EXPECT_EQ(s.CalculateChecksum(), 0x63766932u + addresses->CalculateChecksum());

   const std::vector<ControlPointValue> first = WalkValues(s, 10);
   ASSERT_EQ(first.size(), 3u);
   EXPECT_EQ(first[0], Int(1));
   EXPECT_EQ(first[1].GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(first[2], Int(3));

   const uint32 checksum = s.CalculateChecksum();
   _lookup._table[KeyOf(ADDR_B)] = Int(2);
   EXPECT_EQ(WalkValues(s, 10), std::vector<ControlPointValue>({Int(1), Int(2), Int(3)}));
   EXPECT_EQ(s.CalculateChecksum(), checksum);
}

TEST_F(TableLookupValueSetTest, ClonedCursorGoesOnFromItsAddress)
{
   _lookup._table[KeyOf(ADDR_B)] = Int(2);
   const TableLookupValueSet s(ABC(), &_lookup);
   ControlPointValueSetIterator iter;
   ASSERT_TRUE(s.GetIterator(iter).IsOK());
   EXPECT_EQ(*iter.GetNextValue(), Int(1));
   ControlPointValueSetIterator copy(iter);
   EXPECT_EQ(*copy.GetNextValue(), Int(2));
   EXPECT_EQ(*copy.GetNextValue(), Int(3));
   EXPECT_EQ(copy.GetNextValue(), nullptr);
   EXPECT_EQ(*iter.GetNextValue(), Int(2));
}

TEST_F(TableLookupValueSetTest, ArchivesAsAListOfTheCurrentValues)
{
   const TableLookupValueSet s(ABC(), &_lookup);
   Message archive;
   ASSERT_TRUE(s.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 0x63766931u);
   _lookup._table[KeyOf(ADDR_A)] = Int(9);

   const ControlPointValueSetRef rebuilt = GetDefaultValueSetFactory().GetControlPointValueSet(archive);
   ASSERT_TRUE(rebuilt);
   const ListValueSet * list = dynamic_cast<const ListValueSet *>(rebuilt.GetObjectPointer());
   ASSERT_NE(list, nullptr);
   EXPECT_EQ(list->GetLoopIndex(), -1);
   EXPECT_EQ(list->GetValueCount(), -1);
   const std::vector<ControlPointValue> values = WalkValues(*list, 3);
   ASSERT_EQ(values.size(), 3u);
   EXPECT_EQ(values[0], Int(1));
   EXPECT_EQ(values[1].GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(values[2], Int(3));

   // It is never rebuilt as itself.
   TableLookupValueSet target(ABC(), &_lookup);
   const std::vector<uint8> listBytes = FlatBytes(*list);
   EXPECT_TRUE(target.Unflatten(listBytes.data(), static_cast<uint32>(listBytes.size())).IsError());
   archive.what = 0x63766932;
   EXPECT_TRUE(target.SetFromArchive(archive).IsError());
}

TEST_F(TableLookupValueSetTest, UnionMemberIsWrittenAsAList)
{
   MultiValueSet u;
   (void) u.GetSubsets().AddTail(ControlPointValueSetRef(new TableLookupValueSet(ABC(), &_lookup)));
   const std::vector<uint8> bytes = FlatBytes(u);
   MultiValueSet back;
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   ASSERT_EQ(back.GetSubsets().GetNumItems(), 1u);
   EXPECT_EQ(back.GetSubsets()[0]->TypeCode(), 0x63766931u);
   EXPECT_EQ(WalkValues(back, 10).size(), 3u);
}

// A lookup that fills the caller's scratch value, as a preview table does.
TEST(TableLookupValueSet, ScratchFillingLookupIsHonoured)
{
   class ScratchLookup : public IControlPointValueLookup
   {
   public:
      virtual const ControlPointValue * GetValueForAddress(const ControlPointAddress & a, ControlPointValue & scratch) const override
      {
         scratch.SetValueInt32(a.GetToken(1) * 10);
         return &scratch;
      }
   } lookup;
   const TableLookupValueSet s(ABC(), &lookup);
   EXPECT_EQ(WalkValues(s, 10), std::vector<ControlPointValue>({Int(10), Int(20), Int(30)}));
}
