#include "vexa/util/ProfilePrint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "tessel/system/TimeUtilityFunctions.h"

namespace vexa {

using namespace tessel;

namespace {

std::atomic<bool> _profilePrintingEnabled(false);
std::atomic<uint64> _profileTimerStart(0);

} // namespace

void ResetProfileTimer() {_profileTimerStart.store(GetRunTime64());}
void SetProfilePrintingEnabled(bool enabled) {_profilePrintingEnabled.store(enabled);}
bool IsProfilePrintingEnabled() {return _profilePrintingEnabled.load();}

void ProfilePrint(const char * format, ...)
{
   if (!_profilePrintingEnabled.load()) return;

   printf("@ %llums: ", static_cast<unsigned long long>((GetRunTime64() - _profileTimerStart.load()) / 1000));
   va_list args;
   va_start(args, format);
   vprintf(format, args);
   va_end(args);
}

} // namespace vexa
