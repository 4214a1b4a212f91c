#include <gtest/gtest.h>

#include <limits.h>

#include <string>

#include "tessel/message/Message.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"
#include "vexa/tests/VexaDisplayNormalizersTestUtils.h"
#include "vexa/util/TimeCode.h"

using namespace vexa;
using namespace vexa::displaytest;
using tessel::int32;
using tessel::int64;
using tessel::String;

static int32 MTC(tessel::uint8 format, tessel::uint8 h, tessel::uint8 m, tessel::uint8 s, tessel::uint8 f, tessel::uint8 flags = 0)
{
   return (int32) PackMTCValue(format, h, m, s, f, flags);
}

static int64 NS(tessel::uint32 format, tessel::uint32 h, tessel::uint32 m, tessel::uint32 s, tessel::uint32 f, tessel::uint32 hundredths = 0)
{
   return (int64) SMPTEToNanoseconds(format, h, m, s, f, hundredths);
}

// ---- Milliseconds

TEST(TimeCodeDisplayNormalizers, MillisecondsShowHoursMinutesSecondsAndMilliseconds)
{
   const TimeCodeMillisecondsDisplayNormalizer full(false), shortened(true);
   const struct {int32 ms; const char * full; const char * shortened;} cases[] = {
      {0,          "0:00:00.000",   "0.000"},
      {50,         "0:00:00.050",   "0.050"},
      {5250,       "0:00:05.250",   "5.250"},
      {61000,      "0:01:01.000",   "1:01.000"},
      {720000,     "0:12:00.000",   "12:00.000"},
      {3600000,    "1:00:00.000",   "1:00:00.000"},
      {3723004,    "1:02:03.004",   "1:02:03.004"},
      {2145599999, "595:59:59.999", "595:59:59.999"},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(Show(full, I32(c.ms)), c.full) << c.ms;
      EXPECT_EQ(Show(shortened, I32(c.ms)), c.shortened) << c.ms;
   }
   EXPECT_EQ(Show(full, F(5.0f)), "0:00:00.000");  // another type shows time 0
}

TEST(TimeCodeDisplayNormalizers, MillisecondsParseFieldsFromTheHoursReducingEach)
{
   const TimeCodeMillisecondsDisplayNormalizer n(true);
   const struct {const char * text; int32 ms;} cases[] = {
      {"1:30",          5400000},
      {"0:0:5.25",      5025},
      {"0:0:75",        15000},
      {"600:0:0",       14400000},
      {"0:0:0.1999",    999},
      {"1::2",          3602000},   // an empty field reads 0
      {"",              0},         // an emptied field is the time zero
      {"1:02:03.004",   3723004},
      {"99999999999999999999:0", 3600000 * (int32) (LLONG_MAX % 596)},  // saturates, then reduced
   };
   for (const auto & c : cases)
   {
      const ControlPointValue v = Parse(n, c.text);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_INT32) << c.text;
      EXPECT_EQ(v.GetValueInt32(-1), c.ms) << c.text;
   }
   EXPECT_EQ(n.DenormalizeValue(I32(5), 0).GetValueInt32(-1), 0);  // not a String: empty text
}

TEST(TimeCodeDisplayNormalizers, MillisecondsRoundTripAtTheBoundaries)
{
   const TimeCodeMillisecondsDisplayNormalizer n(false);
   for (int32 ms : {0, 1, 999, 59999, 3599999, 3723004, 2145599999})
      EXPECT_EQ(Parse(n, Show(n, I32(ms)).c_str()).GetValueInt32(-1), ms);
}

TEST(TimeCodeDisplayNormalizers, MillisecondsArchiveRebuildsIdentically)
{
   for (bool omit : {false, true})
   {
      const TimeCodeMillisecondsDisplayNormalizer n(omit);
      TimeCodeMillisecondsDisplayNormalizer restored(!omit);
      ExpectArchiveRebuildsIdentically(n, restored);
      EXPECT_EQ(Show(restored, I32(5250)), omit ? "5.250" : "0:00:05.250");
   }
   EXPECT_TRUE(GetTimeCodeMillisecondsNormalizer(true) == GetTimeCodeMillisecondsNormalizer(true));
   EXPECT_EQ(Show(*GetTimeCodeMillisecondsNormalizer(true), I32(50)), "0.050");
   EXPECT_EQ(Show(*GetTimeCodeMillisecondsNormalizer(false), I32(50)), "0:00:00.050");
}

// ---- MIDI time code

TEST(TimeCodeDisplayNormalizers, MTCShowsTimeAndFormatAsAsked)
{
   const struct {bool time; bool format; int32 value; const char * expected;} cases[] = {
      {true,  true,  MTC(6, 1, 2, 3, 4, 4),  "01;02;03.04 (29.97DF)"},
      {true,  true,  MTC(7, 1, 2, 3, 4),     "01:02:03.04 (30fps)"},
      {true,  false, MTC(7, 1, 2, 3, 4),     "01:02:03.04"},
      {true,  false, MTC(8, 23, 59, 59, 29, 4), "23;59;59.29"},
      {false, true,  MTC(4, 1, 2, 3, 4),     "25fps"},
      {false, false, MTC(4, 1, 2, 3, 4),     ""},
      {true,  true,  MTC(0, 1, 2, 3, 4),     "N/A"},
      {false, false, MTC(0, 0, 0, 0, 0),     "N/A"},
   };
   for (const auto & c : cases) EXPECT_EQ(Show(*GetMTCDisplayNormalizer(c.time, c.format), I32(c.value)), c.expected) << c.expected;
   EXPECT_EQ(Show(*GetMTCDisplayNormalizer(true, true), I64(5)), "N/A");
}

TEST(TimeCodeDisplayNormalizers, MTCParsesTimeRateAndDropFrame)
{
   const MTCDisplayNormalizer n(true, true);
   const struct {const char * text; int32 expected;} cases[] = {
      {"01:02:03.04",                   MTC(7, 1, 2, 3, 4)},
      {"1:2:3:4",                       MTC(7, 1, 2, 3, 4)},
      {"01:02:03:45",                   MTC(7, 1, 2, 3, 29)},
      {"01:02:03.-1",                   MTC(7, 1, 2, 3, 29)},   // 255 in 8 bits, limited to 29
      {"5",                             MTC(7, 0, 0, 5, 0)},
      {"2:5",                           MTC(7, 0, 2, 5, 0)},
      {"99:99:99",                      MTC(7, 23, 59, 59, 0)},
      {"00:00:10.05 25fps",             MTC(4, 0, 0, 10, 5)},
      {"00:00:10.05 24FPS",             MTC(3, 0, 0, 10, 5)},
      {"00:00:10.05 29.97fps",          MTC(5, 0, 0, 10, 5)},
      {"00:00:10.05 29.97fps drop frame", MTC(6, 0, 0, 10, 5)},
      {"00:01:00.02 30fps drop frame",  MTC(8, 0, 1, 0, 2)},
      {"00:01:00.02 50fps",             MTC(7, 0, 1, 0, 2)},
      {"30fps 00:01:00.02",             MTC(7, 0, 0, 0, 0)},
      {"00:01:00:02 drop",              MTC(7, 0, 1, 0, 2, 4)},
      {"00;01;00;02 DROP",              MTC(7, 0, 1, 0, 2, 4)},
      {"00:01:00.02 drop",              MTC(7, 0, 1, 0, 2)},      // the text after the frames' '.' is not searched
   };
   for (const auto & c : cases)
   {
      const ControlPointValue v = Parse(n, c.text);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_INT32) << c.text;
      EXPECT_EQ(v.GetValueInt32(0), c.expected) << c.text;
   }
   EXPECT_EQ(n.DenormalizeValue(I32(5), 0).GetValueType(), VALUE_TYPE_UNSET);
}

TEST(TimeCodeDisplayNormalizers, MTCRoundTripsThroughItsOwnText)
{
   const MTCDisplayNormalizer n(true, true);
   for (int32 value : {MTC(7, 0, 0, 0, 0), MTC(4, 23, 59, 59, 24), MTC(3, 12, 0, 1, 23), MTC(7, 1, 2, 3, 4)})
      EXPECT_EQ(Parse(n, Show(n, I32(value)).c_str()).GetValueInt32(0), value) << Show(n, I32(value));
}

TEST(TimeCodeDisplayNormalizers, MTCArchiveRebuildsIdentically)
{
   const MTCDisplayNormalizer n(false, true);
   EXPECT_EQ(n.GetValueCategory(), 40);
   MTCDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(n, restored);
   EXPECT_EQ(Show(restored, I32(MTC(7, 1, 2, 3, 4))), "30fps");

   tessel::Message bare(NORMALIZER_TYPE_MTC_DISPLAY);
   MTCDisplayNormalizer fromBare(false, false);
   ASSERT_TRUE(fromBare.SetFromArchive(bare).IsOK());
   EXPECT_EQ(Show(fromBare, I32(MTC(7, 1, 2, 3, 4))), "01:02:03.04 (30fps)");  // both flags true when absent
   EXPECT_EQ(fromBare.GetValueCategory(), -1);  // no "_dtk" in the archive
}

// ---- Frame counts

TEST(TimeCodeDisplayNormalizers, FrameCountShowsSignedTimeAtThirtyFramesPerSecond)
{
   const MTCCountDisplayNormalizer n;
   const struct {int32 count; const char * expected;} cases[] = {
      {0,         "00:00:00.00"},
      {-45,       "-00:00:01.15"},
      {108031,    "01:00:01.01"},
      {108000*30, "30:00:00.00"},   // hours are not reduced modulo 24
      {INT_MIN,   "-19884:06:28.08"},
   };
   for (const auto & c : cases) EXPECT_EQ(Show(n, I32(c.count)), c.expected) << c.count;
   EXPECT_EQ(Show(n, F(1.0f)), "N/A");
   EXPECT_EQ(n.GetValueCategory(), 69);
}

TEST(TimeCodeDisplayNormalizers, FrameCountParsesAndClampsFields)
{
   const MTCCountDisplayNormalizer n;
   const struct {const char * text; int32 count;} cases[] = {
      {"-00:00:01.15", -45},
      {" -00:00:01.15", -45},   // a minus after a blank still counts
      {"01:00:01.01",  108031},
      {"99:99:99.99",  23 * 108000 + 59 * 1800 + 59 * 30 + 29},
      {"1:2",          1 * 1800 + 2 * 30},
   };
   for (const auto & c : cases) EXPECT_EQ(Parse(n, c.text).GetValueInt32(-1), c.count) << c.text;
   EXPECT_EQ(n.DenormalizeValue(I32(5), 0).GetValueType(), VALUE_TYPE_UNSET);

   for (int32 count : {0, -45, 108031, -(23 * 108000 + 59 * 1800 + 59 * 30 + 29)})
      EXPECT_EQ(Parse(n, Show(n, I32(count)).c_str()).GetValueInt32(-1), count);

   MTCCountDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(n, restored);
}

// ---- Nanoseconds

TEST(TimeCodeDisplayNormalizers, NanosecondsShowInTheirFormat)
{
   const struct {unsigned int format; int64 ns; const char * expected;} cases[] = {
      {7, -NS(7, 1, 2, 3, 4, 50),  "-01:02:03:04.50"},
      {7, NS(7, 10, 20, 30, 15),   "10:20:30:15.00"},
      {4, NS(4, 0, 0, 1, 12),      "00:00:01:12.00"},
      {6, NS(6, 1, 2, 3, 4),       "01;02;03;04.00"},
      {1, 1000000005,              "00:00:01.00005"},
      {0, 123456789,               "00:00:00.00000"},
      {7, INT64_MAX,               ""},
   };
   for (const auto & c : cases) EXPECT_EQ(Show(*GetNanosecondSMPTEDisplayNormalizer(c.format), I64(c.ns)), c.expected) << c.expected;
   EXPECT_EQ(Show(*GetNanosecondSMPTEDisplayNormalizer(7), I32(5)), "");

   // The string functions map format codes of 9 and above to format 0.
   for (int format : {0, 9, 12, -1})
   {
      EXPECT_EQ(std::string(NanosecondSMPTEToString(5000000000LL, format).Cstr()), "00:00:00.00000") << format;
      EXPECT_EQ(std::string(NanosecondSMPTEToString(0, format).Cstr()), "00:00:00.00000") << format;
   }
   EXPECT_EQ(std::string(NanosecondSMPTEToString(NS(7, 0, 0, 2, 3), 7).Cstr()), "00:00:02:03.00");
}

TEST(TimeCodeDisplayNormalizers, NanosecondsParseRightAlignedFields)
{
   const struct {unsigned int format; const char * text; int64 ns;} cases[] = {
      {7, "5",                      NS(7, 0, 0, 5, 0)},
      {7, "1.5",                    NS(7, 0, 0, 0, 1, 5)},
      {7, "2:03.15",                NS(7, 0, 0, 2, 3, 15)},
      {7, "1:2:3:4",                NS(7, 1, 2, 3, 4)},
      {7, "1;2;3;4",                NS(7, 1, 2, 3, 4)},
      {7, "-00:00:01:00.00",        -1000000000LL},
      {7, "00:00:-01:00.00",        -1000000000LL},
      {1, "00:00:01.5",             1000000005LL},
      {2, "1",                      1000000000LL},
      {0, "12:00:00",               0},
      {7, "(Nanos) 00:00:01.5",     1000000005LL},
      {4, "(Nanos) 00:00:01.5",     1000000005LL},
      {7, "(25fps) 00:00:01:12.00", NS(4, 0, 0, 1, 12)},
      {7, "( 30df ) 00:01:00:02",   NS(8, 0, 1, 0, 2)},
      {7, "(Nanos 5",               NS(7, 0, 0, 5, 0)},   // no ')': the text is read as it stands
      {7, "",                       0},
      {7, "1000000:00:00:00",       NS(7, 1000000, 0, 0, 0)},
      {7, "99999999999:00:00:00",   0x7FFFFFFFFFFFFFFELL},   // beyond the int64 range: the longest time, not a wrapped one
      {7, "-99999999999:00:00:00",  -0x7FFFFFFFFFFFFFFELL},
   };
   for (const auto & c : cases)
   {
      const ControlPointValue v = Parse(*GetNanosecondSMPTEDisplayNormalizer(c.format), c.text);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_INT64) << c.text;
      EXPECT_EQ(v.GetValueInt64(-1), c.ns) << c.text << " in format " << c.format;
   }
   EXPECT_EQ(GetNanosecondSMPTEDisplayNormalizer(7)->DenormalizeValue(I32(5), 0).GetValueInt64(-1), 0);  // not a String: empty text
   EXPECT_EQ(StringToNanosecondSMPTE(String("2"), 7), 2000000000LL);
   EXPECT_EQ(StringToNanosecondSMPTE(String("2"), 12), 0);  // format 0
}

// A text made of many "(...)" prefixes used to be read by calling the parser
// again for each prefix, so a long typed or received text could exhaust the
// stack. It is read in a loop now.
TEST(TimeCodeDisplayNormalizers, NanosecondsReadLongFormatPrefixChainsWithoutRecursion)
{
   std::string text;
   for (int i = 0; i < 100000; i++) text += "(Nanos)";
   text += "00:00:01.5";
   EXPECT_EQ(StringToNanosecondSMPTE(String(text.c_str()), 7), 1000000005LL);
}

TEST(TimeCodeDisplayNormalizers, NanosecondsRoundTripInEveryFormat)
{
   for (unsigned int format = 1; format < NUM_SMPTE_FORMATS; format++)
   {
      const IControlPointValueNormalizer & n = *GetNanosecondSMPTEDisplayNormalizer(format);
      for (int64 ns : {NS(format, 0, 0, 0, 0), NS(format, 0, 0, 59, 1), NS(format, 23, 59, 59, 23), -NS(format, 1, 0, 0, 0)})
      {
         const std::string shown = Show(n, I64(ns));
         EXPECT_EQ(Parse(n, shown.c_str()).GetValueInt64(-1), ns) << "format " << format << ": " << shown;
      }
   }
}

TEST(TimeCodeDisplayNormalizers, NanosecondsTakeOnlyTimeCodeKeys)
{
   const IControlPointValueNormalizer & n = *GetNanosecondSMPTEDisplayNormalizer(7);
   const struct {const char * edit; const char * typed; bool handled; const char * after;} cases[] = {
      {"01:02", ";", true,  "01:02;"},
      {"01",    ":", true,  "01:"},
      {"01",    "7", true,  "017"},
      {"01",    " ", true,  "01 "},
      {"01",    ".", true,  "01."},
      {"01.5",  ".", false, "01.5"},
      {"01",    "x", false, "01"},
      {"01",    "",  false, "01"},
   };
   for (const auto & c : cases)
   {
      String edit(c.edit);
      EXPECT_EQ(n.HandleTypedText(edit, String(c.typed)).IsOK(), c.handled) << c.edit << " + '" << c.typed << "'";
      EXPECT_EQ(std::string(edit.Cstr()), c.after);
   }
}

TEST(TimeCodeDisplayNormalizers, NanosecondsArchiveRebuildsIdentically)
{
   for (tessel::int32 format : {0, 4, 7, 8})
   {
      const NanosecondSMPTEDisplayNormalizer n(format);
      NanosecondSMPTEDisplayNormalizer restored(format == 7 ? 3 : 7);
      ExpectArchiveRebuildsIdentically(n, restored);
      EXPECT_EQ(restored.CalculateChecksum(), NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY + 30u + (tessel::uint32) format);

      tessel::Message archive;
      ASSERT_TRUE(n.SaveToArchive(archive).IsOK());
      EXPECT_EQ(archive.GetNumValuesInName("ssm_f"), (format == 7) ? 0u : 1u);
   }

   // A format code outside 0..8 from an archive acts as format 0.
   tessel::Message odd(NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY);
   ASSERT_TRUE(odd.AddInt32("ssm_f", 42).IsOK());
   NanosecondSMPTEDisplayNormalizer restored;
   ASSERT_TRUE(restored.SetFromArchive(odd).IsOK());
   EXPECT_EQ(Show(restored, I64(5000000000LL)), "00:00:00.00000");

   for (unsigned int format = 0; format < NUM_SMPTE_FORMATS; format++)
   {
      const tessel::ConstRef<IControlPointValueNormalizer> n = GetNanosecondSMPTEDisplayNormalizer(format);
      EXPECT_TRUE(n == GetNanosecondSMPTEDisplayNormalizer(format));
      EXPECT_EQ(n->CalculateChecksum(), NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY + 30u + format);
   }
}
