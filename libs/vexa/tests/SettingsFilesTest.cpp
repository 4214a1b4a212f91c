#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tessel/util/Directory.h"
#include "vexa/settings/Registry.h"
#include "vexa/settings/SettingsFiles.h"
#include "LogCapture.h"
#include "SettingsHomeTest.h"

using namespace tessel;
using namespace vexa;

namespace {

class SettingsFiles : public SettingsHomeTest {};

std::string FileContents(const String & path)
{
   std::ifstream in(path.Cstr(), std::ios::binary);
   if (!in) return "<missing>";
   std::ostringstream ss;
   ss << in.rdbuf();
   return ss.str();
}

Message Sample(const char * text, uint32 what = 1234)
{
   Message m(what);
   (void) m.AddString("name", text);
   (void) m.AddInt32("count", 42);
   return m;
}

// The microsecond stamp of a local date and time.
uint64 LocalStamp(int year, int month, int day, int hour, int minute, int second)
{
   struct tm t = {};
   t.tm_year = year - 1900; t.tm_mon = month - 1; t.tm_mday = day;
   t.tm_hour = hour; t.tm_min = minute; t.tm_sec = second; t.tm_isdst = -1;
   return ((uint64) mktime(&t)) * 1000000;
}

} // anonymous namespace

TEST_F(SettingsFiles, PlainAndCompressedFilesReadBackEqual)
{
   MakeSettingsFolder();
   const Message big = Sample(std::string(5000, 'x').c_str());
   const String plain = SettingsPath() + "plain.kalvexLayout", packed = SettingsPath() + "packed.kalvexProject";
   ASSERT_TRUE(WriteSettingsFile(plain, big, 0, WRITE_SETTINGS_FLAG_NO_BACKUP).IsOK());
   ASSERT_TRUE(WriteSettingsFile(packed, big, 9, WRITE_SETTINGS_FLAG_NO_BACKUP).IsOK());
   EXPECT_LT(FileContents(packed).size(), FileContents(plain).size());

   Message a, b;
   ASSERT_TRUE(ReadSettingsFile(plain, a).IsOK());
   ASSERT_TRUE(ReadSettingsFile(packed, b).IsOK());
   EXPECT_TRUE(a == big);
   EXPECT_TRUE(b == big);

   WriteSettingsText("junk", "this is not a flattened message");
   Message c;
   EXPECT_TRUE(ReadSettingsFile(SettingsPath() + "junk", c).IsError());
   EXPECT_TRUE(ReadSettingsFile(SettingsPath() + "absent", c).IsError());
}

TEST_F(SettingsFiles, OverwritingKeepsATimeStampedCopy)
{
   MakeSettingsFolder();
   const String path = SettingsPath() + "Show.kalvexProject";
   const Message first = Sample("first"), second = Sample("second");

   // A new file makes no backup.
   ASSERT_TRUE(WriteSettingsFile(path, first, 9, 0).IsOK());
   EXPECT_FALSE(std::filesystem::exists((SettingsPath() + "Kalvex_Backups").Cstr()) && !std::filesystem::is_empty((SettingsPath() + "Kalvex_Backups").Cstr()));

   const std::string firstBytes = FileContents(path);
   const time_t when = (time_t) (LocalStamp(2014, 1, 2, 3, 4, 5) / 1000000);
   struct utimbuf ut = {when, when};
   ASSERT_EQ(0, utime(path.Cstr(), &ut));

   ASSERT_TRUE(WriteSettingsFile(path, second, 9, 0).IsOK());
   const String backup = SettingsPath() + "Kalvex_Backups/Show @ 2014-01-02 03h04m05.kalvexProject";
   EXPECT_EQ(firstBytes, FileContents(backup));
   Message readBack;
   ASSERT_TRUE(ReadSettingsFile(path, readBack).IsOK());
   EXPECT_TRUE(readBack == second);

   // Backup only: the copy is made, the file itself stays as it was.
   ASSERT_EQ(0, unlink(backup.Cstr()));
   const std::string secondBytes = FileContents(path);
   ASSERT_EQ(0, utime(path.Cstr(), &ut));
   ASSERT_TRUE(WriteSettingsFile(path, first, 9, WRITE_SETTINGS_FLAG_BACKUP_ONLY).IsOK());
   EXPECT_EQ(secondBytes, FileContents(backup));
   EXPECT_EQ(secondBytes, FileContents(path));
}

TEST_F(SettingsFiles, AMissingBackupFolderDoesNotStopTheWrite)
{
   MakeSettingsFolder();
   WriteSettingsText("Kalvex_Backups", "a file where the folder should be");
   const String path = SettingsPath() + "prefs";
   ASSERT_TRUE(WriteSettingsFile(path, Sample("old"), 0, WRITE_SETTINGS_FLAG_NO_BACKUP).IsOK());

   vexa_test::LogCapture log;
   ASSERT_TRUE(WriteSettingsFile(path, Sample("new"), 0, 0).IsOK());
   ASSERT_EQ(1u, log._lines.size());
   EXPECT_EQ("WriteSettingsFile:  Could not create backup directory [" + std::string(SettingsPath().Cstr()) + "Kalvex_Backups]", log._lines[0]);
   Message m;
   ASSERT_TRUE(ReadSettingsFile(path, m).IsOK());
   EXPECT_TRUE(m == Sample("new"));
}

TEST(SettingsFileNames, BackupNamesCarryOneInfix)
{
   const uint64 t = LocalStamp(2014, 1, 2, 3, 4, 5);
   const uint64 later = LocalStamp(2020, 12, 31, 23, 59, 58);
   const struct {const char * path; uint64 when; const char * expected;} backups[] = {
      {"/x/Show.kalvexProject",                           t,     "Show @ 2014-01-02 03h04m05.kalvexProject"},
      {"/x/Show @ 2014-01-02 03h04m05.kalvexProject",     later, "Show @ 2020-12-31 23h59m58.kalvexProject"},
      {"/x/README",                                       t,     "README @ 2014-01-02 03h04m05"},
      {"plain.name.txt",                                  t,     "plain.name @ 2014-01-02 03h04m05.txt"},
   };
   for (const auto & c : backups) EXPECT_STREQ(c.expected, GetBackupFileNameFor(c.path, c.when).Cstr()) << c.path;

   const struct {const char * path; const char * expected;} stripped[] = {
      {"/a/b/Show @ 2014-01-02 03h04m05.kalvexLayout", "/a/b/Show.kalvexLayout"},
      {"Show @ 2014-01-02 03h04m05",                   "Show"},
      {"/a/b/Show @ home.kalvexLayout",                "/a/b/Show @ home.kalvexLayout"},
      {"",                                             ""},
      {"/a @ 2014/Show.txt",                           "/a @ 2014/Show.txt"},
   };
   for (const auto & c : stripped) EXPECT_STREQ(c.expected, GetFileNameWithoutBackupInfix(c.path).Cstr()) << c.path;
}

TEST_F(SettingsFiles, PerSystemBankGetsItsOwnFolder)
{
   EXPECT_TRUE(GetSettingsFolderPath().EndsWith("/Stagora_Settings/"));
   _perSystemPortBank = 3;
   EXPECT_TRUE(GetSettingsFolderPath().EndsWith("/Stagora_Settings/System_ID3/"));
   EXPECT_EQ(nullptr, GetSettingsFolder("", false).GetObjectPointer());   // creates nothing
   MakeSettingsFolder();
   DirectoryRef sub = GetSettingsFolder("Kalvex_Logs/Module_Commissioning", true);
   ASSERT_NE(nullptr, sub.GetObjectPointer());
   EXPECT_TRUE(String(sub->GetPath()).EndsWith("/Stagora_Settings/System_ID3/Kalvex_Logs/Module_Commissioning/"));
}

TEST_F(SettingsFiles, RegistryKeysAreSavedLoadedAndDeleted)
{
   MakeSettingsFolder();
   Message m(77);
   EXPECT_TRUE(LoadMessageFromRegistry("never_saved", m).IsError());
   EXPECT_EQ(77u, m.what);

   ASSERT_TRUE(SaveMessageToRegistry("k", Sample("value")).IsOK());
   EXPECT_TRUE(std::filesystem::exists((SettingsPath() + "Kalvex_Registry/key_k").Cstr()));
   ASSERT_TRUE(LoadMessageFromRegistry("k", m).IsOK());
   EXPECT_TRUE(m == Sample("value"));

   EXPECT_TRUE(DeleteMessageFromRegistry("k").IsOK());
   EXPECT_FALSE(std::filesystem::exists((SettingsPath() + "Kalvex_Registry/key_k").Cstr()));
   EXPECT_TRUE(DeleteMessageFromRegistry("k").IsError());

   EXPECT_EQ(1, GetDiffDisplayMode());
   ASSERT_TRUE(SaveDiffsDisplayMode(3).IsOK());
   EXPECT_EQ(3, GetDiffDisplayMode());

   // A damaged entry leaves the caller's defaults whole.
   WriteSettingsText("Kalvex_Registry/key_bad", "garbage garbage garbage");
   Message defaults = Sample("default");
   EXPECT_TRUE(LoadMessageFromRegistry("bad", defaults).IsError());
   EXPECT_TRUE(defaults == Sample("default"));
}

TEST_F(SettingsFiles, RegistryKeysCannotLeaveTheRegistryFolder)
{
   MakeSettingsFolder();
   const String keys[] = {"../../escaped", "a/b", "..", "x..y", "/etc/passwd"};
   vexa_test::LogCapture log;
   for (const String & k : keys)
   {
      Message m(5);
      EXPECT_EQ(B_BAD_ARGUMENT, SaveMessageToRegistry(k, Sample("x"))) << k.Cstr();
      EXPECT_EQ(B_BAD_ARGUMENT, LoadMessageFromRegistry(k, m)) << k.Cstr();
      EXPECT_EQ(B_BAD_ARGUMENT, DeleteMessageFromRegistry(k)) << k.Cstr();
   }
   EXPECT_FALSE(std::filesystem::exists((_home + "/escaped").Cstr()));
   EXPECT_FALSE(std::filesystem::exists((SettingsPath() + "key_..").Cstr()));
}

namespace {

// A writer process that replaces (path) over and over, alternating between
// two values, until it is killed.
template<typename W> pid_t SpawnWriter(W writeOne)
{
   const pid_t pid = fork();
   if (pid == 0)
   {
      for (uint32 i = 0; ; i++) if (writeOne(i % 2).IsError()) _exit(1);
   }
   return pid;
}

} // anonymous namespace

// Files used to be truncated and then written in place: a process killed
// between the two left an empty or half-written settings file or registry
// entry, and the previous contents were gone.
TEST_F(SettingsFiles, KillingAWriterLeavesTheOldOrTheNewFileWhole)
{
   MakeSettingsFolder();
   const Message values[2] = {Sample(std::string(300000, 'a').c_str(), 1), Sample(std::string(200000, 'b').c_str(), 2)};
   const String path = SettingsPath() + "Show.kalvexProject";
   ASSERT_TRUE(WriteSettingsFile(path, values[0], 0, WRITE_SETTINGS_FLAG_NO_BACKUP).IsOK());
   ASSERT_TRUE(SaveMessageToRegistry("entry", values[0]).IsOK());

   std::mt19937 rng(12345);
   std::uniform_int_distribution<int> delay(0, 20000);
   for (int round = 0; round < 40; round++)
   {
      const bool registry = (round % 2) == 1;
      const pid_t writer = SpawnWriter([&](uint32 which) {
         return registry ? SaveMessageToRegistry("entry", values[which]) : WriteSettingsFile(path, values[which], (which == 0) ? 9 : 0, WRITE_SETTINGS_FLAG_NO_BACKUP);
      });
      ASSERT_GT(writer, 0);
      usleep((useconds_t) delay(rng));   // a random moment in the writer's loop
      ASSERT_EQ(0, kill(writer, SIGKILL));
      int status = 0;
      ASSERT_EQ(writer, waitpid(writer, &status, 0));
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";

      Message got;
      ASSERT_TRUE((registry ? LoadMessageFromRegistry("entry", got) : ReadSettingsFile(path, got)).IsOK()) << "round " << round;
      EXPECT_TRUE((got == values[0])||(got == values[1])) << "round " << round;
   }
}
