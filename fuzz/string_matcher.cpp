// Feeds arbitrary patterns and texts to the wildcard, range and expression
// matchers, the segmented matcher, the path matcher and the escaping helpers.
// Input layout: byte 0 selects the syntax and the separators, the rest is
// "pattern NUL text" (a missing NUL makes the text empty). Besides crashes,
// sanitizer reports and leaks, it checks two invariants: escaping is undone
// by RemoveEscapeChars(), and an escaped text is a simple pattern that
// matches exactly that text.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tessel/regex/PathMatcher.h"
#include "tessel/regex/SegmentedStringMatcher.h"
#include "tessel/regex/StringMatcher.h"

using namespace tessel;

static void Check(bool cond, const char * what, const String & a, const String & b)
{
   if (!cond)
   {
      fprintf(stderr, "invariant failed: %s ['%s' / '%s']\n", what, a.Cstr(), b.Cstr());
      abort();
   }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 1) || (size > 4096)) return 0;

   const uint8 mode = data[0];
   const char * body = reinterpret_cast<const char *>(data + 1);
   const size_t bodyLen = size - 1;
   const char * nul = static_cast<const char *>(memchr(body, '\0', bodyLen));
   const String pattern(body, static_cast<uint32>(nul ? (nul - body) : bodyLen));
   const String text = nul ? String(nul + 1, static_cast<uint32>(bodyLen - (nul + 1 - body))) : String();
   const bool simple = ((mode & 1) == 0);

   StringMatcher m;
   (void) m.SetPattern(pattern, simple);
   (void) m.Match(text.Cstr());
   (void) m.Match(pattern.Cstr());
   (void) m.ToString();
   (void) m.IsPatternValueList();

   StringMatcher copy(m);
   (void) copy.Match(text.Cstr());
   StringMatcher swapped;
   swapped.SwapContents(copy);
   (void) swapped.Match(text.Cstr());

   bool isList;
   (void) CanWildcardStringMatchMultipleValues(pattern.Cstr(), &isList);
   (void) CanWildcardStringMatchMultipleValues(pattern.Cstr(), nullptr);
   (void) HasRegexTokens(pattern.Cstr());

   String ci(pattern);
   if (MakeRegexCaseInsensitive(ci))
   {
      StringMatcher cim;
      (void) cim.SetPattern(ci, false);
      (void) cim.Match(text.Cstr());
   }

   const String escaped = EscapeRegexTokens(text, (mode & 2) ? "./" : nullptr);
   Check(RemoveEscapeChars(escaped) == text, "RemoveEscapeChars(EscapeRegexTokens(s)) == s", escaped, text);
   if (text.FirstChar() != '`')
   {
      StringMatcher literal;
      if (literal.SetPattern(escaped, true).IsOK()) Check(literal.Match(text.Cstr()), "escaped text matches itself", escaped, text);
   }

   const char * separators = (mode & 4) ? "//" : ((mode & 8) ? "/." : "/");
   SegmentedStringMatcher seg;
   if (seg.SetPattern(pattern, simple, separators, (mode & 16) ? 2 : 0xFFFFFFFF).IsOK())
   {
      (void) seg.Match(text.Cstr());
      (void) seg.ToString();
   }

   PathMatcher pm;
   if (pm.PutPathFromString(pattern, ConstQueryFilterRef(), (mode & 32) ? "pre" : nullptr).IsOK())
   {
      (void) pm.MatchesPath(text.Cstr(), nullptr, nullptr);
      for (HashtableIterator<String, PathMatcherEntry> iter(pm.GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) iter.GetValue().ToString();
   }
   (void) GetPathDepth(text.Cstr());
   (void) GetPathClauseString(static_cast<int>(mode >> 4) - 2, text.Cstr());
   return 0;
}
