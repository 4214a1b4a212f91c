#include "tessel/regex/StringMatcher.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "tessel/regex/ExpressionCostGuard.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/StringTokenizer.h"

namespace tessel {

ObjectPool<StringMatcher> & GetStringMatcherPool()
{
   static ObjectPool<StringMatcher> _stringMatcherPool;
   return _stringMatcherPool;
}

StringMatcherRef GetStringMatcherFromPool()
{
   return StringMatcherRef(GetStringMatcherPool().ObtainObject());
}

StringMatcherRef GetStringMatcherFromPool(const String & pattern, bool simpleSyntax)
{
   StringMatcherRef ret = GetStringMatcherFromPool();
   if ((ret) && (ret->SetPattern(pattern, simpleSyntax).IsError())) ret.Reset();
   return ret;
}

StringMatcher::StringMatcher() : _flags(0)
{
   memset(&_regExp, 0, sizeof(_regExp));
}

StringMatcher::StringMatcher(const StringMatcher & rhs) : RefCountable(rhs), _flags(0)
{
   memset(&_regExp, 0, sizeof(_regExp));
   *this = rhs;
}

StringMatcher::~StringMatcher()
{
   FreeRegex();
}

StringMatcher & StringMatcher::operator=(const StringMatcher & rhs)
{
   if (this != &rhs)
   {
      // The default state stays the default state, whatever the engine would
      // make of an empty expression.
      if ((rhs._flags == 0) && (rhs._pattern.IsEmpty())) Reset();
                                                    else (void) SetPattern(rhs._pattern, rhs.IsPatternSimple());
   }
   return *this;
}

void StringMatcher::FreeRegex()
{
   if (IsRegexValid())
   {
      regfree(&_regExp);
      SetFlag(FLAG_REGEX_VALID, false);
   }
}

void StringMatcher::Reset()
{
   FreeRegex();
   _flags = 0;
   _pattern.Clear();
   _ranges.Clear();
}

void StringMatcher::SwapContents(StringMatcher & other)
{
   if (&other == this) return;

   // A compiled expression holds no pointer back into its regex_t, so the
   // two can be exchanged byte for byte.
   const uint32 tempFlags = _flags; _flags = other._flags; other._flags = tempFlags;
   _pattern.SwapContents(other._pattern);
   regex_t tempRegex = _regExp; _regExp = other._regExp; other._regExp = tempRegex;
   _ranges.SwapContents(other._ranges);
}

// The value of the decimal digits of text[0..len), other characters skipped,
// converted as the C library's atoi() converts an over-long number: clamped
// to LONG_MAX, then cut to 32 bits. Returns (noDigitsValue) without digits.
static uint32 ParseDigitsOnly(const char * text, uint32 len, uint32 noDigitsValue)
{
   bool sawDigit = false;
   uint64 value = 0;
   for (uint32 i = 0; i < len; i++)
   {
      const char c = text[i];
      if ((c >= '0') && (c <= '9'))
      {
         sawDigit = true;
         const uint64 limit = static_cast<uint64>(LONG_MAX);
         const uint64 digit = static_cast<uint64>(c - '0');
         value = (value > (limit - digit) / 10) ? limit : (value * 10 + digit);
      }
   }
   return sawDigit ? static_cast<uint32>(value) : noDigitsValue;
}

// Reads a number as atoi() does and takes its bits as unsigned.
static uint32 AtoiAsUnsigned(const char * text)
{
   return static_cast<uint32>(static_cast<int32>(strtol(text, nullptr, 10)));
}

status_t StringMatcher::ParseRanges(const char * text)
{
   // The comma listed twice makes an empty item between two commas count.
   StringTokenizer tok(text, ",,", '\0');
   const char * item;
   while ((item = tok.GetNextToken()) != nullptr)
   {
      const char * dash = strchr(item, '-');
      uint32 lower, upper;
      if (dash)
      {
         lower = ParseDigitsOnly(item, static_cast<uint32>(dash - item), 0);
         upper = ParseDigitsOnly(dash + 1, static_cast<uint32>(strlen(dash + 1)), 0xFFFFFFFF);
      }
      else if (item[0] == '>')
      {
         lower = 0;
         upper = 0xFFFFFFFF;
      }
      else lower = upper = AtoiAsUnsigned(String(item).Trim().Cstr());

      if (lower > upper) {const uint32 temp = lower; lower = upper; upper = temp;}
      if (_ranges.AddTail(IDRange(lower, upper)) == nullptr) return B_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

// Turns a simple pattern (after any leading "~") into an anchored extended
// expression: "*" becomes ".*", "?" ".", "," "|", and "." and "+" lose their
// expression meaning. Everything else, bracket classes included, is copied.
static status_t TranslateSimplePattern(const char * p, String & out)
{
   if ((p[0] == '\\') && (p[1] == '<')) p++;

   // Each character gives at most two, plus "^(", ")$", a closing backslash
   // and the NUL: one allocation for the whole translation.
   const size_t len = strlen(p);
   if (len > 0x7FFFFFF0 / 2) return B_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(out.EnsureBufferSize(static_cast<uint32>(len * 2 + 6), false));
   out = "^(";
   bool escaped = false;
   for (const char * c = p; *c; c++)
   {
      if (escaped)
      {
         // An escaped letter or digit is just itself: passed on with its
         // backslash, an escaped digit would become a back-reference.
         if (!isalnum(static_cast<unsigned char>(*c))) out += '\\';
         out += *c;
         escaped = false;
         continue;
      }
      switch(*c)
      {
         case '*':  out += ".*"; break;
         case '?':  out += '.';  break;
         case ',':  out += '|';  break;
         case '.':  out += "\\."; break;
         case '+':  out += "\\+"; break;
         case '\\': escaped = true; break;
         default:   out += *c;   break;
      }
   }
   if (escaped) out += "\\\\";
   out += ")$";
   return B_NO_ERROR;
}

status_t StringMatcher::SetPattern(const String & pattern, bool simpleSyntax)
{
   if ((&pattern != &_pattern) && (_pattern.SetCstr(pattern.Cstr(), pattern.Length()).IsError())) TRETURN_OUT_OF_MEMORY;
   const String & newPattern = _pattern;
   SetFlag(FLAG_SIMPLE_SYNTAX, simpleSyntax);

   bool isList = false;
   const bool multiple = simpleSyntax ? CanWildcardStringMatchMultipleValues(newPattern.Cstr(), &isList) : HasRegexTokens(newPattern.Cstr());
   SetFlag(FLAG_CAN_MATCH_MULTIPLE, multiple);

   _ranges.Clear();

   status_t ret;
   String translated;
   const char * expression = newPattern.Cstr();
   if (simpleSyntax)
   {
      const char * p = expression;
      const bool negated = (p[0] == '~');
      if (negated) p++;
      SetFlag(FLAG_NEGATED, negated);

      const char * closer = (p[0] == '<') ? strchr(p, '>') : nullptr;
      if ((closer) && (closer[1] == '\0')) ret = ParseRanges(p + 1);
      else if (p[0] == '`') expression = p + 1;
      else
      {
         ret = TranslateSimplePattern(p, translated);
         expression = translated.Cstr();
      }
   }
   else SetFlag(FLAG_NEGATED, false);

   FreeRegex();
   SetFlag(FLAG_VALUE_LIST, (isList) && (_ranges.GetNumItems() == 0) && (!IsPatternNegated()));

   if (ret.IsError())
   {
      // Only running out of memory can get us here.
      _ranges.Clear();
      TRETURN_OUT_OF_MEMORY;
   }
   if (_ranges.GetNumItems() > 0) return B_NO_ERROR;

   if (IsExpressionTooCostly(expression)) return B_BAD_ARGUMENT;

   const int rc = regcomp(&_regExp, expression, REG_EXTENDED);
   if (rc == 0)
   {
      SetFlag(FLAG_REGEX_VALID, true);
      return B_NO_ERROR;
   }
   if (rc == REG_ESPACE) TRETURN_OUT_OF_MEMORY;
   return B_BAD_ARGUMENT;
}

bool StringMatcher::Match(const char * text) const
{
   if (text == nullptr) text = "";

   bool ret = false;
   const uint32 numRanges = _ranges.GetNumItems();
   if (numRanges > 0)
   {
      if ((text[0] >= '0') && (text[0] <= '9'))
      {
         const uint32 value = AtoiAsUnsigned(text);
         for (uint32 i = 0; i < numRanges; i++) if (_ranges[i].Contains(value)) {ret = true; break;}
      }
   }
   else if (IsRegexValid()) ret = (regexec(&_regExp, text, 0, nullptr, 0) != REG_NOMATCH);

   return IsPatternNegated() ? !ret : ret;
}

String StringMatcher::ToString() const
{
   const uint32 numRanges = _ranges.GetNumItems();
   if (numRanges == 0) return _pattern;

   String ret;
   if (IsPatternNegated()) ret += '~';
   ret += '<';
   for (uint32 i = 0; i < numRanges; i++)
   {
      const IDRange & r = _ranges[i];
      char buf[32];
      if (r.GetMax() > r.GetMin()) snprintf(buf, sizeof(buf), "%u-%u", static_cast<unsigned>(r.GetMin()), static_cast<unsigned>(r.GetMax()));
                              else snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(r.GetMin()));
      if (i > 0) ret += ',';
      ret += buf;
   }
   ret += '>';
   return ret;
}

bool IsRegexToken(char c, bool atTextStart)
{
   switch(c)
   {
      case '$': case '(': case ')': case '*': case '+': case ',': case '-':
      case '=': case '?': case '[': case '\\': case ']': case '^': case '{':
      case '|': case '}':
         return true;

      case '<': case '~':
         return atTextStart;

      default:
         return false;
   }
}

bool HasRegexTokens(const char * s)
{
   if (s == nullptr) return false;
   for (const char * c = s; *c; c++) if (IsRegexToken(*c, c == s)) return true;
   return false;
}

bool CanWildcardStringMatchMultipleValues(const char * s, bool * commaListOut)
{
   if (commaListOut) *commaListOut = false;
   if ((s == nullptr) || (s[0] == '\0')) return false;
   if (s[0] == '`') return true;

   bool sawComma = false;
   bool escaped = false;
   for (const char * c = s; *c; c++)
   {
      if (escaped) {escaped = false; continue;}
      switch(*c)
      {
         case '\\': escaped = true; break;
         case '-':  break;
         case ',':
            if (commaListOut == nullptr) return true;
            sawComma = true;
         break;
         default:
            if (IsRegexToken(*c, c == s)) return true;
         break;
      }
   }
   if ((sawComma) && (commaListOut)) *commaListOut = true;
   return sawComma;
}

String EscapeRegexTokens(const String & s, const char * escapeChars)
{
   String ret;
   (void) ret.EnsureBufferSize(s.Length() * 2 + 1, false);
   const char * str = s.Cstr();
   for (uint32 i = 0; i < s.Length(); i++)
   {
      const char c = str[i];
      if ((IsRegexToken(c, i == 0)) || ((escapeChars) && (c != '\0') && (strchr(escapeChars, c) != nullptr))) ret += '\\';
      ret += c;
   }
   return ret;
}

String RemoveEscapeChars(const String & s)
{
   String ret;
   (void) ret.EnsureBufferSize(s.Length() + 1, false);
   const char * str = s.Cstr();
   bool escaped = false;
   for (uint32 i = 0; i < s.Length(); i++)
   {
      const char c = str[i];
      if ((c == '\\') && (!escaped)) escaped = true;
      else
      {
         ret += c;
         escaped = false;
      }
   }
   return ret;
}

bool MakeRegexCaseInsensitive(String & s)
{
   bool changed = false;
   String ret;
   const char * str = s.Cstr();
   for (uint32 i = 0; i < s.Length(); i++)
   {
      const char c = str[i];
      const bool isUpper = ((c >= 'A') && (c <= 'Z'));
      const bool isLower = ((c >= 'a') && (c <= 'z'));
      if ((isUpper) || (isLower))
      {
         char buf[5];
         snprintf(buf, sizeof(buf), "[%c%c]", c, isUpper ? (c - 'A' + 'a') : (c - 'a' + 'A'));
         ret += buf;
         changed = true;
      }
      else ret += c;
   }
   if (changed) s.SwapContents(ret);
   return changed;
}

} // namespace tessel
