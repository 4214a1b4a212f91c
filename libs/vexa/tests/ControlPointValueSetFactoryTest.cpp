#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/FilterValueSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/NegateValueSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "ControlPointSetTestUtils.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 1), ADDR_B(-32700, 2), ADDR_C(-32700, 3);

ControlPointValue Float(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}

// Passes every address but ADDR_B.
class NotBFilter : public IAddressFilter
{
public:
   virtual bool DoesAddressMatch(const ControlPointAddress & a) const override {return a != ADDR_B;}
};

MessageRef OverTheWire(const Message & archive)
{
   std::vector<uint8> bytes(archive.FlattenedSize());
   archive.Flatten(bytes.data());
   MessageRef ret = GetMessageFromPool();
   EXPECT_TRUE(ret->Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   return ret;
}

ControlPointValueSetRef Make(IControlPointValueSet * s) {return ControlPointValueSetRef(s);}

ControlPointValueSetRef ListOf(std::initializer_list<ControlPointValue> values)
{
   ListValueSet * l = new ListValueSet;
   for (const ControlPointValue & v : values) (void) l->GetValues().AddTail(v);
   return Make(l);
}

// Every value-set class: its archive, sent over the wire and rebuilt by the
// factory from its type code, gives a set of the factory's class with the same
// flat bytes, count and values. Filter and table sets come back as the plain
// list of the values they showed; the others keep their checksum too.
TEST(ControlPointValueSetFactory, RebuildsEveryTypeExactlyFromItsArchive)
{
   struct Case {const char * name; std::function<ControlPointValueSetRef()> make; uint32 archiveCode; const char * rebuiltClass; bool checksumKept;};
   const Case cases[] = {
      {"list",   [] {ControlPointValueSetRef l = ListOf({Int(1), Float(0.5f), Int(1)}); static_cast<ListValueSet *>(l.GetObjectPointer())->SetLoopIndex(1); return l;},
                 0x63766931, "ListValueSet", true},
      {"table",  [] {TableValueSet<A> * t = new TableValueSet<A>; (void) t->GetTable().Put(ADDR_B, Int(2)); (void) t->GetTable().Put(ADDR_A, Int(1)); return Make(t);},
                 0x63766931, "ListValueSet", false},
      {"union",  [] {
                    MultiValueSet * m = new MultiValueSet;
                    MultiValueSet * inner = new MultiValueSet;
                    TableValueSet<A> * t = new TableValueSet<A>;
                    (void) t->GetTable().Put(ADDR_C, Int(9));
                    (void) inner->GetSubsets().AddTail(Make(new SingleValueSet(Float(2.0f), 2)));
                    (void) m->GetSubsets().AddTail(ListOf({Int(1), Int(2)}));
                    (void) m->GetSubsets().AddTail(Make(inner));
                    (void) m->GetSubsets().AddTail(Make(t));   // written as a list member
                    return Make(m);
                 }, 0x63766933, "MultiValueSet", false},
      {"single", [] {return Make(new SingleValueSet(Int(5), 3));}, 0x63766934, "SingleValueSet", true},
      {"filter", [] {
                    ListAddressSet * addresses = new ListAddressSet(ADDR_A, ADDR_B);
                    (void) addresses->GetAddresses().AddTail(ADDR_C);
                    return Make(new FilterValueSet(ControlPointAddressSetRef(addresses), AddressFilterRef(new NotBFilter), ListOf({Int(1), Int(2), Int(3)})));
                 }, 0x63766935, "FilterValueSet", false},
      {"negate", [] {return Make(new NegateValueSet(ListOf({Int(4), Float(-1.5f)})));}, 0x63766936, "NegateValueSet", true},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.name);
      const ControlPointValueSetRef original = c.make();
      const uint32 count = CountOf(*original);

      Message archive;
      ASSERT_TRUE(original->SaveToArchive(archive).IsOK());
      EXPECT_EQ(archive.what, c.archiveCode);

      const ControlPointValueSetRef rebuilt = GetDefaultValueSetFactory().GetControlPointValueSet(*OverTheWire(archive));
      ASSERT_TRUE(rebuilt);
      EXPECT_STREQ(rebuilt->GetTypeName(), c.rebuiltClass);
      EXPECT_TRUE(rebuilt->GetOwningManager() != nullptr);   // a pooled object
      EXPECT_EQ(CountOf(*rebuilt), count);
      EXPECT_EQ(WalkValues(*rebuilt, count), WalkValues(*original, count));
      EXPECT_EQ(FlatBytes(*rebuilt), FlatBytes(*original));
      if (c.checksumKept) {EXPECT_EQ(rebuilt->CalculateChecksum(), original->CalculateChecksum());}
   }
}

TEST(ControlPointValueSetFactory, MakesEmptySetsFromBareTypeCodes)
{
   for (uint32 code : {0x63766931u, 0x63766933u, 0x63766934u, 0x63766935u})
   {
      const ControlPointValueSetRef s = GetDefaultValueSetFactory().GetControlPointValueSet(Message(code));
      ASSERT_TRUE(s) << code;
      EXPECT_EQ(s->TypeCode(), code);
      uint32 count = 99;
      EXPECT_TRUE(s->GetNumValues(count).IsOK());
      EXPECT_EQ(count, (code == 0x63766934u) ? 1u : 0u);
   }
   // A negate set needs the set it wraps, and a table set never restores.
   EXPECT_FALSE(GetDefaultValueSetFactory().GetControlPointValueSet(Message(0x63766936)));
   EXPECT_FALSE(GetDefaultValueSetFactory().GetControlPointValueSet(Message(0x63766932)));

   // Readers that fill a member from its bytes get the bare negate set
   const ControlPointValueSetRef bare = GetDefaultValueSetFactory().GetEmptyControlPointValueSet(0x63766936);
   ASSERT_TRUE(bare);
   EXPECT_EQ(bare->TypeCode(), 0x63766936u);

   const TableValueSet<A> table;
   Message archive;
   ASSERT_TRUE(table.SaveToArchive(archive).IsOK());
   archive.what = 0x63766932;
   EXPECT_FALSE(GetDefaultValueSetFactory().GetControlPointValueSet(archive));
}

TEST(ControlPointValueSetFactory, LogsUnknownTypeCodes)
{
   LogCapture log;

   EXPECT_FALSE(GetDefaultValueSetFactory().GetControlPointValueSet(Message(0x63736931)));
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "GetControlPointValueSet():  Unknown type code 1668507953");
}

TEST(ControlPointValueSetFactory, UnionYieldsEachMemberCount)
{
   MultiValueSet u;
   (void) u.GetSubsets().AddTail(ListOf({Int(1), Int(2)}));
   (void) u.GetSubsets().AddTail(Make(new SingleValueSet(Int(7), 3)));
   EXPECT_EQ(CountOf(u), 5u);
   EXPECT_EQ(WalkValues(u, 10), std::vector<ControlPointValue>({Int(1), Int(2), Int(7), Int(7), Int(7)}));
}

TEST(ControlPointValueSetFactory, FilterSkipsTheValuesOfRejectedAddresses)
{
   ListAddressSet * addresses = new ListAddressSet(ADDR_A, ADDR_B);
   (void) addresses->GetAddresses().AddTail(ADDR_C);
   const FilterValueSet f(ControlPointAddressSetRef(addresses), AddressFilterRef(new NotBFilter), ListOf({Int(1), Int(2), Int(3)}));
   EXPECT_EQ(CountOf(f), 2u);
   EXPECT_EQ(WalkValues(f, 10), std::vector<ControlPointValue>({Int(1), Int(3)}));

   const std::vector<uint8> bytes = FlatBytes(f);
   ASSERT_GE(bytes.size(), 12u);
   EXPECT_EQ(ReadLittleEndianUint32(&bytes[0]), 0xFFFFFFFFu);
   EXPECT_EQ(ReadLittleEndianUint32(&bytes[4]), 0xFFFFFFFFu);
}

TEST(ControlPointValueSetFactory, NegateYieldsNegatedValues)
{
   ControlPointValue text;
   text.SetValueString("x");
   const NegateValueSet n(ListOf({Float(0.5f), Int(3), Int(-2), text}));
   EXPECT_EQ(WalkValues(n, 4), std::vector<ControlPointValue>({Float(-0.5f), Int(-3), Int(2), text}));

   const std::vector<uint8> bytes = FlatBytes(n);
   EXPECT_EQ(ReadLittleEndianUint32(&bytes[0]), 0x63766931u);

   NegateValueSet reader;
   EXPECT_TRUE(reader.Unflatten(bytes.data(), 3).IsError());
   EXPECT_FALSE(reader.GetInner());
}

// Union value sets nest at 8 bytes per level: a long chain of union headers
// used to be followed until the stack ran out. Reading now stops with an error.
TEST(ControlPointValueSetFactory, RefusesSetsNestedBeyondTheLimit)
{
   std::vector<uint8> hostile(4 * 100000);
   for (size_t i = 0; i + 8 <= hostile.size(); i += 8)
   {
      WriteLittleEndianUint32(&hostile[i], static_cast<uint32>(hostile.size() - i - 8));
      WriteLittleEndianUint32(&hostile[i + 4], 0x63766933);
   }
   MultiValueSet reader;
   EXPECT_TRUE(reader.Unflatten(hostile.data(), static_cast<uint32>(hostile.size())).IsError());
}

} // namespace
