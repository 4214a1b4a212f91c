#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

using namespace tessel;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << (s.IsOK() ? "OK" : s.GetDescription());}
}

namespace {

const uint32 CUSTOM_TYPE = 0x41424344;   // 'ABCD': a type no item class knows

// Little-endian byte fixtures, built the way a peer would send them.
class Bytes
{
public:
   Bytes() {}
   Bytes(std::initializer_list<uint8> bytes) : _v(bytes) {}

   Bytes & U8(uint8 b) {_v.push_back(b); return *this;}
   Bytes & U32(uint32 w) {for (int i = 0; i < 4; i++) _v.push_back(static_cast<uint8>(w >> (8 * i))); return *this;}
   Bytes & Str(const char * s) {_v.insert(_v.end(), s, s + strlen(s) + 1); return *this;}   // with its NUL
   Bytes & Append(const Bytes & b) {_v.insert(_v.end(), b._v.begin(), b._v.end()); return *this;}

   uint32 Size() const {return static_cast<uint32>(_v.size());}
   const std::vector<uint8> & Vec() const {return _v;}

private:
   std::vector<uint8> _v;
};

Ref<FlatCountable> Buffer(std::initializer_list<uint8> bytes)
{
   const std::vector<uint8> v(bytes);
   return Ref<FlatCountable>(GetByteBufferFromPool(static_cast<uint32>(v.size()), v.data()));
}

const ByteBuffer * GetBufferItem(const Message & msg, const char * name, uint32 index, uint32 typeCode = B_RAW_TYPE)
{
   const tessel_message_imp::MessageField * f = msg.GetMessageField(name, typeCode);
   return f ? dynamic_cast<const ByteBuffer *>(f->GetItemAtAsRefCountableRef(index).GetObjectPointer()) : nullptr;
}

// The templated form of (payload), checking that exactly TemplatedFlattenedSize() bytes were written.
std::vector<uint8> Flatten(const Message & payload, const Message & tmpl)
{
   static const uint8 GUARD = 0xEE;
   const uint32 size = payload.TemplatedFlattenedSize(tmpl);
   std::vector<uint8> buf(size + 16, GUARD);
   payload.TemplatedFlatten(tmpl, buf.data());
   for (size_t i = size; i < buf.size(); i++) EXPECT_EQ(buf[i], GUARD) << "TemplatedFlatten() wrote past its size at offset " << i;
   buf.resize(size);
   return buf;
}

// Decodes from a heap block of exactly the input's size, so that any read
// past the end is caught by the address sanitizer.
status_t Unflatten(Message & target, const Message & tmpl, const std::vector<uint8> & bytes, size_t numBytes = SIZE_MAX)
{
   const size_t n = std::min(numBytes, bytes.size());
   std::unique_ptr<uint8[]> exact(new uint8[n ? n : 1]);
   if (n > 0) memcpy(exact.get(), bytes.data(), n);
   return target.TemplatedUnflatten(tmpl, exact.get(), static_cast<uint32>(n));
}

std::vector<std::string> FieldNames(const Message & msg)
{
   std::vector<std::string> ret;
   for (MessageFieldNameIterator it(msg); it.HasData(); it++) ret.push_back(it.GetFieldName().Cstr());
   return ret;
}

// A Message must stay usable whatever a decoder left in it.
void ExpectUsable(const Message & msg)
{
   std::vector<uint8> flat(msg.FlattenedSize());
   msg.Flatten(flat.data());
   Message again;
   ASSERT_TRUE(again.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK());
   std::vector<uint8> flatAgain(again.FlattenedSize());
   again.Flatten(flatAgain.data());
   EXPECT_EQ(flatAgain, flat);   // bytes, not values: decoded noise may hold NaNs
}

MessageRef Sub(uint32 what, int32 v)
{
   MessageRef m = GetMessageFromPool(what);
   EXPECT_TRUE(m->AddInt32("v", v).IsOK());
   return m;
}

// One field of every flattenable type, once with one item and once with
// three, so that both the inline and the array storage are covered.
Message AllTypes()
{
   Message m(0x616C6C74);
   for (uint32 n : {1u, 3u})
   {
      const std::string s = std::to_string(n);
      for (uint32 i = 0; i < n; i++)
      {
         const int32 k = static_cast<int32>(i) + 1;
         EXPECT_TRUE(m.AddBool(("bool" + s).c_str(), (i % 2) == 0).IsOK());
         EXPECT_TRUE(m.AddInt8(("int8" + s).c_str(), static_cast<int8>(-k)).IsOK());
         EXPECT_TRUE(m.AddInt16(("int16" + s).c_str(), static_cast<int16>(-300 * k)).IsOK());
         EXPECT_TRUE(m.AddInt32(("int32" + s).c_str(), -70000 * k).IsOK());
         EXPECT_TRUE(m.AddInt64(("int64" + s).c_str(), -5000000000LL * k).IsOK());
         EXPECT_TRUE(m.AddFloat(("float" + s).c_str(), 1.5f * k).IsOK());
         EXPECT_TRUE(m.AddDouble(("double" + s).c_str(), -2.25 * k).IsOK());
         EXPECT_TRUE(m.AddPoint(("point" + s).c_str(), Point(1.0f * k, -2.0f)).IsOK());
         EXPECT_TRUE(m.AddRect(("rect" + s).c_str(), Rect(1, 2, 3.5f * k, 4)).IsOK());
         EXPECT_TRUE(m.AddString(("string" + s).c_str(), (i == 1) ? "" : ("text " + std::to_string(k)).c_str()).IsOK());
         EXPECT_TRUE(m.AddMessage(("msg" + s).c_str(), Sub(100 + i, k)).IsOK());
         EXPECT_TRUE(m.AddFlat(("raw" + s).c_str(), (i == 1) ? Buffer({}) : Buffer({0xAA, static_cast<uint8>(k)})).IsOK());
         EXPECT_TRUE(m.AddData(("custom" + s).c_str(), CUSTOM_TYPE, "xyz", 3).IsOK());
      }
   }
   // Never part of the templated form.
   EXPECT_TRUE(m.AddPointer("pointer", &m).IsOK());
   EXPECT_TRUE(m.AddTag("tag", Ref<RefCountable>(GetMessageFromPool())).IsOK());
   return m;
}

} // namespace

// ---------------------------------------------------------------- byte layout

TEST(MessageTemplate, FixedSizeFieldsAreJustTheirItems)
{
   Message p(0x01020304);
   ASSERT_TRUE(p.AddInt32("a", 5).IsOK());
   ASSERT_TRUE(p.AddInt32("a", -2).IsOK());
   ASSERT_TRUE(p.AddBool("b", true).IsOK());
   ASSERT_TRUE(p.AddPoint("p", Point(1.5f, -2.0f)).IsOK());
   ASSERT_TRUE(p.AddRect("r", Rect(1, 2, 3, 4)).IsOK());
   ASSERT_TRUE(p.AddInt16("h", 0x1234).IsOK());
   ASSERT_TRUE(p.AddInt64("q", 0x0102030405060708LL).IsOK());
   ASSERT_TRUE(p.AddDouble("d", 1.0).IsOK());
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);

   const Bytes expected = Bytes{0x04, 0x03, 0x02, 0x01,
      0x05, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
      0x01,
      0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0,
      0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40,
      0x34, 0x12,
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
      0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
   EXPECT_EQ(Flatten(p, *t), expected.Vec());
}

TEST(MessageTemplate, VariableSizeFieldsCarryCountsAndSizes)
{
   Message p(7);
   ASSERT_TRUE(p.AddString("s", "ab").IsOK());
   ASSERT_TRUE(p.AddString("s", "c").IsOK());
   MessageRef sub = GetMessageFromPool(9);
   ASSERT_TRUE(sub->AddInt8("x", 3).IsOK());
   ASSERT_TRUE(p.AddMessage("m", sub).IsOK());
   ASSERT_TRUE(p.AddFlat("raw", Buffer({0xAA, 0xBB})).IsOK());
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);

   const Bytes expected = Bytes().U32(7)
      .U32(2).U32(3).Str("ab").U32(2).Str("c")
      .U32(1).U32(5).U32(9).U8(3)
      .U32(1).U32(2).U8(0xAA).U8(0xBB);
   EXPECT_EQ(Flatten(p, *t), expected.Vec());
}

// ---------------------------------------------------------------- round trips

TEST(MessageTemplate, EveryFieldTypeComesBackWithItsValuesInTemplateOrder)
{
   const Message p = AllTypes();
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);

   const std::vector<uint8> bytes = Flatten(p, *t);
   Message decoded(0xDEAD);
   ASSERT_TRUE(decoded.AddString("stale", "from before").IsOK());
   ASSERT_EQ(Unflatten(decoded, *t, bytes), B_NO_ERROR);

   Message expected(p);
   ASSERT_TRUE(expected.RemoveName("pointer").IsOK());
   ASSERT_TRUE(expected.RemoveName("tag").IsOK());
   EXPECT_EQ(decoded, expected) << decoded.ToString().Cstr();
   EXPECT_EQ(FieldNames(decoded), FieldNames(*t));
   EXPECT_EQ(decoded.TemplateHashCode64(), t->TemplateHashCode64());

   // An unknown type arrives as byte buffers under its own code.
   const ByteBuffer * custom = GetBufferItem(decoded, "custom3", 2, CUSTOM_TYPE);
   ASSERT_NE(custom, nullptr);
   EXPECT_EQ(std::string(reinterpret_cast<const char *>(custom->GetBuffer()), custom->GetNumBytes()), std::string("xyz", 3));

   // The form carries no names or type codes, so it is much smaller.
   EXPECT_LT(bytes.size() * 2, p.FlattenedSize());
}

TEST(MessageTemplate, EmptyMessageIsItsWhatCodeAlone)
{
   const Message p(0x11223344);
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);
   EXPECT_EQ(Flatten(p, *t), (Bytes{0x44, 0x33, 0x22, 0x11}.Vec()));

   Message decoded;
   ASSERT_EQ(Unflatten(decoded, *t, Flatten(p, *t)), B_NO_ERROR);
   EXPECT_EQ(decoded, p);
}

// Item i comes from the payload when it has one of the template's type,
// otherwise from the template; payload items past the template's count drop.
TEST(MessageTemplate, PayloadItemsMergeWithTheTemplatesItems)
{
   Message t(1);
   for (int32 v : {10, 20, 30}) ASSERT_TRUE(t.AddInt32("n", v).IsOK());
   for (const char * s : {"x", "y"}) ASSERT_TRUE(t.AddString("s", s).IsOK());
   ASSERT_TRUE(t.AddMessage("m", Sub(100, 1)).IsOK());
   ASSERT_TRUE(t.AddMessage("m", Sub(200, 2)).IsOK());
   ASSERT_TRUE(t.AddFlat("raw", Buffer({1})).IsOK());
   ASSERT_TRUE(t.AddFlat("raw", Buffer({2, 2})).IsOK());

   struct Case
   {
      const char * what;
      std::function<void(Message &)> fillPayload;
      std::function<void(Message &)> fillExpected;   // the fields only; the what-code is the payload's
   };

   const auto templateValues = [](Message & m)
   {
      for (int32 v : {10, 20, 30}) (void) m.AddInt32("n", v);
      for (const char * s : {"x", "y"}) (void) m.AddString("s", s);
      (void) m.AddMessage("m", Sub(100, 1));
      (void) m.AddMessage("m", Sub(200, 2));
      (void) m.AddFlat("raw", Buffer({1}));
      (void) m.AddFlat("raw", Buffer({2, 2}));
   };

   const Case cases[] = {
      {"no payload fields", [](Message &) {}, templateValues},
      {"fields of other types",
         [](Message & m) {(void) m.AddString("n", "7"); (void) m.AddInt32("s", 7); (void) m.AddInt32("m", 7); (void) m.AddString("raw", "7");},
         templateValues},
      {"fewer items",
         [](Message & m) {(void) m.AddInt32("n", 7); (void) m.AddString("s", "p"); (void) m.AddMessage("m", Sub(5, 9)); (void) m.AddFlat("raw", Buffer({9, 9, 9}));},
         [](Message & m)
         {
            for (int32 v : {7, 20, 30}) (void) m.AddInt32("n", v);
            for (const char * s : {"p", "y"}) (void) m.AddString("s", s);
            (void) m.AddMessage("m", Sub(5, 9));
            (void) m.AddMessage("m", Sub(200, 2));
            (void) m.AddFlat("raw", Buffer({9, 9, 9}));
            (void) m.AddFlat("raw", Buffer({2, 2}));
         }},
      {"more items",
         [](Message & m)
         {
            for (int32 v : {1, 2, 3, 4}) (void) m.AddInt32("n", v);
            for (const char * s : {"a", "b", "c"}) (void) m.AddString("s", s);
            for (uint32 w : {5u, 6u, 7u}) (void) m.AddMessage("m", Sub(w, static_cast<int32>(w)));
            for (uint8 b : {5, 6, 7}) (void) m.AddFlat("raw", Buffer({b}));
         },
         [](Message & m)
         {
            for (int32 v : {1, 2, 3}) (void) m.AddInt32("n", v);
            for (const char * s : {"a", "b"}) (void) m.AddString("s", s);
            for (uint32 w : {5u, 6u}) (void) m.AddMessage("m", Sub(w, static_cast<int32>(w)));
            for (uint8 b : {5, 6}) (void) m.AddFlat("raw", Buffer({b}));
         }},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      Message payload(0x70617931);
      c.fillPayload(payload);
      Message expected(0x70617931);
      c.fillExpected(expected);

      const std::vector<uint8> bytes = Flatten(payload, t);
      EXPECT_EQ(bytes, Flatten(expected, t));
      Message decoded;
      ASSERT_EQ(Unflatten(decoded, t, bytes), B_NO_ERROR);
      EXPECT_EQ(decoded, expected) << decoded.ToString().Cstr();
      EXPECT_EQ(FieldNames(decoded), FieldNames(t));
   }
}

TEST(MessageTemplate, TrailingBytesAreIgnored)
{
   Message p(3);
   ASSERT_TRUE(p.AddInt16("h", -1).IsOK());
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);

   std::vector<uint8> bytes = Flatten(p, *t);
   bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
   Message decoded;
   ASSERT_EQ(Unflatten(decoded, *t, bytes), B_NO_ERROR);
   EXPECT_EQ(decoded, p);
}

// ---------------------------------------------------------------- templates

TEST(MessageTemplate, TemplateHoldsPlaceholdersOfTheSameShape)
{
   Message src(42);
   ASSERT_TRUE(src.AddInt32("i", 5).IsOK());
   ASSERT_TRUE(src.AddInt32("i", 6).IsOK());
   ASSERT_TRUE(src.AddPointer("ptr", &src).IsOK());
   ASSERT_TRUE(src.AddBool("b", true).IsOK());
   ASSERT_TRUE(src.AddPoint("pt", Point(1, 2)).IsOK());
   ASSERT_TRUE(src.AddRect("r", Rect(1, 2, 3, 4)).IsOK());
   ASSERT_TRUE(src.AddString("s", "hello").IsOK());
   ASSERT_TRUE(src.AddString("s", "x").IsOK());
   ASSERT_NE(src.GetOrCreateMessageField("empty", B_STRING_TYPE), nullptr);
   MessageRef sub = GetMessageFromPool(7);
   ASSERT_TRUE(sub->AddInt32("v", 3).IsOK());
   ASSERT_TRUE(sub->AddString("t", "zz").IsOK());
   ASSERT_TRUE(src.AddMessage("m", sub).IsOK());
   ASSERT_TRUE(src.AddTag("tag", Ref<RefCountable>(GetMessageFromPool())).IsOK());
   ASSERT_TRUE(src.AddFlat("raw", Buffer({1, 2, 3})).IsOK());
   ASSERT_TRUE(src.AddFlat("raw", Buffer({4})).IsOK());
   const MessageRef other = GetMessageFromPool(99);   // an object that is not a byte buffer
   ASSERT_TRUE(src.AddFlatAux("obj", Ref<FlatCountable>(other), CUSTOM_TYPE, false).IsOK());

   const MessageRef t = src.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);

   EXPECT_EQ(FieldNames(*t), (std::vector<std::string>{"i", "b", "pt", "r", "s", "m", "raw", "obj"}));
   EXPECT_EQ(t->what, 42u);
   int32 i;
   for (uint32 k = 0; k < 2; k++) {ASSERT_TRUE(t->FindInt32("i", k, i).IsOK()); EXPECT_EQ(i, 0);}
   EXPECT_EQ(t->GetNumValuesInName("i"), 2u);
   bool b = true;
   ASSERT_TRUE(t->FindBool("b", 0, b).IsOK());
   EXPECT_FALSE(b);
   Point pt(9, 9);
   ASSERT_TRUE(t->FindPoint("pt", 0, pt).IsOK());
   EXPECT_EQ(pt, Point(0, 0));
   Rect r;
   ASSERT_TRUE(t->FindRect("r", 0, r).IsOK());
   EXPECT_EQ(r, Rect(0, 0, -1, -1));
   EXPECT_EQ(t->GetNumValuesInName("s", B_STRING_TYPE), 2u);
   String s("?");
   ASSERT_TRUE(t->FindString("s", 1, s).IsOK());
   EXPECT_TRUE(s.IsEmpty());

   MessageRef subTemplate;
   ASSERT_TRUE(t->FindMessage("m", 0, subTemplate).IsOK());
   Message expectedSub(7);
   ASSERT_TRUE(expectedSub.AddInt32("v", 0).IsOK());
   ASSERT_TRUE(expectedSub.AddString("t", "").IsOK());
   EXPECT_EQ(*subTemplate, expectedSub);
   EXPECT_NE(subTemplate.GetObjectPointer(), sub.GetObjectPointer());

   // Both byte buffers become the one empty buffer; other objects stay shared.
   const ByteBuffer * raw0 = GetBufferItem(*t, "raw", 0);
   ASSERT_NE(raw0, nullptr);
   EXPECT_EQ(raw0->GetNumBytes(), 0u);
   EXPECT_EQ(GetBufferItem(*t, "raw", 1), raw0);
   Ref<FlatCountable> obj;
   ASSERT_TRUE(t->FindFlat("obj", 0, obj).IsOK());
   EXPECT_EQ(static_cast<const void *>(obj.GetObjectPointer()), static_cast<const void *>(other.GetObjectPointer()));

   // The source shared its arrays with the copy for a moment only: blanking
   // the template's buffers must not reach the source's items.
   ASSERT_NE(GetBufferItem(src, "raw", 0), nullptr);
   EXPECT_EQ(GetBufferItem(src, "raw", 0)->GetNumBytes(), 3u);
   EXPECT_EQ(GetBufferItem(src, "raw", 1)->GetNumBytes(), 1u);
}

TEST(MessageTemplate, HashIsOneForAShapelessMessage)
{
   Message m(5);
   EXPECT_EQ(m.TemplateHashCode64(), 1u);
   ASSERT_TRUE(m.AddPointer("p", &m).IsOK());
   ASSERT_TRUE(m.AddTag("t", Ref<RefCountable>(GetMessageFromPool())).IsOK());
   EXPECT_EQ(m.TemplateHashCode64(), 1u);
}

// Two parties compute the hash independently, so its exact value matters:
// each field weighs by its position in a pre-order walk of the whole tree.
TEST(MessageTemplate, HashWeighsFieldsByTheirPreOrderPosition)
{
   Message m;
   MessageRef sub = GetMessageFromPool();
   ASSERT_TRUE(sub->AddInt32("v", 1).IsOK());
   ASSERT_TRUE(m.AddMessage("m", sub).IsOK());
   ASSERT_TRUE(m.AddBool("z", true).IsOK());
   ASSERT_TRUE(m.AddBool("z", false).IsOK());

   const auto h = [](const char * name) {return CalculateHashCode64(name, static_cast<uint32>(strlen(name)), 0);};
   const uint64 expected = (1 * (h("m") + (1ULL * B_MESSAGE_TYPE)))
                         + (2 * (h("v") + (1ULL * B_INT32_TYPE)))
                         + (3 * (h("z") + (2ULL * B_BOOL_TYPE)));
   EXPECT_EQ(m.TemplateHashCode64(), expected);

   uint32 counter = 10;
   const uint64 aux = m.TemplateHashCode64Aux(counter);
   EXPECT_EQ(counter, 13u);
   EXPECT_EQ(aux, (11 * (h("m") + (1ULL * B_MESSAGE_TYPE))) + (12 * (h("v") + (1ULL * B_INT32_TYPE))) + (13 * (h("z") + (2ULL * B_BOOL_TYPE))));
}

TEST(MessageTemplate, HashFollowsTheShapeAndNothingElse)
{
   // The base shape: "a" two int32s, "s" one string, "m" one sub-message with an int32 "v".
   const auto build = [](const std::function<void(Message &, Message &)> & tweak)
   {
      Message m(1);
      MessageRef sub = GetMessageFromPool(2);
      (void) sub->AddInt32("v", 3);
      (void) m.AddInt32("a", 1);
      (void) m.AddInt32("a", 2);
      (void) m.AddString("s", "x");
      (void) m.AddMessage("m", sub);
      tweak(m, *sub);
      return m;
   };
   const uint64 base = build([](Message &, Message &) {}).TemplateHashCode64();

   EXPECT_EQ(base, build([](Message & m, Message & sub)
   {
      m.what = 77;
      sub.what = 78;
      (void) m.ReplaceInt32(false, "a", 1, -5);
      (void) m.ReplaceString(false, "s", 0, "a much longer string");
      (void) sub.ReplaceInt32(false, "v", 0, 9);
   }).TemplateHashCode64());
   const MessageRef t = build([](Message &, Message &) {}).CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);
   EXPECT_EQ(t->TemplateHashCode64(), base);

   const struct {const char * what; std::function<void(Message &, Message &)> tweak;} changes[] = {
      {"a field renamed",            [](Message & m, Message &) {(void) m.Rename("s", "t");}},
      {"a field of another type",    [](Message & m, Message &) {(void) m.RemoveName("s"); (void) m.AddInt32("s", 0);}},
      {"another item count",         [](Message & m, Message &) {(void) m.AddInt32("a", 3);}},
      {"fields in another order",    [](Message & m, Message &) {(void) m.Rename("a", "tmp"); (void) m.Rename("tmp", "a");}},   // "a" moves to the end
      {"a field added",              [](Message & m, Message &) {(void) m.AddBool("b", true);}},
      {"a sub-message field added",  [](Message &, Message & sub) {(void) sub.AddBool("b", true);}},
      {"a sub-message field renamed",[](Message &, Message & sub) {(void) sub.Rename("v", "w");}},
   };
   for (const auto & c : changes)
   {
      SCOPED_TRACE(c.what);
      EXPECT_NE(build(c.tweak).TemplateHashCode64(), base);
   }
}

// ---------------------------------------------------------------- hostile input

TEST(MessageTemplate, ShortBufferLeavesNoFields)
{
   Message t(1);
   ASSERT_TRUE(t.AddInt8("x", 1).IsOK());
   Message target(0x55);
   ASSERT_TRUE(target.AddString("stale", "s").IsOK());

   EXPECT_EQ(Unflatten(target, t, {1, 2, 3}), B_BAD_DATA);
   EXPECT_EQ(target.GetNumNames(), 0u);
   EXPECT_EQ(target.what, 0x55u);
   ExpectUsable(target);
}

TEST(MessageTemplate, MessageCannotBeItsOwnTemplate)
{
   Message m(8);
   ASSERT_TRUE(m.AddInt32("x", 4).IsOK());
   const std::vector<uint8> bytes = Flatten(m, m);
   EXPECT_EQ(Unflatten(m, m, bytes), B_BAD_DATA);
   int32 x = 0;
   ASSERT_TRUE(m.FindInt32("x", 0, x).IsOK());
   EXPECT_EQ(x, 4);
}

TEST(MessageTemplate, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
   const Message p = AllTypes();
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);
   const std::vector<uint8> bytes = Flatten(p, *t);
   const std::vector<std::string> templateNames = FieldNames(*t);

   for (size_t n = 0; n < bytes.size(); n++)
   {
      SCOPED_TRACE(n);
      Message target;
      ASSERT_TRUE(Unflatten(target, *t, bytes, n).IsError());

      // Only whole fields survive, as a prefix of the template's order.
      const std::vector<std::string> names = FieldNames(target);
      ASSERT_LE(names.size(), templateNames.size());
      EXPECT_TRUE(std::equal(names.begin(), names.end(), templateNames.begin()));
      ExpectUsable(target);
   }
}

TEST(MessageTemplate, CountsAndSizesThatDisagreeWithTheTemplateAreRefused)
{
   // The template: "a" one int32, "s" two strings, "m" one sub-message with an int32 "v", "raw" one buffer.
   Message t(1);
   ASSERT_TRUE(t.AddInt32("a", 0).IsOK());
   ASSERT_TRUE(t.AddString("s", "").IsOK());
   ASSERT_TRUE(t.AddString("s", "").IsOK());
   ASSERT_TRUE(t.AddMessage("m", Sub(0, 0)).IsOK());
   ASSERT_TRUE(t.AddFlat("raw", Buffer({})).IsOK());

   const Bytes head = Bytes().U32(0x57484154).U32(5);                // what-code, "a"
   const Bytes strings = Bytes().U32(2).U32(3).Str("ab").U32(1).Str("");
   const Bytes message = Bytes().U32(1).U32(8).U32(6).U32(7);        // one sub-message: what 6, v 7
   const Bytes raw = Bytes().U32(1).U32(2).U8(0xAA).U8(0xBB);

   const struct
   {
      const char * what;
      Bytes bytes;
      status_t expected;
      std::vector<std::string> fieldsLeft;
   } cases[] = {
      {"well formed",                 Bytes(head).Append(strings).Append(message).Append(raw), B_NO_ERROR, {"a", "s", "m", "raw"}},
      {"string count too small",      Bytes(head).U32(1).U32(3).Str("ab").Append(message).Append(raw), B_BAD_DATA, {"a"}},
      {"string count too large",      Bytes(head).U32(3).U32(3).Str("ab").U32(1).Str("").U32(1).Str("").Append(message).Append(raw), B_BAD_DATA, {"a"}},
      {"string count huge",           Bytes(head).U32(0xFFFFFFFF).Append(message), B_BAD_DATA, {"a"}},
      {"string size past the end",    Bytes(head).U32(2).U32(3).Str("ab").U32(0xFFFFFFF0).Str(""), B_BAD_DATA, {"a"}},
      {"string size word cut",        Bytes(head).U32(2).U32(3).Str("ab").U8(1), B_BAD_DATA, {"a"}},
      {"empty string item",           Bytes(head).U32(2).U32(3).Str("ab").U32(0).Append(message).Append(raw), B_BAD_DATA, {"a"}},
      {"message count wrong",         Bytes(head).Append(strings).U32(2).U32(8).U32(6).U32(7).U32(8).U32(6).U32(7).Append(raw), B_BAD_DATA, {"a", "s"}},
      {"sub-message size too large",  Bytes(head).Append(strings).U32(1).U32(0x7FFFFFFF).U32(6).U32(7), B_BAD_DATA, {"a", "s"}},
      {"sub-message size too small",  Bytes(head).Append(strings).U32(1).U32(6).U32(6).U32(7).Append(raw), B_BAD_DATA, {"a", "s"}},
      {"raw count wrong",             Bytes(head).Append(strings).Append(message).U32(0), B_BAD_DATA, {"a", "s", "m"}},
      {"raw size past the end",       Bytes(head).Append(strings).Append(message).U32(1).U32(3).U8(0xAA).U8(0xBB), B_BAD_DATA, {"a", "s", "m"}},
      {"fixed field cut",             Bytes().U32(0x57484154).U8(5).U8(0), B_BAD_DATA, {}},
   };

   for (const auto & c : cases)
   {
      SCOPED_TRACE(c.what);
      Message target;
      ASSERT_TRUE(target.AddString("stale", "s").IsOK());
      EXPECT_EQ(Unflatten(target, t, c.bytes.Vec()), c.expected);
      EXPECT_EQ(FieldNames(target), c.fieldsLeft);
      ExpectUsable(target);
   }

   // The well-formed case decodes to the values written.
   Message decoded;
   ASSERT_EQ(Unflatten(decoded, t, Bytes(head).Append(strings).Append(message).Append(raw).Vec()), B_NO_ERROR);
   Message expected(0x57484154);
   ASSERT_TRUE(expected.AddInt32("a", 5).IsOK());
   ASSERT_TRUE(expected.AddString("s", "ab").IsOK());
   ASSERT_TRUE(expected.AddString("s", "").IsOK());
   ASSERT_TRUE(expected.AddMessage("m", Sub(6, 7)).IsOK());
   ASSERT_TRUE(expected.AddFlat("raw", Buffer({0xAA, 0xBB})).IsOK());
   EXPECT_EQ(decoded, expected) << decoded.ToString().Cstr();
}

TEST(MessageTemplate, BytesOfAnotherTemplateNeverReadPastTheBuffer)
{
   const Message all = AllTypes();
   const MessageRef allTemplate = all.CreateMessageTemplate();
   ASSERT_NE(allTemplate.GetObjectPointer(), nullptr);

   Message small(1);
   ASSERT_TRUE(small.AddString("only", "one string").IsOK());
   Message wide(2);
   ASSERT_TRUE(wide.AddDouble("d", 1.0).IsOK());
   ASSERT_TRUE(wide.AddRect("r", Rect()).IsOK());
   const Message * templates[] = {allTemplate.GetObjectPointer(), &small, &wide};

   for (const Message * writer : templates)
   {
      const std::vector<uint8> bytes = Flatten(*writer, *writer);
      for (const Message * reader : templates)
      {
         Message target;
         const status_t ret = Unflatten(target, *reader, bytes);
         if (writer == reader) {EXPECT_EQ(ret, B_NO_ERROR);}
         if (ret.IsOK()) {EXPECT_EQ(FieldNames(target), FieldNames(*reader));}
         ExpectUsable(target);
      }
   }
}

TEST(MessageTemplate, RandomBytesLeaveAUsableMessage)
{
   const Message p = AllTypes();
   const MessageRef t = p.CreateMessageTemplate();
   ASSERT_NE(t.GetObjectPointer(), nullptr);
   const std::vector<uint8> valid = Flatten(p, *t);

   std::mt19937 rng(12345);
   for (int round = 0; round < 500; round++)
   {
      // Mostly a valid form with a few bytes changed, sometimes pure noise.
      std::vector<uint8> bytes = valid;
      if ((round % 5) == 0) for (uint8 & b : bytes) b = static_cast<uint8>(rng());
                       else for (int k = 0; k < 3; k++) bytes[rng() % bytes.size()] = static_cast<uint8>(rng());
      bytes.resize(rng() % (bytes.size() + 1));

      Message target;
      if (Unflatten(target, *t, bytes).IsOK())
      {
         // What decoded writes back and decodes to the same bytes.
         const std::vector<uint8> again = Flatten(target, *t);
         Message second;
         ASSERT_EQ(Unflatten(second, *t, again), B_NO_ERROR);
         EXPECT_EQ(Flatten(second, *t), again);
      }
      ExpectUsable(target);
   }
}
