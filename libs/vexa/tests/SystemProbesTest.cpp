#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tessel/util/Directory.h"
#include "tessel/util/FileUtilityFunctions.h"
#include "tessel/util/FilePathInfo.h"
#include "vexa/util/SystemProbes.h"

using namespace tessel;
using namespace vexa;

namespace {

std::vector<std::string> Split(const char * command, status_t * outStatus = nullptr)
{
   Queue<String> args;
   const status_t r = SplitCommandIntoArguments(command, args);
   if (outStatus) *outStatus = r;
   std::vector<std::string> ret;
   for (uint32 i=0; i<args.GetNumItems(); i++) ret.push_back(args[i].Cstr());
   return ret;
}

} // anonymous namespace

TEST(SystemProbes, CommandsSplitIntoArgumentsWithoutAShell)
{
   EXPECT_EQ((std::vector<std::string>{"ls", "-l", "/tmp"}), Split("  ls   -l\t/tmp "));
   EXPECT_EQ((std::vector<std::string>{"echo", "a b", "c'd", "e\"f"}), Split("echo 'a b' \"c'd\" e\\\"f"));
   EXPECT_EQ((std::vector<std::string>{"x", "a;b|c"}), Split("x 'a;b|c'"));   // quoted operators are data
   EXPECT_EQ((std::vector<std::string>{"x", ""}), Split("x ''"));

   const char * refused[] = {"ls; rm -rf /tmp/x", "cat a | b", "echo $(id)", "echo `id`", "a > b", "run &", "unterminated 'quote", "trailing\\", "", "   "};
   for (const char * c : refused)
   {
      status_t r;
      (void) Split(c, &r);
      EXPECT_EQ(B_BAD_ARGUMENT, r) << c;
   }
}

// A command that exits non-zero once counted as a success; it must be an
// error that carries the exit code.
TEST(SystemProbes, XenomaiSystemReportsExitCodesAndRunsNoShell)
{
   EXPECT_TRUE(XenomaiSystem("true", true).IsOK());
   const status_t failed = XenomaiSystem("sh -c 'exit 3'", true);
   EXPECT_TRUE(failed.IsError());
   EXPECT_STREQ("Exit code 3", failed.GetDescription());
   EXPECT_EQ(GetExitCodeStatus(3), failed);
   EXPECT_TRUE(XenomaiSystem("false", true).IsError());

   EXPECT_EQ(B_FILE_NOT_FOUND, XenomaiSystem("no-such-program-here --x", true));
   EXPECT_TRUE(XenomaiSystem("anything at all; even this", false).IsOK());   // not run at all

   // Text that a shell would act on reaches the program as plain words
   char tmpl[] = "/tmp/systemprobestest_XXXXXX";
   ASSERT_NE(nullptr, mkdtemp(tmpl));
   const String folder(tmpl);
   const String marker = folder + "/made";
   EXPECT_TRUE(XenomaiSystem(String("touch '%1' '; touch %1.bad'").Arg(marker), true).IsError());   // touch fails on the odd name
   EXPECT_TRUE(FilePathInfo(marker.Cstr()).Exists());
   EXPECT_FALSE(FilePathInfo((marker + ".bad").Cstr()).Exists());
   EXPECT_EQ(B_BAD_ARGUMENT, XenomaiSystem(String("touch %1.x; touch %1.y").Arg(marker), true));
   EXPECT_FALSE(FilePathInfo((marker + ".x").Cstr()).Exists());
   (void) Directory::DeleteDirectory(folder.Cstr(), true);
}

TEST(SystemProbes, OnlyTheFakePlaybackDrivesCanBeMountPoints)
{
   EXPECT_FALSE(IsMountPoint(nullptr));
   EXPECT_FALSE(IsMountPoint("/"));
   EXPECT_FALSE(IsMountPoint("/tmp"));
   if (!FilePathInfo("/mnt/tldrives/left").IsDirectory()) {EXPECT_FALSE(IsMountPoint("/mnt/tldrives/left/"));}
   EXPECT_STREQ("", GetFileSystemType("/").Cstr());
}

TEST(SystemProbes, CountsProcessesAndKnowsLoopbackAddresses)
{
   const uint32 n = GetTotalNumProcesses();
   EXPECT_NE(0xFFFFFFFFu, n);
   EXPECT_GE(n, 1u);

   EXPECT_TRUE(IsLoopbackInterfaceAddress(loopbackAddressIPv4));
   EXPECT_TRUE(IsLoopbackInterfaceAddress(Inet_AtoN("::ffff:127.0.0.1")));   // the mapped form of the same address
   EXPECT_TRUE(IsLoopbackInterfaceAddress(IPAddress(0x7F000001, 0, 5)));    // the interface index does not count
   EXPECT_FALSE(IsLoopbackInterfaceAddress(Inet_AtoN("192.168.7.9")));
   EXPECT_FALSE(IsLoopbackInterfaceAddress(Inet_AtoN("10.0.0.1")));
   EXPECT_FALSE(IsLoopbackInterfaceAddress(IPAddress()));
}
