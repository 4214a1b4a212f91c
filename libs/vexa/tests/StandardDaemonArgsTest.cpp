#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "tessel/util/ArgumentParsing.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PersistentData.h"
#include "vexa/support/PortBanks.h"
#include "vexa/support/StandardDaemonArgs.h"
#include "ChildOutput.h"
#include "SettingsHomeTest.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::map<std::string, std::string> Identity;

// The identity fixed by the first HandleStandardRepDBArgs() of a process can
// only be tested once per process: each case runs in a child, which reports
// the resulting identity as "key=value" lines.
class StandardDaemonArgs : public SettingsHomeTest
{
protected:
   void SetUp() override
   {
      SettingsHomeTest::SetUp();
      _mapName = String("prt_bnk_args_test_%1").Arg((int) getpid());
   }

   void TearDown() override
   {
      SetPortBankMapAreaName(_mapName.Cstr());
      (void) EraseLocalPortBankMap();
      SetPortBankMapAreaName(nullptr);
      SettingsHomeTest::TearDown();
   }

   // Runs the start-up with (line) (key=value words) in a child; (before) runs
   // first in the child, (after) may add lines of its own to the report.
   Identity StartUp(const char * line, const char * prefix = nullptr, const std::function<void()> & before = nullptr, const std::function<void(Message &, std::string &)> & after = nullptr)
   {
      int fds[2];
      if (pipe(fds) != 0) return {};
      const pid_t pid = fork();
      if (pid == 0)
      {
         close(fds[0]);
         SetPortBankMapAreaName(_mapName.Cstr());
         if (before) before();
         Message args;
         (void) ParseArgs(String(line) + String(" settings=%1/none factorysettings=%1/none").Arg(_home), args);
         HandleStandardRepDBArgs("/bin/kcued", args, prefix, false);

         std::string r;
         auto put = [&r](const char * k, const String & v) {r += std::string(k) + "=" + v.Cstr() + "\n";};
         put("serial", String("%1").Arg(GetLocalSerialNumber()));
         put("systemtype", String("%1").Arg(GetLocalSystemType()));
         put("moduletype", String("%1").Arg(GetLocalModuleType(), "0x%x"));
         put("modulename", GetLocalModuleName());
         put("systemname", GetLocalSystemName());
         put("mode", String("%1").Arg(GetLocalModuleMode()));
         put("flags", String("%1").Arg(GetLocalConfigErrorFlags()));
         put("shmem", GetLocalSharedMemoryKey());
         put("portkey", String("%1").Arg(GetLocalPortKey(), "0x%08x"));
         put("memlimit", String("%1").Arg((unsigned long long) GetLocalMemoryUsageLimit()));
         put("emergency", String("%1").Arg(GetEmergencySerialNumber()));
         put("argv0", GetArgv0());
         String channels;
         for (uint32 i = 0; i < GetLocalAVBTalkChannelNames().GetNumItems(); i++) channels = channels.AppendWord(GetLocalAVBTalkChannelNames()[i], ",");
         put("channels", channels);
         if (after) after(args, r);
         (void) !write(fds[1], r.data(), r.size());
         _exit(0);
      }
      close(fds[1]);
      const std::string text = vexa_test::ReadAllFrom(fds[0]);
      close(fds[0]);
      int status = 0;
      EXPECT_EQ(pid, waitpid(pid, &status, 0));
      EXPECT_TRUE(WIFEXITED(status)&&(WEXITSTATUS(status) == 0));

      Identity id;
      size_t pos = 0;
      while(pos < text.size())
      {
         const size_t eol = text.find('\n', pos), eq = text.find('=', pos);
         id[text.substr(pos, eq - pos)] = text.substr(eq + 1, eol - eq - 1);
         pos = eol + 1;
      }
      return id;
   }

   String _mapName;
};

uint32 Flags(std::initializer_list<uint32> bits)
{
   uint32 f = 0;
   for (uint32 b : bits) f |= (1u << b);
   return f;
}

} // anonymous namespace

TEST_F(StandardDaemonArgs, BareRealHardwareGetsAnEmergencyIdentity)
{
   Identity id = StartUp("");
   EXPECT_EQ(id["emergency"], id["serial"]);
   const uint64 serial = std::stoull(id["serial"]);
   EXPECT_TRUE((serial == 1)||((serial >= 0x7FFFBBFF)&&(serial <= 0xFFFF7BFD))) << serial;
   EXPECT_EQ("1", id["systemtype"]);
   EXPECT_EQ("0x0", id["moduletype"]);
   EXPECT_EQ(SerialNumberToString((uint32) serial).Cstr(), id["modulename"]);
   EXPECT_EQ("Unconfigured-Modules", id["systemname"]);
   EXPECT_EQ("1", id["mode"]);
   EXPECT_EQ(std::to_string(Flags({0, 3, 4})), id["flags"]);
   EXPECT_EQ("0x00000000", id["portkey"]);   // the first bank of a fresh map
   EXPECT_EQ("/bin/kcued", id["argv0"]);
}

TEST_F(StandardDaemonArgs, AVirtualSystemWithoutArgumentsFallsBackToDefaults)
{
   Identity id = StartUp("systemtype=Virtual");
   EXPECT_EQ("0", id["serial"]);
   EXPECT_EQ("2", id["systemtype"]);
   EXPECT_EQ("0x701", id["moduletype"]);
   EXPECT_EQ("", id["modulename"]);
   EXPECT_EQ("Unconfigured-Modules", id["systemname"]);
   EXPECT_EQ(std::to_string(Flags({1, 3, 4})), id["flags"]);
   EXPECT_EQ("Kalvex_sm_0_", id["shmem"]);
   EXPECT_EQ("0x00000000", id["portkey"]);
   EXPECT_EQ("18446744073709551615", id["memlimit"]);
}

TEST_F(StandardDaemonArgs, SerialNumbersBanksAndMemoryLimits)
{
   EXPECT_EQ("0", StartUp("systemtype=virtual serialnumber=4294934527")["serial"]);
   EXPECT_EQ("4294934526", StartUp("systemtype=virtual serialnumber=4294934526 permoduleportbank=3")["serial"]);

   Identity id = StartUp("systemtype=Virtual serialnumber=0001-2345 permoduleportbank=300 persystemportbank=4 moduletype=KIN-24 systemname=Hall modulename=FOH maxmb=0");
   EXPECT_EQ("12345", id["serial"]);
   EXPECT_EQ("0x04ff0000", id["portkey"]);
   EXPECT_EQ("Kalvex_sm_4_00012345", id["shmem"]);
   EXPECT_EQ("0x20202", id["moduletype"]);
   EXPECT_EQ("0", id["flags"]);
   EXPECT_EQ(std::to_string(1u << 20), id["memlimit"]);

   // The environment variable wins over the argument, even when it is empty.
   id = StartUp("systemtype=Virtual maxmb=64", nullptr, []() {setenv("MAX_DAEMON_MEM", "", 1);});
   EXPECT_EQ("18446744073709551615", id["memlimit"]);
   id = StartUp("systemtype=Virtual maxmb=64", nullptr, []() {setenv("MAX_DAEMON_MEM", "5", 1);});
   EXPECT_EQ(std::to_string(5u << 20), id["memlimit"]);

   // Without a bank argument the port-bank map hands one out: a simulated I/O
   // module takes it from the top.
   EXPECT_EQ("0x00ff0000", StartUp("systemtype=Virtual serialnumber=500 moduletype=KIN-24")["portkey"]);
}

TEST_F(StandardDaemonArgs, SettingsFilesMergeUnderTheCommandLine)
{
   MakeSettingsFolder();
   WriteSettingsText("none", "kcued:modulename=X\nkmixerd:modulename=Y\nsystemname=FromFile\nsystemtype=Virtual\nmodulemode=Multi\n");
   const std::string settings = std::string(SettingsPath().Cstr()) + "none";
   std::string line = "settings=" + settings + " systemname=FromLine";

   // The test adds a second "settings=" after this one; the first is the one read.
   Identity id = StartUp(line.c_str(), "kcued", nullptr, [](Message & args, std::string & r) {
      String y;
      r += std::string("kmixerd=") + ((args.FindString("kmixerd:modulename", 0, y).IsOK()) ? y.Cstr() : "<none>") + "\n";
   });
   EXPECT_EQ("X", id["modulename"]);
   EXPECT_EQ("FromLine", id["systemname"]);
   EXPECT_EQ("Y", id["kmixerd"]);
   EXPECT_EQ("2", id["mode"]);
}

TEST_F(StandardDaemonArgs, FactorySettingsFillOnlyWhatIsMissing)
{
   MakeSettingsFolder();
   WriteSettingsText("settings.conf", "systemname=FromSettings\n");
   WriteSettingsText("factory.conf", "systemname=FromFactory\nmodulename=FactoryModule\nsystemtype=Virtual\nserialnumber=77\n");
   const std::string line = std::string("settings=") + SettingsPath().Cstr() + "settings.conf factorysettings=" + SettingsPath().Cstr() + "factory.conf serialnumber=88 permoduleportbank=1";
   Identity id = StartUp(line.c_str());
   EXPECT_EQ("FromSettings", id["systemname"]);
   EXPECT_EQ("FactoryModule", id["modulename"]);
   EXPECT_EQ("88", id["serial"]);
   EXPECT_EQ("2", id["systemtype"]);
}

TEST_F(StandardDaemonArgs, ASettingsPathThatIsNoRegularFileIsSkippedWithoutBlocking)
{
   // A FIFO with no writer would block an ordinary open for ever; a device
   // would never end. Both are skipped and the command line still applies.
   MakeSettingsFolder();
   const String fifo = SettingsPath() + "settings.fifo";
   ASSERT_EQ(0, mkfifo(fifo.Cstr(), 0600));
   const std::string line = std::string("settings=") + fifo.Cstr() + " factorysettings=/dev/zero systemname=FromLine systemtype=Virtual";
   Identity id = StartUp(line.c_str(), nullptr, [] {alarm(30);});   // a hang fails the test instead of stalling it
   EXPECT_EQ("FromLine", id["systemname"]);
   EXPECT_EQ("2", id["systemtype"]);
}

TEST_F(StandardDaemonArgs, PersistentRecordsAndChannelNamesComplete)
{
   MakeSettingsFolder();
   Queue<String> none;
   ASSERT_TRUE(SavePersistentModuleSettings("StoredSystem", "StoredModule", 0, none, 0, 0).IsOK());
   Identity id = StartUp("systemtype=Virtual moduletype=KIO-168 channels channel=Left channel=Right");
   EXPECT_EQ("StoredSystem", id["systemname"]);
   EXPECT_EQ("StoredModule", id["modulename"]);
   EXPECT_EQ("1", id["mode"]);
   EXPECT_EQ("Left,Right,Input-3,Input-4,Input-5,Input-6,Input-7,Input-8,Input-9,Input-10,Input-11,Input-12,Input-13,Input-14,Input-15,Input-16", id["channels"]);

   // An unsupported mode is ignored and flagged.
   id = StartUp("systemtype=Virtual moduletype=KIN-24 modulemode=Multi systemname=S modulename=M");
   EXPECT_EQ("1", id["mode"]);
   EXPECT_EQ(std::to_string(Flags({2})), id["flags"]);
}

TEST_F(StandardDaemonArgs, ASecondCallMergesButKeepsTheIdentity)
{
   Identity id = StartUp("systemtype=Virtual systemname=First", "kcued", nullptr, [](Message &, std::string & r) {
      Message again;
      (void) ParseArgs(String("systemname=Second kcued:modulename=Z settings=/nonexistent factorysettings=/nonexistent"), again);
      HandleStandardRepDBArgs(nullptr, again, "kcued", false);
      String m;
      r += std::string("merged=") + ((again.FindString("modulename", 0, m).IsOK()) ? m.Cstr() : "<none>") + "\n";
      r += std::string("after=") + GetLocalSystemName().Cstr() + "\n";
   });
   EXPECT_EQ("Z", id["merged"]);
   EXPECT_EQ("First", id["after"]);
}

TEST_F(StandardDaemonArgs, ChildArgumentsReproduceTheIdentity)
{
   // Unconfigured (this process never handled its arguments).
   Queue<String> argv;
   ASSERT_TRUE(GetStandardRepDBArgs(argv).IsOK());
   EXPECT_TRUE(argv.Contains("systemtype=Unknown"));
   EXPECT_TRUE(argv.Contains("serialnumber="));
   EXPECT_FALSE(argv.Contains("hostedflash"));

   Identity id = StartUp("systemtype=Skeleton serialnumber=42 permoduleportbank=9 persystemportbank=2 moduletype=KCU modulemode=multi systemname=Hall modulename=FOH maxmb=64 hostedflash exitwhenstdincloses", nullptr, nullptr, [](Message &, std::string & r) {
      Queue<String> out;
      (void) GetStandardRepDBArgs(out);
      String joined;
      for (uint32 i = 0; i < out.GetNumItems(); i++) joined = joined.AppendWord(out[i], " ");
      r += std::string("child=") + joined.Cstr() + "\n";
   });
   EXPECT_EQ("maxmb=64 systemname=Hall systemtype=Skeleton moduleName=FOH persystemportbank=2 serialnumber=00000042 moduletype=KCU modulemode=Multi configerrors=0 exitwhenstdincloses hostedflash", id["child"]);
}
