// Placeholder until the logging unit lands: the failure hooks that the
// support header declares.
#include "tessel/util/TesselSupport.h"

#include <cstdio>
#include <cstdlib>

namespace tessel {

void WarnOutOfMemory(const char * file, int line)
{
   fprintf(stderr, "ERROR--MEMORY ALLOCATION FAILURE!  (%s:%i)\n", file, line);
}

void AssertionFailed(const char * file, int line, const char * message)
{
   fprintf(stderr, "ASSERTION FAILED: (%s:%i) %s\n", file, line, message);
   abort();
}

} // namespace tessel
