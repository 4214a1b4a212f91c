#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tessel/dataio/FileDataIO.h"

using namespace tessel;

namespace {

// A private directory per test, removed with whatever the test left in it.
class FileDataIOTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      const char * tmp = getenv("TMPDIR");
      std::string templ = std::string((tmp && *tmp) ? tmp : "/tmp") + "/filedataio-XXXXXX";
      ASSERT_NE(mkdtemp(&templ[0]), nullptr);
      _dir = templ;
   }

   void TearDown() override
   {
      const std::string cmd = "rm -rf '" + _dir + "'";
      (void) system(cmd.c_str());
   }

   std::string Path(const char * name) const {return _dir + "/" + name;}

   // Writes (numBytes) bytes 0, 1, 2, ... to the file (name).
   std::string MakeFile(const char * name, uint32 numBytes) const
   {
      const std::string p = Path(name);
      FILE * f = fopen(p.c_str(), "wb");
      for (uint32 i = 0; i < numBytes; i++) fputc(static_cast<int>(i & 0xFF), f);
      fclose(f);
      return p;
   }

   std::string _dir;
};

} // namespace

TEST_F(FileDataIOTest, DeferredOpenWritesThenReadsBack)
{
   const std::string p = Path("data.bin");
   {
      FileDataIO out(p.c_str(), "wb");
      EXPECT_EQ(out.GetFile(), nullptr);          // nothing opened yet
      EXPECT_EQ(out.GetPosition(), 0);
      EXPECT_EQ(out.WriteFully("hello world", 11), 11u);
      EXPECT_NE(out.GetFile(), nullptr);
      EXPECT_EQ(out.GetPosition(), 11);
   }

   FileDataIO in(p.c_str(), nullptr);             // no mode: binary reading
   char buf[32] = {};
   EXPECT_EQ(in.ReadFully(buf, sizeof(buf)), 11u);
   EXPECT_STREQ(buf, "hello world");
   EXPECT_EQ(in.Read(buf, sizeof(buf)), -1);      // end of file
}

TEST_F(FileDataIOTest, MissingPathIsTriedOnceAndThenStaysClosed)
{
   FileDataIO dio(Path("missing").c_str(), "rb");
   EXPECT_EQ(dio.GetPosition(), 0);               // still pending
   char c;
   EXPECT_EQ(dio.Read(&c, 1), -1);
   EXPECT_EQ(dio.GetPosition(), -1);
   EXPECT_EQ(dio.Seek(0, SeekableDataIO::IO_SEEK_SET), B_BAD_OBJECT);
   EXPECT_FALSE(dio.EnsureDeferredModeFopenCalled());

   // Creating the file now changes nothing: the open is not retried.
   (void) MakeFile("missing", 4);
   EXPECT_EQ(dio.Read(&c, 1), -1);
   EXPECT_EQ(dio.GetLength(), -1);
}

TEST_F(FileDataIOTest, SeekOriginsAndLengthKeepThePosition)
{
   FileDataIO dio(fopen(MakeFile("f", 1000).c_str(), "rb"));
   ASSERT_NE(dio.GetFile(), nullptr);

   struct Case {int64 offset; int origin; int64 expected;};
   const Case cases[] = {
      {400, SeekableDataIO::IO_SEEK_SET, 400},
      {-100, SeekableDataIO::IO_SEEK_CUR, 300},
      {-10, SeekableDataIO::IO_SEEK_END, 990},   // added to the end, as the C library does
      {0, SeekableDataIO::IO_SEEK_SET, 0},
   };
   for (const Case & c : cases)
   {
      ASSERT_TRUE(dio.Seek(c.offset, c.origin).IsOK()) << c.offset;
      EXPECT_EQ(dio.GetPosition(), c.expected);
   }

   ASSERT_TRUE(dio.Seek(123, SeekableDataIO::IO_SEEK_SET).IsOK());
   EXPECT_EQ(dio.GetLength(), 1000);
   EXPECT_EQ(dio.GetPosition(), 123);
   uint8 b;
   ASSERT_EQ(dio.Read(&b, 1), 1);
   EXPECT_EQ(b, 123);

   EXPECT_EQ(dio.Seek(0, 3), B_BAD_ARGUMENT);
   EXPECT_EQ(dio.Seek(0, -1), B_BAD_ARGUMENT);
   EXPECT_EQ(dio.Seek(-5, SeekableDataIO::IO_SEEK_SET), status_t(strerror(EINVAL)));
}

TEST_F(FileDataIOTest, WithoutAFileEverythingFailsQuietly)
{
   FileDataIO dio;
   char c = 'x';
   EXPECT_EQ(dio.Read(&c, 1), -1);
   EXPECT_EQ(dio.Write(&c, 1), -1);
   EXPECT_EQ(dio.GetPosition(), -1);
   EXPECT_EQ(dio.GetLength(), -1);
   EXPECT_EQ(dio.Seek(0, SeekableDataIO::IO_SEEK_SET), B_BAD_OBJECT);
   dio.FlushOutput();
   dio.Shutdown();

   // A read-only file refuses writes with -1.
   FileDataIO ro(fopen(MakeFile("ro", 3).c_str(), "rb"));
   EXPECT_EQ(ro.Write(&c, 1), -1);
}

TEST_F(FileDataIOTest, ReleaseFileHandsTheStreamBackOpen)
{
   FILE * f = fopen(MakeFile("r", 0).c_str(), "wb");
   ASSERT_NE(f, nullptr);
   {
      FileDataIO dio(f);
      dio.ReleaseFile();
      EXPECT_EQ(dio.GetFile(), nullptr);
   }
   EXPECT_GE(fputs("still open", f), 0);
   EXPECT_EQ(fclose(f), 0);
}

TEST_F(FileDataIOTest, SetFileAndShutdownCloseTheHeldStream)
{
   FILE * first = fopen(MakeFile("a", 5).c_str(), "rb");
   FILE * second = fopen(MakeFile("b", 7).c_str(), "rb");
   ASSERT_TRUE((first) && (second));
   const int firstFd = fileno(first);

   FileDataIO dio(first);
   dio.SetFile(second);
   EXPECT_EQ(dio.GetFile(), second);
   EXPECT_EQ(dio.GetLength(), 7);
   // The first stream's descriptor is closed (nothing else opened one since).
   errno = 0;
   EXPECT_EQ(lseek(firstFd, 0, SEEK_CUR), -1);
   EXPECT_EQ(errno, EBADF);

   dio.Shutdown();
   EXPECT_EQ(dio.GetFile(), nullptr);
   EXPECT_EQ(dio.GetPosition(), -1);
}

// The select socket follows the file through its whole life, and never closes
// the descriptor itself (the FILE owns it).
TEST_F(FileDataIOTest, SelectSocketHoldsTheOpenFilesDescriptor)
{
   FileDataIO deferred(MakeFile("s", 3).c_str(), "rb");
   EXPECT_EQ(GetFileDescriptorOf(deferred.GetReadSelectSocket()), -1);   // not open yet
   ASSERT_TRUE(deferred.EnsureDeferredModeFopenCalled());
   const int fd = fileno(deferred.GetFile());
   EXPECT_EQ(GetFileDescriptorOf(deferred.GetReadSelectSocket()), fd);
   EXPECT_EQ(&deferred.GetReadSelectSocket(), &deferred.GetWriteSelectSocket());

   FILE * f = deferred.GetFile();
   deferred.ReleaseFile();
   EXPECT_EQ(GetFileDescriptorOf(deferred.GetReadSelectSocket()), -1);
   EXPECT_NE(lseek(fd, 0, SEEK_CUR), -1);   // still open: the caller owns it now

   deferred.SetFile(f);
   EXPECT_EQ(GetFileDescriptorOf(deferred.GetWriteSelectSocket()), fd);
   deferred.Shutdown();
   EXPECT_EQ(GetFileDescriptorOf(deferred.GetWriteSelectSocket()), -1);
}
