#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel/util/Directory.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/settings/SettingsFiles.h"
#include "SettingsHomeTest.h"

using namespace tessel;
using namespace vexa;

namespace {

class DebugFlags : public SettingsHomeTest
{
protected:
   void WriteMarker(const char * name, const char * contents) {WriteSettingsText(name, contents);}
};

} // anonymous namespace

TEST_F(DebugFlags, WithoutASettingsFolderEveryFlagIsOffAndNothingIsCreated)
{
   EXPECT_FALSE(IsDebugFlagEnabled("debug_discovery"));
   String s("unchanged");
   EXPECT_FALSE(IsDebugFlagEnabled("debug_discovery", s));
   EXPECT_STREQ("unchanged", s.Cstr());
   struct stat st;
   EXPECT_NE(0, stat(SettingsPath().Cstr(), &st));
   EXPECT_TRUE(GetSettingsFolderPath().EndsWith("/Stagora_Settings/"));
}

TEST_F(DebugFlags, AFileOrAFolderTurnsAFlagOn)
{
   MakeSettingsFolder();
   EXPECT_FALSE(IsDebugFlagEnabled("debug_discovery"));
   WriteMarker("debug_discovery", "");
   EXPECT_TRUE(IsDebugFlagEnabled("debug_discovery"));

   ASSERT_EQ(0, mkdir((SettingsPath() + "disable_opengl_meters").Cstr(), 0700));
   EXPECT_TRUE(IsDebugFlagEnabled("disable_opengl_meters"));
   Message args;
   EXPECT_TRUE(IsDebugFlagEnabled("disable_opengl_meters", args));
   EXPECT_EQ(0u, args.GetNumNames());
}

TEST_F(DebugFlags, FlagFilesHandTheirContentsToTheCaller)
{
   MakeSettingsFolder();
   WriteMarker("rate_flag", "rate=48000 count=3\n");

   String text;
   EXPECT_TRUE(IsDebugFlagEnabled("rate_flag", text));
   EXPECT_STREQ("rate=48000 count=3\n", text.Cstr());

   Message args;
   EXPECT_TRUE(IsDebugFlagEnabled("rate_flag", args));
   String rate, count;
   EXPECT_TRUE(args.FindString("rate", 0, rate).IsOK());
   EXPECT_TRUE(args.FindString("count", 0, count).IsOK());
   EXPECT_STREQ("48000", rate.Cstr());
   EXPECT_STREQ("3", count.Cstr());
}

TEST_F(DebugFlags, FlagFileContentsAreCappedAndOnlyRegularFilesCount)
{
   MakeSettingsFolder();
   WriteMarker("at_cap", std::string(MAX_DEBUG_FLAG_FILE_SIZE, 'a').c_str());
   WriteMarker("over_cap", std::string(MAX_DEBUG_FLAG_FILE_SIZE + 1, 'a').c_str());

   String text;
   EXPECT_TRUE(IsDebugFlagEnabled("at_cap", text));
   EXPECT_EQ((uint32) MAX_DEBUG_FLAG_FILE_SIZE, text.Length());

   text = "unchanged";
   EXPECT_TRUE(IsDebugFlagEnabled("over_cap", text));   // the flag is set; its content is refused
   EXPECT_STREQ("unchanged", text.Cstr());

   // A flag path leading to a device or a FIFO without a writer neither runs
   // on for ever nor blocks: it counts as absent.
   ASSERT_EQ(0, symlink("/dev/zero", (SettingsPath() + "zero_flag").Cstr()));
   ASSERT_EQ(0, mkfifo((SettingsPath() + "fifo_flag").Cstr(), 0600));
   for (const char * name : {"zero_flag", "fifo_flag"})
   {
      SCOPED_TRACE(name);
      text = "unchanged";
      EXPECT_FALSE(IsDebugFlagEnabled(name));
      EXPECT_FALSE(IsDebugFlagEnabled(name, text));
      EXPECT_STREQ("unchanged", text.Cstr());
   }
}

TEST_F(DebugFlags, MarkersFlipConditionalFeatures)
{
   const uint64 never = ~((uint64) 0);
   MakeSettingsFolder();
   EXPECT_FALSE(ConditionalFeature(10961, false, never).IsEnabled());
   EXPECT_TRUE(ConditionalFeature(9712, true, never).IsEnabled());
   EXPECT_TRUE(ConditionalFeature(9712, true, 0).IsEnabled() == false);  // every release is at least version 0

   WriteMarker("disable_fogbugz_10961", "");  // the wrong marker for a feature that is off by default
   EXPECT_FALSE(ConditionalFeature(10961, false, never).IsEnabled());

   WriteMarker("enable_fogbugz_10961", "");
   testing::internal::CaptureStdout();
   EXPECT_TRUE(ConditionalFeature(10961, false, never).IsEnabled());
   EXPECT_EQ("Note:  Enabling FogBugz #10961\n", testing::internal::GetCapturedStdout());

   WriteMarker("enable_fogbugz_all", "");
   testing::internal::CaptureStdout();
   EXPECT_FALSE(ConditionalFeature(9712, true, never).IsEnabled());
   EXPECT_EQ("Note:  Disabling FogBugz #9712\n", testing::internal::GetCapturedStdout());
   EXPECT_TRUE(ConditionalFeature(10961, false, never).IsEnabled());  // its own marker and the global one flip once
}

TEST_F(DebugFlags, APerSystemBankLooksInItsOwnFolder)
{
   MakeSettingsFolder();
   WriteMarker("debug_discovery", "");
   _perSystemPortBank = 2;
   EXPECT_FALSE(IsDebugFlagEnabled("debug_discovery"));
   ASSERT_EQ(0, mkdir((SettingsPath() + "System_ID2").Cstr(), 0700));
   WriteMarker("System_ID2/debug_discovery", "");
   EXPECT_TRUE(IsDebugFlagEnabled("debug_discovery"));
}
