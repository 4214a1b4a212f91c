#include <gtest/gtest.h>

#include "tessel/util/CPULoadMeter.h"

using namespace tessel;

TEST(CPULoadMeter, ArithmeticFollowsTheTickDeltas)
{
   CPULoadMeter m;
   EXPECT_FLOAT_EQ(m.CalculateCPULoad(50, 200), 0.75f);
   EXPECT_FLOAT_EQ(m.CalculateCPULoad(150, 300), 0.0f);   // all 100 new ticks idle
   EXPECT_FLOAT_EQ(m.CalculateCPULoad(150, 300), 1.0f);   // no advance counts as no idle time
   EXPECT_FLOAT_EQ(m.CalculateCPULoad(175, 400), 0.75f);
}

TEST(CPULoadMeter, ReadsTheHostCounters)
{
   uint64 idle = 0, total = 0;
   EXPECT_TRUE(CPULoadMeter::ParseProcStat("cpu  10 2 8 70 10 0 0 0 0 0\ncpu0 1 2 3 4\n", idle, total));
   EXPECT_EQ(idle, 80u);
   EXPECT_EQ(total, 100u);
   EXPECT_FALSE(CPULoadMeter::ParseProcStat("cpu0 1 2 3 4\n", idle, total));
   EXPECT_FALSE(CPULoadMeter::ParseProcStat("cpu  1 2\n", idle, total));

   CPULoadMeter m;
   const float first = m.GetCPULoad();
   EXPECT_GE(first, 0.0f);
   EXPECT_LE(first, 1.0f);
   const float second = m.GetCPULoad();
   EXPECT_GE(second, 0.0f);
   EXPECT_LE(second, 1.0f);
}
