#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "ControlPointSetTestUtils.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 3), ADDR_B(-32700, 4), ADDR_C(-32690, 1, 2);


ControlPointAddressSetRef Make(IControlPointAddressSet * s) {return ControlPointAddressSetRef(s);}

// A union of the given members, in order.
MultiAddressSet * UnionOf(std::initializer_list<ControlPointAddressSetRef> members)
{
   MultiAddressSet * m = new MultiAddressSet;
   for (const ControlPointAddressSetRef & r : members) (void) m->GetSubsets().AddTail(r);
   return m;
}

TEST(MultiAddressSet, EmptyUnionHasNothingAndFlattensToNoBytes)
{
   MultiAddressSet m;
   EXPECT_EQ(m.GetSize(), 0u);
   EXPECT_EQ(m.FlattenedSize(), 0u);
   EXPECT_EQ(m.CalculateChecksum(), 0x63736934u);
   EXPECT_EQ(m.GetFirstAddress(), A());
   EXPECT_EQ(m.GetLastAddress(), A());
   EXPECT_TRUE(WalkAddresses(m).empty());
   EXPECT_STREQ(m.GetTypeName(), "MultiAddressSet");

   (void) m.GetSubsets().AddTail(Make(new ListAddressSet(ADDR_A)));
   EXPECT_TRUE(m.Unflatten(nullptr, 0).IsOK());
   EXPECT_EQ(m.GetSubsets().GetNumItems(), 0u);
}

TEST(MultiAddressSet, ConcatenatesMembersWithoutMergingDuplicates)
{
   const ControlPointAddressSetRef ab = Make(new ListAddressSet(ADDR_A, ADDR_B));
   const ControlPointAddressSetRef bc = Make(new ListAddressSet(ADDR_B, ADDR_C));
   const ControlPointAddressSetRef m = Make(UnionOf({ab, ControlPointAddressSetRef(), bc, ab}));  // an empty reference is passed over
   EXPECT_EQ(m->GetSize(), 6u);
   EXPECT_EQ(WalkAddresses(*m), std::vector<A>({ADDR_A, ADDR_B, ADDR_B, ADDR_C, ADDR_A, ADDR_B}));
   EXPECT_EQ(m->GetFirstAddress(), ADDR_A);
   EXPECT_EQ(m->GetLastAddress(), ADDR_B);
   EXPECT_EQ(m->FlattenedSize(), 3 * (8 + 36u));
}

TEST(MultiAddressSet, FirstAndLastAskOnlyTheEndMembers)
{
   const ControlPointAddressSetRef m = Make(UnionOf({Make(new ListAddressSet), Make(new ListAddressSet(ADDR_A))}));
   EXPECT_EQ(m->GetFirstAddress(), A());
   EXPECT_EQ(m->GetLastAddress(), ADDR_A);
   EXPECT_EQ(WalkAddresses(*m), std::vector<A>({ADDR_A}));
}

TEST(MultiAddressSet, ChecksumDoesNotDependOnMemberOrder)
{
   const ControlPointAddressSetRef x = Make(new ListAddressSet(ADDR_A, ADDR_B));
   const ControlPointAddressSetRef y = Make(new SingleAddressSet(ADDR_C));
   const uint32 forward = Make(UnionOf({x, y}))->CalculateChecksum();
   EXPECT_EQ(forward, 0x63736934u + x->CalculateChecksum() + y->CalculateChecksum());
   const ControlPointAddressSetRef backward = Make(UnionOf({y, x}));
   EXPECT_EQ(backward->CalculateChecksum(), forward);
}

TEST(MultiAddressSet, FlattensOneListMemberToTheDocumentedRecord)
{
   const ControlPointAddressSetRef m = Make(UnionOf({Make(new ListAddressSet(ADDR_A))}));
   std::vector<uint8> expected = {0x14, 0, 0, 0, 0x31, 0x69, 0x73, 0x63, 0x01, 0, 0, 0, 0x44, 0x80, 0x03, 0x00};
   expected.resize(28, 0);
   EXPECT_EQ(FlatBytes(*m), expected);
}

TEST(MultiAddressSet, NestedUnionsReadBackWithTheSameNesting)
{
   const ControlPointAddressSetRef inner = Make(UnionOf({Make(new SingleAddressSet(ADDR_C)), Make(new ListAddressSet(ADDR_B))}));
   const ControlPointAddressSetRef outer = Make(UnionOf({Make(new ListAddressSet(ADDR_A)), inner}));
   const std::vector<uint8> bytes = FlatBytes(*outer);

   MultiAddressSet readBack;
   ASSERT_TRUE(readBack.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   ASSERT_EQ(readBack.GetSubsets().GetNumItems(), 2u);
   const MultiAddressSet * readInner = dynamic_cast<const MultiAddressSet *>(readBack.GetSubsets()[1].GetObjectPointer());
   ASSERT_NE(readInner, nullptr);
   EXPECT_EQ(readInner->GetSubsets().GetNumItems(), 2u);
   EXPECT_EQ(WalkAddresses(readBack), std::vector<A>({ADDR_A, ADDR_C, ADDR_B}));
   EXPECT_EQ(FlatBytes(readBack), bytes);
   EXPECT_EQ(readBack.CalculateChecksum(), outer->CalculateChecksum());
}

TEST(MultiAddressSet, UnflattenFailuresKeepTheMembersReadBefore)
{
   const std::vector<uint8> good = FlatBytes(*Make(UnionOf({Make(new ListAddressSet(ADDR_A))})));  // one 28-byte record

   std::vector<uint8> sizePastEnd = good;
   WriteLittleEndianUint32(&sizePastEnd[0], 21);

   std::vector<uint8> unknownCode(8, 0);
   WriteLittleEndianUint32(&unknownCode[4], 0x12345678);

   std::vector<uint8> badMember(8 + 4, 0);
   WriteLittleEndianUint32(&badMember[0], 4);
   WriteLittleEndianUint32(&badMember[4], LIST_ADDRESS_SET_TYPE_CODE);
   WriteLittleEndianUint32(&badMember[8], 1);  // one address claimed, none there

   struct Case {const char * name; std::vector<uint8> tail; uint32 membersKept;};
   const Case cases[] = {
      {"1 byte",        std::vector<uint8>(1, 0),  1},
      {"7 bytes",       std::vector<uint8>(7, 0),  1},
      {"size past end", sizePastEnd,               1},
      {"unknown code",  unknownCode,               1},
      {"bad member",    badMember,                 1},
      {"only bad",      {},                        0},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.name);
      std::vector<uint8> bytes = good;
      if (c.membersKept == 0) bytes = sizePastEnd;
      bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());

      MultiAddressSet m;
      (void) m.GetSubsets().AddTail(Make(new ListAddressSet(ADDR_C)));
      EXPECT_TRUE(m.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsError());
      EXPECT_EQ(m.GetSubsets().GetNumItems(), c.membersKept);
      if (c.membersKept > 0) {EXPECT_EQ(WalkAddresses(m), std::vector<A>({ADDR_A}));}
   }
}

TEST(MultiAddressSet, UnknownMemberTypeCodeIsLogged)
{
   std::vector<uint8> bytes(8, 0);
   WriteLittleEndianUint32(&bytes[4], 0x12345678);
   LogCapture log;
   MultiAddressSet m;
   EXPECT_TRUE(m.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsError());
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "GetControlPointAddressSet():  Unknown type code 305419896");
}

TEST(MultiAddressSet, ClonedCursorContinuesInsideTheSameMember)
{
   const ControlPointAddressSetRef m = Make(UnionOf({Make(new ListAddressSet(ADDR_A, ADDR_B)), Make(new SingleAddressSet(ADDR_C))}));
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(m->GetIterator(iter).IsOK());
   EXPECT_EQ(*iter.GetNextAddress(), ADDR_A);
   ControlPointAddressSetIterator clone(iter);
   EXPECT_EQ(WalkAddresses(iter), std::vector<A>({ADDR_B, ADDR_C}));
   EXPECT_EQ(WalkAddresses(clone), std::vector<A>({ADDR_B, ADDR_C}));
}

TEST(MultiAddressSet, MemberTooLargeToWalkIsCountedButPassedOver)
{
   // 11,000,000 addresses: over the iteration limit.
   const ControlPointAddressSetRef huge = Make(new BlockAddressSet(A(-32700, 0, 0), A(-32700, 10999, 999)));
   const ControlPointAddressSetRef m = Make(UnionOf({Make(new ListAddressSet(ADDR_A)), huge, Make(new ListAddressSet(ADDR_B))}));
   EXPECT_EQ(m->GetSize(), 11000002u);
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(m->GetIterator(iter).IsError());

   const ControlPointAddressSetRef small = Make(UnionOf({Make(new ListAddressSet(ADDR_A)), huge}));
   MultiAddressSetIteratorImplementation cursor;  // walked directly, below GetIterator()'s check
   cursor.Init(dynamic_cast<const MultiAddressSet *>(small.GetObjectPointer()));
   EXPECT_EQ(*cursor.GetNextAddress(), ADDR_A);
   EXPECT_EQ(cursor.GetNextAddress(), nullptr);
}

// The size used to be a plain 32-bit sum: 430 members of 10,000,000 addresses
// each wrapped round to about 5 million, under the iteration limit, so a
// 17-kilobyte archive could make a walker yield 4.3 billion addresses. The
// size now stops at 0xFFFFFFFF and the walk is refused.
TEST(MultiAddressSet, SizeSaturatesInsteadOfWrapping)
{
   const ControlPointAddressSetRef block = Make(new BlockAddressSet(A(-32700, 0, 0), A(-32700, 9999, 999)));
   ASSERT_EQ(block->GetSize(), 10000000u);
   MultiAddressSet m;
   for (int i = 0; i < 430; i++) (void) m.GetSubsets().AddTail(block);
   EXPECT_EQ(m.GetSize(), 0xFFFFFFFFu);
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(m.GetIterator(iter).IsError());
}

TEST(MultiAddressSet, PrintsItsHeaderEachMemberAndItsEnd)
{
   MultiAddressSet m;
   (void) m.GetSubsets().AddTail(ControlPointAddressSetRef());
   (void) m.GetSubsets().AddTail(Make(new ListAddressSet));
   char self[64];
   snprintf(self, sizeof(self), "%p", static_cast<const void *>(&m));
   char member[64];
   snprintf(member, sizeof(member), "%p", static_cast<const void *>(m.GetSubsets()[1].GetObjectPointer()));

   testing::internal::CaptureStdout();
   m.PrintToStream();
   fflush(stdout);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_EQ(out, std::string("MultiAddressSet ") + self + ":  contains 2 subsets.  Subsets are:\n"
                  + "Subset 1: ListAddressSet " + member + ":  contains 0 addresses.\n"
                  + "End MultiAddressSet " + self + "\n");
}

} // namespace
