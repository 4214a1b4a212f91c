#include <gtest/gtest.h>

#include "tessel/util/HashFunctions.h"
#include "vexa/db/config/KalvexEventTrigger.h"
#include "vexa/db/config/KalvexVenue.h"

using namespace tessel;
using namespace vexa;

static Queue<String> Q(std::initializer_list<const char *> items)
{
   Queue<String> q;
   for (const char * i : items) (void) q.AddTail(i);
   return q;
}

TEST(KalvexEventTrigger, PatternTextsAndOrder)
{
   EXPECT_EQ(Q({"a", "b c"}), KalvexEventTrigger::GetPatternsFromString(" a , ,b c,"));
   EXPECT_STREQ("a, b", KalvexEventTrigger::GetPatternsString(Q({"a", "", " b "})).Cstr());
   EXPECT_LT(KalvexEventTrigger::ComparePatterns(Q({"p2"}), Q({"p10"})), 0);
   EXPECT_EQ(-1, KalvexEventTrigger::ComparePatterns(Q({"a"}), Q({"a", "b"})));
   EXPECT_EQ(0, KalvexEventTrigger::ComparePatterns(Q({"x1"}), Q({"x1"})));
}

TEST(KalvexEventTrigger, ArchiveAndTexts)
{
   KalvexEventTrigger t;
   t.SetName("go");
   Message bare;
   ASSERT_EQ(B_NO_ERROR, t.SaveToArchive(bare));
   for (const char * key : {"et_p", "et_cmd", "et_cat", "et_dbp"}) EXPECT_EQ(0u, bare.GetNumValuesInName(key)) << key;
   EXPECT_STREQ("[] -> [] Category=[]", t.ToString().Cstr());
   EXPECT_GE(t.ToReportString().IndexOf("Debounce:\t0mS\n"), 0);

   t.SetPatterns(Q({"cue/*", "fire"}));
   t.SetCommand("play 3");
   t.SetCategory("Show");
   t.SetDebounceMicros(1500);
   Message archive;
   ASSERT_EQ(B_NO_ERROR, t.SaveToArchive(archive));
   KalvexEventTrigger back;
   back.SetCommand("stale");
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
   EXPECT_TRUE(t.IsEqualTo(back));
   EXPECT_EQ(t.CalculateChecksum(), back.CalculateChecksum());
   EXPECT_STREQ("[cue/*, fire] -> [play 3] Category=[Show] Debounce=[1mS]", back.ToString().Cstr());
   EXPECT_STREQ("go/cue/*, fire/play 3/Show/1500", back.GetLikeness().Cstr());

   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(bare));
   EXPECT_TRUE(back.GetCommand().IsEmpty());
   EXPECT_EQ(0, back.GetDebounceMicros());
   EXPECT_EQ(0u, back.GetPatterns().GetNumItems());
}

TEST(KalvexVenue, DefaultsFactoryDefaultsAndChecksums)
{
   KalvexVenue v;
   v.SetName("Arena");
   Message bare;
   ASSERT_EQ(B_NO_ERROR, v.SaveToArchive(bare));
   for (const char * key : {"gv_sip", "gv_nclp", "gv_nb", "gv_na", "gv_nv", "gv_afb", "gv_vc"}) EXPECT_EQ(0u, bare.GetNumValuesInName(key)) << key;

   v.SetToFactoryDefaults();
   EXPECT_STREQ("Arena", v.GetName().Cstr());
   const uint64 expected = CalculateHashCode64("", 0, 0) + 113;
   EXPECT_EQ(expected, v.CalculateKalvexVenueChecksum());
   EXPECT_EQ(expected, v.GetVenueChecksum());

   v.SetSystemIP("10.0.0.2");
   v.SetAVBBits(0);
   Message archive;
   ASSERT_EQ(B_NO_ERROR, v.SaveToArchive(archive));
   int32 bits = 7;
   ASSERT_EQ(B_NO_ERROR, archive.FindInt32("gv_afb", 0, bits));
   EXPECT_EQ(0, bits);
   KalvexVenue back;
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
   EXPECT_TRUE(v.IsEqualTo(back));
   EXPECT_EQ(v.CalculateChecksum(), back.CalculateChecksum());
   EXPECT_EQ(16, back.GetNumAssigns());
   const String report = back.ToReportString();
   EXPECT_GE(report.IndexOf("Lattix Failover:\tDisabled\nSystem IP:\t10.0.0.2\n# Players:\t32\n# Buses:\t32\n# Assigns:\t16\n# VGroups:\t32\n"), 0) << report.Cstr();
   EXPECT_GE(back.ToString().IndexOf(" systemIP=[10.0.0.2] clp=[32] buses=[32] assigns=[16] vgroups=[32] vchk=["), 0);

   // The stored venue checksum is no part of equality but is of the record checksum.
   KalvexVenue other = back;
   other.SetVenueChecksum(back.GetVenueChecksum() + 1);
   EXPECT_TRUE(back.IsEqualTo(other));
   EXPECT_NE(back.CalculateChecksum(), other.CalculateChecksum());
}
