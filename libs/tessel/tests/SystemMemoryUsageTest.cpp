#include "tessel/util/SystemMemoryUsage.h"

#include <gtest/gtest.h>

using namespace tessel;

TEST(SystemMemoryUsage, IsAFractionOfOne)
{
   const float used = GetSystemMemoryUsagePercentage();
   EXPECT_GT(used, 0.0f);
   EXPECT_LE(used, 1.0f);
}
