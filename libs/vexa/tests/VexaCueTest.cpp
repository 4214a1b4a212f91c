#include <gtest/gtest.h>

#include "vexa/db/VexaCue.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(VexaCue, FlagsAreWrittenUnlessZeroAndRestoreToZeroWhenMissing)
{
   VexaCue cue;
   MessageRef msg = GetDBObjectArchive(cue);
   int32 flags = 0;
   ASSERT_TRUE(msg->FindInt32("c_flags", 0, flags).IsOK());
   EXPECT_EQ(flags, 1);

   cue.SetFlags(0);
   msg = GetDBObjectArchive(cue);
   EXPECT_EQ(msg->GetNumValuesInName("c_flags"), 0u);

   VexaCue back;
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetFlags(), 0u);
   EXPECT_TRUE(back.ToReportString().EndsWith("Overlap: No\n"));
   back.SetFlags(1);
   EXPECT_TRUE(back.ToReportString().EndsWith("Overlap: Yes\n"));
}

// The summary belongs to the database: ignored by equality, dropped by a copy,
// but part of the checksum.
TEST(VexaCue, ChannelSummaryIsNotComparedNorCopied)
{
   VexaCue a, b;
   b.SetChannelSummary(",1:2");
   EXPECT_TRUE(a.IsEqualTo(b));
   EXPECT_NE(a.CalculateChecksum(), b.CalculateChecksum());

   VexaCue copy(b);
   EXPECT_TRUE(copy.GetChannelSummary().IsEmpty());
   EXPECT_EQ(copy.ToString(), "VexaCue: name=[] flags=[1] tltdChans=[]");
}

TEST(VexaCueEntry, NewEntryWritesOnlyItsDelay)
{
   VexaCueEntry e;
   MessageRef msg = GetDBObjectArchive(e);
   EXPECT_EQ(msg->GetNumNames(), 1u);
   int32 delay = 0;
   ASSERT_TRUE(msg->FindInt32("ce_delay", 0, delay).IsOK());
   EXPECT_EQ(delay, 1000);

   e.SetAutoFollowDelay(0);
   msg = GetDBObjectArchive(e);
   EXPECT_EQ(msg->GetNumNames(), 0u);

   // A missing delay restores as 0, not as a new entry's 1000.
   VexaCueEntry back;
   ASSERT_TRUE(back.SetFromArchive(Message()).IsOK());
   EXPECT_EQ(back.GetAutoFollowDelay(), 0);
   EXPECT_EQ(back.GetCueID(), -1);
   EXPECT_TRUE(back.GetTrackFromTop());
}

TEST(VexaCueEntry, BoolsAreWrittenOnlyAwayFromTheirDefaults)
{
   VexaCueEntry e;
   e.SetIncludeRecallDuration(true);
   e.SetTrackFromTop(false);
   MessageRef msg = GetDBObjectArchive(e);
   bool b = false;
   ASSERT_TRUE(msg->FindBool("ce_ard", 0, b).IsOK());
   EXPECT_TRUE(b);
   ASSERT_TRUE(msg->FindBool("ce_tft", 0, b).IsOK());
   EXPECT_FALSE(b);

   // "ce_tft" stored as true (never written so, but possible) still reads as on.
   Message m;
   ASSERT_TRUE(m.AddBool("ce_tft", true).IsOK());
   ASSERT_TRUE(m.AddBool("ce_ard", false).IsOK());
   VexaCueEntry back;
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_TRUE(back.GetTrackFromTop());
   EXPECT_FALSE(back.GetIncludeRecallDuration());
}

TEST(VexaCueEntry, TrackFromTopOffAdds777ToTheChecksum)
{
   VexaCueEntry on, off;
   off.SetTrackFromTop(false);
   EXPECT_EQ(off.CalculateChecksum() - on.CalculateChecksum(), 777u);
   EXPECT_FALSE(on.IsEqualTo(off));
}

TEST(VexaCueEntry, RestoreAcceptsWhatCodeZeroAndRefusesACue)
{
   VexaCueEntry e;
   e.SetCueID(5);
   Message m(VEXA_DBOBJECT_TYPE_CUE);
   ASSERT_TRUE(m.AddInt32("ce_cueid", 9).IsOK());
   EXPECT_EQ(e.SetFromArchive(m), B_ERROR);
   EXPECT_EQ(e.GetCueID(), 5);
   m.what = 0;
   ASSERT_TRUE(e.SetFromArchive(m).IsOK());
   EXPECT_EQ(e.GetCueID(), 9);
}

TEST(VexaCueEntry, TextForms)
{
   VexaCueEntry e;
   e.SetCueID(4);
   e.SetTimeStamp(0xFFFFFFFF);
   EXPECT_EQ(e.ToString(), "VexaCueEntry: name=[] cueID=[4] timeStampFrames=[4294967295] autoFollowID=[-1] autoFollowDelay=[1000] triggerMode=[0] includeRecallDuration=false trackFromTop=true");
   e.SetName("x");
   EXPECT_EQ(e.ToReportString(), "");

   const struct {int32 mode; const char * text;} triggers[] = {{0, "Manual"}, {1, "Obsolete"}, {2, "TC-Fwd ONLY"}, {3, "Time Code"}, {4, "???"}, {-1, "???"}};
   for (const auto & t : triggers) EXPECT_EQ(VexaCueEntry::MakeTriggerString(t.mode), t.text) << t.mode;

   const struct {int32 delay; bool fromEnd; const char * text;} waits[] = {
      {1500, false, "1.50s"}, {-250, true, "End-0.25s"}, {-250, false, "0.25s"}, {0, false, "0.00s"}, {0, true, "End"}, {2000, true, "End+2.00s"},
   };
   for (const auto & w : waits) EXPECT_EQ(VexaCueEntry::MakeAutoFollowWaitTimeString(w.delay, w.fromEnd), w.text) << w.delay;
}

} // namespace
