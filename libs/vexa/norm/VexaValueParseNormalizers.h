#ifndef VEXA_NORM_VEXAVALUEPARSENORMALIZERS_H
#define VEXA_NORM_VEXAVALUEPARSENORMALIZERS_H

#include "tessel/util/RefCount.h"
#include "vexa/kalvex/ValueCategory.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

// The text form of every kind of parameter value. Wherever an operator types
// a value (subcue cells, custom-window widgets, utility buttons, text
// commands, control-surface mappings) the typed text becomes a stored value
// through the value-parse normalizer of the parameter's value category, and
// the same normalizer turns stored values back into that text.
//
// For every normalizer handed out here NormalizeValue(value, flags) gives a
// String value holding the value's text, and DenormalizeValue(text, flags)
// gives the stored value of a String value holding typed text, or an unset
// value when the text cannot be parsed. NORMALIZER_FLAG_RELATIVE marks text
// that is an amount of change rather than a value.

namespace vexa {

// The shared value-parse normalizer of (category), or a null reference for a
// category without one (Unspecified, Untyped, TimeBaseDecibels,
// RawInteger64, ConfigValue, TimeCodeSettings, AddressValue, MessageData and
// numbers outside 1..73). The instances are built on first use (safely under
// concurrent first calls), never change afterwards and live until the
// program exits; the references do not count. Categories served by a shared
// display normalizer return that getter's reference unchanged.
//
// (smpteFormat), an SMPTE format code (0..8; larger codes count as 8),
// matters for NanosecondTime alone; callers without a preference of their
// own pass SMPTE_FORMAT_30FPS (vexa/util/TimeCode.h).
tessel::ConstRef<IControlPointValueNormalizer> GetValueParseNormalizer(ValueCategory category, unsigned int smpteFormat);

} // namespace vexa

#endif
