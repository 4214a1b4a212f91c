#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/String.h"

using namespace tessel;

TEST(MiscUtilityFunctions, ParseBoolKnowsItsWordsAndFallsBackOtherwise)
{
   struct Case {const char * word; bool defaultValue; bool expected;};
   const Case cases[] = {
      {" YES ", false, true}, {"on", false, true}, {"Enabled", false, true}, {"t", false, true}, {"1", false, true},
      {"Off", true, false}, {"disable", true, false}, {"\tfalse\n", true, false}, {"n", true, false}, {"0", true, false},
      {"maybe", true, true}, {"maybe", false, false}, {"", false, false}, {"", true, true}, {"yes please", false, false},
   };
   for (const Case & c : cases) EXPECT_EQ(ParseBool(String(c.word), c.defaultValue), c.expected) << "'" << c.word << "'";
}

TEST(MiscUtilityFunctions, DecimalParsingTakesOnlyLeadingDigits)
{
   struct UCase {const char * text; uint64 expected;};
   const UCase ucases[] = {
      {"12abc", 12}, {" 12", 0}, {"+12", 0}, {"", 0}, {nullptr, 0},
      {"18446744073709551615", 18446744073709551615ULL}, {"18446744073709551617", 1},   // wraps modulo 2^64
   };
   for (const UCase & c : ucases) EXPECT_EQ(Atoull(c.text), c.expected) << (c.text ? c.text : "(null)");

   struct SCase {const char * text; int64 expected;};
   const SCase scases[] = {
      {"-42", -42}, {"--42", 42}, {"---42", -42}, {"+42", 0}, {"- 4", 0}, {"-", 0}, {"42x", 42}, {nullptr, 0},
      {"-9223372036854775808", INT64_MIN},
   };
   for (const SCase & c : scases) EXPECT_EQ(Atoll(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(MiscUtilityFunctions, HexParsingSkipsOnePrefix)
{
   struct Case {const char * text; uint64 expected;};
   const Case cases[] = {
      {"0x1F", 31}, {"0X1f", 31}, {"ff", 255}, {"0x", 0}, {"0", 0}, {"x12", 0}, {"0x0x1", 0}, {"12g4", 0x12},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFULL}, {"123456789abcdef01", 0x23456789abcdef01ULL}, {nullptr, 0},
   };
   for (const Case & c : cases) EXPECT_EQ(Atoxll(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(MiscUtilityFunctions, MemMemFindsTheFirstWholeOccurrence)
{
   const uint8 * hay = reinterpret_cast<const uint8 *>("abcabc");
   struct Case {const char * needle; int32 expectedIndex;};
   const Case cases[] = {{"cab", 2}, {"abc", 0}, {"bc", 1}, {"abcd", -1}, {"abcabc", 0}, {"abcabd", -1}, {"abcabca", -1}, {"", 0}, {"x", -1}};
   for (const Case & c : cases)
   {
      const uint8 * r = MemMem(hay, 6, reinterpret_cast<const uint8 *>(c.needle), static_cast<uint32>(strlen(c.needle)));
      EXPECT_EQ(r ? static_cast<int32>(r - hay) : -1, c.expectedIndex) << c.needle;
   }

   // The search must stay inside the given length even when more bytes follow.
   EXPECT_EQ(MemMem(hay, 3, reinterpret_cast<const uint8 *>("ca"), 2), nullptr);
}

TEST(MiscUtilityFunctions, ProgramNameIsTheLastPathPartBeforeAnyAppBundle)
{
   struct Case {const char * argv0; const char * expected;};
   const Case cases[] = {
      {"/Applications/Stagora.app/Contents/MacOS/Stagora", "Stagora"},
      {"/usr/local/bin/kcued", "kcued"},
      {"kcued", "kcued"},
      {"./dir/", ""},
      {nullptr, ""},
   };
   for (const Case & c : cases) EXPECT_EQ(GetHumanReadableProgramNameFromArgv0(c.argv0), c.expected) << (c.argv0 ? c.argv0 : "(null)");
}

TEST(MiscUtilityFunctions, FileOperationsReportErrnoText)
{
   const char * tmp = getenv("TMPDIR");
   std::string dir = std::string((tmp && *tmp) ? tmp : "/tmp") + "/miscutil-XXXXXX";
   ASSERT_NE(mkdtemp(&dir[0]), nullptr);
   const std::string a = dir + "/a", b = dir + "/b";

   EXPECT_FALSE(FileExists(a.c_str()));
   FILE * f = fopen(a.c_str(), "wb");
   ASSERT_NE(f, nullptr);
   fclose(f);
   EXPECT_TRUE(FileExists(a.c_str()));

   EXPECT_TRUE(RenameFile(a.c_str(), b.c_str()).IsOK());
   EXPECT_FALSE(FileExists(a.c_str()));
   EXPECT_TRUE(FileExists(b.c_str()));
   EXPECT_EQ(RenameFile(a.c_str(), b.c_str()), status_t(strerror(ENOENT)));

   EXPECT_TRUE(DeleteFile(b.c_str()).IsOK());
   EXPECT_EQ(DeleteFile(b.c_str()), status_t(strerror(ENOENT)));
   EXPECT_FALSE(FileExists(nullptr));
   EXPECT_EQ(rmdir(dir.c_str()), 0);
}

TEST(MiscUtilityFunctions, CatchSignalsFlagStartsOffAndFollowsTheSetter)
{
   EXPECT_FALSE(GetMainReflectServerCatchSignals());
   SetMainReflectServerCatchSignals(true);
   EXPECT_TRUE(GetMainReflectServerCatchSignals());
   SetMainReflectServerCatchSignals(false);
   EXPECT_FALSE(GetMainReflectServerCatchSignals());
}
