#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tessel/util/AtomicFileWrite.h"
#include "TempFolder.h"

using namespace tessel;

namespace {

class AtomicFileWrite : public TempFolderTest
{
protected:
   status_t Write(const std::string & path, const std::string & bytes) {return WriteFileAtomically(path.c_str(), bytes.data(), (uint32) bytes.size());}

   // The number of entries in the folder, left-over temporaries included.
   size_t CountEntries() const
   {
      size_t n = 0;
      for (const auto & e : std::filesystem::directory_iterator(_dir)) {(void) e; n++;}
      return n;
   }
};

} // anonymous namespace

TEST_F(AtomicFileWrite, ReplacesContentsAndKeepsPermissions)
{
   ASSERT_TRUE(Write(Path("f"), "first").IsOK());
   EXPECT_EQ("first", ReadFile(Path("f")));
   ASSERT_EQ(0, chmod(Path("f").c_str(), 0640));

   ASSERT_TRUE(Write(Path("f"), "").IsOK());
   EXPECT_EQ("", ReadFile(Path("f")));
   ASSERT_TRUE(Write(Path("f"), "second").IsOK());
   EXPECT_EQ("second", ReadFile(Path("f")));
   struct stat st;
   ASSERT_EQ(0, stat(Path("f").c_str(), &st));
   EXPECT_EQ(0640u, st.st_mode & 07777);
   EXPECT_EQ(1u, CountEntries());
}

TEST_F(AtomicFileWrite, FailuresLeaveTheOldStateAndNoTemporary)
{
   // The target is a folder: the rename fails and the folder stays as it was.
   ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0700));
   WriteFile("dir/inner", "kept");
   EXPECT_TRUE(Write(Path("dir"), "x").IsError());
   EXPECT_EQ("kept", ReadFile(Path("dir/inner")));
   EXPECT_EQ(1u, CountEntries());

   EXPECT_TRUE(Write(Path("missing-folder/f"), "x").IsError());
   EXPECT_EQ(B_BAD_ARGUMENT, WriteFileAtomically("", "x", 1));
   EXPECT_EQ(B_BAD_ARGUMENT, WriteFileAtomically(Path("dir/").c_str(), "x", 1));
   EXPECT_EQ(B_BAD_ARGUMENT, WriteFileAtomically(Path("f").c_str(), nullptr, 1));
}

TEST_F(AtomicFileWrite, ALinkIsReplacedNotWrittenThrough)
{
   WriteFile("victim", "precious");
   ASSERT_EQ(0, symlink(Path("victim").c_str(), Path("link").c_str()));
   ASSERT_TRUE(Write(Path("link"), "new").IsOK());
   EXPECT_EQ("precious", ReadFile(Path("victim")));
   EXPECT_EQ("new", ReadFile(Path("link")));
   EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
}
