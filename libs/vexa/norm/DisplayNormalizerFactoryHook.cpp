// The normalizer factory's lookup hook for the display normalizers: given an
// archive's type code, the object that the archive is then restored into.

#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/IndexDisplayNormalizers.h"
#include "vexa/norm/PanDelayDisplayNormalizers.h"
#include "vexa/norm/SimpleDisplayNormalizers.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"

namespace vexa {

// A counted copy of (prototype), or null (logged) when memory runs out.
static ControlPointValueNormalizerRef CopyOf(const IControlPointValueNormalizer & prototype)
{
   return ControlPointValueNormalizerRef(prototype.Clone());  // Clone() logs its own failure
}

template <typename T> static ControlPointValueNormalizerRef NewOf(T * n)
{
   if (n == nullptr) TWARN_OUT_OF_MEMORY;
   return ControlPointValueNormalizerRef(n);
}

ControlPointValueNormalizerRef __createDisplayNormalizerObj(tessel::uint32 typeCode)
{
   switch (typeCode)
   {
      case NORMALIZER_TYPE_AUREX_ER_DELAY_DISPLAY:
      {
         static const AurexERDelayDisplayNormalizer _prototype;
         return CopyOf(_prototype);
      }

      case NORMALIZER_TYPE_EQ_GAIN_DISPLAY:
      {
         static const EQGainDisplayNormalizer _prototype;
         return CopyOf(_prototype);
      }

      case NORMALIZER_TYPE_WAIT_FADE_DISPLAY:
      {
         const tessel::ConstRef<IControlPointValueNormalizer> prototype = GetWaitFadeDisplayNormalizer(false);
         return (prototype.GetObjectPointer() != nullptr) ? CopyOf(*prototype) : ControlPointValueNormalizerRef();
      }

      case NORMALIZER_TYPE_INDEX_DISPLAY:
      {
         static const IndexDisplayNormalizer _prototype;
         return CopyOf(_prototype);
      }

      case NORMALIZER_TYPE_DECIBELS_DISPLAY:          return NewOf(new (std::nothrow) DecibelsDisplayNormalizer());
      case NORMALIZER_TYPE_PAN_DISPLAY:               return NewOf(new (std::nothrow) PanDisplayNormalizer(true));
      case NORMALIZER_TYPE_TIMECODE_MS_DISPLAY:       return NewOf(new (std::nothrow) TimeCodeMillisecondsDisplayNormalizer());
      case NORMALIZER_TYPE_MTC_DISPLAY:               return NewOf(new (std::nothrow) MTCDisplayNormalizer());
      case NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY:  return NewOf(new (std::nothrow) NanosecondSMPTEDisplayNormalizer());
      case NORMALIZER_TYPE_NDIGIT_FLOAT_DISPLAY:      return NewOf(new (std::nothrow) NDigitFloatDisplayNormalizer(0));
      case NORMALIZER_TYPE_CHANNEL_POSITION:          return NewOf(new (std::nothrow) ChannelPositionNormalizer());
      case NORMALIZER_TYPE_EQ_TYPE_DISPLAY:           return NewOf(new (std::nothrow) EQTypeDisplayNormalizer());
      case NORMALIZER_TYPE_DELAY_DISPLAY:             return NewOf(new (std::nothrow) DelayDisplayNormalizer());
      case NORMALIZER_TYPE_CUE_LIST_ENTRY_ID_CHORD:   return NewOf(new (std::nothrow) CueListEntryIDChordDisplayNormalizer());
      default:                                        return ControlPointValueNormalizerRef();
   }
}

} // namespace vexa
