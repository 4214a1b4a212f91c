#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "LogCapture.h"
#include "vexa/util/SineWaveFileUtilityFunctions.h"

using namespace tessel;
using namespace vexa;

namespace {

class SineWaveFileTest : public testing::Test
{
protected:
   void SetUp() override
   {
      std::string templ = "/tmp/sinetest-XXXXXX";
      ASSERT_NE(mkdtemp(&templ[0]), nullptr);
      _dir = templ;
   }
   void TearDown() override {std::error_code ec; std::filesystem::remove_all(_dir, ec);}
   std::string Path(const char * name) const {return _dir + "/" + name;}

   static std::string Run(const std::string & cmd)
   {
      std::string out;
      FILE * p = popen((cmd + " 2>&1").c_str(), "r");
      if (p == nullptr) return out;
      char buf[1024];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
      pclose(p);
      return out;
   }

   std::string _dir;
};

} // namespace

TEST_F(SineWaveFileTest, WavAndRF64FilesAreWhatTheToolsExpect)
{
   struct Case {bool wav64; const char * name; const char * formatText; const char * floatText;};
   const Case cases[] = {{false, "tone.wav", "WAVE", "WAVE_FORMAT_IEEE_FLOAT"}, {true, "tone64.wav", "RF64", "format : IEEE float"}};
   for (const Case & c : cases)
   {
      ASSERT_EQ(WriteSineWaveFile(Path(c.name).c_str(), 1, 2, 1000.0f, 48000, false, c.wav64), B_NO_ERROR);
      const std::string info = Run("sndfile-info " + Path(c.name));
      EXPECT_NE(info.find(c.formatText), std::string::npos) << info;
      EXPECT_NE(info.find("Frames      : 48000"), std::string::npos) << info;
      EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
      EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
      EXPECT_NE(info.find(c.floatText), std::string::npos) << info;
      EXPECT_NE(info.find("Bit Width     : 32"), std::string::npos) << info;

      // sox sees a full-scale tone: peak 1.0 and an RMS of 1/sqrt(2).
      const std::string stat = Run("sox " + Path(c.name) + " -n stat");
      double rms = 0, maxAmp = 0;
      const size_t r = stat.find("RMS     amplitude:"), m = stat.find("Maximum amplitude:");
      ASSERT_NE(r, std::string::npos) << stat;
      ASSERT_NE(m, std::string::npos) << stat;
      rms = atof(stat.c_str() + r + 18);
      maxAmp = atof(stat.c_str() + m + 18);
      EXPECT_NEAR(rms, 0.7071, 0.002);
      EXPECT_NEAR(maxAmp, 1.0, 0.001);

      uint32 glitches = 0;
      float freqs[2] = {0, 0};
      EXPECT_EQ(ReadSineWaveFile(Path(c.name).c_str(), &glitches, 0.2f, freqs, 0, 0xFFFFFFFF, true, nullptr), 2);
      EXPECT_EQ(glitches, 0u);
      EXPECT_NEAR(freqs[0], 1000.0f, 2.0f);
      EXPECT_NEAR(freqs[1], 1000.0f, 2.0f);
   }

   // The first frame is silent on both channels.
   SF_INFO info;
   memset(&info, 0, sizeof(info));
   SNDFILE * f = sf_open(Path("tone.wav").c_str(), SFM_READ, &info);
   ASSERT_NE(f, nullptr);
   float frame[2] = {1, 1};
   EXPECT_EQ(sf_readf_float(f, frame, 1), 1);
   EXPECT_EQ(frame[0], 0.0f);
   EXPECT_EQ(frame[1], 0.0f);
   sf_close(f);
}

TEST_F(SineWaveFileTest, ReaderFindsGlitchesAndHonoursItsRange)
{
   const std::string path = Path("glitch.wav");
   ASSERT_EQ(WriteSineWaveFile(path.c_str(), 1, 1, 1000.0f, 48000, false, false), B_NO_ERROR);
   {
      // Flip the sign of frame 1000's sample (a quarter cycle in: near the peak).
      SF_INFO info;
      memset(&info, 0, sizeof(info));
      SNDFILE * f = sf_open(path.c_str(), SFM_RDWR, &info);
      ASSERT_NE(f, nullptr);
      float v;
      ASSERT_EQ(sf_seek(f, 1012, SEEK_SET), 1012);
      ASSERT_EQ(sf_readf_float(f, &v, 1), 1);
      v = -v;
      ASSERT_EQ(sf_seek(f, 1012, SEEK_SET), 1012);
      ASSERT_EQ(sf_writef_float(f, &v, 1), 1);
      sf_close(f);
   }
   uint32 glitches = 0;
   float freq = 0;
   EXPECT_EQ(ReadSineWaveFile(path.c_str(), &glitches, 0.2f, &freq, 0, 0xFFFFFFFF, true, nullptr), 1);
   EXPECT_EQ(glitches, 2u);   // into the flipped sample and out of it

   // A limit past the end reads to the end; a start past the end reads nothing.
   glitches = 0;
   EXPECT_EQ(ReadSineWaveFile(path.c_str(), &glitches, 0.2f, &freq, 2000, 10000000, true, nullptr), 1);
   EXPECT_EQ(glitches, 0u);
   EXPECT_NEAR(freq, 1000.0f, 2.0f);
   freq = 5;
   EXPECT_EQ(ReadSineWaveFile(path.c_str(), nullptr, 0.2f, &freq, 100000, 0xFFFFFFFF, true, nullptr), 1);
   EXPECT_EQ(freq, 0.0f);

   // Peaks of channel 0: one per 48-frame cycle at full scale, and one more
   // just before the flipped sample.
   FILE * csv = tmpfile();
   ASSERT_NE(csv, nullptr);
   EXPECT_EQ(ReadSineWaveFile(path.c_str(), nullptr, 0.2f, nullptr, 0, 4800, true, csv), 1);
   rewind(csv);
   int fullScale = 0, others = 0;
   unsigned long long frame;
   float db;
   while (fscanf(csv, "%llu,%f\n", &frame, &db) == 2)
   {
      if (fabsf(db) < 0.01f) {fullScale++; EXPECT_EQ((frame - 13) % 48, 0u) << frame;}
                        else others++;
   }
   fclose(csv);
   EXPECT_EQ(fullScale, 100);
   EXPECT_EQ(others, 1);

   EXPECT_EQ(ReadSineWaveFile(Path("missing.wav").c_str(), nullptr, 0.2f, nullptr, 0, 0xFFFFFFFF, true, nullptr), -1);
}

TEST_F(SineWaveFileTest, DiskTestRefusesBadArgumentsAndRunsWithoutDuration)
{
   vexa_test::LogCapture log;
   EXPECT_EQ(RunDiskIOTest(Path("nope").c_str(), 1, 1000, 1, 1000, 0, 0), B_ERROR);
   EXPECT_EQ(log._lines.back(), "Directory [" + Path("nope") + "] does not exist!");
   EXPECT_EQ(RunDiskIOTest(_dir.c_str(), 600, 1000, 401, 1000, 0, 0), B_ERROR);
   EXPECT_EQ(log._lines.back(), "That's too many threads, buddy.");
   EXPECT_EQ(RunDiskIOTest(_dir.c_str(), -1, 1000, 1, 1000, 0, 0), B_ERROR);

   // Duration 0: the writer file is made and removed again, the result lines are zeros.
   log._lines.clear();
   EXPECT_EQ(RunDiskIOTest(_dir.c_str(), 0, 1000, 2, 1000, 0, DISK_IO_TEST_FLAG_FD), B_NO_ERROR);
   bool sawAverage = false;
   for (const std::string & l : log._lines)
   {
      if (l.find("Average Writer #1:  MaxIOTime=") == 0)
      {
         sawAverage = true;
         EXPECT_NE(l.find("NumIoOps=0 ShortOps=0 Errors=0 TotalBytes=0 KBytes/Sec=(0run,0wall)"), std::string::npos) << l;
      }
   }
   EXPECT_TRUE(sawAverage);
   EXPECT_FALSE(std::filesystem::exists(Path("diskiotest_writer_1.garbage")));
}

TEST_F(SineWaveFileTest, ShortDiskTestMovesBytesAtItsPace)
{
   vexa_test::LogCapture log;
   // One writer at 1 MB/s for 1.5 s with once-a-second syncs.
   EXPECT_EQ(RunDiskIOTest(_dir.c_str(), 0, 0, 1, 1000000, 1500000, DISK_IO_TEST_FLAG_FSYNC | DISK_IO_TEST_FLAG_ONCE_EVERY), B_NO_ERROR);
   bool sawWriter = false;
   for (const std::string & l : log._lines)
   {
      if (l.find("Writer #1:") != 0) continue;
      sawWriter = true;
      const size_t at = l.find("TotalBytes=");
      ASSERT_NE(at, std::string::npos);
      const unsigned long long bytes = strtoull(l.c_str() + at + 11, nullptr, 10);
      EXPECT_GT(bytes, 0u);
      EXPECT_LE(bytes, 1600000u);   // the pace holds it near 1 MB/s
   }
   EXPECT_TRUE(sawWriter);
}
