#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vexa/util/ReleaseVersion.h"
#include "ChildOutput.h"

using namespace tessel;

namespace {

std::string Text(uint64 v, bool withBuild)
{
   char buf[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE];
   return GetKalvexReleaseVersionString(v, withBuild, buf);
}

} // anonymous namespace

TEST(ReleaseVersion, PackingOrdersVersionsAndRoundTrips)
{
   const uint64 local = MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 2, 18757);
   EXPECT_EQ(local, GetLocalKalvexReleaseVersion());
   EXPECT_EQ("v5.5.6.2 build #18757", Text(local, true));
   EXPECT_EQ("v5.5.6.2", Text(local, false));

   bool beta; uint8 ma, mi, pa, hf; uint32 build;
   ParseKalvexReleaseVersionNumber(MakeKalvexReleaseVersionNumber(true, 200, 7, 8, 9, 0xFFFFFFFF), beta, ma, mi, pa, hf, build);
   EXPECT_TRUE(beta);
   EXPECT_EQ(200 & 0x7F, ma);
   EXPECT_EQ(7, mi); EXPECT_EQ(8, pa); EXPECT_EQ(9, hf);
   EXPECT_EQ(0xFFFFFFFFu, build);

   // A release sorts above a beta of the same numbers, a later patch above both.
   EXPECT_LT(MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 900), MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 1));
   EXPECT_LT(MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 9, 900), MakeKalvexReleaseVersionNumber(true, 5, 5, 7, 0, 0));
}

TEST(ReleaseVersion, TextParsesBack)
{
   const struct {const char * text; bool beta; uint8 major, minor, patch, hotfix; uint32 build;} cases[] = {
      {"v5.5.6 BETA",                   true,  5, 5, 6, 0, 0},
      {"5.5.6.hotfix-3 build #200",     false, 5, 5, 6, 3, 200},
      {"5.5",                           false, 5, 5, 0, 0, 0},
      {"no digits at all",              false, 0, 0, 0, 0, 0},
      {"v5.5.6.2 BETA build #18757",    true,  5, 5, 6, 2, 18757},
      {"Release 6 build #7",            false, 6, 0, 0, 0, 7},
      {"v1.2.3.",                       false, 1, 2, 3, 0, 0},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(MakeKalvexReleaseVersionNumber(c.beta, c.major, c.minor, c.patch, c.hotfix, c.build), ParseKalvexReleaseVersionString(c.text)) << c.text;
   }

   const uint64 samples[] = {
      MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 0),
      MakeKalvexReleaseVersionNumber(false, 127, 255, 255, 255, 0xFFFFFFFF),
      MakeKalvexReleaseVersionNumber(true, 1, 0, 0, 4, 12),
   };
   for (uint64 v : samples) EXPECT_EQ(v, ParseKalvexReleaseVersionString(Text(v, true).c_str())) << Text(v, true);
   EXPECT_EQ("v5.5.6 BETA", Text(samples[0], true));
}

TEST(ReleaseVersion, Compatibility)
{
   const struct {uint64 a, b; bool compatible;} cases[] = {
      {MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 1), MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 2, 9), true},
      {MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 1),  MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 2),  false},
      {MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 2),  MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 1, 2),  true},
      {MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 2),  MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 3), false},
      {MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 1), MakeKalvexReleaseVersionNumber(false, 5, 5, 7, 0, 1), false},
      {MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 1), MakeKalvexReleaseVersionNumber(false, 5, 4, 6, 0, 1), false},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(c.compatible, AreKalvexReleaseVersionsCompatible(c.a, c.b)) << Text(c.a, true) << " vs " << Text(c.b, true);
      EXPECT_EQ(c.compatible, AreKalvexReleaseVersionsCompatible(c.b, c.a));
   }
}

TEST(ReleaseVersion, LocalTextsAndTitle)
{
   EXPECT_STREQ("v5.5.6.2 build #18757 (May 27 2024 13:33:46)", GetLocalKalvexReleaseVersionString());
   EXPECT_STREQ("18757", GetSVNVersionString());
   EXPECT_TRUE(IsLocalKalvexReleaseFullyQualified());

   char buf[KALVEX_RELEASE_VERSION_TITLE_BUFFER_SIZE];
   EXPECT_STREQ("Stagora v5.5.6.2 build #18757 by Varnel Laboratories (May 27 2024 13:33:46)", GetLocalKalvexReleaseVersionTitle("Stagora", true, buf));
   EXPECT_STREQ("v5.5.6.2 build #18757 (May 27 2024 13:33:46)", GetLocalKalvexReleaseVersionTitle("", false, buf));
}

namespace {

struct ChildResult {int exitCode; std::string out, err;};

// Runs DoWriteVersionFileCheck() with (args) in a child and collects what it printed.
ChildResult RunWriteVersion(std::initializer_list<const char *> args)
{
   int out[2], err[2];
   if ((pipe(out) != 0)||(pipe(err) != 0)) return {-1, "", ""};
   const pid_t pid = fork();
   if (pid == 0)
   {
      dup2(out[1], 1); dup2(err[1], 2);
      close(out[0]); close(err[0]);
      std::vector<char *> argv;
      for (const char * a : args) argv.push_back(const_cast<char *>(a));
      DoWriteVersionFileCheck((int) argv.size(), argv.data());
      _exit(77);   // returned: the program would start normally
   }
   close(out[1]); close(err[1]);
   ChildResult r{-1, vexa_test::ReadAllFrom(out[0]), vexa_test::ReadAllFrom(err[0])};
   close(out[0]); close(err[0]);
   int status = 0;
   if ((waitpid(pid, &status, 0) == pid)&&(WIFEXITED(status))) r.exitCode = WEXITSTATUS(status);
   return r;
}

} // anonymous namespace

TEST(ReleaseVersion, WriteVersionRequest)
{
   EXPECT_EQ(77, RunWriteVersion({"prog"}).exitCode);
   EXPECT_EQ(77, RunWriteVersion({"prog", "somethingelse"}).exitCode);

   ChildResult r = RunWriteVersion({"prog", "writeversion"});
   EXPECT_EQ(0, r.exitCode);
   EXPECT_EQ("v5.5.6.2 build #18757\n", r.out);

   char dir[] = "/tmp/writeversion_XXXXXX";
   ASSERT_NE(nullptr, mkdtemp(dir));
   const std::string file = std::string(dir) + "/version.txt";
   r = RunWriteVersion({"prog", "writeversion", file.c_str()});
   EXPECT_EQ(0, r.exitCode);
   std::ifstream in(file);
   std::stringstream ss;
   ss << in.rdbuf();
   EXPECT_EQ("v5.5.6.2 build #18757\n", ss.str());
   (void) unlink(file.c_str());
   (void) rmdir(dir);

   const std::string bad = std::string(dir) + "/missing-folder/version.txt";
   r = RunWriteVersion({"prog", "writeversion", bad.c_str()});
   EXPECT_EQ(10, r.exitCode);
   EXPECT_EQ("Error, could not open version output file [" + bad + "]\n", r.err);

   // A full disk must not pass for a written version file.
   r = RunWriteVersion({"prog", "writeversion", "/dev/full"});
   EXPECT_EQ(10, r.exitCode);
}
