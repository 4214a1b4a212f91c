#ifndef VEXA_OSC_OSCTIMETAG_H
#define VEXA_OSC_OSCTIMETAG_H

// OSC time tags: NTP time, seconds since 1 January 1900 (UTC) in the high 32
// bits and the fraction of a second (units of 2^-32 s) in the low 32 bits.
// The value 1 means "immediately"; all ones is the largest time tag.

#include <sys/time.h>

#include "tessel/util/TesselSupport.h"

namespace vexa {

typedef tessel::uint64 OSCTimeTag;

// Seconds from 1 January 1900 to 1 January 1970.
constexpr tessel::uint64 OSC_NTP_UNIX_EPOCH_OFFSET = 2208988800ULL;

inline OSCTimeTag OSCTT_Immediately() {return 1;}
inline OSCTimeTag OSCTT_BiggestPossibleTimeTag() {return ~static_cast<OSCTimeTag>(0);}

// -1, 0 or 1 as (a) is before, equal to or after (b).
inline int OSCTT_Compare(OSCTimeTag a, OSCTimeTag b) {return (a < b) ? -1 : ((a > b) ? 1 : 0);}

// The tag moved by (seconds), which may be negative. The offset is computed
// in single precision and truncated toward zero.
OSCTimeTag OSCTT_PlusSeconds(OSCTimeTag tt, float seconds);

// The current wall-clock time as a time tag (UTC).
OSCTimeTag OSCTT_CurrentTime();

// The time tag of a time of day. Time tags are UTC, so (tz) is accepted for
// the callers' convenience and does not shift the result.
OSCTimeTag OSCTT_TimeFromTimeVal(const struct timeval & tv, const struct timezone & tz);

} // namespace vexa

#endif
