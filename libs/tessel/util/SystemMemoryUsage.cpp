#include "tessel/util/SystemMemoryUsage.h"

#include <cstdio>
#include <cstdlib>

namespace tessel {

float GetSystemMemoryUsagePercentage()
{
   FILE * f = fopen("/proc/meminfo", "r");
   if (f == nullptr) return -1.0f;

   // Lines read "MemTotal:       16318412 kB".
   double total = -1.0, available = -1.0;
   char line[512];
   while (fgets(line, sizeof(line), f))
   {
      if (strncmp(line, "MemTotal:", 9) == 0) total = atof(line + 9);
      else if (strncmp(line, "MemAvailable:", 13) == 0) available = atof(line + 13);
   }
   (void) fclose(f);

   if ((total <= 0.0) || (available < 0.0) || (available > total)) return -1.0f;
   return (float) ((total - available) / total);
}

} // namespace tessel
