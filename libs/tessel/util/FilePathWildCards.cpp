#include "tessel/util/FilePathWildCards.h"

#include "tessel/regex/StringMatcher.h"
#include "tessel/util/Directory.h"
#include "tessel/util/FilePathInfo.h"

#include <cstring>

namespace tessel {

static status_t ExpandFilePathWildCardsAux(const String & curDir, const String & rest, Queue<String> & out, bool isSimpleFormat)
{
   const int32 slash = rest.IndexOf('/');
   const String component = (slash >= 0) ? rest.Substring(0, slash) : rest;
   const String remainder = (slash >= 0) ? rest.Substring(slash + 1) : String();

   StringMatcher sm;
   (void) sm.SetPattern(component, isSimpleFormat);

   Directory dir(curDir.Cstr());
   if (!dir.IsValid()) return B_NO_ERROR;

   String listing = curDir;
   if (!listing.EndsWith('/')) listing += '/';

   if (!CanWildcardStringMatchMultipleValues(component.Cstr()))
   {
      const String candidate = listing + component;
      if (!FilePathInfo(candidate.Cstr()).Exists()) return B_NO_ERROR;
      if (remainder.IsEmpty()) return out.AddTail(candidate) ? B_NO_ERROR : B_OUT_OF_MEMORY;
      return ExpandFilePathWildCardsAux(candidate, remainder, out, isSimpleFormat);
   }

   const bool dotsWanted = component.StartsWith('.');
   for (const char * name; (name = dir.GetCurrentFileName()) != nullptr; dir++)
   {
      if ((strcmp(name, ".") == 0) || (strcmp(name, "..") == 0)) continue;
      if ((name[0] == '.') && (!dotsWanted)) continue;
      if (!sm.Match(name)) continue;

      const String candidate = listing + name;
      if (remainder.IsEmpty()) {if (out.AddTail(candidate) == nullptr) return B_OUT_OF_MEMORY;}
                          else TRETURN_ON_ERROR(ExpandFilePathWildCardsAux(candidate, remainder, out, isSimpleFormat));
   }
   return B_NO_ERROR;
}

status_t ExpandFilePathWildCards(const String & path, Queue<String> & outputPaths, bool isSimpleFormat)
{
   if (path.StartsWith('/')) return ExpandFilePathWildCardsAux("/", path.Substring(1), outputPaths, isSimpleFormat);
   return ExpandFilePathWildCardsAux(".", path, outputPaths, isSimpleFormat);
}

} // namespace tessel
