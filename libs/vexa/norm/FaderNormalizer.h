#ifndef VEXA_NORM_FADERNORMALIZER_H
#define VEXA_NORM_FADERNORMALIZER_H

#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/kalvex/ValueCategory.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

// Two joins between a parameter's value category and its normalizers: the
// normalizer a console fader uses for a parameter, and the filling-in of the
// placeholders of a user-programmed command string.

namespace vexa {

class ControlPointAddress;

// The normalizer of a fader mapped to a parameter of (category): the
// control-surface fader curve for Decibels, the category's shared normalizer
// otherwise. With (restrictRange) the whole fader travel covers only the part
// of that curve between the levels typed as (minText) and (maxText) (read by
// the category's value-parse normalizer, which gets (smpteFormat)): the
// result is then a new two-stage normalizer (the category curve, then a
// linear stretch of the sub-range), unless the texts cover the whole travel.
// A null reference when the category has no normalizer, when a restricted
// range is asked for a category without a text form, or when memory runs out
// (logged).
tessel::ConstRef<IControlPointValueNormalizer> GetFaderNormalizer(ValueCategory category, bool restrictRange, const tessel::String & minText, const tessel::String & maxText, unsigned int smpteFormat);

// (command) with every "%address" replaced by the text of (address) ("(Unset)"
// for the empty address) and then every "%value" by the text of (value) in
// the value category of (address) (or the value's own text form when that
// category has none). The placeholders are matched exactly, case included.
tessel::String ExpandCommandStringMagicTokens(const tessel::String & command, const ControlPointAddress & address, const ControlPointValue & value);

} // namespace vexa

#endif
