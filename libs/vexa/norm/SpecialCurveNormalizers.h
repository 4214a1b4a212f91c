#ifndef VEXA_NORM_SPECIALCURVENORMALIZERS_H
#define VEXA_NORM_SPECIALCURVENORMALIZERS_H

#include "vexa/norm/FloatControlPointValueNormalizer.h"

// The curve normalizers with a class of their own. Each has one shared
// instance (see the getters in VexaNormalizers.h); the default constructors
// serve the normalizer factory, which restores the settings from an archive.
// All archive with the float base's archive under their own type code.

namespace vexa {

// The fader curve of the PU2 control surface: piecewise linear in fader
// travel, with breakpoints at +10, -10, -40, -60 and -100 dB (positions 1,
// 0.52, 0.16, 0.04 and 0). The shared instance spans Float -90..+10 dB,
// steps by 0.1 dB and centres on 0 dB. Both conversions ignore the flags,
// read a value of any type but Float as -1 and always give a Float;
// denormalized levels are clamped to -90..+10 dB and not rounded.
class PU2DecibelsNormalizer : public FloatControlPointValueNormalizer
{
public:
   PU2DecibelsNormalizer() {/* empty */}
   PU2DecibelsNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f) : FloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized) {/* empty */}
   PU2DecibelsNormalizer(const PU2DecibelsNormalizer & rhs) = default;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_PU2_DECIBELS;}

   // A level in dB to the fader position: 1 above +10 dB, 0 at -100 dB and
   // below (and for a level that is not a number).
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // A fader position to a level in dB within -90..+10.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual float MapFloatValue(float t) const override {return t;}
   virtual float UnmapFloatValue(float u) const override {return u;}
   virtual PU2DecibelsNormalizer * Clone() const override;
};

// Whole-number preamp gains, 10..65 in the shared instance: raw values snap
// to whole numbers before normalizing, denormalized values are whole numbers
// and stepping moves by 1.
class PreampGainNormalizer : public LinearFloatControlPointValueNormalizer
{
public:
   PreampGainNormalizer() {/* empty */}
   PreampGainNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f) : LinearFloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized) {/* empty */}
   PreampGainNormalizer(const PreampGainNormalizer & rhs) = default;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_PREAMP_GAIN;}
   virtual PreampGainNormalizer * Clone() const override;
};

// The analog output scale, a switch between 16 dB (position 0) and 26 dB
// (position 1): levels of 20 and more normalize to 1, positions of 0.5 and
// more denormalize to 26. Both conversions ignore the flags, read a value
// of any type but Float as -1 and always give a Float.
class OutputAnalogScaleNormalizer : public FloatControlPointValueNormalizer
{
public:
   OutputAnalogScaleNormalizer() {/* empty */}
   OutputAnalogScaleNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f) : FloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized) {/* empty */}
   OutputAnalogScaleNormalizer(const OutputAnalogScaleNormalizer & rhs) = default;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual float MapFloatValue(float t) const override {return t;}
   virtual float UnmapFloatValue(float u) const override {return u;}

   // 26 when (up), 16 otherwise, whatever (value).
   virtual ControlPointValue GetAdjacentValueRaw(const ControlPointValue & value, bool up) const override;

   virtual OutputAnalogScaleNormalizer * Clone() const override;
};

// The rate of a UDP output stream, Int32 0..2^27 in the shared instance.
class UDPOutputRateNormalizer : public LinearFloatControlPointValueNormalizer
{
public:
   UDPOutputRateNormalizer() {/* empty */}
   UDPOutputRateNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f) : LinearFloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized) {/* empty */}
   UDPOutputRateNormalizer(const UDPOutputRateNormalizer & rhs) = default;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_UDP_OUTPUT_RATE;}
   virtual UDPOutputRateNormalizer * Clone() const override;
};

// A detailed spatial position, Float -1000..+1000 in the shared instance.
class SpacePositionDetailNormalizer : public LinearFloatControlPointValueNormalizer
{
public:
   SpacePositionDetailNormalizer() {/* empty */}
   SpacePositionDetailNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f) : LinearFloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized) {/* empty */}
   SpacePositionDetailNormalizer(const SpacePositionDetailNormalizer & rhs) = default;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_SPACE_POSITION_DETAIL;}
   virtual SpacePositionDetailNormalizer * Clone() const override;
};

} // namespace vexa

#endif
