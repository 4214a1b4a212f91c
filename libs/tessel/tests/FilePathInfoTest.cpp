#include "tessel/util/FilePathInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"
#include "tessel/system/TimeUtilityFunctions.h"

using namespace tessel;

class FilePathInfoTest : public TempFolderTest {};

TEST_F(FilePathInfoTest, DescribesARegularFile)
{
   // File times come from the kernel's coarse clock, which can trail the precise one by a few
   // milliseconds, and may be truncated to seconds: allow one second before the write.
   const uint64 before = ((GetCurrentTime64() - 1000000) / 1000000) * 1000000;
   WriteFile("f", "hello");
   const FilePathInfo fpi(Path("f").c_str());
   EXPECT_EQ(fpi.GetFlags(), (uint32) (FilePathInfo::FPI_FLAG_EXISTS | FilePathInfo::FPI_FLAG_ISREGULARFILE));
   EXPECT_EQ(fpi.GetFileSize(), 5u);
   EXPECT_GE(fpi.GetModificationTime(), before);
   EXPECT_GE(fpi.GetCreationTime(), before);
   EXPECT_LE(fpi.GetModificationTime(), GetCurrentTime64());
   EXPECT_GT(fpi.GetAccessTime(), 0u);
}

TEST_F(FilePathInfoTest, FollowsLinksAndReadsFoldersThroughTrailingSlashes)
{
   WriteFile("target", "x");
   ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
   const FilePathInfo link(Path("link").c_str());
   EXPECT_TRUE(link.Exists());
   EXPECT_TRUE(link.IsRegularFile());
   EXPECT_TRUE(link.IsSymLink());
   EXPECT_FALSE(link.IsDirectory());

   const FilePathInfo folder((_dir + "//").c_str());
   EXPECT_TRUE(folder.Exists());
   EXPECT_TRUE(folder.IsDirectory());
   EXPECT_FALSE(folder.IsRegularFile());

   // The root is all slashes; it must not shrink to an empty path.
   EXPECT_TRUE(FilePathInfo("/").IsDirectory());
}

TEST_F(FilePathInfoTest, GivesTheEmptySnapshotForMissingOrNullPaths)
{
   FilePathInfo fpi(true, true, false, false, 10, 1, 2, 3);
   EXPECT_EQ(fpi.GetFlags(), 3u);
   EXPECT_EQ(fpi.GetCreationTime(), 2u);

   fpi.SetFilePath(Path("missing").c_str());
   EXPECT_EQ(fpi.GetFlags(), 0u);
   EXPECT_EQ(fpi.GetFileSize(), 0u);
   EXPECT_EQ(fpi.GetModificationTime(), 0u);

   fpi = FilePathInfo(false, false, true, true, 1, 1, 1, 1);
   fpi.SetFilePath(nullptr);
   EXPECT_FALSE(fpi.Exists());
   EXPECT_FALSE(fpi.IsSymLink());
}
