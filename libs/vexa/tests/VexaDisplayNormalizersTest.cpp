#include <gtest/gtest.h>

#include <math.h>

#include <memory>

#include "tessel/message/Message.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"
#include "vexa/norm/VexaDisplayNormalizers.h"
#include "vexa/tests/VexaDisplayNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::displaytest;
using tessel::String;

static const char * const INFINITY_TEXT = "-\xE2\x88\x9E";

namespace {

struct ShowCase
{
   float value;
   tessel::uint32 flags;
   const char * expected;
};

struct ParseCase
{
   const char * text;
   tessel::uint32 flags;
   float expected;
};

} // namespace

TEST(VexaDisplayNormalizers, DecibelsShowLevelsAndMinusInfinityOnlyForDisplay)
{
   const DecibelsDisplayNormalizer n("%+.01fdB", 10.0f);
   const ShowCase cases[] = {
      {-90.0f,  NORMALIZER_FLAG_DISPLAY, INFINITY_TEXT},
      {-91.0f,  NORMALIZER_FLAG_DISPLAY, INFINITY_TEXT},
      {-90.0f,  0,                       "-90.0dB"},
      {-89.9f,  NORMALIZER_FLAG_DISPLAY, "-89.9dB"},
      {-6.5f,   NORMALIZER_FLAG_DISPLAY, "-6.5dB"},
      {3.0f,    NORMALIZER_FLAG_DISPLAY, "+3.0dB"},
      {0.0f,    NORMALIZER_FLAG_DISPLAY, "+0.0dB"},
   };
   for (const ShowCase & c : cases) EXPECT_EQ(Show(n, F(c.value), c.flags), c.expected) << c.value << " flags " << c.flags;

   // Another type than Float shows as empty text.
   EXPECT_EQ(Show(n, I32(5)), "");
   EXPECT_EQ(n.GetInfinityString(), String(INFINITY_TEXT));
}

TEST(VexaDisplayNormalizers, DecibelsParseTypedLevelsAsCutsUnlessSigned)
{
   const DecibelsDisplayNormalizer n("%+.01fdB", 10.0f);
   const ParseCase cases[] = {
      {INFINITY_TEXT, NORMALIZER_FLAG_DISPLAY,                           -90.0f},
      {INFINITY_TEXT, NORMALIZER_FLAG_DISPLAY | NORMALIZER_FLAG_RELATIVE, -90.0f},
      {"6dB",         NORMALIZER_FLAG_DISPLAY,                           -6.0f},
      {"-6",          NORMALIZER_FLAG_DISPLAY,                           -6.0f},
      {"+6",          NORMALIZER_FLAG_DISPLAY,                           6.0f},
      {"+20",         NORMALIZER_FLAG_DISPLAY,                           10.0f},
      {"-100",        NORMALIZER_FLAG_DISPLAY,                           -90.0f},
      {"6",           NORMALIZER_FLAG_DISPLAY | NORMALIZER_FLAG_RELATIVE, 6.0f},
      {"+200",        NORMALIZER_FLAG_DISPLAY | NORMALIZER_FLAG_RELATIVE, 100.0f},
      {"-200",        NORMALIZER_FLAG_DISPLAY | NORMALIZER_FLAG_RELATIVE, -100.0f},
   };
   for (const ParseCase & c : cases)
   {
      const ControlPointValue v = Parse(n, c.text, c.flags);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_FLOAT) << c.text;
      EXPECT_FLOAT_EQ(v.GetValueFloat(999.0f), c.expected) << c.text << " flags " << c.flags;
   }
}

TEST(VexaDisplayNormalizers, DecibelsUnparsableTextGivesUnset)
{
   const DecibelsDisplayNormalizer n("%+.01fdB", 10.0f);
   EXPECT_EQ(n.DenormalizeValue(I32(6), 0).GetValueType(), VALUE_TYPE_UNSET);  // not a String: empty text

   // A typed 0 must show as +0.0dB afterwards, not as -0.0dB.
   EXPECT_EQ(Show(n, Parse(n, "0")), "+0.0dB");

   // Text without a level is a typo, not 0 dB; the non-decimal spellings that
   // atof() would take ("nan", "inf") are no level either.
   for (const char * text : {"", "loud", "+", "-", " ", "dB", "nan", "inf", "+inf"})
      for (tessel::uint32 flags : {0u, (tessel::uint32) NORMALIZER_FLAG_DISPLAY, (tessel::uint32) (NORMALIZER_FLAG_DISPLAY | NORMALIZER_FLAG_RELATIVE)})
         EXPECT_EQ(Parse(n, text, flags).GetValueType(), VALUE_TYPE_UNSET) << "'" << text << "' flags " << flags;

   // A hexadecimal number is read up to its decimal prefix: "0x40" is 0 dB.
   EXPECT_EQ(Parse(n, "0x40").GetValueFloat(1.0f), 0.0f);
}

// Every display normalizer that reads typed numbers gives an unset value for
// text that holds none, so that a typo never stores 0 (0 dB, the centre, no
// delay, time zero). Only where an emptied field is itself a real value (no
// wait, no delay, time zero) does the empty text read as a value.
TEST(VexaDisplayNormalizers, TypedTextWithoutANumberGivesAnUnsetValue)
{
   typedef tessel::ConstRef<IControlPointValueNormalizer> NRef;
   const struct {const char * name; NRef n; bool emptyIsAValue;} normalizers[] = {
      {"decibels",          GetDecibelsDisplayNormalizer(1, "dB"),          false},
      {"makeup gain",       GetMakeupGainDisplayNormalizer(),               false},
      {"meter levels",      GetMeterLevelsDisplayNormalizer(),              false},
      {"EQ gain",           GetEQGainDisplayNormalizer(),                   false},
      {"ER delay",          GetAurexERDelayDisplayNormalizer(),             false},
      {"wait/fade",         GetWaitFadeDisplayNormalizer(false),            true},
      {"preamp gain",       GetPreampGainDisplayNormalizer("dBu"),          false},
      {"analog scale",      GetOutputAnalogScaleDisplayNormalizer("dB"),    false},
      {"UDP rate",          GetUDPOutputRateDisplayNormalizer(),            false},
      {"position detail",   GetVoxfieldPositionDetailDisplayNormalizer(),   false},
      {"pan",               GetPanDisplayNormalizer(),                      false},
      {"spatial pan",       GetVoxfieldPanDisplayNormalizer(),              false},
      {"delay ms",          GetDelayDisplayNormalizer(1, true, false),      true},
      {"delay trim",        GetDelayDisplayNormalizer(1, true, true),       true},
      {"delay ns",          GetDelayDisplayNormalizer(3, true, false),      true},
      {"delay metres",      GetDelayDisplayNormalizer(4, false, false),     true},
      {"reverb time",       GetAurexReverbTimeDisplayNormalizer(),          true},
      {"time code ms",      GetTimeCodeMillisecondsNormalizer(true),        true},
      {"MIDI time code",    GetMTCDisplayNormalizer(true, true),            false},
      {"frame count",       GetMTCCountDisplayNormalizer(),                 false},
      {"nanoseconds 30fps", GetNanosecondSMPTEDisplayNormalizer(7),         true},
      {"nanoseconds",       GetNanosecondSMPTEDisplayNormalizer(1),         true},
      {"index",             GetIndexDisplayNormalizer("Cue "),              true},
   };
   for (const auto & c : normalizers)
   {
      ASSERT_TRUE(c.n.GetObjectPointer() != nullptr) << c.name;
      for (const char * text : {"abc", "+", "-", ".", " ", "::", "inf", "nan", "later"})
         for (tessel::uint32 flags : {(tessel::uint32) NORMALIZER_FLAG_DISPLAY, (tessel::uint32) (NORMALIZER_FLAG_DISPLAY | NORMALIZER_FLAG_RELATIVE)})
            EXPECT_EQ(Parse(*c.n, text, flags).GetValueType(), VALUE_TYPE_UNSET) << c.name << ": '" << text << "' flags " << flags;
      EXPECT_EQ(Parse(*c.n, "").GetValueType() != VALUE_TYPE_UNSET, c.emptyIsAValue) << c.name;
   }

   // A typed format prefix with no time after it holds no time either.
   EXPECT_EQ(Parse(*GetNanosecondSMPTEDisplayNormalizer(7), "(25fps)").GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(StringToNanosecondSMPTE(String("abc"), 7), 0);  // no time reads as 0 for the callers of the string function
}

TEST(VexaDisplayNormalizers, DecibelsRoundTripAtTheBoundaries)
{
   const DecibelsDisplayNormalizer n("%+.01fdB", 10.0f);
   for (float level : {-90.0f, -89.9f, -6.0f, 0.0f, 10.0f})
   {
      const ControlPointValue back = Parse(n, Show(n, F(level)).c_str());
      EXPECT_FLOAT_EQ(back.GetValueFloat(999.0f), level);
   }
}

TEST(VexaDisplayNormalizers, MeterLevelsClampEveryTypedPositiveLevelToZero)
{
   const tessel::ConstRef<IControlPointValueNormalizer> n = GetMeterLevelsDisplayNormalizer();
   ASSERT_TRUE(n.GetObjectPointer() != nullptr);
   EXPECT_EQ(n->DenormalizeValue(S("+12"), NORMALIZER_FLAG_DISPLAY).GetValueFloat(1.0f), 0.0f);
   EXPECT_EQ(n->DenormalizeValue(S("12"), NORMALIZER_FLAG_DISPLAY).GetValueFloat(1.0f), -12.0f);
   EXPECT_EQ(Show(*n, F(-3.25f)), "-3.2dB");

   const tessel::ConstRef<IControlPointValueNormalizer> makeup = GetMakeupGainDisplayNormalizer();
   EXPECT_EQ(makeup->DenormalizeValue(S("+45"), NORMALIZER_FLAG_DISPLAY).GetValueFloat(1.0f), 45.0f);
   EXPECT_EQ(makeup->DenormalizeValue(S("+60"), NORMALIZER_FLAG_DISPLAY).GetValueFloat(1.0f), 50.0f);
   EXPECT_TRUE(makeup == GetMakeupGainDisplayNormalizer());
}

TEST(VexaDisplayNormalizers, DecibelsPresetsStopAtTheMaximumCount)
{
   const DecibelsDisplayNormalizer n("%+.01fdB", 10.0f);
   const float all[] = {0.0f, -5.0f, -10.0f, -15.0f, -20.0f, -25.0f, -30.0f, -35.0f, -45.0f, -60.0f, -90.0f};
   for (tessel::uint32 maxCount : {0u, 3u, 11u, 100u})
   {
      tessel::Queue<ControlPointValue> q;
      ASSERT_TRUE(n.EnumeratePossibleValues(maxCount, q).IsOK());
      const tessel::uint32 expected = (maxCount < 11) ? maxCount : 11;
      ASSERT_EQ(q.GetNumItems(), expected);
      for (tessel::uint32 i = 0; i < expected; i++) EXPECT_EQ(q[i].GetValueFloat(1.0f), all[i]);
   }
}

TEST(VexaDisplayNormalizers, DecibelsGetterCachesPerFormatText)
{
   const tessel::ConstRef<IControlPointValueNormalizer> a = GetDecibelsDisplayNormalizer(1, "dB");
   ASSERT_TRUE(a.GetObjectPointer() != nullptr);
   EXPECT_TRUE(a == GetDecibelsDisplayNormalizer(1, "dB"));
   EXPECT_TRUE(a != GetDecibelsDisplayNormalizer(2, "dB"));
   EXPECT_TRUE(GetDecibelsDisplayNormalizer(0, nullptr) == GetDecibelsDisplayNormalizer(0, ""));
   EXPECT_EQ(Show(*a, F(-6.5f)), "-6.5dB");
   EXPECT_EQ(Show(*GetDecibelsDisplayNormalizer(0, nullptr), F(-6.4f)), "-6");
   EXPECT_EQ(a->DenormalizeValue(S("+30"), 0).GetValueFloat(0.0f), 10.0f);  // maximum 10 dB
}

TEST(VexaDisplayNormalizers, DecibelsArchiveRebuildsIdentically)
{
   DecibelsDisplayNormalizer makeup("%+.01fdB", 50.0f);
   makeup.SetValueCategory(12);
   DecibelsDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(makeup, restored);
   EXPECT_EQ(Show(restored, F(45.0f)), "+45.0dB");
   EXPECT_EQ(restored.DenormalizeValue(S("+60"), 0).GetValueFloat(0.0f), 50.0f);

   // Defaults are not written.
   tessel::Message archive;
   ASSERT_TRUE(DecibelsDisplayNormalizer("%+.01fdB", 10.0f).SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.GetNumValuesInName("dd_max"), 0u);
   EXPECT_EQ(archive.GetNumValuesInName("dd_fmt"), 1u);
   tessel::Message empty;
   ASSERT_TRUE(DecibelsDisplayNormalizer().SaveToArchive(empty).IsOK());
   EXPECT_EQ(empty.GetNumValuesInName("dd_fmt"), 0u);

   // Another class's archive is refused.
   tessel::Message wrong(NORMALIZER_TYPE_PAN_DISPLAY);
   EXPECT_TRUE(restored.SetFromArchive(wrong).IsError());

   std::unique_ptr<IControlPointValueNormalizer> clone(makeup.Clone());
   ASSERT_TRUE(clone != nullptr);
   EXPECT_EQ(clone->CalculateChecksum(), makeup.CalculateChecksum());
   EXPECT_EQ(clone->GetValueCategory(), 12);
}

// A format read from an archive is given exactly one double: a format asking
// for anything else (a string, a pointer store, two numbers) would read or
// write through arguments that were never passed.
TEST(VexaDisplayNormalizers, DecibelsRefuseRestoredFormatsThatAreNotOneDouble)
{
   const struct {const char * format; bool valid;} cases[] = {
      {"%+.01fdB", true}, {"%f", true}, {"%-8.3e dB", true}, {"100%% %g", true}, {"%.00f", true},
      {"%s", false}, {"%f %f", false}, {"%n", false}, {"%*f", false}, {"%Lf", false}, {"dB", false}, {"%", false}, {"%+.01f%", false},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(DecibelsDisplayNormalizer::IsValidDoubleFormat(String(c.format)), c.valid) << c.format;

      tessel::Message archive(NORMALIZER_TYPE_DECIBELS_DISPLAY);
      ASSERT_TRUE(archive.AddString("dd_fmt", String(c.format)).IsOK());
      DecibelsDisplayNormalizer n;
      ASSERT_TRUE(n.SetFromArchive(archive).IsOK());
      if (c.valid == false) {EXPECT_EQ(Show(n, F(-3.0f)), "") << c.format;}
   }
}

TEST(VexaDisplayNormalizers, DecibelsChecksumHashesMinusZeroLikeZero)
{
   EXPECT_EQ(DecibelsDisplayNormalizer("%+.01fdB", -0.0f).CalculateChecksum(), DecibelsDisplayNormalizer("%+.01fdB", 0.0f).CalculateChecksum());
   EXPECT_NE(DecibelsDisplayNormalizer("%+.01fdB", 10.0f).CalculateChecksum(), DecibelsDisplayNormalizer("%+.01fdB", 0.0f).CalculateChecksum());
   EXPECT_NE(DecibelsDisplayNormalizer("%+.01fdB", 10.0f).CalculateChecksum(), DecibelsDisplayNormalizer("%+.02fdB", 10.0f).CalculateChecksum());
}

TEST(VexaDisplayNormalizers, DecimalPointRuleAppendsOneFullStop)
{
   const struct {const char * edit; const char * typed; bool handled; const char * after;} cases[] = {
      {"12",   ".", true,  "12."},
      {"",     ".", true,  "."},
      {"12.5", ".", false, "12.5"},
      {"12",   "5", false, "12"},
      {"12",   "..", false, "12"},
   };
   for (const auto & c : cases)
   {
      String edit(c.edit);
      EXPECT_EQ(HandleDecimalPointTypedText(edit, String(c.typed)).IsOK(), c.handled) << c.edit << " + " << c.typed;
      EXPECT_EQ(edit, String(c.after));
   }
   String edit("12");
   EXPECT_TRUE(DecibelsDisplayNormalizer("%f", 10.0f).HandleTypedText(edit, String(".")).IsError());  // not a decibels key
}

TEST(VexaDisplayNormalizers, SpanClampWidensForRelativeAmounts)
{
   const ControlPointValue lo = I64(-5), hi = I64(10);
   EXPECT_EQ(ClampToDisplaySpan(I64(-7), lo, hi, 0).GetValueInt64(0), -5);
   EXPECT_EQ(ClampToDisplaySpan(I64(12), lo, hi, 0).GetValueInt64(0), 10);
   EXPECT_EQ(ClampToDisplaySpan(I64(3), lo, hi, 0).GetValueInt64(0), 3);
   EXPECT_EQ(ClampToDisplaySpan(I64(-20), lo, hi, NORMALIZER_FLAG_RELATIVE).GetValueInt64(0), -15);
   EXPECT_EQ(ClampToDisplaySpan(I64(20), lo, hi, NORMALIZER_FLAG_RELATIVE).GetValueInt64(0), 15);
}

TEST(VexaDisplayNormalizers, NumbersAreReadAsTheirLeadingDecimalPrefix)
{
   const struct {const char * text; double expected;} floats[] = {
      {" 12.5dB", 12.5}, {"-3e2x", -300.0}, {".5", 0.5}, {"+7", 7.0}, {"1e", 1.0}, {"abc", 0.0}, {"+", 0.0}, {"", 0.0},
      {"inf", 0.0}, {"NaN", 0.0}, {"0x1p3", 0.0}, {"-0X10", 0.0},
   };
   for (const auto & c : floats) EXPECT_EQ(ReadDisplayFloat(c.text), c.expected) << c.text;
   EXPECT_EQ(ReadDisplayFloat(nullptr), 0.0);

   EXPECT_EQ(ReadDisplayInt32(" 42abc"), 42);
   EXPECT_EQ(ReadDisplayInt32("-17"), -17);
   EXPECT_EQ(ReadDisplayInt32("99999999999999"), 2147483647);  // saturates instead of wrapping
   EXPECT_EQ(ReadDisplayInt32("-99999999999999"), -2147483647 - 1);
   EXPECT_EQ(ReadDisplayInt64("x1"), 0);
   EXPECT_EQ(ReadDisplayInt64("123456789012"), 123456789012LL);
}

TEST(VexaDisplayNormalizers, VoxfieldPositionDetailShowsThreeDecimalsWithinItsRange)
{
   const tessel::ConstRef<IControlPointValueNormalizer> n = GetVoxfieldPositionDetailDisplayNormalizer();
   ASSERT_TRUE(n.GetObjectPointer() != nullptr);
   EXPECT_TRUE(n == GetVoxfieldPositionDetailDisplayNormalizer());
   EXPECT_EQ(n->GetTypeCode(), (tessel::uint32) NORMALIZER_TYPE_STRING);
   EXPECT_EQ(Show(*n, F(12.5f)), "12.500");
   EXPECT_EQ(n->DenormalizeValue(S("2000"), 0).GetValueFloat(0.0f), 1000.0f);
   EXPECT_EQ(n->DenormalizeValue(S("-2000"), 0).GetValueFloat(0.0f), -1000.0f);
   EXPECT_EQ(n->DenormalizeValue(S("-3.25"), 0).GetValueFloat(0.0f), -3.25f);
}
