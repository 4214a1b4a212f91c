#include <gtest/gtest.h>

#include <string>

#include "vexa/osc/OSCPaddedString.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(OSCPaddedString, SizesAndCopiesWithZeroPadding)
{
   EXPECT_EQ(OSCPaddedStrlen(""), 4);
   EXPECT_EQ(OSCPaddedStrlen("abc"), 4);
   EXPECT_EQ(OSCPaddedStrlen("abcd"), 8);

   char out[12];
   memset(out, 'x', sizeof(out));
   EXPECT_EQ(OSCPaddedStrcpy(out, "abcde"), out + 8);
   EXPECT_EQ(std::string(out, 8), std::string("abcde\0\0\0", 8));
   EXPECT_EQ(out[8], 'x');
}

// Every reader must stop at (end): these inputs come from the network.
TEST(OSCPaddedString, ReadersRefuseStringsRunningPastTheEnd)
{
   const struct {std::string bytes; bool ok; bool okIgnoringPadding; const char * error;} cases[] = {
      {std::string("abc\0", 4),         true,  true,  nullptr},
      {std::string("abcd\0\0\0\0", 8),  true,  true,  nullptr},
      {std::string("abcd\0\0\0", 7),    false, false, "Unreasonably long string"},
      {std::string("abcd", 4),          false, false, "DataAfterAlignedString: Unreasonably long string"},
      {std::string("",  0),             false, false, "DataAfterAlignedString: Unreasonably long string"},
      {std::string("a\0x\0", 4),        false, true,  "Incorrectly padded string."},
   };
   for (const auto & c : cases)
   {
      const char * s = c.bytes.data();
      const char * end = s + c.bytes.size();
      const char * error = nullptr;
      EXPECT_EQ(OSCDataAfterAlignedString(s, end, &error), c.ok ? end : nullptr) << c.bytes;
      if (c.error) {EXPECT_STREQ(error, c.error) << c.bytes;}
      EXPECT_EQ(OSCGetPointerAfterEndOfString(s, end), c.okIgnoringPadding ? end : nullptr) << c.bytes;
   }
}

TEST(OSCPaddedString, ParsesAtMostTheMaximumNumberOfStrings)
{
   const std::string one("ab\0\0", 4), two = one + std::string("cdef\0\0\0\0", 8), three = two + one;
   const char * strings[2];
   int32 n = -1;
   EXPECT_TRUE(OSCParseStringList(strings, &n, 2, one.data(), 4));
   EXPECT_EQ(n, 1);
   EXPECT_TRUE(OSCParseStringList(strings, &n, 2, two.data(), 12));
   EXPECT_EQ(n, 2);
   EXPECT_STREQ(strings[1], "cdef");
   EXPECT_FALSE(OSCParseStringList(strings, &n, 2, three.data(), 16));
   EXPECT_FALSE(OSCParseStringList(strings, &n, 2, two.data(), 11));
}

} // namespace
