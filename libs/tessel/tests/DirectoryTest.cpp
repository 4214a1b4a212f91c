#include "tessel/util/Directory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"

using namespace tessel;

class DirectoryTest : public TempFolderTest
{
protected:
   static bool IsFolder(const std::string & path)
   {
      struct stat st;
      return (lstat(path.c_str(), &st) == 0) && (S_ISDIR(st.st_mode));
   }

   static std::set<std::string> ListNames(Directory & d)
   {
      std::set<std::string> names;
      for (; d.GetCurrentFileName() != nullptr; d++) names.insert(d.GetCurrentFileName());
      return names;
   }
};

TEST_F(DirectoryTest, StoresThePathWithOneTrailingSlash)
{
   Directory plain(_dir.c_str());
   Directory slashed((_dir + "/").c_str());
   EXPECT_TRUE(plain.IsValid());
   EXPECT_TRUE(slashed.IsValid());
   EXPECT_EQ(std::string(plain.GetPath()), _dir + "/");
   EXPECT_EQ(std::string(slashed.GetPath()), _dir + "/");
}

TEST_F(DirectoryTest, OpensNothingForMissingNullOrEmptyPaths)
{
   Directory d(_dir.c_str());
   EXPECT_EQ(d.SetDir(Path("missing").c_str()), B_DIRECTORY_NOT_FOUND);
   EXPECT_FALSE(d.IsValid());
   EXPECT_EQ(d.GetCurrentFileName(), nullptr);

   // The empty path must not be read as the root folder.
   EXPECT_EQ(d.SetDir(""), B_DIRECTORY_NOT_FOUND);
   EXPECT_FALSE(d.IsValid());

   EXPECT_EQ(d.SetDir(nullptr), B_NO_ERROR);
   EXPECT_FALSE(d.IsValid());
   d++;  // harmless with nothing open
   d.Rewind();
   EXPECT_EQ(d.GetCurrentFileName(), nullptr);
}

TEST_F(DirectoryTest, ListsEveryEntryAndRestartsAfterRewind)
{
   WriteFile("a", "1");
   WriteFile("b", "2");
   ASSERT_EQ(mkdir(Path("sub").c_str(), 0777), 0);

   Directory d(_dir.c_str());
   const std::set<std::string> expected = {".", "..", "a", "b", "sub"};
   EXPECT_EQ(ListNames(d), expected);
   EXPECT_EQ(d.GetCurrentFileName(), nullptr);
   d.Rewind();
   EXPECT_EQ(ListNames(d), expected);
}

TEST_F(DirectoryTest, TellsWhetherAFolderExists)
{
   WriteFile("file", "x");
   EXPECT_TRUE(Directory::Exists(_dir.c_str()));
   EXPECT_FALSE(Directory::Exists(Path("file").c_str()));
   EXPECT_FALSE(Directory::Exists(Path("missing").c_str()));
   EXPECT_FALSE(Directory::Exists(nullptr));
}

TEST_F(DirectoryTest, MakesFoldersWithTheirMissingParents)
{
   const std::string abc = Path("a/b/c");
   EXPECT_NE(Directory::MakeDirectory(abc.c_str(), false), B_NO_ERROR);  // no parents yet
   ASSERT_EQ(Directory::MakeDirectory(abc.c_str(), true), B_NO_ERROR);
   EXPECT_TRUE(IsFolder(Path("a")));
   EXPECT_TRUE(IsFolder(Path("a/b")));
   EXPECT_TRUE(IsFolder(abc));

   EXPECT_EQ(Directory::MakeDirectory(abc.c_str(), true, false), B_NO_ERROR);
   EXPECT_EQ(Directory::MakeDirectory(abc.c_str(), true, true), status_t(strerror(EEXIST)));
}

TEST_F(DirectoryTest, RefusesAPathTooLongToCreateWithoutDeepNesting)
{
   // One nested call per missing parent: a long enough path from outside
   // would otherwise exhaust the stack before the system refused it.
   std::string path = _dir;
   for (int i = 0; i < 200000; i++) path += "/a";
   EXPECT_EQ(Directory::MakeDirectory(path.c_str(), true), status_t(strerror(ENAMETOOLONG)));
}

TEST_F(DirectoryTest, MakesTheFolderThatWillHoldAFile)
{
   EXPECT_EQ(Directory::MakeDirectoryForFile("x.txt"), B_NO_ERROR);
   EXPECT_EQ(Directory::MakeDirectoryForFile(Path("d/e/f.txt").c_str()), B_NO_ERROR);
   EXPECT_TRUE(IsFolder(Path("d/e")));
   EXPECT_FALSE(IsFolder(Path("d/e/f.txt")));
}

TEST_F(DirectoryTest, DeletesFoldersEmptyOrWithTheirContent)
{
   ASSERT_EQ(Directory::MakeDirectory(Path("t/u/v").c_str(), true), B_NO_ERROR);
   WriteFile("t/f1", "x");
   WriteFile("t/u/f2", "y");

   EXPECT_EQ(Directory::DeleteDirectory(Path("t").c_str(), false), status_t(strerror(ENOTEMPTY)));
   EXPECT_TRUE(IsFolder(Path("t/u/v")));

   EXPECT_EQ(Directory::DeleteDirectory(Path("t/u/v").c_str(), false), B_NO_ERROR);
   EXPECT_EQ(Directory::DeleteDirectory((Path("t") + "/").c_str(), true), B_NO_ERROR);
   EXPECT_FALSE(IsFolder(Path("t")));

   EXPECT_EQ(Directory::DeleteDirectory(Path("t").c_str(), true), B_DIRECTORY_NOT_FOUND);
   EXPECT_EQ(Directory::DeleteDirectory(nullptr, true), B_BAD_ARGUMENT);
}

TEST_F(DirectoryTest, RecursiveDeletionNeverFollowsSymbolicLinks)
{
   // Following a link inside the tree, or a tree path that is itself a link,
   // would delete files outside the folder the caller named.
   ASSERT_EQ(Directory::MakeDirectory(Path("outside").c_str(), false), B_NO_ERROR);
   WriteFile("outside/keep", "precious");
   ASSERT_EQ(Directory::MakeDirectory(Path("tree/sub").c_str(), true), B_NO_ERROR);
   ASSERT_EQ(symlink(Path("outside").c_str(), Path("tree/sub/link").c_str()), 0);
   ASSERT_EQ(symlink(Path("outside").c_str(), Path("alias").c_str()), 0);

   EXPECT_EQ(Directory::DeleteDirectory(Path("alias").c_str(), true), B_DIRECTORY_NOT_FOUND);
   EXPECT_EQ(Directory::DeleteDirectory((Path("alias") + "/").c_str(), true), B_DIRECTORY_NOT_FOUND);
   EXPECT_EQ(ReadFile(Path("outside/keep")), "precious");

   EXPECT_EQ(Directory::DeleteDirectory(Path("tree").c_str(), true), B_NO_ERROR);
   EXPECT_FALSE(IsFolder(Path("tree")));
   EXPECT_EQ(ReadFile(Path("outside/keep")), "precious");
}
