#ifndef TESSEL_TESTS_TEMPFOLDER_H
#define TESSEL_TESTS_TEMPFOLDER_H

// A test fixture that works in a fresh temporary folder, removed with
// everything in it when the test ends (also when it fails). The removal does
// not use the library, so a fault in the library's own folder code cannot
// leave files behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolderTest : public testing::Test
{
protected:
   void SetUp() override
   {
      const char * tmp = getenv("TMPDIR");
      std::string templ = std::string((tmp && *tmp) ? tmp : "/tmp") + "/tessel-test-XXXXXX";
      ASSERT_NE(mkdtemp(&templ[0]), nullptr);
      _dir = templ;
   }

   void TearDown() override
   {
      std::error_code ec;
      std::filesystem::remove_all(_dir, ec);
   }

   // The path of (name) inside the temporary folder.
   std::string Path(const std::string & name) const {return _dir + "/" + name;}

   // Writes (content) to the file (name) in the temporary folder.
   void WriteFile(const std::string & name, const std::string & content) const
   {
      std::ofstream out(Path(name), std::ios::binary);
      out << content;
   }

   // The whole content of the file at (path), or "<missing>".
   static std::string ReadFile(const std::string & path)
   {
      std::ifstream in(path, std::ios::binary);
      if (!in) return "<missing>";
      std::ostringstream ss;
      ss << in.rdbuf();
      return ss.str();
   }

   std::string _dir;
};

#endif
