#include "tessel/syslog/LogFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/FilePathInfo.h"

using namespace tessel;

// 2024-07-23 14:05:09 UTC, the time of the first line in most tests below.
static const int64 T0 = 1721743509;

// The text of one numbered line, ten bytes with its line-end.
static std::string NumberedLine(int n)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "line %04d\n", n);
   return buf;
}

// Splits a text into its lines (each keeps its line-end).
static std::vector<std::string> SplitLines(const std::string & text)
{
   std::vector<std::string> lines;
   size_t start = 0;
   while (start < text.size())
   {
      const size_t nl = text.find('\n', start);
      const size_t end = (nl == std::string::npos) ? text.size() : nl + 1;
      lines.push_back(text.substr(start, end - start));
      start = end;
   }
   return lines;
}

// The regular files of (dir) by name, without their folder.
static std::vector<std::string> ListFiles(const std::string & dir)
{
   std::vector<std::string> names;
   for (const auto & entry : std::filesystem::directory_iterator(dir)) if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
   std::sort(names.begin(), names.end());
   return names;
}

// The content of a gzip file as the system's own gunzip reads it. (ok) is
// false unless gunzip read the whole file without complaint.
static std::string Gunzip(const std::string & path, bool & ok)
{
   std::string out;
   FILE * p = popen(("gunzip -c '" + path + "' 2>/dev/null").c_str(), "r");
   if (p == nullptr) {ok = false; return out;}
   char buf[4096];
   size_t n;
   while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
   ok = (pclose(p) == 0);
   return out;
}

// Works on its own DefaultFileLogger instances; their own messages go to the
// process's log, so the files hold only the lines written here.
class DefaultFileLoggerTest : public TempFolderTest
{
protected:
   void Configure(DefaultFileLogger & logger, uint32 maxSize, uint32 maxFiles, bool compress) const
   {
      logger.SetFileLogLevel(TESSEL_LOG_INFO);
      logger.SetFileLogName(Path("%f.log").c_str());
      logger.SetMaxLogFileSize(maxSize);
      logger.SetMaxNumLogFiles(maxFiles);
      logger.SetFileCompressionEnabled(compress);
   }

   // Hands one line to (logger) as the log would, formatted from a format
   // and its arguments.
   static void LogFormatted(DefaultFileLogger & logger, int64 when, int level, const char * fmt, ...)
   {
      va_list argList;
      va_start(argList, fmt);
      LogCallbackArgs args(when, level, __FILE__, "LogFormatted", __LINE__, fmt, &argList);
      logger.Log(args);
      va_end(argList);
   }

   // Writes the next (count) numbered lines, one second apart.
   void WriteLines(DefaultFileLogger & logger, int count)
   {
      for (int i = 0; i < count; i++, _nextLine++)
      {
         LogFormatted(logger, T0 + _nextLine, TESSEL_LOG_INFO, "line %04d\n", _nextLine);
         _written += NumberedLine(_nextLine);
      }
   }

   // The lines the files of (logger) hold, oldest file first: each old file
   // (read back with gunzip when compressed) and then the open one.
   std::string ReadSeries(const DefaultFileLogger & logger)
   {
      std::string all;
      const Queue<String> & old = logger.GetOldLogFileNames();
      for (uint32 i = 0; i < old.GetNumItems(); i++)
      {
         const std::string name = old[i].Cstr();
         if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
         {
            bool ok = false;
            all += Gunzip(name, ok);
            EXPECT_TRUE(ok) << "gunzip could not read " << name;
         }
         else all += ReadFile(name);
      }
      if (logger.GetActiveLogFileName().HasChars()) all += ReadFile(logger.GetActiveLogFileName().Cstr());
      return all;
   }

   // Waits (at most ten seconds) until a file made now gets a later
   // creation time than (path): file times are often only a few
   // milliseconds fine.
   bool WaitForFileClockToPass(const std::string & path) const
   {
      const uint64 limit = GetRunTime64() + 10000000;
      const uint64 created = FilePathInfo(path.c_str()).GetCreationTime();
      while (GetRunTime64() < limit)
      {
         const std::string probe = Path("clock-probe");
         WriteFile("clock-probe", "");
         const uint64 probeCreated = FilePathInfo(probe.c_str()).GetCreationTime();
         std::filesystem::remove(probe);
         if (probeCreated > created) return true;
         (void) Snooze64(1000);
      }
      return false;
   }

   int _nextLine = 0;
   std::string _written;  // every line written, in order
};

TEST_F(DefaultFileLoggerTest, WritesNothingUntilALineIsWithinTheFileLevel)
{
   DefaultFileLogger logger;
   Configure(logger, 0xFFFFFFFF, 0xFFFFFFFF, false);
   logger.SetFileLogLevel(TESSEL_LOG_NONE);
   LogFormatted(logger, T0, TESSEL_LOG_CRITICALERROR, "critical\n");
   EXPECT_TRUE(ListFiles(_dir).empty());

   logger.SetFileLogLevel(TESSEL_LOG_WARNING);
   LogFormatted(logger, T0, TESSEL_LOG_INFO, "too detailed\n");
   EXPECT_TRUE(ListFiles(_dir).empty());

   LogFormatted(logger, T0, TESSEL_LOG_WARNING, "kept %i\n", 7);
   ASSERT_EQ(ListFiles(_dir).size(), 1u);
   EXPECT_EQ(ReadFile(logger.GetActiveLogFileName().Cstr()), "kept 7\n");
}

TEST_F(DefaultFileLoggerTest, NamesTheFileFromTheLocalTimeOfItsFirstLine)
{
   DefaultFileLogger logger;
   Configure(logger, 0xFFFFFFFF, 0xFFFFFFFF, false);
   LogFormatted(logger, T0, TESSEL_LOG_INFO, "first\n");

   char expected[64];
   const time_t when = (time_t) T0;
   struct tm local;
   ASSERT_NE(localtime_r(&when, &local), nullptr);
   strftime(expected, sizeof(expected), "%Y-%m-%d_%Hh%Mm%S.log", &local);
   EXPECT_EQ(ListFiles(_dir), std::vector<std::string>{expected});
   EXPECT_STREQ(logger.GetActiveLogFileName().Cstr(), Path(expected).c_str());
}

TEST_F(DefaultFileLoggerTest, RotatesAfterTheLineThatReachesTheSizeLimit)
{
   DefaultFileLogger logger;
   Configure(logger, 35, 0xFFFFFFFF, false);
   WriteLines(logger, 9);

   // Ten-byte lines against a 35-byte limit: four lines a file.
   const std::vector<std::string> files = ListFiles(_dir);
   ASSERT_EQ(files.size(), 3u);
   EXPECT_EQ(ReadFile(Path(files[0])), NumberedLine(0) + NumberedLine(1) + NumberedLine(2) + NumberedLine(3));
   EXPECT_EQ(ReadFile(Path(files[1])), NumberedLine(4) + NumberedLine(5) + NumberedLine(6) + NumberedLine(7));
   EXPECT_EQ(ReadFile(Path(files[2])), NumberedLine(8));

   // Without a count limit no closed file is remembered.
   EXPECT_EQ(logger.GetOldLogFileNames().GetNumItems(), 0u);
}

TEST_F(DefaultFileLoggerTest, KeepsTheNewestCompressedFilesWithinTheCountLimit)
{
   DefaultFileLogger logger;
   Configure(logger, 50, 3, true);
   WriteLines(logger, 27);  // five lines a file: five rotations, two lines in the sixth file

   const std::vector<std::string> files = ListFiles(_dir);
   ASSERT_EQ(files.size(), 3u);
   const Queue<String> & old = logger.GetOldLogFileNames();
   ASSERT_EQ(old.GetNumItems(), 2u);
   EXPECT_TRUE(old[0].EndsWith(".log.gz"));
   EXPECT_TRUE(old[1].EndsWith(".log.gz"));
   EXPECT_TRUE(logger.GetActiveLogFileName().EndsWith(".log"));

   // The two most recent closed files, read back whole by gunzip, then the open one.
   EXPECT_EQ(ReadSeries(logger), _written.substr(15 * 10));
}

TEST_F(DefaultFileLoggerTest, WithAMaximumOfOneEveryNewFileDeletesTheOldOnes)
{
   DefaultFileLogger logger;
   Configure(logger, 20, 1, false);
   WriteLines(logger, 7);
   EXPECT_EQ(ListFiles(_dir).size(), 1u);
   EXPECT_EQ(logger.GetOldLogFileNames().GetNumItems(), 0u);
   EXPECT_EQ(ReadFile(logger.GetActiveLogFileName().Cstr()), NumberedLine(6));
}

TEST_F(DefaultFileLoggerTest, ContinuesTheSeriesAfterARestart)
{
   {
      // Adoption orders files by creation time, and file times are coarser
      // than this fast rotation: each compressed file gets a time of its own.
      DefaultFileLogger firstRun;
      Configure(firstRun, 50, 3, true);
      std::string current;
      for (int i = 0; i < 27; i++)
      {
         WriteLines(firstRun, 1);
         const std::string active = firstRun.GetActiveLogFileName().Cstr();
         if ((current.size() > 0) && (active != current)) {ASSERT_TRUE(WaitForFileClockToPass(current + ".gz"));}
         current = active;
      }
   }  // ending the run closes and compresses its open file
   const std::vector<std::string> afterFirstRun = ListFiles(_dir);
   ASSERT_EQ(afterFirstRun.size(), 3u);
   for (const std::string & f : afterFirstRun) EXPECT_EQ(f.substr(f.size() - 7), ".log.gz") << f;

   DefaultFileLogger secondRun;
   Configure(secondRun, 50, 3, true);
   ASSERT_EQ(secondRun.AddPreExistingLogFiles(Path("*.log*").c_str()), 3u);
   EXPECT_EQ(ReadSeries(secondRun), _written.substr(15 * 10));  // adopted oldest first

   WriteLines(secondRun, 12);

   // Still three files in all, and together they hold the newest lines in order.
   EXPECT_EQ(ListFiles(_dir).size(), 3u);
   const std::string series = ReadSeries(secondRun);
   EXPECT_EQ(series, _written.substr(_written.size() - series.size()));
   EXPECT_GE(series.size(), 10u * 10u);
}

TEST_F(DefaultFileLoggerTest, FilesOpenedWithinOneSecondDoNotOverwriteEachOther)
{
   // With one name per second, a rotation within the same second truncated
   // the file just closed, and compressing it overwrote the earlier ".gz".
   DefaultFileLogger logger;
   Configure(logger, 20, 0xFFFFFFFF, true);
   for (int i = 0; i < 6; i++) LogFormatted(logger, T0, TESSEL_LOG_INFO, "line %04d\n", i);

   std::vector<std::string> files = ListFiles(_dir);
   ASSERT_EQ(files.size(), 4u);
   const std::string base = std::filesystem::path(logger.GetActiveLogFileName().Cstr()).filename().string();
   ASSERT_EQ(base.substr(base.size() - 6), "_3.log");
   const std::string stem = base.substr(0, base.size() - 6);
   const std::string expectedNames[] = {stem + ".log.gz", stem + "_1.log.gz", stem + "_2.log.gz", stem + "_3.log"};
   EXPECT_EQ(files, std::vector<std::string>(std::begin(expectedNames), std::end(expectedNames)));

   const std::string expectedContent[] = {NumberedLine(0) + NumberedLine(1), NumberedLine(2) + NumberedLine(3), NumberedLine(4) + NumberedLine(5), ""};
   for (int i = 0; i < 4; i++)
   {
      bool ok = true;
      const std::string content = (i == 3) ? ReadFile(Path(files[i])) : Gunzip(Path(files[i]), ok);
      EXPECT_TRUE(ok) << files[i];
      EXPECT_EQ(content, expectedContent[i]) << files[i];
   }
}

TEST_F(DefaultFileLoggerTest, CompressionNeverWritesThroughAnExistingName)
{
   // Opening the compressed file followed a link planted at its name and
   // wrote wherever it led.
   DefaultFileLogger logger;
   Configure(logger, 0xFFFFFFFF, 5, true);
   WriteLines(logger, 1);
   const std::string logName = logger.GetActiveLogFileName().Cstr();
   ASSERT_EQ(symlink(Path("elsewhere").c_str(), (logName + ".gz").c_str()), 0);

   logger.CloseLogFile();
   EXPECT_FALSE(std::filesystem::exists(Path("elsewhere")));
   EXPECT_EQ(ReadFile(logName), NumberedLine(0));  // kept uncompressed
   ASSERT_EQ(logger.GetOldLogFileNames().GetNumItems(), 1u);
   EXPECT_STREQ(logger.GetOldLogFileNames()[0].Cstr(), logName.c_str());
}

TEST_F(DefaultFileLoggerTest, AdoptsMatchingRegularFilesOldestFirst)
{
   ASSERT_TRUE(std::filesystem::create_directory(Path("logs")));
   for (const char * name : {"logs/run_c.log", "logs/run_a.log", "logs/run_b.log"})
   {
      WriteFile(name, "x");
      ASSERT_TRUE(WaitForFileClockToPass(Path(name)));
   }
   ASSERT_TRUE(std::filesystem::create_directory(Path("logs/run_d.log")));
   WriteFile("logs/other.txt", "x");

   DefaultFileLogger logger;
   EXPECT_EQ(logger.AddPreExistingLogFiles(Path("logs/run_*.log").c_str()), 3u);
   const Queue<String> & old = logger.GetOldLogFileNames();
   ASSERT_EQ(old.GetNumItems(), 3u);
   EXPECT_STREQ(old[0].Cstr(), Path("logs/run_c.log").c_str());
   EXPECT_STREQ(old[1].Cstr(), Path("logs/run_a.log").c_str());
   EXPECT_STREQ(old[2].Cstr(), Path("logs/run_b.log").c_str());

   EXPECT_EQ(logger.AddPreExistingLogFiles(Path("logs/").c_str()), 0u);  // no file pattern
   EXPECT_EQ(logger.AddPreExistingLogFiles(Path("missing/*").c_str()), 0u);
   EXPECT_EQ(old.GetNumItems(), 3u);
}

TEST_F(DefaultFileLoggerTest, AdoptedFilesWithEqualCreationTimesKeepTheListingOrder)
{
   // Hard links share one creation time; they used to be put in name order.
   ASSERT_TRUE(std::filesystem::create_directory(Path("logs")));
   WriteFile("logs/run_5.log", "x");
   for (const char * name : {"run_9.log", "run_2.log", "run_7.log", "run_1.log", "run_8.log", "run_3.log"})
      ASSERT_EQ(link(Path("logs/run_5.log").c_str(), Path(std::string("logs/") + name).c_str()), 0) << name;
   ASSERT_TRUE(WaitForFileClockToPass(Path("logs/run_5.log")));
   WriteFile("logs/run_0.log", "newer");  // first by name, last by time

   std::vector<std::string> expected;
   for (const auto & entry : std::filesystem::directory_iterator(Path("logs")))
   {
      const std::string name = entry.path().filename().string();
      if (name != "run_0.log") expected.push_back(Path("logs/" + name));
   }
   expected.push_back(Path("logs/run_0.log"));

   DefaultFileLogger logger;
   ASSERT_EQ(logger.AddPreExistingLogFiles(Path("logs/run_*.log").c_str()), expected.size());
   std::vector<std::string> adopted;
   for (uint32 i = 0; i < logger.GetOldLogFileNames().GetNumItems(); i++) adopted.push_back(logger.GetOldLogFileNames()[i].Cstr());
   EXPECT_EQ(adopted, expected);
}

TEST_F(DefaultFileLoggerTest, AnExistingCompressedNameIsSkippedOnlyWhenCompressing)
{
   for (const bool compress : {false, true})
   {
      std::filesystem::remove_all(Path("logs"));
      ASSERT_TRUE(std::filesystem::create_directory(Path("logs")));
      WriteFile("logs/run.log.gz", "from before");

      DefaultFileLogger logger;
      Configure(logger, 0xFFFFFFFF, 0xFFFFFFFF, compress);
      logger.SetFileLogName(Path("logs/run.log").c_str());
      WriteLines(logger, 1);
      EXPECT_STREQ(logger.GetActiveLogFileName().Cstr(), Path(compress ? "logs/run_1.log" : "logs/run.log").c_str()) << "compress " << compress;
      EXPECT_EQ(ReadFile(Path("logs/run.log.gz")), "from before") << "compress " << compress;
   }
}

TEST_F(DefaultFileLoggerTest, AFailedOpenTurnsFileLoggingOffForGood)
{
   DefaultFileLogger logger;
   Configure(logger, 0xFFFFFFFF, 0xFFFFFFFF, false);
   logger.SetFileLogName(Path("missing/%f.log").c_str());
   LogFormatted(logger, T0, TESSEL_LOG_INFO, "lost\n");
   EXPECT_EQ(logger.EnsureLogFileCreated(LogCallbackArgs()), B_IO_ERROR);
   EXPECT_TRUE(logger.GetActiveLogFileName().IsEmpty());

   ASSERT_TRUE(std::filesystem::create_directory(Path("missing")));
   LogFormatted(logger, T0, TESSEL_LOG_INFO, "still lost\n");
   EXPECT_EQ(logger.EnsureLogFileCreated(LogCallbackArgs()), B_IO_ERROR);
   EXPECT_TRUE(ListFiles(Path("missing")).empty());
}

TEST_F(DefaultFileLoggerTest, WritesTheHeaderAtTheTopOfEveryNewFile)
{
   class HeaderLogger : public DefaultFileLogger
   {
   public:
      virtual String GetLogFileHeaderString(const LogCallbackArgs & args) const
      {
         char buf[64];
         snprintf(buf, sizeof(buf), "# opened at %lli", (long long) args.GetWhen());
         return buf;
      }
   };

   HeaderLogger logger;
   Configure(logger, 40, 0xFFFFFFFF, false);
   WriteLines(logger, 3);
   const std::vector<std::string> files = ListFiles(_dir);
   ASSERT_EQ(files.size(), 2u);
   const std::string first = ReadFile(Path(files[0]));
   const std::string second = ReadFile(Path(files[1]));
   EXPECT_EQ(first, "# opened at " + std::to_string(T0) + "\n" + NumberedLine(0) + NumberedLine(1));
   EXPECT_EQ(second, "# opened at " + std::to_string(T0 + 1) + "\n" + NumberedLine(2));
}

// Collects the complete lines that reach the process's log.
class CapturingLogCallback : public LogLineCallback
{
public:
   std::vector<std::string> _lines;

protected:
   virtual void LogLine(const LogCallbackArgs & args) {_lines.push_back(args.GetText());}
};

// Works on the process's own file output through the public settings, and
// puts every setting back afterwards.
class FileLogSettingsTest : public TempFolderTest
{
protected:
   void SetUp() override
   {
      TempFolderTest::SetUp();

      // The lines written here go to the files; the console stays quiet.
      _consoleLevel = GetConsoleLogLevel();
      (void) SetConsoleLogLevel(TESSEL_LOG_CRITICALERROR);
      _capture.SetRef(new CapturingLogCallback);
      ASSERT_EQ(PutLogCallback(_capture), B_NO_ERROR);
      ASSERT_EQ(SetFileLogName(Path("%f.log").c_str()), B_NO_ERROR);
   }

   void TearDown() override
   {
      (void) SetFileLogLevel(TESSEL_LOG_NONE);
      CloseCurrentLogFile();
      (void) SetFileLogName("");
      (void) SetFileLogMaximumSize(0xFFFFFFFF);
      (void) SetMaxNumLogFiles(0xFFFFFFFF);
      (void) SetFileLogCompressionEnabled(false);
      (void) RemoveLogCallback(_capture);
      (void) SetConsoleLogLevel(_consoleLevel);
      TempFolderTest::TearDown();
   }

   const std::vector<std::string> & CapturedLines() const {return static_cast<CapturingLogCallback *>(_capture.GetObjectPointer())->_lines;}

   bool WasLogged(const std::string & text) const
   {
      for (const std::string & line : CapturedLines()) if (line.find(text) != std::string::npos) return true;
      return false;
   }

   Ref<LogCallback> _capture;
   int _consoleLevel = TESSEL_LOG_INFO;
};

TEST_F(FileLogSettingsTest, FirstAdmittedLineCreatesAFileThatBeginsWithItsCreationLine)
{
   LogTime(TESSEL_LOG_CRITICALERROR, "not for the file %i\n", 1);
   EXPECT_TRUE(ListFiles(_dir).empty());

   ASSERT_EQ(SetFileLogLevel(TESSEL_LOG_DEBUG), B_NO_ERROR);
   LogTime(TESSEL_LOG_INFO, "hello %i\n", 42);

   const std::vector<std::string> files = ListFiles(_dir);
   ASSERT_EQ(files.size(), 1u);
   EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}h[0-9]{2}m[0-9]{2}\\.log"))) << files[0];

   // The creation line, the level setter's own line, then ours.
   const std::vector<std::string> lines = SplitLines(ReadFile(Path(files[0])));
   ASSERT_EQ(lines.size(), 3u);
   EXPECT_NE(lines[0].find("Created Log file [" + Path(files[0]) + "]"), std::string::npos) << lines[0];
   EXPECT_EQ(lines[0][1], 'D');
   EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\[I [0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\] \\[[A-Z0-9]{4}\\] hello 42\n"))) << lines[2];
}

TEST_F(FileLogSettingsTest, RotationNeverSplitsALineFromItsPreamble)
{
   ASSERT_EQ(SetFileLogMaximumSize(1000), B_NO_ERROR);
   ASSERT_EQ(SetFileLogLevel(TESSEL_LOG_INFO), B_NO_ERROR);
   for (int i = 0; i < 100; i++) LogTime(TESSEL_LOG_INFO, "numbered line %03i of the rotation test\n", i);

   std::vector<std::vector<std::string>> filesLines;
   for (const std::string & f : ListFiles(_dir))
   {
      // The newest file may still be empty, opened by the last rotation.
      const std::string content = ReadFile(Path(f));
      if (content.size() > 0) filesLines.push_back(SplitLines(content));
   }
   ASSERT_GE(filesLines.size(), 3u);

   // Files in the order of their lines; every file but the newest stopped
   // with the line that took it to 1000 bytes or more.
   std::sort(filesLines.begin(), filesLines.end(), [](const auto & a, const auto & b) {return a[0].substr(19) < b[0].substr(19);});
   int expected = 0;
   for (size_t f = 0; f < filesLines.size(); f++)
   {
      size_t size = 0;
      for (const std::string & line : filesLines[f])
      {
         char text[64];
         snprintf(text, sizeof(text), "] numbered line %03i of the rotation test\n", expected++);
         EXPECT_EQ(line[0], '[');
         EXPECT_EQ(line.substr(line.size() - strlen(text)), text);
         size += line.size();
      }
      if (f + 1 < filesLines.size())
      {
         EXPECT_GE(size, 1000u);
         EXPECT_LT(size - filesLines[f].back().size(), 1000u);
      }
   }
   EXPECT_EQ(expected, 100);
}

TEST_F(FileLogSettingsTest, ALimitBelowTheLoggersOwnLinesStillEndsEachRotation)
{
   // A new file's own "Created" line alone reaching the limit would start
   // another rotation from within the rotation, and so on without end.
   ASSERT_EQ(SetFileLogMaximumSize(10), B_NO_ERROR);
   ASSERT_EQ(SetFileLogLevel(TESSEL_LOG_DEBUG), B_NO_ERROR);
   for (int i = 0; i < 3; i++) LogTime(TESSEL_LOG_INFO, "tiny %i\n", i);

   // Every file begins with its creation line and takes one line more.
   const std::vector<std::string> files = ListFiles(_dir);
   ASSERT_GE(files.size(), 4u);
   int numWithTinyLine = 0;
   for (const std::string & f : files)
   {
      const std::vector<std::string> lines = SplitLines(ReadFile(Path(f)));
      ASSERT_FALSE(lines.empty()) << f;
      EXPECT_NE(lines[0].find("Created Log file"), std::string::npos) << f;
      EXPECT_LE(lines.size(), 3u) << f;  // created, one line, closing
      for (const std::string & line : lines) if (line.find("tiny") != std::string::npos) numWithTinyLine++;
   }
   EXPECT_EQ(numWithTinyLine, 3);
}

TEST_F(FileLogSettingsTest, ClosingTheFileDoesNotOpenAnotherUntilTheNextLine)
{
   // The "Closing" line can itself reach the size limit; rotating on it
   // would open a second file and then close that one instead.
   ASSERT_EQ(SetFileLogLevel(TESSEL_LOG_DEBUG), B_NO_ERROR);
   LogTime(TESSEL_LOG_INFO, "opening line\n");
   ASSERT_EQ(ListFiles(_dir).size(), 1u);

   // Room for the setter's own line (at most 74 bytes) but not for the
   // closing line, which names the file's full path.
   const uint64 size = std::filesystem::file_size(Path(ListFiles(_dir)[0]));
   ASSERT_EQ(SetFileLogMaximumSize((uint32) size + 80), B_NO_ERROR);
   ASSERT_EQ(ListFiles(_dir).size(), 1u);

   CloseCurrentLogFile();
   const std::vector<std::string> files = ListFiles(_dir);
   ASSERT_EQ(files.size(), 1u);
   EXPECT_NE(ReadFile(Path(files[0])).find("Closing Log file [" + Path(files[0]) + "]"), std::string::npos);

   LogTime(TESSEL_LOG_INFO, "next\n");
   EXPECT_EQ(ListFiles(_dir).size(), 2u);
}

TEST_F(FileLogSettingsTest, SettersStoreTheirValueAndLogIt)
{
   ASSERT_EQ(SetFileLogName("logs/%f.txt"), B_NO_ERROR);
   EXPECT_STREQ(GetFileLogName().Cstr(), "logs/%f.txt");
   EXPECT_TRUE(WasLogged("File log name set to: logs/%f.txt"));

   ASSERT_EQ(SetFileLogMaximumSize(2048), B_NO_ERROR);
   EXPECT_EQ(GetFileLogMaximumSize(), 2048u);
   EXPECT_TRUE(WasLogged("File log maximum size set to: 2048 bytes."));
   ASSERT_EQ(SetFileLogMaximumSize(0xFFFFFFFF), B_NO_ERROR);
   EXPECT_TRUE(WasLogged("File log maximum size set to: (unlimited)."));

   ASSERT_EQ(SetMaxNumLogFiles(4), B_NO_ERROR);
   EXPECT_EQ(GetMaxNumLogFiles(), 4u);
   EXPECT_TRUE(WasLogged("Maximum number of log files to: 4"));
   ASSERT_EQ(SetMaxNumLogFiles(0xFFFFFFFF), B_NO_ERROR);
   EXPECT_TRUE(WasLogged("Maximum number of log files set to: (unlimited)."));

   ASSERT_EQ(SetFileLogCompressionEnabled(true), B_NO_ERROR);
   EXPECT_TRUE(GetFileLogCompressionEnabled());
   EXPECT_TRUE(WasLogged("File log compression enabled."));

   for (const char * name : {"run_1.log", "run_2.log", "run_3.log", "other.log"}) WriteFile(name, "x");
   const std::string pattern = Path("run_*.log");
   ASSERT_EQ(SetOldLogFilesPattern(pattern.c_str()), B_NO_ERROR);
   EXPECT_TRUE(WasLogged("Old Log Files pattern set to: [" + pattern + "] (3 files matched)"));
}
