#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/support/StatusTextParser.h"

using namespace tessel;
using namespace vexa;

namespace {

// Parses one text with a fresh message table and keeps both for checking.
struct Parsed
{
   Parsed(const char * text, uint32 systemType = 1)
   {
      status = parser.ParseStatusText(text, &messages, systemType);
   }

   int Severity(const char * field) const
   {
      int s = 99;
      return parser.GetStatusFieldValue(field, &s) ? s : -1;
   }

   String Message(const char * key) const {return messages.GetWithDefault(key);}

   StatusTextParser parser;
   StatusMessageTable messages;
   status_t status;
};

}

TEST(StatusTextParser, SeverityMarksAreTakenFromValues)
{
   Parsed p("status=/wbooting\nrole=/Cfoo\niott=/qfoo\nsystemname=sys\n");
   ASSERT_EQ(B_NO_ERROR, p.status);
   EXPECT_STREQ("booting", p.parser.GetStatusFieldValue("status")->Cstr());
   EXPECT_EQ(TESSEL_LOG_WARNING, p.Severity("status"));
   EXPECT_STREQ("foo", p.parser.GetStatusFieldValue("role")->Cstr());
   EXPECT_EQ(TESSEL_LOG_CRITICALERROR, p.Severity("role"));
   EXPECT_STREQ("/qfoo", p.parser.GetStatusFieldValue("iott")->Cstr());
   EXPECT_EQ(TESSEL_LOG_INFO, p.Severity("iott"));
   EXPECT_FALSE(p.parser.GetFieldSeverities().ContainsKey("iott"));
   EXPECT_EQ(TESSEL_LOG_CRITICALERROR, p.parser.GetWorstSeverity());

   Parsed none("role=/nthing\nstatus=/cx\n");
   EXPECT_EQ(TESSEL_LOG_NONE, none.parser.GetWorstSeverity());   // level 0 is the smallest number

   Parsed identity("systemname=s\nmodulename=m\nmoduletype=KCU\n");
   EXPECT_EQ(TESSEL_LOG_INFO, identity.parser.GetWorstSeverity());
}

TEST(StatusTextParser, EmptyTextFailsAndResets)
{
   StatusTextParser parser;
   ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText("cpu=95", nullptr, 1));
   EXPECT_EQ(TESSEL_LOG_WARNING, parser.GetWorstSeverity());
   EXPECT_EQ(B_ERROR, parser.ParseStatusText("", nullptr, 1));
   EXPECT_EQ(STATUS_SEVERITY_NOTHING_PARSED, parser.GetWorstSeverity());
   EXPECT_TRUE(parser.GetFieldValues().IsEmpty());
}

TEST(StatusTextParser, TemperatureReadingsAgainstSensorTable)
{
   Parsed hot("temperature=53");
   EXPECT_EQ(TESSEL_LOG_CRITICALERROR, hot.Severity("temperature"));
   EXPECT_STREQ("/cI/O Module Temperature Sensor has detected a temperature of 53C.", hot.Message("I/O Module Temperature Sensor").Cstr());

   Parsed fine("temperature=49");
   EXPECT_EQ(TESSEL_LOG_INFO, fine.Severity("temperature"));
   EXPECT_TRUE(fine.messages.ContainsKey("I/O Module Temperature Sensor"));
   EXPECT_TRUE(fine.Message("I/O Module Temperature Sensor").IsEmpty());

   Parsed four("temperature=61/80/F/x");
   EXPECT_EQ(TESSEL_LOG_CRITICALERROR, four.Severity("temperature"));
   EXPECT_STREQ("/wCPU Temperature Sensor has detected a temperature of 61C.", four.Message("CPU Temperature Sensor").Cstr());
   EXPECT_TRUE(four.Message("MCH Temperature Sensor").IsEmpty());
   EXPECT_STREQ("/cFPGA Temperature Sensor is faulty.", four.Message("FPGA Temperature Sensor").Cstr());
   EXPECT_FALSE(four.messages.ContainsKey("PCB Temperature Sensor"));   // not a digit: skipped
}

TEST(StatusTextParser, VoltageDeviationsAgainstSensorTable)
{
   Parsed p("voltage=12.0/3.2");
   EXPECT_EQ(TESSEL_LOG_CRITICALERROR, p.Severity("voltage"));
   EXPECT_STREQ("/c3.3v Voltage Sensor has detected a voltage deviation of -3% (expected 3.3v, measured 3.2v).", p.Message("3.3v Voltage Sensor").Cstr());
   EXPECT_TRUE(p.messages.ContainsKey("12v Voltage Sensor"));
   EXPECT_TRUE(p.Message("12v Voltage Sensor").IsEmpty());

   // A lone reading uses the six-reading table: 1.9 V against DDR's 1.8 V is 5.6 %, a warning.
   Parsed lone("voltage=1.9");
   EXPECT_EQ(TESSEL_LOG_WARNING, lone.Severity("voltage"));
   EXPECT_STREQ("/wDDR Voltage Sensor has detected a voltage deviation of 6% (expected 1.8v, measured 1.9v).", lone.Message("DDR Voltage Sensor").Cstr());
}

TEST(StatusTextParser, FieldRulesTable)
{
   const struct {const char * text; uint32 systemType; const char * field; int severity;} cases[] = {
      {"ram=85",                    1, "ram",        TESSEL_LOG_WARNING},
      {"ram=95",                    1, "ram",        TESSEL_LOG_ERROR},
      {"ram=50",                    1, "ram",        TESSEL_LOG_INFO},
      {"processes=450",             1, "processes",  TESSEL_LOG_WARNING},
      {"processes=450",             2, "processes",  TESSEL_LOG_INFO},
      {"processes=500",             1, "processes",  TESSEL_LOG_ERROR},
      {"cpu=90",                    1, "cpu",        TESSEL_LOG_WARNING},
      {"fanspeed=3000/0/2900",      1, "fanspeed",   TESSEL_LOG_CRITICALERROR},
      {"fanspeed=3000/x/2900",      1, "fanspeed",   TESSEL_LOG_INFO},
      {"hbdiff=-150000000",         1, "hbdiff",     TESSEL_LOG_ERROR},
      {"hbdiff=99999999",           1, "hbdiff",     TESSEL_LOG_INFO},
      {"hbdiff=???",                1, "hbdiff",     TESSEL_LOG_CRITICALERROR},
      {"gptp=1",                    1, "gptp",       TESSEL_LOG_CRITICALERROR},
      {"copper_status=0x11110",     1, "copper_status", TESSEL_LOG_CRITICALERROR},
      {"copper_status=0x11111",     1, "copper_status", TESSEL_LOG_INFO},
      {"status=\"BOOTING now\"",        1, "status",     TESSEL_LOG_WARNING},
      {"active_config_error=x",     1, "active_config_error", TESSEL_LOG_WARNING},
      {"config_error=x",            1, "config_error", TESSEL_LOG_CRITICALERROR},
      {"gflags=3",                  1, "gflags",     TESSEL_LOG_CRITICALERROR},
      {"gflags=2147483649",         1, "gflags",     TESSEL_LOG_INFO},
      {"phyerr=0",                  1, "phyerr",     TESSEL_LOG_INFO},
      {"phyerr=4",                  1, "phyerr",     TESSEL_LOG_CRITICALERROR},
   };
   for (const auto & c : cases)
   {
      StatusTextParser parser;
      ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText(c.text, nullptr, c.systemType)) << c.text;
      int s = 99;
      ASSERT_NE(nullptr, parser.GetStatusFieldValue(c.field, &s)) << c.text;
      EXPECT_EQ(c.severity, s) << c.text;
   }
}

// A module that marks its own value critical must stay critical: the memory
// and other fixed-level rules used to replace the mark with their own level.
TEST(StatusTextParser, ModuleCriticalMarkIsNeverDowngraded)
{
   for (const char * text : {"ram=/c85", "ram=/c99", "status=/cbooting", "processes=/c450", "hbdiff=/c-150000000", "cpu=/c95"})
   {
      StatusTextParser parser;
      ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText(text, nullptr, 1)) << text;
      EXPECT_EQ(TESSEL_LOG_CRITICALERROR, parser.GetWorstSeverity()) << text;
   }
}

TEST(StatusTextParser, ProblemMessages)
{
   Parsed p("hbdiff=-150000000\nfanspeed=3000/0/2900\ncopper_status=0x11110\ngflags=3\nram=96\nprocesses=600\ngptp=1\n");
   EXPECT_STREQ("/ePTPd clock is off by 150mS", p.Message("PTPd").Cstr());
   EXPECT_STREQ("/cFan #2 is not functioning!", p.Message("Fan Sensor #2").Cstr());
   EXPECT_STREQ("/cAVB Port 1 is DOWN", p.Message("Audio Port Status").Cstr());
   EXPECT_STREQ("/cNo audio on VLan #0", p.Message("Audio Network").Cstr());
   EXPECT_STREQ("/cMemory Usage has reached 95%!", p.Message("Memory Usage").Cstr());
   EXPECT_STREQ("/eProcess Count has reached 500!", p.Message("Process Count").Cstr());
   EXPECT_STREQ("/cgPTP is UNLOCKED", p.Message("gPTP").Cstr());

   Parsed matrix("moduletype=KMX-2\ncopper_status=0x11010\ngflags=1073741824\n");
   EXPECT_STREQ("/cMatrix Port A is DOWN, Matrix Port C is DOWN", matrix.Message("Audio Port Status").Cstr());
   EXPECT_STREQ("/cBoth AVB Audio Ports are DOWN; Multiple audio streams on VLan #0", matrix.Message("Audio Network").Cstr());

   Parsed phy("phyerr=36\n");   // bit 2 (role 0, receive error) and bit 5 (role 1, receive error)
   EXPECT_STREQ("/wPHY error detected; Ethernet Receive Error on AVB 1; Ethernet Receive Error on AVB 2", phy.Message("Audio Network Port").Cstr());
   Parsed phyCritical("phyerr=8\n");   // role 1, speed/duplex
   EXPECT_STREQ("/cPHY error detected; Invalid Ethernet Speed/Duplex on AVB 2", phyCritical.Message("Audio Network Port").Cstr());

   Parsed io("iostat=\"/eCard 2 missing\"\n");
   EXPECT_STREQ("/eAudio I/O Status: Card 2 missing", io.Message("Audio I/O Status").Cstr());
   Parsed ioInfo("iostat=fine\n");
   EXPECT_TRUE(ioInfo.Message("Audio I/O Status").IsEmpty());
}

TEST(StatusTextParser, FirmwareVersionsCompared)
{
   Parsed mismatch("fw_version=5.5.6\nfpga_version=5.5.7\n");
   EXPECT_EQ(TESSEL_LOG_CRITICALERROR, mismatch.Severity("fpga_version"));
   EXPECT_STREQ("/cFPGA firmware version is not matched with FileSystem firmware version!", mismatch.Message("FPGA Version").Cstr());

   Parsed hotfix("fw_version=\"5.5.6.1 build #3\"\nfpga_version=\"5.5.6.2 BETA build #9\"\n");
   EXPECT_EQ(TESSEL_LOG_INFO, hotfix.Severity("fpga_version"));
   EXPECT_TRUE(hotfix.Message("FPGA Version").IsEmpty());

   Parsed wrongOrder("fpga_version=5.5.7\nfw_version=5.5.6\n");
   EXPECT_EQ(TESSEL_LOG_INFO, wrongOrder.Severity("fpga_version"));
}

TEST(StatusTextParser, ReportHoldsFieldsUpToSeverity)
{
   StatusTextParser parser;
   ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText("uptime=5\nmodulename=m\ncpu=10\n", nullptr, 1));
   EXPECT_FALSE(parser.GenerateReport(3));
   MessageRef all = parser.GenerateReport(4);
   ASSERT_TRUE(all);
   const char * expected[] = {"cpu", "modulename", "uptime"};
   uint32 i = 0;
   for (MessageFieldNameIterator iter(*all); iter.HasData(); iter++) EXPECT_STREQ(expected[i++], iter.GetFieldName().Cstr());
   EXPECT_EQ(3u, i);

   ASSERT_EQ(B_NO_ERROR, parser.ParseStatusText("uptime=5\nstatus=booting\nram=/c10\n", nullptr, 1));
   MessageRef problems = parser.GenerateReport(3);
   ASSERT_TRUE(problems);
   EXPECT_EQ(2u, problems->GetNumNames());
   String v;
   EXPECT_EQ(B_NO_ERROR, problems->FindString("ram", 0, v));
   EXPECT_STREQ("10", v.Cstr());

   tessel::Message report;
   EXPECT_EQ(B_ERROR, parser.GenerateReportAux(report, "cpu"));
   EXPECT_EQ(B_NO_ERROR, parser.GenerateReportAux(report, "uptime"));
}
