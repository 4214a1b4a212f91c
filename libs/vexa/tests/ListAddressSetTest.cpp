#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 3), ADDR_B(-32700, 4), ADDR_C(-32690, 1, 2), ADDR_D(-32680, 7);

std::vector<A> QueueContents(const Queue<A> & q)
{
   std::vector<A> ret;
   for (uint32 i = 0; i < q.GetNumItems(); i++) ret.push_back(q[i]);
   return ret;
}

TEST(ListAddressSet, EmptyListHasNoAddressesAndAFourByteForm)
{
   const ListAddressSet s;
   EXPECT_EQ(s.GetSize(), 0u);
   EXPECT_EQ(s.GetFirstAddress(), A());
   EXPECT_EQ(s.GetLastAddress(), A());
   EXPECT_EQ(s.FlattenedSize(), 4u);
   EXPECT_EQ(FlatBytes(s), std::vector<uint8>({0, 0, 0, 0}));
   EXPECT_EQ(s.CalculateChecksum(), 0x63736931u);
   EXPECT_EQ(s.TypeCode(), 0x63736931u);
   EXPECT_STREQ(s.GetTypeName(), "ListAddressSet");
   EXPECT_TRUE(WalkAddresses(s).empty());
}

TEST(ListAddressSet, OneAddressFlattensToTheDocumentedBytesAndChecksum)
{
   const ListAddressSet s(A(-32700, 3));
   std::vector<uint8> expected = {0x01, 0x00, 0x00, 0x00, 0x44, 0x80, 0x03, 0x00};
   expected.resize(20, 0);
   EXPECT_EQ(FlatBytes(s), expected);
   EXPECT_EQ(s.CalculateChecksum(), 0x6372E978u);
}

TEST(ListAddressSet, ConstructorsKeepArgumentOrderAndDuplicates)
{
   const A array[] = {ADDR_C, ADDR_A, ADDR_C};
   struct Case {const char * name; ListAddressSet set; std::vector<A> expected;};
   const Case cases[] = {
      {"one",   ListAddressSet(ADDR_B), {ADDR_B}},
      {"two",   ListAddressSet(ADDR_B, ADDR_A), {ADDR_B, ADDR_A}},
      {"three", ListAddressSet(ADDR_B, ADDR_A, ADDR_B), {ADDR_B, ADDR_A, ADDR_B}},
      {"four",  ListAddressSet(ADDR_D, ADDR_C, ADDR_B, ADDR_A), {ADDR_D, ADDR_C, ADDR_B, ADDR_A}},
      {"array", ListAddressSet(array, 3), {ADDR_C, ADDR_A, ADDR_C}},
      {"none",  ListAddressSet(array, 0), {}},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.set.GetSize(), c.expected.size());
      EXPECT_EQ(WalkAddresses(c.set), c.expected);
      if (!c.expected.empty())
      {
         EXPECT_EQ(c.set.GetFirstAddress(), c.expected.front());
         EXPECT_EQ(c.set.GetLastAddress(), c.expected.back());
      }

      uint32 sum = 0x63736931;
      for (const A & a : c.expected) sum += a.CalculateChecksum();
      EXPECT_EQ(c.set.CalculateChecksum(), sum);

      ListAddressSet readBack;
      const std::vector<uint8> bytes = FlatBytes(c.set);
      ASSERT_EQ(bytes.size(), 4 + 16 * c.expected.size());
      ASSERT_TRUE(readBack.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
      EXPECT_EQ(WalkAddresses(readBack), c.expected);
   }
}

TEST(ListAddressSet, UnflattenAcceptsShortInputAsEmptyAndRefusesTruncatedLists)
{
   std::vector<uint8> valid = FlatBytes(ListAddressSet(ADDR_A, ADDR_B));
   std::vector<uint8> truncated(valid.begin(), valid.end() - 16);        // count 2, one record
   std::vector<uint8> withTrailer = valid;
   withTrailer.insert(withTrailer.end(), {0xDE, 0xAD, 0xBE});
   const std::vector<uint8> hugeCount = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // count * 16 must not wrap

   struct Case {const char * name; std::vector<uint8> bytes; bool ok; std::vector<A> expected;};
   const Case cases[] = {
      {"zero bytes",    {},                 true,  {}},
      {"three bytes",   {5, 0, 0},          true,  {}},
      {"count only",    {0, 0, 0, 0},       true,  {}},
      {"truncated",     truncated,          false, {}},
      {"huge count",    hugeCount,          false, {}},
      {"extra bytes",   withTrailer,        true,  {ADDR_A, ADDR_B}},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.name);
      ListAddressSet s(ADDR_D);  // whatever was there is dropped first
      EXPECT_EQ(s.Unflatten(c.bytes.data(), static_cast<uint32>(c.bytes.size())).IsOK(), c.ok);
      EXPECT_EQ(WalkAddresses(s), c.expected);
   }
}

TEST(ListAddressSet, WorksOnACallersQueueWithoutCopyingIt)
{
   Queue<A> callers;
   (void) callers.AddTail(ADDR_A);
   ListAddressSet s(callers);
   EXPECT_EQ(s.GetSize(), 1u);

   (void) callers.AddTail(ADDR_B);  // changes by the caller are seen by the set
   EXPECT_EQ(s.GetSize(), 2u);
   EXPECT_EQ(s.GetLastAddress(), ADDR_B);

   (void) s.GetAddresses().AddTail(ADDR_C);  // and changes through the set by the caller
   EXPECT_EQ(QueueContents(callers), std::vector<A>({ADDR_A, ADDR_B, ADDR_C}));

   const std::vector<uint8> bytes = FlatBytes(ListAddressSet(ADDR_D));
   ASSERT_TRUE(s.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_EQ(QueueContents(callers), std::vector<A>({ADDR_D}));

   // A failed read empties the caller's queue too.
   const uint8 bad[] = {9, 0, 0, 0};
   EXPECT_TRUE(s.Unflatten(bad, sizeof(bad)).IsError());
   EXPECT_EQ(callers.GetNumItems(), 0u);
}

TEST(ListAddressSet, CopiesOfAQueueBackedSetOwnTheirAddresses)
{
   Queue<A> callers;
   (void) callers.AddTail(ADDR_A);
   (void) callers.AddTail(ADDR_B);
   ListAddressSet viewing(callers);

   ListAddressSet copied(viewing);
   ListAddressSet assigned(ADDR_D);
   assigned = viewing;
   (void) callers.AddTail(ADDR_C);
   EXPECT_EQ(WalkAddresses(copied), std::vector<A>({ADDR_A, ADDR_B}));
   EXPECT_EQ(WalkAddresses(assigned), std::vector<A>({ADDR_A, ADDR_B}));

   // Assigned from another set, the viewing set lets go of the caller's queue.
   viewing = ListAddressSet(ADDR_D);
   (void) viewing.GetAddresses().AddTail(ADDR_D);
   EXPECT_EQ(QueueContents(callers), std::vector<A>({ADDR_A, ADDR_B, ADDR_C}));
   EXPECT_EQ(WalkAddresses(viewing), std::vector<A>({ADDR_D, ADDR_D}));

   ListAddressSet & self = copied;
   copied = self;
   EXPECT_EQ(WalkAddresses(copied), std::vector<A>({ADDR_A, ADDR_B}));
}

TEST(ListAddressSet, CursorYieldsAddressesAppendedDuringTheWalk)
{
   ListAddressSet s(ADDR_A, ADDR_B);
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(s.GetIterator(iter).IsOK());
   EXPECT_EQ(*iter.GetNextAddress(), ADDR_A);

   ControlPointAddressSetIterator clone(iter);  // an independent cursor at the same place
   (void) s.GetAddresses().AddTail(ADDR_C);
   EXPECT_EQ(WalkAddresses(iter), std::vector<A>({ADDR_B, ADDR_C}));
   EXPECT_EQ(WalkAddresses(clone), std::vector<A>({ADDR_B, ADDR_C}));
   EXPECT_EQ(iter.GetNextAddress(), nullptr);
}

TEST(ListAddressSet, PooledSetFromTheFactoryComesBackEmpty)
{
   for (int i = 0; i < 3; i++)
   {
      ControlPointAddressSetRef r = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(LIST_ADDRESS_SET_TYPE_CODE));
      ListAddressSet * list = dynamic_cast<ListAddressSet *>(r.GetObjectPointer());
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->GetSize(), 0u);
      (void) list->GetAddresses().AddTail(ADDR_A);
   }
}

} // namespace
