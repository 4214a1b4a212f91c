#include "vexa/osc/OSCTimeTag.h"

#include <cmath>

using namespace tessel;

namespace vexa {

OSCTimeTag OSCTT_PlusSeconds(OSCTimeTag tt, float seconds)
{
   const float offset = seconds * 4294967296.0f;

   // Out-of-range or not-a-number offsets saturate instead of being undefined.
   int64 delta;
   if (std::isnan(offset)) delta = 0;
   else if (offset >= 9.2233720e18f) delta = INT64_MAX;
   else if (offset <= -9.2233720e18f) delta = INT64_MIN;
   else delta = static_cast<int64>(offset);
   return tt + static_cast<uint64>(delta);
}

OSCTimeTag OSCTT_TimeFromTimeVal(const struct timeval & tv, const struct timezone & /*tz*/)
{
   // A time tag is UTC; the zone only tells how a person's clock differs from it.
   const uint32 seconds = static_cast<uint32>(static_cast<uint64>(tv.tv_sec) + OSC_NTP_UNIX_EPOCH_OFFSET);
   uint64 fraction = static_cast<uint64>((tv.tv_usec > 0) ? tv.tv_usec : 0) * 4295;
   if (fraction > 0xFFFFFFFFULL) fraction = 0xFFFFFFFFULL;
   return (static_cast<uint64>(seconds) << 32) | fraction;
}

OSCTimeTag OSCTT_CurrentTime()
{
   struct timeval tv;
   struct timezone tz;
   memset(&tz, 0, sizeof(tz));
   (void) gettimeofday(&tv, nullptr);
   return OSCTT_TimeFromTimeVal(tv, tz);
}

} // namespace vexa
