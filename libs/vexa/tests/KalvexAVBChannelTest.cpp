#include <gtest/gtest.h>

#include "vexa/db/config/KalvexAVBChannel.h"

using namespace tessel;
using namespace vexa;

TEST(KalvexAVBChannel, CanonicalNames)
{
   EXPECT_STREQ("Stage.Input-3", GetCanonicalNameForAVBChannel("Stage", 1, 2).Cstr());
   EXPECT_STREQ("FOH.Stage.Input-3", GetCanonicalNameForAVBChannel("FOH", "Stage", 1, 2).Cstr());
   EXPECT_STREQ("Stage.Input-3", GetCanonicalNameForAVBChannel("", "Stage", 1, 2).Cstr());
   EXPECT_STREQ("Mod.Unknown-1", GetCanonicalNameForAVBChannel("Mod", 5, 0).Cstr());

   const struct {const char * name; bool ok; const char * system; const char * module; uint32 category, index;} cases[] = {
      {"Stage.Input-3", true, "", "Stage", 1, 2}, {"Stage.OUTPUT-72", true, "", "Stage", 2, 71},
      {"Stage.none-1", true, "", "Stage", 0, 0}, {"Stage.Input-7b", true, "", "Stage", 1, 6},
      {".Input-1", true, "", "", 1, 0}, {"A.B.C.Input-1", true, "A", "C", 1, 0},
      {"Stage-Left.Input-1", true, "", "Stage-Left", 1, 0}, {"FOH.Stage.Input-3", true, "FOH", "Stage", 1, 2},
      {"Stage.Input-0", false, "", "", 0, 0}, {"Stage.Input-73", false, "", "", 0, 0}, {"Stage.Input-x", false, "", "", 0, 0},
      {"Stage.Aux-1", false, "", "", 0, 0}, {"Stage", false, "", "", 0, 0}, {"Stage.", false, "", "", 0, 0}, {"", false, "", "", 0, 0},
      {"Mod.Unknown-1", false, "", "", 0, 0}, {"Stage.Input-99999999999", false, "", "", 0, 0},
   };
   for (const auto & c : cases)
   {
      String system("s?"), module("m?");
      uint32 category = 99, index = 99;
      EXPECT_EQ(c.ok, ParseCanonicalAVBChannelName(c.name, system, module, category, index).IsOK()) << c.name;
      if (!c.ok) continue;
      EXPECT_STREQ(c.system, system.Cstr()) << c.name;
      EXPECT_STREQ(c.module, module.Cstr()) << c.name;
      EXPECT_EQ(c.category, category) << c.name;
      EXPECT_EQ(c.index, index) << c.name;
   }
}

TEST(KalvexAVBChannel, FullyQualifiedPaths)
{
   const String prefix = GetAVBChannelPathPrefix();
   EXPECT_EQ(prefix + ".S.X.Input-2", GetFullyQualifiedAVBChannelPath("S", "M", "X.Input-2"));
   EXPECT_EQ(prefix + ".S.M.Input-2", GetFullyQualifiedAVBChannelPath("S", "M", "Input-2"));
   EXPECT_EQ(prefix + ".S.M.<unspecified>", GetFullyQualifiedAVBChannelPath("S", "M", ""));
   EXPECT_EQ(prefix + "..M.Input-2", GetFullyQualifiedAVBChannelPath("", "M", "Input-2"));
   EXPECT_STREQ("c.d.e.f.g.h", GetFullyQualifiedAVBChannelPath("S", "M", "a.b.c.d.e.f.g.h").Cstr());

   String clause("unchanged");
   ASSERT_EQ(B_NO_ERROR, ParseClauseFromFullyQualifiedAVBChannelPath("c.d.e.f.g.h", 5, clause));
   EXPECT_STREQ("h", clause.Cstr());
   EXPECT_EQ(B_ERROR, ParseClauseFromFullyQualifiedAVBChannelPath("c.d.e.f.g.h", 6, clause));
   EXPECT_STREQ("h", clause.Cstr());
   ASSERT_EQ(B_NO_ERROR, ParseClauseFromFullyQualifiedAVBChannelPath("..a..b", 1, clause));
   EXPECT_STREQ("b", clause.Cstr());
}

TEST(KalvexAVBChannel, Record)
{
   KalvexAVBChannel c;
   c.SetName("Stage.Input-1");
   Message archive;
   ASSERT_EQ(B_NO_ERROR, c.SaveToArchive(archive));
   EXPECT_EQ(1u, archive.GetNumValuesInName("avb_c"));  // written even when 0
   c.SetBits(0x0D);
   Message full;
   ASSERT_EQ(B_NO_ERROR, c.SaveToArchive(full));
   KalvexAVBChannel back;
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(full));
   EXPECT_TRUE(c.IsEqualTo(back));
   EXPECT_EQ(c.CalculateChecksum(), back.CalculateChecksum());
   EXPECT_STREQ("AVBChannel:  channelName=[Stage.Input-1] bits=d", back.ToString().Cstr());

   Message bare(VEXA_DBOBJECT_TYPE_KALVEX_AVB_CHANNEL);
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(bare));
   EXPECT_EQ(0u, back.GetBits());
}
