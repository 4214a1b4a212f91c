#include "tessel/reflector/StorageReflectSession.h"

#include "tessel/regex/StringMatcher.h"

namespace tessel {

namespace {

// The parsed clauses of (entry) (a null matcher stands for "*"), or null
// when the entry has no parsed path.
const Queue<StringMatcherRef> * GetClauses(const PathMatcherEntry & entry)
{
   const StringMatcherQueue * parser = entry.GetParser().GetObjectPointer();
   return parser ? &parser->GetQueue() : nullptr;
}

// True when the clause names literal children only (one name, or a
// comma-separated list of names), so they can be looked up directly.
bool IsLiteralClause(const StringMatcher * clause)
{
   if (clause == nullptr) return false;   // "*"
   if (clause->IsPatternNegated()) return false;
   return (!clause->CanMatchMultipleValues()) || (clause->IsPatternValueList());
}

MessageRef CastAwayConst(const ConstMessageRef & ref)
{
   return MessageRef(const_cast<Message *>(ref.GetObjectPointer()));
}

} // namespace

status_t StorageReflectSession::NodePathMatcher::PutPathString(const String & path, const ConstQueryFilterRef & filter)
{
   if (GetPathDepth(path.Cstr()) > SRS_MAX_NODE_DEPTH) return B_BAD_ARGUMENT;
   return PathMatcher::PutPathString(path, filter);
}

uint32 StorageReflectSession::NodePathMatcher::DoTraversal(TraversalCallback cb, StorageReflectSession * session, DataNode & node, bool useFilters, void * userData)
{
   TraversalContext context(cb, session, useFilters, userData, static_cast<int32>(node.GetDepth()));
   (void) DoTraversalAux(context, node);
   return context._callbackCount;
}

int32 StorageReflectSession::NodePathMatcher::DoTraversalAux(TraversalContext & context, DataNode & node)
{
   const int32 nodeDepth = static_cast<int32>(node.GetDepth());
   int32 depth = nodeDepth;
   const int32 level = depth - context._rootDepth;
   if (level < 0) return nodeDepth;

   const Hashtable<String, PathMatcherEntry> & entries = GetEntries();

   bool fullScan = false;
   for (HashtableIterator<String, PathMatcherEntry> iter(entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const Queue<StringMatcherRef> * clauses = GetClauses(iter.GetValue());
      if ((clauses == nullptr) || (static_cast<int32>(clauses->GetNumItems()) <= level)) continue;
      if (!IsLiteralClause((*clauses)[level].GetObjectPointer())) {fullScan = true; break;}
   }

   if (fullScan)
   {
      const Hashtable<String, DataNodeRef> * children = node.GetChildren();
      if (children)
      {
         // Registered: callbacks may add or remove children of this node.
         for (HashtableIterator<String, DataNodeRef> iter(*children); iter.HasData(); iter++)
         {
            if (CheckChildForTraversal(context, iter.GetValue().GetObjectPointer(), -1, depth)) return depth;
         }
      }
   }
   else
   {
      Hashtable<DataNode *, Void> visited;
      int32 entryIndex = 0;
      for (HashtableIterator<String, PathMatcherEntry> iter(entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++, entryIndex++)
      {
         const Queue<StringMatcherRef> * clauses = GetClauses(iter.GetValue());
         if ((clauses == nullptr) || (static_cast<int32>(clauses->GetNumItems()) <= level)) continue;

         const StringMatcher * clause = (*clauses)[level].GetObjectPointer();
         const String & pattern = clause->GetPattern();
         if (clause->IsPatternValueList())
         {
            // Split at every comma that no backslash escapes; the items stay
            // escaped until the lookup.
            const char * p = pattern.Cstr();
            const char * itemStart = p;
            while (true)
            {
               if ((*p == '\\') && (p[1] != '\0')) {p += 2; continue;}
               if ((*p == ',') || (*p == '\0'))
               {
                  if (p > itemStart)
                  {
                     const String item(itemStart, static_cast<uint32>(p - itemStart));
                     if (DoDirectChildLookup(context, node, item, entryIndex, visited, depth)) return depth;
                  }
                  if (*p == '\0') break;
                  itemStart = p + 1;
               }
               p++;
            }
         }
         else if (DoDirectChildLookup(context, node, pattern, entryIndex, visited, depth)) return depth;
      }
   }
   return nodeDepth;
}

bool StorageReflectSession::NodePathMatcher::DoDirectChildLookup(TraversalContext & context, DataNode & node, const String & key, int32 entryIndex, Hashtable<DataNode *, Void> & alreadyVisited, int32 & depth)
{
   const Hashtable<String, DataNodeRef> * children = node.GetChildren();
   if (children == nullptr) return false;

   const DataNodeRef * found = (strchr(key.Cstr(), '\\') != nullptr) ? children->Get(RemoveEscapeChars(key)) : children->Get(key);
   if ((found == nullptr) || (!(*found))) return false;

   const DataNodeRef child(*found);   // the callback may take it out of the table
   if (alreadyVisited.ContainsKey(child.GetObjectPointer())) return false;
   if (CheckChildForTraversal(context, child.GetObjectPointer(), entryIndex, depth)) return true;
   (void) alreadyVisited.PutWithDefault(child.GetObjectPointer());
   return false;
}

bool StorageReflectSession::NodePathMatcher::CheckChildForTraversal(TraversalContext & context, DataNode * nextChild, int32 knownMatchingEntryIndex, int32 & depth)
{
   if (nextChild == nullptr) return false;
   const DataNodeRef child(nextChild);

   const Hashtable<String, PathMatcherEntry> & entries = GetEntries();
   const bool singleEntry = (entries.GetNumItems() == 1);
   bool matched = false, descended = false;
   int32 entryIndex = 0;
   for (HashtableIterator<String, PathMatcherEntry> iter(entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++, entryIndex++)
   {
      const PathMatcherEntry & entry = iter.GetValue();
      const Queue<StringMatcherRef> * clauses = GetClauses(entry);
      if (clauses == nullptr) continue;

      const int32 level = depth - context._rootDepth;
      const int32 numClauses = static_cast<int32>(clauses->GetNumItems());
      if ((level < 0) || (numClauses <= level)) continue;

      if (entryIndex != knownMatchingEntryIndex)
      {
         const StringMatcher * clause = (*clauses)[level].GetObjectPointer();
         if ((clause) && (!clause->Match(child->GetNodeName().Cstr()))) continue;
      }

      const int32 childDepth = static_cast<int32>(child->GetDepth());
      if (numClauses == level + 1)
      {
         if (matched) continue;

         ConstMessageRef data;
         if (context._useFilters) data = child->GetData();

         const bool accepted = ((singleEntry) && ((!context._useFilters) || (!entry.GetFilter()))) ? true : MatchesNode(*child, data, context._rootDepth);
         if (!accepted) continue;

         context._callbackCount++;
         int32 ret;
         if ((data) && (data.GetObjectPointer() != child->GetData().GetObjectPointer()))
         {
            // The filter substituted a message: the callback sees it as the
            // node's payload, and the node gets its own back afterwards.
            const MessageRef held = child->GetData();
            child->SetData(CastAwayConst(data), nullptr, SetDataFlags());
            ret = context._callback(context._session, *child, context._userData);
            child->SetData(held, nullptr, SetDataFlags());
         }
         else ret = context._callback(context._session, *child, context._userData);

         if (ret < childDepth - 1)
         {
            depth = ret;
            return true;
         }
         matched = true;
         if (descended) return false;
      }
      else
      {
         if (descended) continue;

         const int32 ret = DoTraversalAux(context, *child);
         if (ret < childDepth - 1)
         {
            depth = ret;
            return true;
         }
         descended = true;
         if (matched) return false;
      }
   }
   return false;
}

bool StorageReflectSession::NodePathMatcher::PathMatches(DataNode & node, ConstMessageRef & optData, const PathMatcherEntry & entry, int32 rootDepth) const
{
   const Queue<StringMatcherRef> * clauses = GetClauses(entry);
   if (clauses == nullptr) return false;

   const int32 numClauses = static_cast<int32>(clauses->GetNumItems());
   if (numClauses != static_cast<int32>(node.GetDepth()) - rootDepth) return false;

   const DataNode * n = &node;
   for (int32 i = numClauses - 1; i >= 0; i--)
   {
      if (n == nullptr) return false;
      const StringMatcher * clause = (*clauses)[i].GetObjectPointer();
      if ((clause) && (!clause->Match(n->GetNodeName().Cstr()))) return false;
      n = n->GetParent();
   }

   const QueryFilter * filter = entry.GetFilter().GetObjectPointer();
   if ((filter == nullptr) || (!optData)) return true;
   return filter->Matches(optData, &node);
}

bool StorageReflectSession::NodePathMatcher::MatchesNode(DataNode & node, ConstMessageRef & optData, int32 rootDepth) const
{
   for (HashtableIterator<String, PathMatcherEntry> iter(GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (PathMatches(node, optData, iter.GetValue(), rootDepth)) return true;
   }
   return false;
}

uint32 StorageReflectSession::NodePathMatcher::GetMatchCount(DataNode & node, const Message * optData, int32 rootDepth) const
{
   uint32 count = 0;
   for (HashtableIterator<String, PathMatcherEntry> iter(GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      ConstMessageRef data(optData, false);
      if (PathMatches(node, data, iter.GetValue(), rootDepth)) count++;
   }
   return count;
}

} // namespace tessel
