#include "tessel/regex/SegmentedStringMatcher.h"

#include "tessel/syslog/SysLog.h"
#include "tessel/util/StringTokenizer.h"

namespace tessel {

ObjectPool<SegmentedStringMatcher> & GetSegmentedStringMatcherPool()
{
   static ObjectPool<SegmentedStringMatcher> _segmentedStringMatcherPool;
   return _segmentedStringMatcherPool;
}

SegmentedStringMatcherRef GetSegmentedStringMatcherFromPool()
{
   return SegmentedStringMatcherRef(GetSegmentedStringMatcherPool().ObtainObject());
}

SegmentedStringMatcherRef GetSegmentedStringMatcherFromPool(const String & pattern, bool simpleSyntax, const char * separatorChars, uint32 segmentLimit)
{
   SegmentedStringMatcherRef ret = GetSegmentedStringMatcherFromPool();
   if ((ret) && (ret->SetPattern(pattern, simpleSyntax, separatorChars, segmentLimit).IsError())) ret.Reset();
   return ret;
}

SegmentedStringMatcher::SegmentedStringMatcher(const String & pattern, bool simpleSyntax, const char * separatorChars, uint32 segmentLimit)
{
   (void) SetPattern(pattern, simpleSyntax, separatorChars, segmentLimit);
}

void SegmentedStringMatcher::Clear()
{
   _pattern.Clear();
   _separatorChars.Clear();
   _segments.Clear();
}

status_t SegmentedStringMatcher::SetPattern(const String & pattern, bool simpleSyntax, const char * separatorChars, uint32 segmentLimit)
{
   // (pattern) may be our own _pattern, which Clear() is about to empty.
   const String newPattern(pattern);
   const String newSeparators(separatorChars);
   Clear();

   StringTokenizer tok(newPattern.Cstr(), newSeparators.Cstr(), '\0');
   const char * token;
   while ((_segments.GetNumItems() < segmentLimit) && ((token = tok.GetNextToken()) != nullptr))
   {
      StringMatcherRef segment;
      if ((!simpleSyntax) || (strcmp(token, "*") != 0))
      {
         segment = GetStringMatcherFromPool();
         if (!segment)
         {
            Clear();
            TRETURN_OUT_OF_MEMORY;
         }

         // A segment the engine refuses is the caller's error, not a lack of
         // memory: it is returned as such and not logged, so that patterns
         // from outside cannot fill the log.
         const status_t ret = segment->SetPattern(token, simpleSyntax);
         if (ret.IsError())
         {
            Clear();
            return ret;
         }
      }
      if (_segments.AddTail(segment) == nullptr)
      {
         Clear();
         return B_OUT_OF_MEMORY;
      }
   }

   _pattern = newPattern;
   _separatorChars = newSeparators;
   return B_NO_ERROR;
}

bool SegmentedStringMatcher::MatchAux(const char * text) const
{
   StringTokenizer tok(text, _separatorChars.Cstr(), '\0');
   const uint32 numSegments = _segments.GetNumItems();
   for (uint32 i = 0; i < numSegments; i++)
   {
      const char * token = tok.GetNextToken();
      if (token == nullptr) return false;

      const StringMatcherRef & segment = _segments[i];
      if ((segment) && (!segment->Match(token))) return false;
   }
   return true;
}

String SegmentedStringMatcher::ToString() const
{
   String ret;
   const uint32 numSegments = _segments.GetNumItems();
   for (uint32 i = 0; i < numSegments; i++)
   {
      if (ret.HasChars()) ret += '/';
      const StringMatcherRef & segment = _segments[i];
      if (segment) ret += segment->ToString();
              else ret += '*';
   }
   return ret;
}

} // namespace tessel
