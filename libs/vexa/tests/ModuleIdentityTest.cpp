#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;

TEST(ModuleIdentity, DefaultsBeforeStartUp)
{
   EXPECT_EQ(0xFFFFFFFFu, GetLocalPortKey());
   EXPECT_STREQ("255/255/255", PortKeyToString(GetLocalPortKey()).Cstr());
   EXPECT_EQ(~(uint64)0, GetLocalMemoryUsageLimit());
   EXPECT_EQ(100000000u, GetWarnNetworkSyncDifferenceThresholdNanos());
   EXPECT_EQ((uint32) SYSTEM_TYPE_UNKNOWN, GetLocalSystemType());
   EXPECT_EQ(0u, GetLocalModuleMode());
   EXPECT_FALSE(IsMemoryLockedIntoRAM());
   EXPECT_FALSE(IsHeartbeatDaemonEnabled());
}

TEST(ModuleIdentity, SerialNumberText)
{
   const struct {const char * text; uint32 serial;} parsed[] = {
      {"1234-5678", 12345678}, {"99999999999", 4294967295u}, {"000000000000000000000042", 42},
      {"184467440737095516161", 4294967295u}, {"12ab", 12}, {"", 0}, {"x5", 0}, {"0001-2345", 12345},
   };
   for (const auto & c : parsed) EXPECT_EQ(c.serial, SerialNumberFromString(c.text)) << c.text;

   EXPECT_STREQ("00000042", SerialNumberToString(42).Cstr());
   EXPECT_STREQ("", SerialNumberToString(0).Cstr());
   EXPECT_STREQ("4294967295", SerialNumberToString(4294967295u).Cstr());
}

TEST(ModuleIdentity, SystemTypesAndBankTexts)
{
   EXPECT_EQ(2u, GetSystemTypeFromString("VIRTUAL"));
   EXPECT_EQ(3u, GetSystemTypeFromString("skeleton"));
   EXPECT_EQ(4u, GetSystemTypeFromString("Bogus"));
   EXPECT_EQ(4u, GetSystemTypeFromString(""));
   EXPECT_STREQ("???", GetSystemTypeString(7));
   EXPECT_STREQ("Actual", GetSystemTypeString(1));
   EXPECT_FALSE(IsSystemTypeNodeLocal(SYSTEM_TYPE_ACTUAL));
   EXPECT_TRUE(IsSystemTypeNodeLocal(SYSTEM_TYPE_VIRTUAL));
   EXPECT_TRUE(IsSystemTypeNodeLocal(SYSTEM_TYPE_SKELETON));

   EXPECT_EQ(255, ModulePortBankFromString("300"));
   EXPECT_EQ(0, ModulePortBankFromString("-4"));
   EXPECT_EQ(17, ModulePortBankFromString("17"));
   EXPECT_EQ(9, SystemPortBankFromString("12"));
   EXPECT_EQ(3, SystemPortBankFromString("3"));
   EXPECT_EQ(0, SystemPortBankFromString("-1"));
}

TEST(ModuleIdentity, ConfigErrorFlagsAndModeCheck)
{
   const uint32 oldType = GetLocalModuleType(), oldMode = GetLocalModuleMode(), oldSys = GetLocalSystemType();
   SetLocalConfigErrorFlags(0);
   SetLocalConfigErrorFlag(35);   // modulo 32
   EXPECT_EQ(8u, GetLocalConfigErrorFlags());
   ClearLocalConfigErrorFlag(3);
   EXPECT_EQ(0u, GetLocalConfigErrorFlags());

   SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
   SetLocalModuleType(MODULE_TYPE_KCU);
   SetLocalModuleMode(MODULE_MODE_SINGLE_BOX);
   SetCurrentConfigRequiresMultiMode(true);
   EXPECT_EQ(1u << CONFIG_ERROR_MODULE_MODE_MISMATCH, GetLocalConfigErrorFlags());
   EXPECT_STREQ("Module is running in single-box mode, but the current config requires it to run in multi-box mode", GetConfigurationErrorName(6).Cstr());

   SetLocalModuleMode(MODULE_MODE_MULTI_BOX);
   SetCurrentConfigRequiresMultiMode(true);
   EXPECT_EQ(0u, GetLocalConfigErrorFlags());
   SetCurrentConfigRequiresMultiMode(false);
   EXPECT_EQ(1u << CONFIG_ERROR_MODULE_MODE_MISMATCH, GetLocalConfigErrorFlags());
   EXPECT_STREQ("Module is running in multi-box mode, but the current config requires it to run in single-box mode", GetConfigurationErrorName(6).Cstr());

   SetLocalConfigErrorFlags(0);
   SetLocalModuleType(0x20202);   // not a core processor: untouched
   SetCurrentConfigRequiresMultiMode(false);
   EXPECT_EQ(0u, GetLocalConfigErrorFlags());
   SetLocalModuleType(MODULE_TYPE_KCU);
   SetLocalSystemType(SYSTEM_TYPE_SKELETON);
   SetCurrentConfigRequiresMultiMode(false);
   EXPECT_EQ(0u, GetLocalConfigErrorFlags());

   EXPECT_STREQ("Unknown error", GetConfigurationErrorName(9).Cstr());
   EXPECT_STREQ("Invalid or missing System Name", GetConfigurationErrorName(4).Cstr());

   SetLocalModuleType(oldType); SetLocalModuleMode(oldMode); SetLocalSystemType(oldSys);
}

TEST(ModuleIdentity, SourceNameSyncTimeAndChannelInfo)
{
   SetLocalModuleName("Stage-Left");
   EXPECT_STREQ("kcued@Stage-Left", GetLocalSourceName("kcued").Cstr());
   SetLocalModuleName("");

   const uint64 tenYears = 315360000000000000ULL;
   const uint64 before = GetRunTime64() * 1000;
   const uint64 t = GetNetworkSyncTimeNanoseconds();
   EXPECT_GE(t, before + tenYears);
   SetNetworkSyncTimeBiasNanos(-5000000000LL);
   EXPECT_LT(GetNetworkSyncTimeNanoseconds(), t);
   SetNetworkSyncTimeBiasNanos(0);

   vexa_test::LogCapture log;
   PrintAVBTalkChannelInfo();
   (void) GetLocalAVBTalkChannelNamesForWriting().AddTail("Input-1");
   (void) GetLocalAVBTalkChannelNamesForWriting().AddTail("Input-2");
   PrintAVBTalkChannelInfo();
   GetLocalAVBTalkChannelNamesForWriting().Clear();
   ASSERT_EQ(4u, log._lines.size());
   EXPECT_EQ("This module does not have any published AVB channel names.", log._lines[0]);
   EXPECT_EQ("This module will be broadcasting the following AVB channels onto the network:", log._lines[1]);
   EXPECT_EQ("#2: Input-2", log._lines[3]);
}

namespace {

// Kilobytes of locked memory of the calling process.
long LockedKilobytes()
{
   std::ifstream in("/proc/self/status");
   std::string line;
   while(std::getline(in, line)) if (line.compare(0, 6, "VmLck:") == 0) return atol(line.c_str() + 6);
   return -1;
}

// Runs (body) in a child process and returns its exit code.
template<typename F> int InChild(F body)
{
   const pid_t pid = fork();
   if (pid == 0) _exit(body());
   int status = 0;
   if ((pid < 0)||(waitpid(pid, &status, 0) != pid)||(!WIFEXITED(status))) return -1;
   return WEXITSTATUS(status);
}

} // anonymous namespace

// Locking memory used to report success while locking nothing: a daemon then
// believed its real-time pages could not be swapped out.
TEST(ModuleIdentity, MemoryLockReportsOnlyWhatReallyHappened)
{
   EXPECT_EQ(0, InChild([]() -> int {
      if (LockAllMemoryIntoRAM().IsError()) return IsMemoryLockedIntoRAM() ? 1 : 0;   // refused here: fine, if reported
      if (IsMemoryLockedIntoRAM() == false) return 2;
      volatile char touched[65536];
      for (size_t i = 0; i < sizeof(touched); i += 4096) touched[i] = 1;
      return (LockedKilobytes() > 0) ? 0 : 3;
   }));

   // Without the right to lock and with no allowance, the call must fail.
   EXPECT_EQ(0, InChild([]() -> int {
      __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2] = {};
      if (syscall(SYS_capget, &hdr, data) == 0)
      {
         data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
         (void) syscall(SYS_capset, &hdr, data);
      }
      const struct rlimit none = {0, 0};
      if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) return 10;
      if (LockAllMemoryIntoRAM().IsOK()) return 11;
      return IsMemoryLockedIntoRAM() ? 12 : 0;
   }));
}

TEST(ModuleIdentity, AllowedIPsAreaIsNamedAfterTheKeyUpToItsFirstUnderscore)
{
   const String saved = GetLocalSharedMemoryKey();
   const char * cases[][2] = {{"kalvex_sim_3", "kalvex_allowedips_v6"}, {"plain", "plain_allowedips_v6"}, {"", "_allowedips_v6"}};
   for (const auto & c : cases)
   {
      SetLocalSharedMemoryKey(c[0]);
      EXPECT_STREQ(c[1], GetAllowedIPsSharedMemoryKey().Cstr());
   }
   SetLocalSharedMemoryKey(saved);
}
