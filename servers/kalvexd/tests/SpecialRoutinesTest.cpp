#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace std;

namespace {

class SpecialRoutinesTest : public testing::Test
{
protected:
   void SetUp() override
   {
      string templ = "/tmp/kalvexd-test-XXXXXX";
      ASSERT_NE(mkdtemp(&templ[0]), nullptr);
      _dir = templ;
   }
   void TearDown() override {error_code ec; filesystem::remove_all(_dir, ec);}

   // Runs kalvexd with (args) and returns what it printed; (retCode) gets its exit code.
   static string Run(const string & args, int & retCode)
   {
      string out;
      FILE * p = popen((string(KALVEXD_PATH) + " " + args + " displaylevel=info < /dev/null 2>&1").c_str(), "r");
      if (p == nullptr) {retCode = -1; return out;}
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
      const int status = pclose(p);
      retCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return out;
   }

   string _dir;
};

} // namespace

TEST_F(SpecialRoutinesTest, SineFilesAreWrittenAndReadBackByPattern)
{
   int rc;
   for (const char * name : {"c.wav", "a.wav", "b.wav"})
   {
      Run("writesinewavefile file=" + _dir + "/" + name + " seconds=1 channels=2 hz=1000 samplerate=48000", rc);
      EXPECT_EQ(rc, 0);
   }
   const string out = Run("readsinewavefile file=" + _dir + "/*.wav maxdelta=0.2", rc);
   EXPECT_EQ(rc, 0);
   const size_t a = out.find("Frequencies in file [" + _dir + "/a.wav]:"), b = out.find("Frequencies in file [" + _dir + "/b.wav]:"), c = out.find("Frequencies in file [" + _dir + "/c.wav]:");
   ASSERT_NE(a, string::npos) << out;
   EXPECT_LT(a, b);
   EXPECT_LT(b, c);
   EXPECT_NE(out.find("Total number of discontinuities detected for [" + _dir + "/*.wav]: 0\n"), string::npos) << out;

   // Quiet with nothing found prints nothing.
   EXPECT_EQ(Run("readsinewavefile file=" + _dir + "/*.wav maxdelta=0.2 quiet", rc).find("discontinuities"), string::npos);

   const string info = Run("readsinewavefile", rc);
   EXPECT_NE(info.find("Usage:  kalvexd readsinewave file=foo.wav [maxdelta=0.06]"), string::npos) << info;
}

TEST_F(SpecialRoutinesTest, DiskTestAndUnknownRoutines)
{
   int rc;
   const string out = Run("testdiskio directory=" + _dir + " readers=0 writers=1 writerate=1000000 duration=0 fd", rc);
   EXPECT_EQ(rc, 0);
   EXPECT_NE(out.find("Running testdiskio:  directory=[" + _dir + "] numReadThreads=0 readRate=0Bps numWriteThreads=1 writeRate=1000000Bps"), string::npos) << out;
   EXPECT_NE(out.find("flags=[fd]"), string::npos) << out;
   EXPECT_NE(out.find("testdiskio succeeded."), string::npos) << out;

   const string usage = Run("nosuchroutine", rc);
   EXPECT_EQ(rc, 10);
   EXPECT_NE(usage.find("Where <whichdaemon> may be one of the following strings:"), string::npos) << usage;
}
