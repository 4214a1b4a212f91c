#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "tessel/util/StringTokenizer.h"
#include "vexa/support/StatusTextParser.h"

using namespace tessel;
using namespace vexa;

static uint32 CountCells(const String & line)
{
   uint32 count = 0;
   StringTokenizer tok(line.Cstr(), ",,");
   while (tok.GetNextToken()) count++;
   return count;
}

TEST(StatusTextFormatting, CSVHeaderAndLinesHaveTwentyTwoColumns)
{
   const String header = StatusTextParser::GetStatusCSVHeaderText();
   EXPECT_STREQ("Time,Level,modulename,temperature,voltage,cpu,ram,processes,fanspeed,uptime,hbdiff,packet_status,copper_status,gptp,status,role,iostat,iott,avb2,gflags,phyerr,config_error", header.Cstr());

   // The log's time is UTC even where the local zone is not.
   setenv("TZ", "America/New_York", 1);
   tzset();

   StatusTextParser parser;
   EXPECT_STREQ("1970/01/01 00:00:00,???,,,,,,,,,,,,,,,,,,,,", parser.GetStatusCSVText(0).Cstr());   // UTC, not local time

   ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText("modulename=\"Rack \\\"A\\\", left\"\ncpu=/e12\nbmc=x\n", nullptr, 1));
   const String line = parser.GetStatusCSVText(86400000000ULL + 3723000000ULL);
   EXPECT_TRUE(line.StartsWith("1970/01/02 01:02:03,errors,\"Rack \"\"A\"\", left\",,,12,")) << line.Cstr();
   EXPECT_EQ(22u, CountCells(header));
   ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText("modulename=m\ncpu=12\nfanspeed=1/2\n", nullptr, 1));
   EXPECT_EQ(22u, CountCells(parser.GetStatusCSVText(0)));
}

TEST(StatusTextFormatting, VisibleNames)
{
   EXPECT_STREQ("", GetUserVisibleParameterName("gflags").Cstr());
   EXPECT_STREQ("", GetUserVisibleParameterName("avb2").Cstr());
   EXPECT_STREQ("temperature", GetUserVisibleParameterName("temperature").Cstr());
}

TEST(StatusTextFormatting, VisibleValuesTable)
{
   const struct {const char * field; const char * value; uint32 moduleType; const char * expected;} cases[] = {
      {"copper_status", "0", 0x1000801, "Matrix Port A is DOWN, Matrix Port B is DOWN, Matrix Port C is DOWN, Matrix Port D is DOWN, Matrix Backup Port is DOWN"},
      {"copper_status", "0", 0x701, "AVB Port 1 is DOWN, AVB Port 2 is DOWN, Matrix Port A is DOWN, Matrix Port B is DOWN, Invalid Port is DOWN"},
      {"copper_status", "0x11111", 0x701, ""},
      {"gflags", "0", 0x701, "Disconnected!  No audio on VLan #0!  "},
      {"gflags", "2147483651", 0x701, ""},
      {"gflags", "1073938435", 0x701, "Multiple audio streams on VLan #3!  "},
      {"gflags", "2147516416", 0x701, "Synchronizing...  Disconnected!  "},
      {"gptp", "3", 0x701, "gPTP UNLOCKED!"},
      {"gptp", "2", 0x701, ""},
      {"avb2", "no", 0x701, "(Port 1 Network)"},
      {"avb2", "whatever", 0x701, "(Port 2 Network)"},
      {"packet_status", "0x1F", 0x701, "0x1f"},
      {"uptime", "90000000", 0x701, "1 minute"},
      {"role", "primary", 0x701, "primary"},
   };
   for (const auto & c : cases) EXPECT_STREQ(c.expected, GetUserVisibleParameterValue(c.field, c.value, c.moduleType).Cstr()) << c.field << "=" << c.value;
}

TEST(StatusTextFormatting, ReadableSensorSummaries)
{
   EXPECT_STREQ("3.3v fault (3.2)", GetUserReadableVoltageErrorString("12.0/3.2").Cstr());
   EXPECT_STREQ("OK", GetUserReadableVoltageErrorString("").Cstr());
   EXPECT_STREQ("OK", GetUserReadableVoltageErrorString("12.0/3.3").Cstr());
   EXPECT_STREQ("12v fault (x)", GetUserReadableVoltageErrorString("x/3.3").Cstr());   // not a number reads as 0 V

   EXPECT_STREQ("CPU overheat (80), MCH warning (95)", GetUserReadableTemperatureErrorString("80/95/60/50").Cstr());
   EXPECT_STREQ("OK", GetUserReadableTemperatureErrorString("40").Cstr());
   EXPECT_STREQ("OK", GetUserReadableTemperatureErrorString("F").Cstr());

   EXPECT_STREQ("Fan #2 failure", GetUserReadableFanSpeedErrorString("3000/0/2900").Cstr());
   EXPECT_STREQ("OK", GetUserReadableFanSpeedErrorString("").Cstr());
   EXPECT_STREQ("Fan #1 failure, Fan #3 failure", GetUserReadableFanSpeedErrorString("0/x/0").Cstr());
}
