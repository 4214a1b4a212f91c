#include <gtest/gtest.h>

#include "vexa/db/config/KalvexAlias.h"

using namespace tessel;
using namespace vexa;

static Queue<String> Q(std::initializer_list<const char *> items)
{
   Queue<String> q;
   for (const char * i : items) (void) q.AddTail(i);
   return q;
}

TEST(KalvexAlias, ArchiveRoundTripAndTexts)
{
   KalvexAlias a;
   a.SetName("Stage");
   a.SetValues(Q({"10.0.0.5", "Booth"}));
   a.ClearPermissionBit(2);

   Message archive;
   ASSERT_EQ(B_NO_ERROR, a.SaveToArchive(archive));
   EXPECT_EQ(2u, archive.GetNumValuesInName("gal_v"));
   KalvexAlias b;
   (void) b.GetValues().AddTail("stale");
   ASSERT_EQ(B_NO_ERROR, b.SetFromArchive(archive));
   EXPECT_TRUE(a.IsEqualTo(b));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   EXPECT_EQ(0u, b.GetPermissionBits() & VEXA_PERMISSION_ENABLED);

   EXPECT_STREQ("[Stage] -> [10.0.0.5, Booth] (Disabled)", a.ToString().Cstr());
   EXPECT_STREQ("Stage/10.0.0.5, Booth", a.GetLikeness().Cstr());
   b.SetValues(Q({"Booth", "10.0.0.5"}));
   EXPECT_FALSE(a.IsEqualTo(b));
}

TEST(KalvexAlias, ValueListTexts)
{
   EXPECT_EQ(Q({"a", "b c"}), KalvexAlias::GetAliasValuesFromString(" a , ,b c,"));
   EXPECT_STREQ("a, b", KalvexAlias::GetAliasValuesString(Q({"a", "", " b "})).Cstr());
   EXPECT_EQ(-1, KalvexAlias::CompareAliasValues(Q({"a"}), Q({"a", "b"})));
   EXPECT_EQ(1, KalvexAlias::CompareAliasValues(Q({"b"}), Q({"a", "z"})));
   EXPECT_EQ(0, KalvexAlias::CompareAliasValues(Q({"a"}), Q({"a"})));
}
