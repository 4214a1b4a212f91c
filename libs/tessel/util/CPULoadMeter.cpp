#include "tessel/util/CPULoadMeter.h"

#include <cstdio>
#include <cstring>

namespace tessel {

bool CPULoadMeter :: ParseProcStat(const char * text, uint64 & retIdleTicks, uint64 & retTotalTicks)
{
   if (strncmp(text, "cpu ", 4) != 0) return false;
   // user nice system idle iowait irq softirq steal (guest time is already in user)
   unsigned long long v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
   const int n = sscanf(text + 4, "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
   if (n < 4) return false;
   retTotalTicks = 0;
   for (int i = 0; i < n; i++) retTotalTicks += v[i];
   retIdleTicks = v[3] + ((n > 4) ? v[4] : 0);   // waiting for I/O is idle time too
   return true;
}

float CPULoadMeter :: GetCPULoad()
{
   FILE * f = fopen("/proc/stat", "r");
   if (f == nullptr) return -1.0f;
   char line[512];
   const bool gotLine = (fgets(line, sizeof(line), f) != nullptr);
   fclose(f);

   uint64 idle, total;
   if ((!gotLine) || (!ParseProcStat(line, idle, total))) return -1.0f;
   return CalculateCPULoad(idle, total);
}

float CPULoadMeter :: CalculateCPULoad(uint64 idleTicks, uint64 totalTicks)
{
   const float totalDelta = static_cast<float>(totalTicks - _previousTotalTicks);
   const float idleDelta  = static_cast<float>(idleTicks  - _previousIdleTicks);
   const float idleFraction = (totalDelta != 0.0f) ? (idleDelta / totalDelta) : 0.0f;
   _previousTotalTicks = totalTicks;
   _previousIdleTicks  = idleTicks;
   return 1.0f - idleFraction;
}

} // namespace tessel
