#include "tessel/reflector/DataNode.h"

#include <cstdlib>
#include <new>

#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/HashFunctions.h"

namespace tessel {

// The query filters ask for a node's child count through this function; the
// library holds a stand-in for programs without a node database.
uint32 GetDataNodeChildCount(const DataNode * node)
{
   return node ? node->GetNumChildren() : 0;
}

DataNode::DataNode()
   : _parent(nullptr)
   , _cachedDataChecksum(0)
   , _children(nullptr)
   , _orderedIndex(nullptr)
   , _indexEntry(nullptr)
   , _numIndexEntries(0)
   , _orderedCounter(0)
   , _depth(0)
   , _maxChildIDHint(0)
{
   // empty
}

DataNode::~DataNode()
{
   Reset();
}

void DataNode::Init(const String & name, const MessageRef & initData)
{
   _nodeName           = name;
   _parent             = nullptr;
   _depth              = 0;
   _maxChildIDHint     = 0;
   _data               = initData;
   _cachedDataChecksum = 0;
}

void DataNode::Reset()
{
   // Children that somebody else still holds must not keep pointing at this
   // object once it is recycled (or freed with its slab).
   Hashtable<String, DataNodeRef> * children = _children;
   _children = nullptr;
   if (children)
   {
      for (HashtableIterator<String, DataNodeRef> iter(*children, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         DataNode * child = iter.GetValue().GetObjectPointer();
         if ((child) && (child->_parent == this)) child->_parent = nullptr;
      }
      delete children;
   }

   DataNodeIndex * index = _orderedIndex;
   _orderedIndex = nullptr;
   delete index;

   _subscribers.Reset();
   _parent             = nullptr;
   _depth              = 0;
   _maxChildIDHint     = 0;
   _data.Reset();
   _cachedDataChecksum = 0;
}

status_t DataNode::EnsureChildTable()
{
   if (_children == nullptr)
   {
      _children = new (std::nothrow) Hashtable<String, DataNodeRef>;
      if (_children == nullptr) TRETURN_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

status_t DataNode::EnsureIndex()
{
   if (_orderedIndex == nullptr)
   {
      _orderedIndex = new (std::nothrow) DataNodeIndex;
      if (_orderedIndex == nullptr) TRETURN_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

int32 DataNode::FindIndexEntryFromEnd(const String & name) const
{
   // Only children are listed, so a name that is not a child's is found
   // with one hash lookup, and a child's entry through the entry itself.
   if ((_orderedIndex == nullptr) || (_children == nullptr)) return -1;
   const DataNodeRef * child = _children->Get(name);
   if ((child == nullptr) || (!*child)) return -1;

   const int32 pos = _orderedIndex->GetLastPositionOf(child->GetObjectPointer());
   if (pos >= 0) return pos;

   // The child is not listed itself; a node it replaced under the same name may be.
   return _orderedIndex->GetLastPositionOfName(name);
}

void DataNode::SetParent(DataNode * parent, StorageReflectSession * optNotifyWithMe)
{
   if ((_parent) && (parent)) LogTime(TESSEL_LOG_WARNING, "Warning, overwriting previous parent of node [%s]\n", _nodeName.Cstr());
   _parent = parent;

   if (_parent)
   {
      // The number in the name ("I17" or "17") becomes the parent's hint of
      // the highest child ID in use. strtoll() is atol() without its
      // undefined behaviour on overlong digit strings.
      const char * digits = _nodeName.Cstr();
      if (*digits == 'I') digits++;
      const uint32 id = static_cast<uint32>(static_cast<uint64>(strtoll(digits, nullptr, 10)));
      if (id > _parent->_maxChildIDHint) _parent->_maxChildIDHint = id;

      _depth = 0;
      for (const DataNode * n = _parent; n; n = n->_parent) _depth++;

      if (optNotifyWithMe) optNotifyWithMe->NotifySubscribersOfNewNode(*this);
   }
   else
   {
      _subscribers.Reset();
      _depth = 0;
   }
}

status_t DataNode::PutChild(const DataNodeRef & child, StorageReflectSession * optAttachSession, StorageReflectSession * optChangeSession)
{
   DataNode * c = child.GetObjectPointer();
   if (c == nullptr) return B_BAD_ARGUMENT;
   TRETURN_ON_ERROR(EnsureChildTable());

   c->SetParent(this, optAttachSession);

   DataNodeRef oldChild;
   bool replaced = false;
   if (_children->Put(c->_nodeName, child, oldChild, &replaced).IsError()) return B_OUT_OF_MEMORY;

   // A replaced child leaves the tree: left pointing here it would dangle
   // once this node goes while somebody still holds the old child.
   if ((replaced) && (oldChild) && (oldChild.GetObjectPointer() != c) && (oldChild->_parent == this)) oldChild->_parent = nullptr;

   if (optChangeSession) optChangeSession->NotifySubscribersThatNodeChanged(*c, ((replaced) && (oldChild)) ? oldChild->_data : MessageRef(), NodeChangeFlags());
   return B_NO_ERROR;
}

status_t DataNode::RemoveChild(const String & key, StorageReflectSession * optNotifyWithMe, bool recurse, uint32 * optCounter)
{
   if (_children == nullptr) return B_DATA_NOT_FOUND;
   DataNodeRef childRef;
   if (_children->Get(key, childRef).IsError()) return B_DATA_NOT_FOUND;
   DataNode * child = childRef.GetObjectPointer();

   if (recurse)
   {
      while ((child->_children) && (child->_children->HasItems()))
      {
         const String grandchildName = *child->_children->GetFirstKey();
         if (child->RemoveChild(grandchildName, optNotifyWithMe, true, optCounter).IsError()) break;
      }
   }

   (void) RemoveIndexEntry(key, optNotifyWithMe);
   if (optNotifyWithMe) optNotifyWithMe->NotifySubscribersThatNodeChanged(*child, child->_data, NodeChangeFlags(NODE_CHANGE_FLAG_REMOVAL));
   child->SetParent(nullptr, optNotifyWithMe);

   // Never below zero: a node that some code attached directly was never counted.
   if ((optCounter) && (*optCounter > 0)) (*optCounter)--;

   (void) _children->Remove(key);
   return B_NO_ERROR;
}

status_t DataNode::InsertOrderedChild(const MessageRef & data, const String * optInsertBefore, const String * optNodeName, StorageReflectSession * session, StorageReflectSession * optChangeSession, Hashtable<String, DataNodeRef> * optAddedNodes)
{
   TRETURN_ON_ERROR(EnsureIndex());

   String newName;
   if (optNodeName) newName = *optNodeName;
   else
   {
      do {
         char buf[32];
         snprintf(buf, sizeof(buf), "I%u", static_cast<unsigned>(_orderedCounter++));
         newName = buf;
      } while ((_children) && (_children->ContainsKey(newName)));
   }

   DataNodeRef newNode = StorageReflectSession::GetNewDataNode(newName, data);
   if (!newNode) TRETURN_OUT_OF_MEMORY;

   uint32 insertIndex = _orderedIndex->GetNumItems();
   if (optInsertBefore)
   {
      const int32 idx = FindIndexEntryFromEnd(*optInsertBefore);
      if (idx >= 0) insertIndex = static_cast<uint32>(idx);
   }

   TRETURN_ON_ERROR(PutChild(newNode, session, optChangeSession));

   const status_t ret = _orderedIndex->InsertItemAt(insertIndex, newNode);
   if (ret.IsError())
   {
      (void) RemoveChild(newName, session, false, nullptr);
      return ret;
   }

   if (optAddedNodes)
   {
      String path;
      if (newNode->GetNodePath(path).IsOK()) (void) optAddedNodes->Put(path, newNode);
   }

   if (session) session->NotifySubscribersThatNodeIndexChanged(*this, INDEX_OP_ENTRYINSERTED, insertIndex, newName);
   return B_NO_ERROR;
}

status_t DataNode::InsertIndexEntryAt(uint32 insertIndex, StorageReflectSession * notifyWithMe, const String & key)
{
   if (_children == nullptr) return B_BAD_OBJECT;
   DataNodeRef child;
   if (_children->Get(key, child).IsError()) return B_DATA_NOT_FOUND;

   TRETURN_ON_ERROR(EnsureIndex());
   TRETURN_ON_ERROR(_orderedIndex->InsertItemAt(insertIndex, child));
   if (notifyWithMe) notifyWithMe->NotifySubscribersThatNodeIndexChanged(*this, INDEX_OP_ENTRYINSERTED, insertIndex, key);
   return B_NO_ERROR;
}

status_t DataNode::RemoveIndexEntryAt(uint32 removeIndex, StorageReflectSession * optNotifyWithMe)
{
   if ((_orderedIndex == nullptr) || (removeIndex >= _orderedIndex->GetNumItems())) return B_DATA_NOT_FOUND;

   DataNodeRef removed;
   (void) _orderedIndex->RemoveItemAt(removeIndex, removed);
   if ((optNotifyWithMe) && (removed)) optNotifyWithMe->NotifySubscribersThatNodeIndexChanged(*this, INDEX_OP_ENTRYREMOVED, removeIndex, removed->_nodeName);
   return B_NO_ERROR;
}

status_t DataNode::RemoveIndexEntry(const String & key, StorageReflectSession * optNotifyWithMe)
{
   if ((_orderedIndex == nullptr) || (_orderedIndex->IsEmpty())) return B_DATA_NOT_FOUND;

   const int32 idx = FindIndexEntryFromEnd(key);
   if (idx < 0) return B_DATA_NOT_FOUND;

   // (key) may be the name of the removed node itself; keep the node alive
   // until it has been reported.
   DataNodeRef removed;
   (void) _orderedIndex->RemoveItemAt(static_cast<uint32>(idx), removed);
   if (optNotifyWithMe) optNotifyWithMe->NotifySubscribersThatNodeIndexChanged(*this, INDEX_OP_ENTRYREMOVED, static_cast<uint32>(idx), key);
   return B_NO_ERROR;
}

status_t DataNode::ReorderChild(const DataNodeRef & child, const String * optMoveToBeforeThis, StorageReflectSession * optNotifyWithMe)
{
   if (!child) return B_BAD_ARGUMENT;
   if (_orderedIndex == nullptr) return B_DATA_NOT_FOUND;
   if ((optMoveToBeforeThis) && (*optMoveToBeforeThis == child->_nodeName)) return B_NO_ERROR;

   const DataNodeRef keep(child);
   TRETURN_ON_ERROR(RemoveIndexEntry(keep->_nodeName, optNotifyWithMe));

   uint32 targetIndex = _orderedIndex->GetNumItems();
   if ((optMoveToBeforeThis) && (HasChild(*optMoveToBeforeThis)))
   {
      const int32 idx = FindIndexEntryFromEnd(*optMoveToBeforeThis);
      if (idx >= 0) targetIndex = static_cast<uint32>(idx);
   }

   TRETURN_ON_ERROR(_orderedIndex->InsertItemAt(targetIndex, keep));
   if (optNotifyWithMe) optNotifyWithMe->NotifySubscribersThatNodeIndexChanged(*this, INDEX_OP_ENTRYINSERTED, targetIndex, keep->_nodeName);
   return B_NO_ERROR;
}

void DataNode::SetData(const MessageRef & data, StorageReflectSession * optNotifyWithMe, SetDataFlags flags)
{
   MessageRef oldData;
   if (!flags.IsBitSet(SET_DATA_FLAG_NEW_NODE)) oldData = _data;

   _data = data;
   _cachedDataChecksum = 0;

   if (optNotifyWithMe)
   {
      NodeChangeFlags changeFlags;
      if (flags.IsBitSet(SET_DATA_FLAG_REPLACE_PENDING)) changeFlags.SetBit(NODE_CHANGE_FLAG_REPLACE_PENDING);
      optNotifyWithMe->NotifySubscribersThatNodeChanged(*this, oldData, changeFlags);
   }
}

status_t DataNode::GetNodePath(String & retPath, uint32 startDepth) const
{
   if (_parent == nullptr)
   {
      retPath = (startDepth == 0) ? "/" : "";
      return B_NO_ERROR;
   }

   // One pass for the length, one filling the text from its end. The same
   // test decides both, so the text always fits whatever the depths say.
   uint32 len = 0;
   for (const DataNode * n = this; (n->_parent) && (n->_depth >= startDepth); n = n->_parent)
   {
      len += n->_nodeName.Length();
      if ((startDepth == 0) || (n->_depth > startDepth)) len++;
   }

   char localBuf[256];
   char * buf = (len < sizeof(localBuf)) ? localBuf : new (std::nothrow) char[len + 1];
   if (buf == nullptr) TRETURN_OUT_OF_MEMORY;

   char * p = buf + len;
   *p = '\0';
   for (const DataNode * n = this; (n->_parent) && (n->_depth >= startDepth); n = n->_parent)
   {
      const uint32 nameLen = n->_nodeName.Length();
      p -= nameLen;
      memcpy(p, n->_nodeName.Cstr(), nameLen);
      if ((startDepth == 0) || (n->_depth > startDepth)) *(--p) = '/';
   }

   const status_t ret = retPath.SetCstr(buf, len);
   if (buf != localBuf) delete [] buf;
   return ret;
}

const String * DataNode::GetPathClause(uint32 depth) const
{
   if (depth > _depth) return nullptr;
   const DataNode * n = this;
   for (uint32 i = _depth - depth; i > 0; i--)
   {
      n = n->_parent;
      if (n == nullptr) return nullptr;
   }
   return &n->_nodeName;
}

DataNode * DataNode::FindFirstMatchingNode(const char * path, uint32 maxDepth) const
{
   const DataNode * node = this;
   while (true)
   {
      while (*path == '/')
      {
         path++;
         while (node->_parent) node = node->_parent;
      }
      if (*path == '\0') return const_cast<DataNode *>(node);
      if ((maxDepth == 0) || (node->_children == nullptr)) return nullptr;

      const char * slash = strchr(path, '/');
      const String clause(path, slash ? static_cast<uint32>(slash - path) : 0xFFFFFFFF);
      const char * rest = slash ? (slash + 1) : "";
      maxDepth = (maxDepth == 0xFFFFFFFF) ? maxDepth : (maxDepth - 1);

      if (CanWildcardStringMatchMultipleValues(clause.Cstr()))
      {
         StringMatcher matcher;
         (void) matcher.SetPattern(clause, true);   // a pattern that does not compile matches nothing
         for (HashtableIterator<String, DataNodeRef> iter(*node->_children, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
         {
            if (matcher.Match(iter.GetKey().Cstr()))
            {
               DataNode * found = iter.GetValue()->FindFirstMatchingNode(rest, maxDepth);
               if (found) return found;
            }
         }
         return nullptr;
      }

      // A literal clause leads to one child at most: continue there without recursing.
      const DataNodeRef * child = node->_children->Get(clause);
      if ((child == nullptr) || (!(*child))) return nullptr;
      node = child->GetObjectPointer();
      path = rest;
   }
}

DataNodeRef DataNode::GetDescendantAux(const char * subPath) const
{
   const DataNode * node = this;
   while (true)
   {
      const char * slash = strchr(subPath, '/');
      const String clause(subPath, slash ? static_cast<uint32>(slash - subPath) : 0xFFFFFFFF);
      const DataNodeRef * child = node->_children ? node->_children->Get(clause) : nullptr;
      if ((child == nullptr) || (!(*child))) return DataNodeRef();
      if (slash == nullptr) return *child;
      node = child->GetObjectPointer();
      subPath = slash + 1;
   }
}

uint32 DataNode::GetOwnChecksum() const
{
   if (_cachedDataChecksum == 0)
   {
      uint32 sum = CalculateHashCode(_nodeName.Cstr(), _nodeName.Length(), 0);
      if (_data) sum += _data->CalculateChecksum(false);
      _cachedDataChecksum = sum;
   }
   return _cachedDataChecksum;
}

uint32 DataNode::CalculateChecksum(uint32 maxRecursionDepth) const
{
   uint32 sum = GetOwnChecksum();
   if (maxRecursionDepth == 0) return sum;

   if (_orderedIndex)
   {
      for (uint32 i = 0; i < _orderedIndex->GetNumItems(); i++)
      {
         const DataNodeRef & entry = (*_orderedIndex)[i];
         if (entry) sum += CalculateHashCode(entry->_nodeName.Cstr(), entry->_nodeName.Length(), 0);
      }
   }
   if (_children)
   {
      for (HashtableIterator<String, DataNodeRef> iter(*_children, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         if (iter.GetValue()) sum += iter.GetValue()->CalculateChecksum(maxRecursionDepth - 1);
      }
   }
   return sum;
}

void DataNode::PrintToStream(FILE * optFile, uint32 maxRecursionDepth, int indentLevel) const
{
   FILE * f = optFile ? optFile : stdout;

   String path;
   (void) GetNodePath(path);
   const int indent = (indentLevel > 0) ? indentLevel : 0;
   fprintf(f, "%*sDataNode [%s] numChildren=%u orderedIndex=%i checksum=%u msgChecksum=%u\n", indent, "", path.Cstr(),
           static_cast<unsigned>(GetNumChildren()), _orderedIndex ? static_cast<int>(_orderedIndex->GetNumItems()) : -1,
           static_cast<unsigned>(CalculateChecksum(maxRecursionDepth)), static_cast<unsigned>(_data ? _data->CalculateChecksum(false) : 0));
   if (_data) _data->PrintToStream(f, 1, indent + 1);

   if (maxRecursionDepth > 0)
   {
      if (_orderedIndex)
      {
         for (uint32 i = 0; i < _orderedIndex->GetNumItems(); i++)
         {
            const DataNodeRef & entry = (*_orderedIndex)[i];
            fprintf(f, "%*s   Index slot %u = %s\n", indent, "", static_cast<unsigned>(i), entry ? entry->_nodeName.Cstr() : "");
         }
      }
      if (_children)
      {
         fprintf(f, "%*sChildren for node [%s] follow:\n", indent, "", path.Cstr());
         for (HashtableIterator<String, DataNodeRef> iter(*_children, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
         {
            if (iter.GetValue()) iter.GetValue()->PrintToStream(f, maxRecursionDepth - 1, indent + 2);
         }
      }
   }
}

} // namespace tessel
