// Placeholder until the set-up unit lands.
#include "tessel/util/TesselSupport.h"

namespace tessel {

static uint32 _failedMemoryRequestSize = 0xFFFFFFFF;

void SetFailedMemoryRequestSize(uint32 numBytes) {_failedMemoryRequestSize = numBytes;}

} // namespace tessel
