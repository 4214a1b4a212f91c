#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FailingAllocator.h"
#include "tessel/message/Message.h"
#include "tessel/message/MessageDataArrays.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

using namespace tessel;
using namespace tessel::tessel_message_imp;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

template <class ArrayType> Ref<ArrayType> NewArray()
{
   return Ref<ArrayType>(GetDataArrayPool<ArrayType>().ObtainObject());
}

template <typename T> void AddAll(AbstractDataArray & a, const std::vector<T> & items)
{
   for (const T & item : items) ASSERT_EQ(a.AddDataItem(&item, sizeof(item)), B_NO_ERROR);
}

std::vector<uint8> FlattenArray(const AbstractDataArray & a, uint32 maxItems = 0xFFFFFFFF)
{
   std::vector<uint8> buf(a.FlattenedSize() + 8, 0xEE);
   a.Flatten(buf.data(), maxItems);
   return buf;
}

String TextOf(const AbstractDataArray & a, uint32 depthLimit = 0xFFFFFFFF, int indent = 0)
{
   String s;
   a.AddToString(s, depthLimit, indent);
   return s;
}

Ref<FlatCountable> NewBuffer(std::vector<uint8> bytes)
{
   return Ref<FlatCountable>(GetByteBufferFromPool(static_cast<uint32>(bytes.size()), bytes.data()));
}

} // namespace

TEST(MessageDataArrays, AddChecksTheItemSizeAndNullAddsTheDefault)
{
   Int32DataArray ints;
   const int64 wide = 5;
   EXPECT_EQ(ints.AddDataItem(&wide, sizeof(wide)), B_BAD_ARGUMENT);
   EXPECT_EQ(ints.GetNumItems(), 0u);
   EXPECT_EQ(ints.AddDataItem(nullptr, sizeof(int32)), B_NO_ERROR);
   EXPECT_EQ(ints.PrependDataItem(nullptr, 2), B_BAD_ARGUMENT);
   ASSERT_EQ(ints.GetNumItems(), 1u);
   EXPECT_EQ(ints.GetItems()[0], 0);

   RectDataArray rects;
   EXPECT_EQ(rects.AddDataItem(nullptr, sizeof(Rect)), B_NO_ERROR);
   EXPECT_EQ(rects.GetItems()[0], Rect(0, 0, -1, -1));

   StringDataArray strings;
   EXPECT_EQ(strings.PrependDataItem(nullptr, sizeof(String)), B_NO_ERROR);
   EXPECT_EQ(strings.GetItems()[0], String());
}

TEST(MessageDataArrays, IndexPastTheEndIsRefused)
{
   Int16DataArray a;
   AddAll<int16>(a, {1, 2});
   const void * p = nullptr;
   EXPECT_EQ(a.FindDataItem(2, &p), B_DATA_NOT_FOUND);
   EXPECT_EQ(a.RemoveDataItem(2), B_BAD_ARGUMENT);
   const int16 v = 9;
   EXPECT_EQ(a.ReplaceDataItem(2, &v, sizeof(v)), B_BAD_ARGUMENT);
   EXPECT_EQ(a.ReplaceDataItem(1, &v, 4), B_BAD_ARGUMENT);
   EXPECT_EQ(a.ReplaceDataItem(1, &v, sizeof(v)), B_NO_ERROR);
   ASSERT_EQ(a.FindDataItem(1, &p), B_NO_ERROR);
   EXPECT_EQ(*static_cast<const int16 *>(p), 9);
   EXPECT_EQ(a.RemoveDataItem(0), B_NO_ERROR);
   EXPECT_EQ(a.GetItems()[0], 9);
}

// The queue keeps three items inside the array; the fourth needs heap storage.
TEST(MessageDataArrays, AddThatCannotGrowKeepsTheItems)
{
   Int32DataArray a;
   AddAll<int32>(a, {1, 2, 3});
   FailingAllocator::FailNextAllocations(1);
   const int32 four = 4;
   EXPECT_EQ(a.AddDataItem(&four, sizeof(four)), B_OUT_OF_MEMORY);
   FailingAllocator::Reset();
   ASSERT_EQ(a.GetNumItems(), 3u);
   EXPECT_EQ(a.GetItems()[2], 3);
}

TEST(MessageDataArrays, ChecksumsFollowTheirItemRules)
{
   Int32DataArray empty;
   EXPECT_EQ(empty.CalculateChecksum(false), 0x4C4F4E47u);

   int x, y;
   PointerDataArray ptrs;
   AddAll<void *>(ptrs, {&x, &y, nullptr});
   EXPECT_EQ(ptrs.CalculateChecksum(false), 0x504E5452u + 3);

   Int32DataArray ints;
   AddAll<int32>(ints, {10, -3});
   EXPECT_EQ(ints.CalculateChecksum(false), 0x4C4F4E47u + 2 + 10 + (2 * static_cast<uint32>(-3)));

   Int8DataArray bytes;
   AddAll<int8>(bytes, {-1});
   EXPECT_EQ(bytes.CalculateChecksum(false), 0x42595445u + 1 + 0xFFFFFFFFu);   // sign-extended

   BoolDataArray bools;
   AddAll<bool>(bools, {false, true});
   EXPECT_EQ(bools.CalculateChecksum(false), 0x424F4F4Cu + 2 + 0 + 2);

   StringDataArray strings;
   AddAll<String>(strings, {String("abc"), String("")});
   EXPECT_EQ(strings.CalculateChecksum(false), 0x43535452u + 2 + CalculateHashCode("abc", 3) + (2 * CalculateHashCode("", 0)));

   const int64 big = 0x0102030405060708LL;
   const uint8 bigBytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
   Int64DataArray longs;
   AddAll<int64>(longs, {big});
   EXPECT_EQ(longs.CalculateChecksum(false), 0x4C4C4E47u + 1 + CalculateHashCode(bigBytes, 8));

   const float one = 1.0f;
   const uint8 oneBytes[] = {0, 0, 0x80, 0x3F};
   PointDataArray points;
   AddAll<Point>(points, {Point(one, 0.0f)});
   EXPECT_EQ(points.CalculateChecksum(false), 0x42504E54u + 1 + CalculateHashCode(oneBytes, 4) + (3 * CalculateHashCode("\0\0\0\0", 4)));

   ByteBufferDataArray raw;
   AddAll<Ref<FlatCountable> >(raw, {NewBuffer({1, 2}), Ref<FlatCountable>()});
   const uint8 rawBytes[] = {1, 2};
   EXPECT_EQ(raw.CalculateChecksum(false), 0x52415754u + 2 + CalculateHashCode(rawBytes, 2));
}

TEST(MessageDataArrays, FloatsCompareAsNumbers)
{
   FloatDataArray plusZero, minusZero;
   AddAll<float>(plusZero, {0.0f});
   AddAll<float>(minusZero, {-0.0f});
   EXPECT_EQ(plusZero.CalculateChecksum(false), minusZero.CalculateChecksum(false));
   EXPECT_TRUE(plusZero.IsEqualTo(&minusZero));

   FloatDataArray nan;
   AddAll<float>(nan, {std::numeric_limits<float>::quiet_NaN()});
   EXPECT_FALSE(nan.IsEqualTo(&nan));

   // A point is equal to the very same stored item, even with a NaN in it.
   PointDataArray points;
   AddAll<Point>(points, {Point(std::numeric_limits<float>::quiet_NaN(), 1.0f)});
   EXPECT_TRUE(points.IsEqualTo(&points));
   const AbstractDataArrayRef copy = points.Clone();
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_FALSE(points.IsEqualTo(copy.GetObjectPointer()));
}

TEST(MessageDataArrays, EqualityNeedsTheSameClass)
{
   Int32DataArray ints;
   FloatDataArray floats;
   AddAll<int32>(ints, {0});
   AddAll<float>(floats, {0.0f});
   EXPECT_FALSE(ints.IsEqualTo(&floats));
   EXPECT_FALSE(ints.IsEqualTo(nullptr));

   ByteBufferDataArray a, b;
   AddAll<Ref<FlatCountable> >(a, {NewBuffer({1, 2}), Ref<FlatCountable>()});
   AddAll<Ref<FlatCountable> >(b, {NewBuffer({1, 2}), Ref<FlatCountable>()});
   EXPECT_TRUE(a.IsEqualTo(&b));                 // equal bytes, and two empty references
   ByteBufferDataArray c;
   AddAll<Ref<FlatCountable> >(c, {NewBuffer({1, 2}), NewBuffer({})});
   EXPECT_FALSE(a.IsEqualTo(&c));                // an empty and a non-empty reference
}

TEST(MessageDataArrays, TextShowsOneLinePerItem)
{
   Int8DataArray bytes;
   AddAll<int8>(bytes, {-1});
   EXPECT_EQ(TextOf(bytes, 0, 2), String("      0. [-1]\n"));

   BoolDataArray bools;
   AddAll<bool>(bools, {true, false});
   EXPECT_EQ(TextOf(bools), String("    0. [1]\n    1. [0]\n"));

   Int64DataArray longs;
   AddAll<int64>(longs, {-5000000000LL});
   EXPECT_EQ(TextOf(longs), String("    0. [-5000000000]\n"));

   DoubleDataArray doubles;
   AddAll<double>(doubles, {1.5});
   EXPECT_EQ(TextOf(doubles), String("    0. [1.500000]\n"));

   PointDataArray points;
   AddAll<Point>(points, {Point(1, 2)});
   EXPECT_EQ(TextOf(points), String("    0. Point: x=1.000000 y=2.000000\n"));

   RectDataArray rects;
   AddAll<Rect>(rects, {Rect(1, 2, 3, 4)});
   EXPECT_EQ(TextOf(rects), String("    0. Rect: leftTop=(1.000000,2.000000) rightBottom=(3.000000,4.000000)\n"));

   StringDataArray strings;
   AddAll<String>(strings, {String("hi")});
   EXPECT_EQ(TextOf(strings), String("    0. [hi]\n"));

   ByteBufferDataArray raw;
   AddAll<Ref<FlatCountable> >(raw, {NewBuffer({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAB, 0xCD}), NewBuffer({}), Ref<FlatCountable>()});
   EXPECT_EQ(TextOf(raw), String("    0. [flattenedSize=12] [00 01 02 03 04 05 06 07 08 09]\n"
                                 "    1. [flattenedSize=0] \n"
                                 "    2. [NULL]\n"));
}

TEST(MessageDataArrays, NestedMessageTextFollowsTheDepthLimit)
{
   MessageRef inner = GetMessageFromPool(0x41424344);
   ASSERT_TRUE(inner->AddInt32("x", 1).IsOK());

   MessageDataArray msgs;
   AddAll<MessageRef>(msgs, {inner, MessageRef()});
   EXPECT_EQ(TextOf(msgs, 0), String("    0. [what='ABCD' (1094861636/0x41424344), flattenedSize=30, numFields=1]\n"
                                     "    1. [NULL]\n"));

   const String deeper = TextOf(msgs, 1);
   EXPECT_NE(deeper.IndexOf("\n   Message:  what='ABCD'"), -1);   // the nested dump, three spaces further in
   EXPECT_NE(deeper.IndexOf("      0. [1]\n"), -1);
}

TEST(MessageDataArrays, SortUsesEachTypesOrder)
{
   StringDataArray strings;
   AddAll<String>(strings, {String("b"), String("B"), String("a")});
   strings.Sort(0, 0xFFFFFFFF);
   EXPECT_EQ(strings.GetItems()[0], String("B"));
   EXPECT_EQ(strings.GetItems()[1], String("a"));
   EXPECT_EQ(strings.GetItems()[2], String("b"));

   PointDataArray points;
   AddAll<Point>(points, {Point(1, 2), Point(1, 1), Point(0, 5)});
   points.Sort(0, 0xFFFFFFFF);
   EXPECT_EQ(points.GetItems()[0], Point(0, 5));
   EXPECT_EQ(points.GetItems()[1], Point(1, 1));
   EXPECT_EQ(points.GetItems()[2], Point(1, 2));

   Int32DataArray ints;
   AddAll<int32>(ints, {5, 4, 3, 2, 1});
   ints.Sort(1, 4);                              // only [1, 4)
   EXPECT_EQ(ints.GetItems()[0], 5);
   EXPECT_EQ(ints.GetItems()[1], 2);
   EXPECT_EQ(ints.GetItems()[3], 4);
   EXPECT_EQ(ints.GetItems()[4], 1);

   BoolDataArray bools;
   AddAll<bool>(bools, {true, false});
   bools.Sort(0, 99);
   EXPECT_FALSE(bools.GetItems()[0]);
}

TEST(MessageDataArrays, CloneCopiesValuesAndSharesObjects)
{
   MessageRef nested = GetMessageFromPool(1);
   const Ref<MessageDataArray> msgs = NewArray<MessageDataArray>();
   AddAll<MessageRef>(*msgs, {nested});
   const AbstractDataArrayRef msgsClone = msgs->Clone();
   ASSERT_TRUE(msgsClone.GetObjectPointer() != nullptr);
   ASSERT_TRUE(nested->AddInt32("seen", 1).IsOK());
   const MessageRef viaClone(static_cast<MessageDataArray *>(msgsClone.GetObjectPointer())->GetItems()[0]);
   EXPECT_EQ(viaClone->GetNumNames(), 1u);

   Int32DataArray ints;
   AddAll<int32>(ints, {1, 2});
   const AbstractDataArrayRef intsClone = ints.Clone();
   const int32 nine = 9;
   ASSERT_EQ(ints.ReplaceDataItem(0, &nine, sizeof(nine)), B_NO_ERROR);
   EXPECT_EQ(static_cast<Int32DataArray *>(intsClone.GetObjectPointer())->GetItems()[0], 1);

   ByteBufferDataArray raw;
   raw.SetTypeCode(0x41424344);
   const AbstractDataArrayRef rawClone = raw.Clone();
   EXPECT_EQ(rawClone->TypeCode(), 0x41424344u);
}

TEST(MessageDataArrays, ObjectArraysHandOutTheirObjects)
{
   const Ref<FlatCountable> buf = NewBuffer({1});
   ByteBufferDataArray raw;
   AddAll<Ref<FlatCountable> >(raw, {buf});
   EXPECT_EQ(raw.GetItemAtAsRefCountableRef(0).GetObjectPointer(), buf.GetObjectPointer());

   Int32DataArray ints;
   AddAll<int32>(ints, {1});
   EXPECT_FALSE(ints.GetItemAtAsRefCountableRef(0));
}

TEST(MessageDataArrays, FlattenStopsAtTheMaximumItemCount)
{
   StringDataArray strings;
   AddAll<String>(strings, {String("a"), String("bc")});
   EXPECT_EQ(strings.FlattenedSize(), 4u + (4 + 2) + (4 + 3));
   const std::vector<uint8> one = FlattenArray(strings, 1);
   EXPECT_EQ(std::vector<uint8>(one.begin(), one.begin() + 10), (std::vector<uint8>{1, 0, 0, 0, 2, 0, 0, 0, 'a', 0}));
   EXPECT_EQ(one[10], 0xEE);

   Int16DataArray shorts;
   AddAll<int16>(shorts, {1, 2, 3});
   const std::vector<uint8> two = FlattenArray(shorts, 2);
   EXPECT_EQ(std::vector<uint8>(two.begin(), two.begin() + 5), (std::vector<uint8>{1, 0, 2, 0, 0xEE}));
}

TEST(MessageDataArrays, InMemoryOnlyArraysRefuseToDecode)
{
   int x;
   PointerDataArray ptrs;
   AddAll<void *>(ptrs, {&x});
   const uint8 bytes[8] = {0};
   EXPECT_EQ(ptrs.Unflatten(bytes, sizeof(bytes)), B_UNIMPLEMENTED);
   EXPECT_EQ(ptrs.GetNumItems(), 0u);

   TagDataArray tags;
   AddAll<Ref<RefCountable> >(tags, {Ref<RefCountable>(NewBuffer({1}))});
   EXPECT_EQ(tags.Unflatten(bytes, sizeof(bytes)), B_UNIMPLEMENTED);
   EXPECT_EQ(tags.GetNumItems(), 0u);
   EXPECT_FALSE(tags.IsFlattenable());
   EXPECT_FALSE(ptrs.IsFlattenable());
}

TEST(MessageDataArrays, UnflattenReplacesOldItems)
{
   Int32DataArray ints;
   AddAll<int32>(ints, {7, 8, 9, 10});
   const uint8 bytes[] = {1, 0, 0, 0, 2, 0, 0, 0};
   ASSERT_EQ(ints.Unflatten(bytes, sizeof(bytes)), B_NO_ERROR);
   ASSERT_EQ(ints.GetNumItems(), 2u);
   EXPECT_EQ(ints.GetItems()[0], 1);
   EXPECT_EQ(ints.GetItems()[1], 2);
}

TEST(MessageDataArrays, PooledArrayComesBackEmpty)
{
   ObjectPool<StringDataArray, 4096> & pool = GetDataArrayPool<StringDataArray>();
   StringDataArray * first;
   {
      Ref<StringDataArray> a(pool.ObtainObject());
      first = a.GetObjectPointer();
      AddAll<String>(*a, {String("one"), String("two"), String("three"), String("four")});
   }
   Ref<StringDataArray> b(pool.ObtainObject());
   EXPECT_EQ(b.GetObjectPointer(), first);       // the recycled array is handed out again
   EXPECT_EQ(b->GetNumItems(), 0u);
}
