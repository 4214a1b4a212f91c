#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/String.h"

using namespace tessel;

namespace {

// A whole-line output that keeps every line it is given, each behind the
// standard preamble of the record that completed it (as a log window shows it).
class LineCollector : public LogLineCallback
{
public:
   std::vector<std::string> _lines;
   std::vector<std::string> _texts;
   std::vector<int> _levels;
   uint32 _numFlushes = 0;

   virtual void Flush()
   {
      _numFlushes++;
      LogLineCallback::Flush();
   }

protected:
   virtual void LogLine(const LogCallbackArgs & args)
   {
      char preamble[TESSEL_MIN_LOG_PREAMBLE_BUFFER_SIZE];
      GetStandardLogLinePreamble(preamble, args);
      _lines.push_back(std::string(preamble) + args.GetText());
      _texts.push_back(args.GetText());
      _levels.push_back(args.GetLogLevel());
   }
};

// Feeds a LogLineCallback directly, as the log does, with the text given.
static void FeedLine(LogLineCallback & cb, const char * fmt, ...)
{
   va_list va;
   va_start(va, fmt);
   const LogCallbackArgs args(0, TESSEL_LOG_INFO, "file.cpp", "Func", 1, fmt, &va);
   cb.Log(args);
   va_end(va);
}

// The console is silenced and a collector registered for each test; the
// previous settings come back afterwards.
class SysLogTest : public testing::Test
{
protected:
   void SetUp() override
   {
      _oldConsoleLevel = GetConsoleLogLevel();
      ASSERT_TRUE(SetConsoleLogLevel(TESSEL_LOG_NONE).IsOK());
      _collector = Ref<LineCollector>(new LineCollector);
      ASSERT_TRUE(PutLogCallback(_collector).IsOK());
   }

   void TearDown() override
   {
      (void) ClearLogCallbacks();
      (void) SetConsoleLogToStderr(false);
      (void) SetConsoleLogLevel(_oldConsoleLevel);
   }

   std::vector<std::string> & Lines() {return _collector->_lines;}
   std::vector<std::string> & Texts() {return _collector->_texts;}

   int _oldConsoleLevel = TESSEL_LOG_INFO;
   Ref<LineCollector> _collector;
};

// The exact preamble: level letter, month/day, time, four-letter key.
static const char * const PREAMBLE_PATTERN = "\\[[NCEWIDT?] [0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\] \\[[2346789BCDFGHJKMNPRSTVWXYZ]{4}\\] ";

static bool MatchesWithPreamble(const std::string & line, const std::string & restPattern)
{
   return std::regex_match(line, std::regex(std::string(PREAMBLE_PATTERN) + restPattern));
}

static std::string KeyText(const char * file, uint32 line)
{
   return SourceCodeLocationKeyToString(GenerateSourceCodeLocationKey(file, line)).Cstr();
}

} // namespace

TEST(SysLogLevels, NamesKeywordsAndParsing)
{
   static const struct {int level; const char * keyword; const char * name;} cases[] = {
      {0, "none",     "None"},
      {1, "critical", "Critical Errors Only"},
      {2, "errors",   "Errors Only"},
      {3, "warnings", "Warnings and Errors Only"},
      {4, "info",     "Informational"},
      {5, "debug",    "Debug"},
      {6, "trace",    "Trace"},
   };
   for (const auto & c : cases)
   {
      EXPECT_STREQ(GetLogLevelKeyword(c.level), c.keyword);
      EXPECT_STREQ(GetLogLevelName(c.level), c.name);
      EXPECT_EQ(ParseLogLevelKeyword(c.keyword), c.level);
   }
   for (int bad : {-1, 7, 1000})
   {
      EXPECT_STREQ(GetLogLevelName(bad), "???") << bad;
      EXPECT_STREQ(GetLogLevelKeyword(bad), "???") << bad;
   }
   EXPECT_EQ(ParseLogLevelKeyword("INFO"), -1);  // case-sensitive
   EXPECT_EQ(ParseLogLevelKeyword("inf"), -1);
   EXPECT_EQ(ParseLogLevelKeyword(""), -1);
   EXPECT_EQ(ParseLogLevelKeyword(nullptr), -1);
}

TEST(SysLogLocationKeys, TextFormAtTheEdgesOfTheRange)
{
   EXPECT_STREQ(SourceCodeLocationKeyToString(0).Cstr(), "");
   EXPECT_STREQ(SourceCodeLocationKeyToString(456976).Cstr(), "????");
   EXPECT_STREQ(SourceCodeLocationKeyToString(0xFFFFFFFF).Cstr(), "????");
   EXPECT_STREQ(SourceCodeLocationKeyToString(1).Cstr(), "2223");
   EXPECT_STREQ(SourceCodeLocationKeyToString(456975).Cstr(), "ZZZZ");
   for (uint32 key : {1u, 26u, 676u, 17576u, 123456u, 456975u})
   {
      EXPECT_EQ(SourceCodeLocationKeyFromString(SourceCodeLocationKeyToString(key)), key) << key;
   }
}

TEST(SysLogLocationKeys, ParsingIsForgivingButStrict)
{
   const String z = SourceCodeLocationKeyToString(123456);
   String lower;
   for (uint32 i = 0; i < z.Length(); i++) {const char c[2] = {(char) tolower(z[i]), '\0'}; lower += c;}

   static const struct {const char * text; uint32 key;} cases[] = {
      {"2223", 1},
      {" 2223\t", 1},      // surrounding blanks
      {"zzzz", 456975},    // lower case
      {"2225", 19},        // '5' read as 'S'
      {"222S", 19},
      {"222O", 0},         // letters outside the alphabet
      {"2220", 0},
      {"2221", 0},
      {"222A", 0},
      {"222", 0},          // wrong lengths
      {"22222", 0},
      {"", 0},
      {"22 2", 0},
   };
   for (const auto & c : cases) EXPECT_EQ(SourceCodeLocationKeyFromString(c.text), c.key) << '"' << c.text << '"';
   EXPECT_EQ(SourceCodeLocationKeyFromString(lower), 123456u);
}

TEST(SysLogLocationKeys, OnlyTheFileNameCounts)
{
   EXPECT_EQ(GenerateSourceCodeLocationKey("a/b/Thing.cpp", 42), GenerateSourceCodeLocationKey("Thing.cpp", 42));
   EXPECT_EQ(GenerateSourceCodeLocationKey("/x/Thing.cpp", 42), GenerateSourceCodeLocationKey("/y/z/Thing.cpp", 42));
   EXPECT_NE(GenerateSourceCodeLocationKey("Thing.cpp", 42), GenerateSourceCodeLocationKey("Thing.cpp", 43));

   // Keys stay in 1..456975 whatever the line, the wrap of the sum included.
   for (uint32 line : {0u, 1u, 456975u, 456976u, 0x7FFFFFFFu, 0xFFFFFFFFu})
   {
      const uint32 key = GenerateSourceCodeLocationKey("Thing.cpp", line);
      EXPECT_GE(key, 1u);
      EXPECT_LE(key, 456975u);
   }
}

TEST(SysLogPreamble, ShowsLevelLetterLocalTimeAndKey)
{
   const char * oldTz = getenv("TZ");
   const std::string savedTz = oldTz ? oldTz : "";
   setenv("TZ", "UTC", 1);
   tzset();

   struct tm t = {};
   t.tm_year = 2024 - 1900;
   t.tm_mon = 6;  // July
   t.tm_mday = 23;
   t.tm_hour = 14;
   t.tm_min = 5;
   t.tm_sec = 9;
   const int64 when = (int64) timegm(&t);

   static const struct {int level; char letter;} cases[] = {
      {0, 'N'}, {1, 'C'}, {2, 'E'}, {3, 'W'}, {4, 'I'}, {5, 'D'}, {6, 'T'}, {7, '?'}, {-1, '?'},
   };
   for (const auto & c : cases)
   {
      const LogCallbackArgs args(when, c.level, "/some/dir/Foo.cpp", "Bar", 77, "", nullptr);
      char buf[TESSEL_MIN_LOG_PREAMBLE_BUFFER_SIZE];
      GetStandardLogLinePreamble(buf, args);
      EXPECT_EQ(std::string(buf), std::string("[") + c.letter + " 07/23 14:05:09] [" + KeyText("Foo.cpp", 77) + "] ");
   }

   if (oldTz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
   tzset();
}

TEST_F(SysLogTest, CallbacksGetEveryLineWithPreambleWhateverTheConsoleLevel)
{
   const int line = __LINE__ + 1;
   LogTime(TESSEL_LOG_WARNING, "hello %i %s\n", 42, "there");
   LogTime(TESSEL_LOG_TRACE, "quiet %s\n", "detail");

   ASSERT_EQ(Lines().size(), 2u);
   EXPECT_TRUE(MatchesWithPreamble(Lines()[0], "hello 42 there")) << Lines()[0];
   EXPECT_EQ(Lines()[0].substr(0, 2), "[W");
   EXPECT_NE(Lines()[0].find("[" + KeyText(__FILE__, line) + "] "), std::string::npos) << Lines()[0];
   EXPECT_TRUE(MatchesWithPreamble(Lines()[1], "quiet detail")) << Lines()[1];
   EXPECT_EQ(Lines()[1].substr(0, 2), "[T");
   EXPECT_EQ(_collector->_levels[1], TESSEL_LOG_TRACE);
}

TEST_F(SysLogTest, LogContinuesALineWithoutPreamble)
{
   LogTime(TESSEL_LOG_INFO, "begun %d, ", 1);
   Log(TESSEL_LOG_INFO, "continued %d", 2);
   Log(TESSEL_LOG_INFO, " and ended\n");
   ASSERT_EQ(Texts().size(), 1u);
   EXPECT_EQ(Texts()[0], "begun 1, continued 2 and ended");
}

TEST_F(SysLogTest, ConsoleOutputIsFilteredByLevelAndCarriesThePreamble)
{
   ASSERT_TRUE(SetConsoleLogLevel(TESSEL_LOG_INFO).IsOK());
   testing::internal::CaptureStdout();
   LogTime(TESSEL_LOG_INFO, "shown %s\n", "line");
   LogTime(TESSEL_LOG_DEBUG, "hidden line\n");
   Log(TESSEL_LOG_INFO, "bare text\n");
   const std::string out = testing::internal::GetCapturedStdout();

   EXPECT_TRUE(MatchesWithPreamble(out, "shown line\nbare text\n")) << out;
   EXPECT_EQ(out.substr(0, 3), "[I ");
   ASSERT_GE(Texts().size(), 3u);  // the callback saw all three
   EXPECT_EQ(Texts()[Texts().size() - 2], "hidden line");
}

TEST_F(SysLogTest, ConsoleCanWriteToStandardError)
{
   ASSERT_TRUE(SetConsoleLogLevel(TESSEL_LOG_INFO).IsOK());
   ASSERT_TRUE(SetConsoleLogToStderr(true).IsOK());
   testing::internal::CaptureStdout();
   testing::internal::CaptureStderr();
   LogTime(TESSEL_LOG_ERROR, "to stderr\n");
   const std::string err = testing::internal::GetCapturedStderr();
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_EQ(out, "");
   EXPECT_TRUE(MatchesWithPreamble(err, "to stderr\n")) << err;
   EXPECT_EQ(err.substr(0, 2), "[E");
}

TEST_F(SysLogTest, SettersReportTheirChangeAtDebugLevel)
{
   // File level errors: the setters' own debug lines open no log file.
   const int oldFileLevel = GetFileLogLevel();
   ASSERT_TRUE(SetConsoleLogLevel(TESSEL_LOG_CRITICALERROR).IsOK());
   ASSERT_TRUE(SetFileLogLevel(TESSEL_LOG_ERROR).IsOK());
   EXPECT_EQ(GetConsoleLogLevel(), TESSEL_LOG_CRITICALERROR);
   EXPECT_EQ(GetFileLogLevel(), TESSEL_LOG_ERROR);
   EXPECT_EQ(GetMaxLogLevel(), TESSEL_LOG_ERROR);
   ASSERT_TRUE(SetFileLogLevel(oldFileLevel).IsOK());
   EXPECT_EQ(GetMaxLogLevel(), TESSEL_LOG_CRITICALERROR);
   ASSERT_TRUE(SetConsoleLogToStderr(false).IsOK());

   ASSERT_EQ(Lines().size(), 4u);
   EXPECT_TRUE(MatchesWithPreamble(Lines()[0], "Console logging level set to: Critical Errors Only")) << Lines()[0];
   EXPECT_TRUE(MatchesWithPreamble(Lines()[1], "File logging level set to: Errors Only")) << Lines()[1];
   EXPECT_TRUE(MatchesWithPreamble(Lines()[3], "Console logging target set to: stdout")) << Lines()[3];
   for (int level : _collector->_levels) EXPECT_EQ(level, TESSEL_LOG_DEBUG);
}

TEST_F(SysLogTest, RegistryKeepsOneEntryPerObject)
{
   Ref<LineCollector> other(new LineCollector);
   EXPECT_EQ(RemoveLogCallback(other), B_DATA_NOT_FOUND);
   ASSERT_TRUE(PutLogCallback(other).IsOK());
   ASSERT_TRUE(PutLogCallback(other).IsOK());  // a second registration changes nothing
   LogTime(TESSEL_LOG_INFO, "one\n");
   EXPECT_EQ(other->_lines.size(), 1u);

   ASSERT_TRUE(RemoveLogCallback(other).IsOK());
   LogTime(TESSEL_LOG_INFO, "two\n");
   EXPECT_EQ(other->_lines.size(), 1u);
   EXPECT_EQ(Lines().size(), 2u);
   EXPECT_EQ(other->GetReferenceCount(), 1);  // the log let go of it

   ASSERT_TRUE(ClearLogCallbacks().IsOK());
   EXPECT_EQ(_collector->GetReferenceCount(), 1);
   LogTime(TESSEL_LOG_INFO, "three\n");
   EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(SysLogTest, LogFlushHandsOnUnfinishedLines)
{
   Log(TESSEL_LOG_INFO, "no line end yet");
   EXPECT_TRUE(Lines().empty());
   ASSERT_TRUE(LogFlush().IsOK());
   EXPECT_EQ(_collector->_numFlushes, 1u);
   ASSERT_EQ(Texts().size(), 1u);
   EXPECT_EQ(Texts()[0], "no line end yet");
}

namespace {

// Logs once more from inside its own Log(), as an output that reports its
// own trouble through the log would.
class ReentrantCallback : public LogCallback
{
public:
   int _numCalls = 0;
   bool _inside = false;

   virtual void Log(const LogCallbackArgs &)
   {
      _numCalls++;
      if (_inside) return;
      _inside = true;
      LogTime(TESSEL_LOG_DEBUG, "logged from inside a callback\n");
      _inside = false;
   }
   virtual void Flush() {/* empty */}
};

// Unregisters itself while the log is calling it.
class SelfRemovingCallback : public LogCallback
{
public:
   explicit SelfRemovingCallback(bool * destroyed) : _destroyed(destroyed) {/* empty */}
   virtual ~SelfRemovingCallback() {*_destroyed = true; _magic = 0;}

   virtual void Log(const LogCallbackArgs &)
   {
      (void) RemoveLogCallback(LogCallbackRef(this));
      EXPECT_EQ(_magic, 0x600D);  // still alive while its own Log() runs
   }
   virtual void Flush() {/* empty */}

private:
   bool * _destroyed;
   uint32 _magic = 0x600D;
};

} // namespace

TEST_F(SysLogTest, CallbackThatLogsFromItsOwnLogDoesNotDeadlock)
{
   Ref<ReentrantCallback> cb(new ReentrantCallback);
   ASSERT_TRUE(PutLogCallback(cb).IsOK());
   LogTime(TESSEL_LOG_INFO, "outer\n");
   EXPECT_EQ(cb->_numCalls, 2);
   ASSERT_EQ(Lines().size(), 2u);
   EXPECT_TRUE(MatchesWithPreamble(Lines()[0], "outer"));
   EXPECT_TRUE(MatchesWithPreamble(Lines()[1], "logged from inside a callback"));
}

// A callback may unregister itself from within its Log() even when the log
// held its only reference: it must stay alive until that call has returned.
TEST_F(SysLogTest, CallbackMayUnregisterItselfWhileBeingCalled)
{
   bool destroyed = false;
   ASSERT_TRUE(PutLogCallback(LogCallbackRef(new SelfRemovingCallback(&destroyed))).IsOK());
   LogTime(TESSEL_LOG_INFO, "first\n");
   EXPECT_TRUE(destroyed);
   LogTime(TESSEL_LOG_INFO, "second\n");
   EXPECT_EQ(Lines().size(), 2u);  // the callback after it still got both
}

TEST_F(SysLogTest, LinesFromManyThreadsNeverInterleave)
{
   static const int NUM_THREADS = 4;
   static const int NUM_LINES = 200;
   std::vector<std::thread> threads;
   for (int t = 0; t < NUM_THREADS; t++)
   {
      threads.emplace_back([t]()
      {
         for (int i = 0; i < NUM_LINES; i++)
         {
            // A line built from three calls held together by the log lock.
            (void) LockLog();
            LogTime(TESSEL_LOG_INFO, "thread %i ", t);
            Log(TESSEL_LOG_INFO, "line %i", i);
            Log(TESSEL_LOG_INFO, " end\n");
            (void) UnlockLog();
         }
      });
   }
   for (auto & th : threads) th.join();

   ASSERT_EQ(Texts().size(), (size_t) (NUM_THREADS * NUM_LINES));
   std::vector<int> nextLine(NUM_THREADS, 0);
   const std::regex pattern("thread ([0-9]+) line ([0-9]+) end");
   for (const std::string & line : Texts())
   {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
      const int t = std::stoi(m[1]);
      ASSERT_LT(t, NUM_THREADS);
      EXPECT_EQ(std::stoi(m[2]), nextLine[t]++);
   }
}

TEST(SysLogLineCallback, AssemblesLinesAcrossCalls)
{
   static const struct {std::vector<const char *> writes; bool flush; std::vector<std::string> lines;} cases[] = {
      {{"abc", "def\nghi"}, true, {"abcdef", "ghi"}},
      {{"abc", "def\nghi"}, false, {"abcdef"}},
      {{"\n"}, false, {""}},
      {{"a\n\nb\n"}, false, {"a", "", "b"}},
      {{"100%% sure\n"}, false, {"100% sure"}},
      {{}, true, {}},
   };
   for (const auto & c : cases)
   {
      Ref<LineCollector> cb(new LineCollector);
      for (const char * w : c.writes) FeedLine(*cb, w);
      if (c.flush) cb->Flush();
      EXPECT_EQ(cb->_texts, c.lines) << (c.writes.empty() ? "" : c.writes[0]);
   }
}

TEST(SysLogLineCallback, OverlongTextIsCutIntoBufferSizedPieces)
{
   const std::string longLine(3000, 'x');

   // Into an empty buffer: one 2046-character piece at once, the rest lost.
   Ref<LineCollector> cb(new LineCollector);
   FeedLine(*cb, "%s", longLine.c_str());
   ASSERT_EQ(cb->_texts.size(), 1u);
   EXPECT_EQ(cb->_texts[0], std::string(2046, 'x'));
   FeedLine(*cb, "next\n");
   ASSERT_EQ(cb->_texts.size(), 2u);
   EXPECT_EQ(cb->_texts[1], "next");

   // A line built from many small calls arrives in 2046-character pieces;
   // the 21st call fills the buffer and the 54 characters that did not fit
   // are dropped, so the four calls after it make the second piece.
   Ref<LineCollector> cb2(new LineCollector);
   const std::string chunk(100, 'y');
   for (int i = 0; i < 25; i++) FeedLine(*cb2, "%s", chunk.c_str());
   FeedLine(*cb2, "\n");
   ASSERT_EQ(cb2->_texts.size(), 2u);
   EXPECT_EQ(cb2->_texts[0], std::string(2046, 'y'));
   EXPECT_EQ(cb2->_texts[1], std::string(400, 'y'));
}

TEST(SysLogStackTrace, TextFormsFrameTheSymbols)
{
   String s("before\n");
   ASSERT_TRUE(GetStackTrace(s, 3).IsOK());
   EXPECT_TRUE(std::regex_match(std::string(s.Cstr()), std::regex("before\n--Stack trace follows \\(3 frames\\):(\n  [^\n]+){3}\n--End Stack trace\n"))) << s.Cstr();

   FILE * f = tmpfile();
   ASSERT_NE(f, nullptr);
   ASSERT_TRUE(PrintStackTrace(f, 2).IsOK());
   rewind(f);
   char buf[8192];
   const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
   buf[n] = '\0';
   fclose(f);
   EXPECT_TRUE(std::regex_match(std::string(buf), std::regex("--Stack trace follows \\(2 frames\\):\n([^\n]+\n){2}--End Stack trace\n"))) << buf;
}

TEST_F(SysLogTest, LogStackTraceWritesOneLinePerFrame)
{
   ASSERT_TRUE(LogStackTrace(TESSEL_LOG_DEBUG, 4).IsOK());
   ASSERT_EQ(Lines().size(), 6u);
   EXPECT_TRUE(MatchesWithPreamble(Lines()[0], "--Stack trace follows \\(4 frames\\):")) << Lines()[0];
   for (size_t i = 1; i < 5; i++) EXPECT_TRUE(MatchesWithPreamble(Lines()[i], "  .+")) << Lines()[i];
   EXPECT_TRUE(MatchesWithPreamble(Lines()[5], "--End Stack trace"));
}

static size_t CountOccurrences(const std::string & haystack, const std::string & needle)
{
   size_t count = 0;
   for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) count++;
   return count;
}

TEST_F(SysLogTest, AllocationFailuresAreAllLoggedButTracedOncePerInterval)
{
   // Move the run-time clock well past any earlier trace of this process
   // (further at each run, should the test be repeated).
   static int64 numRuns = 0;
   const int64 oldOffset = GetPerProcessRunTime64Offset();
   SetPerProcessRunTime64Offset(oldOffset + (++numRuns * 3600LL * 1000000LL));

   testing::internal::CaptureStdout();
   SetFailedMemoryRequestSize(1234);
   WarnOutOfMemory("Here.cpp", 10);
   WarnOutOfMemory("There.cpp", 20);
   const std::string out = testing::internal::GetCapturedStdout();
   SetPerProcessRunTime64Offset(oldOffset);

   EXPECT_EQ(CountOccurrences(out, "--Stack trace follows ("), 1u) << out;
   EXPECT_EQ(CountOccurrences(out, "--End Stack trace"), 1u);
   ASSERT_EQ(Lines().size(), 2u);
   EXPECT_TRUE(MatchesWithPreamble(Lines()[0], "ERROR--MEMORY ALLOCATION FAILURE!  \\(1234 bytes at Here.cpp:10\\)")) << Lines()[0];
   EXPECT_TRUE(MatchesWithPreamble(Lines()[1], "ERROR--MEMORY ALLOCATION FAILURE!  \\(-1 bytes at There.cpp:20\\)")) << Lines()[1];
   EXPECT_EQ(_collector->_levels[0], TESSEL_LOG_CRITICALERROR);
}

TEST(SysLogDeathTest, FailedAssertionLogsTheLocationAndATraceThenAborts)
{
   EXPECT_DEATH(
      {
         (void) SetConsoleLogLevel(TESSEL_LOG_INFO);
         (void) SetConsoleLogToStderr(true);
         TASSERT(1 + 1 == 3, "arithmetic broke");
      },
      "\\[C [0-9/: ]+\\] \\[[A-Z0-9]{4}\\] ASSERTION FAILED: \\(.*SysLogTest\\.cpp:[0-9]+\\) arithmetic broke\n(.|\n)*--Stack trace follows");
}
