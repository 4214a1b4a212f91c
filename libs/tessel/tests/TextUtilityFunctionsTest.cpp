#include "tessel/util/TextUtilityFunctions.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessel;

TEST(RemoveANSISequences, RemovesControlSequencesOnly)
{
   const struct {std::string in; std::string out;} cases[] = {
      {"\x1b[1;31mHello\x1b[0m",     "Hello"},
      {"plain",                      "plain"},
      {"cut off\x1b[",               "cut off"},
      {"cut off\x1b[12;3",           "cut off"},
      {"\x1b[Kline\x1b[s\x1b[u",     "line"},
      {"\x1b[=7hwide",               "wide"},
      {"keep \x1b(B this",           "keep \x1b(B this"},  // not a '[' sequence
      // Removing the inner sequence joins the outer escape byte and '['.
      {"a\x1b\x1b[0m[1mb",           "ab"},
   };
   for (const auto & c : cases)
   {
      String s(c.in.data(), (uint32) c.in.size());
      RemoveANSISequences(s);
      EXPECT_EQ(std::string(s.Cstr(), s.Length()), c.out) << c.in;
   }
}

TEST(CleanupDNS, MakesValidLabelsAndPaths)
{
   const std::string hundred(100, 'x');
   const struct {std::string in; const char * allowed; std::string label;} labels[] = {
      {"My Module (2)",   "",  "My-Module-2"},
      {hundred,           "",  std::string(63, 'x')},
      {"a_b",             "_", "a_b"},
      {"a_b",             "",  "a-b"},
      {"--x!!y--",        "",  "x-y"},
      {"'quoted' {name}", "",  "quoted-name"},
      {"***",             "",  ""},
   };
   for (const auto & c : labels) EXPECT_STREQ(CleanupDNSLabel(c.in.c_str(), c.allowed).Cstr(), c.label.c_str()) << c.in;

   EXPECT_STREQ(CleanupDNSPath("host..example.").Cstr(), "host.example");
   EXPECT_STREQ(CleanupDNSPath(".my host.(x).local").Cstr(), "my-host.x.local");
   EXPECT_STREQ(CleanupDNSPath("...").Cstr(), "");
}

TEST(Nybbles, EncodeAndDecodeBinaryData)
{
   const uint8 bytes[] = {0x00, 0xFF, 0x4B};
   String text;
   ASSERT_EQ(NybbleizeData(bytes, sizeof(bytes), text), B_NO_ERROR);
   EXPECT_STREQ(text.Cstr(), "AAPPLE");

   ByteBuffer buf;
   ASSERT_EQ(DenybbleizeData("AAPPLE", buf), B_NO_ERROR);
   ASSERT_EQ(buf.GetNumBytes(), 3u);
   EXPECT_EQ(memcmp(buf.GetBuffer(), bytes, 3), 0);

   String again;
   ASSERT_EQ(NybbleizeData(buf, again), B_NO_ERROR);
   EXPECT_EQ(again, text);

   EXPECT_STREQ(DenybbleizeString(NybbleizeString("Hello, world")).Cstr(), "Hello, world");
   EXPECT_STREQ(DenybbleizeString("IGAAJG").Cstr(), "h");  // stops at the zero byte
}

TEST(Nybbles, RefuseMalformedText)
{
   for (const char * bad : {"AAP", "AQ", "aa", "A\xff"})
   {
      ByteBuffer buf;
      EXPECT_EQ(DenybbleizeData(bad, buf), B_BAD_DATA) << bad;
      EXPECT_STREQ(DenybbleizeString(bad).Cstr(), "") << bad;
   }
}

TEST(ParseHexBytes, ReadsHexWordsCharactersAndEscapes)
{
   const struct {const char * text; std::string bytes;} cases[] = {
      {"01 ff /A \\n",           std::string("\x01\xff" "A\n", 4)},
      {"\t0x1F\r\n100  zz",      std::string("\x1f\x00\x00", 3)},  // 0x100's low 8 bits are 0
      {"\\a \\t \\\\ \\q / \\",  std::string("\a\t\\\0\0\0", 6)},
      {"",                       std::string()},
      {nullptr,                  std::string()},
   };
   for (const auto & c : cases)
   {
      const ByteBufferRef buf = ParseHexBytes(c.text);
      ASSERT_TRUE(buf);
      EXPECT_EQ(std::string((const char *) buf->GetBuffer(), buf->GetNumBytes()), c.bytes) << (c.text ? c.text : "(null)");
   }
}
