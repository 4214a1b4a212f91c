#ifndef TESSEL_SYSTEM_TIMEUTILITYFUNCTIONS_H
#define TESSEL_SYSTEM_TIMEUTILITYFUNCTIONS_H

// The library's two clocks and its one way to sleep. Every time and duration is
// an unsigned 64-bit count of microseconds. The run time is monotonic and is
// what intervals, time-outs and timed callbacks are measured with; the current
// time is the wall clock, counted from 1970-01-01 00:00:00 UTC.

#include "tessel/util/TesselSupport.h"

namespace tessel {

// No limit, or never, wherever a time or a duration is taken.
static constexpr uint64 TIME_FOREVER = 0xFFFFFFFFFFFFFFFFULL;

// Time types for GetCurrentTime64() and the time-stamp conversions. Any value
// other than TIME_TYPE_LOCAL is read as TIME_TYPE_UTC.
enum {
   TIME_TYPE_UTC = 0,
   TIME_TYPE_LOCAL = 1
};

// Reads the monotonic clock's tick-to-nanosecond ratio. Called by the time
// set-up object at start-up, and by GetRunTime64() on first use if nobody did.
// A clock that cannot be read is a fatal assertion.
void InitClockFrequency();

// Monotonic run time in microseconds from an arbitrary start, plus the
// per-process offset. Once the tick ratio is known this is one clock read, one
// multiplication and one division: no allocation, no lock.
uint64 GetRunTime64();

// Sets the signed offset (microseconds) added to every run-time reading. The
// offset is a plain variable: set it before other threads read the clock.
void SetPerProcessRunTime64Offset(int64 offset);

// Returns the offset set by SetPerProcessRunTime64Offset() (0 by default).
int64 GetPerProcessRunTime64Offset();

// Blocks the calling thread for the given number of microseconds. Returns
// B_NO_ERROR after the full time, or the errno status when the wait failed;
// a signal delivered to the thread ends the wait early with the EINTR text, and
// the rest of the time is not slept. 0 returns at once. TIME_FOREVER sleeps a
// day at a time until a step fails, and then returns B_ERROR.
status_t Snooze64(uint64 micros);

// Wall-clock microseconds since 1970-01-01 00:00:00 UTC. With TIME_TYPE_LOCAL
// the reading is shifted by the local zone's offset from UTC, plus one hour
// while daylight-saving time is in effect.
uint64 GetCurrentTime64(uint32 timeType = TIME_TYPE_UTC);

} // namespace tessel

#endif
