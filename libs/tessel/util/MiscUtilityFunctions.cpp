#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

static bool _mainReflectServerCatchSignals = false;

bool ParseBool(const String & word, bool defaultValue)
{
   static const char * const TRUE_WORDS[]  = {"on",  "enable",  "enabled",  "true",  "t", "y", "yes", "1"};
   static const char * const FALSE_WORDS[] = {"off", "disable", "disabled", "false", "f", "n", "no",  "0"};

   const String w = word.Trim().ToLowerCase();
   for (uint32 i = 0; i < TARRAYITEMS(TRUE_WORDS);  i++) if (w == TRUE_WORDS[i])  return true;
   for (uint32 i = 0; i < TARRAYITEMS(FALSE_WORDS); i++) if (w == FALSE_WORDS[i]) return false;
   return defaultValue;
}

uint64 Atoull(const char * text)
{
   uint64 ret = 0;
   if (text) for (const char * p = text; (*p >= '0') && (*p <= '9'); p++) ret = (ret * 10) + static_cast<uint64>(*p - '0');
   return ret;
}

int64 Atoll(const char * text)
{
   if (text == nullptr) return 0;

   bool negative = false;
   while (*text == '-') {negative = !negative; text++;}
   const uint64 magnitude = Atoull(text);

   // Negating in unsigned arithmetic keeps the wrap-around defined.
   return static_cast<int64>(negative ? (0 - magnitude) : magnitude);
}

uint64 Atoxll(const char * text)
{
   if (text == nullptr) return 0;
   if ((text[0] == '0') && ((text[1] == 'x') || (text[1] == 'X'))) text += 2;

   uint64 ret = 0;
   for (const char * p = text; ; p++)
   {
      uint32 digit;
           if ((*p >= '0') && (*p <= '9')) digit = *p - '0';
      else if ((*p >= 'a') && (*p <= 'f')) digit = *p - 'a' + 10;
      else if ((*p >= 'A') && (*p <= 'F')) digit = *p - 'A' + 10;
      else break;
      ret = (ret << 4) | digit;
   }
   return ret;
}

const uint8 * MemMem(const uint8 * haystack, uint32 haystackLength, const uint8 * needle, uint32 needleLength)
{
   if (needleLength == 0) return haystack;
   if (needleLength > haystackLength) return nullptr;
   if (needleLength == haystackLength) return (memcmp(haystack, needle, needleLength) == 0) ? haystack : nullptr;

   const uint8 first = needle[0];
   const uint32 lastStart = haystackLength - needleLength;
   for (uint32 i = 0; i <= lastStart; i++)
   {
      if ((haystack[i] == first) && (memcmp(haystack + i, needle, needleLength) == 0)) return haystack + i;
   }
   return nullptr;
}

bool FileExists(const char * path)
{
   FILE * f = path ? fopen(path, "rb") : nullptr;
   if (f == nullptr) return false;
   fclose(f);
   return true;
}

status_t RenameFile(const char * oldPath, const char * newPath)
{
   return (rename(oldPath ? oldPath : "", newPath ? newPath : "") == 0) ? B_NO_ERROR : B_ERRNO;
}

status_t DeleteFile(const char * path)
{
   return (unlink(path ? path : "") == 0) ? B_NO_ERROR : B_ERRNO;
}

String GetHumanReadableProgramNameFromArgv0(const char * argv0)
{
   String ret(argv0);   // a null argv0 gives the empty String

   const int32 appIdx = ret.IndexOf(".app/");
   if (appIdx >= 0) ret = ret.Substring(0, static_cast<uint32>(appIdx));

   const int32 lastSlash = ret.LastIndexOf('/');
   if (lastSlash >= 0) ret = ret.Substring(static_cast<uint32>(lastSlash + 1));
   return ret;
}

void SetMainReflectServerCatchSignals(bool enable)
{
   _mainReflectServerCatchSignals = enable;
}

bool GetMainReflectServerCatchSignals()
{
   return _mainReflectServerCatchSignals;
}

} // namespace tessel
