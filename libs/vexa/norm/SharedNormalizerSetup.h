#ifndef VEXA_NORM_SHAREDNORMALIZERSETUP_H
#define VEXA_NORM_SHAREDNORMALIZERSETUP_H

#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/NormalizerHelpers.h"

// Helpers of the getters that build the shared normalizers. Each shared
// instance is a function-local static built from a set-up copy, so it is
// created once (safely under concurrent first calls), fully set up before
// anyone sees it, and destroyed at exit in the reverse order of creation.

namespace vexa {


// The settings a shared float normalizer gets after construction, built as
// SharedFloatSettings(category).Step(...).Center(...); unset values and 20
// decimal places leave the class defaults alone.
class SharedFloatSettings
{
public:
   explicit SharedFloatSettings(tessel::int32 category) : _category(category), _decimalPlaces(20) {/* empty */}

   SharedFloatSettings & Step(const ControlPointValue & step) {_step = step; return *this;}
   SharedFloatSettings & Center(const ControlPointValue & center) {_center = center; return *this;}
   SharedFloatSettings & Quantum(const ControlPointValue & quantum) {_quantum = quantum; return *this;}
   SharedFloatSettings & DecimalPlaces(tessel::int32 decimalPlaces) {_decimalPlaces = decimalPlaces; return *this;}

   tessel::int32 _category;
   ControlPointValue _step;
   ControlPointValue _center;
   ControlPointValue _quantum;
   tessel::int32 _decimalPlaces;
};

// (normalizer) with (settings) applied: the category tag first, then step,
// center, quantum and decimal places, each only where given.
template <class NormalizerType> NormalizerType SetUpSharedNormalizer(NormalizerType normalizer, const SharedFloatSettings & settings)
{
   normalizer.SetValueCategory(settings._category);
   if (settings._step.GetValueType() != VALUE_TYPE_UNSET) normalizer.SetStepValueRaw(settings._step);
   if (settings._center.GetValueType() != VALUE_TYPE_UNSET) normalizer.SetCenterValueRaw(settings._center);
   if (settings._quantum.GetValueType() != VALUE_TYPE_UNSET) normalizer.SetQuantumValueRaw(settings._quantum);
   if (settings._decimalPlaces < 20) normalizer.SetDecimalPlaces(settings._decimalPlaces);
   return normalizer;
}

// The non-counting reference through which a shared instance is handed out.
inline tessel::ConstRef<IControlPointValueNormalizer> GetSharedNormalizerRef(const IControlPointValueNormalizer & normalizer)
{
   return tessel::ConstRef<IControlPointValueNormalizer>(&normalizer, false);
}

} // namespace vexa

#endif
