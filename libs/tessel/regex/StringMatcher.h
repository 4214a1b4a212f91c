#ifndef TESSEL_REGEX_STRINGMATCHER_H
#define TESSEL_REGEX_STRINGMATCHER_H

#include <regex.h>

#include "tessel/util/ObjectPool.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace tessel {

// One inclusive range of unsigned numbers, as written in a pattern such as
// "<1-5>". The lower bound never exceeds the upper one.
class IDRange
{
public:
   IDRange() : _min(0), _max(0) {/* empty */}
   IDRange(uint32 min, uint32 max) : _min(min), _max(max) {/* empty */}

   uint32 GetMin() const {return _min;}
   uint32 GetMax() const {return _max;}

   bool Contains(uint32 value) const {return (value >= _min) && (value <= _max);}

private:
   uint32 _min;
   uint32 _max;
};

// Decides whether a text matches a pattern. A pattern is given either in the
// simple syntax (wildcards "*" and "?", comma-separated alternatives, a
// leading "~" that negates, numeric ranges such as "<1-5>", and a leading
// backquote that passes the rest on as a raw regular expression) or as a
// POSIX extended regular expression. Simple patterns are translated once
// into an anchored extended expression and compiled by the platform's
// regcomp(); numeric-range patterns are answered with integer comparisons
// and never reach the expression engine. Match() compiles and allocates
// nothing, which is what lets the node database test every child name of a
// large tree against its subscriptions cheaply.
//
// Matchers are counted objects that normally come from GetStringMatcherPool()
// (see GetStringMatcherFromPool()). A matcher has no lock: one thread sets
// its pattern; any number may then match against it.
class StringMatcher : public RefCountable
{
public:
   // An empty pattern that matches nothing.
   StringMatcher();

   // A matcher with its own compiled copy of rhs's pattern.
   StringMatcher(const StringMatcher & rhs);

   ~StringMatcher();

   // Sets the pattern of rhs (and its syntax) on this matcher; the
   // expression is compiled anew, never shared. Assigning a matcher in the
   // default state gives the default state.
   StringMatcher & operator=(const StringMatcher & rhs);

   // Replaces the pattern. Returns B_OUT_OF_MEMORY (logged) when the
   // expression engine runs out of space and B_BAD_ARGUMENT for a pattern it
   // refuses, or whose compilation would cost far more time or memory than
   // any reasonable pattern (see IsExpressionTooCostly()); the matcher then
   // holds no compiled expression and matches only when the pattern is
   // negated. The new pattern text and the syntax and negation flags are
   // kept either way.
   status_t SetPattern(const String & pattern, bool simpleSyntax);

   // True when (text) matches the pattern; a null text counts as "".
   bool Match(const char * text) const;

   // Frees the compiled expression, clears every flag and range and empties
   // the pattern.
   void Reset();

   // The pattern as text: a range pattern in its normal form ("<1-5,7>",
   // preceded by "~" when negated), any other pattern exactly as given.
   String ToString() const;

   // Exchanges everything, the compiled expression included, with (other).
   void SwapContents(StringMatcher & other);

   // The pattern exactly as passed to SetPattern(), including a leading "~".
   const String & GetPattern() const {return _pattern;}

   // True when the last SetPattern() asked for the simple syntax.
   bool IsPatternSimple() const {return IsFlagSet(FLAG_SIMPLE_SYNTAX);}

   // True for a simple pattern that began with "~": every result is inverted.
   bool IsPatternNegated() const {return IsFlagSet(FLAG_NEGATED);}

   // True when the pattern holds wildcard or expression tokens, so it may
   // match more than one text.
   bool CanMatchMultipleValues() const {return IsFlagSet(FLAG_CAN_MATCH_MULTIPLE);}

   // True when the pattern is a plain list of literal names separated by
   // unescaped commas ("alpha,beta"): callers may then split it and look each
   // name up directly instead of testing every candidate.
   bool IsPatternValueList() const {return IsFlagSet(FLAG_VALUE_LIST);}

   // True while a compiled expression is held.
   bool IsRegexValid() const {return IsFlagSet(FLAG_REGEX_VALID);}

private:
   enum {
      FLAG_REGEX_VALID        = (1 << 0),
      FLAG_NEGATED            = (1 << 1),
      FLAG_CAN_MATCH_MULTIPLE = (1 << 2),
      FLAG_SIMPLE_SYNTAX      = (1 << 3),
      FLAG_VALUE_LIST         = (1 << 4)
   };

   bool IsFlagSet(uint32 flag) const {return ((_flags & flag) != 0);}
   void SetFlag(uint32 flag, bool on) {if (on) _flags |= flag; else _flags &= ~flag;}
   void FreeRegex();
   status_t ParseRanges(const char * text);

   uint32 _flags;
   String _pattern;
   regex_t _regExp;
   Queue<IDRange> _ranges;
};

typedef Ref<StringMatcher> StringMatcherRef;
typedef ConstRef<StringMatcher> ConstStringMatcherRef;

// The process-wide pool of matchers.
ObjectPool<StringMatcher> & GetStringMatcherPool();

// A matcher in the default state from the pool, or a null reference when
// none can be had (the pool has logged why).
StringMatcherRef GetStringMatcherFromPool();

// A matcher from the pool set to (pattern); a null reference when none can
// be had or SetPattern() refuses the pattern.
StringMatcherRef GetStringMatcherFromPool(const String & pattern, bool simpleSyntax);

// True when (c) has a meaning of its own in a wildcard or regular-expression
// pattern. "<" and "~" count only at the start of the text.
bool IsRegexToken(char c, bool atTextStart);

// True when any character of (s) is a token by IsRegexToken() (the first
// tested as the start of the text). A null (s) counts as "".
bool HasRegexTokens(const char * s);

// True when the simple-syntax pattern (s) may match more than one text: it
// begins with a backquote or holds an unescaped wildcard token (a comma
// counts, a dash does not). When (commaListOut) is given it is set to true
// exactly when the only tokens are unescaped commas, so the pattern is a
// list of literal alternatives.
bool CanWildcardStringMatchMultipleValues(const char * s, bool * commaListOut = nullptr);

// A copy of (s) with a backslash before every token character and, when
// (escapeChars) is given, before every character that occurs in it.
String EscapeRegexTokens(const String & s, const char * escapeChars = nullptr);

// A copy of (s) without its unescaped backslashes; the character after each
// stays, so "\\\\" becomes "\\".
String RemoveEscapeChars(const String & s);

// Rewrites every ASCII letter of the expression (s) as a two-letter class
// ("A" becomes "[Aa]", "b" becomes "[bB]"), blind to expression syntax.
// Returns true when a letter was rewritten; otherwise (s) is untouched.
bool MakeRegexCaseInsensitive(String & s);

} // namespace tessel

#endif
