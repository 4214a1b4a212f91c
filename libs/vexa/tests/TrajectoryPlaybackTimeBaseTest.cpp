#include <gtest/gtest.h>

#include <cmath>

#include "vexa/automation/TrajectoryPlaybackTimeBase.h"

using namespace tessel;
using namespace vexa;

namespace {

const int64 SEC = 1000000000LL;

TrajectoryPlaybackTimeBase Held(int64 offset, float rate)
{
   TrajectoryPlaybackTimeBase tb;
   tb.idx = offset;
   tb.SetRate(rate);
   return tb;
}

TEST(TrajectoryPlaybackTimeBase, ResetArchivesToTheBareMinimumAndBack)
{
   TrajectoryPlaybackTimeBase tb;
   Message m;
   ASSERT_TRUE(tb.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.what, 0x54705462u);
   EXPECT_EQ(m.GetNumNames(), 2u);
   int32 tid = 0; int64 t = 0;
   EXPECT_TRUE(m.FindInt32("tid", 0, tid).IsOK()); EXPECT_EQ(tid, -1);
   for (uint32 i = 0; i < 3; i++) {ASSERT_TRUE(m.FindInt64("t", i, t).IsOK()); EXPECT_EQ(t, INT64_MAX);}

   TrajectoryPlaybackTimeBase back = Held(5, 3.0f);
   back.flags = TPTB_FLAG_IS_MOVING;
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_EQ(back, TrajectoryPlaybackTimeBase());
   EXPECT_EQ(back.GetAbsoluteRate(), 1.0f);

   EXPECT_STREQ(tb.ToString().Cstr(), "TPTB:  tid=-1 isMoving=0 isHeld=0 isOnTrajectory=0 idx=9223372036854775807 dur=9223372036854775807 cTime=9223372036854775807 rate=1.000000 pt=(none) odB=-1000.000000");
}

TEST(TrajectoryPlaybackTimeBase, OptionalFieldsRoundTrip)
{
   TrajectoryPlaybackTimeBase tb;
   tb.tid = 7; tb.idx = 11; tb.dur = 22; tb.cTime = 33; tb.odB = -6.0f;
   tb.flags = TPTB_FLAG_IS_MOVING | TPTB_FLAG_IS_ON_TRAJECTORY | TPTB_FLAG_HAS_POINT;
   tb.pt = Point(1.5f, -2.0f);
   tb.SetRate(-2.0f);

   Message m;
   ASSERT_TRUE(tb.SaveToArchive(m).IsOK());
   float r = 0.0f;
   ASSERT_TRUE(m.FindFloat("r", 0, r).IsOK()); EXPECT_EQ(r, -2.0f);

   TrajectoryPlaybackTimeBase back;
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_EQ(back, tb);
   EXPECT_EQ(back.GetAbsoluteRate(), 2.0f);

   // A point at the origin is not written; a point without the flag is not read.
   tb.pt = Point();
   Message m2;
   ASSERT_TRUE(tb.SaveToArchive(m2).IsOK());
   EXPECT_TRUE(m2.GetInfo("p").IsError());
   Message m3;
   (void) m3.AddPoint("p", Point(4.0f, 5.0f));
   ASSERT_TRUE(back.SetFromArchive(m3).IsOK());
   EXPECT_EQ(back.pt, Point());
}

TEST(TrajectoryPlaybackTimeBase, StartResumesAndRestarts)
{
   // Held at 5 s, rate 2: resumes at 100 s with the start 2.5 s earlier.
   TrajectoryPlaybackTimeBase tb = Held(5 * SEC, 2.0f);
   tb.Start(100 * SEC, 1.0f, 10 * SEC, false, false);
   EXPECT_TRUE(tb.IsMoving());
   EXPECT_EQ(tb.idx, 97 * SEC + SEC / 2);
   EXPECT_EQ(tb.dur, INT64_MAX);
   EXPECT_EQ(tb.GetNanosecondOffsetAtTime(101 * SEC, 10 * SEC), 7 * SEC);

   // From offset 0 the duration follows the repeat count.
   TrajectoryPlaybackTimeBase a = Held(0, 1.0f);
   a.Start(0, 3.0f, 10 * SEC, false, false);
   EXPECT_EQ(a.dur, 30 * SEC);
   TrajectoryPlaybackTimeBase b = Held(0, 1.0f);
   b.Start(0, -1.0f, 10 * SEC, false, false);
   EXPECT_EQ(b.dur, INT64_MAX);

   // A moving clock restarts from 0 and recomputes the duration.
   a.Start(50 * SEC, 2.0f, 10 * SEC, false, false);
   EXPECT_EQ(a.idx, 50 * SEC);
   EXPECT_EQ(a.dur, 20 * SEC);

   // Held at the end: restartAtEnd starts over, otherwise play stays at the end.
   TrajectoryPlaybackTimeBase c = Held(20 * SEC, 1.0f);
   c.dur = 20 * SEC;
   TrajectoryPlaybackTimeBase d = c;
   c.Start(100 * SEC, 1.0f, 10 * SEC, false, true);
   EXPECT_EQ(c.idx, 100 * SEC);
   d.Start(100 * SEC, 1.0f, 10 * SEC, false, false);
   EXPECT_EQ(d.idx, 80 * SEC);
   EXPECT_EQ(d.dur, 20 * SEC);
   EXPECT_EQ(d.GetNanosecondOffsetAtTime(105 * SEC, 10 * SEC), 20 * SEC);

   // Rate 0 stops a moving clock.
   TrajectoryPlaybackTimeBase e = Held(0, 1.0f);
   e.Start(0, 1.0f, 10 * SEC, false, false);
   e.SetRate(0.0f);
   e.Start(3 * SEC, 1.0f, 10 * SEC, false, false);
   EXPECT_FALSE(e.IsMoving());
   EXPECT_EQ(e.idx, 0);
}

TEST(TrajectoryPlaybackTimeBase, BackwardsOffsetsWrapIntoTheTrajectory)
{
   TrajectoryPlaybackTimeBase tb;
   tb.flags = TPTB_FLAG_IS_MOVING;
   tb.idx = 100 * SEC;
   tb.SetRate(-1.0f);
   struct Case {int64 now; int64 expected;};
   for (const Case & c : {Case{103 * SEC, 7 * SEC}, Case{100 * SEC, 10 * SEC}, Case{113 * SEC, 7 * SEC}, Case{120 * SEC, 10 * SEC}})
   {
      EXPECT_EQ(tb.GetNanosecondOffsetAtTime(c.now, 10 * SEC), c.expected) << c.now;
   }

   // An unset start does not overflow.
   TrajectoryPlaybackTimeBase unset;
   unset.flags = TPTB_FLAG_IS_MOVING;
   (void) unset.GetNanosecondOffsetAtTime(INT64_MIN, 10 * SEC);
   unset.SetRate(std::nanf(""));
   (void) unset.GetNanosecondOffsetAtTime(5, 10 * SEC);
}

TEST(TrajectoryPlaybackTimeBase, InfiniteDurationAndRepCount)
{
   TrajectoryPlaybackTimeBase tb;
   EXPECT_EQ(tb.GetInfiniteDurationForTrajectoryLength(0), 8796093022207ULL);
   EXPECT_EQ(tb.GetInfiniteDurationForTrajectoryLength(1000000000ULL), 8796000000000ULL);

   tb.SetDurationFromRepCount(std::nanf(""), 10);
   EXPECT_EQ(tb.dur, INT64_MAX);
   tb.SetDurationFromRepCount(2.5f, 10 * SEC);
   EXPECT_EQ(tb.dur, 25 * SEC);
}

TEST(TrajectoryPlaybackTimeBase, PlayingTest)
{
   TrajectoryPlaybackTimeBase tb;
   tb.flags = TPTB_FLAG_IS_MOVING | TPTB_FLAG_IS_ON_TRAJECTORY;
   tb.idx = 10 * SEC;
   tb.dur = 30 * SEC;
   EXPECT_TRUE(tb.IsPlayingAt(39 * SEC));
   EXPECT_FALSE(tb.IsPlayingAt(40 * SEC));
   tb.SetFlag(TPTB_FLAG_HAS_POINT, true);
   EXPECT_FALSE(tb.IsPlayingAt(20 * SEC));
}

} // namespace
