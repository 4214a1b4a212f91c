#include <climits>

#include "vexa/util/TapeloftTimeBase.h"

namespace vexa {

using namespace tessel;

namespace {

const int64 FLAG_BIT = static_cast<int64>(1) << 62;

// a - b, held at the int64 range instead of overflowing
int64 SaturatingSubtract(int64 a, int64 b)
{
   int64 r;
   if (__builtin_sub_overflow(a, b, &r)) return (b < 0) ? LLONG_MAX : LLONG_MIN;
   return r;
}

} // anonymous namespace

int64 EncodeTapeloftTimeBase(int64 time, bool flag) {return flag ? (time ^ FLAG_BIT) : time;}

void DecodeTapeloftTimeBase(int64 value, int64 & time, bool & flag)
{
   if (value < 0)
   {
      flag = ((value & FLAG_BIT) == 0);
      time = value | FLAG_BIT;
   }
   else if (value == LLONG_MAX)
   {
      flag = ((value & FLAG_BIT) == 0);
      time = value;
   }
   else
   {
      flag = ((value & FLAG_BIT) != 0);
      time = value & ~FLAG_BIT;
   }
}

int64 AdjustTapeloftTimeBaseValue(int64 value, uint32 mode, bool pause, bool keepFlag, int64 now)
{
   int64 time;
   bool flag;
   DecodeTapeloftTimeBase(value, time, flag);

   int64 elapsed;
   if (time > 0) {elapsed = SaturatingSubtract(now, time); if (elapsed < 0) elapsed = 0;}
            else elapsed = SaturatingSubtract(0, time);

   const bool runMode = (mode == TIMEBASE_MODE_RUN)||(mode == TIMEBASE_MODE_RUN_FLAGGED);
   if ((!keepFlag)&&(runMode)) flag = (mode == TIMEBASE_MODE_RUN_FLAGGED);

   if ((pause)&&((keepFlag)||(runMode))) time = -elapsed;
   else
   {
      switch(mode)
      {
         case TIMEBASE_MODE_STOP:        time = 0;                                break;
         case TIMEBASE_MODE_PAUSE:       time = -elapsed;                         break;
         case TIMEBASE_MODE_RUN:
         case TIMEBASE_MODE_RUN_FLAGGED: time = SaturatingSubtract(now, elapsed); break;
         default:                        break;
      }
   }
   return EncodeTapeloftTimeBase(time, flag);
}

} // namespace vexa
