#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "vexa/controlpoints/FilterAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 1), ADDR_B(-32700, 2), ADDR_C(-32700, 3), ADDR_D(-32700, 4), ADDR_E(-32700, 5);

// Accepts the addresses whose slot-1 index is in its set, and counts how
// often it is asked.
class IndexFilter : public IAddressFilter
{
public:
   explicit IndexFilter(std::set<int16> accepted) : _accepted(std::move(accepted)) {/* empty */}

   virtual bool DoesAddressMatch(const ControlPointAddress & a) const override
   {
      _numCalls++;
      return _accepted.count(a.GetToken(1)) > 0;
   }

   std::set<int16> _accepted;
   mutable uint32 _numCalls = 0;
};

ControlPointAddressSetRef SourceABCDE()
{
   ListAddressSet * list = new ListAddressSet(ADDR_A, ADDR_B, ADDR_C, ADDR_D);
   (void) list->GetAddresses().AddTail(ADDR_E);
   return ControlPointAddressSetRef(list);
}

TEST(FilterAddressSet, DefaultSetIsEmpty)
{
   const FilterAddressSet f;
   EXPECT_EQ(f.GetSize(), 0u);
   EXPECT_TRUE(WalkAddresses(f).empty());
   EXPECT_EQ(f.CalculateChecksum(), 0x63736937u);
   EXPECT_EQ(f.GetFirstAddress(), A());
   EXPECT_EQ(f.GetLastAddress(), A());
   EXPECT_EQ(FlatBytes(f), std::vector<uint8>({0, 0, 0, 0}));
   EXPECT_STREQ(f.GetTypeName(), "FilterAddressSet");
}

TEST(FilterAddressSet, ShowsOnlyTheAddressesThatPassInSourceOrder)
{
   const ControlPointAddressSetRef source = SourceABCDE();
   const FilterAddressSet f(source, AddressFilterRef(new IndexFilter({4, 2})));
   EXPECT_EQ(f.GetSize(), 2u);
   EXPECT_EQ(WalkAddresses(f), std::vector<A>({ADDR_B, ADDR_D}));
   EXPECT_EQ(f.FlattenedSize(), 36u);
   EXPECT_EQ(FlatBytes(f), FlatBytes(ListAddressSet(ADDR_B, ADDR_D)));
   EXPECT_EQ(f.GetFirstAddress(), ADDR_B);
   EXPECT_EQ(f.GetLastAddress(), ADDR_D);

   // The checksum is the source's, whatever the filter.
   EXPECT_EQ(f.CalculateChecksum(), 0x63736937u + source->CalculateChecksum());
   EXPECT_EQ(FilterAddressSet(source, AddressFilterRef(new IndexFilter({}))).CalculateChecksum(), f.CalculateChecksum());
}

TEST(FilterAddressSet, WithoutFilterShowsTheWholeSource)
{
   const ControlPointAddressSetRef source = SourceABCDE();
   const FilterAddressSet f(source, AddressFilterRef());
   EXPECT_EQ(f.GetSize(), source->GetSize());
   EXPECT_EQ(WalkAddresses(f), WalkAddresses(*source));
   EXPECT_EQ(f.GetFirstAddress(), ADDR_A);
   EXPECT_EQ(f.GetLastAddress(), ADDR_E);
}

TEST(FilterAddressSet, FilterRejectingEverythingGivesAnEmptySet)
{
   const FilterAddressSet f(SourceABCDE(), AddressFilterRef(new IndexFilter({})));
   EXPECT_EQ(f.GetSize(), 0u);
   EXPECT_EQ(FlatBytes(f), std::vector<uint8>({0, 0, 0, 0}));
   EXPECT_EQ(f.GetFirstAddress(), A());
   EXPECT_EQ(f.GetLastAddress(), A());
}

TEST(FilterAddressSet, ReadsBackAsAnUnfilteredListOfThePassingAddresses)
{
   const FilterAddressSet f(SourceABCDE(), AddressFilterRef(new IndexFilter({1, 3, 5})));
   const std::vector<uint8> bytes = FlatBytes(f);

   FilterAddressSet readBack;
   ASSERT_TRUE(readBack.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_FALSE(readBack.GetFilter());
   ASSERT_TRUE(readBack.GetSource());
   EXPECT_STREQ(readBack.GetSource()->GetTypeName(), "ListAddressSet");
   EXPECT_EQ(readBack.GetSize(), f.GetSize());
   EXPECT_EQ(WalkAddresses(readBack), std::vector<A>({ADDR_A, ADDR_C, ADDR_E}));
   EXPECT_EQ(WalkAddresses(*readBack.GetSource()), WalkAddresses(f));
}

TEST(FilterAddressSet, UnflattenOfShortInputGivesAnEmptyListAndOfATruncatedListFails)
{
   const ControlPointAddressSetRef source = SourceABCDE();
   const AddressFilterRef filter(new IndexFilter({2}));
   FilterAddressSet f(source, filter);

   const uint8 oneByte[] = {7};
   ASSERT_TRUE(f.Unflatten(oneByte, sizeof(oneByte)).IsOK());
   ASSERT_TRUE(f.GetSource());
   EXPECT_EQ(f.GetSource()->GetSize(), 0u);
   EXPECT_FALSE(f.GetFilter());
   EXPECT_EQ(f.GetSize(), 0u);

   f.SetFilter(source, filter);
   const std::vector<uint8> whole = FlatBytes(ListAddressSet(ADDR_A, ADDR_B));
   const std::vector<uint8> truncated(whole.begin(), whole.end() - 1);
   EXPECT_TRUE(f.Unflatten(truncated.data(), static_cast<uint32>(truncated.size())).IsError());
   EXPECT_EQ(f.GetSource(), source);
   EXPECT_EQ(f.GetFilter(), filter);
   EXPECT_EQ(WalkAddresses(f), std::vector<A>({ADDR_B}));
}

TEST(FilterAddressSet, CountsOnceUntilSetFilterIsCalledAgain)
{
   const ControlPointAddressSetRef source = SourceABCDE();
   IndexFilter * filter = new IndexFilter({1, 2});
   const AddressFilterRef filterRef(filter);
   FilterAddressSet f(source, filterRef);

   EXPECT_EQ(f.GetSize(), 2u);
   EXPECT_EQ(filter->_numCalls, 5u);  // once per source address
   EXPECT_EQ(f.GetSize(), 2u);
   EXPECT_EQ(filter->_numCalls, 5u);

   filter->_accepted.insert(3);
   EXPECT_EQ(f.GetSize(), 2u);  // the kept count
   f.SetFilter(source, filterRef);
   EXPECT_EQ(f.GetSize(), 3u);
}

TEST(FilterAddressSet, ClonedCursorWalksOnIndependently)
{
   const FilterAddressSet f(SourceABCDE(), AddressFilterRef(new IndexFilter({2, 3, 5})));
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(f.GetIterator(iter).IsOK());
   EXPECT_EQ(*iter.GetNextAddress(), ADDR_B);
   ControlPointAddressSetIterator clone(iter);
   EXPECT_EQ(WalkAddresses(iter), std::vector<A>({ADDR_C, ADDR_E}));
   EXPECT_EQ(WalkAddresses(clone), std::vector<A>({ADDR_C, ADDR_E}));
}

} // namespace
