#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/IndexRangeSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/PointerTableAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

// Every kind of table the programs show through these templates must compile.
template class vexa::TableAddressSet<Void>;
template class vexa::TableAddressSet<Ref<IndexRangeSet> >;
template class vexa::TableAddressSet<unsigned int>;
template class vexa::TableAddressSet<BlockAddressSet>;
template class vexa::PointerTableAddressSet<Void>;
template class vexa::TableValueSet<ControlPointAddress>;
template class vexa::TableValueSet<short>;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 1), ADDR_B(-32700, 2), ADDR_C(-32690, 3, 4);


TEST(TableAddressSet, EmptyTableIsAnEmptySet)
{
   Hashtable<A, Void> table;
   const TableAddressSet<Void> set(table);
   const PointerTableAddressSet<Void> noTable;
   const IControlPointAddressSet * sets[] = {&set, &noTable};
   for (const IControlPointAddressSet * s : sets)
   {
      EXPECT_EQ(s->GetSize(), 0u);
      EXPECT_EQ(s->GetFirstAddress(), A());
      EXPECT_EQ(s->GetLastAddress(), A());
      EXPECT_EQ(s->CalculateChecksum(), 0x63736933u);
      EXPECT_TRUE(WalkAddresses(*s).empty());
      ASSERT_EQ(s->FlattenedSize(), 4u);
      uint8 buf[4] = {1, 1, 1, 1};
      s->Flatten(buf);
      EXPECT_EQ(ReadLittleEndianUint32(buf), 0u);
   }
}

TEST(TableAddressSet, FollowsTheTableItShows)
{
   Hashtable<A, uint32> table;
   (void) table.Put(ADDR_A, 1);
   (void) table.Put(ADDR_B, 2);
   (void) table.Put(ADDR_C, 3);
   const TableAddressSet<uint32> set(table);
   EXPECT_EQ(WalkAddresses(set), std::vector<A>({ADDR_A, ADDR_B, ADDR_C}));
   EXPECT_EQ(set.GetFirstAddress(), ADDR_A);
   EXPECT_EQ(set.GetLastAddress(), ADDR_C);
   EXPECT_EQ(set.CalculateChecksum(), 0x63736933u + ADDR_A.CalculateChecksum() + ADDR_B.CalculateChecksum() + ADDR_C.CalculateChecksum());

   (void) table.Remove(ADDR_B);
   EXPECT_EQ(set.GetSize(), 2u);
   EXPECT_EQ(WalkAddresses(set), std::vector<A>({ADDR_A, ADDR_C}));
}

TEST(TableAddressSet, WalkSurvivesRemovalOfTheEntryJustHandedOut)
{
   Hashtable<A, Void> table;
   for (const A & a : {ADDR_A, ADDR_B, ADDR_C}) (void) table.PutWithDefault(a);
   const TableAddressSet<Void> set(table);
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(set.GetIterator(iter).IsOK());
   const A first = *iter.GetNextAddress();
   (void) table.Remove(first);
   EXPECT_EQ(WalkAddresses(iter), std::vector<A>({ADDR_B, ADDR_C}));
}

TEST(TableAddressSet, AddressAndValueSetsOverOneTableWalkInStep)
{
   Hashtable<A, ControlPointValue> table;
   (void) table.Put(ADDR_C, Int(3));
   (void) table.Put(ADDR_A, Int(1));
   (void) table.Put(ADDR_B, Int(2));
   const TableAddressSet<ControlPointValue> addresses(table);
   const TableValueSet<A> values(table);

   const std::vector<A> as = WalkAddresses(addresses);
   const std::vector<ControlPointValue> vs = WalkValues(values, 10);
   ASSERT_EQ(as.size(), vs.size());
   for (size_t i = 0; i < as.size(); i++) EXPECT_EQ(*table.Get(as[i]), vs[i]);

   uint32 count;
   ASSERT_TRUE(values.GetNumValues(count).IsOK());
   EXPECT_EQ(count, 3u);
   EXPECT_EQ(values.CalculateChecksum(), 0x63766932u + Int(1).CalculateChecksum() + Int(2).CalculateChecksum() + Int(3).CalculateChecksum());
}

TEST(TableAddressSet, UnflattenRefillsTheTableInListOrder)
{
   const ListAddressSet list(ADDR_B, ADDR_A);
   ListAddressSet withRepeat(list);
   (void) withRepeat.GetAddresses().AddTail(ADDR_B);
   std::vector<uint8> buf(withRepeat.FlattenedSize());
   withRepeat.Flatten(buf.data());

   Hashtable<A, ControlPointValue> outside;
   (void) outside.Put(ADDR_C, Int(9));
   TableAddressSet<ControlPointValue> set(outside);
   ASSERT_TRUE(set.Unflatten(buf.data(), static_cast<uint32>(buf.size())).IsOK());
   EXPECT_EQ(WalkAddresses(set), std::vector<A>({ADDR_B, ADDR_A}));  // the outside table was emptied first
   EXPECT_EQ(outside.GetNumItems(), 2u);
   EXPECT_EQ(outside.Get(ADDR_A)->GetValueType(), VALUE_TYPE_UNSET);

   EXPECT_TRUE(set.Unflatten(buf.data(), static_cast<uint32>(buf.size()) - 1).IsError());
   EXPECT_EQ(outside.GetNumItems(), 0u);
}

TEST(TableAddressSet, RestoresFromArchivesOfItsOwnCodeOnly)
{
   Hashtable<A, Void> table;
   (void) table.PutWithDefault(ADDR_A);
   const TableAddressSet<Void> source(table);
   Message archive;
   ASSERT_TRUE(source.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 0x63736933u);

   TableAddressSet<ControlPointValue> restored;
   ASSERT_TRUE(restored.SetFromArchive(archive).IsOK());
   EXPECT_EQ(WalkAddresses(restored), std::vector<A>({ADDR_A}));

   EXPECT_TRUE(restored.SetFromArchive(Message(0x63736931)).IsError());
   EXPECT_EQ(restored.GetSize(), 1u);
   ASSERT_TRUE(restored.SetFromArchive(Message(0x63736933)).IsOK());
   EXPECT_EQ(restored.GetSize(), 0u);
}

TEST(TableAddressSet, PointerTableShowsTheAddressesItsKeysPointTo)
{
   Hashtable<const A *, Void> pointers;
   for (const A * a : {&ADDR_C, &ADDR_A}) (void) pointers.PutWithDefault(a);
   const PointerTableAddressSet<Void> set(&pointers);
   EXPECT_EQ(set.GetSize(), 2u);
   EXPECT_EQ(set.GetFirstAddress(), ADDR_C);
   EXPECT_EQ(set.GetLastAddress(), ADDR_A);
   EXPECT_EQ(WalkAddresses(set), std::vector<A>({ADDR_C, ADDR_A}));

   Hashtable<A, Void> same;
   for (const A & a : {ADDR_C, ADDR_A}) (void) same.PutWithDefault(a);
   EXPECT_EQ(set.CalculateChecksum(), TableAddressSet<Void>(same).CalculateChecksum());

   PointerTableAddressSet<Void> target(&pointers);
   Message archive;
   ASSERT_TRUE(set.SaveToArchive(archive).IsOK());
   EXPECT_TRUE(target.SetFromArchive(archive).IsError());
   EXPECT_TRUE(target.Unflatten(nullptr, 0).IsError());
}

TEST(TableAddressSet, TableValueSetFlattensAndArchivesAsAList)
{
   Hashtable<int16, ControlPointValue> table;
   (void) table.Put(5, Int(7));
   (void) table.Put(2, Int(8));
   const TableValueSet<int16> set(table);

   std::vector<uint8> buf(set.FlattenedSize());
   set.Flatten(buf.data());
   ListValueSet list;
   ASSERT_TRUE(list.Unflatten(buf.data(), static_cast<uint32>(buf.size())).IsOK());
   EXPECT_EQ(list.GetLoopIndex(), -1);
   EXPECT_EQ(list.GetValueCount(), -1);
   ASSERT_EQ(list.GetValues().GetNumItems(), 2u);
   EXPECT_EQ(list.GetValues()[0], Int(7));
   EXPECT_EQ(list.GetValues()[1], Int(8));

   Message archive;
   ASSERT_TRUE(set.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 0x63766931u);

   TableValueSet<int16> target;
   EXPECT_TRUE(target.SetFromArchive(archive).IsError());
   EXPECT_TRUE(target.Unflatten(buf.data(), static_cast<uint32>(buf.size())).IsError());
}

} // namespace
