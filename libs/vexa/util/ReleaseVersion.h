#ifndef VEXA_UTIL_RELEASEVERSION_H
#define VEXA_UTIL_RELEASEVERSION_H

// Release versions packed into one 64-bit number, so that ordering the
// numbers orders the versions: major (7 bits), minor, patch and hotfix
// (8 bits each), a release flag (a release above a beta of the same numbers),
// then the 32-bit build number.

#include "tessel/util/TesselSupport.h"

tessel::uint64 MakeKalvexReleaseVersionNumber(bool isBeta, tessel::uint8 major, tessel::uint8 minor, tessel::uint8 patch, tessel::uint8 hotfix, tessel::uint32 build);

// The version this program was built as.
tessel::uint64 GetLocalKalvexReleaseVersion();

#endif
