#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "tessel/zlib/ZipFileUtilityFunctions.h"

#include "ArchiveTestSupport.h"
#include "TempFolder.h"

using namespace tessel;
using namespace tessel_test;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

const uint64 TIME_1700000000 = 1700000000ULL * 1000000ULL;

status_t AddBytes(Message & msg, const char * name, const std::string & bytes)
{
   return msg.AddFlat(name, GetByteBufferFromPool(bytes.size(), reinterpret_cast<const uint8 *>(bytes.data())));
}

// The bytes of raw-data item (index) of (name), or "<none>".
std::string FindBytes(const Message & msg, const char * name, uint32 index = 0)
{
   Ref<FlatCountable> item;
   if ((msg.GetMessageField(name, B_RAW_TYPE) == nullptr) || (msg.FindFlat(name, index, item).IsError())) return "<none>";
   const ByteBuffer * buf = dynamic_cast<const ByteBuffer *>(item.GetObjectPointer());
   return buf ? std::string(reinterpret_cast<const char *>(buf->GetBuffer()), buf->GetNumBytes()) : "<none>";
}

std::string MakeText(size_t numBytes)
{
   std::string ret;
   while (ret.size() < numBytes) ret += "scene recall, fader move, mute group; ";
   ret.resize(numBytes);
   return ret;
}

// The tree of the documented example: a file "a" holding 1 2 3 and a folder
// "d" holding a file "b".
MessageRef MakeExampleTree(const std::string & bContent)
{
   MessageRef root = GetMessageFromPool();
   EXPECT_EQ(AddBytes(*root, "a", std::string("\x01\x02\x03", 3)), B_NO_ERROR);
   MessageRef d = GetMessageFromPool();
   EXPECT_EQ(AddBytes(*d, "b", bContent), B_NO_ERROR);
   EXPECT_EQ(root->AddMessage("d", d), B_NO_ERROR);
   return root;
}

std::string LittleEndian(uint32 value, int numBytes)
{
   std::string ret;
   for (int i = 0; i < numBytes; i++) ret += static_cast<char>(value >> (8 * i));
   return ret;
}

// One entry of a hand-made archive of stored (uncompressed) entries, so that
// tests can make archives that lie about their contents.
struct StoredEntry
{
   std::string name;
   std::string data;
   int64 claimedSize;   // -1: the real size
   bool badChecksum;
};

std::string BuildStoredZip(const std::vector<StoredEntry> & entries)
{
   std::string body;
   std::string directory;
   for (const StoredEntry & e : entries)
   {
      const uint32 crc = static_cast<uint32>(crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), e.data.size())) ^ (e.badChecksum ? 1u : 0u);
      const uint32 size = (e.claimedSize >= 0) ? static_cast<uint32>(e.claimedSize) : static_cast<uint32>(e.data.size());
      const std::string common = LittleEndian(20, 2) + LittleEndian(0, 2) + LittleEndian(0, 2)       // version, flags, method
                               + LittleEndian(0, 2) + LittleEndian(0x21, 2)                           // 1980-01-01 00:00:00
                               + LittleEndian(crc, 4) + LittleEndian(size, 4) + LittleEndian(size, 4)
                               + LittleEndian(e.name.size(), 2) + LittleEndian(0, 2);                 // name length, no extra field
      const uint32 localOffset = body.size();
      body += LittleEndian(0x04034b50, 4) + common + e.name + e.data;
      directory += LittleEndian(0x02014b50, 4) + LittleEndian(20, 2) + common
                 + LittleEndian(0, 2) + LittleEndian(0, 2) + LittleEndian(0, 2) + LittleEndian(0, 4)  // comment, disk, attributes
                 + LittleEndian(localOffset, 4) + e.name;
   }
   const std::string end = LittleEndian(0x06054b50, 4) + LittleEndian(0, 2) + LittleEndian(0, 2)
                         + LittleEndian(entries.size(), 2) + LittleEndian(entries.size(), 2)
                         + LittleEndian(directory.size(), 4) + LittleEndian(body.size(), 4) + LittleEndian(0, 2);
   return body + directory + end;
}

MessageRef ReadFromMemory(const std::string & archive, bool loadData)
{
   MemorySeekableDataIO mem(archive);
   return ReadZipFile(mem, loadData);
}

class ZipFileUtilityFunctionsTest : public TempFolderTest
{
protected:
   // The expansion limit is process-wide; every test starts and ends with the default.
   void TearDown() override
   {
      SetMaxZipFileExpandedSize(DEFAULT_MAX_ZIP_FILE_EXPANDED_SIZE);
      TempFolderTest::TearDown();
   }

   // Writes (msg) to the file (name) in the temporary folder; returns its path.
   std::string WriteArchive(const char * name, const Message & msg, int level, uint64 when = TIME_1700000000)
   {
      const std::string path = Path(name);
      EXPECT_EQ(WriteZipFile(path.c_str(), msg, level, when), B_NO_ERROR);
      return path;
   }

   // Runs (command) with its output going to (_output); returns the exit code.
   int Run(const std::string & command)
   {
      const std::string outFile = Path("command-output.txt");
      const int ret = RunCommand(command + " > " + ShellQuote(outFile) + " 2>&1");
      _output = ReadFile(outFile);
      return ret;
   }

   std::string _output;
};

} // namespace

TEST_F(ZipFileUtilityFunctionsTest, MessageTreeRoundTripsThroughAnArchive)
{
   const std::string bContent = MakeText(3000);
   MessageRef root = MakeExampleTree(bContent);
   const std::string path = WriteArchive("tree.zip", *root, 6);

   MessageRef back = ReadZipFile(path.c_str(), true);
   ASSERT_TRUE(back);
   EXPECT_EQ(back->what, 0u);
   EXPECT_EQ(back->GetNumNames(), 2u);
   EXPECT_EQ(FindBytes(*back, "a"), std::string("\x01\x02\x03", 3));
   MessageRef d;
   ASSERT_EQ(back->FindMessage("d", 0, d), B_NO_ERROR);
   EXPECT_EQ(d->GetNumNames(), 1u);
   EXPECT_EQ(FindBytes(*d, "b"), bContent);
   EXPECT_EQ(*back, *root);
}

TEST_F(ZipFileUtilityFunctionsTest, ListingGivesSizesInsteadOfData)
{
   const std::string path = WriteArchive("tree.zip", *MakeExampleTree(MakeText(3000)), 6);
   MessageRef listing = ReadZipFile(path.c_str(), false);
   ASSERT_TRUE(listing);
   int64 size = 0;
   EXPECT_EQ(listing->FindInt64("a", 0, size), B_NO_ERROR);
   EXPECT_EQ(size, 3);
   MessageRef d;
   ASSERT_EQ(listing->FindMessage("d", 0, d), B_NO_ERROR);
   EXPECT_EQ(d->FindInt64("b", 0, size), B_NO_ERROR);
   EXPECT_EQ(size, 3000);
}

TEST_F(ZipFileUtilityFunctionsTest, UnzipReadsWhatWeWrite)
{
   if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
   const std::string bContent = MakeText(3000);
   const std::string path = WriteArchive("tree.zip", *MakeExampleTree(bContent), 9);

   ASSERT_EQ(Run("unzip -t " + ShellQuote(path)), 0) << _output;
   ASSERT_EQ(Run("unzip -Z1 " + ShellQuote(path)), 0) << _output;
   EXPECT_EQ(_output, "a\nd/b\n");   // no folder entries of their own
   ASSERT_EQ(Run("unzip -p " + ShellQuote(path) + " d/b"), 0);
   EXPECT_EQ(_output, bContent);
   ASSERT_EQ(Run("unzip -p " + ShellQuote(path) + " a"), 0);
   EXPECT_EQ(_output, std::string("\x01\x02\x03", 3));
}

TEST_F(ZipFileUtilityFunctionsTest, LevelZeroStoresAndHigherLevelsDeflate)
{
   if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   MessageRef root = MakeExampleTree(MakeText(3000));
   WriteArchive("stored.zip", *root, 0);
   WriteArchive("deflated.zip", *root, 9);

   const std::string script =
      "import sys, zipfile\n"
      "for name in sys.argv[2:]:\n"
      "   z = zipfile.ZipFile(sys.argv[1] + '/' + name)\n"
      "   assert z.testzip() is None\n"
      "   print(name, ' '.join('%s:%d:%d' % (i.filename, i.compress_type, i.file_size) for i in z.infolist()))\n";
   WriteFile("types.py", script);
   ASSERT_EQ(Run("python3 " + ShellQuote(Path("types.py")) + " " + ShellQuote(_dir) + " stored.zip deflated.zip"), 0) << _output;
   EXPECT_EQ(_output, "stored.zip a:0:3 d/b:0:3000\ndeflated.zip a:8:3 d/b:8:3000\n");
}

TEST_F(ZipFileUtilityFunctionsTest, EntriesCarryTheLocalDateOfTheGivenTime)
{
   if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   MessageRef root = MakeExampleTree("b");
   WriteArchive("dated.zip", *root, 6, TIME_1700000000);
   // 1970 lies before the first date a zip entry can hold; passed on as it is,
   // it came out as a garbled date.
   WriteArchive("early.zip", *root, 6, 0);

   const time_t when = 1700000000;
   struct tm local;
   ASSERT_NE(localtime_r(&when, &local), nullptr);
   char expected[128];
   snprintf(expected, sizeof(expected), "(%d, %d, %d, %d, %d, %d)\n(1980, 1, 1, 0, 0, 0)\n",
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec & ~1);

   const std::string script =
      "import sys, zipfile\n"
      "for name in ('dated.zip', 'early.zip'):\n"
      "   print(zipfile.ZipFile(sys.argv[1] + '/' + name).infolist()[0].date_time)\n";
   WriteFile("dates.py", script);
   ASSERT_EQ(Run("python3 " + ShellQuote(Path("dates.py")) + " " + ShellQuote(_dir)), 0) << _output;
   EXPECT_EQ(_output, expected);
}

TEST_F(ZipFileUtilityFunctionsTest, OnlyRawDataAndMessageFieldsAreWritten)
{
   MessageRef root = GetMessageFromPool(1234);
   ASSERT_EQ(root->AddString("title", "not a file"), B_NO_ERROR);
   ASSERT_EQ(root->AddInt32("count", 5), B_NO_ERROR);
   ASSERT_EQ(AddBytes(*root, "twice", "first"), B_NO_ERROR);
   ASSERT_EQ(AddBytes(*root, "twice", "second"), B_NO_ERROR);
   ASSERT_EQ(AddBytes(*root, "empty", ""), B_NO_ERROR);
   MessageRef emptyFolder = GetMessageFromPool();
   ASSERT_EQ(root->AddMessage("nothing-inside", emptyFolder), B_NO_ERROR);

   MemorySeekableDataIO mem;
   ASSERT_EQ(WriteZipFile(mem, *root, 3, TIME_1700000000), B_NO_ERROR);
   MessageRef back = ReadFromMemory(mem._data, true);
   ASSERT_TRUE(back);
   EXPECT_EQ(back->GetNumNames(), 2u);   // a folder with nothing in it leaves no trace
   EXPECT_EQ(back->GetNumValuesInName("twice"), 2u);
   EXPECT_EQ(FindBytes(*back, "twice", 0), "first");
   EXPECT_EQ(FindBytes(*back, "twice", 1), "second");
   EXPECT_EQ(FindBytes(*back, "empty"), "");
}

TEST_F(ZipFileUtilityFunctionsTest, FolderEntriesBecomeNestedMessages)
{
   MessageRef back = ReadFromMemory(BuildStoredZip({{"x/", "", -1, false}}), true);
   ASSERT_TRUE(back);
   EXPECT_EQ(back->GetNumNames(), 1u);
   MessageRef x;
   ASSERT_EQ(back->FindMessage("x", 0, x), B_NO_ERROR);
   EXPECT_EQ(x->GetNumNames(), 0u);

   // Folder entries and files share the folders they name.
   back = ReadFromMemory(BuildStoredZip({{"p/", "", -1, false}, {"p/q/", "", -1, false}, {"p/q/f", "data", -1, false}, {"p/g", "more", -1, false}}), true);
   ASSERT_TRUE(back);
   MessageRef p, q;
   ASSERT_EQ(back->FindMessage("p", 0, p), B_NO_ERROR);
   ASSERT_EQ(p->FindMessage("q", 0, q), B_NO_ERROR);
   EXPECT_EQ(FindBytes(*q, "f"), "data");
   EXPECT_EQ(FindBytes(*p, "g"), "more");
   EXPECT_EQ(p->GetNumNames(), 2u);
}

// The zip library takes an end-of-archive record at offset 0 for no record at
// all, so an archive we wrote without entries could not be read back.
TEST_F(ZipFileUtilityFunctionsTest, ArchiveWithoutEntriesReadsAsAnEmptyMessage)
{
   MemorySeekableDataIO mem;
   ASSERT_EQ(WriteZipFile(mem, Message(), 6, TIME_1700000000), B_NO_ERROR);
   MessageRef back = ReadFromMemory(mem._data, true);
   ASSERT_TRUE(back);
   EXPECT_EQ(back->GetNumNames(), 0u);
}

TEST_F(ZipFileUtilityFunctionsTest, StreamsThatCannotSeekAreRefused)
{
   // The zip library needs to seek to read the central directory and to patch each
   // entry's local header; on such a stream tell and seek report -1.
   MemorySeekableDataIO good;
   ASSERT_EQ(WriteZipFile(good, *MakeExampleTree("b"), 6), B_NO_ERROR);
   MemoryStreamDataIO readable(good._data);
   EXPECT_FALSE(ReadZipFile(readable, true));

   MemoryStreamDataIO writable;
   EXPECT_EQ(WriteZipFile(writable, *MakeExampleTree("b"), 6), B_ZLIB_ERROR);
}

TEST_F(ZipFileUtilityFunctionsTest, MissingFileReadsAsNull)
{
   EXPECT_FALSE(ReadZipFile(Path("missing.zip").c_str(), true));
}

// Archives come from outside (firmware packages): whatever they hold, reading
// fails cleanly or gives what is really there.
TEST_F(ZipFileUtilityFunctionsTest, HostileArchivesGiveNullWithoutCrashing)
{
   MemorySeekableDataIO mem;
   ASSERT_EQ(WriteZipFile(mem, *MakeExampleTree(MakeText(5000)), 6, TIME_1700000000), B_NO_ERROR);
   const std::string good = mem._data;
   std::string flipped = good;
   const size_t bHeader = good.find("d/b");   // the first one is in the local header
   ASSERT_NE(bHeader, std::string::npos);
   flipped[bHeader + 3 + 20] ^= 0x55;         // inside the deflated bytes of d/b

   struct Case {const char * what; std::string archive;};
   const Case cases[] = {
      {"empty stream",             ""},
      {"garbage",                  std::string(3000, '\x50')},
      {"cut in half",              good.substr(0, good.size() / 2)},
      {"central directory cut",    good.substr(0, good.size() - 10)},
      {"damaged compressed bytes", flipped},
      {"checksum mismatch",        BuildStoredZip({{"f", "payload", -1, true}})},
      {"fewer bytes than claimed", BuildStoredZip({{"f", "payload", 100, false}})},
      {"file and folder of one name", BuildStoredZip({{"n", "file", -1, false}, {"n/inner", "x", -1, false}})},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_FALSE(ReadFromMemory(c.archive, true));
   }
}

// An entry may claim any size up to 4 GB; the buffer must follow the bytes
// that really arrive instead of being allocated from the claim.
TEST_F(ZipFileUtilityFunctionsTest, HugeClaimedSizeIsNotAllocated)
{
   const std::string archive = BuildStoredZip({{"big", "only ten b", 0xFFFFFFF0LL, false}});
   SetMaxZipFileExpandedSize(0xFFFFFFFFFFFFFFFFULL);   // so the claim reaches the reading itself
   AllocationWatcher::Start();
   EXPECT_FALSE(ReadFromMemory(archive, true));
   if (AllocationWatcher::IsAvailable())
   {
      EXPECT_LT(AllocationWatcher::GetLargestAllocation(), 4u * 1024u * 1024u);
   }

   // Listing only reports the claim.
   MessageRef listing = ReadFromMemory(archive, false);
   ASSERT_TRUE(listing);
   int64 size = 0;
   EXPECT_EQ(listing->FindInt64("big", 0, size), B_NO_ERROR);
   EXPECT_EQ(size, 0xFFFFFFF0LL);
}

TEST_F(ZipFileUtilityFunctionsTest, LargeEntryReadsCompletely)
{
   // Larger than the first read buffer, so the buffer has to grow.
   std::string big = MakeText(3 * 1024 * 1024 + 17);
   big[12345] = 'X';
   MessageRef root = GetMessageFromPool();
   ASSERT_EQ(AddBytes(*root, "big", big), B_NO_ERROR);
   MemorySeekableDataIO mem;
   ASSERT_EQ(WriteZipFile(mem, *root, 1, TIME_1700000000), B_NO_ERROR);

   MessageRef back = ReadFromMemory(mem._data, true);
   ASSERT_TRUE(back);
   EXPECT_TRUE(FindBytes(*back, "big") == big);
}

// The zip library leaves an entry name that fills the name buffer without its
// terminating zero byte; splitting it then read past the buffer.
TEST_F(ZipFileUtilityFunctionsTest, OverlongEntryNameIsCutNotOverread)
{
   const std::string longName(9000, 'L');
   MessageRef back = ReadFromMemory(BuildStoredZip({{longName, "v", -1, false}}), true);
   ASSERT_TRUE(back);
   EXPECT_EQ(FindBytes(*back, std::string(8192, 'L').c_str()), "v");
}

// The deepest tree one entry name can describe (8,192 characters, 4,094
// folders) was once built whole, and freeing it recursed once per level and
// overflowed the stack. Entries nested past the limit are now refused; a tree
// at the limit is read and freed.
TEST_F(ZipFileUtilityFunctionsTest, DeeplyNestedFoldersAreRead)
{
   std::string tooDeep;
   for (int i = 0; i < 4094; i++) tooDeep += "f/";
   tooDeep += "leaf";
   EXPECT_FALSE(ReadFromMemory(BuildStoredZip({{tooDeep, "deep", -1, false}}), true));

   const int depth = static_cast<int>(MAX_MESSAGE_NESTING_DEPTH);
   std::string path;
   for (int i = 0; i < depth; i++) path += "f/";
   path += "leaf";
   MessageRef back = ReadFromMemory(BuildStoredZip({{path, "deep", -1, false}}), true);
   ASSERT_TRUE(back);
   const Message * m = back.GetObjectPointer();
   for (int i = 0; i < depth; i++)
   {
      MessageRef sub;
      ASSERT_EQ(m->FindMessage("f", 0, sub), B_NO_ERROR) << i;
      m = sub.GetObjectPointer();
   }
   EXPECT_EQ(FindBytes(*m, "leaf"), "deep");
}

// The central directory lists every entry; one that cannot be opened is damage,
// and was once taken for the end of the archive (the entries before it came
// back as a complete archive).
TEST_F(ZipFileUtilityFunctionsTest, DamagedLocalHeaderOfAnyEntryFailsTheRead)
{
   const std::string good = BuildStoredZip({{"a", "first", -1, false}, {"b", "second", -1, false}, {"c", "third", -1, false}});
   ASSERT_TRUE(ReadFromMemory(good, true));
   const size_t secondHeader = 30 + 1 + 5;   // after the first local header, its name and its data
   ASSERT_EQ(good.substr(secondHeader, 4), LittleEndian(0x04034b50, 4));

   for (const size_t headerOffset : {size_t(0), secondHeader})
   {
      std::string damaged = good;
      damaged[headerOffset] = 'X';
      for (const bool loadData : {true, false})
      {
         SCOPED_TRACE(testing::Message() << "header at " << headerOffset << (loadData ? ", loading" : ", listing"));
         EXPECT_FALSE(ReadFromMemory(damaged, loadData));
      }
   }
}

// A small archive may expand a thousandfold; the total of all its entries is
// held to the limit, and listing (which expands nothing) is not.
TEST_F(ZipFileUtilityFunctionsTest, ExpandedTotalIsCappedAtTheLimit)
{
   EXPECT_EQ(GetMaxZipFileExpandedSize(), static_cast<uint64>(DEFAULT_MAX_ZIP_FILE_EXPANDED_SIZE));

   const std::string zeros(1024 * 1024, '\0');
   MessageRef root = GetMessageFromPool();
   ASSERT_EQ(AddBytes(*root, "x", zeros), B_NO_ERROR);
   ASSERT_EQ(AddBytes(*root, "y", zeros + "z"), B_NO_ERROR);
   MemorySeekableDataIO mem;
   ASSERT_EQ(WriteZipFile(mem, *root, 9, TIME_1700000000), B_NO_ERROR);
   ASSERT_LT(mem._data.size(), 16u * 1024u);
   const uint64 total = 2 * zeros.size() + 1;

   SetMaxZipFileExpandedSize(total);
   MessageRef back = ReadFromMemory(mem._data, true);
   ASSERT_TRUE(back);
   EXPECT_TRUE(FindBytes(*back, "y") == zeros + "z");

   SetMaxZipFileExpandedSize(total - 1);
   EXPECT_FALSE(ReadFromMemory(mem._data, true));
   MessageRef listing = ReadFromMemory(mem._data, false);
   ASSERT_TRUE(listing);
   int64 ySize = 0;
   EXPECT_EQ(listing->FindInt64("y", 0, ySize), B_NO_ERROR);
   EXPECT_EQ(ySize, static_cast<int64>(zeros.size() + 1));

   // A single entry past the limit is refused too.
   SetMaxZipFileExpandedSize(zeros.size() - 1);
   EXPECT_FALSE(ReadFromMemory(mem._data, true));
}

// A FIFO without a writer once blocked the read forever, and a device never
// ends; only regular files are read (a link to one is fine).
TEST_F(ZipFileUtilityFunctionsTest, OnlyRegularFilesAreRead)
{
   const std::string archive = WriteArchive("good.zip", *MakeExampleTree("b"), 6);
   const std::string link = Path("link.zip");
   ASSERT_EQ(symlink(archive.c_str(), link.c_str()), 0);
   EXPECT_TRUE(ReadZipFile(link.c_str(), true));

   const std::string fifo = Path("fifo.zip");
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   const std::string folder = Path("folder.zip");
   ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
   const std::string deviceLink = Path("random.zip");
   ASSERT_EQ(symlink("/dev/urandom", deviceLink.c_str()), 0);
   for (const std::string & path : {fifo, folder, deviceLink, std::string("/dev/zero")})
   {
      SCOPED_TRACE(path);
      EXPECT_FALSE(ReadZipFile(path.c_str(), true));
   }
}
