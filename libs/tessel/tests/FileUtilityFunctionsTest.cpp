#include "tessel/util/FileUtilityFunctions.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"
#include "tessel/util/Directory.h"

using namespace tessel;

class CopyFileTest : public TempFolderTest
{
protected:
   static bool Exists(const std::string & path)
   {
      struct stat st;
      return lstat(path.c_str(), &st) == 0;
   }

   static std::string LinkTarget(const std::string & path)
   {
      char buf[PATH_MAX];
      const ssize_t len = readlink(path.c_str(), buf, sizeof(buf));
      return (len < 0) ? std::string("<not a link>") : std::string(buf, (size_t) len);
   }
};

TEST_F(CopyFileTest, CopiesAFileOverAnyExistingDestination)
{
   std::string content;
   for (int i = 0; i < 10000; i++) content += (char) (i * 7);  // several chunks, last one partial
   WriteFile("src", content);
   WriteFile("dst", "old content that is longer than nothing");

   ASSERT_EQ(CopyFile(Path("src").c_str(), Path("dst").c_str()), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("dst")), content);

   WriteFile("empty", "");
   ASSERT_EQ(CopyFile(Path("empty").c_str(), Path("dst").c_str()), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("dst")), "");
}

TEST_F(CopyFileTest, CopyingAFileOntoItselfChangesNothing)
{
   WriteFile("f", "keep me");
   EXPECT_EQ(CopyFile(Path("f").c_str(), Path("f").c_str()), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("f")), "keep me");

   // The same file under another spelling: opening the destination for
   // writing truncated the source before a byte was copied.
   EXPECT_EQ(CopyFile(Path("f").c_str(), (_dir + "/./f").c_str()), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("f")), "keep me");
}

TEST_F(CopyFileTest, ReportsTheSystemErrorAndLeavesNoPartialCopy)
{
   EXPECT_EQ(CopyFile(Path("missing").c_str(), Path("dst").c_str()), status_t(strerror(ENOENT)));
   EXPECT_FALSE(Exists(Path("dst")));

   WriteFile("src", "x");
   EXPECT_EQ(CopyFile(Path("src").c_str(), Path("no/such/folder/dst").c_str()), status_t(strerror(ENOENT)));

   // A folder is not a file: without allowFolder reading it fails, and the
   // destination already opened is removed again.
   ASSERT_EQ(Directory::MakeDirectory(Path("folder").c_str(), false), B_NO_ERROR);
   EXPECT_EQ(CopyFile(Path("folder").c_str(), Path("dst").c_str(), false), status_t(strerror(EISDIR)));
   EXPECT_FALSE(Exists(Path("dst")));

   EXPECT_EQ(CopyFile(nullptr, Path("dst").c_str()), B_BAD_ARGUMENT);
}

TEST_F(CopyFileTest, CopiesAFolderTreeButNotOntoAnExistingFolder)
{
   ASSERT_EQ(Directory::MakeDirectory(Path("src/sub/deeper").c_str(), true), B_NO_ERROR);
   WriteFile("src/a", "A");
   WriteFile("src/sub/b", "B");
   WriteFile("src/sub/deeper/c", "C");

   ASSERT_EQ(CopyFile(Path("src").c_str(), Path("out/copy").c_str(), true), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("out/copy/a")), "A");
   EXPECT_EQ(ReadFile(Path("out/copy/sub/b")), "B");
   EXPECT_EQ(ReadFile(Path("out/copy/sub/deeper/c")), "C");

   EXPECT_EQ(CopyFile(Path("src").c_str(), Path("out/copy").c_str(), true), status_t(strerror(EEXIST)));
}

TEST_F(CopyFileTest, TreeCopyKeepsLinksAsLinksAndNeverCopiesIntoItself)
{
   // Following a link to a folder outside the tree copied that folder's
   // files into the destination; a destination inside the source was
   // copied into itself again and again.
   ASSERT_EQ(Directory::MakeDirectory(Path("outside").c_str(), false), B_NO_ERROR);
   WriteFile("outside/secret", "not to be copied");
   ASSERT_EQ(Directory::MakeDirectory(Path("src").c_str(), false), B_NO_ERROR);
   WriteFile("src/file", "F");
   ASSERT_EQ(symlink(Path("outside").c_str(), Path("src/escape").c_str()), 0);
   ASSERT_EQ(symlink("..", Path("src/loop").c_str()), 0);

   ASSERT_EQ(CopyFile(Path("src").c_str(), Path("src/backup").c_str(), true), B_NO_ERROR);
   EXPECT_EQ(ReadFile(Path("src/backup/file")), "F");
   EXPECT_EQ(LinkTarget(Path("src/backup/escape")), Path("outside"));
   EXPECT_EQ(LinkTarget(Path("src/backup/loop")), "..");
   EXPECT_FALSE(Exists(Path("src/backup/backup")));
}
