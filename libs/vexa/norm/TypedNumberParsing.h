#ifndef VEXA_NORM_TYPEDNUMBERPARSING_H
#define VEXA_NORM_TYPEDNUMBERPARSING_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// Readers of numbers typed into text fields. Each reads the leading number
// of (text) the way atof/atoi/atoll do (leading white space skipped, trailing
// text ignored) and returns true; unlike those, text that does not start with
// a number returns false (and leaves (ret) alone), so that a typo is not
// silently taken as 0. Integers too large for the type are clamped to it.

// The leading decimal number: optional sign, digits with an optional
// fraction and exponent. Only decimal notation counts, so "inf", "nan" and
// hexadecimal text ("0x10" reads as 0) are no numbers; false too for a
// result that is not finite or a number of more than 127 characters.
bool ParseTypedDouble(const char * text, double & ret);

// As ParseTypedDouble(); false too beyond the float range.
bool ParseTypedFloat(const char * text, float & ret);

// The leading decimal integer.
bool ParseTypedInt32(const char * text, tessel::int32 & ret);

// The leading decimal integer.
bool ParseTypedInt64(const char * text, tessel::int64 & ret);

} // namespace vexa

#endif
