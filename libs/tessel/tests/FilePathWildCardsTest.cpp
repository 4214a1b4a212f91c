#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"
#include "tessel/util/FilePathWildCards.h"

using namespace tessel;

namespace {

class FilePathWildCardsTest : public TempFolderTest
{
protected:
   void SetUp() override
   {
      TempFolderTest::SetUp();
      for (const char * d : {"show", "show/cues", "show/.hidden", "backup", "backup/cues", "plain.txt.d"}) std::filesystem::create_directory(Path(d));
      for (const char * f : {"show/a.cue", "show/b.cue", "show/.secret.cue", "show/cues/c1.cue", "show/.hidden/h.cue", "backup/cues/c2.cue", "backup/notes.txt", "top.cue"}) WriteFile(f, "x");
   }

   std::vector<std::string> Expand(const std::string & pattern, bool simple = true)
   {
      Queue<String> out;
      EXPECT_EQ(ExpandFilePathWildCards(pattern.c_str(), out, simple), B_NO_ERROR);
      std::vector<std::string> v;
      for (uint32 i = 0; i < out.GetNumItems(); i++) v.push_back(out[i].Cstr());
      return v;
   }

   static std::vector<std::string> Sorted(std::vector<std::string> v) {std::sort(v.begin(), v.end()); return v;}

   // What Python's glob module makes of (pattern), sorted.
   static std::vector<std::string> PythonGlob(const std::string & pattern)
   {
      const std::string cmd = "python3 -c 'import glob,sys; print(\"\\n\".join(sorted(glob.glob(sys.argv[1]))))' '" + pattern + "'";
      FILE * p = popen(cmd.c_str(), "r");
      std::vector<std::string> v;
      if (p == nullptr) return v;
      char line[4096];
      while (fgets(line, sizeof(line), p))
      {
         std::string s(line);
         if ((!s.empty()) && (s.back() == '\n')) s.pop_back();
         if (!s.empty()) v.push_back(s);
      }
      pclose(p);
      return v;
   }
};

} // namespace

TEST_F(FilePathWildCardsTest, MatchesPythonsGlobIncludingTheDotFileRule)
{
   const char * patterns[] = {"*", "*/*.cue", "show/.*", "show/.*/*", "*/cues/c?.cue", "*/*/*", "show/[ab].cue", "nothing*/x", "top.cue", "show/a.cue/*"};
   for (const char * p : patterns)
   {
      const std::string abs = _dir + "/" + p;
      EXPECT_EQ(Sorted(Expand(abs)), PythonGlob(abs)) << p;
   }
}

TEST_F(FilePathWildCardsTest, RelativePathsAndSpecialForms)
{
   char oldDir[4096];
   ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
   ASSERT_EQ(chdir(_dir.c_str()), 0);
   EXPECT_EQ(Expand("top.cue"), std::vector<std::string>{"./top.cue"});
   EXPECT_EQ(Expand("missing.cue"), std::vector<std::string>{});
   EXPECT_EQ(Expand("show/"), std::vector<std::string>{"./show"});   // a trailing "/" is harmless
   EXPECT_EQ(Expand(""), std::vector<std::string>{"./"});
   EXPECT_EQ(Sorted(Expand("*/cues/*")), (std::vector<std::string>{"./backup/cues/c2.cue", "./show/cues/c1.cue"}));
   EXPECT_EQ(Expand("show/.hidden/*"), std::vector<std::string>{"./show/.hidden/h.cue"});   // a plain ".hidden" component is no pattern
   EXPECT_EQ(Sorted(Expand("show/a.cue", false)), std::vector<std::string>{"./show/a.cue"});
   WriteFile("show/aXcue", "x");
   EXPECT_EQ(Sorted(Expand("show/(a|b).cue", false)), (std::vector<std::string>{"./show/a.cue", "./show/aXcue", "./show/b.cue"}));   // a regex dot is any character
   ASSERT_EQ(chdir(oldDir), 0);

   EXPECT_EQ(Expand("/"), std::vector<std::string>{"/"});

   Queue<String> out;
   (void) out.AddTail("kept");
   ASSERT_EQ(ExpandFilePathWildCards((_dir + "/top.cue").c_str(), out, true), B_NO_ERROR);
   EXPECT_EQ(out.GetNumItems(), 2u);
   EXPECT_STREQ(out[0].Cstr(), "kept");
}
