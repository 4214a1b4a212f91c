#ifndef TESSEL_UTIL_CPULOADMETER_H
#define TESSEL_UTIL_CPULOADMETER_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// How busy the computer's processors were between two calls, from the host's
// cumulative processor tick counters (on Linux the first line of /proc/stat).
class CPULoadMeter
{
public:
   CPULoadMeter() : _previousTotalTicks(0), _previousIdleTicks(0) {/* empty */}

   // 0.0 (idle) to 1.0 (fully busy) since the previous call (the first call
   // measures since the host started counting); -1.0 when the counters cannot
   // be read, which leaves the reference point where it was.
   float GetCPULoad();

   // The arithmetic step, for tick counts from anywhere: moves the reference point.
   float CalculateCPULoad(uint64 idleTicks, uint64 totalTicks);

   // Reads the counters from a /proc/stat style text: false when its first
   // line is not an aggregate "cpu" line.
   static bool ParseProcStat(const char * text, uint64 & retIdleTicks, uint64 & retTotalTicks);

private:
   uint64 _previousTotalTicks;
   uint64 _previousIdleTicks;
};

} // namespace tessel

#endif
