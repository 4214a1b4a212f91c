#include "vexa/automation/TrajectoryPlaybackTimeBase.h"

#include <cmath>
#include <cstdio>

#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

namespace {

const float NO_OVERRIDE_DB = -1000.0f;
const uint64 INFINITE_DURATION_LIMIT = (1ULL << 43) - 1;

// Clock differences wrap (two's complement) instead of overflowing.
int64 WrapSub(int64 a, int64 b) {return static_cast<int64>(static_cast<uint64>(a) - static_cast<uint64>(b));}

} // namespace

void TrajectoryPlaybackTimeBase :: Reset()
{
   tid     = -1;
   idx     = INT64_MAX;
   dur     = INT64_MAX;
   cTime   = INT64_MAX;
   _rate   = 1.0f;
   _absRate = 1.0f;
   pt      = Point();
   flags   = 0;
   odB     = NO_OVERRIDE_DB;
}

void TrajectoryPlaybackTimeBase :: SetRate(float rate)
{
   _rate    = rate;
   _absRate = std::fabs(rate);
}

status_t TrajectoryPlaybackTimeBase :: SaveToArchive(Message & archive) const
{
   archive.what = TRAJECTORY_PLAYBACK_TIME_BASE_WHAT;
   status_t ret;
   if ((flags != 0)&&((ret = archive.AddInt32("f", static_cast<int32>(flags))).IsError())) return ret;
   if ((!(odB == NO_OVERRIDE_DB))&&((ret = archive.AddFloat("odb", odB)).IsError())) return ret;
   if ((HasPoint())&&(pt != Point())&&((ret = archive.AddPoint("p", pt)).IsError())) return ret;
   if ((ret = archive.AddInt32("tid", tid)).IsError()) return ret;
   if ((ret = archive.AddInt64("t", idx)).IsError())   return ret;
   if ((ret = archive.AddInt64("t", dur)).IsError())   return ret;
   if ((ret = archive.AddInt64("t", cTime)).IsError()) return ret;
   if ((!(_rate == 1.0f))&&((ret = archive.AddFloat("r", _rate)).IsError())) return ret;
   return B_NO_ERROR;
}

status_t TrajectoryPlaybackTimeBase :: SetFromArchive(const Message & archive)
{
   Reset();
   int32 f = 0;
   if (archive.FindInt32("f", 0, f).IsOK()) flags = static_cast<uint32>(f);
   (void) archive.FindInt32("tid", 0, tid);
   (void) archive.FindInt64("t", 0, idx);
   (void) archive.FindInt64("t", 1, dur);
   (void) archive.FindInt64("t", 2, cTime);
   (void) archive.FindFloat("odb", 0, odB);
   if (HasPoint()) (void) archive.FindPoint("p", 0, pt);
   float r;
   if (archive.FindFloat("r", 0, r).IsOK()) SetRate(r);
   return B_NO_ERROR;
}

String TrajectoryPlaybackTimeBase :: ToString() const
{
   char ptText[128];
   if (HasPoint()) snprintf(ptText, sizeof(ptText), "(%f,%f)", pt.x(), pt.y());
              else snprintf(ptText, sizeof(ptText), "(none)");

   char buf[512];
   snprintf(buf, sizeof(buf), "TPTB:  tid=%i isMoving=%i isHeld=%i isOnTrajectory=%i idx=%lli dur=%llu cTime=%llu rate=%f pt=%s odB=%f",
            static_cast<int>(tid), IsMoving() ? 1 : 0, IsHeld() ? 1 : 0, IsOnTrajectory() ? 1 : 0, static_cast<long long>(idx),
            static_cast<unsigned long long>(dur), static_cast<unsigned long long>(cTime), static_cast<double>(_rate), ptText, static_cast<double>(odB));
   return String(buf);
}

int64 TrajectoryPlaybackTimeBase :: GetScaledElapsedTime(int64 t) const
{
   int64 e = WrapSub(t, idx);
   if (!(_absRate == 1.0f)) e = TruncateToInt64(static_cast<double>(_absRate) * static_cast<double>(e));
   return (e > dur) ? dur : e;
}

bool TrajectoryPlaybackTimeBase :: IsPlayingAt(int64 t) const
{
   if ((!IsMoving())||(_absRate == 0.0f)||(!IsOnTrajectoryWithoutPoint())||(idx == INT64_MAX)) return false;
   if (dur == INT64_MAX) return true;
   int64 e = WrapSub(t, idx);
   if (!(_absRate == 1.0f)) e = TruncateToInt64(static_cast<double>(_absRate) * static_cast<double>(e));
   return e < dur;
}

void TrajectoryPlaybackTimeBase :: Start(int64 now, float repCount, uint64 trajectoryLength, bool setDuration, bool restartAtEnd)
{
   int64 offset = IsMoving() ? 0 : idx;
   if ((restartAtEnd)&&(offset >= dur)) offset = 0;

   if (!(_absRate == 0.0f))
   {
      flags |= TPTB_FLAG_IS_MOVING;
      if (!(_absRate == 1.0f)) offset = TruncateToInt64(static_cast<double>(offset) / static_cast<double>(_absRate));
      idx = WrapSub(now, offset);
      if ((setDuration)||(offset == 0)) SetDurationFromRepCount(repCount, static_cast<int64>(trajectoryLength));
   }
   else if (IsMoving())
   {
      idx = GetScaledElapsedTime(now);
      flags &= ~TPTB_FLAG_IS_MOVING;
   }
}

void TrajectoryPlaybackTimeBase :: SetDurationFromRepCount(float repCount, int64 trajectoryLength)
{
   if ((std::isnan(repCount))||(repCount < 0.0f)) dur = INT64_MAX;
   else if (repCount == 1.0f) dur = trajectoryLength;
   else dur = TruncateToInt64(static_cast<double>(repCount) * static_cast<double>(trajectoryLength));
}

int64 TrajectoryPlaybackTimeBase :: GetNanosecondOffsetAtTime(int64 now, uint64 trajectoryLength) const
{
   int64 offset = IsMoving() ? GetScaledElapsedTime(now) : idx;
   if (_rate < 0.0f) offset = static_cast<int64>(trajectoryLength - static_cast<uint64>(offset));
   if ((trajectoryLength != 0)&&(offset < 0))
   {
      const uint64 magnitude = 0 - static_cast<uint64>(offset);
      offset = static_cast<int64>(static_cast<uint64>(offset) + trajectoryLength * ((magnitude / trajectoryLength) + 1));
   }
   return offset;
}

uint64 TrajectoryPlaybackTimeBase :: GetInfiniteDurationForTrajectoryLength(uint64 trajectoryLength) const
{
   return (trajectoryLength == 0) ? INFINITE_DURATION_LIMIT : (INFINITE_DURATION_LIMIT - (INFINITE_DURATION_LIMIT % trajectoryLength));
}

bool TrajectoryPlaybackTimeBase :: operator==(const TrajectoryPlaybackTimeBase & rhs) const
{
   return (tid == rhs.tid)&&(idx == rhs.idx)&&(dur == rhs.dur)&&(cTime == rhs.cTime)&&(_rate == rhs._rate)&&(pt == rhs.pt)&&(flags == rhs.flags)&&(odB == rhs.odB);
}

} // namespace vexa
