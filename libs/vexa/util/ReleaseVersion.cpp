#include "vexa/util/ReleaseVersion.h"

using namespace tessel;

uint64 MakeKalvexReleaseVersionNumber(bool isBeta, uint8 major, uint8 minor, uint8 patch, uint8 hotfix, uint32 build)
{
   return (((uint64) (major & 0x7F)) << 57) | (((uint64) minor) << 49) | (((uint64) patch) << 41) | (((uint64) hotfix) << 33) | (((uint64) (isBeta ? 0 : 1)) << 32) | build;
}

uint64 GetLocalKalvexReleaseVersion()
{
   static const uint64 _localVersion = MakeKalvexReleaseVersionNumber(false, 5, 5, 6, 2, 18757);
   return _localVersion;
}
