#include <gtest/gtest.h>

#include <limits>

#include "tessel/message/Message.h"
#include "tessel/message/MessageDataArrays.h"
#include "tessel/message/MessageField.h"
#include "tessel/util/ByteBuffer.h"

using namespace tessel;
using namespace tessel::tessel_message_imp;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

status_t AddInt32(MessageField & f, int32 v) {return f.AddDataItem(&v, sizeof(v));}
status_t PrependInt32(MessageField & f, int32 v) {return f.PrependDataItem(&v, sizeof(v));}
status_t AddDouble(MessageField & f, double v) {return f.AddDataItem(&v, sizeof(v));}

int32 Int32At(const MessageField & f, uint32 index)
{
   const void * p = nullptr;
   EXPECT_EQ(f.FindDataItem(index, &p), B_NO_ERROR);
   return p ? *static_cast<const int32 *>(p) : -999;
}

} // namespace

TEST(MessageField, SecondItemMakesAnArray)
{
   MessageField f(B_INT32_TYPE);
   EXPECT_EQ(f.GetState(), MessageField::FIELD_STATE_EMPTY);
   ASSERT_EQ(AddInt32(f, 5), B_NO_ERROR);
   EXPECT_EQ(f.GetState(), MessageField::FIELD_STATE_INLINE);
   EXPECT_EQ(f.GetArray(), nullptr);
   ASSERT_EQ(AddInt32(f, 7), B_NO_ERROR);
   ASSERT_EQ(f.GetState(), MessageField::FIELD_STATE_ARRAY);
   EXPECT_EQ(f.GetNumItems(), 2u);
   EXPECT_EQ(Int32At(f, 0), 5);
   EXPECT_EQ(Int32At(f, 1), 7);

   MessageField g(B_INT32_TYPE);
   ASSERT_EQ(AddInt32(g, 5), B_NO_ERROR);
   ASSERT_EQ(PrependInt32(g, 7), B_NO_ERROR);
   EXPECT_EQ(Int32At(g, 0), 7);
   EXPECT_EQ(Int32At(g, 1), 5);

   // An array field stays one, whatever its count.
   ASSERT_EQ(g.RemoveDataItem(0), B_NO_ERROR);
   EXPECT_EQ(g.GetState(), MessageField::FIELD_STATE_ARRAY);
}

TEST(MessageField, ObjectItemMovesIntoTheArrayWithoutCopying)
{
   MessageRef first = GetMessageFromPool(1);
   MessageRef second = GetMessageFromPool(2);
   MessageField f(B_MESSAGE_TYPE);
   ASSERT_EQ(f.AddDataItem(&first, sizeof(first)), B_NO_ERROR);
   ASSERT_EQ(f.AddDataItem(&second, sizeof(second)), B_NO_ERROR);
   EXPECT_EQ(f.GetItemAtAsRefCountableRef(0).GetObjectPointer(), first.GetObjectPointer());
   EXPECT_EQ(f.GetItemAtAsRefCountableRef(1).GetObjectPointer(), second.GetObjectPointer());
   EXPECT_EQ(first->GetReferenceCount(), 2u);   // ours and the array's; the inline one was let go
}

TEST(MessageField, SingleItemOperationsAcceptOnlyIndexZero)
{
   MessageField f(B_INT32_TYPE);
   const void * p = nullptr;
   EXPECT_EQ(f.FindDataItem(0, &p), B_BAD_ARGUMENT);
   EXPECT_EQ(f.RemoveDataItem(0), B_BAD_ARGUMENT);
   ASSERT_EQ(AddInt32(f, 5), B_NO_ERROR);
   EXPECT_EQ(f.FindDataItem(1, &p), B_BAD_ARGUMENT);
   const int32 six = 6;
   EXPECT_EQ(f.ReplaceDataItem(1, &six, sizeof(six)), B_BAD_ARGUMENT);
   EXPECT_EQ(f.ReplaceDataItem(0, &six, sizeof(six)), B_NO_ERROR);
   EXPECT_EQ(Int32At(f, 0), 6);
   EXPECT_EQ(f.RemoveDataItem(0), B_NO_ERROR);
   EXPECT_EQ(f.GetState(), MessageField::FIELD_STATE_EMPTY);
   EXPECT_EQ(f.GetNumItems(), 0u);
}

TEST(MessageField, CopiesShareTheArrayUntilMadePrivate)
{
   MessageField source(B_INT32_TYPE);
   ASSERT_EQ(AddInt32(source, 1), B_NO_ERROR);
   ASSERT_EQ(AddInt32(source, 2), B_NO_ERROR);

   MessageField copy(source);
   EXPECT_EQ(copy.GetArray(), source.GetArray());
   ASSERT_EQ(AddInt32(copy, 3), B_NO_ERROR);
   EXPECT_EQ(source.GetNumItems(), 3u);          // seen through the source

   ASSERT_EQ(copy.EnsurePrivate(), B_NO_ERROR);
   EXPECT_NE(copy.GetArray(), source.GetArray());
   EXPECT_TRUE(copy.IsEqualTo(source, true));
   ASSERT_EQ(AddInt32(copy, 4), B_NO_ERROR);
   EXPECT_EQ(source.GetNumItems(), 3u);

   const AbstractDataArray * mine = source.GetArray();
   ASSERT_EQ(source.EnsurePrivate(), B_NO_ERROR);
   EXPECT_EQ(source.GetArray(), mine);           // it alone holds its array: kept
}

TEST(MessageField, CopyingAnInlineItemCopiesIt)
{
   MessageField source(B_STRING_TYPE);
   const String hello("hello, a string longer than the inline buffer");
   ASSERT_EQ(source.AddDataItem(&hello, sizeof(hello)), B_NO_ERROR);
   MessageField copy;
   copy = source;
   const String other("other");
   ASSERT_EQ(copy.ReplaceDataItem(0, &other, sizeof(other)), B_NO_ERROR);
   EXPECT_EQ(source.GetItemAtAsString(0), hello);
   EXPECT_EQ(copy.GetItemAtAsString(0), other);
   EXPECT_EQ(copy.TypeCode(), B_STRING_TYPE);
}

TEST(MessageField, ComparesItemsByTypeWhateverTheState)
{
   MessageField inlineFive(B_INT32_TYPE), arrayFive(B_INT32_TYPE);
   ASSERT_EQ(AddInt32(inlineFive, 5), B_NO_ERROR);
   ASSERT_EQ(AddInt32(arrayFive, 5), B_NO_ERROR);
   ASSERT_EQ(AddInt32(arrayFive, 6), B_NO_ERROR);
   ASSERT_EQ(arrayFive.RemoveDataItem(1), B_NO_ERROR);
   ASSERT_EQ(arrayFive.GetState(), MessageField::FIELD_STATE_ARRAY);
   EXPECT_TRUE(inlineFive.IsEqualTo(arrayFive, true));
   EXPECT_TRUE(arrayFive.IsEqualTo(inlineFive, true));

   MessageField nanA(B_DOUBLE_TYPE), nanB(B_DOUBLE_TYPE), plusZero(B_DOUBLE_TYPE), minusZero(B_DOUBLE_TYPE);
   ASSERT_EQ(AddDouble(nanA, std::numeric_limits<double>::quiet_NaN()), B_NO_ERROR);
   ASSERT_EQ(AddDouble(nanB, std::numeric_limits<double>::quiet_NaN()), B_NO_ERROR);
   ASSERT_EQ(AddDouble(plusZero, 0.0), B_NO_ERROR);
   ASSERT_EQ(AddDouble(minusZero, -0.0), B_NO_ERROR);
   EXPECT_FALSE(nanA.IsEqualTo(nanB, true));
   EXPECT_TRUE(nanA.IsEqualTo(nanB, false));     // shallow: type and count only
   EXPECT_TRUE(plusZero.IsEqualTo(minusZero, true));

   MessageField otherType(B_INT16_TYPE);
   EXPECT_FALSE(MessageField(B_INT32_TYPE).IsEqualTo(otherType, true));

   // Nested Messages compare by content.
   MessageRef a = GetMessageFromPool(3), b = GetMessageFromPool(3);
   ASSERT_TRUE(a->AddString("s", "x").IsOK());
   ASSERT_TRUE(b->AddString("s", "x").IsOK());
   MessageField ma(B_MESSAGE_TYPE), mb(B_MESSAGE_TYPE);
   ASSERT_EQ(ma.AddDataItem(&a, sizeof(a)), B_NO_ERROR);
   ASSERT_EQ(mb.AddDataItem(&b, sizeof(b)), B_NO_ERROR);
   EXPECT_TRUE(ma.IsEqualTo(mb, true));
   ASSERT_TRUE(b->AddString("s", "y").IsOK());
   EXPECT_FALSE(ma.IsEqualTo(mb, true));
}

TEST(MessageField, ItemAccessorsGiveDefaultsForOtherTypes)
{
   MessageField ints(B_INT32_TYPE);
   ASSERT_EQ(AddInt32(ints, 5), B_NO_ERROR);
   EXPECT_FALSE(ints.GetItemAtAsRefCountableRef(0));
   EXPECT_EQ(ints.GetItemAtAsString(0), String());
   EXPECT_EQ(ints.GetItemAtAsRect(0), Rect());

   MessageField points(B_POINT_TYPE);
   const Point p(3, 4);
   ASSERT_EQ(points.AddDataItem(&p, sizeof(p)), B_NO_ERROR);
   EXPECT_EQ(points.GetItemAtAsPoint(0), p);
}

TEST(MessageField, ChangeTypeSetsUpTheKindsThatNeedIt)
{
   MessageField f(B_RECT_TYPE);
   f.ChangeType(MessageField::VALUE_KIND_RECT);
   const void * p = nullptr;
   f.SingleSetValue(nullptr, 0);
   ASSERT_EQ(f.FindDataItem(0, &p), B_NO_ERROR);
   EXPECT_EQ(*static_cast<const Rect *>(p), Rect(0, 0, -1, -1));

   MessageField s(B_STRING_TYPE);
   s.ChangeType(MessageField::VALUE_KIND_STRING);
   EXPECT_EQ(s.GetValueKind(), MessageField::VALUE_KIND_STRING);
   s.SingleSetValue(nullptr, 0);
   EXPECT_EQ(s.GetItemAtAsString(0), String());
}

TEST(MessageField, NullValueInAMessageFieldMakesAnEmptyMessage)
{
   MessageField f(B_MESSAGE_TYPE);
   f.SingleSetValue(nullptr, 0);
   const Ref<RefCountable> item = f.GetItemAtAsRefCountableRef(0);
   const Message * m = dynamic_cast<const Message *>(item.GetObjectPointer());
   ASSERT_TRUE(m != nullptr);
   EXPECT_EQ(m->what, 0u);
   EXPECT_EQ(m->GetNumNames(), 0u);
}

TEST(MessageField, UnknownTypeCodeGetsARawArrayOfThatCode)
{
   const MessageField f(0x41424344);
   const AbstractDataArrayRef a = f.CreateDataArray(0x41424344);
   ASSERT_TRUE(dynamic_cast<ByteBufferDataArray *>(a.GetObjectPointer()) != nullptr);
   EXPECT_EQ(a->TypeCode(), 0x41424344u);
   EXPECT_TRUE(dynamic_cast<TagDataArray *>(f.CreateDataArray(B_TAG_TYPE).GetObjectPointer()) != nullptr);
}

TEST(MessageField, EmptyFieldAnswersAsAnEmptyArray)
{
   struct Case {uint32 typeCode; uint32 flatSize;};
   const Case cases[] = {{B_INT32_TYPE, 0}, {B_STRING_TYPE, 4}, {B_RAW_TYPE, 4}, {0x41424344, 4}, {B_MESSAGE_TYPE, 0}};
   for (const Case & c : cases)
   {
      const MessageField f(c.typeCode);
      EXPECT_EQ(f.FlattenedSize(), c.flatSize);
      EXPECT_EQ(f.CalculateChecksum(false), c.typeCode);
      String s;
      f.AddToString(s, 9, 0);
      EXPECT_TRUE(s.IsEmpty());
   }
}

TEST(MessageField, CountsItemsInFlattenedData)
{
   const uint8 oneMessage[16] = {12, 0, 0, 0, 0x30, 0x30, 0x4D, 0x50};
   const uint8 sizeTooLarge[8] = {100, 0, 0, 0};
   const uint8 countOfThree[4] = {3, 0, 0, 0};
   EXPECT_EQ(MessageField(B_MESSAGE_TYPE).GetNumItemsInFlattenedBuffer(oneMessage, 16), 1u);
   EXPECT_EQ(MessageField(B_MESSAGE_TYPE).GetNumItemsInFlattenedBuffer(oneMessage, 20), 2u);
   EXPECT_EQ(MessageField(B_MESSAGE_TYPE).GetNumItemsInFlattenedBuffer(sizeTooLarge, 8), 0u);
   EXPECT_EQ(MessageField(B_MESSAGE_TYPE).GetNumItemsInFlattenedBuffer(oneMessage, 3), 0u);
   EXPECT_EQ(MessageField(B_STRING_TYPE).GetNumItemsInFlattenedBuffer(countOfThree, 4), 3u);
   EXPECT_EQ(MessageField(B_RAW_TYPE).GetNumItemsInFlattenedBuffer(countOfThree, 3), 0u);
   EXPECT_EQ(MessageField(B_RECT_TYPE).GetNumItemsInFlattenedBuffer(oneMessage, 16), 1u);
   EXPECT_EQ(MessageField(B_INT16_TYPE).GetNumItemsInFlattenedBuffer(oneMessage, 7), 3u);
}

TEST(MessageField, ReplacingAnObjectItemChecksTheArrayKind)
{
   const Ref<FlatCountable> buf(GetByteBufferFromPool(2, nullptr));
   const Ref<FlatCountable> msg(GetMessageFromPool(1));

   MessageField empty(B_RAW_TYPE);
   EXPECT_EQ(empty.ReplaceFlatCountableDataItem(0, buf), B_DATA_NOT_FOUND);

   MessageField raw(B_RAW_TYPE);
   ASSERT_EQ(raw.AddDataItem(&buf, sizeof(buf)), B_NO_ERROR);
   ASSERT_EQ(raw.AddDataItem(&buf, sizeof(buf)), B_NO_ERROR);
   EXPECT_EQ(raw.ReplaceFlatCountableDataItem(1, msg), B_TYPE_MISMATCH);
   const Ref<FlatCountable> other(GetByteBufferFromPool(3, nullptr));
   EXPECT_EQ(raw.ReplaceFlatCountableDataItem(1, other), B_NO_ERROR);
   EXPECT_EQ(raw.GetItemAtAsRefCountableRef(1).GetObjectPointer(), other.GetObjectPointer());

   MessageField ints(B_INT32_TYPE);
   ASSERT_EQ(AddInt32(ints, 1), B_NO_ERROR);
   ASSERT_EQ(AddInt32(ints, 2), B_NO_ERROR);
   EXPECT_EQ(ints.ReplaceFlatCountableDataItem(0, buf), B_BAD_OBJECT);
}
