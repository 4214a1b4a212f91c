#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/util/ReleaseVersion.h"

using namespace tessel;

// The build may supply its own values; these are the release's.
#ifndef KALVEX_RELEASE_VERSION_TEXT
# define KALVEX_RELEASE_VERSION_TEXT "5.5.6.2"
#endif
#ifndef KALVEX_SOURCE_REVISION_TEXT
# define KALVEX_SOURCE_REVISION_TEXT "18757"
#endif
#ifndef KALVEX_BUILD_DATE_TEXT
# define KALVEX_BUILD_DATE_TEXT "May 27 2024 13:33:46"
#endif

namespace {

bool IsDigit(char c) {return (c >= '0')&&(c <= '9');}

// Reads the decimal number at (p) (0 without digits) and moves (p) past it.
uint64 ReadNumber(const char * & p)
{
   const uint64 v = Atoull(p);
   while(IsDigit(*p)) p++;
   return v;
}

// Appends printf output to the buffer of (size) bytes, cutting it at the end.
void AppendFormatted(char * buf, size_t size, const char * fmt, ...) __attribute__((format(printf, 3, 4)));
void AppendFormatted(char * buf, size_t size, const char * fmt, ...)
{
   const size_t len = strlen(buf);
   if (len + 1 >= size) return;
   va_list va;
   va_start(va, fmt);
   (void) vsnprintf(buf + len, size - len, fmt, va);
   va_end(va);
}

} // anonymous namespace

uint64 MakeKalvexReleaseVersionNumber(bool isBeta, uint8 major, uint8 minor, uint8 patch, uint8 hotfix, uint32 build)
{
   return (((uint64) (major & 0x7F)) << 57) | (((uint64) minor) << 49) | (((uint64) patch) << 41) | (((uint64) hotfix) << 33) | (((uint64) (isBeta ? 0 : 1)) << 32) | build;
}

void ParseKalvexReleaseVersionNumber(uint64 version, bool & isBeta, uint8 & major, uint8 & minor, uint8 & patch, uint8 & hotfix, uint32 & build)
{
   major  = (uint8) ((version >> 57) & 0x7F);
   minor  = (uint8) ((version >> 49) & 0xFF);
   patch  = (uint8) ((version >> 41) & 0xFF);
   hotfix = (uint8) ((version >> 33) & 0xFF);
   isBeta = ((version >> 32) & 0x01) == 0;
   build  = (uint32) (version & 0xFFFFFFFF);
}

bool AreKalvexReleaseVersionsCompatible(uint64 a, uint64 b)
{
   bool betaA, betaB;
   uint8 majA, minA, patA, hfA, majB, minB, patB, hfB;
   uint32 buildA, buildB;
   ParseKalvexReleaseVersionNumber(a, betaA, majA, minA, patA, hfA, buildA);
   ParseKalvexReleaseVersionNumber(b, betaB, majB, minB, patB, hfB, buildB);
   if ((majA != majB)||(minA != minB)||(patA != patB)) return false;
   return ((betaA == false)&&(betaB == false))||(buildA == buildB);
}

const char * GetKalvexReleaseVersionString(uint64 version, bool includeBuild, char * outBuffer)
{
   bool isBeta;
   uint8 major, minor, patch, hotfix;
   uint32 build;
   ParseKalvexReleaseVersionNumber(version, isBeta, major, minor, patch, hotfix, build);

   const size_t size = KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE;
   outBuffer[0] = '\0';
   AppendFormatted(outBuffer, size, "v%u.%u.%u", major, minor, patch);
   if (hotfix != 0) AppendFormatted(outBuffer, size, ".%u", hotfix);
   if (isBeta) AppendFormatted(outBuffer, size, " BETA");
   if ((includeBuild)&&(build != 0)) AppendFormatted(outBuffer, size, " build #%lu", (unsigned long) build);
   return outBuffer;
}

uint64 ParseKalvexReleaseVersionString(const char * text)
{
   const char * p = text ? text : "";
   while((*p)&&(IsDigit(*p) == false)) p++;
   if (*p == '\0') return MakeKalvexReleaseVersionNumber(false, 0, 0, 0, 0, 0);

   uint64 major = ReadNumber(p), minor = 0, patch = 0, hotfix = 0, build = 0;
   if (*p == '.')
   {
      p++;
      minor = ReadNumber(p);
      if (*p == '.')
      {
         p++;
         patch = ReadNumber(p);

         const char * hf = strstr(p, "hotfix-");
         if (hf)
         {
            p = hf + 7;
            hotfix = ReadNumber(p);
         }
         else if ((p[0] == '.')&&(IsDigit(p[1])))
         {
            p++;
            hotfix = ReadNumber(p);
         }
      }
   }

   const char * b = strstr(p, "build #");
   if (b) build = Atoull(b + 7);
   const bool isBeta = (strstr(p, "BETA") != nullptr);
   return MakeKalvexReleaseVersionNumber(isBeta, (uint8) major, (uint8) minor, (uint8) patch, (uint8) hotfix, (uint32) build);
}

uint64 GetLocalKalvexReleaseVersion()
{
   static const uint64 _localVersion = (ParseKalvexReleaseVersionString(KALVEX_RELEASE_VERSION_TEXT) & ~((uint64)0xFFFFFFFF)) | (((uint64)1) << 32) | (uint32) Atoull(KALVEX_SOURCE_REVISION_TEXT);
   return _localVersion;
}

const char * GetLocalKalvexReleaseVersionString()
{
   static const struct VersionText
   {
      VersionText()
      {
         char version[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE];
         snprintf(_text, sizeof(_text), "%s (%s)", GetKalvexReleaseVersionString(GetLocalKalvexReleaseVersion(), true, version), GetLocalKalvexReleaseVersionDateString());
      }
      char _text[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE + 64];
   } _versionText;
   return _versionText._text;
}

const char * GetSVNVersionString() {return KALVEX_SOURCE_REVISION_TEXT;}
const char * GetLocalKalvexReleaseVersionDateString() {return KALVEX_BUILD_DATE_TEXT;}
bool IsLocalKalvexReleaseFullyQualified() {return true;}

const char * GetLocalKalvexReleaseVersionTitle(const char * programName, bool withMaker, char * outBuffer)
{
   const char * name = programName ? programName : "";
   char version[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE];
   snprintf(outBuffer, KALVEX_RELEASE_VERSION_TITLE_BUFFER_SIZE, "%s%s%s %s(%s)", name, name[0] ? " " : "", GetKalvexReleaseVersionString(GetLocalKalvexReleaseVersion(), true, version), withMaker ? "by Varnel Laboratories " : "", GetLocalKalvexReleaseVersionDateString());
   return outBuffer;
}

void DoWriteVersionFileCheck(int argc, char ** argv)
{
   if ((argc < 2)||(argv == nullptr)||(argv[1] == nullptr)||(strcmp(argv[1], "writeversion") != 0)) return;

   char version[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE];
   (void) GetKalvexReleaseVersionString(GetLocalKalvexReleaseVersion(), true, version);

   if ((argc < 3)||(argv[2] == nullptr))
   {
      printf("%s\n", version);
      fflush(stdout);
      exit(0);
   }

   FILE * f = fopen(argv[2], "w");
   if (f == nullptr)
   {
      fprintf(stderr, "Error, could not open version output file [%s]\n", argv[2]);
      exit(10);
   }
   const bool ok = (fprintf(f, "%s\n", version) > 0);
   // A version file that could not be written whole is no success either.
   if ((fclose(f) != 0)||(ok == false))
   {
      fprintf(stderr, "Error, could not write version output file [%s]\n", argv[2]);
      exit(10);
   }
   exit(0);
}
