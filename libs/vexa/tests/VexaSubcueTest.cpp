#include <gtest/gtest.h>

#include <cmath>

#include "vexa/db/VexaSubcue.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(VexaSubcueEntry, DefaultWritesNothingAndRestoresDefaults)
{
   VexaSubcueEntry e;
   MessageRef msg = GetDBObjectArchive(e);
   EXPECT_EQ(msg->GetNumNames(), 0u);
   VexaSubcueEntry back;
   back.SetSubcueID(3);
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetSubcueID(), -1);
   EXPECT_EQ(back.GetWaitTime(), 0.0f);
   EXPECT_EQ(back.GetWaitTimeSuffix(), 0u);
}

TEST(VexaSubcueEntry, ZeroAndNaNWaitTimes)
{
   VexaSubcueEntry pos, neg, nan;
   neg.SetWaitTime(-0.0f);
   EXPECT_EQ(GetDBObjectArchive(neg)->GetNumNames(), 0u);
   EXPECT_EQ(neg.CalculateChecksum(), pos.CalculateChecksum());
   EXPECT_TRUE(neg.IsEqualTo(pos));

   nan.SetWaitTime(NAN);
   EXPECT_EQ(GetDBObjectArchive(nan)->GetNumValuesInName("se_wt"), 1u);
   EXPECT_FALSE(nan.IsEqualTo(nan));
}

TEST(VexaSubcueEntry, SuffixKeepsAll16Bits)
{
   VexaSubcueEntry e, back;
   e.SetWaitTimeSuffix(40000);
   ASSERT_TRUE(back.SetFromArchive(*GetDBObjectArchive(e)).IsOK());
   EXPECT_EQ(back.GetWaitTimeSuffix(), 40000u);
   EXPECT_EQ(back.CalculateChecksum(), e.CalculateChecksum());
}

TEST(VexaSubcueEntry, WaitTimeText)
{
   const struct {float seconds; uint16 suffix; const char * text;} table[] = {
      {2.5f, 0, "2.5s"}, {1.0f, 1, "1.0s (a)"}, {1.0f, 26, "1.0s (z)"}, {1.0f, 27, "1.0s (aa)"},
      {1.0f, 53, "1.0s (ba)"}, {1.0f, 702, "1.0s (zz)"}, {1.0f, 1000, "1.0s (zz)"},
   };
   for (const auto & t : table) EXPECT_EQ(VexaSubcueEntry::GetWaitTimeString(t.seconds, t.suffix), t.text) << t.text;

   // A huge value must not overrun the text buffer.
   EXPECT_TRUE(VexaSubcueEntry::GetWaitTimeString(3e38f, 702).HasChars());
}

TEST(VexaSubcueEntry, WaitTimeParse)
{
   const struct {const char * text; float seconds; uint16 suffix;} table[] = {
      {"12.5s (B)", 12.5f, 2}, {"3s (ab)", 3.0f, 28}, {"1500", 999.0f, 0}, {"-4s (c)", 0.0f, 3},
      {"7s (5)", 7.0f, 0}, {"2.5s", 2.5f, 0}, {"", 0.0f, 0}, {"abc", 0.0f, 0}, {"nan (a)", 0.0f, 1},
   };
   for (const auto & t : table)
   {
      float s = -1.0f;
      uint16 x = 99;
      VexaSubcueEntry::ParseWaitTimeFromString(t.text, s, x);
      EXPECT_FLOAT_EQ(s, t.seconds) << t.text;
      EXPECT_EQ(x, t.suffix) << t.text;
   }

   // Text made by GetWaitTimeString() parses back to the rounded seconds and the suffix.
   for (uint16 suffix : {0, 1, 26, 27, 300, 702})
   {
      for (float seconds : {0.0f, 0.04f, 12.27f, 998.96f})
      {
         float s;
         uint16 x;
         VexaSubcueEntry::ParseWaitTimeFromString(VexaSubcueEntry::GetWaitTimeString(seconds, suffix), s, x);
         EXPECT_NEAR(s, std::round(seconds * 10.0f) / 10.0f, 1e-4) << seconds;
         EXPECT_EQ(x, suffix);
      }
   }
}

TEST(VexaSubcueHeader, ArchiveAndTexts)
{
   VexaSubcueHeader h;
   MessageRef msg = GetDBObjectArchive(h);
   EXPECT_EQ(msg->GetNumNames(), 2u);   // the attribution items only

   // A type stored as a 16-bit integer is of the wrong type: type 0.
   Message m;
   ASSERT_TRUE(m.AddInt16("sc_type", 3).IsOK());
   h.SetSubcueType(1);
   ASSERT_TRUE(h.SetFromArchive(m).IsOK());
   EXPECT_EQ(h.GetSubcueType(), 0u);

   h.SetSubcueType(3);
   h.SetTypeString("Deck [A");
   EXPECT_EQ(h.ToString(), "VexaSubcueHeader: name=[] type=[3] typeString=[Deck [A]]");
   EXPECT_TRUE(h.ToReportString().EndsWith("Type:\tDeck [A\n"));
}

TEST(VexaSubcueEntry, RefusesAHeaderArchive)
{
   VexaSubcueHeader h;
   VexaSubcueEntry e;
   e.SetSubcueID(8);
   EXPECT_EQ(e.SetFromArchive(*GetDBObjectArchive(h)), B_ERROR);
   EXPECT_EQ(e.GetSubcueID(), 8);
   EXPECT_EQ(e.ToString(), "VexaSubcueEntry: name=[] subcueID=[8] waitTime=[0.0s]");
}

} // namespace
