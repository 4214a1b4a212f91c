#include "tessel/regex/PathMatcher.h"

#include <cstdio>

#include "tessel/message/Message.h"
#include "tessel/regex/QueryFilterFactory.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/StringTokenizer.h"

namespace tessel {

ObjectPool<StringMatcherQueue> & GetStringMatcherQueuePool()
{
   static ObjectPool<StringMatcherQueue> _stringMatcherQueuePool;
   return _stringMatcherQueuePool;
}

String StringMatcherQueue::ToString() const
{
   String ret;
   const uint32 numSegments = _queue.GetNumItems();
   for (uint32 i = 0; i < numSegments; i++)
   {
      if (ret.HasChars()) ret += ' ';
      const StringMatcherRef & segment = _queue[i];
      if (segment) ret += segment->ToString();
              else ret += "(null)";
   }
   return ret;
}

String PathMatcherEntry::ToString() const
{
   String ret;
   if (_parser)
   {
      ret += "Parser=[";
      ret += _parser->ToString();
      ret += ']';
   }
   if (_filter)
   {
      char buf[64];
      snprintf(buf, sizeof(buf), "%sfilter=%p", ret.HasChars() ? " " : "", static_cast<const void *>(_filter.GetObjectPointer()));
      ret += buf;
   }
   return ret;
}

void PathMatcher::AdjustFilterCount(const ConstQueryFilterRef & oldFilter, const ConstQueryFilterRef & newFilter)
{
   if (newFilter) _numFilters++;
   if (oldFilter) _numFilters--;
}

status_t PathMatcher::PutPathString(const String & path, const ConstQueryFilterRef & filter)
{
   if (path.IsEmpty()) return B_NO_ERROR;

   StringMatcherQueueRef queue(GetStringMatcherQueuePool().ObtainObject());
   if (!queue) return B_OUT_OF_MEMORY;

   Queue<StringMatcherRef> & segments = queue->GetQueue();
   const char * p = path.Cstr();
   while (true)
   {
      const char * slash = strchr(p, '/');
      const String segment(p, slash ? static_cast<uint32>(slash - p) : 0xFFFFFFFF);

      StringMatcherRef matcher;
      if (segment != "*")
      {
         matcher = GetStringMatcherFromPool();
         if (!matcher) TRETURN_OUT_OF_MEMORY;
         TRETURN_ON_ERROR(matcher->SetPattern(segment, true));
      }
      if (segments.AddTail(matcher) == nullptr) return B_OUT_OF_MEMORY;

      if (slash == nullptr) break;
      p = slash + 1;
   }

   PathMatcherEntry oldEntry;
   bool replaced = false;
   TRETURN_ON_ERROR(_entries.Put(path, PathMatcherEntry(queue, filter), oldEntry, &replaced));
   AdjustFilterCount(replaced ? oldEntry._filter : ConstQueryFilterRef(), filter);
   return B_NO_ERROR;
}

status_t PathMatcher::PutPathFromString(const String & path, const ConstQueryFilterRef & filter, const char * prefix)
{
   String adjusted(path);
   AdjustStringPrefix(adjusted, prefix);
   return PutPathString(adjusted, filter);
}

status_t PathMatcher::PutPathsFromMessage(const char * pathField, const char * filterField, const Message & msg, const char * prefix)
{
   status_t ret;
   const String pathFieldName(pathField);
   const String filterFieldName(filterField);
   ConstQueryFilterRef filter;
   const String * path;
   for (uint32 i = 0; msg.FindString(pathFieldName, i, &path).IsOK(); i++)
   {
      // A filter message applies to its own path and to the following paths
      // that have none of their own.
      MessageRef filterMsg;
      if ((filterField) && (msg.FindMessage(filterFieldName, i, filterMsg).IsOK())) filter = GetGlobalQueryFilterFactory()->CreateQueryFilter(*filterMsg);

      const status_t r = PutPathFromString(*path, filter, prefix);
      if (r.IsError()) ret = r;
   }
   return ret;
}

status_t PathMatcher::PutPathsFromMatcher(const PathMatcher & other)
{
   for (HashtableIterator<String, PathMatcherEntry> iter(other._entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const PathMatcherEntry & entry = iter.GetValue();
      PathMatcherEntry oldEntry;
      bool replaced = false;
      if (_entries.Put(iter.GetKey(), entry, oldEntry, &replaced).IsError()) return B_OUT_OF_MEMORY;
      AdjustFilterCount(replaced ? oldEntry._filter : ConstQueryFilterRef(), entry._filter);
   }
   return B_NO_ERROR;
}

status_t PathMatcher::RemovePathString(const String & path)
{
   PathMatcherEntry oldEntry;
   if (_entries.Remove(path, oldEntry).IsError()) return B_DATA_NOT_FOUND;
   AdjustFilterCount(oldEntry._filter, ConstQueryFilterRef());
   return B_NO_ERROR;
}

status_t PathMatcher::SetFilterForEntry(const String & path, const ConstQueryFilterRef & filter)
{
   PathMatcherEntry * entry = _entries.Get(path);
   if (entry == nullptr) return B_DATA_NOT_FOUND;
   AdjustFilterCount(entry->_filter, filter);
   entry->_filter = filter;
   return B_NO_ERROR;
}

void PathMatcher::AdjustStringPrefix(String & path, const char * prefix) const
{
   if (path.IsEmpty()) return;
   if (path.StartsWith('/')) path = path.Substring(1);
   else if (prefix)
   {
      String adjusted(prefix);
      adjusted += '/';
      adjusted += path;
      path.SwapContents(adjusted);
   }
}

bool PathMatcher::MatchesPath(const char * path, const Message * message, const DataNode * node) const
{
   if (path == nullptr) path = "";
   const uint32 depth = GetPathDepth(path);
   if (path[0] == '/') path++;

   for (HashtableIterator<String, PathMatcherEntry> iter(_entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const PathMatcherEntry & entry = iter.GetValue();
      if (!entry._parser) continue;
      const Queue<StringMatcherRef> & segments = entry._parser->GetQueue();
      const uint32 numSegments = segments.GetNumItems();
      if (numSegments != depth) continue;

      // The slash listed twice makes every slash a separator, so that empty
      // segments come back as empty tokens.
      StringTokenizer tok(path, "//", '\0');
      bool segmentsMatch = true;
      for (uint32 i = 0; i < numSegments; i++)
      {
         const char * token = tok.GetNextToken();
         const StringMatcherRef & segment = segments[i];
         if ((token == nullptr) || ((segment) && (!segment->Match(token)))) {segmentsMatch = false; break;}
      }
      if (!segmentsMatch) continue;

      if ((entry._filter) && (message))
      {
         ConstRef<Message> msgRef(message, false);
         if (!entry._filter->Matches(msgRef, node)) continue;
      }
      return true;
   }
   return false;
}

uint32 GetPathDepth(const char * path)
{
   if (path == nullptr) return 0;
   if (path[0] == '/') path++;
   if (path[0] == '\0') return 0;

   uint32 depth = 1;
   const char * p = path;
   for (; *p; p++) if (*p == '/') depth++;
   if (p[-1] == '/') depth--;  // an empty last segment does not count
   return depth;
}

const char * GetPathClause(int depth, const char * path)
{
   if ((depth <= 0) || (path == nullptr)) return path;
   for (const char * p = path; *p; p++) if ((*p == '/') && (--depth == 0)) return p + 1;
   return nullptr;
}

String GetPathClauseString(int depth, const char * path)
{
   const char * clause = GetPathClause(depth, path);
   if (clause == nullptr) return String();
   const char * slash = strchr(clause, '/');
   return slash ? String(clause, static_cast<uint32>(slash - clause)) : String(clause);
}

} // namespace tessel
