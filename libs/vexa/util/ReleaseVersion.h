#ifndef VEXA_UTIL_RELEASEVERSION_H
#define VEXA_UTIL_RELEASEVERSION_H

// Release versions packed into one 64-bit number, so that ordering the
// numbers orders the versions: major (7 bits), minor, patch and hotfix
// (8 bits each), a release flag (a release above a beta of the same numbers),
// then the 32-bit build number. Peers exchange the packed value; people read
// the text form "v5.5.6.2 BETA build #18757".

#include "tessel/util/TesselSupport.h"

// The size of the buffer GetKalvexReleaseVersionString() writes into.
enum {KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE = 128};

// The size of the buffer GetLocalKalvexReleaseVersionTitle() writes into.
enum {KALVEX_RELEASE_VERSION_TITLE_BUFFER_SIZE = 256};

tessel::uint64 MakeKalvexReleaseVersionNumber(bool isBeta, tessel::uint8 major, tessel::uint8 minor, tessel::uint8 patch, tessel::uint8 hotfix, tessel::uint32 build);
void ParseKalvexReleaseVersionNumber(tessel::uint64 version, bool & isBeta, tessel::uint8 & major, tessel::uint8 & minor, tessel::uint8 & patch, tessel::uint8 & hotfix, tessel::uint32 & build);

// True when major, minor and patch are equal and either both are releases or
// both have the same build number. Hotfixes of one release interwork.
bool AreKalvexReleaseVersionsCompatible(tessel::uint64 a, tessel::uint64 b);

// Writes "v%u.%u.%u", ".%u" for a hotfix, " BETA" for a beta and, with
// (includeBuild) and a build number, " build #%lu" into (outBuffer), which
// holds KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE bytes. Returns (outBuffer).
const char * GetKalvexReleaseVersionString(tessel::uint64 version, bool includeBuild, char * outBuffer);

// The packed value of a text form (a leading "v" and other text before the
// first digit are skipped; "hotfix-N" is accepted for the fourth number).
tessel::uint64 ParseKalvexReleaseVersionString(const char * text);

// The version this program was built as (a release, with the source revision
// as build number), and its text "v5.5.6.2 build #18757 (May 27 2024 13:33:46)".
tessel::uint64 GetLocalKalvexReleaseVersion();
const char * GetLocalKalvexReleaseVersionString();

// The source revision ("18757") and the build date and time.
const char * GetSVNVersionString();
const char * GetLocalKalvexReleaseVersionDateString();
bool IsLocalKalvexReleaseFullyQualified();

// Writes "<program> <version with build> [by Varnel Laboratories ](<date>)"
// into (outBuffer) of KALVEX_RELEASE_VERSION_TITLE_BUFFER_SIZE bytes. Returns (outBuffer).
const char * GetLocalKalvexReleaseVersionTitle(const char * programName, bool withMaker, char * outBuffer);

// Handles "writeversion [file]" as the first argument: prints the local
// version text (with build) to standard output, or writes it to the file,
// and ends the process (exit code 0, or 10 when the file cannot be opened).
// Returns without doing anything for any other command line.
void DoWriteVersionFileCheck(int argc, char ** argv);

#endif
