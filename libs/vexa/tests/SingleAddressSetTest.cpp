#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 3), ADDR_B(-32700, 4), ADDR_C(-32690, 1, 2);

TEST(SingleAddressSet, DefaultSetHoldsTheEmptyAddressOnce)
{
   const SingleAddressSet s;
   EXPECT_EQ(s.GetSize(), 1u);
   EXPECT_EQ(WalkAddresses(s), std::vector<A>({A()}));
   EXPECT_EQ(s.GetFirstAddress(), A());
   EXPECT_EQ(s.CalculateChecksum(), 0x63736936u);
   EXPECT_STREQ(s.GetTypeName(), "SingleAddressSet");
}

TEST(SingleAddressSet, FlattensAsAOneAddressListWithTheDocumentedChecksum)
{
   const SingleAddressSet s(A(-32700, 3));
   std::vector<uint8> expected = {0x01, 0x00, 0x00, 0x00, 0x44, 0x80, 0x03, 0x00};
   expected.resize(20, 0);
   EXPECT_EQ(s.FlattenedSize(), 20u);
   EXPECT_EQ(FlatBytes(s), expected);
   EXPECT_EQ(s.CalculateChecksum(), 0x6372E97Du);
   EXPECT_EQ(s.GetFirstAddress(), ADDR_A);
   EXPECT_EQ(s.GetLastAddress(), ADDR_A);
}

TEST(SingleAddressSet, UnflattenAlwaysSucceedsKeepingTheFirstReadableAddress)
{
   const std::vector<uint8> three = FlatBytes(ListAddressSet(ADDR_B, ADDR_C, ADDR_A));
   const std::vector<uint8> truncated(three.begin(), three.end() - 1);
   const std::vector<uint8> one = FlatBytes(ListAddressSet(ADDR_C));

   struct Case {const char * name; std::vector<uint8> bytes; A expected;};
   const Case cases[] = {
      {"zero bytes",     {},           A()},
      {"count zero",     {0, 0, 0, 0}, A()},
      {"truncated list", truncated,    A()},
      {"three",          three,        ADDR_B},
      {"one",            one,          ADDR_C},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.name);
      SingleAddressSet s(ADDR_A);
      EXPECT_TRUE(s.Unflatten(c.bytes.data(), static_cast<uint32>(c.bytes.size())).IsOK());
      EXPECT_EQ(s.GetFirstAddress(), c.expected);
      EXPECT_EQ(s.GetSize(), 1u);
   }
}

TEST(SingleAddressSet, ReferenceSetRefusesEveryUnflatten)
{
   A held = ADDR_A;
   SingleReferenceAddressSet s(held);
   EXPECT_STREQ(s.GetTypeName(), "SingleReferenceAddressSet");
   const std::vector<uint8> one = FlatBytes(ListAddressSet(ADDR_C));
   EXPECT_TRUE(s.Unflatten(one.data(), static_cast<uint32>(one.size())).IsError());
   EXPECT_TRUE(s.Unflatten(nullptr, 0).IsError());
   EXPECT_EQ(held, ADDR_A);
}

TEST(SingleAddressSet, ReferenceSetFollowsChangesToItsAddress)
{
   A held = ADDR_A;
   const SingleReferenceAddressSet s(held);
   held = ADDR_B;
   EXPECT_EQ(s.GetFirstAddress(), ADDR_B);
   EXPECT_EQ(WalkAddresses(s), std::vector<A>({ADDR_B}));
   EXPECT_EQ(FlatBytes(s), FlatBytes(ListAddressSet(ADDR_B)));
   EXPECT_EQ(s.CalculateChecksum(), SingleAddressSet(ADDR_B).CalculateChecksum());
}

TEST(SingleAddressSet, CursorYieldsOnceAndClonesOfAFinishedCursorYieldNothing)
{
   const SingleAddressSet s(ADDR_C);
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(s.GetIterator(iter).IsOK());
   ControlPointAddressSetIterator fresh(iter);
   EXPECT_EQ(*iter.GetNextAddress(), ADDR_C);
   EXPECT_EQ(iter.GetNextAddress(), nullptr);

   ControlPointAddressSetIterator finished(iter);
   EXPECT_EQ(finished.GetNextAddress(), nullptr);
   EXPECT_EQ(WalkAddresses(fresh), std::vector<A>({ADDR_C}));
}

TEST(SingleAddressSet, ArchivedReferenceSetComesBackAsAnOwningCopy)
{
   A held = ADDR_B;
   const SingleReferenceAddressSet s(held);
   Message archive;
   ASSERT_TRUE(s.SaveToArchive(archive).IsOK());
   const ControlPointAddressSetRef r = GetDefaultAddressSetFactory().GetControlPointAddressSet(archive);
   ASSERT_TRUE(r);
   EXPECT_STREQ(r->GetTypeName(), "SingleAddressSet");
   held = ADDR_C;
   EXPECT_EQ(r->GetFirstAddress(), ADDR_B);
}

TEST(SingleAddressSet, CopiesAndAssignmentsOwnTheirAddress)
{
   SingleAddressSet original(ADDR_A);
   const SingleAddressSet copied(original);
   SingleAddressSet assigned;
   assigned = original;
   original.SetAddress(ADDR_B);
   EXPECT_EQ(copied.GetFirstAddress(), ADDR_A);
   EXPECT_EQ(assigned.GetFirstAddress(), ADDR_A);
   EXPECT_EQ(WalkAddresses(assigned), std::vector<A>({ADDR_A}));
}

} // namespace
