#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/ListValueSet.h"

using namespace tessel;
using namespace vexa;

namespace {

ControlPointValue FloatValue(float f, int64 ts = 0, int16 cueList = -1, int16 subcue = -1)
{
   ControlPointValue v;
   v.SetValueFloat(f);
   v.SetContextInfo(ValueContextInfo(ts, cueList, subcue));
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

ControlPointValue StringValue(const char * s)
{
   return ControlPointValue(s);
}

ControlPointValue AddressValue(const ControlPointAddress & a)
{
   ControlPointValue v;
   v.SetValueAddress(a);
   return v;
}

std::vector<uint8> Flat(const ControlPointValue & v)
{
   std::vector<uint8> out(v.FlattenedSize());
   v.Flatten(out.data());
   return out;
}

// Flattens, unflattens into a fresh value and checks that every byte was read.
ControlPointValue RoundTrip(const ControlPointValue & v)
{
   const std::vector<uint8> bytes = Flat(v);
   ControlPointValue ret;
   uint32 numRead = 0;
   EXPECT_TRUE(ret.Unflatten(bytes.data(), static_cast<uint32>(bytes.size()), &numRead).IsOK());
   EXPECT_EQ(numRead, bytes.size());
   return ret;
}

Ref<ListValueSet> MakeList(std::initializer_list<ControlPointValue> values)
{
   Ref<ListValueSet> list(new ListValueSet);
   for (const ControlPointValue & v : values) (void) list->GetValues().AddTail(v);
   return list;
}

std::vector<uint8> FlatList(const Queue<ControlPointValue> & values)
{
   std::vector<uint8> out(GetFlattenedControlPointValueQueueSize(values));
   EXPECT_EQ(FlattenControlPointValueQueueToBuffer(values, out.data()), out.size());
   return out;
}

Ref<Config> MakeConfig()
{
   Ref<Config> cfg(new Config);
   (void) cfg->GetSingleMappings().Put(ControlPointAddress(-32757), IndexRangeSet(IndexRange(0, 15)));
   cfg->SetSerialNumber(77);
   return cfg;
}

} // namespace

TEST(ControlPointValue, DefaultValueIsUnsetWithoutContext)
{
   ControlPointValue v;
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_FALSE(v.HasContext());
   EXPECT_EQ(v.GetCueList(), -1);
   EXPECT_EQ(v.GetSubcue(), -1);
   EXPECT_TRUE(v.IsDefaultValue());
   EXPECT_EQ(v.GetContextInfo(), ValueContextInfo());
}

TEST(ControlPointValue, GettersOfAnotherTypeGiveFallbackOrBlank)
{
   const ControlPointValue v = FloatValue(2.5f);
   EXPECT_EQ(v.GetValueInt32(-7), -7);
   EXPECT_EQ(v.GetValueInt64(-8), -8);
   EXPECT_TRUE(v.GetValueBool(true));
   EXPECT_EQ(&v.GetValueString(), &ControlPointValue::_blankString);
   EXPECT_EQ(&v.GetValueAddress(), &ControlPointValue::_blankAddress);
   EXPECT_FALSE(v.GetValueMessage());
   EXPECT_FALSE(v.GetValueVList());
   EXPECT_FALSE(v.GetValueBytes());
   EXPECT_FALSE(v.GetValueConfig());
   EXPECT_EQ(v.GetValueFloat(0.0f), 2.5f);
}

TEST(ControlPointValue, ChangeTypeKeepsContextAndSameTypePayload)
{
   ControlPointValue v = StringValue("kept");
   v.SetContextInfo(ValueContextInfo(9, 2, 3));
   v.ChangeType(VALUE_TYPE_STRING);
   EXPECT_EQ(v.GetValueString(), "kept");

   v.ChangeType(VALUE_TYPE_FLOAT);
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_FLOAT);
   EXPECT_EQ(v.GetContextInfo(), ValueContextInfo(9, 2, 3));

   v.SetValueString("long enough to live on the heap");
   v.SetToDefaultForValueType(VALUE_TYPE_POINT);
   EXPECT_EQ(v.GetValuePoint(), Point(0.0f, 0.0f));
   EXPECT_EQ(v.GetContextInfo(), ValueContextInfo(9, 2, 3));

   v.SetToDefaultForValueType(42);
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_UNSET);
}

TEST(ControlPointValue, CopiesShareReferencesAndOwnStrings)
{
   MessageRef msg = GetMessageFromPool(1234);
   ControlPointValue a;
   a.SetValueMessage(msg);
   a.SetTimeStamp(44);
   ControlPointValue b(a);
   EXPECT_EQ(b.GetValueMessage(), msg);
   EXPECT_EQ(b.GetTimeStamp(), 44);
   EXPECT_EQ(msg->GetReferenceCount(), 3u);

   ControlPointValue s = StringValue("a string longer than the inline buffer");
   b = s;
   EXPECT_EQ(msg->GetReferenceCount(), 2u);
   s.SetValueString("changed");
   EXPECT_EQ(b.GetValueString(), "a string longer than the inline buffer");
   EXPECT_EQ(b.GetTimeStamp(), 0);

   const ControlPointValue & sameValue = b;
   b = sameValue;
   EXPECT_EQ(b.GetValueString(), "a string longer than the inline buffer");
}

// Assigning a value from an entry of the list it holds must not read the
// entry after the list has been let go.
TEST(ControlPointValue, AssignmentFromOwnListEntryIsSafe)
{
   ControlPointValue v;
   v.SetValueVList(MakeList({StringValue("an entry longer than the inline buffer")}));
   const ControlPointValue & entry = v.GetValueVList()->GetValues()[0];
   v = entry;
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_STRING);
   EXPECT_EQ(v.GetValueString(), "an entry longer than the inline buffer");
}

TEST(ControlPointValue, IsDefaultValueByType)
{
   EXPECT_TRUE(FloatValue(-0.0f).IsDefaultValue());
   EXPECT_FALSE(FloatValue(0.1f).IsDefaultValue());
   EXPECT_FALSE(BoolValue(false).IsDefaultValue());
   EXPECT_TRUE(Int64Value(0).IsDefaultValue());
   EXPECT_TRUE(StringValue("").IsDefaultValue());
   EXPECT_FALSE(AddressValue(ControlPointAddress(0, 1)).IsDefaultValue());
   ControlPointValue m;
   m.SetValueMessage(MessageRef());
   EXPECT_TRUE(m.IsDefaultValue());
}

TEST(ControlPointValue, EqualityIgnoresContextButDeepEqualityAndChecksumDoNot)
{
   const ControlPointValue a = FloatValue(1.0f, 100);
   const ControlPointValue b = FloatValue(1.0f, 200);
   EXPECT_TRUE(a == b);
   EXPECT_FALSE(a.IsDeeplyEqualTo(b));
   EXPECT_EQ(a.HashCode(), b.HashCode());
   EXPECT_NE(a.CalculateChecksum(), b.CalculateChecksum());
   EXPECT_TRUE(a.IsDeeplyEqualTo(FloatValue(1.0f, 100)));

   EXPECT_FALSE(FloatValue(NAN) == FloatValue(NAN));
   EXPECT_TRUE(FloatValue(-0.0f) == FloatValue(0.0f));
   EXPECT_NE(FloatValue(-0.0f).HashCode(), FloatValue(0.0f).HashCode());
   EXPECT_EQ(FloatValue(-0.0f).CalculateChecksum(), FloatValue(0.0f).CalculateChecksum());
   EXPECT_EQ(PointValue(-0.0f, 1).CalculateChecksum(), PointValue(0.0f, 1).CalculateChecksum());

   EXPECT_FALSE(BoolValue(true) == Int32Value(1));
   EXPECT_TRUE(BoolValue(true) < Int32Value(1));
}

TEST(ControlPointValue, DeepEqualityComparesReferencedContent)
{
   ControlPointValue a, b;
   MessageRef m1 = GetMessageFromPool(5);
   MessageRef m2 = GetMessageFromPool(5);
   (void) m1->AddInt32("x", 1);
   (void) m2->AddInt32("x", 1);
   a.SetValueMessage(m1);
   b.SetValueMessage(m2);
   EXPECT_FALSE(a == b);
   EXPECT_TRUE(a.IsDeeplyEqualTo(b));
   (void) m2->AddInt32("y", 2);
   EXPECT_FALSE(a.IsDeeplyEqualTo(b));

   // Lists: elements by operator== (their contexts ignored) and the two settings.
   a.SetValueVList(MakeList({FloatValue(1.0f, 5), Int32Value(2)}));
   b.SetValueVList(MakeList({FloatValue(1.0f, 9), Int32Value(2)}));
   EXPECT_TRUE(a.IsDeeplyEqualTo(b));
   b.GetValueVList()->SetLoopIndex(0);
   EXPECT_FALSE(a.IsDeeplyEqualTo(b));

   const uint8 bytes1[] = {1, 2, 3};
   const uint8 bytes2[] = {1, 2, 4};
   a.SetValueBytes(GetByteBufferFromPool(3, bytes1));
   b.SetValueBytes(GetByteBufferFromPool(3, bytes1));
   EXPECT_TRUE(a.IsDeeplyEqualTo(b));
   b.SetValueBytes(GetByteBufferFromPool(3, bytes2));
   EXPECT_FALSE(a.IsDeeplyEqualTo(b));
   b.SetValueBytes(ConstByteBufferRef());
   EXPECT_FALSE(a.IsDeeplyEqualTo(b));

   a.SetValueConfig(MakeConfig());
   b.SetValueConfig(MakeConfig());
   EXPECT_FALSE(a == b);
   EXPECT_TRUE(a.IsDeeplyEqualTo(b));
}

TEST(ControlPointValue, OrderingByTypeThenPayload)
{
   struct Case {ControlPointValue lo; ControlPointValue hi;};
   const Case ordered[] = {
      {ControlPointValue(), BoolValue(false)},
      {BoolValue(false), BoolValue(true)},
      {FloatValue(-1.0f), FloatValue(0.5f)},
      {Int32Value(-5), Int32Value(3)},
      {Int64Value(std::numeric_limits<int64>::min()), Int64Value(0)},
      {StringValue("abc"), StringValue("abd")},
      {PointValue(1, 1), PointValue(3, 4)},
      {AddressValue(ControlPointAddress(-32757, 1)), AddressValue(ControlPointAddress(-32757, 2))},
      {AddressValue(ControlPointAddress(-1)), AddressValue(ControlPointAddress(1))},
   };
   for (const Case & c : ordered)
   {
      EXPECT_TRUE(c.lo < c.hi) << c.lo.ToString().Cstr() << " vs " << c.hi.ToString().Cstr();
      EXPECT_FALSE(c.hi < c.lo) << c.lo.ToString().Cstr() << " vs " << c.hi.ToString().Cstr();
      EXPECT_TRUE(c.hi > c.lo);
   }

   // Points at the same distance from the origin sort together.
   EXPECT_FALSE(PointValue(3, 4) < PointValue(5, 0));
   EXPECT_FALSE(PointValue(5, 0) < PointValue(3, 4));
   EXPECT_TRUE(PointValue(1, 1) < PointValue(5, 0));

   EXPECT_FALSE(FloatValue(NAN) < FloatValue(1.0f));
   EXPECT_FALSE(FloatValue(1.0f) < FloatValue(NAN));
   const ControlPointValue v = Int32Value(1);
   EXPECT_FALSE(v < v);
}

TEST(ControlPointValue, HashCodeStartsWithTypeBit)
{
   EXPECT_EQ(ControlPointValue().HashCode(), 1u);
   EXPECT_EQ(BoolValue(false).HashCode(), 2u);
   EXPECT_EQ(BoolValue(true).HashCode(), 3u);
   const int32 n = 12345;
   EXPECT_EQ(Int32Value(n).HashCode(), 8u + CalculateHashCode(&n, sizeof(n), 0));
   EXPECT_EQ(StringValue("abc").HashCode(), 16u + CalculateHashCode("abc", 3, 0));
   ControlPointValue m;
   m.SetValueMessage(MessageRef());
   EXPECT_EQ(m.HashCode(), 64u);
}

TEST(ControlPointValue, ChecksumBaseByType)
{
   // An unset value without context adds nothing, so its checksum is the
   // context part alone, shared by every value without context.
   const uint32 contextPart = ControlPointValue().CalculateChecksum();
   const int64 zero = 0;
   EXPECT_EQ(contextPart, CalculateHashCode(&zero, sizeof(zero), 0) - 2u);

   const float f = 0.25f;
   const uint32 fh = CalculateHashCode(&f, sizeof(f), 0);
   ControlPointValue nullList;
   nullList.SetValueVList(Ref<ListValueSet>());
   ControlPointValue nullBytes;
   nullBytes.SetValueBytes(ConstByteBufferRef());

   struct Case {ControlPointValue v; uint32 base;};
   const Case cases[] = {
      {BoolValue(false), 1},
      {BoolValue(true), 2},
      {FloatValue(0.25f), fh + 2},
      {Int32Value(-10), static_cast<uint32>(-10 + 3)},
      {PointValue(0.25f, 0.25f), fh + 3 * fh + 5},
      {AddressValue(ControlPointAddress(1, 2, -1)), 2 + 8},
      {nullList, 10},
      {nullBytes, 11},
   };
   for (const Case & c : cases) EXPECT_EQ(c.v.CalculateChecksum() - contextPart, c.base) << c.v.ToString().Cstr();

   ControlPointValue withContext = Int32Value(0);
   withContext.SetContextInfo(ValueContextInfo(0, 3, 4));
   EXPECT_EQ(withContext.CalculateChecksum() - contextPart, 3u + 4u + 5u);  // base 3; cue list 3 and subcue 4 instead of -1 and -1
}

TEST(ControlPointValue, ArithmeticByType)
{
   struct Case {const char * what; ControlPointValue lhs; char op; ControlPointValue rhs; ControlPointValue expected;};
   const int32 i32min = std::numeric_limits<int32>::min();
   const int64 i64min = std::numeric_limits<int64>::min();
   const Case cases[] = {
      {"int32 divided by zero gives 0",          Int32Value(7), '/', Int32Value(0), Int32Value(0)},
      {"int32 quotient truncates toward zero",   Int32Value(-7), '/', Int32Value(2), Int32Value(-3)},
      {"int32 min divided by -1 stays",          Int32Value(i32min), '/', Int32Value(-1), Int32Value(i32min)},
      {"int32 sum wraps",                        Int32Value(std::numeric_limits<int32>::max()), '+', Int32Value(1), Int32Value(i32min)},
      {"int64 min divided by -1 stays",          Int64Value(i64min), '/', Int64Value(-1), Int64Value(i64min)},
      {"int64 divided by zero gives 0",          Int64Value(9), '/', Int64Value(0), Int64Value(0)},
      {"int64 product wraps",                    Int64Value(i64min), '*', Int64Value(2), Int64Value(0)},
      {"float quotient",                         FloatValue(1.0f), '/', FloatValue(4.0f), FloatValue(0.25f)},
      {"bool or",                                BoolValue(false), '+', BoolValue(true), BoolValue(true)},
      {"bool minus true clears",                 BoolValue(true), '-', BoolValue(true), BoolValue(false)},
      {"bool minus false keeps",                 BoolValue(true), '-', BoolValue(false), BoolValue(true)},
      {"bool times false clears",                BoolValue(true), '*', BoolValue(false), BoolValue(false)},
      {"bool divide keeps",                      BoolValue(true), '/', BoolValue(false), BoolValue(true)},
      {"string append",                          StringValue("ab"), '+', StringValue("cd"), StringValue("abcd")},
      {"string minus suffix",                    StringValue("ab"), '-', StringValue("b"), StringValue("a")},
      {"string minus removes last occurrence",   StringValue("abab"), '-', StringValue("ab"), StringValue("ab")},
      {"string minus itself clears",             StringValue("xy"), '-', StringValue("xy"), StringValue("")},
      {"string times keeps",                     StringValue("xy"), '*', StringValue("z"), StringValue("xy")},
      {"point componentwise",                    PointValue(1, 2), '*', PointValue(3, 4), PointValue(3, 8)},
      {"address tokenwise sum truncates",        AddressValue(ControlPointAddress(32767, 1)), '+', AddressValue(ControlPointAddress(1, 1)), AddressValue(ControlPointAddress(-32768, 2))},
      {"address divided by zero token gives 0",  AddressValue(ControlPointAddress(8, 9)), '/', AddressValue(ControlPointAddress(2, 0)), AddressValue(ControlPointAddress(4, 0))},
      {"different types leave lhs",              Int32Value(3), '+', FloatValue(1.0f), Int32Value(3)},
      {"unset has no arithmetic",                ControlPointValue(), '+', ControlPointValue(), ControlPointValue()},
   };
   for (const Case & c : cases)
   {
      ControlPointValue v = c.lhs;
      v.SetContextInfo(ValueContextInfo(5, 1, 2));
      switch(c.op)
      {
         case '+': v += c.rhs; break;
         case '-': v -= c.rhs; break;
         case '*': v *= c.rhs; break;
         default:  v /= c.rhs; break;
      }
      EXPECT_TRUE(v == c.expected) << c.what << ": " << v.ToString().Cstr();
      EXPECT_EQ(v.GetContextInfo(), ValueContextInfo(5, 1, 2)) << c.what;
   }
}

TEST(ControlPointValue, NegationAndMagnitude)
{
   ControlPointValue f = FloatValue(-2.5f, 7);
   EXPECT_TRUE((-f) == FloatValue(2.5f));
   EXPECT_FALSE((-f).HasContext());
   EXPECT_TRUE(f.AbsoluteValue() == FloatValue(2.5f));
   EXPECT_FALSE(f.AbsoluteValue().HasContext());

   const int32 i32min = std::numeric_limits<int32>::min();
   EXPECT_TRUE((-Int32Value(i32min)) == Int32Value(i32min));
   EXPECT_TRUE(Int32Value(i32min).AbsoluteValue() == Int32Value(i32min));
   EXPECT_TRUE(Int64Value(-4).AbsoluteValue() == Int64Value(4));
   EXPECT_TRUE((-PointValue(1, -2)) == PointValue(-1, 2));

   ControlPointValue s = StringValue("text");
   s.SetCueList(3);
   EXPECT_TRUE((-s).IsDeeplyEqualTo(s));
   EXPECT_TRUE(s.AbsoluteValue().IsDeeplyEqualTo(s));
}

TEST(ControlPointValue, DiagnosticText)
{
   struct Case {ControlPointValue v; const char * expected;};
   ControlPointValue noBytes;
   noBytes.SetValueBytes(ConstByteBufferRef());
   ControlPointValue noList;
   noList.SetValueVList(Ref<ListValueSet>());
   ControlPointValue noConfig;
   noConfig.SetValueConfig(Ref<Config>());
   const Case cases[] = {
      {ControlPointValue(), "unset"},
      {BoolValue(true), "value(b)=1"},
      {FloatValue(0.5f), "value(f)=0.500000"},
      {FloatValue(0.5f, 5, 1, -1), "value(f)=0.500000 (ts=5 clp=1 subcue=-1)"},
      {Int32Value(-3), "value(i)=-3"},
      {Int64Value(1LL << 40), "value(L)=1099511627776"},
      {StringValue("hi there"), "value(s)=hi there"},
      {PointValue(1, 2), "value(p)=1.000000,2.000000"},
      {AddressValue(ControlPointAddress(-32757, 3)), "value(a)=-32757 3"},
      {noBytes, "value(B)=(hash=0,size=0)"},
      {noList, "value(v)=(null)"},
      {noConfig, "value(c)=(No Config Present)"},
   };
   for (const Case & c : cases) EXPECT_STREQ(c.v.ToString().Cstr(), c.expected);

   ControlPointValue list;
   list.SetValueVList(MakeList({Int32Value(1), BoolValue(false)}));
   EXPECT_STREQ(list.ToString().Cstr(), "value(v)=ListValueSet(-1,-1): [sub0={value(i)=1} sub1={value(b)=0}]");
}

TEST(ControlPointValue, FlatFormBytes)
{
   EXPECT_EQ(Flat(FloatValue(0.0f)), (std::vector<uint8>{0x22, 0, 0, 0, 0}));
   EXPECT_EQ(Flat(ControlPointValue()), (std::vector<uint8>{0x20}));

   ControlPointValue nullMsg;
   nullMsg.SetValueMessage(MessageRef());
   EXPECT_EQ(Flat(nullMsg), (std::vector<uint8>{0x36}));

   const std::vector<uint8> withContext = Flat(FloatValue(0.0f, 5, 1, -1));
   EXPECT_EQ(withContext, (std::vector<uint8>{0x62, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0, 0, 0, 0}));

   EXPECT_EQ(Flat(StringValue("ab")), (std::vector<uint8>{0x24, 'a', 'b', 0}));
   EXPECT_EQ(Flat(AddressValue(ControlPointAddress(-32757, 3))), (std::vector<uint8>{0x28, 0x0B, 0x80, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ControlPointValue, EveryTypeRoundTripsWithContext)
{
   MessageRef msg = GetMessageFromPool(0x1234);
   (void) msg->AddString("name", "Main");
   const uint8 raw[] = {0, 1, 2, 0xFF};

   std::vector<ControlPointValue> values;
   values.push_back(ControlPointValue());
   values.push_back(BoolValue(true));
   values.push_back(FloatValue(-1.5f));
   values.push_back(Int32Value(std::numeric_limits<int32>::min()));
   values.push_back(StringValue("a channel name longer than seven"));
   values.push_back(StringValue(""));
   values.push_back(PointValue(-0.5f, 3.25f));
   values.push_back(AddressValue(ControlPointAddress(-32757, -32754, 3, 32765, 0, 0, 0, 7)));
   values.push_back(Int64Value(-1234567890123LL));
   {ControlPointValue v; v.SetValueMessage(msg); values.push_back(v);}
   {ControlPointValue v; v.SetValueMessage(MessageRef()); values.push_back(v);}
   {ControlPointValue v; v.SetValueConfig(MakeConfig()); values.push_back(v);}
   {ControlPointValue v; v.SetValueConfig(Ref<Config>()); values.push_back(v);}
   {ControlPointValue v; v.SetValueVList(MakeList({FloatValue(0.0f, 0), FloatValue(10.0f, 100), StringValue("x")})); values.push_back(v);}
   {ControlPointValue v; v.SetValueVList(Ref<ListValueSet>()); values.push_back(v);}
   {ControlPointValue v; v.SetValueBytes(GetByteBufferFromPool(sizeof(raw), raw)); values.push_back(v);}
   {ControlPointValue v; v.SetValueBytes(GetByteBufferFromPool(0)); values.push_back(v);}
   {ControlPointValue v; v.SetValueBytes(ConstByteBufferRef()); values.push_back(v);}

   const ValueContextInfo contexts[] = {ValueContextInfo(), ValueContextInfo(-9, 4, -1), ValueContextInfo(0, -1, 0), ValueContextInfo(std::numeric_limits<int64>::max(), -32768, 32767)};
   for (const ValueContextInfo & ctx : contexts)
   {
      for (ControlPointValue v : values)
      {
         v.SetContextInfo(ctx);
         const ControlPointValue back = RoundTrip(v);
         EXPECT_TRUE(back.IsDeeplyEqualTo(v)) << v.ToString().Cstr() << " came back as " << back.ToString().Cstr();
         EXPECT_EQ(back.CalculateChecksum(), v.CalculateChecksum()) << v.ToString().Cstr();
      }
   }
}

TEST(ControlPointValue, UnflattenOlderContextForm)
{
   const uint8 bytes[] = {0x42, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
   ControlPointValue v;
   uint32 numRead = 0;
   ASSERT_TRUE(v.Unflatten(bytes, sizeof(bytes), &numRead).IsOK());
   EXPECT_EQ(numRead, sizeof(bytes));
   EXPECT_EQ(v.GetValueFloat(0.0f), 1.0f);
   EXPECT_EQ(v.GetTimeStamp(), 10000);
   EXPECT_EQ(v.GetCueList(), -1);
   EXPECT_EQ(v.GetSubcue(), -1);
}

TEST(ControlPointValue, UnflattenRejectsMalformedData)
{
   struct Case {const char * what; std::vector<uint8> bytes;};
   const Case cases[] = {
      {"no bytes",                     {}},
      {"type 12",                      {0x0C}},
      {"type 15",                      {0x2F}},
      {"short context",                {0x62, 1, 2, 3}},
      {"short older context",          {0x42, 1, 2, 3, 4, 5, 6, 7}},
      {"bool without payload",         {0x21}},
      {"short float",                  {0x22, 0, 0, 0}},
      {"short point",                  {0x25, 0, 0, 0, 0, 0, 0, 0}},
      {"short address",                {0x28, 1, 0, 2, 0}},
      {"short int64",                  {0x29, 1, 2, 3, 4}},
      {"message that does not parse",  {0x26, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"config that does not parse",   {0x27, 0xDE, 0xAD}},
      {"list that does not parse",     {0x2A, 12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
   };
   for (const Case & c : cases)
   {
      ControlPointValue v;
      EXPECT_EQ(v.Unflatten(c.bytes.data(), static_cast<uint32>(c.bytes.size())), B_ERROR) << c.what;
   }
}

TEST(ControlPointValue, UnflattenShortReferencePayloadsGiveNull)
{
   const uint8 shortList[] = {0x2A, 1, 2};
   const uint8 emptyMessage[] = {0x26};
   ControlPointValue v;
   uint32 numRead = 0;
   ASSERT_TRUE(v.Unflatten(shortList, sizeof(shortList), &numRead).IsOK());
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_VLIST);
   EXPECT_FALSE(v.GetValueVList());
   EXPECT_EQ(numRead, 1u);
   ASSERT_TRUE(v.Unflatten(emptyMessage, sizeof(emptyMessage)).IsOK());
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_MESSAGE);
   EXPECT_FALSE(v.GetValueMessage());
}

// A string without its terminating zero takes the rest of the data. It used
// to report one byte more than it was given, so a list reader walked past the
// end of its buffer.
TEST(ControlPointValue, UnterminatedStringNeverClaimsBytesBeyondData)
{
   const uint8 bytes[] = {0x24, 'a', 'b', 'c'};
   ControlPointValue v;
   uint32 numRead = 0;
   ASSERT_TRUE(v.Unflatten(bytes, sizeof(bytes), &numRead).IsOK());
   EXPECT_EQ(v.GetValueString(), "abc");
   EXPECT_EQ(numRead, sizeof(bytes));

   // Likewise a byte payload whose length claims more than is there.
   const uint8 bytesValue[] = {0x2B, 200, 0, 0, 0, 7, 8};
   ASSERT_TRUE(v.Unflatten(bytesValue, sizeof(bytesValue), &numRead).IsOK());
   EXPECT_EQ(v.GetValueBytes()->GetNumBytes(), 2u);
   EXPECT_EQ(numRead, sizeof(bytesValue));
}

// Lists inside list values are read recursively: without a depth limit,
// a few kilobytes of nested list headers overflowed the stack.
TEST(ControlPointValue, DeeplyNestedListsAreRefused)
{
   const uint32 levels = 5000;
   // Each level: flags 0x2A, byte count, loop index, value count, value count of the list form.
   std::vector<uint8> bytes;
   for (uint32 i = 0; i < levels; i++)
   {
      const uint8 level[] = {0x2A, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
      bytes.insert(bytes.end(), level, level + sizeof(level));
   }
   bytes.push_back(0x20);
   ControlPointValue v;
   EXPECT_EQ(v.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())), B_ERROR);

   // A few levels are fine.
   ControlPointValue inner;
   inner.SetValueVList(MakeList({Int32Value(4)}));
   ControlPointValue outer;
   outer.SetValueVList(MakeList({inner}));
   const ControlPointValue back = RoundTrip(outer);
   ASSERT_TRUE(back.GetValueVList());
   ASSERT_EQ(back.GetValueVList()->GetValues().GetNumItems(), 1u);
   EXPECT_TRUE(back.GetValueVList()->GetValues()[0].IsDeeplyEqualTo(inner));
   EXPECT_EQ(back.CalculateChecksum(), outer.CalculateChecksum());
}

TEST(ControlPointValueList, RepeatsCollapseIntoCountBytes)
{
   Queue<ControlPointValue> values;
   for (float f : {1.0f, 1.0f, 1.0f, 2.0f, 2.0f}) (void) values.AddTail(FloatValue(f));
   const std::vector<uint8> flat = FlatList(values);
   EXPECT_EQ(flat, (std::vector<uint8>{5, 0, 0, 0, 0x22, 0, 0, 0x80, 0x3F, 0x81, 0x22, 0, 0, 0, 0x40, 0x80}));

   Queue<ControlPointValue> back;
   ASSERT_TRUE(UnflattenControlPointValuesFromBuffer(back, flat.data(), static_cast<uint32>(flat.size())).IsOK());
   EXPECT_EQ(back, values);
}

TEST(ControlPointValueList, LongRunsTakeSeveralRepeatBytes)
{
   Queue<ControlPointValue> values;
   for (int i = 0; i < 130; i++) (void) values.AddTail(Int32Value(9));
   const std::vector<uint8> flat = FlatList(values);
   EXPECT_EQ(flat, (std::vector<uint8>{130, 0, 0, 0, 0x23, 9, 0, 0, 0, 0xFF, 0x80}));

   Queue<ControlPointValue> back;
   ASSERT_TRUE(UnflattenControlPointValuesFromBuffer(back, flat.data(), static_cast<uint32>(flat.size())).IsOK());
   EXPECT_EQ(back, values);
}

TEST(ControlPointValueList, ValuesDifferingOnlyInContextAreNotRepeats)
{
   Queue<ControlPointValue> values;
   (void) values.AddTail(FloatValue(1.0f, 10));
   (void) values.AddTail(FloatValue(1.0f, 20));
   (void) values.AddTail(FloatValue(1.0f, 20));
   (void) values.AddTail(StringValue("same"));
   (void) values.AddTail(StringValue("same"));
   const std::vector<uint8> flat = FlatList(values);
   EXPECT_EQ(flat.size(), 4u + 17u + 17u + 1u + 6u + 1u);

   Queue<ControlPointValue> back;
   ASSERT_TRUE(UnflattenControlPointValuesFromBuffer(back, flat.data(), static_cast<uint32>(flat.size())).IsOK());
   ASSERT_EQ(back.GetNumItems(), values.GetNumItems());
   for (uint32 i = 0; i < back.GetNumItems(); i++) EXPECT_TRUE(back[i].IsDeeplyEqualTo(values[i])) << i;
}

TEST(ControlPointValueList, ReadingAppendsAndChecksCounts)
{
   struct Case {const char * what; std::vector<uint8> bytes; bool ok; uint32 numAdded;};
   const Case cases[] = {
      {"fewer than four bytes add nothing",  {1, 0, 0},                                  true, 0},
      {"count 0",                            {0, 0, 0, 0},                               true, 0},
      {"count without values",               {1, 0, 0, 0},                               false, 0},
      {"repeat before any value",            {2, 0, 0, 0, 0x80, 0x20},                   false, 0},
      {"repeats beyond the count",           {2, 0, 0, 0, 0x20, 0x81},                   false, 1},
      {"more values than the count",         {1, 0, 0, 0, 0x20, 0x20},                   false, 1},
      {"fewer values than the count",        {3, 0, 0, 0, 0x20, 0x80},                   false, 2},
      {"bad value",                          {2, 0, 0, 0, 0x20, 0x0C},                   false, 1},
      {"exact",                              {3, 0, 0, 0, 0x21, 1, 0x81},                true, 3},
      {"huge count, little data",            {0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0xFF},       false, 129},
   };
   for (const Case & c : cases)
   {
      Queue<ControlPointValue> q;
      (void) q.AddTail(StringValue("existing"));
      EXPECT_EQ(UnflattenControlPointValuesFromBuffer(q, c.bytes.data(), static_cast<uint32>(c.bytes.size())).IsOK(), c.ok) << c.what;
      EXPECT_EQ(q.GetNumItems(), 1 + c.numAdded) << c.what;
      EXPECT_EQ(q[0].GetValueString(), "existing") << c.what;
   }
}

TEST(ValueContextInfo, TextAndInvalidMark)
{
   EXPECT_STREQ(ValueContextInfo(-4, 2, -1).ToString().Cstr(), "ts=-4 clp=2 subcue=-1");
   EXPECT_EQ(GetInvalidValueContextInfo(), ValueContextInfo(-1, -2, -2));
   EXPECT_TRUE(GetInvalidValueContextInfo().HasContext());
   EXPECT_FALSE(ValueContextInfo(0, -1, -1).HasContext());
   EXPECT_TRUE(ValueContextInfo(0, 0, -1).HasContext());
}
