#include "tessel/syslog/HumanReadableTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace tessel;

// 2024-07-23 14:05:09 UTC, a Tuesday.
static const uint64 JULY_23_2024_140509_UTC = 1721743509ULL * 1000000ULL;

// Runs each test in a fixed zone with daylight saving (UTC+1, UTC+2 in
// summer) and puts the process's zone back afterwards.
class HumanReadableTimeInZone : public testing::Test
{
protected:
   void SetUp() override
   {
      const char * old = getenv("TZ");
      _hadTZ = (old != nullptr);
      if (_hadTZ) _oldTZ = old;
      setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
      tzset();
   }

   void TearDown() override
   {
      if (_hadTZ) setenv("TZ", _oldTZ.c_str(), 1);
             else unsetenv("TZ");
      tzset();
   }

private:
   bool _hadTZ = false;
   std::string _oldTZ;
};

TEST_F(HumanReadableTimeInZone, BreaksTheEpochDownWithoutZoneShiftForLocalStamps)
{
   HumanReadableTimeValues v(1, 1, 1, 1, 1, 1, 1, 1);
   ASSERT_EQ(GetHumanReadableTimeValues(0, v, TIME_TYPE_LOCAL), B_NO_ERROR);
   EXPECT_EQ(v, HumanReadableTimeValues(1970, 0, 0, 4, 0, 0, 0, 0));
}

TEST_F(HumanReadableTimeInZone, BreaksUTCStampsDownInTheLocalZone)
{
   HumanReadableTimeValues v;
   ASSERT_EQ(GetHumanReadableTimeValues(JULY_23_2024_140509_UTC, v, TIME_TYPE_UTC), B_NO_ERROR);
   EXPECT_EQ(v, HumanReadableTimeValues(2024, 6, 22, 2, 16, 5, 9, 0));  // summer time: UTC+2
}

TEST_F(HumanReadableTimeInZone, KeepsMicrosecondsInFieldsButReturnsWholeSeconds)
{
   for (uint32 timeType : {(uint32) TIME_TYPE_UTC, (uint32) TIME_TYPE_LOCAL})
   {
      HumanReadableTimeValues v;
      ASSERT_EQ(GetHumanReadableTimeValues(JULY_23_2024_140509_UTC + 250000, v, timeType), B_NO_ERROR);
      EXPECT_EQ(v.GetMicrosecond(), 250000);

      uint64 back = 0;
      ASSERT_EQ(GetTimeStampFromHumanReadableTimeValues(v, back, timeType), B_NO_ERROR);
      EXPECT_EQ(back, JULY_23_2024_140509_UTC) << "time type " << timeType;
   }
}

TEST_F(HumanReadableTimeInZone, RefusesStampsThatCannotBeBrokenDownOrHeld)
{
   HumanReadableTimeValues v;
   EXPECT_EQ(GetHumanReadableTimeValues(TIME_FOREVER, v), B_BAD_ARGUMENT);

   // Fields before 1970 would wrap around into a stamp far in the future; an
   // unsigned stamp cannot hold them, so they are refused.
   uint64 stamp = 12345;
   EXPECT_EQ(GetTimeStampFromHumanReadableTimeValues(HumanReadableTimeValues(1960, 0, 0, 0, 0, 0, 0, 0), stamp, TIME_TYPE_LOCAL), B_BAD_ARGUMENT);
   EXPECT_EQ(stamp, 12345u);
}

TEST(HumanReadableTimeValues, ExpandsTokens)
{
   const HumanReadableTimeValues v(2024, 6, 22, 2, 14, 5, 9, 42);
   const struct {const char * tmpl; const char * expected;} cases[] = {
      {"plain text, no tokens", "plain text, no tokens"},
      {"%f.log",                "2024-07-23_14h05m09.log"},
      {"%T",                    "July 23 2024 14:05:09"},
      {"%t",                    "2024/07/23 14:05:09"},
      {"%q %w %W %d %D %M",     "Tuesday 03 03 23 23 07"},
      {"%x",                    "000042"},
      {"100%%",                 "100%"},
      {"%%Y",                   "2024"},  // the doubled sign collapses first, then the token expands
      {"%Y%Y",                  "20242024"},
      {"%z %",                  "%z %"},
   };
   for (const auto & c : cases) EXPECT_STREQ(v.ExpandTokens(c.tmpl).Cstr(), c.expected) << c.tmpl;

   EXPECT_STREQ(v.ToString().Cstr(), "July 23 2024 14:05:09");
}

TEST(HumanReadableTimeValues, ClampsOutOfRangeNamesAndReusesOneRandomNumber)
{
   EXPECT_STREQ(HumanReadableTimeValues(2024, 12, 0, 9, 0, 0, 0, 0).ExpandTokens("%Q %q").Cstr(), "December Saturday");
   EXPECT_STREQ(HumanReadableTimeValues(2024, -3, 0, -1, 0, 0, 0, 0).ExpandTokens("%Q %q").Cstr(), "January Sunday");

   const String twice = HumanReadableTimeValues().ExpandTokens("%r-%r");
   const int32 dash = twice.IndexOf('-');
   ASSERT_GT(dash, 0);
   EXPECT_EQ(twice.Substring(0, dash), twice.Substring(dash + 1));
}

TEST_F(HumanReadableTimeInZone, WritesDateAndTimeText)
{
   EXPECT_STREQ(GetHumanReadableTimeString(TIME_FOREVER).Cstr(), "(never)");
   EXPECT_STREQ(GetHumanReadableTimeString(JULY_23_2024_140509_UTC, TIME_TYPE_LOCAL).Cstr(), "2024/07/23 14:05:09");
   EXPECT_STREQ(GetHumanReadableTimeString(JULY_23_2024_140509_UTC, TIME_TYPE_UTC).Cstr(), "2024/07/23 16:05:09");
}

TEST_F(HumanReadableTimeInZone, ParsesNeverInAnyCase)
{
   for (const char * s : {"Never", "NEVER", "at 2024/01/01 never"}) EXPECT_EQ(ParseHumanReadableTimeString(s), TIME_FOREVER) << s;
}

TEST_F(HumanReadableTimeInZone, ParsedTextComesBackAsWrittenExceptUTCSummerTime)
{
   const struct {const char * text; uint32 timeType; const char * expected;} cases[] = {
      {"2024/01/15 08:30:00", TIME_TYPE_LOCAL, "2024/01/15 08:30:00"},
      {"2024/07/23 14:05:09", TIME_TYPE_LOCAL, "2024/07/23 14:05:09"},
      {"2024/01/15 08:30:00", TIME_TYPE_UTC,   "2024/01/15 08:30:00"},
      // Parsing takes the text as standard time, so a summer time reads one hour late.
      {"2024/07/23 14:05:09", TIME_TYPE_UTC,   "2024/07/23 15:05:09"},
      // Runs of separators count as one; missing fields count as 0.
      {" 2024 / 07/23\t14:05 ", TIME_TYPE_LOCAL, "2024/07/23 14:05:00"},
   };
   for (const auto & c : cases)
   {
      EXPECT_STREQ(GetHumanReadableTimeString(ParseHumanReadableTimeString(c.text, c.timeType), c.timeType).Cstr(), c.expected) << c.text;
   }
}

TEST_F(HumanReadableTimeInZone, ParsesTimesBefore1970AsZero)
{
   // A missing year means 1900: such a time cannot be held by a stamp and
   // must not wrap around into the far future.
   EXPECT_EQ(ParseHumanReadableTimeString("", TIME_TYPE_UTC), 0u);
   EXPECT_EQ(ParseHumanReadableTimeString("1969/12/31 12:00:00", TIME_TYPE_LOCAL), 0u);
}

TEST(HumanReadableTimeInterval, WritesDurationText)
{
   const struct {uint64 micros; uint32 maxClauses; uint64 minPrecision; bool roundUp; const char * text; bool accurate;} cases[] = {
      {0,           0xFFFFFFFF, 0, false, "0 microseconds", true},
      {1,           0xFFFFFFFF, 0, false, "1 microsecond", true},
      {999,         0xFFFFFFFF, 0, false, "999 microseconds", true},
      {1000,        0xFFFFFFFF, 0, false, "1 millisecond", true},
      {90061000000, 0xFFFFFFFF, 0, false, "1 day, 1 hour, 1 minute, 1 second", true},
      {63072000000000ULL + 2592000000000ULL + 1209600000000ULL, 0xFFFFFFFF, 0, false, "2 years, 1 month, 2 weeks", true},
      {1500000,     1,          0, true,  "2 seconds", false},
      {1400000,     1,          0, true,  "1 second", false},
      {61000000,    1,          0, false, "1 minute", false},
      {3601000000,  0xFFFFFFFF, 1000000, false, "1 hour", false},
      // The remainder is within the precision, so the single clause rounds.
      {5400000000,  3,          1800000000, true, "2 hours", false},
      // Only the first clause rounds; later ones are cut.
      {5440000000,  2,          0, true,  "1 hour, 30 minutes", false},
   };
   for (const auto & c : cases)
   {
      bool accurate = !c.accurate;
      EXPECT_STREQ(GetHumanReadableTimeIntervalString(c.micros, c.maxClauses, c.minPrecision, &accurate, c.roundUp).Cstr(), c.text) << c.micros;
      EXPECT_EQ(accurate, c.accurate) << c.micros;
   }

   bool untouched = true;
   EXPECT_STREQ(GetHumanReadableTimeIntervalString(TIME_FOREVER, 0xFFFFFFFF, 0, &untouched).Cstr(), "forever");
   EXPECT_TRUE(untouched);
}

TEST(HumanReadableTimeInterval, WritesSignedDurationText)
{
   EXPECT_STREQ(GetHumanReadableSignedTimeIntervalString(-5000000).Cstr(), "-5 seconds");
   EXPECT_STREQ(GetHumanReadableSignedTimeIntervalString(5000000).Cstr(), "5 seconds");
   EXPECT_STREQ(GetHumanReadableSignedTimeIntervalString(INT64_MAX).Cstr(), "forever");
   EXPECT_TRUE(GetHumanReadableSignedTimeIntervalString(INT64_MIN).StartsWith("-292471 years"));
}

TEST(HumanReadableTimeInterval, ParsesDurationText)
{
   const struct {const char * text; uint64 micros;} cases[] = {
      {"5",                  5000000},
      {"250ms",              250000},
      {"3us",                3},
      {"2 microseconds",     2},
      {"7 milliseconds",     7000},
      {"2 mo",               5184000000000ULL},
      {"1w",                 604800000000ULL},
      {"1 day",              86400000000ULL},
      {"2y",                 63072000000000ULL},
      {"1 hour, 30 minutes", 5400000000ULL},
      {"1h30m",              5400000000ULL},
      {"90 min",             5400000000ULL},
      {"1.5 hours",          5400000000ULL},
      {"hour",               3600000000ULL},
      {"abc",                0},
      {"",                   0},
      {"INFINITE",           TIME_FOREVER},
      {"Forever",            TIME_FOREVER},
      {"never",              TIME_FOREVER},
      // Converting a double beyond 64 bits to an integer is undefined; such
      // a duration is as good as forever.
      {"1.5e400 years",      TIME_FOREVER},
   };
   for (const auto & c : cases) EXPECT_EQ(ParseHumanReadableTimeIntervalString(c.text), c.micros) << c.text;
}

TEST(HumanReadableTimeInterval, ParsesAVeryLongTextWithoutExhaustingTheStack)
{
   // Reading one clause per nested call would let a long enough text from
   // outside overflow the stack.
   std::string text;
   for (int i = 0; i < 500000; i++) text += "1s";
   EXPECT_EQ(ParseHumanReadableTimeIntervalString(text.c_str()), 500000ULL * 1000000ULL);
}

TEST(HumanReadableTimeInterval, ParsesSignedDurationText)
{
   EXPECT_EQ(ParseHumanReadableSignedTimeIntervalString("-5s"), -5000000);
   EXPECT_EQ(ParseHumanReadableSignedTimeIntervalString("5s"), 5000000);
   EXPECT_EQ(ParseHumanReadableSignedTimeIntervalString("-forever"), INT64_MAX);
   EXPECT_EQ(ParseHumanReadableSignedTimeIntervalString("inf"), INT64_MAX);
}
