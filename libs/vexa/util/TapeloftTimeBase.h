#ifndef VEXA_UTIL_TAPELOFTTIMEBASE_H
#define VEXA_UTIL_TAPELOFTTIMEBASE_H

// The playback time-base word: one int64 that holds either a start time
// (positive: the moment the position was 0, so position = now - value) or a
// stopped position (zero or negative: position = -value), together with one
// flag bit, stored by inverting bit 62 so that both kinds of time keep their sign.

#include "tessel/util/TesselSupport.h"

namespace vexa {

enum {
   TIMEBASE_MODE_STOP = 0,     // stopped at position 0
   TIMEBASE_MODE_PAUSE,        // stopped at the current position
   TIMEBASE_MODE_RUN,          // running on from the current position, flag cleared
   TIMEBASE_MODE_RUN_FLAGGED   // the same with the flag set
};

tessel::int64 EncodeTapeloftTimeBase(tessel::int64 time, bool flag);
void DecodeTapeloftTimeBase(tessel::int64 value, tessel::int64 & time, bool & flag);

// (value) changed by (mode) at the moment (now). Unless (keepFlag), the run
// modes set the flag (to mode == TIMEBASE_MODE_RUN_FLAGGED). With (pause), and
// either (keepFlag) or a run mode, the word stops at the current position;
// otherwise stop, pause and run act as named and any other mode keeps the time.
tessel::int64 AdjustTapeloftTimeBaseValue(tessel::int64 value, tessel::uint32 mode, bool pause, bool keepFlag, tessel::int64 now);

} // namespace vexa

#endif
