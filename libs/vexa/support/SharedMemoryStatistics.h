#ifndef VEXA_SUPPORT_SHAREDMEMORYSTATISTICS_H
#define VEXA_SUPPORT_SHAREDMEMORYSTATISTICS_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// Prints the daemons' shared-memory usage report. This build keeps no
// per-allocation accounting, so it prints one line saying so; the arguments
// are accepted for the callers' sake and ignored.
void PrintSharedMemoryStatistics(tessel::uint32 level, bool verbose, tessel::uint64 extra);

} // namespace vexa

#endif
