#include <gtest/gtest.h>

#include "vexa/util/TimeCode.h"

using namespace tessel;
using namespace vexa;

TEST(TimeCode, PackedSMPTEValuesPackPrintAndParse)
{
   EXPECT_EQ(111694, PackSMPTE(1, 2, 3, 4));
   uint8 h, m, s, f;
   UnpackSMPTE(111694, h, m, s, f);
   EXPECT_EQ(1, h); EXPECT_EQ(2, m); EXPECT_EQ(3, s); EXPECT_EQ(4, f);
   EXPECT_STREQ("01:02:03:04", SMPTEToString(111694).Cstr());
   EXPECT_STREQ("", SMPTEToString(-1).Cstr());

   const struct {const char * text; int32 expected;} cases[] = {
      {"01:02:03:04", 111694}, {"1 2 3 4", 111694}, {"01;02;03;04", 111694}, {"  01.02.03.04", 111694},
      {"", -1}, {" \t ", -1}, {"5", 540000},
      {"1:2:3:260", 108000 + 3600 + 90 + 4},  // each number is taken modulo 256
   };
   for (const auto & c : cases) EXPECT_EQ(c.expected, StringToSMPTE(c.text)) << c.text;
}

TEST(TimeCode, NanosecondConversionsRoundTrip)
{
   EXPECT_EQ(1000000000ULL, SMPTEToNanoseconds(SMPTE_FORMAT_25FPS, 0, 0, 1, 0, 0));
   EXPECT_EQ(1001001001ULL, SMPTEToNanoseconds(SMPTE_FORMAT_2997FPS, 0, 0, 1, 0, 0));
   EXPECT_EQ(0ULL, SMPTEToNanoseconds(SMPTE_FORMAT_INVALID, 1, 2, 3, 4, 5));
   EXPECT_EQ(3723000000005ULL, SMPTEToNanoseconds(SMPTE_FORMAT_NANOS, 1, 2, 3, 5, 99));

   // Long positions neither wrap round to a short one nor lose precision
   EXPECT_EQ(3600000000000000ULL, SMPTEToNanoseconds(SMPTE_FORMAT_SAMPLES, 1000, 0, 0, 0, 0));
   EXPECT_EQ(3600000000000000000ULL, SMPTEToNanoseconds(SMPTE_FORMAT_25FPS, 1000000, 0, 0, 0, 0));
   EXPECT_EQ(~0ULL, SMPTEToNanoseconds(SMPTE_FORMAT_30FPS, 40000000, 0, 0, 0, 0));

   uint32 h, m, s, f, hu;
   NanosecondsToSMPTE(1001001001ULL, SMPTE_FORMAT_2997FPS, h, m, s, f, hu);
   EXPECT_EQ(0u, h); EXPECT_EQ(0u, m); EXPECT_EQ(1u, s); EXPECT_EQ(0u, f); EXPECT_EQ(0u, hu);

   NanosecondsToSMPTE(20833333ULL, SMPTE_FORMAT_24FPS, h, m, s, f, hu);  // half a frame
   EXPECT_EQ(0u, f); EXPECT_EQ(50u, hu);

   NanosecondsToSMPTE(3723000000005ULL, SMPTE_FORMAT_NANOS, h, m, s, f, hu);
   EXPECT_EQ(1u, h); EXPECT_EQ(2u, m); EXPECT_EQ(3u, s); EXPECT_EQ(5u, f);

   NanosecondsToSMPTE(12345, SMPTE_FORMAT_INVALID, h, m, s, f, hu);
   EXPECT_EQ(0u, h + m + s + f + hu);

   // Every whole frame of the non-drop formats reads back as itself
   for (uint32 format : {SMPTE_FORMAT_24FPS, SMPTE_FORMAT_25FPS, SMPTE_FORMAT_2997FPS, SMPTE_FORMAT_30FPS})
   {
      const uint32 r = GetNominalFPS(format);
      for (uint32 frame : {0u, 1u, r-1})
      {
         const uint64 ns = SMPTEToNanoseconds(format, 10, 59, 59, frame, 0);
         NanosecondsToSMPTE(ns, format, h, m, s, f, hu);
         EXPECT_EQ(10u, h); EXPECT_EQ(59u, m); EXPECT_EQ(59u, s); EXPECT_EQ(frame, f) << format; EXPECT_EQ(0u, hu) << format;
      }
   }

   // One sample is 1/96000 s; a position just short of half a sample rounds down, past it up
   NanosecondsToSMPTE(1000000000ULL + 5207, SMPTE_FORMAT_SAMPLES, h, m, s, f, hu);
   EXPECT_EQ(1u, s); EXPECT_EQ(0u, f);
   NanosecondsToSMPTE(1000000000ULL + 5209, SMPTE_FORMAT_SAMPLES, h, m, s, f, hu);
   EXPECT_EQ(1u, f);
}

TEST(TimeCode, DropFrameFormatsSkipFrameNumbersAtMinuteStarts)
{
   // 30 fps drop frame counts real frames at 30 per second: the first frame
   // after the first minute of real time is numbered 00:01:00:02 (0 and 1 are skipped)
   uint32 h, m, s, f, hu;
   NanosecondsToSMPTE(60ULL * 1000000000ULL, SMPTE_FORMAT_30FPS_DROP_FRAME, h, m, s, f, hu);
   EXPECT_EQ(1u, m); EXPECT_EQ(0u, s); EXPECT_EQ(2u, f);

   // ... but the tenth minute keeps its frames 0 and 1
   const uint64 tenMinutes = SMPTEToNanoseconds(SMPTE_FORMAT_30FPS_DROP_FRAME, 0, 10, 0, 0, 0);
   NanosecondsToSMPTE(tenMinutes, SMPTE_FORMAT_30FPS_DROP_FRAME, h, m, s, f, hu);
   EXPECT_EQ(10u, m); EXPECT_EQ(0u, s); EXPECT_EQ(0u, f);
}

TEST(TimeCode, FormatNamesParseByNameAndPrefix)
{
   EXPECT_STREQ("29.97 drop frame", GetSMPTEFormatDescription(6, false));
   EXPECT_STREQ("29.97DF", GetSMPTEFormatDescription(6, true));
   EXPECT_STREQ("30DF", GetSMPTEFormatDescription(8, true));
   EXPECT_STREQ("Unknown", GetSMPTEFormatDescription(9, true));

   const struct {const char * text; uint32 expected;} cases[] = {
      {"29.97 DROP FRAME", 6}, {"30df", 8}, {"29", 6}, {"29.97", 5}, {"", 8}, {"x", 0}, {"nanos", 1},
   };
   for (const auto & c : cases) EXPECT_EQ(c.expected, ParseSMPTEFormatDescription(c.text)) << c.text;
   EXPECT_EQ(30u, GetNominalFPS(5));
   EXPECT_EQ(2997u, GetFramesPerSecondTimesOneHundred(6));
   EXPECT_EQ(1u, GetFramesPerSecondTimesOneHundred(42));
}

TEST(TimeCode, MTCWordsPackAndUnpack)
{
   const uint32 word = PackMTCValue(7, 1, 2, 3, 4, 4);
   EXPECT_EQ(4u, word & 0x07);
   EXPECT_EQ(7u, (word >> 3) & 0x1F);

   uint8 format, h, m, s, f, flags;
   UnpackMTCValue(word, format, h, m, s, f, flags);
   EXPECT_EQ(7, format); EXPECT_EQ(1, h); EXPECT_EQ(2, m); EXPECT_EQ(3, s); EXPECT_EQ(4, f); EXPECT_EQ(4, flags);

   bool statusFlag = true;
   EXPECT_EQ(111694, GetFrameCountFromMTCValue(word, &statusFlag));
   EXPECT_FALSE(statusFlag);
   EXPECT_EQ(111694, GetFrameCountFromMTCValue(PackMTCValue(7, 1, 2, 3, 4, 2), &statusFlag));
   EXPECT_TRUE(statusFlag);

   EXPECT_EQ(word, GetMTCValueFromFrameCount(7, 111694, 4));
   EXPECT_EQ(word, GetMTCValueFromFrameCount(7, 111694 + (24 * 108000), 4));  // hours wrap at 24
}

namespace {

Queue<Queue<String> > Rows(std::initializer_list<std::initializer_list<const char *> > rows)
{
   Queue<Queue<String> > ret;
   for (const auto & r : rows)
   {
      Queue<String> row;
      for (const char * f : r) (void) row.AddTail(String(f));
      (void) ret.AddTail(row);
   }
   return ret;
}

} // anonymous namespace

TEST(TimeCode, CSVTextRoundTripsAndReadsLooseInput)
{
   const Queue<Queue<String> > rows = Rows({{"a", "b\"c"}, {"x"}});
   const String text = FlattenCSVData(rows);
   EXPECT_STREQ("\"a\",\"b\"\"c\"\n\"x\"\n", text.Cstr());
   EXPECT_TRUE(rows == UnflattenCSVData(text.Cstr(), 100, text.Length()));

   const struct {const char * text; uint32 maxRows; Queue<Queue<String> > expected;} cases[] = {
      {"a,b\r\n\r\nc",        100, Rows({{"a", "b"}, {"c"}})},
      {"a,\n",                100, Rows({{"a", ""}})},
      {"a,",                  100, Rows({{"a"}})},
      {"a\nb\n",              1,   Rows({{"a"}})},
      {"\"x,\ny\",z\n",       100, Rows({{"x,\ny", "z"}})},
      {"\"unterminated",      100, Rows({{"unterminated"}})},
   };
   for (const auto & c : cases) EXPECT_TRUE(c.expected == UnflattenCSVData(c.text, c.maxRows, (uint32) strlen(c.text))) << c.text;

   // The byte count bounds the scan even without a terminating NUL
   EXPECT_TRUE(Rows({{"ab"}}) == UnflattenCSVData("abcdef", 100, 2));
}
