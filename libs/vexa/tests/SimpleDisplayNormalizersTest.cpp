#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/norm/SimpleDisplayNormalizers.h"
#include "VexaDisplayNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::displaytest;
using tessel::int32;
using tessel::int64;
using tessel::uint32;

static const uint32 DISPLAY  = NORMALIZER_FLAG_DISPLAY;
static const uint32 RELATIVE = NORMALIZER_FLAG_RELATIVE;

typedef tessel::ConstRef<IControlPointValueNormalizer> NormalizerRef;

// One typed text, its flags, and the raw value it must give (unset when the
// text cannot be read).
struct ParseCase
{
   const char * text;
   uint32 flags;
   ControlPointValue expected;
};

static void ExpectParses(const IControlPointValueNormalizer & n, const std::vector<ParseCase> & cases)
{
   for (const ParseCase & c : cases)
   {
      const ControlPointValue v = Parse(n, c.text, c.flags);
      EXPECT_EQ(v.GetValueType(), c.expected.GetValueType()) << "'" << c.text << "' flags " << c.flags;
      EXPECT_TRUE(v == c.expected) << "'" << c.text << "' flags " << c.flags << " gave " << Show(n, v);
   }
}

static std::vector<ControlPointValue> Presets(const IControlPointValueNormalizer & n, uint32 maxCount)
{
   tessel::Queue<ControlPointValue> values;
   EXPECT_TRUE(n.EnumeratePossibleValues(maxCount, values).IsOK());
   std::vector<ControlPointValue> ret;
   for (uint32 i = 0; i < values.GetNumItems(); i++) ret.push_back(values[i]);
   return ret;
}

static const ControlPointValue UNSET;

TEST(SimpleDisplayNormalizers, StartsWithDisplayNumberMatchesWhatTheReadersRead)
{
   for (const char * text : {"0", " 12dB", "-3", "+.5", ".5s", "\t7"}) EXPECT_TRUE(StartsWithDisplayNumber(text)) << text;
   for (const char * text : {"", "abc", "+", "-", ".", "-.", "x1", "inf", "nan", "N/A"}) EXPECT_FALSE(StartsWithDisplayNumber(text)) << text;
   EXPECT_FALSE(StartsWithDisplayNumber(nullptr));
}

// ---- EQ gain

TEST(EQGainDisplayNormalizer, ShowsSignedGainsWithOneDecimal)
{
   const EQGainDisplayNormalizer n;
   EXPECT_EQ(Show(n, F(3.5f)), "+3.5");
   EXPECT_EQ(Show(n, F(-12.0f)), "-12.0");
   EXPECT_EQ(Show(n, F(0.0f)), "+0.0");
   EXPECT_EQ(Show(n, I32(3)), "");
   EXPECT_EQ(n.NormalizeValue(I32(3), DISPLAY).GetValueType(), VALUE_TYPE_STRING);
}

TEST(EQGainDisplayNormalizer, ParsesUnsignedGainsAsCutsWithinTheRange)
{
   const EQGainDisplayNormalizer n;
   ExpectParses(n, {
      {"3",    DISPLAY, F(-3.0f)},
      {"-3",   DISPLAY, F(-3.0f)},
      {"+3",   DISPLAY, F(3.0f)},
      {"30",   DISPLAY, F(-20.0f)},
      {"+30",  DISPLAY, F(20.0f)},
      {"0",    DISPLAY, F(0.0f)},
      {"1e99", DISPLAY, F(-20.0f)},
      {"30",   DISPLAY | RELATIVE, F(30.0f)},
      {"50",   DISPLAY | RELATIVE, F(40.0f)},
      {"-50",  DISPLAY | RELATIVE, F(-40.0f)},
      {"",     DISPLAY, UNSET},
      {"abc",  DISPLAY, UNSET},
      {"+",    DISPLAY, UNSET},
   });
   EXPECT_EQ(Show(n, Parse(n, "0")), "+0.0");  // not -0.0
}

TEST(EQGainDisplayNormalizer, RoundTripsAtTheBoundaries)
{
   const EQGainDisplayNormalizer n;
   for (float dB : {-20.0f, -0.5f, 0.0f, 0.5f, 20.0f})
   {
      const ControlPointValue v = Parse(n, Show(n, F(dB)).c_str());
      EXPECT_FLOAT_EQ(v.GetValueFloat(99.0f), dB);
   }
}

TEST(EQGainDisplayNormalizer, OffersNinePresetsWhateverTheMaximum)
{
   const EQGainDisplayNormalizer n;
   std::vector<ControlPointValue> expected;
   for (float dB : {-20.0f, -15.0f, -10.0f, -5.0f, 0.0f, 5.0f, 10.0f, 15.0f, 20.0f}) expected.push_back(F(dB));
   for (uint32 maxCount : {0u, 3u, 9u, 100u}) EXPECT_TRUE(Presets(n, maxCount) == expected) << maxCount;
}

// ---- Room-acoustics early-reflection delay

TEST(AurexERDelayDisplayNormalizer, ShowsNanosecondsAsMilliseconds)
{
   const AurexERDelayDisplayNormalizer n;
   EXPECT_EQ(Show(n, I64(12500000)), "12.50000");
   EXPECT_EQ(Show(n, I64(1)), "0.00000");
   EXPECT_EQ(Show(n, I64(682656250)), "682.65625");
   EXPECT_EQ(Show(n, I32(12)), "");
}

TEST(AurexERDelayDisplayNormalizer, ParsesTypedMillisecondsWithinTheRange)
{
   const AurexERDelayDisplayNormalizer n;
   ExpectParses(n, {
      {"700",   DISPLAY, I64(682656250)},
      {"0.5",   DISPLAY, I64(500000)},
      {"12.5ms", DISPLAY, I64(12500000)},
      {"-5",    DISPLAY, I64(0)},
      {"-700",  DISPLAY | RELATIVE, I64(-682656250)},
      {"-0.25", DISPLAY | RELATIVE, I64(-250000)},
      // A huge typed number used to overflow the conversion to nanoseconds.
      {"1e300",  DISPLAY, I64(682656250)},
      {"-1e300", DISPLAY | RELATIVE, I64(-682656250)},
      {"",      DISPLAY, UNSET},
      {"abc",   DISPLAY, UNSET},
   });
   for (int64 ns : {(int64) 0, (int64) 1000, (int64) 682656250}) EXPECT_TRUE(Parse(n, Show(n, I64(ns)).c_str()) == I64(ns)) << ns;
}

TEST(AurexERDelayDisplayNormalizer, TakesOneDecimalPoint)
{
   const AurexERDelayDisplayNormalizer n;
   tessel::String edit("12");
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsOK());
   EXPECT_EQ(edit, "12.");
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsError());
   EXPECT_TRUE(n.HandleTypedText(edit, "5").IsError());
   EXPECT_EQ(edit, "12.");
}

// ---- Wait and fade times

TEST(WaitFadeDisplayNormalizer, ShowsMillisecondsAsSeconds)
{
   const WaitFadeDisplayNormalizer hundredths(false);
   const WaitFadeDisplayNormalizer whole(true);
   struct Case {ControlPointValue raw; const char * hundredthsText; const char * wholeText;};
   const Case cases[] = {
      {I32(12345),  "12.34",  "12"},
      {I32(9999),   "9.99",   "9.99"},
      {I32(10000),  "10.00",  "10"},
      {I32(0),      "0.00",   "0.00"},
      {I32(5),      "0.00",   "0.00"},
      {I32(999990), "999.99", "999"},
      {F(3.0f),     "0.00",   "0.00"},    // another type counts as 0
      // A negative amount used to show its sign twice ("-1.-50").
      {I32(-1500),  "-1.50",  "-1.50"},
      {I32(-500),   "-0.50",  "-0.50"},
      {I32(INT_MIN), "-2147483.64", "-2147483.64"},
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(Show(hundredths, c.raw), c.hundredthsText) << c.raw.GetValueInt32(0);
      EXPECT_EQ(Show(whole, c.raw), c.wholeText) << c.raw.GetValueInt32(0);
   }
}

TEST(WaitFadeDisplayNormalizer, ParsesTypedSecondsWithinTheRange)
{
   const WaitFadeDisplayNormalizer n;
   ExpectParses(n, {
      {"1000",   DISPLAY, I32(999990)},
      {"12.34",  DISPLAY, I32(12340)},
      {"0.5s",   DISPLAY, I32(500)},
      {"",       DISPLAY, I32(0)},
      {"-3",     DISPLAY, I32(0)},
      {"-2000",  DISPLAY | RELATIVE, I32(-999990)},
      {"-1.5",   DISPLAY | RELATIVE, I32(-1500)},
      {"1e300",  DISPLAY, I32(999990)},
      {"abc",    DISPLAY, UNSET},
   });
   for (int32 ms : {0, 10, 12340, 999990}) EXPECT_TRUE(Parse(n, Show(n, I32(ms)).c_str()) == I32(ms)) << ms;
}

TEST(WaitFadeDisplayNormalizer, OffersUpToEightPresetTimes)
{
   const WaitFadeDisplayNormalizer n;
   EXPECT_TRUE(Presets(n, 3) == std::vector<ControlPointValue>({I32(0), I32(10), I32(50)}));
   EXPECT_TRUE(Presets(n, 0).empty());
   const std::vector<ControlPointValue> all = Presets(n, 100);
   ASSERT_EQ(all.size(), 8u);
   EXPECT_TRUE(all.back() == I32(5000));

   tessel::String edit("1.5");
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsError());
}

TEST(WaitFadeDisplayNormalizer, GettersHandOutTwoSharedInstancesAndCloneKeepsTheFlag)
{
   const NormalizerRef plain = GetWaitFadeDisplayNormalizer(false);
   const NormalizerRef whole = GetWaitFadeDisplayNormalizer(true);
   ASSERT_TRUE(plain && whole);
   EXPECT_NE(plain.GetObjectPointer(), whole.GetObjectPointer());
   EXPECT_EQ(whole.GetObjectPointer(), GetWaitFadeDisplayNormalizer(true).GetObjectPointer());
   EXPECT_EQ(Show(*plain, I32(12345)), "12.34");
   EXPECT_EQ(Show(*whole, I32(12345)), "12");

   std::unique_ptr<IControlPointValueNormalizer> copy(whole->Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(Show(*copy, I32(12345)), "12");

   WaitFadeDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(*plain, restored);
}

// ---- Floats with a fixed number of decimals

TEST(NDigitFloatDisplayNormalizer, ShowsFloatsWithItsDigits)
{
   struct Case {uint32 digits; ControlPointValue raw; const char * format; const char * expected;};
   const Case cases[] = {
      {2,  F(3.14159f), "%.02f", "3.14"},
      {2,  I32(5),      "%.02f", "-1.00"},
      {0,  F(440.4f),   "%.00f", "440"},
      {0,  I32(5),      "%.00f", "-1"},
      {12, F(0.5f),     "%.12f", "0.500000000000"},
   };
   for (const Case & c : cases)
   {
      const NDigitFloatDisplayNormalizer n(c.digits);
      EXPECT_STREQ(n.GetFormat(), c.format);
      EXPECT_EQ(Show(n, c.raw), c.expected) << c.digits;
      EXPECT_EQ(Parse(n, c.expected).GetValueType(), VALUE_TYPE_UNSET);
   }
}

TEST(NDigitFloatDisplayNormalizer, GetterCachesPerDigitCount)
{
   const NormalizerRef two = GetNDigitFloatDisplayNormalizer(2);
   ASSERT_TRUE(two);
   EXPECT_TRUE(two.IsCounting());
   EXPECT_EQ(two.GetObjectPointer(), GetNDigitFloatDisplayNormalizer(2).GetObjectPointer());
   EXPECT_NE(two.GetObjectPointer(), GetNDigitFloatDisplayNormalizer(3).GetObjectPointer());
   EXPECT_EQ(GetEQFrequencyDisplayNormalizer().GetObjectPointer(), GetNDigitFloatDisplayNormalizer(0).GetObjectPointer());
   EXPECT_EQ(Show(*GetEQFrequencyDisplayNormalizer(), F(1000.4f)), "1000");
}

TEST(NDigitFloatDisplayNormalizer, ArchiveRebuildsIdentically)
{
   for (uint32 digits : {0u, 2u, 12u})
   {
      NDigitFloatDisplayNormalizer n(digits);
      n.SetValueCategory(7);
      NDigitFloatDisplayNormalizer restored(5);
      ExpectArchiveRebuildsIdentically(n, restored);
      EXPECT_EQ(restored.GetNumDigits(), digits);
      EXPECT_STREQ(restored.GetFormat(), n.GetFormat());
   }
   std::unique_ptr<IControlPointValueNormalizer> copy(NDigitFloatDisplayNormalizer(3).Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(Show(*copy, F(1.0f)), "1.000");
   EXPECT_NE(NDigitFloatDisplayNormalizer(2).CalculateChecksum(), NDigitFloatDisplayNormalizer(3).CalculateChecksum());
}

TEST(NDigitFloatDisplayNormalizer, RestoredHugeDigitCountShowsBoundedText)
{
   tessel::Message archive(NORMALIZER_TYPE_NDIGIT_FLOAT_DISPLAY);
   ASSERT_TRUE(archive.AddInt32("nd_n", -1).IsOK());
   NDigitFloatDisplayNormalizer n;
   ASSERT_TRUE(n.SetFromArchive(archive).IsOK());
   EXPECT_EQ(n.GetNumDigits(), 0xFFFFFFFFu);
   const std::string shown = Show(n, F(1.5f));
   EXPECT_LT(shown.size(), 128u);
   EXPECT_EQ(shown.substr(0, 4), "1.50");
}

// ---- Megabytes

TEST(ShowMegabytesDisplayNormalizer, ShowsByteCountsInMegabytes)
{
   const ShowMegabytesDisplayNormalizer n;
   struct Case {ControlPointValue raw; const char * expected;};
   const Case cases[] = {
      {I32(1572864), "1.5MB"},
      {I32(1048575), "0.9MB"},
      {I32(0),       "0.0MB"},
      {I32(INT_MAX), "2047.9MB"},
      // A negative count used to show its sign twice ("-1.-5MB").
      {I32(-1572864), "-1.5MB"},
      {I32(INT_MIN), "-2048.0MB"},
      {F(1.0f),      ""},
   };
   for (const Case & c : cases) EXPECT_EQ(Show(n, c.raw), c.expected);
   EXPECT_EQ(Parse(n, "1.5MB").GetValueType(), VALUE_TYPE_UNSET);
}

TEST(ShowMegabytesDisplayNormalizer, CannotBeArchived)
{
   const ShowMegabytesDisplayNormalizer n;
   EXPECT_EQ(n.GetTypeCode(), 0u);
   tessel::Message archive(1234);
   EXPECT_TRUE(n.SaveToArchive(archive).IsError());
   EXPECT_EQ(archive.what, 1234u);

   const NormalizerRef shared = GetMegabytesDisplayNormalizer();
   ASSERT_TRUE(shared);
   EXPECT_EQ(shared.GetObjectPointer(), GetMegabytesDisplayNormalizer().GetObjectPointer());
   std::unique_ptr<IControlPointValueNormalizer> copy(shared->Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(Show(*copy, I32(1572864)), "1.5MB");
}

// ---- Preamp gain and analog output scale

TEST(PreampGainDisplayNormalizer, ShowsWholeDecibelsWithTheUnit)
{
   EXPECT_EQ(Show(*GetPreampGainDisplayNormalizer("dBu"), F(32.0f)), "32dBu");
   EXPECT_EQ(Show(*GetPreampGainDisplayNormalizer(""), F(32.4f)), "32");
   EXPECT_EQ(Show(*GetPreampGainDisplayNormalizer("dBu"), I32(32)), "N/A");
}

TEST(PreampGainDisplayNormalizer, ParsesTypedGainsWithinTheRange)
{
   const PreampGainDisplayNormalizer n("dBu");
   ExpectParses(n, {
      {"70",    DISPLAY, F(65.0f)},
      {"5",     DISPLAY, F(10.0f)},
      {"32.7",  DISPLAY, F(32.0f)},
      {" 40 ",  DISPLAY, F(40.0f)},
      {"40dBu", DISPLAY | RELATIVE, F(40.0f)},   // the relative flag is ignored
      {"n",     DISPLAY, UNSET},
      {"N/A",   DISPLAY, UNSET},
      {"",      DISPLAY, UNSET},
      {"abc",   DISPLAY, UNSET},
   });
   for (float dB : {10.0f, 32.0f, 65.0f}) EXPECT_TRUE(Parse(n, Show(n, F(dB)).c_str()) == F(dB)) << dB;

   tessel::String edit("3");
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsOK());
   EXPECT_EQ(edit, "3");
   EXPECT_TRUE(n.HandleTypedText(edit, "-").IsError());
}

TEST(OutputAnalogScaleDisplayNormalizer, ParsesTypedLevelsToTheNearerPosition)
{
   const OutputAnalogScaleDisplayNormalizer n("dB");
   ExpectParses(n, {
      {"24",  DISPLAY, F(26.0f)},
      {"20",  DISPLAY, F(26.0f)},
      {"19",  DISPLAY, F(16.0f)},
      {"-5",  DISPLAY, F(16.0f)},
      {"n",   DISPLAY, UNSET},
      {"abc", DISPLAY, UNSET},
   });
   EXPECT_EQ(Show(n, F(26.0f)), "26dB");
   EXPECT_EQ(Show(n, I64(26)), "N/A");
   for (float dB : {16.0f, 26.0f}) EXPECT_TRUE(Parse(n, Show(n, F(dB)).c_str()) == F(dB)) << dB;

   tessel::String edit("2");
   EXPECT_TRUE(n.HandleTypedText(edit, "-").IsOK());
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsOK());
   EXPECT_EQ(edit, "2");
   EXPECT_TRUE(n.HandleTypedText(edit, "x").IsError());
}

TEST(PreampGainDisplayNormalizer, GettersShareTheTwoUsualUnitsAndMakeOthersAnew)
{
   struct Getter {NormalizerRef (*get)(const char *); const char * sharedUnit;};
   for (const Getter & g : {Getter{GetPreampGainDisplayNormalizer, "dBu"}, Getter{GetOutputAnalogScaleDisplayNormalizer, "dB"}})
   {
      const NormalizerRef plain = g.get("");
      const NormalizerRef units = g.get(g.sharedUnit);
      ASSERT_TRUE(plain && units);
      EXPECT_EQ(plain.GetObjectPointer(), g.get("").GetObjectPointer());
      EXPECT_EQ(units.GetObjectPointer(), g.get(g.sharedUnit).GetObjectPointer());
      EXPECT_NE(plain.GetObjectPointer(), units.GetObjectPointer());
      EXPECT_FALSE(units.IsCounting());

      const NormalizerRef other = g.get("V");
      ASSERT_TRUE(other);
      EXPECT_TRUE(other.IsCounting());
      EXPECT_NE(other.GetObjectPointer(), g.get("V").GetObjectPointer());
      EXPECT_EQ(Show(*other, F(26.0f)), "26V");
      EXPECT_EQ(other->GetTypeCode(), units->GetTypeCode());
   }
   EXPECT_EQ(GetPreampGainDisplayNormalizer("dBu")->GetTypeCode(), (uint32) NORMALIZER_TYPE_PREAMP_GAIN);
   EXPECT_EQ(GetOutputAnalogScaleDisplayNormalizer("dB")->GetTypeCode(), (uint32) NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE);
}

TEST(PreampGainDisplayNormalizer, CloneKeepsTheUnitWhichTheArchiveDoesNotCarry)
{
   PreampGainDisplayNormalizer n("dBu");
   n.SetValueCategory(23);
   std::unique_ptr<IControlPointValueNormalizer> copy(n.Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(Show(*copy, F(40.0f)), "40dBu");
   EXPECT_EQ(copy->GetValueCategory(), 23);

   PreampGainDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(n, restored);
   EXPECT_EQ(restored.GetSuffix(), "");

   OutputAnalogScaleDisplayNormalizer scale("dB");
   OutputAnalogScaleDisplayNormalizer restoredScale;
   ExpectArchiveRebuildsIdentically(scale, restoredScale);
}

// ---- UDP output rate

TEST(UDPOutputRateDisplayNormalizer, ShowsRatesInTheLargestWholeUnit)
{
   const UDPOutputRateDisplayNormalizer n;
   struct Case {ControlPointValue raw; const char * expected;};
   const Case cases[] = {
      {I32(-1),        "Unlimited"},
      {I32(2097152),   "2 MB/sec"},
      {I32(3072),      "3 kB/sec"},
      {I32(1000),      "1000 bytes/sec"},
      {I32(0),         "0 MB/sec"},
      {I32(1048576 + 1024), "1025 kB/sec"},
      {I32(INT_MIN),   "2048 MB/sec"},
      {I32(-2),        "4294967294 bytes/sec"},
      {F(1.0f),        ""},
   };
   for (const Case & c : cases) EXPECT_EQ(Show(n, c.raw), c.expected);
}

TEST(UDPOutputRateDisplayNormalizer, ParsesTypedRatesAndUnits)
{
   const UDPOutputRateDisplayNormalizer n;
   ExpectParses(n, {
      {"unlimited",      DISPLAY, I32(-1)},
      {"UNLIMITED",      DISPLAY, I32(-1)},
      {"512k",           DISPLAY, I32(524288)},
      {"2 MB/sec",       DISPLAY, I32(2097152)},
      {"3 kB/sec",       DISPLAY, I32(3072)},
      {"1000 bytes/sec", DISPLAY, I32(1000)},
      {"1000",           DISPLAY, I32(1000)},
      // A large typed rate used to overflow the multiplication by the unit.
      {"99999999999 MB", DISPLAY, I32(INT_MAX)},
      {"5000 MB",        DISPLAY, I32(INT_MAX)},
      {"abc",            DISPLAY, UNSET},
      {"MB",             DISPLAY, UNSET},
      {"",               DISPLAY, UNSET},
   });
   for (int32 rate : {-1, 0, 1000, 3072, 2097152, 1 << 27}) EXPECT_TRUE(Parse(n, Show(n, I32(rate)).c_str()) == I32(rate)) << rate;
}

// ---- Cue-list entry chord

TEST(CueListEntryIDChordDisplayNormalizer, ShowsAndParsesChords)
{
   const NormalizerRef ref = GetCueListEntryIDChordDisplayNormalizer();
   ASSERT_TRUE(ref);
   const IControlPointValueNormalizer & n = *ref;
   EXPECT_EQ(n.GetValueCategory(), 70);

   EXPECT_EQ(Show(n, I32((3 << 16) | 12)), "3,12");
   EXPECT_EQ(Show(n, I32(-1)), "Unset");
   EXPECT_EQ(Show(n, I32(0)), "0,0");
   EXPECT_EQ(Show(n, I32((1 << 16) | 0xFFFF)), "1,-1");
   EXPECT_EQ(n.NormalizeValue(F(1.0f), DISPLAY).GetValueType(), VALUE_TYPE_UNSET);

   ExpectParses(n, {
      {"3,12",       DISPLAY, I32((3 << 16) | 12)},
      {" 3 / 12 ",   DISPLAY, I32((3 << 16) | 12)},
      {"cue 3 entry 12 x", DISPLAY, I32((3 << 16) | 12)},
      {"0,0",        DISPLAY, I32(0)},
      {"32767,32767", DISPLAY, I32(0x7FFF7FFF)},
      {"3",          DISPLAY, I32(-1)},
      {"Unset",      DISPLAY, I32(-1)},
      {"40000,1",    DISPLAY, I32(-1)},    // cut to 16 bits: negative
      {"99999999999999999999999,1", DISPLAY, I32(-1)},
      {"",           DISPLAY, UNSET},
      {"   ",        DISPLAY, UNSET},
   });
   for (int32 chord : {-1, 0, (3 << 16) | 12, 0x7FFF7FFF}) EXPECT_TRUE(Parse(n, Show(n, I32(chord)).c_str()) == I32(chord)) << chord;
}

TEST(CueListEntryIDChordDisplayNormalizer, CloneAndArchiveKeepTheCategory)
{
   std::unique_ptr<IControlPointValueNormalizer> copy(CueListEntryIDChordDisplayNormalizer().Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(copy->GetValueCategory(), 70);
   EXPECT_EQ(copy->CalculateChecksum(), (uint32) NORMALIZER_TYPE_CUE_LIST_ENTRY_ID_CHORD + 70);

   CueListEntryIDChordDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(*GetCueListEntryIDChordDisplayNormalizer(), restored);
   EXPECT_EQ(restored.GetValueCategory(), 70);
}

// ---- Archives of the stateless classes

TEST(SimpleDisplayNormalizers, StatelessClassesArchiveTheirCategoryOnly)
{
   EQGainDisplayNormalizer eqGain;
   eqGain.SetValueCategory(11);
   EQGainDisplayNormalizer restoredEQGain;
   ExpectArchiveRebuildsIdentically(eqGain, restoredEQGain);

   AurexERDelayDisplayNormalizer erDelay;
   AurexERDelayDisplayNormalizer restoredERDelay;
   ExpectArchiveRebuildsIdentically(erDelay, restoredERDelay);

   UDPOutputRateDisplayNormalizer rate;
   UDPOutputRateDisplayNormalizer restoredRate;
   ExpectArchiveRebuildsIdentically(rate, restoredRate);

   // Another class's archive is refused and changes nothing.
   tessel::Message archive;
   ASSERT_TRUE(eqGain.SaveToArchive(archive).IsOK());
   EXPECT_TRUE(restoredERDelay.SetFromArchive(archive).IsError());
   EXPECT_EQ(restoredERDelay.GetValueCategory(), -1);
}
