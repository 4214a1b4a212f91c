#include <gtest/gtest.h>

#include <vector>

#include "vexa/util/WindowedMaxHistory.h"

using namespace tessel;
using namespace vexa;

namespace {

const uint64 FOREVER = ~((uint64) 0);

std::vector<std::pair<uint64, float> > Held(const WindowedMaxHistory & h)
{
   std::vector<std::pair<uint64, float> > ret;
   for (uint32 i = 0; i < h.GetNumEvents(); i++) ret.push_back(std::make_pair(h.GetEventAt(i).when, h.GetEventAt(i).value));
   return ret;
}

float MaxAt(WindowedMaxHistory & h, uint64 now)
{
   float v = 12345.0f;
   EXPECT_TRUE(h.GetMaxValue(now, v, nullptr).IsOK()) << now;
   return v;
}

} // anonymous namespace

TEST(WindowedMaxHistory, EventsLeaveTheWindowOnceSuperseded)
{
   for (uint64 lastQuery : {115u, 120u, 200u})
   {
      WindowedMaxHistory h;
      ASSERT_TRUE(h.SetWindowSize(64, 100).IsOK());
      h.AddEvent(0, -20); h.AddEvent(10, -5); h.AddEvent(20, -30);
      EXPECT_EQ(-5.0f, MaxAt(h, 50));
      EXPECT_EQ((lastQuery < 120) ? -5.0f : -30.0f, MaxAt(h, lastQuery)) << lastQuery;
   }
}

TEST(WindowedMaxHistory, AFullBufferMergesItsTwoOldestEvents)
{
   const struct {float a, b; std::vector<std::pair<uint64, float> > held;} cases[] = {
      {9, 3, {{1, 9}, {2, 5}}},   // the louder oldest survives, stamped when it was superseded
      {3, 9, {{2, 9}, {2, 5}}},   // the quieter oldest is dropped
   };
   for (const auto & c : cases)
   {
      WindowedMaxHistory h;
      ASSERT_TRUE(h.SetWindowSize(2, 100).IsOK());
      h.AddEvent(0, c.a); h.AddEvent(1, c.b); h.AddEvent(2, 5);
      EXPECT_EQ(c.held, Held(h)) << c.a;
      EXPECT_EQ(9.0f, MaxAt(h, 2));
   }

   WindowedMaxHistory one;
   ASSERT_TRUE(one.SetWindowSize(1, 100).IsOK());   // raised to 2
   for (uint64 t = 0; t < 5; t++) one.AddEvent(t, (float) t);
   EXPECT_EQ(2u, one.GetNumEvents());
}

TEST(WindowedMaxHistory, AWindowWithoutEndKeepsTheRunningMaximum)
{
   WindowedMaxHistory h;
   ASSERT_TRUE(h.SetWindowSize(64, FOREVER).IsOK());
   h.AddEvent(0, -10); h.AddEvent(1, -3); h.AddEvent(2, -7);
   EXPECT_EQ(1u, h.GetNumEvents());
   EXPECT_EQ(-3.0f, MaxAt(h, 5));
   EXPECT_EQ(-3.0f, MaxAt(h, 1000000000));
}

TEST(WindowedMaxHistory, PeakStateAndEmptyHistory)
{
   WindowedMaxHistory h;
   float v = 1.5f;
   PeakTimeState st;
   EXPECT_TRUE(h.GetMaxValue(10, v, &st).IsError());   // never configured
   EXPECT_EQ(1.5f, v);
   EXPECT_EQ(FOREVER, st.time);

   ASSERT_TRUE(h.SetWindowSize(64, 100).IsOK());
   h.AddEvent(0, -6);
   ASSERT_TRUE(h.GetMaxValue(5, v, &st).IsOK());
   EXPECT_EQ(5u, st.time);
   ASSERT_TRUE(h.GetMaxValue(9, v, &st).IsOK());
   EXPECT_EQ(5u, st.time);   // same maximum: time kept
   h.AddEvent(10, -1);
   ASSERT_TRUE(h.GetMaxValue(11, v, &st).IsOK());
   EXPECT_EQ(11u, st.time);
   EXPECT_EQ(-1.0f, st.value);
}

TEST(WindowedMaxHistory, ManyEqualAndMixedValuesKeepTheTreeOrdered)
{
   WindowedMaxHistory h;
   ASSERT_TRUE(h.SetWindowSize(64, 1000000).IsOK());
   srand(7);
   std::vector<float> window;
   for (uint64 t = 0; t < 2000; t++)
   {
      const float v = (t % 3 == 0) ? -12.0f : (float) (rand() % 100 - 90);
      h.AddEvent(t, v);
      window.push_back(v);
      uint32 counter = 0;
      ASSERT_EQ(nullptr, h.FindDisorderedNode(h.GetRoot(), counter)) << t;
   }
   // Every slot is still in the tree: its walk counts all held events.
   uint32 counter = 0;
   (void) h.FindDisorderedNode(h.GetRoot(), counter);
   EXPECT_EQ(h.GetNumEvents(), counter);
}
