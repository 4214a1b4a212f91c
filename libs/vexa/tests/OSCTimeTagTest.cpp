#include <gtest/gtest.h>

#include <ctime>

#include "vexa/osc/OSCTimeTag.h"

using namespace tessel;
using namespace vexa;

namespace {

OSCTimeTag FromTimeVal(time_t sec, suseconds_t usec, int minutesWest = 0, int dst = 0)
{
   struct timeval tv;
   tv.tv_sec = sec;
   tv.tv_usec = usec;
   struct timezone tz;
   tz.tz_minuteswest = minutesWest;
   tz.tz_dsttime = dst;
   return OSCTT_TimeFromTimeVal(tv, tz);
}

TEST(OSCTimeTag, PlusSecondsMovesByFractionsOfTwoToThe32)
{
   EXPECT_EQ(OSCTT_PlusSeconds(0x100000000ULL, 0.5f), 0x180000000ULL);
   EXPECT_EQ(OSCTT_PlusSeconds(0x500000000ULL, -1.0f), 0x400000000ULL);
   EXPECT_EQ(OSCTT_PlusSeconds(7, 0.0f), 7u);
   (void) OSCTT_PlusSeconds(7, 1e30f);   // saturates instead of being undefined
}

TEST(OSCTimeTag, FractionComesFromMicroseconds)
{
   EXPECT_EQ(FromTimeVal(0, 500000), (OSC_NTP_UNIX_EPOCH_OFFSET << 32) | 2147500000ULL);
   EXPECT_EQ(FromTimeVal(0, 999999) & 0xFFFFFFFFULL, 0xFFFFFFFFULL);
   EXPECT_GE(FromTimeVal(0, 999999), FromTimeVal(0, 999000));
}

// Time tags used to be shifted by the local zone and daylight saving, so two
// machines in different zones disagreed about when a bundle was due.
TEST(OSCTimeTag, TimeTagsAreUTCWhateverTheZone)
{
   EXPECT_EQ(FromTimeVal(1000, 0, 300, 1), FromTimeVal(1000, 0));
   EXPECT_EQ(FromTimeVal(1000, 0) >> 32, 1000 + OSC_NTP_UNIX_EPOCH_OFFSET);

   const uint64 before = static_cast<uint64>(time(nullptr)) + OSC_NTP_UNIX_EPOCH_OFFSET;
   const uint64 now = OSCTT_CurrentTime() >> 32;
   EXPECT_GE(now, before & 0xFFFFFFFFULL);
   EXPECT_LE(now, (before + 2) & 0xFFFFFFFFULL);
}

TEST(OSCTimeTag, ComparesUnsigned)
{
   EXPECT_EQ(OSCTT_Compare(1, 2), -1);
   EXPECT_EQ(OSCTT_Compare(2, 2), 0);
   EXPECT_EQ(OSCTT_Compare(OSCTT_BiggestPossibleTimeTag(), OSCTT_Immediately()), 1);
}

} // namespace
