// Prints the library's build-flag report: a quick way to see how this build
// was configured.
#include "tessel/system/Diagnostics.h"
#include "tessel/system/SetupSystem.h"

int main()
{
   tessel::CompleteSetupSystem css;
   tessel::PrintBuildFlags();
   return 0;
}
