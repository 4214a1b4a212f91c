#include <new>

#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/SharedNormalizerSetup.h"
#include "vexa/norm/SpecialCurveNormalizers.h"
#include "vexa/norm/VexaNormalizers.h"

namespace vexa {

using namespace tessel;

namespace {

// Values of any type but Float read as this.
const float NON_FLOAT_READING = -1.0f;

float ReadFloat(const ControlPointValue & v)
{
   return v.GetValueFloat(NON_FLOAT_READING);
}

template <class NormalizerType> NormalizerType * CloneNormalizer(const NormalizerType & source)
{
   NormalizerType * ret = new (std::nothrow) NormalizerType(source);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

template <class NormalizerType> ControlPointValueNormalizerRef NewNormalizerRef()
{
   NormalizerType * n = new (std::nothrow) NormalizerType;
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return ControlPointValueNormalizerRef();}
   return ControlPointValueNormalizerRef(n);
}

} // namespace

// ---- PU2 fader curve

// The travel runs from 0 (top) to 100 percent (bottom); each segment's
// slope in percent per dB is the factor below.
ControlPointValue PU2DecibelsNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const float d = ReadFloat(raw);
   float t;
        if (d > -10.0f)  t = (d - 10.0f) * -2.4f;
   else if (d > -40.0f)  t = ((d + 10.0f) * -1.2f) + 48.0f;
   else if (d > -60.0f)  t = ((d + 40.0f) * -0.6f) + 84.0f;
   else if (d > -100.0f) t = ((d + 60.0f) * -0.1f) + 96.0f;
   else                  t = 100.0f;  // also a level that is not a number

   return MakeFloatValue((t < 0.0f) ? 1.0f : ((100.0f - ((t < 100.0f) ? t : 100.0f)) / 100.0f));
}

ControlPointValue PU2DecibelsNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   const float n = ReadFloat(normalized);
   const float t = ((n * -1000.0f) * 0.1f) + 100.0f;
   float d;
        if (t < 48.0f)  d = (t * (-5.0f / 12.0f)) + 10.0f;
   else if (t < 84.0f)  d = ((t - 48.0f) * (-5.0f / 6.0f)) - 10.0f;
   else if (t < 96.0f)  d = ((t - 84.0f) * (-5.0f / 3.0f)) - 40.0f;
   else if (t < 100.0f) d = ((t - 96.0f) * -10.0f) - 60.0f;
   else                 d = -100.0f;  // also a position that is not a number

   if (d < -90.0f) d = -90.0f;
   if (d > 10.0f)  d = 10.0f;
   return MakeFloatValue(d);
}

PU2DecibelsNormalizer * PU2DecibelsNormalizer :: Clone() const {return CloneNormalizer(*this);}

// ---- Preamp gain

PreampGainNormalizer * PreampGainNormalizer :: Clone() const {return CloneNormalizer(*this);}

// ---- Analog output scale

static const float OUTPUT_ANALOG_SCALE_LOW  = 16.0f;
static const float OUTPUT_ANALOG_SCALE_HIGH = 26.0f;

ControlPointValue OutputAnalogScaleNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return MakeFloatValue((ReadFloat(raw) >= 20.0f) ? 1.0f : 0.0f);
}

ControlPointValue OutputAnalogScaleNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   return MakeFloatValue((ReadFloat(normalized) >= 0.5f) ? OUTPUT_ANALOG_SCALE_HIGH : OUTPUT_ANALOG_SCALE_LOW);
}

ControlPointValue OutputAnalogScaleNormalizer :: GetAdjacentValueRaw(const ControlPointValue & /*value*/, bool up) const
{
   return MakeFloatValue(up ? OUTPUT_ANALOG_SCALE_HIGH : OUTPUT_ANALOG_SCALE_LOW);
}

OutputAnalogScaleNormalizer * OutputAnalogScaleNormalizer :: Clone() const {return CloneNormalizer(*this);}

// ---- UDP output rate and position detail

UDPOutputRateNormalizer * UDPOutputRateNormalizer :: Clone() const {return CloneNormalizer(*this);}
SpacePositionDetailNormalizer * SpacePositionDetailNormalizer :: Clone() const {return CloneNormalizer(*this);}

// ---- Shared instances

ConstRef<IControlPointValueNormalizer> GetPU2DecibelsNormalizer()
{
   static const PU2DecibelsNormalizer s_normalizer = SetUpSharedNormalizer(PU2DecibelsNormalizer(MakeFloatValue(-90.0f), MakeFloatValue(10.0f), 0.0f, 1.0f),
      SharedFloatSettings(VALUE_CATEGORY_DECIBELS).Step(MakeFloatValue(0.1f)).Center(MakeFloatValue(0.0f)).DecimalPlaces(3));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetPreampGainNormalizer()
{
   static const PreampGainNormalizer s_normalizer = SetUpSharedNormalizer(PreampGainNormalizer(MakeFloatValue(10.0f), MakeFloatValue(65.0f), 0.0f, 1.0f),
      SharedFloatSettings(-1).Quantum(MakeFloatValue(1.0f)).Step(MakeFloatValue(1.0f)).DecimalPlaces(0));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetOutputAnalogScaleNormalizer()
{
   static const OutputAnalogScaleNormalizer s_normalizer(MakeFloatValue(OUTPUT_ANALOG_SCALE_LOW), MakeFloatValue(OUTPUT_ANALOG_SCALE_HIGH), 0.0f, 1.0f);
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetUDPOutputRateNormalizer()
{
   static const UDPOutputRateNormalizer s_normalizer(MakeInt32Value(0), MakeInt32Value(1 << 27), 0.0f, 1.0f);
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetVoxfieldPositionDetailNormalizer()
{
   static const SpacePositionDetailNormalizer s_normalizer(MakeFloatValue(-1000.0f), MakeFloatValue(1000.0f), 0.0f, 1.0f);
   return GetSharedNormalizerRef(s_normalizer);
}

// ---- The normalizer factory's hook for these classes

ControlPointValueNormalizerRef __createNormalizerObj(uint32 typeCode)
{
   switch(typeCode)
   {
      case NORMALIZER_TYPE_PU2_DECIBELS:          return NewNormalizerRef<PU2DecibelsNormalizer>();
      case NORMALIZER_TYPE_PREAMP_GAIN:           return NewNormalizerRef<PreampGainNormalizer>();
      case NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE:   return NewNormalizerRef<OutputAnalogScaleNormalizer>();
      case NORMALIZER_TYPE_UDP_OUTPUT_RATE:       return NewNormalizerRef<UDPOutputRateNormalizer>();
      case NORMALIZER_TYPE_SPACE_POSITION_DETAIL: return NewNormalizerRef<SpacePositionDetailNormalizer>();
      default:                                    return ControlPointValueNormalizerRef();
   }
}

} // namespace vexa
