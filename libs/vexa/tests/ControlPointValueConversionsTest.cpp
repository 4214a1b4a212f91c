#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <strings.h>

#include "tessel/system/Diagnostics.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

using namespace tessel;
using namespace vexa;

namespace {

const int16 T_OUTPUT = -32757;
const int16 T_BUS    = -32754;
const int16 T_SOLO   = -32650;
const int16 T_MUTE   = -32649;

// A translator that knows the few words these tests use.
class WordsTranslator : public IAddressProtocolTranslator
{
public:
   virtual status_t ConvertTokenToString(int16 token, String & retString) const override
   {
      for (const Word & w : _words) if (w.token == token) {retString = w.text; return B_NO_ERROR;}
      return B_ERROR;
   }

   virtual status_t ConvertStringToToken(const String & text, int16 & retToken) const override
   {
      for (const Word & w : _words) if (strcasecmp(w.text, text.Cstr()) == 0) {retToken = w.token; return B_NO_ERROR;}
      return B_DATA_NOT_FOUND;
   }

private:
   struct Word {int16 token; const char * text;};
   static constexpr Word _words[] = {{T_OUTPUT, "Output"}, {T_BUS, "Bus"}, {T_SOLO, "Solo"}, {T_MUTE, "Mute"}};
};

constexpr WordsTranslator::Word WordsTranslator::_words[];

// Installs the word translator as the default one for a test.
class ConversionsTest : public testing::Test
{
protected:
   virtual void SetUp() override
   {
      _old = ControlPointAddress::_defaultTranslator;
      ControlPointAddress::_defaultTranslator = &_translator;
   }

   virtual void TearDown() override {ControlPointAddress::_defaultTranslator = _old;}

private:
   WordsTranslator _translator;
   const IAddressProtocolTranslator * _old = nullptr;
};

ControlPointValue FloatValue(float f, int64 ts = 0)
{
   ControlPointValue v;
   v.SetValueFloat(f);
   v.SetTimeStamp(ts);
   return v;
}

ControlPointValue Int32Value(int32 i)
{
   ControlPointValue v;
   v.SetValueInt32(i);
   return v;
}

ControlPointValue Int64Value(int64 i)
{
   ControlPointValue v;
   v.SetValueInt64(i);
   return v;
}

ControlPointValue BoolValue(bool b)
{
   ControlPointValue v;
   v.SetValueBool(b);
   return v;
}

ControlPointValue PointValue(float x, float y)
{
   ControlPointValue v;
   v.SetValuePoint(Point(x, y));
   return v;
}

ControlPointValue BytesValue(uint32 numBytes)
{
   ByteBufferRef buf = GetByteBufferFromPool(numBytes);
   for (uint32 i = 0; i < numBytes; i++) buf->GetBuffer()[i] = static_cast<uint8>(i);
   ControlPointValue v;
   v.SetValueBytes(buf);
   return v;
}

ControlPointValue ListValue(std::initializer_list<ControlPointValue> values)
{
   Ref<ListValueSet> list(new ListValueSet);
   for (const ControlPointValue & v : values) (void) list->GetValues().AddTail(v);
   ControlPointValue ret;
   ret.SetValueVList(list);
   return ret;
}

// Maps floats 0..10 onto 0..1 and back.
class TenthsNormalizer : public IControlPointValueNormalizer
{
public:
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, uint32) const override {return FloatValue(raw.GetValueFloat(0.0f) / 10.0f);}
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & n, uint32) const override {return FloatValue(n.GetValueFloat(0.0f) * 10.0f);}
};

} // namespace

TEST_F(ConversionsTest, CoercionTable)
{
   struct Case {const char * what; ControlPointValue from; ValueType target; ControlPointValue expected;};
   ControlPointValue nullMsg;
   nullMsg.SetValueMessage(MessageRef());
   ControlPointValue someMsg;
   someMsg.SetValueMessage(GetMessageFromPool());
   ControlPointValue noBytes;
   noBytes.SetValueBytes(ConstByteBufferRef());
   ControlPointValue address;
   address.SetValueAddress(ControlPointAddress(T_OUTPUT, T_BUS, 2, 5));

   const Case cases[] = {
      {"float 0.5 to bool",          FloatValue(0.5f),                   VALUE_TYPE_BOOL,   BoolValue(true)},
      {"float 0.49 to bool",         FloatValue(0.49f),                  VALUE_TYPE_BOOL,   BoolValue(false)},
      {"NaN to bool",                FloatValue(NAN),                    VALUE_TYPE_BOOL,   BoolValue(false)},
      {"string yes to bool",         ControlPointValue("yes"),           VALUE_TYPE_BOOL,   BoolValue(true)},
      {"string maybe to bool",       ControlPointValue("maybe"),         VALUE_TYPE_BOOL,   BoolValue(false)},
      {"message to bool",            someMsg,                            VALUE_TYPE_BOOL,   BoolValue(true)},
      {"null message to bool",       nullMsg,                            VALUE_TYPE_BOOL,   BoolValue(false)},
      {"address to bool",            address,                            VALUE_TYPE_BOOL,   BoolValue(true)},
      {"float -2.5 to int32",        FloatValue(-2.5f),                  VALUE_TYPE_INT32,  Int32Value(-3)},
      {"float 2.5 to int32",         FloatValue(2.5f),                   VALUE_TYPE_INT32,  Int32Value(3)},
      {"float -2.4 to int32",        FloatValue(-2.4f),                  VALUE_TYPE_INT32,  Int32Value(-2)},
      {"huge float to int32",        FloatValue(1e20f),                  VALUE_TYPE_INT32,  Int32Value(std::numeric_limits<int32>::max())},
      {"int64 to int32 keeps low",   Int64Value(4294967297LL),           VALUE_TYPE_INT32,  Int32Value(1)},
      {"string to int32",            ControlPointValue("-17 dB"),        VALUE_TYPE_INT32,  Int32Value(-17)},
      {"point to int32",             PointValue(1.5f, 9.0f),             VALUE_TYPE_INT32,  Int32Value(2)},
      {"int32 -1 to int64",          Int32Value(-1),                     VALUE_TYPE_INT64,  Int64Value(-1)},
      {"float to int64 stays int32", FloatValue(-1e20f),                 VALUE_TYPE_INT64,  Int64Value(std::numeric_limits<int32>::min())},
      {"string to int64",            ControlPointValue("5000000000"),    VALUE_TYPE_INT64,  Int64Value(5000000000LL)},
      {"bool to float",              BoolValue(true),                    VALUE_TYPE_FLOAT,  FloatValue(1.0f)},
      {"string to float",            ControlPointValue("-0.25"),         VALUE_TYPE_FLOAT,  FloatValue(-0.25f)},
      {"address to float",           address,                            VALUE_TYPE_FLOAT,  FloatValue(0.0f)},
      {"float 0.1 to string",        FloatValue(0.1f),                   VALUE_TYPE_STRING, ControlPointValue("0.1")},
      {"float 2 to string",          FloatValue(2.0f),                   VALUE_TYPE_STRING, ControlPointValue("2")},
      {"float -1.25 to string",      FloatValue(-1.25f),                 VALUE_TYPE_STRING, ControlPointValue("-1.25")},
      {"point to string",            PointValue(1.5f, 2.0f),             VALUE_TYPE_STRING, ControlPointValue("1.5,2")},
      {"bool to string",             BoolValue(false),                   VALUE_TYPE_STRING, ControlPointValue("false")},
      {"int64 to string",            Int64Value(-5000000000LL),          VALUE_TYPE_STRING, ControlPointValue("-5000000000")},
      {"address to string",          address,                            VALUE_TYPE_STRING, ControlPointValue("Output 3 Bus 6")},
      {"null bytes to string",       noBytes,                            VALUE_TYPE_STRING, ControlPointValue("")},
      {"bytes to point",             BytesValue(3),                      VALUE_TYPE_POINT,  PointValue(-1.0f, 0.0f)},
      {"null bytes to point",        noBytes,                            VALUE_TYPE_POINT,  PointValue(-1.0f, 0.0f)},
      {"string to point",            ControlPointValue("3 4"),           VALUE_TYPE_POINT,  PointValue(3.0f, 4.0f)},
      {"one word to point",          ControlPointValue("5"),             VALUE_TYPE_POINT,  PointValue(5.0f, 0.0f)},
      {"int32 to point",             Int32Value(7),                      VALUE_TYPE_POINT,  PointValue(7.0f, 0.0f)},
      {"empty list to int32",        ListValue({}),                      VALUE_TYPE_INT32,  Int32Value(0)},
      {"list of list unwraps",       ListValue({ListValue({Int32Value(8)})}), VALUE_TYPE_FLOAT, FloatValue(8.0f)},
      {"int32 to address",           Int32Value(7),                      VALUE_TYPE_ADDRESS, [] {ControlPointValue v; v.SetValueAddress(ControlPointAddress()); return v;}()},
      {"int32 to type 12",           Int32Value(7),                      static_cast<ValueType>(12), ControlPointValue()},
   };
   for (const Case & c : cases)
   {
      const ControlPointValue got = c.from.CoercedToType(c.target);
      EXPECT_TRUE(got == c.expected) << c.what << ": " << got.ToString().Cstr();
      EXPECT_FALSE(got.HasContext()) << c.what;
   }
}

TEST_F(ConversionsTest, CoercionKeepsContextOnlyForSameType)
{
   ControlPointValue seven = Int32Value(7);
   seven.SetContextInfo(ValueContextInfo(50, 2, 3));
   const ControlPointValue list = ListValue({seven, FloatValue(1.0f)});

   const ControlPointValue asInt = list.CoercedToType(VALUE_TYPE_INT32);
   EXPECT_TRUE(asInt.IsDeeplyEqualTo(seven));

   const ControlPointValue asFloat = list.CoercedToType(VALUE_TYPE_FLOAT);
   EXPECT_TRUE(asFloat == FloatValue(7.0f));
   EXPECT_FALSE(asFloat.HasContext());

   EXPECT_TRUE(list.CoercedToType(VALUE_TYPE_VLIST).IsDeeplyEqualTo(list));
   EXPECT_EQ(list.CoercedToType(VALUE_TYPE_VLIST).GetValueVList(), list.GetValueVList());
}

TEST_F(ConversionsTest, CoercionToListWrapsACopy)
{
   ControlPointValue v = FloatValue(0.75f, 9);
   const ControlPointValue list = v.CoercedToType(VALUE_TYPE_VLIST);
   ASSERT_TRUE(list.GetValueVList());
   ASSERT_EQ(list.GetValueVList()->GetValues().GetNumItems(), 1u);
   EXPECT_TRUE(list.GetValueVList()->GetValues()[0].IsDeeplyEqualTo(v));
   EXPECT_FALSE(list.HasContext());
}

TEST_F(ConversionsTest, CoercingLongBytesToStringShowsTheFirst128)
{
   const ControlPointValue bytes = BytesValue(200);
   const String text = bytes.CoercedToType(VALUE_TYPE_STRING).GetValueString();
   EXPECT_EQ(text, HexBytesToString(bytes.GetValueBytes()->GetBuffer(), 128));
   EXPECT_EQ(text.Length(), (128 * 3) - 1);
}

TEST_F(ConversionsTest, StorageText)
{
   struct Case {ControlPointValue v; const char * plain; const char * quoted;};
   ControlPointValue noBytes;
   noBytes.SetValueBytes(ConstByteBufferRef());
   const Case cases[] = {
      {BoolValue(true),                          "true",             "true"},
      {FloatValue(0.5f),                         "0.500000",         "0.500000"},
      {Int32Value(-3),                           "-3",               "-3"},
      {Int64Value(-5000000000LL),                "-5000000000",      "-5000000000"},
      {PointValue(1, -2),                        "1.000000,-2.000000", "1.000000,-2.000000"},
      {ControlPointValue("plain"),               "plain",            "plain"},
      {ControlPointValue("say \"hi\" now"),      "say \"hi\" now",   "\"say \\\"hi\\\" now\""},
      {ControlPointValue("tab\there"),           "tab\there",        "\"tab\there\""},
      {ControlPointValue("no\"space"),           "no\"space",        "no\\\"space"},
      {ControlPointValue(""),                    "",                 ""},
      {BytesValue(2),                            "00 01",            "(00 01)"},
      {BytesValue(1),                            "00",               "00"},
      {noBytes,                                  "",                 ""},
      {ControlPointValue(),                      "null",             "null"},
   };
   for (const Case & c : cases)
   {
      EXPECT_STREQ(c.v.SaveValueToString(false).Cstr(), c.plain);
      EXPECT_STREQ(c.v.SaveValueToString(true).Cstr(), c.quoted);
   }

   ControlPointValue msg;
   msg.SetValueMessage(GetMessageFromPool());
   EXPECT_TRUE(msg.SaveValueToString(false).StartsWith("msg="));
}

TEST_F(ConversionsTest, StorageTextReadsBack)
{
   const ControlPointValue values[] = {
      BoolValue(true), BoolValue(false), FloatValue(-1.25f), FloatValue(1000.5f), Int32Value(std::numeric_limits<int32>::min()),
      Int64Value(std::numeric_limits<int64>::min()), PointValue(-3.5f, 0.125f), ControlPointValue(" padded text "), ControlPointValue(""),
      BytesValue(0), BytesValue(5),
   };
   for (const ControlPointValue & v : values)
   {
      ControlPointValue back;
      back.SetValueFromString(v.SaveValueToString(false), v.GetValueType());
      EXPECT_TRUE(back.IsDeeplyEqualTo(v)) << v.ToString().Cstr() << " came back as " << back.ToString().Cstr();
   }
}

TEST_F(ConversionsTest, ParsingTextByType)
{
   struct Case {const char * text; int32 type; ControlPointValue expected;};
   const uint8 hex[] = {0x01, 0xFF};
   ControlPointValue bytes;
   bytes.SetValueBytes(GetByteBufferFromPool(2, hex));
   ControlPointValue nullMsg;
   nullMsg.SetValueMessage(MessageRef());

   const Case cases[] = {
      {"Off",           VALUE_TYPE_BOOL,   BoolValue(false)},
      {"true",          VALUE_TYPE_BOOL,   BoolValue(true)},
      {"T",             VALUE_TYPE_BOOL,   BoolValue(true)},
      {"10",            VALUE_TYPE_BOOL,   BoolValue(true)},
      {"yes",           VALUE_TYPE_BOOL,   BoolValue(false)},
      {" 42 ",          VALUE_TYPE_INT32,  Int32Value(42)},
      {"4294967297",    VALUE_TYPE_INT32,  Int32Value(1)},
      {"abc",           VALUE_TYPE_INT32,  Int32Value(0)},
      {" -5000000000",  VALUE_TYPE_INT64,  Int64Value(-5000000000LL)},
      {"2.5e1",         VALUE_TYPE_FLOAT,  FloatValue(25.0f)},
      {" 1.5 2 ",       VALUE_TYPE_POINT,  PointValue(1.5f, 2.0f)},
      {"3",             VALUE_TYPE_POINT,  PointValue(3.0f, 0.0f)},
      {" as is ",       VALUE_TYPE_STRING, ControlPointValue(" as is ")},
      {"01 ff",         VALUE_TYPE_BYTES,  bytes},
      {"ignored",       VALUE_TYPE_MESSAGE, nullMsg},
      {"ignored",       99,                ControlPointValue()},
   };
   for (const Case & c : cases)
   {
      ControlPointValue v = FloatValue(1.0f, 33);
      v.SetValueFromString(c.text, c.type);
      ControlPointValue expected = c.expected;
      expected.SetTimeStamp(33);  // the context stays
      EXPECT_TRUE(v.IsDeeplyEqualTo(expected)) << c.text << ": " << v.ToString().Cstr();
   }
}

TEST_F(ConversionsTest, TrajectoryInterpolation)
{
   const ControlPointValue trajectory = ListValue({FloatValue(0.0f, 0), FloatValue(10.0f, 100)});
   struct Case {int64 time; float expected; bool interpolated;};
   const Case cases[] = {
      {25, 2.5f, true},
      {-5, 0.0f, true},
      {0, 0.0f, true},
      {100, 10.0f, true},
      {200, 10.0f, false},
   };
   const TenthsNormalizer normalizer;
   for (const Case & c : cases)
   {
      for (const IControlPointValueNormalizer * n : {static_cast<const IControlPointValueNormalizer *>(nullptr), static_cast<const IControlPointValueNormalizer *>(&normalizer)})
      {
         bool interpolated = !c.interpolated;
         const ControlPointValue v = trajectory.GetInterpolatedTrajectoryValue(c.time, interpolated, n);
         EXPECT_FLOAT_EQ(v.GetValueFloat(-99.0f), c.expected) << c.time << (n ? " with normalizer" : "");
         EXPECT_EQ(interpolated, c.interpolated) << c.time << (n ? " with normalizer" : "");
      }
   }

   bool interpolated = false;
   const ControlPointValue midway = trajectory.GetInterpolatedTrajectoryValue(25, interpolated, nullptr);
   EXPECT_EQ(midway.GetTimeStamp(), 100);  // the later entry's context
}

TEST_F(ConversionsTest, TrajectoryEdgeCases)
{
   bool interpolated = true;
   const ControlPointValue plain = Int32Value(4);
   EXPECT_TRUE(plain.GetInterpolatedTrajectoryValue(10, interpolated, nullptr) == plain);
   EXPECT_FALSE(interpolated);

   interpolated = true;
   EXPECT_EQ(ListValue({}).GetInterpolatedTrajectoryValue(10, interpolated, nullptr).GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_FALSE(interpolated);

   const ControlPointValue untimed = ListValue({FloatValue(3.0f, std::numeric_limits<int64>::max())});
   interpolated = true;
   EXPECT_TRUE(untimed.GetInterpolatedTrajectoryValue(10, interpolated, nullptr) == FloatValue(3.0f));
   EXPECT_FALSE(interpolated);

   // Between entries that are not floats the earlier entry holds; an unset
   // earlier entry gives way to the later one.
   ControlPointValue a = Int32Value(1);
   a.SetTimeStamp(0);
   ControlPointValue b = Int32Value(9);
   b.SetTimeStamp(10);
   ControlPointValue u;
   u.SetTimeStamp(0);
   EXPECT_TRUE(ListValue({a, b}).GetInterpolatedTrajectoryValue(5, interpolated, nullptr) == a);
   EXPECT_TRUE(interpolated);
   EXPECT_TRUE(ListValue({u, b}).GetInterpolatedTrajectoryValue(5, interpolated, nullptr) == b);

   // Timestamps at the ends of the int64 range must not overflow.
   const ControlPointValue wide = ListValue({FloatValue(0.0f, std::numeric_limits<int64>::min()), FloatValue(2.0f, std::numeric_limits<int64>::max() - 1)});
   EXPECT_NEAR(wide.GetInterpolatedTrajectoryValue(0, interpolated, nullptr).GetValueFloat(-1.0f), 1.0f, 1e-3f);
}

TEST_F(ConversionsTest, ControlDeckKeyStrings)
{
   ControlPointAddress address;
   ControlPointValue value;

   ASSERT_TRUE(ParseTapeloftControlDeckKeyString("Solo d=b1", address, value, 0, 0, 3, 0).IsOK());
   EXPECT_EQ(address, ControlPointAddress(5, T_SOLO, 3));
   EXPECT_TRUE(value == BoolValue(true));

   ASSERT_TRUE(ParseTapeloftControlDeckKeyString("Solo d=f0.5", address, value, 0, 0, 3, 0).IsOK());
   EXPECT_TRUE(value == FloatValue(0.5f));

   struct Case {const char * text; ControlPointValue expected;};
   ControlPointValue addressValue;
   addressValue.SetValueAddress(ControlPointAddress(T_MUTE, 4));
   const Case cases[] = {
      {" Solo x = i-12 ",  Int32Value(-12)},
      {"Solo x=I5000000000", Int64Value(5000000000LL)},
      {"Solo x=p1.5,2",    PointValue(1.5f, 2.0f)},
      {"Solo x=p7",        PointValue(7.0f, 0.0f)},
      {"Solo x=sname",     ControlPointValue("name")},
      {"Solo x=aMute 4",   addressValue},
      {"Solo x=b",         BoolValue(true)},
      {"Solo x=b0",        BoolValue(false)},
   };
   for (const Case & c : cases)
   {
      ASSERT_TRUE(ParseTapeloftControlDeckKeyString(c.text, address, value, 0, 0, 1, 2).IsOK()) << c.text;
      EXPECT_EQ(address, ControlPointAddress(5, T_SOLO, 514)) << c.text;
      EXPECT_TRUE(value == c.expected) << c.text << ": " << value.ToString().Cstr();
   }

   ASSERT_TRUE(ParseTapeloftControlDeckKeyString("Solo 1=m", address, value, 0, 0, 0, 0).IsOK());
   ASSERT_TRUE(value.GetValueMessage());
   EXPECT_EQ(value.GetValueMessage()->what, 0u);
   ASSERT_TRUE(ParseTapeloftControlDeckKeyString("Solo 1=r", address, value, 0, 0, 0, 0).IsOK());
   EXPECT_EQ(value.GetValueMessage()->what, 3u);

   const ControlPointValue before = value;
   ASSERT_TRUE(ParseTapeloftControlDeckKeyString("Solo 1=z9", address, value, 0, 0, 0, 0).IsOK());
   EXPECT_EQ(value.GetValueMessage(), before.GetValueMessage());
}

TEST_F(ConversionsTest, ControlDeckKeyStringFailures)
{
   ControlPointAddress address(1, 2, 3);
   ControlPointValue value = Int32Value(6);

   // With u = 2 and t = 7, 'Mute' becomes 'M27e', which names nothing.
   const char * bad[] = {"", "Solo 1", "Mute 1=b1", "Bogus 1=b1"};
   for (const char * text : bad)
   {
      EXPECT_EQ(ParseTapeloftControlDeckKeyString(text, address, value, 2, 0, 0, 7), B_ERROR) << text;
      EXPECT_EQ(address, ControlPointAddress(1, 2, 3)) << text;
      EXPECT_TRUE(value == Int32Value(6)) << text;
   }

   // An empty value text fails after the address was set.
   EXPECT_EQ(ParseTapeloftControlDeckKeyString("Solo 2 =  ", address, value, 0, 0, 0, 0), B_ERROR);
   EXPECT_EQ(address, ControlPointAddress(5, T_SOLO, 2));
   EXPECT_TRUE(value == Int32Value(6));
}
