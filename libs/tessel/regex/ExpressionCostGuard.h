#ifndef TESSEL_REGEX_EXPRESSIONCOSTGUARD_H
#define TESSEL_REGEX_EXPRESSIONCOSTGUARD_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// True when compiling the extended regular expression (expr) with the
// platform's engine could take far more time, memory or stack than any
// reasonable pattern needs, so that StringMatcher refuses it instead of
// compiling it. Patterns reach the matchers from clients; see the source for
// the engine behaviour this guards against and the limits chosen.
bool IsExpressionTooCostly(const char * expr);

} // namespace tessel

#endif
