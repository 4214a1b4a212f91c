#ifndef VEXA_NORM_ICONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_ICONTROLPOINTVALUENORMALIZER_H

#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointValue.h"

namespace vexa {

// The conversion between a parameter's stored ("raw") value and its
// normalized form (a float position, normally 0 to 1, or display text). One
// normalizer serves every control point of one kind of parameter; it is
// shared through counted references and used through const operations only.
class IControlPointValueNormalizer : public tessel::RefCountable
{
public:
   IControlPointValueNormalizer() {/* empty */}
   virtual ~IControlPointValueNormalizer() {/* empty */}

   // The raw value (raw) mapped onto the normalized scale. (flags): bit 0 the
   // value is a relative amount, bit 1 the result is meant for display.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const = 0;

   // The inverse: a normalized value back to a raw value.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const = 0;
};

} // namespace vexa

#endif
