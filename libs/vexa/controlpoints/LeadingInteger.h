#ifndef VEXA_CONTROLPOINTS_LEADINGINTEGER_H
#define VEXA_CONTROLPOINTS_LEADINGINTEGER_H

#include "tessel/util/TesselSupport.h"

namespace vexa {
namespace vexa_private {

// The signed decimal number at the start of (s) by atoi's rules (leading white
// space and one sign accepted, no digits read as 0), except that an overlong
// number wraps modulo 2^32 instead of being undefined: the parsers of operator
// text then truncate it to 16 bits.
// When (optRetHasDigits) is given, it tells whether any digit was read.
inline tessel::int32 ParseLeadingInteger(const char * s, bool * optRetHasDigits = nullptr)
{
   while ((*s == ' ') || ((*s >= '\t') && (*s <= '\r'))) s++;
   bool negative = false;
   if ((*s == '-') || (*s == '+')) negative = (*s++ == '-');
   if (optRetHasDigits) *optRetHasDigits = ((*s >= '0') && (*s <= '9'));
   tessel::uint32 v = 0;
   for (; (*s >= '0') && (*s <= '9'); s++) v = (v * 10) + static_cast<tessel::uint32>(*s - '0');
   return static_cast<tessel::int32>(negative ? (0u - v) : v);
}

} // namespace vexa_private
} // namespace vexa

#endif
