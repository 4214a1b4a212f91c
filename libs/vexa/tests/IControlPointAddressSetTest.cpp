#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IPageChangeSubscriber.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using vexa_test::LogCapture;

namespace {

// A plain address set for exercising the interface: a queue of addresses in
// the address-list form. It can also claim a size it does not hold and refuse
// to make cursors, to reach the interface's failure paths.
class TestAddressSet : public IControlPointAddressSet
{
public:
   TestAddressSet() : _claimedSize(-1), _refuseCursors(false), _unflattenEmptyResult(B_NO_ERROR) {/* empty */}
   explicit TestAddressSet(std::initializer_list<ControlPointAddress> addresses) : TestAddressSet() {for (const ControlPointAddress & a : addresses) (void) _addresses.AddTail(a);}

   Queue<ControlPointAddress> _addresses;
   int64 _claimedSize;
   bool _refuseCursors;
   status_t _unflattenEmptyResult;

   virtual uint32 GetSize() const override {return (_claimedSize >= 0) ? static_cast<uint32>(_claimedSize) : _addresses.GetNumItems();}
   virtual const char * GetTypeName() const override {return "TestAddressSet";}
   virtual ControlPointAddress GetFirstAddress() const override {return _addresses.HasItems() ? _addresses.Head() : ControlPointAddress();}
   virtual ControlPointAddress GetLastAddress() const override {return _addresses.HasItems() ? _addresses.Tail() : ControlPointAddress();}

   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override
   {
      if (_refuseCursors) return ControlPointAddressSetIteratorImplementationRef();
      return ControlPointAddressSetIteratorImplementationRef(new Cursor(this, 0));
   }

   virtual uint32 TypeCode() const override {return 0x74737431;}  // 'tst1'
   virtual uint32 FlattenedSize() const override {return GetFlattenedControlPointAddressesSize(*this);}
   virtual void Flatten(uint8 * buffer) const override {(void) FlattenControlPointAddressesToBuffer(*this, buffer);}

   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override
   {
      _addresses.Clear();
      if (numBytes == 0) return _unflattenEmptyResult;
      return UnflattenControlPointAddressesFromBuffer(_addresses, buffer, numBytes);
   }

private:
   class Cursor : public IControlPointAddressSetIteratorImplementation
   {
   public:
      Cursor(const TestAddressSet * set, uint32 next) : _set(set), _next(next) {/* empty */}
      virtual ControlPointAddressSetIteratorImplementationRef Clone() const override {return ControlPointAddressSetIteratorImplementationRef(new Cursor(_set, _next));}
      virtual const ControlPointAddress * GetNextAddress() override {return _set->_addresses.GetItemPointer(_next++);}

   private:
      const TestAddressSet * _set;
      uint32 _next;
   };
};

std::vector<ControlPointAddress> Walk(ControlPointAddressSetIterator & iter)
{
   std::vector<ControlPointAddress> ret;
   const ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr) ret.push_back(*a);
   return ret;
}

// Collects the log lines written while it exists.

std::string Pointer(const void * p)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%p", p);
   return buf;
}

const ControlPointAddress A1(-32757, 1);
const ControlPointAddress A2(-32757, 2);
const ControlPointAddress A3(-32754, 3, 4);

} // namespace

TEST(IControlPointAddressSet, WalksAndCopiedHandlesAdvanceIndependently)
{
   const TestAddressSet set({A1, A2, A3});
   ControlPointAddressSetIterator iter;
   EXPECT_EQ(iter.GetNextAddress(), nullptr);
   ASSERT_TRUE(set.GetIterator(iter).IsOK());
   ASSERT_EQ(*iter.GetNextAddress(), A1);

   ControlPointAddressSetIterator copy(iter);
   ControlPointAddressSetIterator assigned;
   assigned = iter;
   EXPECT_EQ(Walk(iter), (std::vector<ControlPointAddress>{A2, A3}));
   EXPECT_EQ(iter.GetNextAddress(), nullptr);
   EXPECT_EQ(Walk(copy), (std::vector<ControlPointAddress>{A2, A3}));
   EXPECT_EQ(Walk(assigned), (std::vector<ControlPointAddress>{A2, A3}));

   ControlPointAddressSetIterator empty;
   copy = empty;
   EXPECT_FALSE(copy.HasCursor());
}

TEST(IControlPointAddressSet, GetIteratorFailureLeavesHandleAlone)
{
   const TestAddressSet other({A3});
   ControlPointAddressSetIterator iter;
   ASSERT_TRUE(other.GetIterator(iter).IsOK());

   TestAddressSet refusing({A1});
   refusing._refuseCursors = true;
   EXPECT_EQ(refusing.GetIterator(iter), B_ERROR);
   ASSERT_TRUE(iter.HasCursor());
   EXPECT_EQ(*iter.GetNextAddress(), A3);
}

TEST(IControlPointAddressSet, SetsAboveTheWalkLimitAreRefusedAndLogged)
{
   TestAddressSet set;
   set._claimedSize = 10485760;
   ControlPointAddressSetIterator iter;
   EXPECT_TRUE(set.GetIterator(iter).IsOK());

   set._claimedSize = 10485761;
   ControlPointAddressSetIterator refused;
   LogCapture log;
   EXPECT_EQ(set.GetIterator(refused), B_ERROR);
   EXPECT_FALSE(refused.HasCursor());
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._levels[0], TESSEL_LOG_ERROR);
   EXPECT_EQ(log._lines[0], "TestAddressSet::GetIterator:  AddressSet size (10485761) is too large to iterate over, GetIterator() failing to avoid denial of service!");

   // Everything that walks a set fails with it, without allocating for its claimed size.
   Message msg;
   EXPECT_EQ(AddControlPointAddressesToMessage(set, msg), B_ERROR);
   EXPECT_EQ(msg.GetNumNames(), 0u);
}

TEST(IControlPointAddressSet, FirstAndLastOfEmptySetAreNull)
{
   const TestAddressSet set;
   EXPECT_EQ(set.GetFirstAddress(), ControlPointAddress());
   EXPECT_EQ(set.GetLastAddress(), ControlPointAddress());
   EXPECT_EQ(set.CalculateChecksum(), set.TypeCode());
}

TEST(IControlPointAddressSet, ArchiveRoundTrip)
{
   const TestAddressSet set({A1, A3});
   Message archive(0x1234);
   (void) archive.AddInt32("other", 5);
   ASSERT_TRUE(set.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, set.TypeCode());
   EXPECT_EQ(archive.GetNumValuesInName("cpas", B_RAW_TYPE), 1u);
   EXPECT_EQ(archive.GetNumValuesInName("other"), 1u);

   TestAddressSet back({A2});
   ASSERT_TRUE(back.SetFromArchive(archive).IsOK());
   EXPECT_EQ(back._addresses, set._addresses);

   // A second save appends a second item; only the first is read back.
   const TestAddressSet later({A2});
   ASSERT_TRUE(later.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.GetNumValuesInName("cpas"), 2u);
   ASSERT_TRUE(back.SetFromArchive(archive).IsOK());
   EXPECT_EQ(back._addresses, set._addresses);

   // The archive survives being flattened, as it does on the wire.
   const uint32 size = archive.FlattenedSize();
   std::vector<uint8> bytes(size);
   archive.Flatten(bytes.data());
   Message received;
   ASSERT_TRUE(received.Unflatten(bytes.data(), size).IsOK());
   TestAddressSet fromWire;
   ASSERT_TRUE(fromWire.SetFromArchive(received).IsOK());
   EXPECT_EQ(fromWire._addresses, set._addresses);
}

TEST(IControlPointAddressSet, SetFromArchiveFailures)
{
   TestAddressSet set({A1});

   Message wrongWhat(0x99);
   EXPECT_EQ(set.SetFromArchive(wrongWhat), B_ERROR);
   EXPECT_EQ(set.GetSize(), 1u);

   // Without the field the set takes what unflattening no bytes gives.
   Message whatOnly(set.TypeCode());
   ASSERT_TRUE(set.SetFromArchive(whatOnly).IsOK());
   EXPECT_EQ(set.GetSize(), 0u);
   set._unflattenEmptyResult = B_BAD_OBJECT;
   EXPECT_EQ(set.SetFromArchive(whatOnly), B_BAD_OBJECT);

   Message notBytes(set.TypeCode());
   (void) notBytes.AddInt32("cpas", 3);
   EXPECT_EQ(set.SetFromArchive(notBytes), B_ERROR);

   Message nested(set.TypeCode());
   (void) nested.AddMessage("cpas", GetMessageFromPool(1));
   EXPECT_EQ(set.SetFromArchive(nested), B_ERROR);

   // Bytes that do not unflatten.
   Message badBytes(set.TypeCode());
   const uint8 claimsTwo[] = {2, 0, 0, 0, 1, 0};
   (void) badBytes.AddFlat("cpas", GetByteBufferFromPool(sizeof(claimsTwo), claimsTwo));
   EXPECT_EQ(set.SetFromArchive(badBytes), B_ERROR);
}

TEST(IControlPointAddressSet, AddressListFlatForm)
{
   const TestAddressSet set({A1, A3});
   std::vector<uint8> flat(GetFlattenedControlPointAddressesSize(set));
   ASSERT_EQ(flat.size(), 36u);
   ASSERT_TRUE(FlattenControlPointAddressesToBuffer(set, flat.data()).IsOK());
   const std::vector<uint8> expected = {
      2, 0, 0, 0,
      0x0B, 0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x0E, 0x80, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   };
   EXPECT_EQ(flat, expected);

   Queue<ControlPointAddress> q;
   (void) q.AddTail(A2);
   flat.push_back(0xEE);  // trailing bytes are ignored
   ASSERT_TRUE(UnflattenControlPointAddressesFromBuffer(q, flat.data(), static_cast<uint32>(flat.size())).IsOK());
   EXPECT_EQ(q.GetNumItems(), 3u);
   EXPECT_EQ(q[0], A2);
   EXPECT_EQ(q[1], A1);
   EXPECT_EQ(q[2], A3);

   TestAddressSet refusing({A1});
   refusing._refuseCursors = true;
   std::vector<uint8> untouched(20, 0xAB);
   EXPECT_EQ(FlattenControlPointAddressesToBuffer(refusing, untouched.data()), B_ERROR);
   EXPECT_EQ(untouched, std::vector<uint8>(20, 0xAB));
}

TEST(IControlPointAddressSet, AddressListReadingChecksTheCount)
{
   struct Case {const char * what; std::vector<uint8> bytes; bool ok; uint32 numAdded;};
   const Case cases[] = {
      {"fewer than four bytes",         {9, 9, 9},                      true,  0},
      {"count 0",                       {0, 0, 0, 0},                   true,  0},
      {"count beyond the bytes",        {1, 0, 0, 0, 1, 2, 3},          false, 0},
      {"count that overflows 16 * n",   {0, 0, 0, 0x10, 1, 2, 3, 4},    false, 0},
      {"huge count",                    {0xFF, 0xFF, 0xFF, 0xFF},       false, 0},
   };
   for (const Case & c : cases)
   {
      Queue<ControlPointAddress> q;
      EXPECT_EQ(UnflattenControlPointAddressesFromBuffer(q, c.bytes.data(), static_cast<uint32>(c.bytes.size())).IsOK(), c.ok) << c.what;
      EXPECT_EQ(q.GetNumItems(), c.numAdded) << c.what;
   }
}

TEST(IControlPointAddressSet, AddressListsInMessages)
{
   Message msg;
   ASSERT_TRUE(AddControlPointAddressesToMessage(TestAddressSet({A1, A2}), msg).IsOK());
   ASSERT_TRUE(AddControlPointAddressesToMessage(TestAddressSet({A3, A2, A1}), msg).IsOK());
   EXPECT_EQ(msg.GetNumValuesInName("a_n", B_RAW_TYPE), 2u);

   Queue<ControlPointAddress> q;
   ASSERT_TRUE(GetControlPointAddressesFromMessage(q, msg).IsOK());
   ASSERT_EQ(q.GetNumItems(), 5u);
   const ControlPointAddress expected[] = {A1, A2, A3, A2, A1};
   for (uint32 i = 0; i < 5; i++) EXPECT_EQ(q[i], expected[i]) << i;

   Queue<ControlPointAddress> none;
   EXPECT_TRUE(GetControlPointAddressesFromMessage(none, Message()).IsOK());
   EXPECT_EQ(none.GetNumItems(), 0u);

   // A bad second entry fails; the first entry's addresses stay.
   Message bad;
   ASSERT_TRUE(AddControlPointAddressesToMessage(TestAddressSet({A3}), bad).IsOK());
   const uint8 claimsThree[] = {3, 0, 0, 0};
   (void) bad.AddFlat("a_n", GetByteBufferFromPool(sizeof(claimsThree), claimsThree));
   Queue<ControlPointAddress> partial;
   EXPECT_EQ(GetControlPointAddressesFromMessage(partial, bad), B_ERROR);
   ASSERT_EQ(partial.GetNumItems(), 1u);
   EXPECT_EQ(partial[0], A3);
}

TEST(IControlPointAddressSet, PrintsHeaderAndAddresses)
{
   const TestAddressSet empty;
   testing::internal::CaptureStdout();
   empty.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), "TestAddressSet " + Pointer(&empty) + ":  contains 0 addresses.\n");

   const TestAddressSet two({A1, A2});
   testing::internal::CaptureStdout();
   two.PrintToStream();
   const std::string out = testing::internal::GetCapturedStdout();
   const std::string header = "TestAddressSet " + Pointer(&two) + ":  contains 2 addresses. Addresses are:\n";
   EXPECT_EQ(out.substr(0, header.size()), header);
   EXPECT_NE(out.find(": -32757 1\n"), std::string::npos);
   EXPECT_NE(out.find(": -32757 2\n"), std::string::npos);

   TestAddressSet refusing({A1});
   refusing._refuseCursors = true;
   testing::internal::CaptureStdout();
   refusing.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), "TestAddressSet " + Pointer(&refusing) + ":  contains 1 addresses. Addresses are:\nError, could not get iterator!\n");
}

namespace {

class CountingController : public IPageController
{
public:
   std::vector<std::pair<char, IPageChangeSubscriber *> > _calls;

   virtual void UpdateSubscriber(IPageChangeSubscriber * s) override {_calls.push_back(std::make_pair('u', s));}
   virtual void RegisterSubscriber(IPageChangeSubscriber * s) override
   {
      // The subscriber already names us when we are told.
      EXPECT_EQ(s->GetPageController(), this);
      _calls.push_back(std::make_pair('r', s));
   }
   virtual void UnregisterSubscriber(IPageChangeSubscriber * s) override {_calls.push_back(std::make_pair('x', s));}

   void Dump(IPageChangeSubscriber * s) {DumpSubscriber(s);}
};

class NullSubscriber : public IPageChangeSubscriber
{
public:
   virtual void PagesChanged(const PageIndexOffsets &) override {/* empty */}
};

} // namespace

TEST(IPageChangeSubscriber, MovesRegistrationBetweenControllers)
{
   CountingController a, b;
   {
      NullSubscriber s;
      EXPECT_EQ(s.GetPageController(), nullptr);
      s.SetPageController(&a);
      s.SetPageController(&a);  // already attached: nothing happens
      s.SetPageController(&b);
      s.SetPageController(nullptr);
      s.SetPageController(&b);
      typedef std::vector<std::pair<char, IPageChangeSubscriber *> > Calls;
      EXPECT_EQ(a._calls, (Calls{{'r', &s}, {'x', &s}}));
      EXPECT_EQ(b._calls, (Calls{{'r', &s}, {'x', &s}, {'r', &s}}));
      b._calls.clear();
   }
   // Destruction unregisters.
   ASSERT_EQ(b._calls.size(), 1u);
   EXPECT_EQ(b._calls[0].first, 'x');
}

TEST(IPageChangeSubscriber, ControllerDumpDetachesWithoutCalls)
{
   CountingController c;
   NullSubscriber s;
   s.SetPageController(&c);
   c._calls.clear();
   c.Dump(&s);
   EXPECT_EQ(s.GetPageController(), nullptr);
   EXPECT_TRUE(c._calls.empty());
}
