#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"
#include "vexa/norm/TypedNumberParsing.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

TEST(StringControlPointValueNormalizerTest, TypeOfTheFormat)
{
   const StringControlPointValueNormalizer n;
   struct Case {const char * format; int32 type;};
   const Case cases[] = {
      {"%+.01fdB", VALUE_TYPE_FLOAT}, {"%.02f", VALUE_TYPE_FLOAT},
      {"%lli.%03llims", VALUE_TYPE_INT64}, {"%lld", VALUE_TYPE_INT64}, {"%llu", VALUE_TYPE_INT64}, {"%Lf", VALUE_TYPE_INT64},
      {"%ld", VALUE_TYPE_INT32}, {"%lu", VALUE_TYPE_INT32}, {"%u", VALUE_TYPE_INT32}, {"%x", VALUE_TYPE_INT32}, {"%i", VALUE_TYPE_INT32}, {"%i", VALUE_TYPE_INT32},
      {"%s", VALUE_TYPE_STRING}, {"Name: %-10s|", VALUE_TYPE_STRING},
      {"%%", VALUE_TYPE_UNSET}, {"%g, %g", VALUE_TYPE_UNSET}, {"", VALUE_TYPE_UNSET}, {"plain", VALUE_TYPE_UNSET}, {"100%% %d", VALUE_TYPE_INT32}, {"%", VALUE_TYPE_UNSET},
   };
   for (const Case & c : cases) EXPECT_EQ(n.GetTypeFromFormat(c.format), c.type) << c.format;
}

TEST(StringControlPointValueNormalizerTest, ValueToText)
{
   struct Case {const char * format; ControlPointValue raw; const char * expected;};
   const Case cases[] = {
      {"%+.01fdB", F(-6.5f), "-6.5dB"},
      {"%+.01fdB", F(3.0f), "+3.0dB"},
      {"%+.01fdB", I(5), ""},                     // type mismatch
      {"%s", S("abc"), "abc"},
      {"%s", I(3), ""},
      {"%lld", L(5000000000LL), "5000000000"},
      {"%i", I(-42), "-42"},
      {"%05.1f%%", F(7.25f), "007.2%"},
      {"%x", I(255), "ff"},
      {"[%4i]", I(7), "[   7]"},
      {"%g", F(1.0f), ""},                        // no typed conversion
      {"%.02f", Unset(), ""},
   };
   for (const Case & c : cases)
   {
      const StringControlPointValueNormalizer n(c.format);
      EXPECT_VALUE_EQ(n.NormalizeValue(c.raw, 0), S(c.expected)) << c.format;
   }
}

TEST(StringControlPointValueNormalizerTest, TypedTextToValueWithinTheRange)
{
   const StringControlPointValueNormalizer n("%i", I(1), I(64));
   struct Case {const char * typed; ControlPointValue expected;};
   const Case cases[] = {
      {"12", I(12)}, {" 40 ", I(40)}, {"99", I(64)}, {"1", I(1)}, {"64", I(64)}, {"-5", I(1)}, {"7 channels", I(7)},
      // Text that does not start with a number is an error, not a 0 (clamped to 1).
      {"x12", Unset()}, {"", Unset()}, {"   ", Unset()},
   };
   for (const Case & c : cases) EXPECT_VALUE_EQ(n.DenormalizeValue(S(c.typed), 0), c.expected) << c.typed;
   EXPECT_VALUE_EQ(n.DenormalizeValue(I(12), 0), Unset());  // not text at all
}

TEST(StringControlPointValueNormalizerTest, UnparsableTextGivesAnUnsetValueForEveryNumericType)
{
   for (const char * format : {"%.02f", "%i", "%lld"})
   {
      const StringControlPointValueNormalizer n(format);
      for (const char * typed : {"abc", "-", ".", "dB", "nan", "inf"}) EXPECT_VALUE_EQ(n.DenormalizeValue(S(typed), 0), Unset()) << format << " / " << typed;
   }
   EXPECT_VALUE_EQ(StringControlPointValueNormalizer("%.02f").DenormalizeValue(S("1e999"), 0), Unset());  // beyond a float
   const StringControlPointValueNormalizer text("%s");
   EXPECT_VALUE_EQ(text.DenormalizeValue(S("  Vocals  "), 0), S("Vocals"));
   const StringControlPointValueNormalizer none("no conversion");
   EXPECT_VALUE_EQ(none.DenormalizeValue(S("12"), 0), Unset());
}

TEST(StringControlPointValueNormalizerTest, ScaleOffsetAndQuantum)
{
   StringControlPointValueNormalizer scaled("%.03f");
   scaled.SetScale(F(1000.0f));
   EXPECT_VALUE_EQ(scaled.NormalizeValue(F(0.25f), 0), S("250.000"));
   EXPECT_FLOAT_VALUE_NEAR(scaled.DenormalizeValue(S("500"), 0), 0.5f, 1e-6f);

   StringControlPointValueNormalizer offset("%.02f");
   offset.SetOffsets(F(100.0f), Unset());
   EXPECT_VALUE_EQ(offset.NormalizeValue(F(5.0f), 0), S("105.00"));
   EXPECT_VALUE_EQ(offset.NormalizeValue(F(5.0f), NORMALIZER_FLAG_RELATIVE), S("5.00"));
   EXPECT_FLOAT_VALUE_NEAR(offset.DenormalizeValue(S("105"), 0), 5.0f, 1e-5f);
   EXPECT_FLOAT_VALUE_NEAR(offset.DenormalizeValue(S("105"), NORMALIZER_FLAG_RELATIVE), 105.0f, 1e-5f);

   StringControlPointValueNormalizer quantum("%.02f");
   quantum.SetQuantum(F(0.5f));
   EXPECT_VALUE_EQ(quantum.DenormalizeValue(S("2.3"), 0), F(2.5f));
   EXPECT_VALUE_EQ(quantum.DenormalizeValue(S("2.2"), 0), F(2.0f));
   EXPECT_VALUE_EQ(quantum.DenormalizeValue(S("-2.3"), 0), F(-2.5f));
}

TEST(StringControlPointValueNormalizerTest, RelativeAmountsUseTheSpanAroundZero)
{
   const StringControlPointValueNormalizer n("%d", I(0), I(10));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("15"), 0), I(10));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("-15"), 0), I(0));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("15"), NORMALIZER_FLAG_RELATIVE), I(10));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("-15"), NORMALIZER_FLAG_RELATIVE), I(-10));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("-4"), NORMALIZER_FLAG_RELATIVE | NORMALIZER_FLAG_DISPLAY), I(-4));
}

TEST(StringControlPointValueNormalizerTest, RangeFromAnotherNormalizerAndBoundaryRoundTrips)
{
   const LinearFloatControlPointValueNormalizer fader(F(-90.0f), F(10.0f));
   const StringControlPointValueNormalizer n("%+.01fdB", fader);
   EXPECT_VALUE_EQ(n.GetMinValue(), F(-90.0f));
   EXPECT_VALUE_EQ(n.GetMaxValue(), F(10.0f));
   EXPECT_TRUE(n.GetEnforceRange());
   for (float db : {-90.0f, -60.0f, -0.5f, 0.0f, 6.0f, 10.0f})
   {
      const ControlPointValue text = n.NormalizeValue(F(db), NORMALIZER_FLAG_DISPLAY);
      EXPECT_VALUE_EQ(n.DenormalizeValue(text, NORMALIZER_FLAG_DISPLAY), F(db)) << text.GetValueString().Cstr();
   }
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("+30dB"), 0), F(10.0f));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("-200"), 0), F(-90.0f));

   const StringControlPointValueNormalizer big("%lld", L(0), L(10000000000LL));
   for (int64 v : {0LL, 1LL, 5000000000LL, 10000000000LL}) EXPECT_VALUE_EQ(big.DenormalizeValue(big.NormalizeValue(L(v), 0), 0), L(v));
}

TEST(StringControlPointValueNormalizerTest, LongStringsArePrintedWhole)
{
   const std::string longText(300, 'q');
   const StringControlPointValueNormalizer n("%s.");
   const ControlPointValue out = n.NormalizeValue(S(longText.c_str()), 0);
   EXPECT_EQ(std::string(out.GetValueString().Cstr()), longText + ".");

   const StringControlPointValueNormalizer exact("%s");
   EXPECT_VALUE_EQ(exact.NormalizeValue(S(longText.c_str()), 0), S(longText.c_str()));

   // Numbers are cut to 255 characters.
   const StringControlPointValueNormalizer wide("%999i");
   EXPECT_EQ(wide.NormalizeValue(I(1), 0).GetValueString().Length(), 255u);
}

TEST(StringControlPointValueNormalizerTest, HostileFormatsFromArchivesCannotReachMemory)
{
   // Formats travel in archives. A '%n', a '*' width or a second conversion
   // would make a plain printf write through or read a missing argument; only
   // the first conversion gets the value, rebuilt cleanly from its flags, width and precision.
   struct Case {const char * format; ControlPointValue raw; const char * expected;};
   const Case cases[] = {
      {"%n%i", I(5), ""},           // "%n%" is a literal percent, so nothing is typed
      {"%*i", I(5), "5"},
      {"%i %s %n", I(5), "5 %s %n"},
      {"%s %s", S("a"), "a %s"},
      {"%lli.%03llims", L(7), "7.%03llims"},
      {"%.*f", F(1.5f), "2"},       // the '*' is dropped: precision 0
   };
   for (const Case & c : cases)
   {
      Message archive(NORMALIZER_TYPE_STRING);
      ASSERT_TRUE(archive.AddString("s_fs", c.format).IsOK());
      StringControlPointValueNormalizer n;
      ASSERT_TRUE(n.SetFromArchive(archive).IsOK());
      EXPECT_VALUE_EQ(n.NormalizeValue(c.raw, 0), S(c.expected)) << c.format;
   }
}

TEST(StringControlPointValueNormalizerTest, ArchivesRebuildIdentically)
{
   StringControlPointValueNormalizer full("%+.01fdB", F(-90.0f), F(10.0f));
   full.SetScale(F(2.0f));
   full.SetOffsets(F(1.0f), F(-1.0f));
   full.SetQuantum(F(0.5f));
   full.SetValueCategory(VALUE_CATEGORY_DECIBELS);

   StringControlPointValueNormalizer open("%i");
   StringControlPointValueNormalizer empty;

   for (const StringControlPointValueNormalizer * n : {&full, &open, &empty})
   {
      ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(*n);
      ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
      for (const char * typed : {"-100", "0", "3.3", "20", "junk"}) EXPECT_VALUE_EQ(copy->DenormalizeValue(S(typed), 1), n->DenormalizeValue(S(typed), 1)) << typed;
      for (const ControlPointValue & raw : {F(-6.5f), I(3), S("x")}) EXPECT_VALUE_EQ(copy->NormalizeValue(raw, 0), n->NormalizeValue(raw, 0));
   }

   Message msg;
   ASSERT_TRUE(open.SaveToArchive(msg).IsOK());
   bool enforce = true;
   ASSERT_TRUE(msg.FindBool("s_er", 0, enforce).IsOK());
   EXPECT_FALSE(enforce);

   Message fullMsg;
   ASSERT_TRUE(full.SaveToArchive(fullMsg).IsOK());
   EXPECT_TRUE(fullMsg.GetInfo("s_er").IsError());

   Message emptyMsg;
   ASSERT_TRUE(empty.SaveToArchive(emptyMsg).IsOK());
   EXPECT_TRUE(emptyMsg.GetInfo("s_fs").IsError());

   // Without "s_er" the range is enforced.
   StringControlPointValueNormalizer restored;
   ASSERT_TRUE(restored.SetFromArchive(Message(NORMALIZER_TYPE_STRING)).IsOK());
   EXPECT_TRUE(restored.GetEnforceRange());
   EXPECT_EQ(restored.GetFormatType(), static_cast<int32>(VALUE_TYPE_UNSET));
}

TEST(StringControlPointValueNormalizerTest, ChecksumCountsEverySettingButTheDerivedType)
{
   const StringControlPointValueNormalizer a("%i", I(0), I(10));
   StringControlPointValueNormalizer b(a);
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   b.SetEnforceRange(false);
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum() + 1u);
   StringControlPointValueNormalizer c(a);
   c.SetOffsets(Unset(), I(1));
   EXPECT_NE(a.CalculateChecksum(), c.CalculateChecksum());
   StringControlPointValueNormalizer d(a);
   d.SetFormat("%d");
   EXPECT_NE(a.CalculateChecksum(), d.CalculateChecksum());
}

TEST(StringControlPointValueNormalizerTest, TypedNumberReaders)
{
   float f = 9.0f;
   EXPECT_TRUE(ParseTypedFloat("  -6.5dB", f));
   EXPECT_FLOAT_EQ(f, -6.5f);
   EXPECT_FALSE(ParseTypedFloat("dB", f));
   EXPECT_FLOAT_EQ(f, -6.5f);

   int32 i = 0;
   EXPECT_TRUE(ParseTypedInt32("99999999999", i));
   EXPECT_EQ(i, 2147483647);
   EXPECT_TRUE(ParseTypedInt32("-99999999999", i));
   EXPECT_EQ(i, -2147483647 - 1);
   EXPECT_FALSE(ParseTypedInt32("+", i));

   int64 l = 0;
   EXPECT_TRUE(ParseTypedInt64("5000000000ns", l));
   EXPECT_EQ(l, 5000000000LL);
   EXPECT_FALSE(ParseTypedInt64(nullptr, l));
}
