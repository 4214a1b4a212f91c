#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

using namespace tessel;
using namespace tessel::tessel_message_imp;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

std::vector<uint8> FlattenToVector(const Message & msg)
{
   std::vector<uint8> buf(msg.FlattenedSize());
   msg.Flatten(buf.data());
   return buf;
}

std::vector<std::string> FieldNames(const Message & m, uint32 typeCode = B_ANY_TYPE, uint32 flags = 0)
{
   std::vector<std::string> ret;
   for (MessageFieldNameIterator it(m, typeCode, flags); it.HasData(); it++) ret.push_back(it.GetFieldName().Cstr());
   return ret;
}

std::vector<int32> Int32s(const Message & m, const char * name)
{
   std::vector<int32> ret;
   int32 v;
   for (uint32 i = 0; m.FindInt32(name, i, v).IsOK(); i++) ret.push_back(v);
   return ret;
}

uint32 FieldChecksum(const Message & m, const char * name)
{
   const MessageField * f = m.GetMessageField(name, B_ANY_TYPE);
   return f ? f->CalculateChecksum(false) : 0;
}

String Fmt(uint32 v)
{
   char buf[16];
   snprintf(buf, sizeof(buf), "%u", v);
   return String(buf);
}

Ref<FlatCountable> NewBuffer(std::vector<uint8> bytes)
{
   return Ref<FlatCountable>(GetByteBufferFromPool(static_cast<uint32>(bytes.size()), bytes.data()));
}

// A flattenable object that claims whatever type code it is given.
class FakeFlat : public FlatCountable
{
public:
   explicit FakeFlat(uint32 typeCode) : _typeCode(typeCode) {}
   virtual bool IsFixedSize() const {return true;}
   virtual uint32 TypeCode() const {return _typeCode;}
   virtual uint32 FlattenedSize() const {return 2;}
   virtual void Flatten(uint8 * buf) const {buf[0] = 'o'; buf[1] = 'k';}
   virtual status_t Unflatten(const uint8 *, uint32) {return B_NO_ERROR;}

private:
   uint32 _typeCode;
};

} // namespace

// ---------------------------------------------------------------- getting Messages

TEST(Message, PoolHandsOutEmptyMessagesAndTakesThemBack)
{
   Message * first;
   {
      MessageRef m = GetMessageFromPool(0x1234);
      ASSERT_TRUE(m.GetObjectPointer() != nullptr);
      EXPECT_EQ(m->what, 0x1234u);
      ASSERT_TRUE(m->AddInt32("x", 1).IsOK());
      ASSERT_TRUE(m->AddInt32("x", 2).IsOK());
      first = m.GetObjectPointer();
   }
   const MessageRef again = GetMessageFromPool();
   EXPECT_EQ(again.GetObjectPointer(), first);   // recycled, and reset
   EXPECT_EQ(again->what, 0u);
   EXPECT_EQ(again->GetNumNames(), 0u);

   EXPECT_FALSE(GetEmptyMessageRef().IsCounting());
   EXPECT_EQ(GetEmptyMessageRef()->GetNumNames(), 0u);
}

TEST(Message, CopyFromPoolOwnsItsArraysButSharesNestedMessages)
{
   Message source(5);
   MessageRef nested = GetMessageFromPool(6);
   ASSERT_TRUE(source.AddInt32("a", 1).IsOK());
   ASSERT_TRUE(source.AddInt32("a", 2).IsOK());
   ASSERT_TRUE(source.AddMessage("m", nested).IsOK());

   const MessageRef copy = GetMessageFromPool(source);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_TRUE(*copy == source);
   EXPECT_NE(copy->GetMessageField("a", B_INT32_TYPE)->GetArray(), source.GetMessageField("a", B_INT32_TYPE)->GetArray());

   ASSERT_TRUE(nested->AddString("seen", "yes").IsOK());
   MessageRef viaCopy;
   ASSERT_EQ(copy->FindMessage("m", 0, viaCopy), B_NO_ERROR);
   EXPECT_EQ(viaCopy.GetObjectPointer(), nested.GetObjectPointer());
}

TEST(Message, LightweightCopySharesArraysUntilMadePrivate)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("list", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("list", 2).IsOK());
   ASSERT_TRUE(m.AddInt32("one", 1).IsOK());

   const MessageRef light = GetLightweightCopyOfMessageFromPool(m);
   ASSERT_TRUE(light->AddInt32("list", 3).IsOK());
   EXPECT_EQ(Int32s(m, "list"), (std::vector<int32>{1, 2, 3}));
   ASSERT_TRUE(light->AddInt32("one", 2).IsOK());
   EXPECT_EQ(Int32s(m, "one"), (std::vector<int32>{1}));        // single items are never shared

   ASSERT_EQ(light->EnsureFieldIsPrivate("list"), B_NO_ERROR);
   ASSERT_TRUE(light->AddInt32("list", 4).IsOK());
   EXPECT_EQ(Int32s(m, "list"), (std::vector<int32>{1, 2, 3}));
   EXPECT_EQ(light->EnsureFieldIsPrivate("nope"), B_DATA_NOT_FOUND);
}

// ---------------------------------------------------------------- adding

TEST(Message, AddingToAFieldOfAnotherTypeIsRefused)
{
   Message m;
   ASSERT_TRUE(m.AddString("s", "x").IsOK());
   ASSERT_TRUE(m.AddInt32("a", 1).IsOK());
   EXPECT_EQ(m.AddInt32("s", 5), B_TYPE_MISMATCH);
   EXPECT_EQ(m.GetNumValuesInName("s"), 1u);
   EXPECT_EQ(m.GetFieldTypeForName("s", 0), B_STRING_TYPE);

   ASSERT_TRUE(m.AddBool("new", true).IsOK());
   EXPECT_EQ(FieldNames(m), (std::vector<std::string>{"s", "a", "new"}));
}

TEST(Message, EveryTypeIsFoundAgain)
{
   Message m;
   int target = 0;
   MessageRef nested = GetMessageFromPool(9);
   const Ref<RefCountable> tag(NewBuffer({1}));
   ASSERT_TRUE(m.AddBool("b", true).IsOK());
   ASSERT_TRUE(m.AddInt8("i8", -8).IsOK());
   ASSERT_TRUE(m.AddInt16("i16", -16).IsOK());
   ASSERT_TRUE(m.AddInt32("i32", -32).IsOK());
   ASSERT_TRUE(m.AddInt64("i64", -64).IsOK());
   ASSERT_TRUE(m.AddFloat("f", 1.5f).IsOK());
   ASSERT_TRUE(m.AddDouble("d", 2.5).IsOK());
   ASSERT_TRUE(m.AddPointer("p", &target).IsOK());
   ASSERT_TRUE(m.AddPoint("pt", Point(1, 2)).IsOK());
   ASSERT_TRUE(m.AddRect("r", Rect(1, 2, 3, 4)).IsOK());
   ASSERT_TRUE(m.AddString("s", "str").IsOK());
   ASSERT_TRUE(m.AddMessage("m", nested).IsOK());
   ASSERT_TRUE(m.AddTag("t", tag).IsOK());

   bool b = false; int8 i8 = 0; int16 i16 = 0; int32 i32 = 0; int64 i64 = 0; float f = 0; double d = 0; void * p = nullptr;
   Point pt; Rect r; String s; MessageRef mr; Ref<RefCountable> t;
   EXPECT_EQ(m.FindBool("b", 0, b), B_NO_ERROR);       EXPECT_TRUE(b);
   EXPECT_EQ(m.FindInt8("i8", 0, i8), B_NO_ERROR);     EXPECT_EQ(i8, -8);
   EXPECT_EQ(m.FindInt16("i16", 0, i16), B_NO_ERROR);  EXPECT_EQ(i16, -16);
   EXPECT_EQ(m.FindInt32("i32", 0, i32), B_NO_ERROR);  EXPECT_EQ(i32, -32);
   EXPECT_EQ(m.FindInt64("i64", 0, i64), B_NO_ERROR);  EXPECT_EQ(i64, -64);
   EXPECT_EQ(m.FindFloat("f", 0, f), B_NO_ERROR);      EXPECT_EQ(f, 1.5f);
   EXPECT_EQ(m.FindDouble("d", 0, d), B_NO_ERROR);     EXPECT_EQ(d, 2.5);
   EXPECT_EQ(m.FindPointer("p", 0, p), B_NO_ERROR);    EXPECT_EQ(p, &target);
   EXPECT_EQ(m.FindPoint("pt", 0, pt), B_NO_ERROR);    EXPECT_EQ(pt, Point(1, 2));
   EXPECT_EQ(m.FindRect("r", 0, r), B_NO_ERROR);       EXPECT_EQ(r, Rect(1, 2, 3, 4));
   EXPECT_EQ(m.FindString("s", 0, s), B_NO_ERROR);     EXPECT_EQ(s, String("str"));
   EXPECT_EQ(m.FindMessage("m", 0, mr), B_NO_ERROR);   EXPECT_EQ(mr.GetObjectPointer(), nested.GetObjectPointer());
   EXPECT_EQ(m.FindTag("t", 0, t), B_NO_ERROR);        EXPECT_EQ(t, tag);

   // A finder of the wrong type, a missing name or a missing index finds nothing.
   EXPECT_EQ(m.FindInt16("i32", 0, i16), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.FindInt32("nothing", 0, i32), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.FindString("s", 1, s), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.FindPoint("r", 0, pt), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.FindInt32("i32", 1, i32), B_BAD_ARGUMENT);   // a single-item field has only index 0
   EXPECT_EQ(i32, -32);

   Message copied;
   EXPECT_EQ(m.FindMessage("m", 0, copied), B_NO_ERROR);
   EXPECT_EQ(copied.what, 9u);
}

TEST(Message, ObjectAddersRefuseNullAndMisdeclaredObjects)
{
   Message m;
   EXPECT_EQ(m.AddMessage("m", MessageRef()), B_BAD_ARGUMENT);
   EXPECT_EQ(m.AddTag("t", Ref<RefCountable>()), B_BAD_ARGUMENT);
   EXPECT_EQ(m.AddFlat("f", Ref<FlatCountable>()), B_BAD_ARGUMENT);
   EXPECT_EQ(m.AddFlatAux("f", Ref<FlatCountable>(), B_RAW_TYPE, false), B_TYPE_MISMATCH);
   EXPECT_EQ(m.GetNumNames(), 0u);

   // An object reference stored under a value type code was read back as that
   // value: under "CSTR" the 8-byte reference was copied as a String object,
   // reading past it and following garbage pointers. Such codes are refused.
   EXPECT_EQ(m.AddFlat("f", Ref<FlatCountable>(new FakeFlat(B_POINT_TYPE))), B_TYPE_MISMATCH);
   EXPECT_EQ(m.AddFlat("f", Ref<FlatCountable>(new FakeFlat(B_STRING_TYPE))), B_TYPE_MISMATCH);
   EXPECT_EQ(m.AddFlat("f", Ref<FlatCountable>(new FakeFlat(B_INT64_TYPE))), B_TYPE_MISMATCH);
   EXPECT_EQ(m.AddFlat("f", Ref<FlatCountable>(new FakeFlat(B_MESSAGE_TYPE))), B_BAD_ARGUMENT);
   EXPECT_EQ(m.AddFlatAux("f", NewBuffer({1}), B_STRING_TYPE, false), B_TYPE_MISMATCH);
   EXPECT_EQ(m.AddFlatAux("f", NewBuffer({1}), B_MESSAGE_TYPE, false), B_TYPE_MISMATCH);
   EXPECT_EQ(m.GetNumNames(), 0u);

   // Routed by type code: a Message to a message field, others to a field of their own code.
   ASSERT_EQ(m.AddFlat("msg", Ref<FlatCountable>(GetMessageFromPool(4))), B_NO_ERROR);
   EXPECT_EQ(m.GetFieldTypeForName("msg", 0), B_MESSAGE_TYPE);
   ASSERT_EQ(m.AddFlat("obj", Ref<FlatCountable>(new FakeFlat(0x6F626A31))), B_NO_ERROR);
   EXPECT_EQ(m.GetFieldTypeForName("obj", 0), 0x6F626A31u);
   ASSERT_EQ(m.PrependFlat("raw", NewBuffer({2})), B_NO_ERROR);
   ASSERT_EQ(m.PrependFlat("raw", NewBuffer({1})), B_NO_ERROR);
   const uint8 * bytes = nullptr;
   uint32 n = 0;
   ASSERT_EQ(m.FindData("raw", B_RAW_TYPE, 0, reinterpret_cast<const void **>(&bytes), &n), B_NO_ERROR);
   EXPECT_EQ(n, 1u);
   EXPECT_EQ(bytes[0], 1);
}

TEST(Message, TwoInt32sMakeAFieldWithTheirChecksum)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("x", 10).IsOK());
   uint32 type = 0, count = 0;
   bool fixed = false;
   ASSERT_EQ(m.GetInfo("x", &type, &count, &fixed), B_NO_ERROR);
   EXPECT_EQ(type, B_INT32_TYPE);
   EXPECT_EQ(count, 1u);
   EXPECT_TRUE(fixed);
   EXPECT_EQ(FieldChecksum(m, "x"), 0x4C4F4E47u + 1 + 10);

   ASSERT_TRUE(m.AddInt32("x", 20).IsOK());
   ASSERT_EQ(m.GetInfo("x", nullptr, &count), B_NO_ERROR);
   EXPECT_EQ(count, 2u);
   EXPECT_EQ(FieldChecksum(m, "x"), 0x4C4F4E47u + 2 + 10 + (2 * 20));
   EXPECT_EQ(m.GetInfo("y"), B_DATA_NOT_FOUND);

   ASSERT_TRUE(m.AddString("s", "a").IsOK());
   ASSERT_EQ(m.GetInfo("s", nullptr, nullptr, &fixed), B_NO_ERROR);
   EXPECT_FALSE(fixed);
}

// Appending many items at once: onto an empty field, one holding a single
// item, and an array whose ring storage wraps; from unaligned bytes.
TEST(Message, AddDataAppendsArraysWholeAndInOrder)
{
   std::vector<int32> values(1000);
   for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<int32>(i * 7 - 300);
   std::vector<uint8> unaligned(1 + values.size() * sizeof(int32));
   memcpy(unaligned.data() + 1, values.data(), values.size() * sizeof(int32));

   for (uint32 before : {0u, 1u, 5u})
   {
      Message m;
      std::vector<int32> expected;
      for (uint32 i = 0; i < before; i++)
      {
         // Prepending first leaves the array's storage ring wrapped.
         ASSERT_EQ(m.PrependInt32("x", -static_cast<int32>(i) - 1), B_NO_ERROR);
         expected.insert(expected.begin(), -static_cast<int32>(i) - 1);
      }
      ASSERT_EQ(m.AddData("x", B_INT32_TYPE, unaligned.data() + 1, static_cast<uint32>(values.size() * sizeof(int32))), B_NO_ERROR);
      ASSERT_EQ(m.AddData("x", B_INT32_TYPE, values.data(), 3 * sizeof(int32)), B_NO_ERROR);
      expected.insert(expected.end(), values.begin(), values.end());
      expected.insert(expected.end(), values.begin(), values.begin() + 3);
      EXPECT_EQ(Int32s(m, "x"), expected) << before << " items before";

      // And the same items come back through flatten and unflatten.
      std::vector<uint8> flat(m.FlattenedSize());
      m.Flatten(flat.data());
      Message back;
      ASSERT_EQ(back.Unflatten(flat.data(), static_cast<uint32>(flat.size())), B_NO_ERROR);
      EXPECT_EQ(Int32s(back, "x"), expected);
   }

   const Point points[] = {Point(1, 2), Point(3, 4), Point(5, 6)};
   Message m;
   ASSERT_EQ(m.AddData("p", B_POINT_TYPE, points, sizeof(points)), B_NO_ERROR);
   Point p;
   ASSERT_EQ(m.FindPoint("p", 2, p), B_NO_ERROR);
   EXPECT_EQ(p, Point(5, 6));
}

TEST(Message, AddDataCutsRawBytesIntoItems)
{
   Message m;
   const int32 values[] = {1, 2, 3};
   EXPECT_EQ(m.AddData("x", B_INT32_TYPE, values, 0), B_BAD_ARGUMENT);
   EXPECT_EQ(m.AddData("x", B_INT32_TYPE, values, 6), B_BAD_ARGUMENT);
   EXPECT_EQ(m.GetNumNames(), 0u);

   ASSERT_EQ(m.PrependData("x", B_INT32_TYPE, values, sizeof(values)), B_NO_ERROR);
   EXPECT_EQ(Int32s(m, "x"), (std::vector<int32>{3, 2, 1}));
   ASSERT_EQ(m.AddData("x", B_INT32_TYPE, nullptr, 8), B_NO_ERROR);    // default items
   EXPECT_EQ(Int32s(m, "x"), (std::vector<int32>{3, 2, 1, 0, 0}));

   // The caller's bytes need not be aligned.
   uint8 unaligned[1 + sizeof(double)] = {0};
   const double two = 2.0;
   memcpy(unaligned + 1, &two, sizeof(two));
   ASSERT_EQ(m.AddData("d", B_DOUBLE_TYPE, unaligned + 1, sizeof(double)), B_NO_ERROR);
   double d = 0;
   EXPECT_EQ(m.FindDouble("d", 0, d), B_NO_ERROR);
   EXPECT_EQ(d, 2.0);

   ASSERT_EQ(m.AddData("s", B_STRING_TYPE, "text", 1), B_NO_ERROR);
   ASSERT_EQ(m.AddData("s", B_STRING_TYPE, nullptr, 1), B_NO_ERROR);
   EXPECT_EQ(m.GetNumValuesInName("s"), 2u);

   ASSERT_EQ(m.AddData("rect", B_RECT_TYPE, nullptr, 2 * sizeof(Rect)), B_NO_ERROR);
   Rect r(1, 1, 1, 1);
   EXPECT_EQ(m.FindRect("rect", 1, r), B_NO_ERROR);
   EXPECT_EQ(r, Rect());

   ASSERT_EQ(m.AddData("raw", 0x41424344, "abc", 3), B_NO_ERROR);
   const void * raw = nullptr;
   uint32 n = 0;
   ASSERT_EQ(m.FindData("raw", B_ANY_TYPE, 0, &raw, &n), B_NO_ERROR);
   EXPECT_EQ(n, 3u);
   EXPECT_EQ(memcmp(raw, "abc", 3), 0);

   const MessageRef msgs[] = {GetMessageFromPool(1), MessageRef(), GetMessageFromPool(3)};
   EXPECT_EQ(m.AddData("m", B_MESSAGE_TYPE, nullptr, sizeof(MessageRef)), B_BAD_ARGUMENT);
   EXPECT_EQ(m.AddData("m", B_MESSAGE_TYPE, msgs, sizeof(msgs)), B_BAD_ARGUMENT);
   EXPECT_EQ(m.GetNumValuesInName("m"), 1u);    // the items before the null one stay
}

// ---------------------------------------------------------------- finding raw data

// An empty byte buffer is an ordinary raw item: the flattened form carries
// zero-length raw items and decodes them as empty buffers. FindData() used to
// answer "Type Mismatch" for one, so callers took a present field of the
// right type for a field of another type (a raw-value existence filter said
// "absent", a reader walking raw items stopped early).
TEST(Message, FindDataFindsAnEmptyRawItem)
{
   Message source;
   ASSERT_TRUE(source.AddFlat("raw", NewBuffer({})).IsOK());
   ASSERT_TRUE(source.AddFlat("raw", NewBuffer({7})).IsOK());
   std::vector<uint8> flat(source.FlattenedSize());
   source.Flatten(flat.data());

   Message m;
   ASSERT_TRUE(m.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK());
   for (const uint32 typeCode : {static_cast<uint32>(B_RAW_TYPE), static_cast<uint32>(B_ANY_TYPE)})
   {
      const void * p = nullptr;
      uint32 n = 99;
      ASSERT_EQ(m.FindData("raw", typeCode, 0, &p, &n), B_NO_ERROR);
      EXPECT_EQ(n, 0u);
      EXPECT_NE(p, nullptr);
      ASSERT_EQ(m.FindData("raw", typeCode, 1, &p, &n), B_NO_ERROR);
      ASSERT_EQ(n, 1u);
      EXPECT_EQ(*static_cast<const uint8 *>(p), 7);
   }

   Message single;
   ASSERT_TRUE(single.AddFlat("raw", NewBuffer({})).IsOK());
   void * w = nullptr;
   uint32 n = 99;
   ASSERT_EQ(single.FindDataPointer("raw", B_RAW_TYPE, 0, &w, &n), B_NO_ERROR);
   EXPECT_EQ(n, 0u);
}

TEST(Message, FindDataPointsAtTheStoredItem)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("x", 2).IsOK());
   ASSERT_TRUE(m.AddString("s", "hello").IsOK());
   ASSERT_TRUE(m.AddFlat("raw", NewBuffer({})).IsOK());

   const void * p = nullptr;
   uint32 n = 0;
   ASSERT_EQ(m.FindData("x", B_ANY_TYPE, 1, &p, &n), B_NO_ERROR);
   EXPECT_EQ(n, 4u);
   EXPECT_EQ(*static_cast<const int32 *>(p), 2);
   EXPECT_EQ(m.FindData("x", B_ANY_TYPE, 2, &p, &n), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.FindData("x", B_STRING_TYPE, 0, &p, &n), B_DATA_NOT_FOUND);

   ASSERT_EQ(m.FindData("s", B_ANY_TYPE, 0, &p, &n), B_NO_ERROR);
   EXPECT_EQ(n, 6u);
   EXPECT_STREQ(static_cast<const char *>(p), "hello");

   ASSERT_TRUE(m.AddFlat("obj", Ref<FlatCountable>(new FakeFlat(0x4F424A54))).IsOK());
   EXPECT_EQ(m.FindData("obj", B_ANY_TYPE, 0, &p, &n), B_TYPE_MISMATCH);   // an object that is not a buffer

   void * w = nullptr;
   ASSERT_EQ(m.FindDataPointer("x", B_INT32_TYPE, 0, &w, nullptr), B_NO_ERROR);
   *static_cast<int32 *>(w) = 42;
   EXPECT_EQ(Int32s(m, "x"), (std::vector<int32>{42, 2}));
}

// Asking "ANYT" for an int64 out of a bool field copied 8 bytes from a
// 1-byte item, reading past it; the copy is now cut to the item's size.
TEST(Message, FindDataItemAuxNeverCopiesMoreThanTheItem)
{
   Message m;
   ASSERT_TRUE(m.AddBool("b", true).IsOK());
   ASSERT_TRUE(m.AddBool("b", false).IsOK());
   int64 wide = -1;
   ASSERT_EQ(m.FindDataItemAux("b", 0, B_ANY_TYPE, &wide, sizeof(wide)), B_NO_ERROR);
   uint8 bytes[sizeof(wide)];
   memcpy(bytes, &wide, sizeof(wide));
   EXPECT_EQ(bytes[0], 1);                       // the bool itself
   for (uint32 i = 1; i < sizeof(bytes); i++) EXPECT_EQ(bytes[i], 0xFF) << "byte " << i << " was overwritten";
}

TEST(Message, FindFlatNeedsAFlattenableObject)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(m.AddTag("t", Ref<RefCountable>(new RefCountable)).IsOK());
   const Ref<FlatCountable> buf = NewBuffer({1, 2});
   ASSERT_TRUE(m.AddFlat("raw", buf).IsOK());
   ASSERT_TRUE(m.AddFlat("obj", Ref<FlatCountable>(new FakeFlat(0x6F626A31))).IsOK());

   Ref<FlatCountable> ret(NewBuffer({9}));
   EXPECT_EQ(m.FindFlat("x", 0, ret), B_TYPE_MISMATCH);
   EXPECT_FALSE(ret);
   EXPECT_EQ(m.FindFlat("t", 0, ret), B_TYPE_MISMATCH);
   EXPECT_EQ(m.FindFlat("raw", 1, ret), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.FindFlat("raw", 0, ret), B_NO_ERROR);
   EXPECT_EQ(ret, buf);

   uint32 n = 0;
   const FlatCountable * obj = nullptr;
   const uint8 * bytes = m.FindFlatAux(m.GetMessageField("raw", B_ANY_TYPE), 0, n, &obj);
   ASSERT_TRUE(bytes != nullptr);
   EXPECT_EQ(n, 2u);
   EXPECT_EQ(bytes[1], 2);
   EXPECT_EQ(m.FindFlatAux(m.GetMessageField("obj", B_ANY_TYPE), 0, n, &obj), nullptr);
   EXPECT_TRUE(obj != nullptr);
   bytes = m.FindFlatAux(m.GetMessageField("x", B_ANY_TYPE), 0, n, &obj);
   ASSERT_TRUE(bytes != nullptr);
   EXPECT_EQ(obj, nullptr);
   EXPECT_EQ(n, 4u);
   EXPECT_EQ(m.FindFlatAux(m.GetMessageField("x", B_ANY_TYPE), 1, n, &obj), nullptr);
}

TEST(Message, NormalizedFieldDataIsOneContiguousRun)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("x", 2).IsOK());
   ASSERT_TRUE(m.PrependInt32("x", 0).IsOK());   // wraps the ring storage
   uint32 count = 0;
   const int32 * items = static_cast<const int32 *>(m.GetPointerToNormalizedFieldData("x", &count, B_INT32_TYPE));
   ASSERT_TRUE(items != nullptr);
   ASSERT_EQ(count, 3u);
   EXPECT_EQ(items[0], 0);
   EXPECT_EQ(items[1], 1);
   EXPECT_EQ(items[2], 2);
   EXPECT_EQ(m.GetPointerToNormalizedFieldData("x", &count, B_INT16_TYPE), nullptr);

   ASSERT_TRUE(m.AddInt16("one", 7).IsOK());
   EXPECT_EQ(*static_cast<const int16 *>(m.GetPointerToNormalizedFieldData("one", &count, B_ANY_TYPE)), 7);

   m.SortDataInField("x", 0, 0xFFFFFFFF);
   ASSERT_TRUE(m.AddInt32("y", 3).IsOK());
   ASSERT_TRUE(m.AddInt32("y", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("y", 2).IsOK());
   m.SortDataInField("y");
   EXPECT_EQ(Int32s(m, "y"), (std::vector<int32>{1, 2, 3}));
}

// ---------------------------------------------------------------- replacing and removing

TEST(Message, ReplaceAppendsOnlyWhenAllowed)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("x", 2).IsOK());

   EXPECT_EQ(m.ReplaceInt32(false, "x", 1, 20), B_NO_ERROR);
   EXPECT_EQ(m.ReplaceInt32(false, "x", 5, 9), B_BAD_ARGUMENT);
   EXPECT_EQ(m.ReplaceInt32(true, "x", 5, 30), B_NO_ERROR);
   EXPECT_EQ(Int32s(m, "x"), (std::vector<int32>{1, 20, 30}));

   EXPECT_EQ(m.ReplaceInt32(false, "missing", 0, 1), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.ReplaceInt32(true, "missing", 3, 1), B_NO_ERROR);
   EXPECT_EQ(Int32s(m, "missing"), (std::vector<int32>{1}));
   EXPECT_EQ(m.ReplaceString(true, "x", 0, "s"), B_TYPE_MISMATCH);
   EXPECT_EQ(m.ReplaceString(false, "x", 0, "s"), B_DATA_NOT_FOUND);

   ASSERT_TRUE(m.AddString("one", "a").IsOK());
   EXPECT_EQ(m.ReplaceString(false, "one", 1, "b"), B_BAD_ARGUMENT);
   EXPECT_EQ(m.ReplaceString(false, "one", 0, "b"), B_NO_ERROR);
   String s;
   EXPECT_EQ(m.FindString("one", 0, s), B_NO_ERROR);
   EXPECT_EQ(s, String("b"));

   EXPECT_EQ(m.ReplaceMessage(true, "m", 0, MessageRef()), B_BAD_ARGUMENT);
   EXPECT_EQ(m.ReplaceTag(true, "t", 0, Ref<RefCountable>()), B_BAD_ARGUMENT);
}

TEST(Message, ReplaceFlatRoutesByTheObjectsType)
{
   Message m;
   EXPECT_EQ(m.ReplaceFlat(true, "f", 0, Ref<FlatCountable>()), B_BAD_ARGUMENT);
   EXPECT_EQ(m.ReplaceFlat(false, "raw", 0, NewBuffer({1})), B_BAD_ARGUMENT);
   ASSERT_EQ(m.ReplaceFlat(true, "raw", 0, NewBuffer({1})), B_NO_ERROR);
   ASSERT_EQ(m.ReplaceFlat(true, "raw", 1, NewBuffer({2})), B_NO_ERROR);
   const Ref<FlatCountable> three = NewBuffer({3});
   ASSERT_EQ(m.ReplaceFlat(false, "raw", 1, three), B_NO_ERROR);
   Ref<FlatCountable> found;
   ASSERT_EQ(m.FindFlat("raw", 1, found), B_NO_ERROR);
   EXPECT_EQ(found, three);
   EXPECT_EQ(m.ReplaceFlat(false, "raw", 2, three), B_BAD_ARGUMENT);

   const MessageRef a = GetMessageFromPool(1), b = GetMessageFromPool(2);
   ASSERT_EQ(m.ReplaceFlat(true, "m", 0, Ref<FlatCountable>(a)), B_NO_ERROR);
   ASSERT_EQ(m.ReplaceFlat(false, "m", 0, Ref<FlatCountable>(b)), B_NO_ERROR);
   MessageRef got;
   ASSERT_EQ(m.FindMessage("m", 0, got), B_NO_ERROR);
   EXPECT_EQ(got, b);

   ASSERT_EQ(m.ReplaceFlatAux(true, "aux", 0, NewBuffer({1}), 0x41424344), B_NO_ERROR);
   EXPECT_EQ(m.GetFieldTypeForName("aux", 0), 0x41424344u);
   EXPECT_EQ(m.ReplaceFlatAux(false, "aux", 0, Ref<FlatCountable>(), B_ANY_TYPE), B_BAD_ARGUMENT);
   EXPECT_EQ(m.ReplaceFlatAux(false, "aux", 0, Ref<FlatCountable>(a), B_ANY_TYPE), B_NO_ERROR);
}

TEST(Message, ReplaceDataReplacesConsecutiveItems)
{
   Message m;
   const int32 initial[] = {1, 2, 3, 4};
   ASSERT_EQ(m.AddData("x", B_INT32_TYPE, initial, sizeof(initial)), B_NO_ERROR);
   const int32 patch[] = {20, 30};
   EXPECT_EQ(m.ReplaceData(false, "x", B_INT32_TYPE, 1, patch, sizeof(patch)), B_NO_ERROR);
   EXPECT_EQ(Int32s(m, "x"), (std::vector<int32>{1, 20, 30, 4}));
   EXPECT_EQ(m.ReplaceData(false, "x", B_ANY_TYPE, 3, patch, sizeof(patch)), B_BAD_ARGUMENT);   // the second item has no slot
   EXPECT_EQ(Int32s(m, "x"), (std::vector<int32>{1, 20, 30, 20}));
   EXPECT_EQ(m.ReplaceData(false, "x", B_INT32_TYPE, 0, patch, 3), B_BAD_ARGUMENT);
   EXPECT_EQ(m.ReplaceData(false, "y", B_INT32_TYPE, 0, patch, 4), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.ReplaceData(true, "y", B_INT32_TYPE, 0, patch, 4), B_NO_ERROR);
   EXPECT_EQ(m.ReplaceData(true, "s", B_STRING_TYPE, 0, "text", 5), B_NO_ERROR);
   EXPECT_EQ(m.ReplaceData(false, "x", B_INT32_TYPE, 0, nullptr, 4), B_NO_ERROR);   // a default item
   EXPECT_EQ(Int32s(m, "x")[0], 0);

   ASSERT_EQ(m.AddData("raw", B_RAW_TYPE, "ab", 2), B_NO_ERROR);
   EXPECT_EQ(m.ReplaceData(false, "raw", B_RAW_TYPE, 0, "xyz", 0), B_TYPE_MISMATCH);
   EXPECT_EQ(m.ReplaceData(false, "raw", B_RAW_TYPE, 0, "xyz", 3), B_NO_ERROR);
   const void * p = nullptr;
   uint32 n = 0;
   ASSERT_EQ(m.FindData("raw", B_RAW_TYPE, 0, &p, &n), B_NO_ERROR);
   EXPECT_EQ(n, 3u);
}

TEST(Message, RemovingTheLastItemRemovesTheField)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("a", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("b", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("b", 2).IsOK());
   EXPECT_EQ(m.RemoveData("a", 1), B_BAD_ARGUMENT);
   EXPECT_EQ(m.RemoveData("a", 0), B_NO_ERROR);
   EXPECT_EQ(m.GetNumNames(), 1u);
   EXPECT_EQ(m.RemoveData("b", 0), B_NO_ERROR);
   EXPECT_EQ(m.RemoveData("b", 5), B_BAD_ARGUMENT);
   EXPECT_EQ(m.RemoveData("b", 0), B_NO_ERROR);
   EXPECT_EQ(m.GetNumNames(), 0u);
   EXPECT_EQ(m.RemoveData("b", 0), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.RemoveName("b"), B_DATA_NOT_FOUND);
}

// ---------------------------------------------------------------- field information and iteration

TEST(Message, FieldQueriesFilterByType)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("a", 1).IsOK());
   ASSERT_TRUE(m.AddString("b", "x").IsOK());
   ASSERT_TRUE(m.AddInt32("c", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("c", 2).IsOK());

   EXPECT_EQ(m.GetNumNames(), 3u);
   EXPECT_EQ(m.GetNumNames(B_INT32_TYPE), 2u);
   EXPECT_EQ(m.GetNumNames(B_FLOAT_TYPE), 0u);
   EXPECT_EQ(m.GetNumValuesInName("c", B_INT32_TYPE), 2u);
   EXPECT_EQ(m.GetNumValuesInName("c", B_STRING_TYPE), 0u);
   EXPECT_EQ(m.GetFieldTypeForName("zz", 0x12345678), 0x12345678u);
   EXPECT_TRUE(m.GetMessageField("b", B_ANY_TYPE) != nullptr);
   EXPECT_EQ(m.GetMessageField("b", B_INT32_TYPE), nullptr);

   uint32 tc = 0;
   EXPECT_TRUE(m.GetMessageFieldAndTypeCode("c", 1, &tc) != nullptr);
   EXPECT_EQ(tc, B_INT32_TYPE);
   EXPECT_EQ(m.GetMessageFieldAndTypeCode("c", 2, &tc), nullptr);

   EXPECT_EQ(FieldNames(m, B_INT32_TYPE), (std::vector<std::string>{"a", "c"}));
   EXPECT_EQ(FieldNames(m, B_STRING_TYPE), (std::vector<std::string>{"b"}));
   EXPECT_EQ(FieldNames(m, B_ANY_TYPE, HTIT_FLAG_BACKWARDS), (std::vector<std::string>{"c", "b", "a"}));
   EXPECT_TRUE(FieldNames(m, B_RECT_TYPE).empty());

   EXPECT_EQ(Message::GetElementSize(B_RECT_TYPE), 16u);
   EXPECT_EQ(Message::GetElementSize(B_STRING_TYPE), sizeof(String));
   EXPECT_EQ(Message::GetElementSize(B_RAW_TYPE), 0u);

   m.Clear();
   EXPECT_EQ(m.GetNumNames(), 0u);
}

// ---------------------------------------------------------------- whole fields

TEST(Message, RenameKeepsOrWinsPositions)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("a", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("b", 2).IsOK());
   ASSERT_TRUE(m.AddInt32("c", 3).IsOK());

   EXPECT_EQ(m.Rename("a", "a"), B_NO_ERROR);
   EXPECT_EQ(m.Rename("zz", "y"), B_DATA_NOT_FOUND);
   EXPECT_EQ(m.Rename("c", "a"), B_NO_ERROR);     // replaces "a" in its place
   EXPECT_EQ(FieldNames(m), (std::vector<std::string>{"a", "b"}));
   EXPECT_EQ(Int32s(m, "a"), (std::vector<int32>{3}));
   EXPECT_EQ(m.Rename("a", "new"), B_NO_ERROR);   // a new name goes to the end
   EXPECT_EQ(FieldNames(m), (std::vector<std::string>{"b", "new"}));
}

TEST(Message, CopyShareAndMoveNameBetweenMessages)
{
   Message src, dst;
   ASSERT_TRUE(src.AddInt32("list", 1).IsOK());
   ASSERT_TRUE(src.AddInt32("list", 2).IsOK());
   ASSERT_TRUE(dst.AddInt32("other", 0).IsOK());

   EXPECT_EQ(src.CopyName("list", src, "list"), B_NO_ERROR);
   EXPECT_EQ(src.CopyName("nope", dst, "x"), B_DATA_NOT_FOUND);

   ASSERT_EQ(src.CopyName("list", dst, "copied"), B_NO_ERROR);
   ASSERT_EQ(src.ShareName("list", dst, "shared"), B_NO_ERROR);
   ASSERT_TRUE(src.AddInt32("list", 3).IsOK());
   EXPECT_EQ(Int32s(dst, "copied"), (std::vector<int32>{1, 2}));
   EXPECT_EQ(Int32s(dst, "shared"), (std::vector<int32>{1, 2, 3}));

   EXPECT_EQ(src.MoveName("list", src, "list"), B_NO_ERROR);
   ASSERT_EQ(src.MoveName("list", dst, "other"), B_NO_ERROR);   // replaces "other" in its place
   EXPECT_EQ(src.GetNumNames(), 0u);
   EXPECT_EQ(FieldNames(dst), (std::vector<std::string>{"other", "copied", "shared"}));
   EXPECT_EQ(Int32s(dst, "other"), (std::vector<int32>{1, 2, 3}));

   ASSERT_EQ(dst.MoveName("copied", dst, "renamed"), B_NO_ERROR);
   EXPECT_EQ(FieldNames(dst), (std::vector<std::string>{"other", "shared", "renamed"}));
}

TEST(Message, SwapNameExchangesOrMovesAField)
{
   Message a, b;
   ASSERT_TRUE(a.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(b.AddString("x", "b").IsOK());
   ASSERT_TRUE(a.AddInt32("only", 5).IsOK());

   EXPECT_EQ(a.SwapName("none", b), B_DATA_NOT_FOUND);
   EXPECT_EQ(a.SwapName("x", a), B_NO_ERROR);
   ASSERT_EQ(a.SwapName("x", b), B_NO_ERROR);
   EXPECT_EQ(a.GetFieldTypeForName("x", 0), B_STRING_TYPE);
   EXPECT_EQ(Int32s(b, "x"), (std::vector<int32>{1}));

   ASSERT_EQ(b.SwapName("only", a), B_NO_ERROR);
   EXPECT_EQ(a.GetNumValuesInName("only"), 0u);
   EXPECT_EQ(Int32s(b, "only"), (std::vector<int32>{5}));
}

// ---------------------------------------------------------------- whole Messages

TEST(Message, FieldOrderMattersToBytesButNotToEqualityOrChecksum)
{
   Message a(7), b(7);
   ASSERT_TRUE(a.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(a.AddString("y", "s").IsOK());
   ASSERT_TRUE(b.AddString("y", "s").IsOK());
   ASSERT_TRUE(b.AddInt32("x", 1).IsOK());

   EXPECT_TRUE(a == b);
   EXPECT_NE(FlattenToVector(a), FlattenToVector(b));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());

   b.what = 8;
   EXPECT_TRUE(a != b);
   b.what = 7;

   Message c(a);
   ASSERT_TRUE(c.AddBool("extra", true).IsOK());
   EXPECT_TRUE(a.FieldsAreSubsetOf(c, true));     // fields only c has are ignored
   EXPECT_FALSE(c.FieldsAreSubsetOf(a, true));
   EXPECT_TRUE(a != c);

   ASSERT_TRUE(b.AddInt32("x", 2).IsOK());
   EXPECT_FALSE(a.FieldsAreSubsetOf(b, false));   // item counts differ
   ASSERT_TRUE(c.ReplaceString(false, "y", 0, "t").IsOK());
   EXPECT_TRUE(a.FieldsAreSubsetOf(c, false));    // shallow: items not compared
   EXPECT_FALSE(a.FieldsAreSubsetOf(c, true));
}

TEST(Message, ChecksumFollowsTheFieldRule)
{
   Message m(100);
   ASSERT_TRUE(m.AddInt32("ab", 5).IsOK());
   const uint32 h = CalculateHashCode("ab", 2);
   EXPECT_EQ(m.CalculateChecksum(), 100 + h + (h * (0x4C4F4E47u + 1 + 5)));

   // Fields that are never flattened count only when asked for.
   int x;
   ASSERT_TRUE(m.AddPointer("p", &x).IsOK());
   EXPECT_EQ(m.CalculateChecksum(false), 100 + h + (h * (0x4C4F4E47u + 1 + 5)));
   const uint32 hp = CalculateHashCode("p", 1);
   EXPECT_EQ(m.CalculateChecksum(true), 100 + h + (h * (0x4C4F4E47u + 1 + 5)) + hp + (hp * (0x504E5452u + 1)));
}

TEST(Message, SwapAssignCloneAndCopyFrom)
{
   Message a(1), b(2);
   ASSERT_TRUE(a.AddInt32("a", 1).IsOK());
   a.SwapContents(b);
   EXPECT_EQ(a.what, 2u);
   EXPECT_EQ(a.GetNumNames(), 0u);
   EXPECT_EQ(Int32s(b, "a"), (std::vector<int32>{1}));

   Message * clone = b.Clone();
   ASSERT_TRUE(clone != nullptr);
   EXPECT_TRUE(*clone == b);
   delete clone;

   Message c;
   EXPECT_EQ(c.CopyFromImplementation(b), B_NO_ERROR);
   EXPECT_TRUE(c == b);

   // From another kind of flattenable object: by its flattened bytes.
   const std::vector<uint8> flat = FlattenToVector(b);
   ByteBuffer buf(static_cast<uint32>(flat.size()), flat.data());
   Message d;
   EXPECT_EQ(d.CopyFromImplementation(buf), B_NO_ERROR);
   EXPECT_TRUE(d == b);

   const Message & alias = a;
   a = alias;                                    // assigning a Message to itself changes nothing
   EXPECT_EQ(a.what, 2u);
   b = a;
   EXPECT_EQ(b.what, 2u);
   EXPECT_EQ(b.GetNumNames(), 0u);
}

TEST(Message, DumpShowsTheFieldsAndTheirItems)
{
   Message m(0x41424344);
   ASSERT_TRUE(m.AddInt32("x", 5).IsOK());
   ASSERT_TRUE(m.AddString("s", "a").IsOK());
   ASSERT_TRUE(m.AddString("s", "b").IsOK());

   const String expected = String("Message:  what='ABCD' (1094861636/0x41424344), entryCount=2, flatSize=")
      + Fmt(m.FlattenedSize()) + " checksum=" + Fmt(m.CalculateChecksum()) + "\n"
      + "  Entry: Name=[x], GetNumItems()=1, TypeCode()='LONG' (1280265799) flatSize=4 checksum=" + Fmt(FieldChecksum(m, "x")) + "\n"
      + "    0. [5]\n"
      + "  Entry: Name=[s], GetNumItems()=2, TypeCode()='CSTR' (1129534546) flatSize=16 checksum=" + Fmt(FieldChecksum(m, "s")) + "\n"
      + "    0. [a]\n"
      + "    1. [b]\n";
   EXPECT_EQ(m.ToString(), expected);

   String appended("prefix");
   m.AddToString(appended, 5, 2);
   EXPECT_TRUE(appended.StartsWith("prefix  Message:"));
   EXPECT_NE(appended.IndexOf("\n      0. [5]\n"), -1);
}

TEST(Message, DumpShowsUnprintableCodesAsQuestionMarks)
{
   EXPECT_TRUE(Message(0x01020304).ToString().StartsWith("Message:  what='\?\?\?\?' (16909060/0x1020304)"));
   EXPECT_TRUE(Message(0x41207E7F).ToString().StartsWith("Message:  what='A ~?'"));
}

TEST(Message, DumpOfNestedMessagesStopsAtTheDepthLimit)
{
   MessageRef inner = GetMessageFromPool(0x696E6E72);
   ASSERT_TRUE(inner->AddInt8("deep", 1).IsOK());
   Message outer(1);
   ASSERT_TRUE(outer.AddMessage("m", inner).IsOK());
   int x;
   ASSERT_TRUE(outer.AddPointer("p", &x).IsOK());
   ASSERT_TRUE(outer.AddTag("t", Ref<RefCountable>(NewBuffer({1}))).IsOK());

   const String shallow = outer.ToString(0);
   EXPECT_NE(shallow.IndexOf("    0. [what='innr' (1768844914/0x696e6e72), flattenedSize=30, numFields=1]\n"), -1);
   EXPECT_EQ(shallow.IndexOf("Name=[deep]"), -1);

   const String deep = outer.ToString();
   EXPECT_NE(deep.IndexOf("\n   Message:  what='innr'"), -1);
   EXPECT_NE(deep.IndexOf("\n     Entry: Name=[deep]"), -1);
   EXPECT_NE(deep.IndexOf("    0. [0x"), -1);                // the pointer
}

TEST(Message, PrintToStreamWritesTheDump)
{
   Message m(3);
   ASSERT_TRUE(m.AddBool("b", true).IsOK());
   FILE * f = tmpfile();
   ASSERT_TRUE(f != nullptr);
   m.PrintToStream(f);
   rewind(f);
   char buf[512] = {0};
   const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
   fclose(f);
   EXPECT_EQ(String(buf, static_cast<uint32>(n)), m.ToString());
}
