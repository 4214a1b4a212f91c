#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/time.h>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/system/SetupSystem.h"

using namespace tessel;

namespace {

// Collects the text of whole log lines.
class LineCollector : public LogLineCallback
{
public:
   std::vector<std::string> _texts;

protected:
   virtual void LogLine(const LogCallbackArgs & args) {_texts.push_back(args.GetText());}
};

// Silences the console and collects what reaches the log.
class LogCapture
{
public:
   LogCapture() : _oldLevel(GetConsoleLogLevel()), _collector(new LineCollector)
   {
      (void) SetConsoleLogLevel(TESSEL_LOG_NONE);
      (void) PutLogCallback(_collector);
   }
   ~LogCapture()
   {
      (void) RemoveLogCallback(_collector);
      (void) SetConsoleLogLevel(_oldLevel);
   }

   // The collected lines, from after the console-level change on.
   std::vector<std::string> Lines() const
   {
      std::vector<std::string> ret;
      for (const std::string & t : _collector->_texts) if (t.find("Console logging level set to") == std::string::npos) ret.push_back(t);
      return ret;
   }

private:
   int _oldLevel;
   Ref<LineCollector> _collector;
};

static std::string ReadAll(FILE * f)
{
   std::string ret;
   rewind(f);
   char buf[4096];
   size_t n;
   while ((n = fread(buf, 1, sizeof(buf), f)) > 0) ret.append(buf, n);
   return ret;
}

// What every way of printing a dump writes for (bytes, description, rowWidth).
static std::string PrintedDump(const void * bytes, uint32 numBytes, const char * description, uint32 rowWidth)
{
   FILE * f = tmpfile();
   EXPECT_NE(f, nullptr);
   PrintHexBytes(bytes, numBytes, description, rowWidth, f);
   const std::string ret = ReadAll(f);
   fclose(f);
   return ret;
}

static const std::string DEMO_TABLE =
   "--- demo (20 bytes): " + std::string(51, '-') + "\n"
   "0000: ABCDEFGHIJKLMNOP [41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50]\n"
   "0016: QRST             [51 52 53 54]\n";

static std::vector<uint8> DemoBytes()
{
   std::vector<uint8> v;
   for (uint8 b = 0x41; b <= 0x54; b++) v.push_back(b);
   return v;
}

} // namespace

TEST(HexDump, TableFormFromEveryKindOfInput)
{
   const std::vector<uint8> bytes = DemoBytes();
   ByteBuffer bb((uint32) bytes.size(), bytes.data());
   const ConstRef<ByteBuffer> bbRef(new ByteBuffer(bb));
   Queue<uint8> q;
   for (uint8 b : bytes) ASSERT_NE(q.AddTail(b), nullptr);
   ASSERT_TRUE(q.RemoveHead().IsOK());  // make the queue's items wrap round its ring
   ASSERT_NE(q.AddHead(bytes[0]), nullptr);

   EXPECT_EQ(PrintedDump(bytes.data(), (uint32) bytes.size(), "demo", 16), DEMO_TABLE);
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(bytes.data(), (uint32) bytes.size(), "demo", 16).Cstr()), DEMO_TABLE);
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(bb, "demo", 16).Cstr()), DEMO_TABLE);
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(bbRef, "demo", 16).Cstr()), DEMO_TABLE);
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(q, "demo", 16).Cstr()), DEMO_TABLE);

   FILE * f = tmpfile();
   ASSERT_NE(f, nullptr);
   PrintHexBytes(q, "demo", 16, f);
   PrintHexBytes(bbRef, "demo", 16, f);
   EXPECT_EQ(ReadAll(f), DEMO_TABLE + DEMO_TABLE);
   fclose(f);
}

TEST(HexDump, EdgesOfTheTableForm)
{
   const uint8 bytes[] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0xFF};
   static const struct {const void * bytes; uint32 numBytes; const char * desc; uint32 rowWidth; const char * expected;} cases[] = {
      // unprintable bytes show as '.', 0x20 and 0x7E as themselves
      {bytes, 6, "d", 3, "--- d (6 bytes): ---\n0000: ..  [00 1f 20]\n0003: ~.. [7e 7f ff]\n"},
      // no description; a header already wider than a row gets no dashes
      {bytes, 1, nullptr, 1, "---  (1 bytes): \n0000: . [00]\n"},
      // no bytes: just the header
      {bytes, 0, "e", 4, "--- e (0 bytes): -------\n"},
      // a null pointer
      {nullptr, 5, "n", 4, "--- n (5 bytes): -------\nNULL buffer"},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(std::string(HexBytesToAnnotatedString(c.bytes, c.numBytes, c.desc, c.rowWidth).Cstr()), c.expected) << c.expected;
   }
   EXPECT_EQ(PrintedDump(nullptr, 5, "n", 4), "--- n (5 bytes): -------\nNULL buffer\n");
}

TEST(HexDump, OverlongDescriptionsAreLeftOutOfTheHeader)
{
   const uint8 b = 0x41;
   const std::string desc199(199, 'd');
   const std::string desc200(200, 'd');
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(&b, 1, desc199.c_str(), 16).Cstr()), "--- " + desc199 + " (1 bytes): \n0000: A                [41]\n");
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(&b, 1, desc200.c_str(), 16).Cstr()), "---  (1 bytes): " + std::string(56, '-') + "\n0000: A                [41]\n");
}

TEST(HexDump, OneLineForm)
{
   const uint8 bytes[] = {0x01, 0x02, 0xFF};
   EXPECT_STREQ(HexBytesToAnnotatedString(bytes, 3, "x", 0).Cstr(), "x: [01 02 ff]");
   EXPECT_STREQ(HexBytesToAnnotatedString(bytes, 3, nullptr, 0).Cstr(), "[01 02 ff]");
   EXPECT_STREQ(HexBytesToAnnotatedString(bytes, 0, nullptr, 0).Cstr(), "[]");
   EXPECT_STREQ(HexBytesToAnnotatedString(nullptr, 3, nullptr, 0).Cstr(), "[NULL buffer]");
   EXPECT_STREQ(HexBytesToAnnotatedString(ConstRef<ByteBuffer>(), "r", 0).Cstr(), "r: [NULL buffer]");
   EXPECT_EQ(PrintedDump(bytes, 3, "x", 0), "x: [01 02 ff]\n");

   // Longer than one piece of the internal buffer.
   std::vector<uint8> many(300, 0xAB);
   std::string expected = "[ab";
   for (int i = 1; i < 300; i++) expected += " ab";
   EXPECT_EQ(std::string(HexBytesToAnnotatedString(many.data(), 300, nullptr, 0).Cstr()), expected + "]");
}

TEST(HexDump, PlainHexText)
{
   const uint8 bytes[] = {0x01, 0xAB};
   EXPECT_STREQ(HexBytesToString(bytes, 2).Cstr(), "01 ab");
   EXPECT_STREQ(HexBytesToString(bytes, 0).Cstr(), "");
   EXPECT_STREQ(HexBytesToString(nullptr, 2).Cstr(), "");
   EXPECT_STREQ(HexBytesToString(ByteBuffer(2, bytes)).Cstr(), "01 ab");
   EXPECT_STREQ(HexBytesToString(ConstRef<ByteBuffer>()).Cstr(), "(null)");
   EXPECT_STREQ(HexBytesToString(ConstRef<ByteBuffer>(new ByteBuffer(2, bytes))).Cstr(), "01 ab");
   Queue<uint8> q;
   (void) q.AddTail(0x01);
   (void) q.AddTail(0xAB);
   EXPECT_STREQ(HexBytesToString(q).Cstr(), "01 ab");
}

TEST(HexDump, LoggedLinesBeginWithAPreambleOnlyWhereALineBegins)
{
   LogCapture capture;
   const uint8 bytes[] = {0x01, 0x02};
   LogHexBytes(TESSEL_LOG_INFO, bytes, 2, "x", 0);
   LogHexBytes(TESSEL_LOG_INFO, bytes, 2, nullptr, 0);
   LogHexBytes(TESSEL_LOG_INFO, ConstRef<ByteBuffer>(), "t", 4);
   LogHexBytes(TESSEL_LOG_INFO, ByteBuffer(2, bytes), "t", 4);

   const std::vector<std::string> expected = {
      "x: [01 02]",
      "[01 02]",
      "--- t (0 bytes): -------", "NULL buffer",
      "--- t (2 bytes): -------", "0000: ..   [01 02]",
   };
   EXPECT_EQ(capture.Lines(), expected);
}

namespace {

// Waits (without sleeping blind) until at least `micros` of wall-clock time
// have passed.
static void SpendWallClockTime(uint64 micros)
{
   struct timeval start, now;
   gettimeofday(&start, nullptr);
   do gettimeofday(&now, nullptr);
   while ((uint64) (((now.tv_sec - start.tv_sec) * 1000000) + (now.tv_usec - start.tv_usec)) < micros);
}

} // namespace

TEST(DebugTimer, ReportsEveryModeInTheOrderFirstEntered)
{
   testing::internal::CaptureStdout();
   {
      DebugTimer t("T", 0, 7, -1);
      t.SetMode(3);     // left at once
      t.SetMode(7);     // back to the first mode: its time adds up
      SpendWallClockTime(2500);
      t.SetMode(9);
   }
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_TRUE(std::regex_match(out, std::regex(
      "T: mode 7: [0-9]+ milliseconds elapsed\n"
      "T: mode 3: [0-9]+ microseconds elapsed\n"
      "T: mode 9: [0-9]+ microseconds elapsed\n"))) << out;
}

TEST(DebugTimer, ThresholdLevelAndDisabling)
{
   LogCapture capture;
   testing::internal::CaptureStdout();
   {
      DebugTimer quick("Quick", 1000000000, 1, TESSEL_LOG_INFO);  // nothing reaches the threshold
      DebugTimer logged("Logged", 0, 1, TESSEL_LOG_INFO);
      DebugTimer silent("Silent", 0, 1, -1);
      silent.SetReportEnabled(false);
   }
   EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
   const std::vector<std::string> lines = capture.Lines();
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_TRUE(std::regex_match(lines[0], std::regex("Logged: mode 1: [0-9]+ microseconds elapsed"))) << lines[0];
}

namespace {

class SmallCounted : private CountedObject<SmallCounted>
{
   [[maybe_unused]] char _pad[8];
};

class BigCounted : private CountedObject<BigCounted>
{
   [[maybe_unused]] char _pad[4000];
};

} // namespace

TEST(ObjectCounters, ReportLiveObjectsPerClass)
{
   CompleteSetupSystem css;  // the report then walks the counters under the library lock
   ASSERT_NE(GetGlobalTesselLock(), nullptr);

   const char * smallName = typeid(SmallCounted).name();
   const char * bigName = typeid(BigCounted).name();
   {
      std::vector<SmallCounted> smalls(3);
      std::vector<SmallCounted> copies(smalls);  // copies count too
      BigCounted big;

      Hashtable<const char *, uint64> info;
      ASSERT_TRUE(info.Put("keep me", 5).IsOK());
      ASSERT_TRUE(GetCountedObjectInfo(info).IsOK());
      EXPECT_EQ(info.GetWithDefault(smallName), (((uint64) sizeof(SmallCounted)) << 32) + 6);
      EXPECT_EQ(info.GetWithDefault(bigName), (((uint64) sizeof(BigCounted)) << 32) + 1);
      EXPECT_EQ(info.GetWithDefault("keep me"), 5u);

      testing::internal::CaptureStdout();
      PrintCountedObjectInfo();
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_TRUE(std::regex_search(out, std::regex("^Counted Object Info report follows: \\([0-9]+ types counted, [0-9]+ total objects, [0-9]+\\.[0-9]{2} total MB, average [0-9]+ bytes/object\\)\n"))) << out;
      const size_t smallLine = out.find("        6 " + std::string(smallName) + " (8 bytes/object, 0kB used))\n");
      const size_t bigLine = out.find("        1 " + std::string(bigName) + " (4000 bytes/object, 4kB used))\n");
      ASSERT_NE(smallLine, std::string::npos) << out;
      ASSERT_NE(bigLine, std::string::npos) << out;
      EXPECT_LT(smallLine, bigLine);  // smallest memory use first
   }

   // A class whose objects have all ended is still listed.
   Hashtable<const char *, uint64> info;
   ASSERT_TRUE(GetCountedObjectInfo(info).IsOK());
   EXPECT_EQ(info.GetWithDefault(smallName), ((uint64) sizeof(SmallCounted)) << 32);
   testing::internal::CaptureStdout();
   PrintCountedObjectInfo();
   EXPECT_NE(testing::internal::GetCapturedStdout().find("        0 " + std::string(smallName) + " (8 bytes/object, 0kB used))\n"), std::string::npos);
}

TEST(ObjectCounters, CountersLeaveTheListFromAnyPosition)
{
   auto listed = []()
   {
      std::vector<std::string> names;
      for (const ObjectCounterBase * c = ObjectCounterBase::GetGlobalCountersListHead(); c; c = c->GetNextCounter())
      {
         if (strncmp(c->GetCounterTypeName(), "test-", 5) == 0) names.push_back(c->GetCounterTypeName());
      }
      return names;
   };

   ObjectCounterBase * a = new ObjectCounterBase("test-a", 1);
   ObjectCounterBase * b = new ObjectCounterBase("test-b", 1);
   ObjectCounterBase * c = new ObjectCounterBase("test-c", 1);
   EXPECT_EQ(listed(), (std::vector<std::string>{"test-c", "test-b", "test-a"}));  // newest first
   delete b;  // from the middle
   EXPECT_EQ(listed(), (std::vector<std::string>{"test-c", "test-a"}));
   delete c;  // the head
   EXPECT_EQ(ObjectCounterBase::GetGlobalCountersListHead(), a);
   delete a;
   EXPECT_TRUE(listed().empty());
}

TEST(BuildFlags, ListedInOrderAndLoggedOnlyWhenSomeOutputListens)
{
   const std::vector<std::string> expected = {
#ifdef TESSEL_ENABLE_SSL
      "TESSEL_ENABLE_SSL",
#endif
      "TESSEL_MAX_ASYNC_CONNECT_DELAY_MICROSECONDS=18446744073709551615",
      "TESSEL_64_BIT_PLATFORM",
#ifndef TESSEL_ENABLE_SSL
      "TESSEL_ENABLE_MEMORY_PARANOIA=0",
#endif
      "TESSEL_AVOID_ASSERTIONS",
      "TESSEL_ENABLE_ZLIB_ENCODING",
#ifdef TESSEL_ENABLE_SSL
      "TESSEL_USE_PTHREADS",
      "TESSEL_USE_CPLUSPLUS11_THREADS",
#else
      "TESSEL_AVOID_NEWNOTHROW",
#endif
      "TESSEL_HASHTABLE_DEFAULT_CAPACITY=7",
      "SMALL_QUEUE_SIZE=3",
      "SMALL_TESSEL_STRING_LENGTH=7",
      "TESSEL_INCLUDE_SOURCE_LOCATION_IN_LOGTIME",
      "TESSEL_ENABLE_OBJECT_COUNTING",
#ifdef TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS
      "TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS",
#endif
   };
   const Queue<String> flags = GetBuildFlags();
   std::vector<std::string> got;
   for (uint32 i = 0; i < flags.GetNumItems(); i++) got.push_back(flags[i].Cstr());
   EXPECT_EQ(got, expected);

   std::string printedExpected;
   for (const std::string & f : expected) printedExpected += "TESSEL code was compiled with preprocessor flag -D" + f + "\n";
   testing::internal::CaptureStdout();
   PrintBuildFlags();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), printedExpected);

   LogCapture capture;  // console at none, no log file
   LogBuildFlags(TESSEL_LOG_CRITICALERROR);
   EXPECT_TRUE(capture.Lines().empty());
   ASSERT_TRUE(SetConsoleLogLevel(TESSEL_LOG_DEBUG).IsOK());
   testing::internal::CaptureStdout();
   LogBuildFlags(TESSEL_LOG_TRACE);  // above the console's level: skipped
   LogBuildFlags(TESSEL_LOG_DEBUG);
   const std::string console = testing::internal::GetCapturedStdout();
   ASSERT_TRUE(SetConsoleLogLevel(TESSEL_LOG_NONE).IsOK());
   const std::vector<std::string> lines = capture.Lines();
   ASSERT_EQ(lines.size(), expected.size());
   EXPECT_EQ(lines[0], "TESSEL code was compiled with preprocessor flag -D" + expected[0]);
   EXPECT_NE(console.find("] TESSEL code was compiled with preprocessor flag -DSMALL_QUEUE_SIZE=3\n"), std::string::npos) << console;
}
