#ifndef VEXA_AUTOMATION_TRAJECTORYPLAYBACKTIMEBASE_H
#define VEXA_AUTOMATION_TRAJECTORYPLAYBACKTIMEBASE_H

#include <stdint.h>

#include "tessel/message/Message.h"
#include "tessel/util/Point.h"
#include "tessel/util/String.h"

namespace vexa {

// What-code of an archived time base ('TpTb').
constexpr tessel::uint32 TRAJECTORY_PLAYBACK_TIME_BASE_WHAT = 0x54705462;

// Bits of TrajectoryPlaybackTimeBase::flags.
enum : tessel::uint32
{
   TPTB_FLAG_IS_MOVING        = (1u << 0),
   TPTB_FLAG_IS_HELD          = (1u << 1),
   TPTB_FLAG_IS_ON_TRAJECTORY = (1u << 2),
   TPTB_FLAG_HAS_POINT        = (1u << 3),
};

// The clock of one spatial bus that moves along a trajectory: at a given
// system-clock time, how many nanoseconds into its trajectory the bus is.
// While moving, idx is the clock time at which the offset was zero at the
// current rate; while held, idx is the held offset. A small value type,
// copied freely and exchanged archived in a Message as the value of the
// bus's Bus Trajectory TimeBase control point.
//
// Clock arithmetic wraps instead of overflowing: an idx that is not set
// (INT64_MAX) is the caller's to test for.
class TrajectoryPlaybackTimeBase
{
public:
   TrajectoryPlaybackTimeBase() {Reset();}

   // Every field back to its default (no trajectory, not set, endless, rate 1).
   void Reset();

   tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Never fails: missing or mistyped fields keep their defaults.
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   tessel::String ToString() const;

   // Starts, restarts (a moving clock restarts from offset 0) or, at rate 0,
   // stops the clock at clock time (now).
   void Start(tessel::int64 now, float repCount, tessel::uint64 trajectoryLength, bool setDuration, bool restartAtEnd);

   // dur for (repCount) passes: endless for a negative or NaN count.
   void SetDurationFromRepCount(float repCount, tessel::int64 trajectoryLength);

   // The offset into the trajectory at clock time (now), not reduced modulo
   // the length; a negative offset is lifted into (0, trajectoryLength].
   tessel::int64 GetNanosecondOffsetAtTime(tessel::int64 now, tessel::uint64 trajectoryLength) const;

   // The largest whole multiple of (trajectoryLength) not above 2^43 - 1 ns,
   // used in place of an endless duration where a finite one is needed.
   tessel::uint64 GetInfiniteDurationForTrajectoryLength(tessel::uint64 trajectoryLength) const;

   // The trajectory time elapsed at clock time (t), scaled by the absolute
   // rate and clamped to dur.
   tessel::int64 GetScaledElapsedTime(tessel::int64 t) const;

   // The test every caller applies: moving, rate not 0, on a trajectory
   // without a fixed point, idx set and dur not yet run out at (t).
   bool IsPlayingAt(tessel::int64 t) const;

   // On a trajectory and without a fixed point.
   bool IsOnTrajectoryWithoutPoint() const {return (IsOnTrajectory())&&(!HasPoint());}

   float GetRate() const {return _rate;}
   float GetAbsoluteRate() const {return _absRate;}
   // Sets the rate and its absolute value together.
   void SetRate(float rate);

   bool IsMoving() const       {return (flags & TPTB_FLAG_IS_MOVING) != 0;}
   bool IsHeld() const         {return (flags & TPTB_FLAG_IS_HELD) != 0;}
   bool IsOnTrajectory() const {return (flags & TPTB_FLAG_IS_ON_TRAJECTORY) != 0;}
   bool HasPoint() const       {return (flags & TPTB_FLAG_HAS_POINT) != 0;}
   void SetFlag(tessel::uint32 bit, bool on) {if (on) flags |= bit; else flags &= ~bit;}

   bool operator==(const TrajectoryPlaybackTimeBase & rhs) const;
   bool operator!=(const TrajectoryPlaybackTimeBase & rhs) const {return !(*this == rhs);}

   tessel::int32 tid;        // the followed trajectory, -1 for none
   tessel::int64 idx;        // start time while moving, held offset otherwise; INT64_MAX: not set
   tessel::int64 dur;        // play-out duration in trajectory ns; INT64_MAX: endless
   tessel::int64 cTime;      // a clock time stamp kept for callers
   tessel::Point pt;         // the fixed position, valid only with TPTB_FLAG_HAS_POINT
   tessel::uint32 flags;     // TPTB_FLAG_*
   float odB;                // override level in dB; -1000.0: none

private:
   float _rate;
   float _absRate;
};

} // namespace vexa

#endif
