#include <gtest/gtest.h>

#include "vexa/util/ReleaseVersion.h"

using namespace tessel;

TEST(ReleaseVersion, ParsesTextForms)
{
   const struct {const char * text; uint64 expected;} cases[] = {
      {"v5.5.6.2 build #18757",      MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 2, 18757)},
      {"v5.5.6 BETA",                MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 0)},
      {"5.5.6.hotfix-3 build #200",  MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 3, 200)},
      {"5.5",                        MakeKalvexReleaseVersionNumber(false, 5, 5, 0, 0, 0)},
      {"no digits",                  MakeKalvexReleaseVersionNumber(false, 0, 0, 0, 0, 0)},
      {nullptr,                      MakeKalvexReleaseVersionNumber(false, 0, 0, 0, 0, 0)},
   };
   for (const auto & c : cases) EXPECT_EQ(c.expected, ParseKalvexReleaseVersionString(c.text)) << (c.text ? c.text : "(null)");

   bool isBeta; uint8 major, minor, patch, hotfix; uint32 build;
   ParseKalvexReleaseVersionNumber(MakeKalvexReleaseVersionNumber(true, 127, 1, 2, 3, 0xFFFFFFFF), isBeta, major, minor, patch, hotfix, build);
   EXPECT_TRUE(isBeta);
   EXPECT_EQ(127, major); EXPECT_EQ(1, minor); EXPECT_EQ(2, patch); EXPECT_EQ(3, hotfix); EXPECT_EQ(0xFFFFFFFFu, build);
}

TEST(ReleaseVersion, Compatibility)
{
   EXPECT_TRUE(AreKalvexReleaseVersionsCompatible(MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 1), MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 2, 9)));
   EXPECT_FALSE(AreKalvexReleaseVersionsCompatible(MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 1), MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 2)));
   EXPECT_TRUE(AreKalvexReleaseVersionsCompatible(MakeKalvexReleaseVersionNumber(true, 5, 5, 6, 0, 2), MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 2)));
   EXPECT_FALSE(AreKalvexReleaseVersionsCompatible(MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 0, 0), MakeKalvexReleaseVersionNumber(false, 5, 5, 7, 0, 0)));
}
