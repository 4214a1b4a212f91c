#ifndef TESSEL_UTIL_SYSTEMMEMORYUSAGE_H
#define TESSEL_UTIL_SYSTEMMEMORYUSAGE_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// The share of the machine's physical memory in use, as a fraction from 0.0
// to 1.0 (multiply by 100 for display), or -1.0 when the system does not say.
// Memory the system could hand out at once (free memory and caches it can
// drop) counts as unused. Reads a system report on every call: not for hot
// paths.
float GetSystemMemoryUsagePercentage();

} // namespace tessel

#endif
