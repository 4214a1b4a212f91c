#ifndef VEXA_UTIL_PROFILEPRINT_H
#define VEXA_UTIL_PROFILEPRINT_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// Timed printouts for finding where a slow operation spends its time. Off
// until SetProfilePrintingEnabled(true); then ProfilePrint() writes
// "@ <n>ms: " (milliseconds since the last ResetProfileTimer(), or since the
// process started) and the formatted text to standard output.
void ResetProfileTimer();
void SetProfilePrintingEnabled(bool enabled);
bool IsProfilePrintingEnabled();
void ProfilePrint(const char * format, ...) __attribute__((format(printf, 1, 2)));

} // namespace vexa

#endif
