#include "vexa/support/SharedMemoryStatistics.h"

#include <stdio.h>

namespace vexa {

void PrintSharedMemoryStatistics(tessel::uint32, bool, tessel::uint64)
{
   printf("Can't print memory usage statistics; program was compiled without the -DTESSEL_ENABLE_MEMORY_TRACKING flag!\n");
   fflush(stdout);
}

} // namespace vexa
