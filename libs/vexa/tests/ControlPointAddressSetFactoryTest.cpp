#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/FilterAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "ControlPointSetTestUtils.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A ADDR_A(-32700, 1), ADDR_B(-32700, 2), ADDR_C(-32690, 3, 4);


// Passes addresses whose slot 1 is even.
class EvenIndexFilter : public IAddressFilter
{
public:
   virtual bool DoesAddressMatch(const ControlPointAddress & a) const override {return (a.GetToken(1) % 2) == 0;}
};

// The archive as it travels: flattened and read back as a whole message.
MessageRef OverTheWire(const Message & archive)
{
   std::vector<uint8> bytes(archive.FlattenedSize());
   archive.Flatten(bytes.data());
   MessageRef ret = GetMessageFromPool();
   EXPECT_TRUE(ret->Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   return ret;
}

ControlPointAddressSetRef Make(IControlPointAddressSet * s) {return ControlPointAddressSetRef(s);}

// Every address-set class: its archive, sent over the wire and rebuilt by the
// factory from its type code, gives a set of the factory's class with the same
// flat bytes, the same walk and (for all but the filter set, which comes back
// unfiltered) the same checksum.
TEST(ControlPointAddressSetFactory, RebuildsEveryTypeExactlyFromItsArchive)
{
   struct Case {const char * name; std::function<ControlPointAddressSetRef()> make; uint32 code; const char * rebuiltClass; bool checksumKept;};
   const Case cases[] = {
      {"list",    [] {return Make(new ListAddressSet(ADDR_B, ADDR_A));}, 0x63736931, "ListAddressSet", true},
      {"block",   [] {return Make(new BlockAddressSet(A(-32700, 1, 5), A(-32700, 8, 3)));}, 0x63736932, "BlockAddressSet", true},
      {"table",   [] {TableAddressSet<ControlPointValue> * t = new TableAddressSet<ControlPointValue>; for (const A & a : {ADDR_C, ADDR_A}) (void) t->GetTable().PutWithDefault(a); return Make(t);},
                  0x63736933, "TableAddressSet", true},
      {"union",   [] {
                     MultiAddressSet * m = new MultiAddressSet;
                     MultiAddressSet * inner = new MultiAddressSet;
                     (void) inner->GetSubsets().AddTail(Make(new SingleAddressSet(ADDR_C)));
                     (void) m->GetSubsets().AddTail(Make(new ListAddressSet(ADDR_A)));
                     (void) m->GetSubsets().AddTail(ControlPointAddressSetRef());  // an empty member is skipped
                     (void) m->GetSubsets().AddTail(Make(new BlockAddressSet(ADDR_A, ADDR_B)));
                     (void) m->GetSubsets().AddTail(Make(inner));
                     return Make(m);
                  }, 0x63736934, "MultiAddressSet", true},
      {"pattern", [] {IndexedBlockAddressSet * p = new IndexedBlockAddressSet; (void) p->FromString("-32699 1-8,12 3", true); return Make(p);}, 0x63736935, "IndexedBlockAddressSet", true},
      {"single",  [] {return Make(new SingleAddressSet(ADDR_C));}, 0x63736936, "SingleAddressSet", true},
      {"filter",  [] {
                     ListAddressSet * l = new ListAddressSet(ADDR_A, ADDR_B);
                     (void) l->GetAddresses().AddTail(ADDR_C);
                     return Make(new FilterAddressSet(Make(l), AddressFilterRef(new EvenIndexFilter)));
                  }, 0x63736937, "FilterAddressSet", false},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.name);
      const ControlPointAddressSetRef original = c.make();
      ASSERT_EQ(original->TypeCode(), c.code);

      Message archive;
      ASSERT_TRUE(original->SaveToArchive(archive).IsOK());
      EXPECT_EQ(archive.what, c.code);

      const ControlPointAddressSetRef rebuilt = GetDefaultAddressSetFactory().GetControlPointAddressSet(*OverTheWire(archive));
      ASSERT_TRUE(rebuilt);
      EXPECT_STREQ(rebuilt->GetTypeName(), c.rebuiltClass);
      EXPECT_EQ(rebuilt->GetOwningManager() != nullptr, true);   // a pooled object
      EXPECT_EQ(FlatBytes(*rebuilt), FlatBytes(*original));
      EXPECT_EQ(WalkAddresses(*rebuilt), WalkAddresses(*original));
      EXPECT_EQ(rebuilt->GetSize(), original->GetSize());
      if (c.checksumKept) {EXPECT_EQ(rebuilt->CalculateChecksum(), original->CalculateChecksum());}

      // An empty pooled set of the class, then filled from the flat bytes alone.
      const ControlPointAddressSetRef empty = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(c.code));
      ASSERT_TRUE(empty);
      const bool holdsOneAddress = (c.code == 0x63736932) || (c.code == 0x63736936);  // a block or single set always holds one
      EXPECT_EQ(empty->GetSize(), holdsOneAddress ? 1u : 0u);
      const std::vector<uint8> bytes = FlatBytes(*original);
      ASSERT_TRUE(empty->Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
      EXPECT_EQ(FlatBytes(*empty), bytes);
   }
}

TEST(ControlPointAddressSetFactory, LogsUnknownTypeCodesEveryTime)
{
   LogCapture log;
   EXPECT_FALSE(GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(0)));
   EXPECT_FALSE(GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(0)));
   EXPECT_FALSE(GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(0x63766931)));  // a value-set code
   ASSERT_EQ(log._lines.size(), 3u);
   EXPECT_EQ(log._lines[0], "GetControlPointAddressSet():  Unknown type code 0");
   EXPECT_EQ(log._lines[2], "GetControlPointAddressSet():  Unknown type code 1668704561");
}

TEST(ControlPointAddressSetFactory, ReturnsNothingForArchivesThatDoNotRestore)
{
   // A count of 2 addresses followed by only one.
   ByteBufferRef shortList = GetByteBufferFromPool(20);
   WriteLittleEndianUint32(shortList->GetBuffer(), 2);
   for (uint32 code : {0x63736931u, 0x63736932u, 0x63736933u, 0x63736937u})
   {
      Message archive(code);
      ASSERT_TRUE(archive.AddFlat("cpas", shortList).IsOK());
      EXPECT_FALSE(GetDefaultAddressSetFactory().GetControlPointAddressSet(archive)) << code;
   }

   Message notABuffer(0x63736931);
   ASSERT_TRUE(notABuffer.AddMessage("cpas", GetMessageFromPool()).IsOK());
   EXPECT_FALSE(GetDefaultAddressSetFactory().GetControlPointAddressSet(notABuffer));
}

// Each level of a union nested in a union costs 8 bytes of input but a
// recursive call: a long chain of union headers used to be followed until the
// stack ran out. Reading now stops at a fixed depth with an error.
TEST(ControlPointAddressSetFactory, RefusesUnionsNestedBeyondTheLimit)
{
   ControlPointAddressSetRef deep = Make(new ListAddressSet(ADDR_A));
   for (int i = 0; i < 5; i++)
   {
      MultiAddressSet * m = new MultiAddressSet;
      (void) m->GetSubsets().AddTail(deep);
      deep = Make(m);
   }
   std::vector<uint8> bytes = FlatBytes(*deep);
   MultiAddressSet reader;
   ASSERT_TRUE(reader.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
   EXPECT_EQ(WalkAddresses(reader), std::vector<A>({ADDR_A}));

   const uint32 levels = 200000;
   std::vector<uint8> hostile(8 * levels);
   for (uint32 i = 0; i < levels; i++)
   {
      WriteLittleEndianUint32(&hostile[8 * i], 8 * (levels - i - 1));
      WriteLittleEndianUint32(&hostile[8 * i + 4], 0x63736934);
   }
   EXPECT_TRUE(reader.Unflatten(hostile.data(), static_cast<uint32>(hostile.size())).IsError());
}

} // namespace
