#ifndef TESSEL_REGEX_PATHMATCHER_H
#define TESSEL_REGEX_PATHMATCHER_H

#include "tessel/regex/QueryFilter.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/util/Hashtable.h"

namespace tessel {

class DataNode;
class Message;

// The compiled form of one node-path pattern: one simple-syntax matcher per
// "/"-separated segment, in order. A null entry stands for a "*" segment and
// matches any segment. Never changed once built, so several path matchers
// may share one.
class StringMatcherQueue : public RefCountable
{
public:
   StringMatcherQueue() {/* empty */}

   Queue<StringMatcherRef> & GetQueue() {return _queue;}
   const Queue<StringMatcherRef> & GetQueue() const {return _queue;}

   // The segments' patterns separated by spaces, "(null)" for a "*" segment.
   String ToString() const;

private:
   Queue<StringMatcherRef> _queue;
};

typedef Ref<StringMatcherQueue> StringMatcherQueueRef;

// The process-wide pool of compiled path patterns.
ObjectPool<StringMatcherQueue> & GetStringMatcherQueuePool();

// One pattern of a PathMatcher: the compiled path and an optional filter
// that the message at a matching path must pass.
class PathMatcherEntry
{
public:
   PathMatcherEntry() {/* empty */}
   PathMatcherEntry(const StringMatcherQueueRef & parser, const ConstQueryFilterRef & filter) : _parser(parser), _filter(filter) {/* empty */}

   const StringMatcherQueueRef & GetParser() const {return _parser;}

   // Null when the pattern matches without looking at the message.
   const ConstQueryFilterRef & GetFilter() const {return _filter;}

   // "Parser=[segments]" and/or "filter=<address>".
   String ToString() const;

   bool operator==(const PathMatcherEntry & rhs) const {return (_parser == rhs._parser) && (_filter == rhs._filter);}
   bool operator!=(const PathMatcherEntry & rhs) const {return !(*this == rhs);}

private:
   friend class PathMatcher;

   StringMatcherQueueRef _parser;
   ConstQueryFilterRef _filter;
};

// A set of node-path patterns such as "lists/*/item*", each optionally
// guarded by a query filter, that answers whether a concrete path (and the
// message stored there) matches any of them. Paths are "/"-separated; a
// leading "/" makes a path absolute and is not a segment; two adjacent
// slashes enclose an empty segment. Patterns are compiled once, when added;
// matching only splits the tested path and runs the compiled segments, and
// a pattern whose depth differs from the path's is rejected before that.
// The node database's subscriptions and queries keep their patterns here;
// its tree walk derives from this class. No lock.
class PathMatcher : public RefCountable
{
public:
   PathMatcher() : _numFilters(0) {/* empty */}
   virtual ~PathMatcher() {/* empty */}

   // The patterns as stored (key: the pattern text), in insertion order.
   const Hashtable<String, PathMatcherEntry> & GetEntries() const {return _entries;}

   // The number of entries that have a filter.
   uint32 GetNumFilters() const {return _numFilters;}

   void Clear() {_entries.Clear(); _numFilters = 0;}

   // Compiles (path) as given and stores it with (filter), replacing an entry
   // of the same text. An empty path stores nothing. Returns the segment's
   // SetPattern() error for a segment that does not compile (B_BAD_ARGUMENT)
   // and B_OUT_OF_MEMORY when storage runs out; nothing is stored then.
   // Every path added from text comes through here, so a subclass that
   // refuses some paths overrides only this.
   virtual status_t PutPathString(const String & path, const ConstQueryFilterRef & filter);

   // PutPathString() of (path) adjusted by AdjustStringPrefix().
   status_t PutPathFromString(const String & path, const ConstQueryFilterRef & filter, const char * prefix);

   // Adds every string of (msg)'s field (pathField), adjusted by (prefix).
   // When (filterField) is given, the message at the same index of that field
   // is rebuilt into the filter of that path and of the following paths that
   // have no message of their own. A failing path does not stop the rest;
   // the last error is returned.
   status_t PutPathsFromMessage(const char * pathField, const char * filterField, const Message & msg, const char * prefix);

   // Adds every entry of (other), sharing its compiled paths and filters.
   status_t PutPathsFromMatcher(const PathMatcher & other);

   // Removes the entry stored under exactly (path); B_DATA_NOT_FOUND if none.
   status_t RemovePathString(const String & path);

   // Replaces the filter of the entry stored under (path); a null filter
   // removes it. B_DATA_NOT_FOUND if there is no such entry.
   status_t SetFilterForEntry(const String & path, const ConstQueryFilterRef & filter);

   // Normalizes a pattern in place: a leading "/" is removed; otherwise, when
   // (prefix) is given, the path becomes "prefix/path". Empty paths stay.
   void AdjustStringPrefix(String & path, const char * prefix) const;

   // True when some entry's segments match (path) (one leading "/" ignored)
   // and, when (message) is not null and the entry has a filter, the filter
   // accepts (message) with (node). With a null message no filter is asked.
   bool MatchesPath(const char * path, const Message * message, const DataNode * node) const;

private:
   void AdjustFilterCount(const ConstQueryFilterRef & oldFilter, const ConstQueryFilterRef & newFilter);

   Hashtable<String, PathMatcherEntry> _entries;
   uint32 _numFilters;
};

typedef Ref<PathMatcher> PathMatcherRef;

// The number of segments of (path): one leading "/" is skipped and an empty
// last segment is not counted. "" and "/" give 0, "a" and "/a" 1, "a/b/" 2,
// "a//b" 3.
uint32 GetPathDepth(const char * path);

// The start of segment (depth) inside (path): (path) itself for depth 0 or
// less, otherwise the character after the depth-th "/", or null when there
// are fewer. No leading "/" is skipped.
const char * GetPathClause(int depth, const char * path);

// Segment (depth) of (path) as found by GetPathClause(), without the "/"
// that ends it; empty when it does not exist.
String GetPathClauseString(int depth, const char * path);

} // namespace tessel

#endif
