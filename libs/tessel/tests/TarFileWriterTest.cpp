#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/zlib/TarFileWriter.h"

#include "ArchiveTestSupport.h"
#include "TempFolder.h"

using namespace tessel;
using namespace tessel_test;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

const uint64 TIME_1700000000 = 1700000000ULL * 1000000ULL;   // 2023-11-14 22:13:20 UTC

const uint8 * Bytes(const std::string & s) {return reinterpret_cast<const uint8 *>(s.data());}

// The header field at (offset), (size) bytes long.
std::string Field(const std::string & archive, size_t offset, size_t size) {return archive.substr(offset, size);}

// The checksum a reader computes: the header's bytes with the checksum field
// taken as eight spaces.
uint32 ExpectedChecksum(const std::string & header)
{
   uint32 sum = 0;
   for (size_t i = 0; i < 512; i++) sum += ((i >= 148) && (i < 156)) ? ' ' : static_cast<uint8>(header[i]);
   return sum;
}

std::string Octal(uint64 value, int numDigits)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%0*llo", numDigits, static_cast<unsigned long long>(value));
   return std::string(buf) + std::string(1, '\0');
}

std::string MakeData(size_t numBytes, uint32 seed)
{
   std::string ret(numBytes, '\0');
   uint32 x = seed;
   for (size_t i = 0; i < numBytes; i++)
   {
      x = x * 1664525u + 1013904223u;
      ret[i] = static_cast<char>(x >> 24);
   }
   return ret;
}

// Collects the text of every log line.
class LogCollector : public LogLineCallback
{
public:
   std::vector<std::string> _lines;

protected:
   virtual void LogLine(const LogCallbackArgs & args) {_lines.push_back(args.GetText());}
};

class TarFileWriterTest : public TempFolderTest
{
protected:
   // Runs the system tar program on (archive) with (options); returns its exit code and leaves
   // what it printed in (_tarOutput).
   int RunTar(const std::string & options, const std::string & archive)
   {
      const std::string outFile = Path("tar-output.txt");
      const int ret = RunCommand("tar " + options + " -f " + ShellQuote(archive) + " > " + ShellQuote(outFile) + " 2>&1");
      _tarOutput = ReadFile(outFile);
      return ret;
   }

   void RequireTar()
   {
      if (!HaveProgram("tar")) GTEST_SKIP() << "tar is not installed";
   }

   std::string _tarOutput;
};

} // namespace

TEST_F(TarFileWriterTest, OneEntryOnAFileHasTheClassicHeaderLayout)
{
   const std::string path = Path("one.tar");
   WriteFile("one.tar", std::string(5000, 'J'));   // replaced, not overwritten in place

   TarFileWriter writer(path.c_str(), false);
   ASSERT_EQ(writer.WriteFileHeader("a.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 5), B_NO_ERROR);
   ASSERT_EQ(writer.WriteFileData(Bytes("hello"), 5), B_NO_ERROR);
   ASSERT_EQ(writer.Close(), B_NO_ERROR);

   const std::string archive = ReadFile(path);
   ASSERT_EQ(archive.size(), 1024u);
   EXPECT_EQ(Field(archive, 0, 6), std::string("a.txt\0", 6));
   EXPECT_EQ(Field(archive, 6, 94), std::string(94, '\0'));
   EXPECT_EQ(Field(archive, 100, 8), Octal(0644, 7));
   EXPECT_EQ(Field(archive, 108, 8), Octal(0, 7));
   EXPECT_EQ(Field(archive, 116, 8), Octal(0, 7));
   EXPECT_EQ(Field(archive, 124, 12), std::string("00000000005\0", 12));
   EXPECT_EQ(Field(archive, 136, 12), Octal(1700000000, 11));
   EXPECT_EQ(Field(archive, 148, 8), Octal(ExpectedChecksum(archive), 7));
   EXPECT_EQ(archive[156], '0');
   EXPECT_EQ(Field(archive, 157, 355), std::string(355, '\0'));
   EXPECT_EQ(Field(archive, 512, 5), "hello");
   EXPECT_EQ(Field(archive, 517, 507), std::string(507, '\0'));
}

TEST_F(TarFileWriterTest, TarProgramListsAndExtractsEveryEntryByteExact)
{
   RequireTar();
   const std::string longName = std::string(96, 'n') + ".bin";   // exactly 100 characters
   struct Entry {std::string name; int link; std::string data;};
   const std::vector<Entry> entries = {
      {"empty.txt",        0, ""},
      {"one.txt",          0, "1"},
      {"block-minus.bin",  0, MakeData(511, 1)},
      {"block.bin",        0, MakeData(512, 2)},
      {"block-plus.bin",   0, MakeData(513, 3)},
      {"dir/",             5, ""},
      {"dir/large.bin",    0, MakeData(100000, 4)},
      {longName,           0, MakeData(700, 5)},
   };

   const std::string path = Path("many.tar");
   {
      TarFileWriter writer;
      ASSERT_EQ(writer.SetFile(path.c_str(), false), B_NO_ERROR);
      for (const Entry & e : entries)
      {
         SCOPED_TRACE(e.name);
         // Sizes are left for the writer to correct: the file can seek.
         ASSERT_EQ(writer.WriteFileHeader(e.name.c_str(), (e.link == 5) ? 0755 : 0640, 0, 0, TIME_1700000000, e.link, nullptr, 0), B_NO_ERROR);
         // Written in uneven pieces, as a download would arrive.
         for (size_t pos = 0; pos < e.data.size(); pos += 333)
         {
            const std::string piece = e.data.substr(pos, 333);
            ASSERT_EQ(writer.WriteFileData(Bytes(piece), piece.size()), B_NO_ERROR);
         }
      }
   }   // the destructor finishes the last entry

   const std::string archive = ReadFile(path);
   EXPECT_EQ(archive.size() % 512, 0u);

   ASSERT_EQ(RunTar("-t", path), 0) << _tarOutput;
   std::string expectedListing;
   for (const Entry & e : entries) expectedListing += e.name + "\n";
   EXPECT_EQ(_tarOutput, expectedListing);

   ASSERT_EQ(RunTar("-C " + ShellQuote(_dir) + " -x", path), 0) << _tarOutput;
   for (const Entry & e : entries)
   {
      if (e.link == 5) continue;
      EXPECT_EQ(ReadFile(Path(e.name)), e.data) << e.name;
   }
   struct stat st;
   ASSERT_EQ(stat(Path("dir").c_str(), &st), 0);
   EXPECT_TRUE(S_ISDIR(st.st_mode));
   ASSERT_EQ(stat(Path("one.txt").c_str(), &st), 0);
   EXPECT_EQ(st.st_mtime, 1700000000);
   EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(TarFileWriterTest, DataOfExactlyOneBlockGetsNoPadding)
{
   MemorySeekableDataIO * mem = new MemorySeekableDataIO;
   DataIORef memRef(mem);
   TarFileWriter writer(memRef);
   ASSERT_EQ(writer.WriteFileHeader("b.bin", 0644, 0, 0, 0, 0, nullptr, 512), B_NO_ERROR);
   const std::string data = MakeData(512, 9);
   ASSERT_EQ(writer.WriteFileData(Bytes(data), data.size()), B_NO_ERROR);
   ASSERT_EQ(writer.FinishCurrentFileDataBlock(), B_NO_ERROR);
   EXPECT_EQ(mem->_data.size(), 1024u);
   EXPECT_EQ(mem->_data.substr(512), data);
}

TEST_F(TarFileWriterTest, SeekableStreamGetsTheSizeItActuallyReceived)
{
   MemorySeekableDataIO * mem = new MemorySeekableDataIO;
   DataIORef memRef(mem);
   TarFileWriter writer(memRef);
   ASSERT_EQ(writer.WriteFileHeader("a.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 0), B_NO_ERROR);
   EXPECT_EQ(Field(mem->_data, 124, 12), std::string("00000000000\0", 12));
   ASSERT_EQ(writer.WriteFileData(Bytes("hello"), 5), B_NO_ERROR);
   ASSERT_EQ(writer.Close(), B_NO_ERROR);

   ASSERT_EQ(mem->_data.size(), 1024u);
   EXPECT_EQ(Field(mem->_data, 124, 12), std::string("00000000005\0", 12));
   EXPECT_EQ(Field(mem->_data, 148, 8), Octal(ExpectedChecksum(mem->_data), 7));
}

// An archive written into a seekable stream after other data: the header must
// be corrected where it was written, not at the same offset from the start of
// the stream, which overwrote the data in front of the archive.
TEST_F(TarFileWriterTest, ArchiveAfterOtherDataInAStreamKeepsThatData)
{
   const std::string preamble = MakeData(100, 77);
   MemorySeekableDataIO * mem = new MemorySeekableDataIO(preamble);
   ASSERT_EQ(mem->Seek(0, SeekableDataIO::IO_SEEK_END), B_NO_ERROR);

   DataIORef memRef(mem);
   TarFileWriter writer(memRef);
   ASSERT_EQ(writer.WriteFileHeader("a.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 0), B_NO_ERROR);
   ASSERT_EQ(writer.WriteFileData(Bytes("hello"), 5), B_NO_ERROR);
   ASSERT_EQ(writer.WriteFileHeader("b.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 0), B_NO_ERROR);
   ASSERT_EQ(writer.WriteFileData(Bytes("xy"), 2), B_NO_ERROR);
   ASSERT_EQ(writer.Close(), B_NO_ERROR);

   ASSERT_EQ(mem->_data.size(), 100u + 2048u);
   EXPECT_EQ(mem->_data.substr(0, 100), preamble);
   const std::string archive = mem->_data.substr(100);
   EXPECT_EQ(Field(archive, 0, 5), "a.txt");
   EXPECT_EQ(Field(archive, 124, 12), std::string("00000000005\0", 12));
   EXPECT_EQ(Field(archive, 512, 5), "hello");
   EXPECT_EQ(Field(archive, 1024, 5), "b.txt");
   EXPECT_EQ(Field(archive, 1024 + 124, 12), std::string("00000000002\0", 12));
   EXPECT_EQ(Field(archive, 1536, 2), "xy");
}

TEST_F(TarFileWriterTest, StreamThatCannotSeekNeedsTheRightSizeInAdvance)
{
   LogCollector * collector = new LogCollector;
   LogCallbackRef collectorRef(collector);
   ASSERT_EQ(PutLogCallback(collectorRef), B_NO_ERROR);

   {
      MemoryStreamDataIO * stream = new MemoryStreamDataIO;
      DataIORef streamRef(stream);
      TarFileWriter writer(streamRef);
      ASSERT_EQ(writer.WriteFileHeader("a.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 0), B_NO_ERROR);
      ASSERT_EQ(writer.WriteFileData(Bytes("hello"), 5), B_NO_ERROR);
      EXPECT_EQ(writer.FinishCurrentFileDataBlock(), B_BAD_ARGUMENT);
      EXPECT_EQ(writer.WriteFileData(Bytes("!"), 1), B_NO_ERROR);   // the entry stays open
   }
   (void) LogFlush();
   EXPECT_EQ(RemoveLogCallback(collectorRef), B_NO_ERROR);

   const std::string expectedLine = "TarFileWriter::FinishCurrentFileDataBlock():  DataIO isn't seekable, and the file-length (5) of the current entry [a.txt] "
                                    "doesn't match the prestated file-length (0)!  Can't update the tar entry header!";
   bool found = false;
   for (const std::string & line : collector->_lines) if (line.find(expectedLine) != std::string::npos) found = true;
   EXPECT_TRUE(found);

   MemoryStreamDataIO * stream = new MemoryStreamDataIO;
   DataIORef streamRef(stream);
   TarFileWriter writer(streamRef);
   ASSERT_EQ(writer.WriteFileHeader("a.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 5), B_NO_ERROR);
   ASSERT_EQ(writer.WriteFileData(Bytes("hello"), 5), B_NO_ERROR);
   ASSERT_EQ(writer.Close(), B_NO_ERROR);
   ASSERT_EQ(stream->_written.size(), 1024u);

   RequireTar();
   WriteFile("streamed.tar", stream->_written);
   ASSERT_EQ(RunTar("-xO", Path("streamed.tar")), 0) << _tarOutput;
   EXPECT_EQ(_tarOutput, "hello");
}

TEST_F(TarFileWriterTest, TimeUnderOneSecondLeavesTheTimeFieldEmpty)
{
   MemorySeekableDataIO * mem = new MemorySeekableDataIO;
   DataIORef memRef(mem);
   TarFileWriter writer(memRef);
   ASSERT_EQ(writer.WriteFileHeader("a.txt", 0644, 0, 0, 999999, 0, nullptr, 0), B_NO_ERROR);
   EXPECT_EQ(Field(mem->_data, 136, 12), std::string(12, '\0'));
   ASSERT_EQ(writer.WriteFileHeader("b.txt", 0644, 0, 0, 1000000, 0, nullptr, 0), B_NO_ERROR);
   EXPECT_EQ(Field(mem->_data, 512 + 136, 12), Octal(1, 11));
}

TEST_F(TarFileWriterTest, LinkedNameAndLinkIndicatorAreStored)
{
   MemorySeekableDataIO * mem = new MemorySeekableDataIO;
   DataIORef memRef(mem);
   TarFileWriter writer(memRef);
   ASSERT_EQ(writer.WriteFileHeader("link", 0777, 501, 20, TIME_1700000000, 2, "target.txt", 0), B_NO_ERROR);
   EXPECT_EQ(mem->_data[156], '2');
   EXPECT_EQ(Field(mem->_data, 157, 11), std::string("target.txt\0", 11));
   EXPECT_EQ(Field(mem->_data, 108, 8), Octal(501, 7));
   EXPECT_EQ(Field(mem->_data, 116, 8), Octal(20, 7));
}

TEST_F(TarFileWriterTest, BadArgumentsAreRefusedBeforeAnythingIsWritten)
{
   const std::string name101(101, 'x');
   struct Case {const char * what; const char * name; uint32 mode; uint32 owner; uint64 size; const char * link; int linkIndicator;};
   const Case cases[] = {
      {"name of 101 characters",        name101.c_str(), 0644,    0,        0,                 nullptr,         0},
      {"linked name of 101 characters", "a",             0644,    0,        0,                 name101.c_str(), 0},
      {"no name",                       nullptr,         0644,    0,        0,                 nullptr,         0},
      {"mode beyond 7 octal digits",    "a",             010000000, 0,      0,                 nullptr,         0},
      {"owner beyond 7 octal digits",   "a",             0644,    0x200000, 0,                 nullptr,         0},
      {"size beyond 11 octal digits",   "a",             0644,    0,        0x200000000ULL,    nullptr,         0},
      {"link indicator below 0",        "a",             0644,    0,        0,                 nullptr,         -1},
      {"link indicator 8",              "a",             0644,    0,        0,                 nullptr,         8},
      {"link indicator 200",            "a",             0644,    0,        0,                 nullptr,         200},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      MemorySeekableDataIO * mem = new MemorySeekableDataIO;
      DataIORef memRef(mem);
      TarFileWriter writer(memRef);
      EXPECT_EQ(writer.WriteFileHeader(c.name, c.mode, c.owner, 0, 0, c.linkIndicator, c.link, c.size), B_BAD_ARGUMENT);
      EXPECT_TRUE(mem->_data.empty());
   }

   // The defined types at both ends are taken.
   for (int indicator : {0, 7})
   {
      MemorySeekableDataIO * mem = new MemorySeekableDataIO;
      DataIORef memRef(mem);
      TarFileWriter writer(memRef);
      EXPECT_EQ(writer.WriteFileHeader("a", 0644, 0, 0, 0, indicator, nullptr, 0), B_NO_ERROR);
      ASSERT_EQ(mem->_data.size(), 512u);
      EXPECT_EQ(mem->_data[156], static_cast<char>('0' + indicator));
   }
}

TEST_F(TarFileWriterTest, MisuseWithoutStreamOrEntryIsABadObject)
{
   TarFileWriter closed;
   EXPECT_EQ(closed.WriteFileHeader("a", 0644, 0, 0, 0, 0, nullptr, 0), B_BAD_OBJECT);
   EXPECT_EQ(closed.WriteFileData(Bytes("x"), 1), B_BAD_OBJECT);
   EXPECT_EQ(closed.FinishCurrentFileDataBlock(), B_BAD_OBJECT);
   EXPECT_EQ(closed.Close(), B_NO_ERROR);
   EXPECT_EQ(closed.SetFile(nullptr, false), B_NO_ERROR);

   MemorySeekableDataIO * mem = new MemorySeekableDataIO;
   DataIORef memRef(mem);
   TarFileWriter writer(memRef);
   EXPECT_EQ(writer.WriteFileData(Bytes("x"), 1), B_BAD_OBJECT);   // no header yet
   EXPECT_EQ(writer.FinishCurrentFileDataBlock(), B_NO_ERROR);     // nothing open
   EXPECT_TRUE(mem->_data.empty());
}

TEST_F(TarFileWriterTest, ShortWritesAreIOErrors)
{
   MemoryStreamDataIO * stream = new MemoryStreamDataIO;
   stream->_writeLimit = 600;
   DataIORef streamRef(stream);
   TarFileWriter writer(streamRef);
   ASSERT_EQ(writer.WriteFileHeader("a", 0644, 0, 0, 0, 0, nullptr, 200), B_NO_ERROR);
   EXPECT_EQ(writer.WriteFileData(Bytes(MakeData(200, 1)), 200), B_IO_ERROR);

   MemoryStreamDataIO * tiny = new MemoryStreamDataIO;
   tiny->_writeLimit = 100;
   DataIORef tinyRef(tiny);
   TarFileWriter writer2(tinyRef);
   EXPECT_EQ(writer2.WriteFileHeader("a", 0644, 0, 0, 0, 0, nullptr, 0), B_IO_ERROR);
}

TEST_F(TarFileWriterTest, FileThatCannotBeOpenedGivesTheSystemError)
{
   TarFileWriter writer;
   const status_t ret = writer.SetFile(Path("no-such-folder/x.tar").c_str(), false);
   EXPECT_TRUE(ret.IsError());
   EXPECT_STREQ(ret.GetDescription(), strerror(ENOENT));
   EXPECT_EQ(writer.WriteFileHeader("a", 0644, 0, 0, 0, 0, nullptr, 0), B_BAD_OBJECT);
}

TEST_F(TarFileWriterTest, AppendingToAFileOfOddLengthIsRefused)
{
   WriteFile("odd.tar", std::string(1000, 'z'));
   TarFileWriter writer(Path("odd.tar").c_str(), true);
   EXPECT_EQ(writer.WriteFileHeader("a", 0644, 0, 0, 0, 0, nullptr, 0), B_BAD_OBJECT);
   EXPECT_EQ(writer.Close(), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("odd.tar")), std::string(1000, 'z'));
}

// Opening for appending in the C library's append mode sends every write to
// the end of the file, so the corrected header of an appended entry landed
// after its data instead of over its first header, and the archive was broken.
TEST_F(TarFileWriterTest, AppendedEntryHasItsHeaderCorrectedInPlace)
{
   const std::string path = Path("grow.tar");
   {
      TarFileWriter first(path.c_str(), false);
      ASSERT_EQ(first.WriteFileHeader("first.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 0), B_NO_ERROR);
      ASSERT_EQ(first.WriteFileData(Bytes("one"), 3), B_NO_ERROR);
      ASSERT_EQ(first.Close(), B_NO_ERROR);
   }
   {
      TarFileWriter second(path.c_str(), true);
      ASSERT_EQ(second.WriteFileHeader("second.txt", 0644, 0, 0, TIME_1700000000, 0, nullptr, 0), B_NO_ERROR);
      ASSERT_EQ(second.WriteFileData(Bytes("two!"), 4), B_NO_ERROR);
      ASSERT_EQ(second.Close(), B_NO_ERROR);
   }

   const std::string archive = ReadFile(path);
   ASSERT_EQ(archive.size(), 2048u);
   EXPECT_EQ(Field(archive, 1024, 10), "second.txt");
   EXPECT_EQ(Field(archive, 1024 + 124, 12), std::string("00000000004\0", 12));
   EXPECT_EQ(Field(archive, 1536, 4), "two!");

   RequireTar();
   ASSERT_EQ(RunTar("-t", path), 0) << _tarOutput;
   EXPECT_EQ(_tarOutput, "first.txt\nsecond.txt\n");
   ASSERT_EQ(RunTar("-C " + ShellQuote(_dir) + " -x", path), 0) << _tarOutput;
   EXPECT_EQ(ReadFile(Path("second.txt")), "two!");
}

TEST_F(TarFileWriterTest, AppendingCreatesAMissingFile)
{
   const std::string path = Path("new.tar");
   TarFileWriter writer(path.c_str(), true);
   ASSERT_EQ(writer.WriteFileHeader("a", 0644, 0, 0, 0, 0, nullptr, 0), B_NO_ERROR);
   ASSERT_EQ(writer.WriteFileData(Bytes("abc"), 3), B_NO_ERROR);
   ASSERT_EQ(writer.Close(), B_NO_ERROR);
   EXPECT_EQ(ReadFile(path).size(), 1024u);
}
