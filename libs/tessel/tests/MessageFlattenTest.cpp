#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/util/ByteBuffer.h"

using namespace tessel;

namespace {

// Little-endian byte fixtures, built the way a peer would send them.
class Bytes
{
public:
   Bytes() {}
   Bytes(std::initializer_list<uint8> bytes) : _v(bytes) {}

   Bytes & U8(uint8 b) {_v.push_back(b); return *this;}
   Bytes & U32(uint32 w) {for (int i = 0; i < 4; i++) _v.push_back(static_cast<uint8>(w >> (8 * i))); return *this;}
   Bytes & Chars(const char * s) {_v.insert(_v.end(), s, s + strlen(s)); return *this;}
   Bytes & Append(const Bytes & b) {_v.insert(_v.end(), b._v.begin(), b._v.end()); return *this;}
   Bytes & Append(const std::vector<uint8> & b) {_v.insert(_v.end(), b.begin(), b.end()); return *this;}

   Bytes & Header(uint32 what, uint32 numFields) {return U32(0x504D3030).U32(what).U32(numFields);}

   // One field: name length with its NUL, the name, a NUL, the type code, the data length, the data.
   Bytes & Field(const char * name, uint32 typeCode, const Bytes & data)
   {
      U32(static_cast<uint32>(strlen(name) + 1)).Chars(name).U8(0).U32(typeCode).U32(data.Size());
      return Append(data);
   }

   uint32 Size() const {return static_cast<uint32>(_v.size());}
   const uint8 * Data() const {return _v.data();}
   const std::vector<uint8> & Vec() const {return _v;}

private:
   std::vector<uint8> _v;
};

// Flattens (msg), checking that exactly FlattenedSize() bytes were written.
std::vector<uint8> FlattenToVector(const Message & msg)
{
   static const uint8 GUARD = 0xEE;
   const uint32 size = msg.FlattenedSize();
   std::vector<uint8> buf(size + 16, GUARD);
   msg.Flatten(buf.data());
   for (uint32 i = size; i < buf.size(); i++) EXPECT_EQ(buf[i], GUARD) << "Flatten() wrote past FlattenedSize() at offset " << i;
   buf.resize(size);
   return buf;
}

status_t UnflattenBytes(Message & msg, const Bytes & b)
{
   return msg.Unflatten(b.Data(), b.Size());
}

MessageRef NewMessage(uint32 what)
{
   MessageRef m = GetMessageFromPool(what);
   EXPECT_TRUE(m.GetObjectPointer() != nullptr);
   return m;
}

ByteBufferRef NewBuffer(std::vector<uint8> bytes)
{
   return GetByteBufferFromPool(static_cast<uint32>(bytes.size()), bytes.data());
}

// Keeps the debug lines logged by the current case of a test.
class LineCollector : public LogLineCallback
{
public:
   std::vector<std::string> _lines;

   // Starts a new case: Saw() then sees only the lines logged from here on,
   // so that a case cannot pass on a line that an earlier case logged.
   void StartCase() {_lines.clear();}

   bool Saw(const char * text) const
   {
      for (const std::string & s : _lines) if (s.find(text) != std::string::npos) return true;
      return false;
   }

protected:
   virtual void LogLine(const LogCallbackArgs & args) {if (args.GetLogLevel() == TESSEL_LOG_DEBUG) _lines.push_back(args.GetText());}
};

class MessageFlattenTest : public testing::Test
{
protected:
   void SetUp() override
   {
      _collectorRef.SetRef(new LineCollector);
      ASSERT_TRUE(PutLogCallback(_collectorRef).IsOK());
   }

   void TearDown() override {EXPECT_TRUE(RemoveLogCallback(_collectorRef).IsOK());}

   LineCollector & Log() {return *static_cast<LineCollector *>(_collectorRef.GetObjectPointer());}

   LogCallbackRef _collectorRef;
};

} // namespace

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

// ---------------------------------------------------------------- the writer

TEST_F(MessageFlattenTest, EmptyMessageIsTwelveHeaderBytes)
{
   const Message m(0x12345678);
   const std::vector<uint8> flat = FlattenToVector(m);
   EXPECT_EQ(flat, (std::vector<uint8>{0x30, 0x30, 0x4D, 0x50, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));

   Message back(7);
   (void) back.AddInt32("stale", 1);
   ASSERT_EQ(back.Unflatten(flat.data(), static_cast<uint32>(flat.size())), B_NO_ERROR);
   EXPECT_EQ(back.what, 0x12345678u);
   EXPECT_EQ(back.GetNumNames(), 0u);
}

TEST_F(MessageFlattenTest, OneInt32FieldMatchesTheDocumentedBytes)
{
   Message m(0);
   ASSERT_TRUE(m.AddInt32("x", 5).IsOK());
   const Bytes expected = Bytes().Header(0, 1).U32(2).Chars("x").U8(0).U32(0x4C4F4E47).U32(4).U32(5);
   EXPECT_EQ(expected.Size(), 30u);
   EXPECT_EQ(FlattenToVector(m), expected.Vec());
   EXPECT_EQ(std::vector<uint8>(expected.Vec().begin() + 18, expected.Vec().begin() + 22), (std::vector<uint8>{0x47, 0x4E, 0x4F, 0x4C}));
}

// Every item type, as one item and as several: the data layout is the same
// either way, the bytes decode to an equal Message, and that Message flattens
// back to the very same bytes.
TEST_F(MessageFlattenTest, EveryItemTypeHasItsLayoutAndRoundTrips)
{
   const MessageRef nested7 = NewMessage(7);
   const MessageRef nested8 = NewMessage(8);
   const Bytes nested7Bytes = Bytes().Header(7, 0);
   const Bytes nested8Bytes = Bytes().Header(8, 0);

   struct Case
   {
      const char * label;
      uint32 typeCode;
      std::function<void(Message &)> fill;
      Bytes data;
   };
   const std::vector<Case> cases = {
      {"bool",         B_BOOL_TYPE,   [](Message & m) {m.AddBool("f", true);}, Bytes{1}},
      {"bools",        B_BOOL_TYPE,   [](Message & m) {m.AddBool("f", true); m.AddBool("f", false); m.AddBool("f", true);}, Bytes{1, 0, 1}},
      {"int8",         B_INT8_TYPE,   [](Message & m) {m.AddInt8("f", -1);}, Bytes{0xFF}},
      {"int8s",        B_INT8_TYPE,   [](Message & m) {m.AddInt8("f", -1); m.AddInt8("f", 2);}, Bytes{0xFF, 0x02}},
      {"int16",        B_INT16_TYPE,  [](Message & m) {m.AddInt16("f", 0x1234);}, Bytes{0x34, 0x12}},
      {"int16s",       B_INT16_TYPE,  [](Message & m) {m.AddInt16("f", 0x1234); m.AddInt16("f", -2);}, Bytes{0x34, 0x12, 0xFE, 0xFF}},
      {"int32",        B_INT32_TYPE,  [](Message & m) {m.AddInt32("f", -2);}, Bytes().U32(0xFFFFFFFE)},
      {"int32s",       B_INT32_TYPE,  [](Message & m) {m.AddInt32("f", 1); m.AddInt32("f", 2);}, Bytes().U32(1).U32(2)},
      // The prepended item wraps the ring storage: the writer must emit both runs in order.
      {"int32s wrapped", B_INT32_TYPE, [](Message & m) {m.AddInt32("f", 1); m.AddInt32("f", 2); m.PrependInt32("f", 0);}, Bytes().U32(0).U32(1).U32(2)},
      {"int64",        B_INT64_TYPE,  [](Message & m) {m.AddInt64("f", 0x0102030405060708LL);}, Bytes{8, 7, 6, 5, 4, 3, 2, 1}},
      {"int64s",       B_INT64_TYPE,  [](Message & m) {m.AddInt64("f", 1); m.AddInt64("f", -1);}, Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float",        B_FLOAT_TYPE,  [](Message & m) {m.AddFloat("f", 1.0f);}, Bytes{0, 0, 0x80, 0x3F}},
      {"floats",       B_FLOAT_TYPE,  [](Message & m) {m.AddFloat("f", 1.0f); m.AddFloat("f", -2.0f);}, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
      {"double",       B_DOUBLE_TYPE, [](Message & m) {m.AddDouble("f", 1.0);}, Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"doubles",      B_DOUBLE_TYPE, [](Message & m) {m.AddDouble("f", 1.0); m.AddDouble("f", 2.0);}, Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"point",        B_POINT_TYPE,  [](Message & m) {m.AddPoint("f", Point(1.0f, 2.0f));}, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}},
      {"points",       B_POINT_TYPE,  [](Message & m) {m.AddPoint("f", Point(1.0f, 2.0f)); m.AddPoint("f", Point());}, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"rect",         B_RECT_TYPE,   [](Message & m) {m.AddRect("f", Rect(1.0f, 2.0f, 3.0f, 4.0f));}, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}},
      {"rects",        B_RECT_TYPE,   [](Message & m) {m.AddRect("f", Rect()); m.AddRect("f", Rect(1.0f, 2.0f, 3.0f, 4.0f));},
                                      Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}},
      {"string",       B_STRING_TYPE, [](Message & m) {m.AddString("f", "ab");}, Bytes{1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}},
      {"strings",      B_STRING_TYPE, [](Message & m) {m.AddString("f", "ab"); m.AddString("f", "");}, Bytes().U32(2).U32(3).Chars("ab").U8(0).U32(1).U8(0)},
      {"raw",          B_RAW_TYPE,    [](Message & m) {m.AddFlat("f", NewBuffer({1, 2, 3}));}, Bytes().U32(1).U32(3).U8(1).U8(2).U8(3)},
      {"raws",         B_RAW_TYPE,    [](Message & m) {m.AddFlat("f", NewBuffer({1, 2, 3})); m.AddFlat("f", NewBuffer({}));}, Bytes().U32(2).U32(3).U8(1).U8(2).U8(3).U32(0)},
      {"other code",   0x41424344,    [](Message & m) {m.AddFlatAux("f", NewBuffer({9}), 0x41424344, false);}, Bytes().U32(1).U32(1).U8(9)},
      {"message",      B_MESSAGE_TYPE, [&](Message & m) {m.AddMessage("f", nested7);}, Bytes().U32(12).Append(nested7Bytes)},
      {"messages",     B_MESSAGE_TYPE, [&](Message & m) {m.AddMessage("f", nested7); m.AddMessage("f", nested8);}, Bytes().U32(12).Append(nested7Bytes).U32(12).Append(nested8Bytes)},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.label);
      Message m(0x41424344);
      c.fill(m);
      const Bytes expected = Bytes().Header(0x41424344, 1).Field("f", c.typeCode, c.data);
      const std::vector<uint8> flat = FlattenToVector(m);
      EXPECT_EQ(flat, expected.Vec());

      Message back;
      ASSERT_EQ(UnflattenBytes(back, expected), B_NO_ERROR);
      EXPECT_TRUE(back == m);
      EXPECT_EQ(back.GetNumValuesInName("f", c.typeCode), m.GetNumValuesInName("f", c.typeCode));
      EXPECT_EQ(FlattenToVector(back), expected.Vec());
   }
}

TEST_F(MessageFlattenTest, TwoNestedEmptyMessagesTakeThirtyTwoBytesWithoutACount)
{
   Message m;
   ASSERT_TRUE(m.AddMessage("m", NewMessage(0)).IsOK());
   ASSERT_TRUE(m.AddMessage("m", NewMessage(0)).IsOK());
   const std::vector<uint8> flat = FlattenToVector(m);
   ASSERT_EQ(flat.size(), 12u + 13u + 1u + 32u);
   EXPECT_EQ(flat[22], 32u);                      // data length
   EXPECT_EQ(flat[26], 12u);                      // the first size word follows directly
}

TEST_F(MessageFlattenTest, DeepTreesOfNestedMessagesWriteExactlyTheirSizeAndRoundTrip)
{
   // Single and several nested messages per field, fields after the nested
   // ones, a message field emptied of its items, several levels down: every
   // size word is filled in after its message is written.
   std::function<MessageRef(uint32, uint32)> build = [&](uint32 depth, uint32 seed) {
      MessageRef m = NewMessage(seed);
      EXPECT_TRUE(m->AddString("s", std::string(seed % 7, 'a').c_str()).IsOK());
      if (depth > 0)
      {
         for (uint32 i = 0; i < (seed % 3) + 1; i++) EXPECT_TRUE(m->AddMessage("kids", build(depth - 1, seed * 3 + i)).IsOK());
         EXPECT_TRUE(m->AddMessage("one", build(depth - 1, seed + 11)).IsOK());
      }
      EXPECT_TRUE(m->AddMessage("gone", NewMessage(1)).IsOK());
      EXPECT_TRUE(m->RemoveData("gone", 0).IsOK());
      EXPECT_TRUE(m->AddInt32("after", static_cast<int32>(seed)).IsOK());
      return m;
   };
   for (uint32 depth : {0u, 1u, 6u})
   {
      const MessageRef tree = build(depth, 5);
      const uint32 size = tree->FlattenedSize();
      std::vector<uint8> buf(size + 16, 0xAB);
      tree->Flatten(buf.data());
      for (uint32 i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xAB) << "depth " << depth << ": wrote past its size";

      Message back;
      ASSERT_TRUE(back.Unflatten(buf.data(), size).IsOK()) << depth;
      EXPECT_TRUE(back == *tree) << depth;
      EXPECT_EQ(back.FlattenedSize(), size);
   }
}

TEST_F(MessageFlattenTest, PointerAndTagFieldsAreNotWritten)
{
   Message m(1);
   int x = 0;
   ASSERT_TRUE(m.AddPointer("p", &x).IsOK());
   ASSERT_TRUE(m.AddInt8("b", 3).IsOK());
   ASSERT_TRUE(m.AddTag("t", Ref<RefCountable>(NewBuffer({1}))).IsOK());
   ASSERT_TRUE(m.AddPointer("pp", &x).IsOK());
   ASSERT_TRUE(m.AddPointer("pp", &m).IsOK());    // an array of pointers is skipped as well

   EXPECT_EQ(FlattenToVector(m), Bytes().Header(1, 1).Field("b", B_INT8_TYPE, Bytes{3}).Vec());
}

TEST_F(MessageFlattenTest, FieldWithoutItemsIsWrittenWithItsEmptyData)
{
   Message m;
   ASSERT_TRUE(m.GetOrCreateMessageField("s", B_STRING_TYPE) != nullptr);
   ASSERT_TRUE(m.GetOrCreateMessageField("i", B_INT32_TYPE) != nullptr);
   ASSERT_TRUE(m.GetOrCreateMessageField("r", B_RAW_TYPE) != nullptr);
   ASSERT_TRUE(m.GetOrCreateMessageField("m", B_MESSAGE_TYPE) != nullptr);

   const Bytes expected = Bytes().Header(0, 4).Field("s", B_STRING_TYPE, Bytes().U32(0)).Field("i", B_INT32_TYPE, Bytes())
                                 .Field("r", B_RAW_TYPE, Bytes().U32(0)).Field("m", B_MESSAGE_TYPE, Bytes());
   EXPECT_EQ(FlattenToVector(m), expected.Vec());

   Message back;
   ASSERT_EQ(UnflattenBytes(back, expected), B_NO_ERROR);
   EXPECT_EQ(back.GetNumNames(), 4u);
   EXPECT_EQ(back.GetNumValuesInName("s"), 0u);
   EXPECT_EQ(FlattenToVector(back), expected.Vec());
}

TEST_F(MessageFlattenTest, StringWithInnerZeroComesBackCutAtIt)
{
   Message back;
   ASSERT_EQ(UnflattenBytes(back, Bytes().Header(0, 1).Field("s", B_STRING_TYPE, Bytes().U32(1).U32(4).U8('a').U8(0).U8('b').U8(0))), B_NO_ERROR);
   String s;
   ASSERT_EQ(back.FindString("s", 0, s), B_NO_ERROR);
   EXPECT_EQ(s, String("a"));
}

TEST_F(MessageFlattenTest, UnknownObjectTypeArrivesAsItsRawBytes)
{
   const Bytes flat = Bytes().Header(0, 1).Field("o", 0x41424344, Bytes().U32(1).U32(3).U8(7).U8(8).U8(9));
   Message m;
   ASSERT_EQ(UnflattenBytes(m, flat), B_NO_ERROR);

   Ref<FlatCountable> obj;
   ASSERT_EQ(m.FindFlat("o", 0, obj), B_NO_ERROR);
   const ByteBuffer * bb = dynamic_cast<const ByteBuffer *>(obj.GetObjectPointer());
   ASSERT_TRUE(bb != nullptr);
   EXPECT_EQ(std::vector<uint8>(bb->GetBuffer(), bb->GetBuffer() + bb->GetNumBytes()), (std::vector<uint8>{7, 8, 9}));
   EXPECT_EQ(m.GetFieldTypeForName("o", 0), 0x41424344u);
   EXPECT_EQ(FlattenToVector(m), flat.Vec());
}

// ---------------------------------------------------------------- the reader's checks, in order

TEST_F(MessageFlattenTest, HeaderChecksRefuseShortOrForeignBuffers)
{
   struct Case
   {
      const char * label;
      Bytes bytes;
      status_t expected;
      const char * logText;
      uint32 whatAfter;
   };
   const std::vector<Case> cases = {
      {"nothing",         Bytes(),                               B_BAD_ARGUMENT, "Couldn't read message protocol version!", 0},
      {"three bytes",     Bytes{0x30, 0x30, 0x4D},               B_BAD_ARGUMENT, "Couldn't read message protocol version!", 0},
      {"foreign word",    Bytes().U32(0x504D3031).U32(5).U32(0), B_BAD_DATA,     "Unexpected message protocol version 1347235889", 0},
      {"no what-code",    Bytes().U32(0x504D3030).U8(1),         B_BAD_ARGUMENT, "Couldn't read what-code!", 0},
      {"no field count",  Bytes().U32(0x504D3030).U32(9).U8(0),  B_BAD_ARGUMENT, "Couldn't read number-of-entries!", 9},
      {"count too large", Bytes().Header(9, 2).U32(0),           B_BAD_DATA,     "Entries-count is larger than the input buffer could possibly represent!", 9},
      {"huge count",      Bytes().Header(9, 0xFFFFFFFF),         B_BAD_DATA,     "maxPossibleEntries=1)", 9},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.label);
      Log().StartCase();
      Message m(0);
      EXPECT_EQ(UnflattenBytes(m, c.bytes), c.expected);
      EXPECT_TRUE(Log().Saw(c.logText));
      EXPECT_EQ(m.what, c.whatAfter);             // the what-code stays once it was read
      EXPECT_EQ(m.GetNumNames(), 0u);
   }
}

TEST_F(MessageFlattenTest, NoFieldsAndTrailingBytesAreAccepted)
{
   Message m;
   EXPECT_EQ(UnflattenBytes(m, Bytes().Header(3, 0).U32(0xDEADBEEF).U8(1)), B_NO_ERROR);
   EXPECT_EQ(m.what, 3u);

   EXPECT_EQ(UnflattenBytes(m, Bytes().Header(3, 1).Field("x", B_INT8_TYPE, Bytes{4}).U32(0xDEADBEEF)), B_NO_ERROR);
   int8 v = 0;
   EXPECT_EQ(m.FindInt8("x", 0, v), B_NO_ERROR);
   EXPECT_EQ(v, 4);
}

TEST_F(MessageFlattenTest, FieldHeaderChecksKeepTheFieldsDecodedBeforeThem)
{
   const Bytes good = Bytes().Field("a", B_INT32_TYPE, Bytes().U32(1));
   struct Case
   {
      const char * label;
      Bytes bytes;
      status_t expected;
      const char * logText;
   };
   const std::vector<Case> cases = {
      {"no name length",    Bytes().Header(0, 2).Append(good).U8(0).U8(0), B_BAD_ARGUMENT, "Error reading entry name length!"},
      {"name too long",     Bytes().Header(0, 2).Append(good).U32(100).Chars("abcdefgh"), B_BAD_DATA, "nameLength=100/8)"},
      {"no type code",      Bytes().Header(0, 2).Append(good).U32(2).Chars("b").U8(0).U8(1).U8(2), B_BAD_ARGUMENT, "Unable to read entry type code!"},
      {"no data length",    Bytes().Header(0, 2).Append(good).U32(2).Chars("b").U8(0).U32(B_INT32_TYPE).U8(1), B_BAD_ARGUMENT, "Unable to read data length!"},
      {"data too long",     Bytes().Header(0, 2).Append(good).U32(2).Chars("b").U8(0).U32(B_INT32_TYPE).U32(100).U32(7), B_BAD_DATA, "eLength=100/4 entryName=[b]"},
      {"name reused with another type", Bytes().Header(0, 2).Append(good).Field("a", B_STRING_TYPE, Bytes().U32(1).U32(1).U8(0)),
                            B_BAD_DATA, "Unable to create data field object!"},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.label);
      Log().StartCase();
      Message m;
      EXPECT_EQ(UnflattenBytes(m, c.bytes), c.expected);
      EXPECT_TRUE(Log().Saw(c.logText));
      int32 a = 0;
      EXPECT_EQ(m.FindInt32("a", 0, a), B_NO_ERROR);
      EXPECT_EQ(a, 1);
   }
}

TEST_F(MessageFlattenTest, NameIsTakenUpToItsFirstZeroOrItsLength)
{
   Message m;
   const Bytes b = Bytes().Header(0, 3).U32(0).U32(B_INT8_TYPE).U32(1).U8(1)     // name length 0: the empty name
                           .U32(2).Chars("xy").U32(B_INT8_TYPE).U32(1).U8(2)     // no zero in range: both bytes
                           .U32(4).Chars("z").U8(0).Chars("q").U8(0).U32(B_INT8_TYPE).U32(1).U8(3);
   ASSERT_EQ(UnflattenBytes(m, b), B_NO_ERROR);
   EXPECT_EQ(m.GetNumValuesInName(""), 1u);
   EXPECT_EQ(m.GetNumValuesInName("xy"), 1u);
   EXPECT_EQ(m.GetNumValuesInName("z"), 1u);
}

TEST_F(MessageFlattenTest, RepeatedNameWithSameTypeKeepsLastDataInFirstPosition)
{
   Message m;
   const Bytes b = Bytes().Header(0, 3).Field("x", B_INT32_TYPE, Bytes().U32(5)).Field("y", B_INT32_TYPE, Bytes().U32(1))
                           .Field("x", B_INT32_TYPE, Bytes().U32(7).U32(8));
   ASSERT_EQ(UnflattenBytes(m, b), B_NO_ERROR);
   MessageFieldNameIterator it(m);
   ASSERT_TRUE(it.HasData());
   EXPECT_EQ(it.GetFieldName(), String("x"));
   EXPECT_EQ(m.GetNumValuesInName("x"), 2u);
   int32 v = 0;
   EXPECT_EQ(m.FindInt32("x", 1, v), B_NO_ERROR);
   EXPECT_EQ(v, 8);
}

// Decoding one field's data: the statuses of the item readers. A failure here
// empties the whole Message.
TEST_F(MessageFlattenTest, FieldDataIsCheckedByItsType)
{
   struct Case
   {
      const char * label;
      uint32 typeCode;
      Bytes data;
      status_t expected;
      uint32 numItems;        // when expected is success
      const char * logText;   // when expected is an error
   };
   const Bytes emptyMsg = Bytes().Header(0, 0);
   const std::vector<Case> cases = {
      {"int32 6 bytes: one item, rest ignored", B_INT32_TYPE, Bytes().U32(1).U8(9).U8(9), B_NO_ERROR, 1, nullptr},
      {"int32 8 bytes",              B_INT32_TYPE,  Bytes().U32(1).U32(2), B_NO_ERROR, 2, nullptr},
      {"int32 9 bytes",              B_INT32_TYPE,  Bytes().U32(1).U32(2).U8(3), B_BAD_ARGUMENT, 0, "PrimitiveTypeDataArray"},
      {"int32 11 bytes",             B_INT32_TYPE,  Bytes().U32(1).U32(2).U8(3).U8(3).U8(3), B_BAD_ARGUMENT, 0, "Unexpected numBytes 11/4"},
      {"int32 no bytes",             B_INT32_TYPE,  Bytes(), B_NO_ERROR, 0, nullptr},
      {"int16 3 bytes",              B_INT16_TYPE,  Bytes{1, 2, 3}, B_NO_ERROR, 1, nullptr},
      {"int64 12 bytes",             B_INT64_TYPE,  Bytes().U32(1).U32(2).U32(3), B_NO_ERROR, 1, nullptr},
      {"double 17 bytes",            B_DOUBLE_TYPE, Bytes().U32(1).U32(2).U32(3).U32(4).U8(5), B_BAD_ARGUMENT, 0, "Unexpected numBytes 17/8"},
      {"bools",                      B_BOOL_TYPE,   Bytes{0, 2, 0}, B_NO_ERROR, 3, nullptr},
      {"point 12 bytes",             B_POINT_TYPE,  Bytes().U32(1).U32(2).U32(3), B_NO_ERROR, 1, nullptr},
      {"point 20 bytes",             B_POINT_TYPE,  Bytes().U32(1).U32(2).U32(3).U32(4).U32(5), B_BAD_ARGUMENT, 0, "FixedSizeDataArray"},
      {"point 4 bytes",              B_POINT_TYPE,  Bytes().U32(1), B_BAD_ARGUMENT, 0, "Unexpected numBytes 4/8"},
      {"rect 20 bytes",              B_RECT_TYPE,   Bytes().U32(1).U32(2).U32(3).U32(4).U32(5), B_NO_ERROR, 1, nullptr},
      {"rect 40 bytes",              B_RECT_TYPE,   Bytes().U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(9).U32(10), B_BAD_ARGUMENT, 0, "Unexpected numBytes 40/16"},
      {"string no count",            B_STRING_TYPE, Bytes{1, 0, 0}, B_BAD_ARGUMENT, 0, "Read of numElements failed"},
      {"string one with wrong size", B_STRING_TYPE, Bytes().U32(1).U32(5).Chars("ab").U8(0), B_LOGIC_ERROR, 0, "Unable to unflatten data field object!"},
      {"string count of zero",       B_STRING_TYPE, Bytes().U32(0), B_NO_ERROR, 0, nullptr},
      {"strings cut after first",    B_STRING_TYPE, Bytes().U32(2).U32(2).Chars("a").U8(0).U8(1), B_BAD_ARGUMENT, 0, "Read of element size failed"},
      {"string of size zero",        B_STRING_TYPE, Bytes().U32(2).U32(0), B_BAD_DATA, 0, "Element size was zero!"},
      {"string too large",           B_STRING_TYPE, Bytes().U32(2).U32(2).Chars("a").U8(0).U32(50).Chars("b"), B_BAD_DATA, 0, "Element size was too large!"},
      {"string count huge",          B_STRING_TYPE, Bytes().U32(0x40000000).U32(2).Chars("a").U8(0), B_BAD_ARGUMENT, 0, "i=1/1073741824"},
      {"strings then trailing bytes", B_STRING_TYPE, Bytes().U32(2).U32(2).Chars("a").U8(0).U32(1).U8(0).U32(99), B_NO_ERROR, 2, nullptr},
      {"raw no count",               B_RAW_TYPE,    Bytes{1, 0}, B_BAD_ARGUMENT, 0, "Error reading numItems"},
      {"raw one with wrong size",    B_RAW_TYPE,    Bytes().U32(1).U32(9).U8(1), B_LOGIC_ERROR, 0, "Unable to unflatten data field object!"},
      {"raw count of zero",          B_RAW_TYPE,    Bytes().U32(0), B_NO_ERROR, 0, nullptr},
      {"raw empty items",            B_RAW_TYPE,    Bytes().U32(2).U32(0).U32(0), B_NO_ERROR, 2, nullptr},
      {"raw cut item size",          B_RAW_TYPE,    Bytes().U32(2).U32(0).U8(0), B_BAD_ARGUMENT, 0, "Error reading item size"},
      {"raw item too large",         B_RAW_TYPE,    Bytes().U32(2).U32(1).U8(1).U32(7).U8(1), B_BAD_DATA, 0, "Item size too large"},
      {"raw count huge",             0x41424344,    Bytes().U32(0xFFFFFFFF).U32(0), B_BAD_ARGUMENT, 0, "i=1/4294967295"},
      {"message single, bad inside", B_MESSAGE_TYPE, Bytes().U32(4).U32(0x12345678), B_OUT_OF_MEMORY, 0, "Unexpected message protocol version"},
      {"message size cut",           B_MESSAGE_TYPE, Bytes{12, 0}, B_BAD_ARGUMENT, 0, "Read of sub-message size failed"},
      {"message too large",          B_MESSAGE_TYPE, Bytes().U32(12).Append(emptyMsg).U32(100).U32(0), B_BAD_DATA, 0, "Sub-message size too large"},
      {"message bad inside array",   B_MESSAGE_TYPE, Bytes().U32(12).Append(emptyMsg).U32(4).U32(0x504D3030), B_BAD_ARGUMENT, 0, "Sub-message unflatten failed"},
      {"messages",                   B_MESSAGE_TYPE, Bytes().U32(12).Append(emptyMsg).U32(12).Append(emptyMsg), B_NO_ERROR, 2, nullptr},
      {"message no bytes",           B_MESSAGE_TYPE, Bytes(), B_NO_ERROR, 0, nullptr},
      {"pointer",                    B_POINTER_TYPE, Bytes().U32(1).U32(2), B_UNIMPLEMENTED, 0, "Unable to unflatten data field object!"},
      {"pointers",                   B_POINTER_TYPE, Bytes().U32(1).U32(2).U32(3).U32(4), B_UNIMPLEMENTED, 0, "Unable to unflatten data field object!"},
      {"tag",                        B_TAG_TYPE,     Bytes().U32(1), B_UNIMPLEMENTED, 0, "Unable to unflatten data field object!"},
   };

   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.label);
      Log().StartCase();
      Message m;
      const status_t ret = UnflattenBytes(m, Bytes().Header(1, 2).Field("first", B_INT8_TYPE, Bytes{1}).Field("f", c.typeCode, c.data));
      EXPECT_EQ(ret, c.expected);
      if (c.expected.IsOK())
      {
         EXPECT_EQ(m.GetNumNames(), 2u);
         EXPECT_EQ(m.GetNumValuesInName("f"), c.numItems);
      }
      else
      {
         EXPECT_EQ(m.GetNumNames(), 0u);
         if (c.logText) {EXPECT_TRUE(Log().Saw(c.logText));}
      }
   }
}

TEST_F(MessageFlattenTest, DecodedItemsHaveTheirValues)
{
   Message m;
   const Bytes b = Bytes().Header(0, 4).Field("b", B_BOOL_TYPE, Bytes{0, 7, 0})
                          .Field("i", B_INT32_TYPE, Bytes().U32(0xFFFFFFFF).U8(0xAA).U8(0xBB))
                          .Field("p", B_POINT_TYPE, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0})
                          .Field("s", B_STRING_TYPE, Bytes().U32(3).U32(2).Chars("a").U8(0).U32(1).U8(0).U32(3).Chars("bc").U8(0));
   ASSERT_EQ(UnflattenBytes(m, b), B_NO_ERROR);

   bool flag = false;
   EXPECT_EQ(m.FindBool("b", 1, flag), B_NO_ERROR);
   EXPECT_TRUE(flag);
   EXPECT_EQ(m.FindBool("b", 2, flag), B_NO_ERROR);
   EXPECT_FALSE(flag);
   int32 i = 0;
   EXPECT_EQ(m.FindInt32("i", 0, i), B_NO_ERROR);
   EXPECT_EQ(i, -1);
   Point p;
   EXPECT_EQ(m.FindPoint("p", 0, p), B_NO_ERROR);
   EXPECT_EQ(p, Point(1.0f, -2.0f));
   const char * s = nullptr;
   EXPECT_EQ(m.FindString("s", 2, s), B_NO_ERROR);
   EXPECT_STREQ(s, "bc");
   EXPECT_EQ(m.FindString("s", 1, s), B_NO_ERROR);
   EXPECT_STREQ(s, "");
}

TEST_F(MessageFlattenTest, PooledGetterDropsMessagesThatDoNotDecode)
{
   const Bytes bad = Bytes().Header(0, 1).Field("x", B_INT32_TYPE, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
   EXPECT_FALSE(GetMessageFromPool(bad.Data(), bad.Size()));

   const Bytes good = Bytes().Header(5, 1).Field("x", B_INT32_TYPE, Bytes().U32(1));
   const MessageRef m = GetMessageFromPool(good.Data(), good.Size());
   ASSERT_TRUE(m.GetObjectPointer() != nullptr);
   EXPECT_EQ(m->what, 5u);
}

// ---------------------------------------------------------------- hostile input

namespace {

// A Message with every flattenable type, arrays and nesting.
MessageRef BuildRichMessage()
{
   MessageRef inner = GetMessageFromPool(0x696E6E72);
   inner->AddString("name", "inner");
   inner->AddInt32("n", 1);
   inner->AddInt32("n", 2);

   MessageRef m = GetMessageFromPool(0x72696368);
   m->AddBool("b", true);
   m->AddInt8("i8", -3);
   m->AddInt16("i16", 300);
   m->AddInt32("i32", 7);
   m->AddInt32("i32", 8);
   m->AddInt64("i64", -9);
   m->AddFloat("f", 1.5f);
   m->AddDouble("d", 2.5);
   m->AddDouble("d", -0.0);
   m->AddPoint("pt", Point(1, 2));
   m->AddRect("r", Rect(1, 2, 3, 4));
   m->AddString("s", "hello");
   m->AddString("s", "world");
   m->AddFlat("raw", NewBuffer({1, 2, 3, 4}));
   m->AddFlatAux("obj", NewBuffer({5}), 0x41424344, false);
   m->AddMessage("msg", inner);
   m->AddMessage("msg", GetMessageFromPool(3));
   return m;
}

// After any Unflatten() the Message must still be usable: it flattens, and
// its bytes decode to a Message that flattens to the same bytes (compared as
// bytes, since decoded floats may be NaNs that equal nothing).
void ExpectUsable(const Message & m)
{
   const std::vector<uint8> flat = FlattenToVector(m);
   Message again;
   ASSERT_EQ(again.Unflatten(flat.data(), static_cast<uint32>(flat.size())), B_NO_ERROR);
   EXPECT_EQ(FlattenToVector(again), flat);
   (void) m.ToString();
   (void) m.CalculateChecksum();
}

} // namespace

TEST_F(MessageFlattenTest, EveryTruncationIsRefused)
{
   const std::vector<uint8> full = FlattenToVector(*BuildRichMessage());

   Message m;
   ASSERT_EQ(m.Unflatten(full.data(), static_cast<uint32>(full.size())), B_NO_ERROR);
   EXPECT_TRUE(m == *BuildRichMessage());

   for (uint32 len = 0; len < full.size(); len++)
   {
      // An exact-size copy, so that ASan sees any read past the given length.
      std::vector<uint8> cut(full.begin(), full.begin() + len);
      MessageRef target = GetMessageFromPool();
      EXPECT_TRUE(target->Unflatten(cut.data(), len).IsError()) << "length " << len;
      ExpectUsable(*target);
   }
}

TEST_F(MessageFlattenTest, RandomMutationsNeverBreakTheReader)
{
   const std::vector<uint8> full = FlattenToVector(*BuildRichMessage());
   std::mt19937 rng(12345);

   for (int round = 0; round < 3000; round++)
   {
      std::vector<uint8> bytes = full;
      const int numChanges = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < numChanges; i++)
      {
         const size_t pos = rng() % bytes.size();
         switch (rng() % 3)
         {
            case 0:  bytes[pos] = static_cast<uint8>(rng());    break;   // any byte
            case 1:  bytes[pos] = 0xFF;                         break;   // huge lengths and counts
            default: bytes.resize(pos);                         break;   // cut
         }
         if (bytes.empty()) break;
      }

      Message m;
      (void) m.Unflatten(bytes.data(), static_cast<uint32>(bytes.size()));
      ExpectUsable(m);
   }
}

TEST_F(MessageFlattenTest, GarbageNeverBreaksTheReader)
{
   std::mt19937 rng(777);
   for (int round = 0; round < 2000; round++)
   {
      // A genuine header followed by random bytes reaches the field readers.
      Bytes b = Bytes().Header(1, 1 + (rng() % 4));
      const uint32 len = rng() % 64;
      for (uint32 i = 0; i < len; i++) b.U8(static_cast<uint8>((rng() % 4 == 0) ? 0xFF : (rng() % 16)));
      std::vector<uint8> exact = b.Vec();

      Message m;
      (void) m.Unflatten(exact.data(), static_cast<uint32>(exact.size()));
      ExpectUsable(m);
   }
}

// Nested Messages decode recursively; nesting without end used to be bounded
// only by the buffer, so a few megabytes of hostile data could exhaust the stack.
TEST_F(MessageFlattenTest, NestingDepthIsBounded)
{
   // Each level is a Message with one "MSGG" field "m" holding the next level.
   auto nestedBytes = [](uint32 depth)
   {
      static const uint32 LEVEL_OVERHEAD = 12 + 4 + 2 + 4 + 4 + 4;
      Bytes b;
      for (uint32 level = depth; level > 0; level--)
      {
         const uint32 innerSize = 12 + ((level - 1) * LEVEL_OVERHEAD);
         b.Header(0, 1).U32(2).Chars("m").U8(0).U32(B_MESSAGE_TYPE).U32(innerSize + 4).U32(innerSize);
      }
      return b.Header(0, 0);
   };

   Message m;
   EXPECT_EQ(UnflattenBytes(m, nestedBytes(100)), B_NO_ERROR);
   Log().StartCase();
   EXPECT_TRUE(UnflattenBytes(m, nestedBytes(200000)).IsError());
   EXPECT_TRUE(Log().Saw("Messages nested too deeply!"));
   EXPECT_EQ(m.GetNumNames(), 0u);

   // The bound is per decode: a later ordinary buffer decodes as before.
   EXPECT_EQ(UnflattenBytes(m, nestedBytes(3)), B_NO_ERROR);
}
