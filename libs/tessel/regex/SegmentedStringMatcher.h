#ifndef TESSEL_REGEX_SEGMENTEDSTRINGMATCHER_H
#define TESSEL_REGEX_SEGMENTEDSTRINGMATCHER_H

#include "tessel/regex/StringMatcher.h"

namespace tessel {

// Matches a separator-delimited text (an OSC address, a dotted name) one
// segment at a time: the pattern is split at the same separators and each
// segment gets a StringMatcher of its own, so "a/*/c" matches "a/x/c" while
// each "*" stays inside its segment. A "*" segment in the simple syntax
// needs no matcher at all. Text segments beyond the pattern's last one are
// not examined, so "a/b" also matches "a/b/c".
//
// Counted and pooled like StringMatcher; no lock of its own.
class SegmentedStringMatcher : public RefCountable
{
public:
   // No pattern and no segments: matches every text.
   SegmentedStringMatcher() {/* empty */}

   // Calls SetPattern() with the same arguments (its status is dropped;
   // check ToString() or use SetPattern() when it matters).
   SegmentedStringMatcher(const String & pattern, bool simpleSyntax, const char * separatorChars, uint32 segmentLimit);

   // Splits (pattern) at any of (separatorChars) and compiles at most
   // (segmentLimit) segments, later ones being ignored. Leaves the matcher
   // empty and returns B_OUT_OF_MEMORY when a segment matcher cannot be had,
   // or the segment's SetPattern() error (B_BAD_ARGUMENT for a pattern the
   // engine refuses).
   status_t SetPattern(const String & pattern, bool simpleSyntax, const char * separatorChars, uint32 segmentLimit);

   // True when every segment matcher accepts the text segment at its place.
   // A text with fewer segments than the pattern does not match.
   bool MatchAux(const char * text) const;
   bool Match(const char * text) const {return MatchAux(text);}

   // Empties the pattern, the separators and the segments.
   void Clear();

   // The segments' patterns joined by "/" ("*" for a match-anything segment),
   // whatever the separators are.
   String ToString() const;

   const String & GetPattern() const {return _pattern;}
   const String & GetSeparatorChars() const {return _separatorChars;}

private:
   String _pattern;
   String _separatorChars;
   Queue<StringMatcherRef> _segments;  // a null entry matches any segment
};

typedef Ref<SegmentedStringMatcher> SegmentedStringMatcherRef;
typedef ConstRef<SegmentedStringMatcher> ConstSegmentedStringMatcherRef;

// The process-wide pool of segmented matchers.
ObjectPool<SegmentedStringMatcher> & GetSegmentedStringMatcherPool();

// An empty segmented matcher from the pool, or a null reference.
SegmentedStringMatcherRef GetSegmentedStringMatcherFromPool();

// A segmented matcher from the pool set to (pattern); a null reference when
// none can be had or SetPattern() fails.
SegmentedStringMatcherRef GetSegmentedStringMatcherFromPool(const String & pattern, bool simpleSyntax, const char * separatorChars, uint32 segmentLimit);

} // namespace tessel

#endif
