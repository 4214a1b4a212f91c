#ifndef VEXA_UTIL_RELEASEVERSION_H
#define VEXA_UTIL_RELEASEVERSION_H

// Release versions packed into one 64-bit number, so that ordering the
// numbers orders the versions: major (7 bits), minor, patch and hotfix
// (8 bits each), a release flag (a release above a beta of the same numbers),
// then the 32-bit build number.

#include "tessel/util/TesselSupport.h"

tessel::uint64 MakeKalvexReleaseVersionNumber(bool isBeta, tessel::uint8 major, tessel::uint8 minor, tessel::uint8 patch, tessel::uint8 hotfix, tessel::uint32 build);

// Splits a packed version into its fields (the inverse of the above).
void ParseKalvexReleaseVersionNumber(tessel::uint64 version, bool & isBeta, tessel::uint8 & major, tessel::uint8 & minor, tessel::uint8 & patch, tessel::uint8 & hotfix, tessel::uint32 & build);

// True when major, minor and patch numbers are equal and either both are
// released versions or their build numbers are equal (hotfixes interwork).
bool AreKalvexReleaseVersionsCompatible(tessel::uint64 a, tessel::uint64 b);

// The packed version of a text such as "v5.5.6.2 build #18757",
// "5.5.6.hotfix-3" or "v5.5.6 BETA": numbers after the first digit, the
// hotfix after "hotfix-" or a fourth ".", the build after "build #", a beta
// when "BETA" follows the numbers. A null or digitless text gives the released 0.0.0.
tessel::uint64 ParseKalvexReleaseVersionString(const char * text);

// The version this program was built as.
tessel::uint64 GetLocalKalvexReleaseVersion();

#endif
