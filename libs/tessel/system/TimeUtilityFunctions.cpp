#include "tessel/system/TimeUtilityFunctions.h"

#include <atomic>
#include <ctime>
#include <sys/select.h>
#include <sys/time.h>

namespace tessel {

// Ticks of the monotonic counter convert to nanoseconds as
// ticks * numerator / denominator. CLOCK_MONOTONIC already counts nanoseconds,
// so the ratio read here is 1:1; keeping the ratio leaves room for a coarser
// tick source without touching the callers. A zero denominator means "not read
// yet". Two threads may read it lazily at once; both store the same values, and
// the denominator is published last so that a reader never sees a half-set pair.
static std::atomic<uint32> _clockRatioNumerator(0);
static std::atomic<uint32> _clockRatioDenominator(0);

static int64 _perProcessRunTimeOffset = 0;

static const uint64 MICROS_PER_SECOND = 1000000;
static const uint64 MICROS_PER_DAY    = 86400 * MICROS_PER_SECOND;

void InitClockFrequency()
{
   struct timespec res;
   if (clock_getres(CLOCK_MONOTONIC, &res) != 0) AssertionFailed(__FILE__, __LINE__, "clock_getres(CLOCK_MONOTONIC) failed!");
   _clockRatioNumerator.store(1, std::memory_order_relaxed);
   _clockRatioDenominator.store(1, std::memory_order_release);
}

uint64 GetRunTime64()
{
   uint32 denom = _clockRatioDenominator.load(std::memory_order_acquire);
   if (denom == 0)
   {
      InitClockFrequency();
      denom = _clockRatioDenominator.load(std::memory_order_acquire);
   }
   const uint32 numer = _clockRatioNumerator.load(std::memory_order_relaxed);

   struct timespec ts;
   (void) clock_gettime(CLOCK_MONOTONIC, &ts);  // cannot fail once clock_getres() succeeded
   const uint64 ticks = (((uint64)ts.tv_sec) * 1000000000ULL) + ((uint64)ts.tv_nsec);

   // Unsigned arithmetic throughout: the product and the offset wrap modulo 2^64.
   return ((ticks * numer) / ((uint32)(denom * 1000u))) + ((uint64)_perProcessRunTimeOffset);
}

void SetPerProcessRunTime64Offset(int64 offset) {_perProcessRunTimeOffset = offset;}

int64 GetPerProcessRunTime64Offset() {return _perProcessRunTimeOffset;}

status_t Snooze64(uint64 micros)
{
   if (micros == TIME_FOREVER)
   {
      while (Snooze64(MICROS_PER_DAY).IsOK()) {/* empty */}
      return B_ERROR;
   }

   struct timeval waitTime;
   waitTime.tv_sec  = (time_t)(micros / MICROS_PER_SECOND);
   waitTime.tv_usec = (suseconds_t)(micros % MICROS_PER_SECOND);
   return (select(0, nullptr, nullptr, nullptr, &waitTime) < 0) ? B_ERRNO : B_NO_ERROR;
}

uint64 GetCurrentTime64(uint32 timeType)
{
   struct timeval tv;
   (void) gettimeofday(&tv, nullptr);
   const uint64 now = (((uint64)tv.tv_sec) * MICROS_PER_SECOND) + ((uint64)tv.tv_usec);
   if (timeType != TIME_TYPE_LOCAL) return now;

   // The UTC fields read back as local standard time give the zone's offset
   // from UTC; daylight-saving time adds its hour on top.
   const time_t secondsNow = time(nullptr);
   struct tm fields;
   if (gmtime_r(&secondsNow, &fields) == nullptr) return now;
   const time_t asLocal = mktime(&fields);
   if (asLocal == (time_t)-1) return now;  // no offset could be found: a UTC reading beats a wrong one

   int64 offsetMicros = ((int64)(secondsNow - asLocal)) * (int64)MICROS_PER_SECOND;
   if (fields.tm_isdst > 0) offsetMicros += 3600 * (int64)MICROS_PER_SECOND;
   return now + (uint64)offsetMicros;
}

} // namespace tessel
