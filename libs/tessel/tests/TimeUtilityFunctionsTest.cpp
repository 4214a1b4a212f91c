#include "tessel/system/TimeUtilityFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>

using namespace tessel;

TEST(RunTime, SuccessiveReadingsNeverDecrease)
{
   uint64 prev = GetRunTime64();
   for (int i = 0; i < 10000; i++)
   {
      const uint64 now = GetRunTime64();
      ASSERT_GE(now, prev);
      prev = now;
   }
}

TEST(RunTime, PerProcessOffsetIsAddedToEveryReading)
{
   const uint64 before = GetRunTime64();
   SetPerProcessRunTime64Offset(5000000);
   EXPECT_EQ(GetPerProcessRunTime64Offset(), 5000000);
   const uint64 shifted = GetRunTime64();
   SetPerProcessRunTime64Offset(-1000000);
   const uint64 lowered = GetRunTime64();
   SetPerProcessRunTime64Offset(0);
   const uint64 after = GetRunTime64();

   EXPECT_GE(shifted - 5000000, before);
   EXPECT_LE(shifted - 5000000, after);
   EXPECT_GE(lowered + 1000000, before);
   EXPECT_LE(lowered + 1000000, after);
}

TEST(RunTime, CountsMicroseconds)
{
   // The run time and the wall clock advance at the same rate. On a busy
   // machine the thread may be preempted between reading one clock and the
   // other, so each wall-clock reading is bracketed by two run-time readings
   // and the time spent between them widens the allowed difference.
   const uint64 run0 = GetRunTime64();
   const uint64 wall0 = GetCurrentTime64(TIME_TYPE_UTC);
   const uint64 gap0 = GetRunTime64() - run0;
   ASSERT_EQ(Snooze64(200000), B_NO_ERROR);
   const uint64 run1 = GetRunTime64();
   const uint64 wall1 = GetCurrentTime64(TIME_TYPE_UTC);
   const uint64 gap1 = GetRunTime64() - run1;
   const int64 runElapsed  = (int64)(run1 - run0);
   const int64 wallElapsed = (int64)(wall1 - wall0);
   EXPECT_GE(runElapsed, 200000);
   EXPECT_NEAR(runElapsed, wallElapsed, 50000 + gap0 + gap1);
}

TEST(Snooze, ZeroReturnsAtOnceAndOtherTimesSleepAtLeastThatLong)
{
   EXPECT_EQ(Snooze64(0), B_NO_ERROR);

   // More than one second exercises the split into seconds and microseconds.
   const uint64 start = GetRunTime64();
   EXPECT_EQ(Snooze64(1050000), B_NO_ERROR);
   EXPECT_GE(GetRunTime64() - start, 1050000u);
}

static void IgnoreSignal(int) {/* empty */}

TEST(Snooze, SignalEndsTheWaitWithTheInterruptedCallText)
{
   struct sigaction sa = {}, old = {};
   sa.sa_handler = IgnoreSignal;
   sigemptyset(&sa.sa_mask);
   ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

   // Signal the sleeping thread until it has woken up; a signal that lands
   // before the wait starts is simply followed by another one.
   const pthread_t sleeper = pthread_self();
   std::atomic<bool> woken(false);
   std::thread signaller([&] {
      while (!woken.load())
      {
         pthread_kill(sleeper, SIGUSR1);
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
   });

   const uint64 start = GetRunTime64();
   const status_t ret = Snooze64(30 * 1000000ULL);
   const uint64 elapsed = GetRunTime64() - start;
   woken = true;
   signaller.join();
   sigaction(SIGUSR1, &old, nullptr);

   EXPECT_TRUE(ret.IsError());
   EXPECT_STREQ(ret.GetDescription(), strerror(EINTR));
   EXPECT_LT(elapsed, 30 * 1000000ULL);
}

TEST(CurrentTime, UnknownTimeTypesReadAsUTC)
{
   const uint64 utcBefore = ((uint64)time(nullptr)) * 1000000;
   const uint64 utc = GetCurrentTime64(TIME_TYPE_UTC);
   const uint64 other = GetCurrentTime64(7);
   const uint64 utcAfter = ((uint64)time(nullptr) + 1) * 1000000;

   EXPECT_GE(utc, utcBefore);
   EXPECT_LE(utc, other);
   EXPECT_LT(other, utcAfter);
}

// Sets a time zone for one test and puts the old one back afterwards.
class LocalTime : public testing::Test
{
protected:
   void SetUp() override
   {
      const char * tz = getenv("TZ");
      _hadTZ = (tz != nullptr);
      if (_hadTZ) _oldTZ = tz;
   }

   void TearDown() override
   {
      if (_hadTZ) setenv("TZ", _oldTZ.c_str(), 1);
             else unsetenv("TZ");
      tzset();
   }

   static int64 LocalMinusUTC(const char * zone)
   {
      setenv("TZ", zone, 1);
      tzset();
      const uint64 utc = GetCurrentTime64(TIME_TYPE_UTC);
      const uint64 local = GetCurrentTime64(TIME_TYPE_LOCAL);
      return (int64)(local - utc);
   }

private:
   bool _hadTZ = false;
   std::string _oldTZ;
};

TEST_F(LocalTime, ShiftsByTheZoneOffsetPlusTheDaylightHour)
{
   static const struct {const char * zone; int64 expectedMicros;} cases[] = {
      {"UTC0",                          0},
      {"<+02>-2",                       7200LL * 1000000},  // two hours east, no daylight saving
      {"<+01>-1<+02>,J1/0,J365/24",     7200LL * 1000000},  // one hour east, daylight saving all year
      {"<-05>5",                       -18000LL * 1000000}, // west of UTC: the reading is smaller
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c.zone);
      // The two readings are taken a moment apart.
      EXPECT_NEAR((double)LocalMinusUTC(c.zone), (double)c.expectedMicros, 1000000.0);
   }
}
