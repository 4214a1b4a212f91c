#include "vexa/norm/FaderNormalizer.h"

#include <new>

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MultiStageControlPointValueNormalizer.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/util/TimeCode.h"

namespace vexa {

using namespace tessel;

// The fader position of the raw value that (parser) reads from (text),
// clamped to 0..1; a result that is not a Float counts as 0.
static float GetTypedFaderPosition(const IControlPointValueNormalizer & curve, const IControlPointValueNormalizer & parser, const String & text)
{
   ControlPointValue typed;
   typed.SetValueString(text);
   const float f = curve.NormalizeValue(parser.DenormalizeValue(typed, 0), 0).GetValueFloat(-1.0f);
   return (f < 0.0f) ? 0.0f : ((f > 1.0f) ? 1.0f : f);
}

ConstRef<IControlPointValueNormalizer> GetFaderNormalizer(ValueCategory category, bool restrictRange, const String & minText, const String & maxText, unsigned int smpteFormat)
{
   const ConstRef<IControlPointValueNormalizer> curve = (category == VALUE_CATEGORY_DECIBELS) ? GetPU2DecibelsNormalizer() : GetNormalizerForValueCategory(category);
   if ((restrictRange == false) || (!curve)) return curve;

   const ConstRef<IControlPointValueNormalizer> parser = GetValueParseNormalizer(category, smpteFormat);
   if (!parser) return ConstRef<IControlPointValueNormalizer>();

   const float low  = GetTypedFaderPosition(*curve, *parser, minText);
   const float high = GetTypedFaderPosition(*curve, *parser, maxText);
   if ((low == 0.0f) && (high == 1.0f)) return curve;  // the typed range is the whole travel

   ControlPointValue lowValue, highValue;
   lowValue.SetValueFloat(low);
   highValue.SetValueFloat(high);

   Ref<MultiStageControlPointValueNormalizer> stages(new (std::nothrow) MultiStageControlPointValueNormalizer);
   const ConstRef<IControlPointValueNormalizer> stretch(new (std::nothrow) LinearFloatControlPointValueNormalizer(lowValue, highValue, 0.0f, 1.0f));
   if ((!stages) || (!stretch) || (stages->AddStage(curve).IsError()) || (stages->AddStage(stretch).IsError()))
   {
      TWARN_OUT_OF_MEMORY;
      return ConstRef<IControlPointValueNormalizer>();
   }
   return ConstRef<IControlPointValueNormalizer>(stages.GetObjectPointer(), true);
}

String ExpandCommandStringMagicTokens(const String & command, const ControlPointAddress & address, const ControlPointValue & value)
{
   static const String ADDRESS_TOKEN = "%address";
   static const String VALUE_TOKEN   = "%value";

   String ret = command;
   if ((ret.HasChars()) && (ret.IndexOf(ADDRESS_TOKEN) >= 0))
   {
      String addressText;
      if (address.GetToken(0) == 0) addressText = "(Unset)";
      else
      {
         IndexedBlockAddressSet set;
         (void) set.SetFromControlPointAddress(address, true);
         addressText = set.ToUserFriendly().ToString(true, true);
      }
      (void) ret.Replace(ADDRESS_TOKEN, addressText);
   }
   if (ret.IsEmpty()) return ret;

   if (ret.IndexOf(VALUE_TOKEN) >= 0)
   {
      const ConstRef<IControlPointValueNormalizer> parser = GetValueParseNormalizer(GetAddressInfo(address).GetValueCategory(), SMPTE_FORMAT_30FPS);
      const String valueText = parser ? parser->NormalizeValue(value, 0).GetValueString() : value.ToString();
      (void) ret.Replace(VALUE_TOKEN, valueText);
   }
   return ret;
}

} // namespace vexa
