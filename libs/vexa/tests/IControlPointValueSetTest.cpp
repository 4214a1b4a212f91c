#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/controlpoints/ListValueSet.h"

using namespace tessel;
using namespace vexa;

namespace {

ControlPointValue Int32Value(int32 i)
{
   ControlPointValue v;
   v.SetValueInt32(i);
   return v;
}

// A value set for reaching the interface's failure paths: it may not know
// its count, may refuse cursors, and may yield fewer values than it counts.
class FakeValueSet : public IControlPointValueSet
{
public:
   Queue<ControlPointValue> _values;
   bool _countKnown = true;
   bool _refuseCursors = false;
   uint32 _claimedCount = 0xFFFFFFFF;

   virtual status_t GetNumValues(uint32 & count) const override
   {
      if (_countKnown == false) return B_ERROR;
      count = (_claimedCount != 0xFFFFFFFF) ? _claimedCount : _values.GetNumItems();
      return B_NO_ERROR;
   }
   virtual const char * GetTypeName() const override {return "FakeValueSet";}
   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override
   {
      return _refuseCursors ? ControlPointValueSetIteratorImplementationRef() : ControlPointValueSetIteratorImplementationRef(new Cursor(this));
   }
   virtual uint32 TypeCode() const override {return 0x74737432;}  // 'tst2'
   virtual uint32 FlattenedSize() const override {return GetFlattenedControlPointValuesSize(*this);}
   virtual void Flatten(uint8 * buffer) const override {(void) FlattenControlPointValuesToBuffer(*this, buffer);}
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override
   {
      _values.Clear();
      return UnflattenControlPointValuesFromBuffer(_values, buffer, numBytes);
   }

private:
   class Cursor : public IControlPointValueSetIteratorImplementation
   {
   public:
      explicit Cursor(const FakeValueSet * set) : _set(set), _next(0) {/* empty */}
      virtual ControlPointValueSetIteratorImplementationRef Clone() const override {Cursor * c = new Cursor(_set); c->_next = _next; return ControlPointValueSetIteratorImplementationRef(c);}
      virtual const ControlPointValue * GetNextValue() override {return _set->_values.GetItemPointer(_next++);}

   private:
      const FakeValueSet * _set;
      uint32 _next;
   };
};

std::string Pointer(const void * p)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%p", p);
   return buf;
}

} // namespace

TEST(IControlPointValueSet, CopiedHandlesAdvanceIndependently)
{
   ListValueSet set;
   for (int32 i = 1; i <= 3; i++) (void) set.GetValues().AddTail(Int32Value(i));
   set.SetValueCount(3);

   ControlPointValueSetIterator iter;
   EXPECT_EQ(iter.GetNextValue(), nullptr);
   ASSERT_TRUE(set.GetIterator(iter).IsOK());
   ASSERT_TRUE(*iter.GetNextValue() == Int32Value(1));
   ControlPointValueSetIterator copy = iter;
   ASSERT_TRUE(*iter.GetNextValue() == Int32Value(2));
   ASSERT_TRUE(*iter.GetNextValue() == Int32Value(3));
   EXPECT_EQ(iter.GetNextValue(), nullptr);
   ASSERT_TRUE(*copy.GetNextValue() == Int32Value(2));
}

TEST(IControlPointValueSet, GetIteratorFailureLeavesHandleAlone)
{
   ListValueSet list(Int32Value(8));
   ControlPointValueSetIterator iter;
   ASSERT_TRUE(list.GetIterator(iter).IsOK());

   FakeValueSet refusing;
   refusing._refuseCursors = true;
   EXPECT_EQ(refusing.GetIterator(iter), B_ERROR);
   ASSERT_TRUE(iter.HasCursor());
   EXPECT_TRUE(*iter.GetNextValue() == Int32Value(8));
}

TEST(IControlPointValueSet, ArchiveRoundTripAndFailures)
{
   ListValueSet set;
   (void) set.GetValues().AddTail(Int32Value(4));
   (void) set.GetValues().AddTail(ControlPointValue("text"));
   set.SetLoopIndex(0);

   Message archive;
   ASSERT_TRUE(set.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, LIST_VALUE_SET_TYPE_CODE);
   EXPECT_EQ(archive.GetNumValuesInName("cpvs", B_RAW_TYPE), 1u);

   ListValueSet back;
   ASSERT_TRUE(back.SetFromArchive(archive).IsOK());
   EXPECT_EQ(back.GetValues(), set.GetValues());
   EXPECT_EQ(back.GetLoopIndex(), 0);
   EXPECT_EQ(back.CalculateChecksum(), set.CalculateChecksum());

   Message wrongWhat(0x63766932);
   EXPECT_EQ(back.SetFromArchive(wrongWhat), B_ERROR);
   EXPECT_EQ(back.GetValues().GetNumItems(), 2u);

   // A Message carrying only the type code makes an empty set.
   ASSERT_TRUE(back.SetFromArchive(Message(LIST_VALUE_SET_TYPE_CODE)).IsOK());
   EXPECT_EQ(back.GetValues().GetNumItems(), 0u);
   EXPECT_EQ(back.GetLoopIndex(), -1);
}

TEST(IControlPointValueSet, PrintsCountAndValues)
{
   FakeValueSet set;
   (void) set._values.AddTail(Int32Value(1));
   (void) set._values.AddTail(ControlPointValue("two"));
   const std::string header = "FakeValueSet " + Pointer(&set) + ": ";

   testing::internal::CaptureStdout();
   set.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), header + "Contains 2 values:\nValue 0/2: CPV value(i)=1\nValue 1/2: CPV value(s)=two\n");

   set._countKnown = false;
   testing::internal::CaptureStdout();
   set.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), header + "Contains an unknown number of values\n");

   set._countKnown = true;
   set._refuseCursors = true;
   testing::internal::CaptureStdout();
   set.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), header + "Contains 2 values:\nCould not iterate over the values!\n");
}

TEST(IControlPointValueSet, ValueListOfSetsThatCannotBeWalked)
{
   FakeValueSet set;
   (void) set._values.AddTail(Int32Value(1));
   uint8 buf[16];
   memset(buf, 0xAB, sizeof(buf));

   set._countKnown = false;
   EXPECT_EQ(GetFlattenedControlPointValuesSize(set), 4u);
   EXPECT_EQ(FlattenControlPointValuesToBuffer(set, buf), 0u);

   set._countKnown = true;
   set._refuseCursors = true;
   EXPECT_EQ(GetFlattenedControlPointValuesSize(set), 4u);
   EXPECT_EQ(FlattenControlPointValuesToBuffer(set, buf), 0u);
   EXPECT_EQ(buf[0], 0xAB);
}

// A set that counts more values than its cursor yields used to flatten with
// the larger count, so its own flattened form could never be read back.
TEST(IControlPointValueSet, ValueListCountMatchesTheValuesWritten)
{
   FakeValueSet set;
   (void) set._values.AddTail(Int32Value(1));
   (void) set._values.AddTail(Int32Value(1));
   set._claimedCount = 5;

   std::vector<uint8> flat(GetFlattenedControlPointValuesSize(set));
   ASSERT_EQ(FlattenControlPointValuesToBuffer(set, flat.data()), flat.size());
   EXPECT_EQ(flat, (std::vector<uint8>{2, 0, 0, 0, 0x23, 1, 0, 0, 0, 0x80}));

   Queue<ControlPointValue> back;
   EXPECT_TRUE(UnflattenControlPointValuesFromBuffer(back, flat.data(), static_cast<uint32>(flat.size())).IsOK());
   EXPECT_EQ(back.GetNumItems(), 2u);
}

TEST(IControlPointValueSet, ValueListWalksAtMostTheCount)
{
   // A list of three values that reports five yields a b c c c.
   ListValueSet set;
   for (int32 i = 1; i <= 3; i++) (void) set.GetValues().AddTail(Int32Value(i));
   set.SetValueCount(5);

   std::vector<uint8> flat(GetFlattenedControlPointValuesSize(set));
   ASSERT_EQ(FlattenControlPointValuesToBuffer(set, flat.data()), flat.size());
   EXPECT_EQ(flat, (std::vector<uint8>{5, 0, 0, 0, 0x23, 1, 0, 0, 0, 0x23, 2, 0, 0, 0, 0x23, 3, 0, 0, 0, 0x81}));
}
