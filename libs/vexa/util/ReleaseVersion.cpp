#include "vexa/util/ReleaseVersion.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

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

void ParseKalvexReleaseVersionNumber(uint64 version, bool & isBeta, uint8 & major, uint8 & minor, uint8 & patch, uint8 & hotfix, uint32 & build)
{
   major  = (uint8) ((version >> 57) & 0x7F);
   minor  = (uint8) ((version >> 49) & 0xFF);
   patch  = (uint8) ((version >> 41) & 0xFF);
   hotfix = (uint8) ((version >> 33) & 0xFF);
   isBeta = ((version & (((uint64) 1) << 32)) == 0);
   build  = (uint32) (version & 0xFFFFFFFF);
}

bool AreKalvexReleaseVersionsCompatible(uint64 a, uint64 b)
{
   bool betaA, betaB;
   uint8 majA, minA, patA, hotA, majB, minB, patB, hotB;
   uint32 buildA, buildB;
   ParseKalvexReleaseVersionNumber(a, betaA, majA, minA, patA, hotA, buildA);
   ParseKalvexReleaseVersionNumber(b, betaB, majB, minB, patB, hotB, buildB);
   if ((majA != majB) || (minA != minB) || (patA != patB)) return false;
   return ((betaA == false) && (betaB == false)) || (buildA == buildB);
}

// Reads the decimal digits at (p), advancing past them.
static uint32 ReadVersionDigits(const char * & p)
{
   uint32 ret = 0;
   while (isdigit((unsigned char) *p)) ret = (ret * 10) + (uint32) (*p++ - '0');
   return ret;
}

uint64 ParseKalvexReleaseVersionString(const char * text)
{
   const char * p = text ? text : "";
   while ((*p) && (isdigit((unsigned char) *p) == 0)) p++;
   if (*p == '\0') return MakeKalvexReleaseVersionNumber(false, 0, 0, 0, 0, 0);

   uint32 nums[4] = {0, 0, 0, 0};
   nums[0] = ReadVersionDigits(p);
   if ((*p == '.') && (isdigit((unsigned char) p[1])))
   {
      p++;
      nums[1] = ReadVersionDigits(p);
      if ((*p == '.') && (isdigit((unsigned char) p[1])))
      {
         p++;
         nums[2] = ReadVersionDigits(p);
         const char * hotfix = strstr(p, "hotfix-");
         if (hotfix)
         {
            p = hotfix + 7;
            nums[3] = ReadVersionDigits(p);
         }
         else if ((*p == '.') && (isdigit((unsigned char) p[1])))
         {
            p++;
            nums[3] = ReadVersionDigits(p);
         }
      }
   }

   uint32 build = 0;
   const char * b = strstr(p, "build #");
   if (b)
   {
      b += 7;
      build = ReadVersionDigits(b);
   }
   const bool isBeta = (strstr(p, "BETA") != nullptr);
   return MakeKalvexReleaseVersionNumber(isBeta, (uint8) nums[0], (uint8) nums[1], (uint8) nums[2], (uint8) nums[3], build);
}
