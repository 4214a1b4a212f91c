#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/FilterValueSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 1), ADDR_B(-32700, 2), ADDR_C(-32700, 3);


const std::vector<uint8> EMPTY_LIST_FORM = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

// Passes the addresses it was given.
class KeepFilter : public IAddressFilter
{
public:
   explicit KeepFilter(std::vector<A> keep) : _keep(keep) {/* empty */}
   virtual bool DoesAddressMatch(const ControlPointAddress & a) const override
   {
      for (const A & k : _keep) if (k == a) return true;
      return false;
   }
private:
   std::vector<A> _keep;
};

ControlPointAddressSetRef ABC()
{
   ListAddressSet * s = new ListAddressSet;
   for (const A & a : {ADDR_A, ADDR_B, ADDR_C}) (void) s->GetAddresses().AddTail(a);
   return ControlPointAddressSetRef(s);
}

ControlPointValueSetRef Values123() {return ControlPointValueSetRef(new ListValueSet(Int(1), Int(2), Int(3)));}

AddressFilterRef Keep(std::vector<A> keep) {return AddressFilterRef(new KeepFilter(keep));}

} // namespace

// The value of a dropped address is skipped with it, and the count is that of
// the values a walk yields.
TEST(FilterValueSet, YieldsOnlyTheValuesOfKeptAddresses)
{
   struct Case {std::vector<A> keep; std::vector<ControlPointValue> expected;};
   const Case cases[] = {
      {{ADDR_A, ADDR_C}, {Int(1), Int(3)}},
      {{ADDR_A}, {Int(1)}},
      {{ADDR_B}, {Int(2)}},
      {{}, {}},
   };
   for (const Case & c : cases)
   {
      const FilterValueSet f(ABC(), Keep(c.keep), Values123());
      uint32 count = 99;
      ASSERT_TRUE(f.GetNumValues(count).IsOK());
      EXPECT_EQ(count, c.expected.size());
      EXPECT_EQ(WalkValues(f, 10), c.expected);
   }
   EXPECT_EQ(FlatBytes(FilterValueSet(ABC(), Keep({}), Values123())), EMPTY_LIST_FORM);
}

TEST(FilterValueSet, ReadsBackAsTheYieldedValuesWithoutFiltering)
{
   const FilterValueSet f(ABC(), Keep({ADDR_A, ADDR_C}), Values123());
   const std::vector<uint8> bytes = FlatBytes(f);

   FilterValueSet back;
   ASSERT_TRUE(back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_FALSE(back.GetAddresses());
   EXPECT_FALSE(back.GetFilter());
   ASSERT_TRUE(back.GetValues());
   EXPECT_EQ(back.GetValues()->TypeCode(), 0x63766931u);
   EXPECT_EQ(WalkValues(back, 2), std::vector<ControlPointValue>({Int(1), Int(3)}));
   EXPECT_EQ(FlatBytes(back), bytes);

   // Bad bytes leave the set as it was.
   const uint8 bad[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x23, 1, 0, 0, 0};
   EXPECT_TRUE(back.Unflatten(bad, sizeof(bad)).IsError());
   EXPECT_EQ(WalkValues(back, 2), std::vector<ControlPointValue>({Int(1), Int(3)}));

   Message archive;
   ASSERT_TRUE(f.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 0x63766935u);
   const ControlPointValueSetRef rebuilt = GetDefaultValueSetFactory().GetControlPointValueSet(archive);
   ASSERT_TRUE(rebuilt);
   EXPECT_EQ(WalkValues(*rebuilt, 2), std::vector<ControlPointValue>({Int(1), Int(3)}));
}

TEST(FilterValueSet, CountsWithoutFilterAddressesOrValues)
{
   uint32 count = 99;

   const FilterValueSet noFilter(ABC(), AddressFilterRef(), Values123());
   ASSERT_TRUE(noFilter.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 3u);
   EXPECT_EQ(WalkValues(noFilter, 3), std::vector<ControlPointValue>({Int(1), Int(2), Int(3)}));

   const FilterValueSet noAddresses(ControlPointAddressSetRef(), Keep({}), ControlPointValueSetRef(new ListValueSet(Int(4), Int(5))));
   ASSERT_TRUE(noAddresses.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 2u);

   const FilterValueSet noValues(ABC(), Keep({ADDR_A}), ControlPointValueSetRef());
   ASSERT_TRUE(noValues.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 0u);
   EXPECT_TRUE(WalkValues(noValues, 10).empty());

   const FilterValueSet nothing;
   EXPECT_TRUE(nothing.GetNumValues(count).IsError());
   EXPECT_EQ(nothing.CalculateChecksum(), 0x63766935u);
}

// A set that could not be counted flattened a list form whose four count
// bytes were never written, sending stale memory; it now writes an empty list.
TEST(FilterValueSet, UncountableSetFlattensAsAnEmptyList)
{
   const FilterValueSet nothing;
   std::vector<uint8> bytes(nothing.FlattenedSize(), 0xAB);
   nothing.Flatten(bytes.data());
   EXPECT_EQ(bytes, EMPTY_LIST_FORM);
}

TEST(FilterValueSet, ClonedCursorWalksOnFromTheSamePlace)
{
   const FilterValueSet f(ABC(), Keep({ADDR_A, ADDR_C}), Values123());
   ControlPointValueSetIterator iter;
   ASSERT_TRUE(f.GetIterator(iter).IsOK());
   EXPECT_EQ(iter.GetNextValue()->GetValueInt32(0), 1);
   ControlPointValueSetIterator copy(iter);
   EXPECT_EQ(copy.GetNextValue()->GetValueInt32(0), 3);
   EXPECT_EQ(copy.GetNextValue(), nullptr);
   EXPECT_EQ(iter.GetNextValue()->GetValueInt32(0), 3);
}

// A filter set read back from a dozen bytes showed a list claiming two
// billion values (its last value repeated), and flattening it walked every
// one of them: minutes of work and megabytes of output from one small
// archive. More values than any address set can be walked with are now
// written as an empty list; up to that many are written as before.
TEST(FilterValueSet, ClaimOfMoreValuesThanAnyAddressSetIsWrittenAsAnEmptyList)
{
   struct Case {uint32 valueCount; uint32 flattenedSize;};
   const Case cases[] = {
      {300,                               12 + 5 + 3},      // one value, then 299 repeats in three markers
      {MAX_ITERABLE_ADDRESS_SET_SIZE + 1, 12},
      {0x7FFFFFFF,                        12},
   };
   for (const Case & c : cases)
   {
      std::vector<uint8> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 0x23, 5, 0, 0, 0};
      WriteLittleEndianUint32(&bytes[4], c.valueCount);
      FilterValueSet f;
      ASSERT_TRUE(f.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
      EXPECT_EQ(CountOf(f), c.valueCount);
      EXPECT_EQ(f.FlattenedSize(), c.flattenedSize) << c.valueCount;
      if (c.flattenedSize == 12) {EXPECT_EQ(FlatBytes(f), EMPTY_LIST_FORM);}
   }
}
