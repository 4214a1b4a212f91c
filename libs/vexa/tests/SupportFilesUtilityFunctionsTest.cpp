#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel/util/ByteBuffer.h"
#include "tessel/zlib/ZLibCodec.h"
#include "vexa/db/VexaSupportFileHeader.h"
#include "vexa/support/PortBanks.h"
#include "vexa/util/SupportFilesUtilityFunctions.h"

using namespace tessel;
using namespace vexa;

namespace {

// Location codes of the tests' own folders, picked per process so that
// parallel runs do not share a folder.
const uint8 TEST_CODE = static_cast<uint8>(100 + (getpid() % 100));
const uint8 LINK_CODE = static_cast<uint8>(TEST_CODE + 100 < 255 ? TEST_CODE + 100 : 99);

void RemoveTree(const std::string & path) {(void) system(("rm -rf '" + path + "'").c_str());}

std::string Dir(uint8 code) {return GetSupportFilesDirectoryPath(code).Cstr();}

bool Exists(const std::string & path) {struct stat st; return lstat(path.c_str(), &st) == 0;}

std::string Slurp(const std::string & path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream ss;
   ss << in.rdbuf();
   return ss.str();
}

MessageRef Record(const char * name, bool mirrored)
{
   VexaSupportFileHeader h;
   h.SetName(name);
   h.SetPermissionBits(mirrored ? VEXA_PERMISSION_ALL : (VEXA_PERMISSION_ALL & ~VEXA_PERMISSION_ENABLED));
   MessageRef msg(new Message);
   EXPECT_TRUE(h.SaveToArchive(*msg).IsOK());
   return msg;
}

MessageRef Content(const std::string & text)
{
   ZLibCodec codec(6);
   ByteBufferRef deflated = codec.Deflate(reinterpret_cast<const uint8 *>(text.data()), static_cast<uint32>(text.size()), true);
   MessageRef msg(new Message);
   EXPECT_TRUE(deflated.GetObjectPointer());
   EXPECT_TRUE(msg->AddData("filedata", B_RAW_TYPE, deflated.GetObjectPointer()->GetBuffer(), deflated.GetObjectPointer()->GetNumBytes()).IsOK());
   return msg;
}

// The folders live at fixed places under /tmp and ctest runs each case in its
// own process, often side by side (and other checkouts may run these too), so
// the cases take turns through a lock file instead of trusting the codes to differ.
class SupportFilesTest : public testing::Test
{
protected:
   void SetUp() override
   {
      _lockFD = open("/tmp/supportfiles-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(_lockFD, 0);
      ASSERT_EQ(flock(_lockFD, LOCK_EX), 0);
      Clean();
   }
   void TearDown() override
   {
      Clean();
      if (_lockFD >= 0) close(_lockFD);   // closing lets go of the lock
   }

private:
   void Clean() {RemoveTree(Dir(TEST_CODE)); RemoveTree(Dir(LINK_CODE).substr(0, Dir(LINK_CODE).size() - 1));}

   int _lockFD = -1;
};

} // namespace

TEST(SupportFilesPathTest, FolderAndFilePaths)
{
   EXPECT_STREQ(GetSupportFilesDirectoryPath(0).Cstr(), "/tmp/supportfiles/");
   EXPECT_STREQ(GetSupportFilesDirectoryPath(255).Cstr(), "/tmp/supportfiles_255/");
   EXPECT_STREQ(GetSupportFilePath("a.py", 0).Cstr(), "/tmp/supportfiles/a.py");
   EXPECT_STREQ(GetSupportFilePath("a.py", 3).Cstr(), "/tmp/supportfiles_3/a.py");
   EXPECT_STREQ(GetSupportFilePath("/etc/x", 3).Cstr(), "/etc/x");
   EXPECT_STREQ(GetSupportFilePath("", 3).Cstr(), "");

   EXPECT_EQ(GetSupportFilesLocationCode(MakePortKey(3, 7)), 3);
   EXPECT_EQ(GetSupportFilesLocationCode(MakePortKey(3, 7) | 0x01), 255);

   const struct {const char * name; bool inside;} cases[] = {
      {"a.py", true}, {"lay/outs/a.xml", true}, {"..a", true}, {"a..", true},
      {"", false}, {"/etc/x", false}, {"../x", false}, {"a/../../x", false}, {"a/..", false}, {"..", false},
   };
   for (const auto & c : cases) EXPECT_EQ(IsSupportFileNameInsideFolder(c.name), c.inside) << c.name;
}

TEST_F(SupportFilesTest, WritesRenamesAndDeletes)
{
   const std::string a = Dir(TEST_CODE) + "a.py", b = Dir(TEST_CODE) + "sub/b.py";

   // The folder (and a sub-folder) are created, private to this user.
   ASSERT_TRUE(UpdateSupportFileOnDisk(Record("a.py", true), Content("print(1)\n"), nullptr, false, TEST_CODE));
   EXPECT_EQ(Slurp(a), "print(1)\n");
   struct stat st;
   ASSERT_EQ(lstat(Dir(TEST_CODE).c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 0777, 0700u);

   // A rename deletes the old copy and writes the new one.
   const MessageRef old = Record("a.py", true);
   ASSERT_TRUE(UpdateSupportFileOnDisk(Record("sub/b.py", true), Content("print(2)\n"), old.GetObjectPointer(), false, TEST_CODE));
   EXPECT_FALSE(Exists(a));
   EXPECT_EQ(Slurp(b), "print(2)\n");

   // Being removed deletes the file even though it is flagged.
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record("sub/b.py", true), Content("x"), nullptr, true, TEST_CODE));
   EXPECT_FALSE(Exists(b));

   // A record that is not mirrored deletes its file and writes nothing.
   ASSERT_TRUE(UpdateSupportFileOnDisk(Record("a.py", true), Content("1"), nullptr, false, TEST_CODE));
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record("a.py", false), Content("2"), nullptr, false, TEST_CODE));
   EXPECT_FALSE(Exists(a));

   // Content that does not inflate writes nothing, and leaves no stale copy.
   ASSERT_TRUE(UpdateSupportFileOnDisk(Record("a.py", true), Content("1"), nullptr, false, TEST_CODE));
   MessageRef junk(new Message);
   ASSERT_TRUE(junk->AddData("filedata", B_RAW_TYPE, "junk", 4).IsOK());
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record("a.py", true), junk, nullptr, false, TEST_CODE));
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record("a.py", true), MessageRef(), nullptr, false, TEST_CODE));
   EXPECT_FALSE(Exists(a));

   EXPECT_FALSE(UpdateSupportFileOnDisk(MessageRef(), Content("1"), nullptr, false, TEST_CODE));
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record("", true), Content("1"), nullptr, false, TEST_CODE));
}

TEST_F(SupportFilesTest, NamesOutsideTheFolderAreNeitherWrittenNorDeleted)
{
   const std::string outside = Dir(TEST_CODE) + "../supportfiles_escape_" + std::to_string(getpid());
   const std::string victim = "/tmp/supportfiles_victim_" + std::to_string(getpid());
   {std::ofstream(victim) << "keep";}

   const std::string escapeName = "../" + victim.substr(5);
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record(escapeName.c_str(), true), Content("evil"), nullptr, false, TEST_CODE));
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record(victim.c_str(), true), Content("evil"), nullptr, false, TEST_CODE));
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record(victim.c_str(), false), Content("evil"), Record(victim.c_str(), true).GetObjectPointer(), true, TEST_CODE));
   EXPECT_EQ(Slurp(victim), "keep");
   EXPECT_FALSE(Exists(outside));
   (void) unlink(victim.c_str());
}

TEST_F(SupportFilesTest, RefusesAFolderThatIsALink)
{
   // Another local user could plant a link at the shared folder's name.
   const std::string target = "/tmp/supportfiles_target_" + std::to_string(getpid());
   RemoveTree(target);
   ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
   const std::string link = Dir(LINK_CODE).substr(0, Dir(LINK_CODE).size() - 1);
   ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

   EXPECT_TRUE(PrepareSupportFilesDirectory(LINK_CODE).IsError());
   EXPECT_FALSE(UpdateSupportFileOnDisk(Record("a.py", true), Content("1"), nullptr, false, LINK_CODE));
   EXPECT_FALSE(Exists(target + "/a.py"));

   (void) unlink(link.c_str());
   RemoveTree(target);

   // A folder of ours with loose permissions is tightened.
   ASSERT_EQ(mkdir(link.c_str(), 0777), 0);
   ASSERT_EQ(chmod(link.c_str(), 0777), 0);
   EXPECT_TRUE(PrepareSupportFilesDirectory(LINK_CODE).IsOK());
   struct stat st;
   ASSERT_EQ(lstat(link.c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 0777, 0700u);
}
