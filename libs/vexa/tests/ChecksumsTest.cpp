#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "vexa/util/Checksums.h"

using namespace tessel;
using namespace vexa;

namespace {

// Runs (command) and returns its standard output with the trailing line end removed.
std::string RunAndRead(const std::string & command)
{
   std::string out;
   FILE * f = popen(command.c_str(), "r");
   if (f == nullptr) return out;
   char buf[4096];
   size_t n;
   while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
   (void) pclose(f);
   while ((!out.empty())&&((out.back() == '\n')||(out.back() == '\r'))) out.pop_back();
   return out;
}

// The standard tools' answers for the bytes of one file.
struct ToolAnswers
{
   std::string md5, sha1, crc32, base64;
};

ToolAnswers AskTools(const std::vector<uint8> & bytes)
{
   char path[] = "/tmp/vexa_checksums_XXXXXX";
   const int fd = mkstemp(path);
   EXPECT_GE(fd, 0);
   if (!bytes.empty()) {EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));}
   close(fd);
   const std::string p(path);
   ToolAnswers a;
   a.md5    = RunAndRead("md5sum < " + p + " | cut -d' ' -f1");
   a.sha1   = RunAndRead("sha1sum < " + p + " | cut -d' ' -f1");
   a.crc32  = RunAndRead("python3 -c \"import sys,zlib; print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))\" " + p);
   a.base64 = RunAndRead("base64 -w0 < " + p);
   unlink(path);
   return a;
}

std::vector<uint8> Bytes(const char * s) {return std::vector<uint8>(s, s+strlen(s));}

std::string Hex(const uint8 * d, uint32 n) {return HexEncode(d, n).Cstr();}

} // anonymous namespace

// Every encoder must give the standard tools' answer on the same bytes,
// including the empty range, all padding cases and a range of 1 MB.
TEST(Checksums, EqualTheStandardToolsOnTheSameBytes)
{
   std::vector<uint8> all256(256);
   for (size_t i=0; i<all256.size(); i++) all256[i] = static_cast<uint8>(i);
   std::vector<uint8> megabyte(1024*1024);
   std::mt19937 rng(1234);
   for (uint8 & b : megabyte) b = static_cast<uint8>(rng());

   const struct {const char * what; std::vector<uint8> bytes;} cases[] = {
      {"empty",       {}},
      {"one byte",    Bytes("a")},
      {"two bytes",   Bytes("ab")},
      {"three bytes", Bytes("abc")},
      {"one block minus padding room", std::vector<uint8>(55, 'x')},  // longest input whose padding fits one block
      {"one block",   std::vector<uint8>(64, 'y')},
      {"every byte value", all256},
      {"1 MB",        megabyte},
   };
   for (const auto & c : cases)
   {
      const ToolAnswers t = AskTools(c.bytes);
      const uint8 * d = c.bytes.data();
      const uint32 n = static_cast<uint32>(c.bytes.size());

      uint8 md5[MD5_DIGEST_SIZE], sha1[SHA1_DIGEST_SIZE];
      CalculateMD5Checksum(d, n, md5);
      CalculateSHA1Checksum(d, n, sha1);
      char crc[16];
      snprintf(crc, sizeof(crc), "%08x", vexa_us_crc32(0, d, n));

      EXPECT_EQ(t.md5, Hex(md5, sizeof(md5))) << c.what;
      EXPECT_EQ(t.sha1, Hex(sha1, sizeof(sha1))) << c.what;
      EXPECT_EQ(t.crc32, crc) << c.what;
      EXPECT_EQ(t.base64, Base64Encode(d, n).Cstr()) << c.what;
   }
}

TEST(Checksums, KnownValuesAndConventions)
{
   const uint8 abc[] = {'a', 'b', 'c'};
   uint8 md5[MD5_DIGEST_SIZE], sha1[SHA1_DIGEST_SIZE];
   CalculateMD5Checksum(abc, 3, md5);
   CalculateSHA1Checksum(abc, 3, sha1);
   EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(md5, sizeof(md5)));
   EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Hex(sha1, sizeof(sha1)));

   EXPECT_STREQ("YWJj", Base64Encode(abc, 3).Cstr());
   EXPECT_STREQ("YWI=", Base64Encode(abc, 2).Cstr());
   EXPECT_STREQ("YQ==", Base64Encode(abc, 1).Cstr());
   EXPECT_STREQ("",     Base64Encode(nullptr, 0).Cstr());

   const uint8 ends[] = {0x00, 0xFF};
   EXPECT_STREQ("00ff", HexEncode(ends, 2).Cstr());
   EXPECT_STREQ("",     HexEncode(nullptr, 0).Cstr());

   // The running value is inverted on entry and exit, so pieces chain
   EXPECT_EQ(0x352441C2u, vexa_us_crc32(0, abc, 3));
   EXPECT_EQ(0x352441C2u, vexa_us_crc32(vexa_us_crc32(0, abc, 1), abc+1, 2));
   EXPECT_EQ(0u, vexa_us_crc32(0, nullptr, 0));
}
