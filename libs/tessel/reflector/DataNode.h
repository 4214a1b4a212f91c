#ifndef TESSEL_REFLECTOR_DATANODE_H
#define TESSEL_REFLECTOR_DATANODE_H

#include <cstdio>

#include "tessel/message/Message.h"
#include "tessel/reflector/DataNodeIndex.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/BitChord.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/ImmutableHashtablePool.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace tessel {

class DataNode;
class StorageReflectSession;

typedef Ref<DataNode> DataNodeRef;
typedef ConstRef<DataNode> ConstDataNodeRef;

// Bits of SetDataFlags, the flags of DataNode::SetData().
enum {
   SET_DATA_FLAG_NEW_NODE = 0,       // the change report carries no old payload
   SET_DATA_FLAG_REPLACE_PENDING,    // the report asks subscribers to replace a not yet sent update
   NUM_SET_DATA_FLAGS
};
struct SetDataFlagsTag;
typedef BitChord<NUM_SET_DATA_FLAGS, SetDataFlagsTag> SetDataFlags;

// Codes of ordered-index changes, as reported to the storage session.
enum {
   INDEX_OP_ENTRYINSERTED = 'i',
   INDEX_OP_ENTRYREMOVED  = 'r',
   INDEX_OP_CLEARED       = 'c'
};

// One node of the node database that the storage sessions of one
// ReflectServer share: a name unique among its siblings, an optional
// payload message, a back pointer to its parent, a table of named children
// (iterated in insertion order), an optional client-ordered index over some
// of those children, and the shared table of sessions subscribed to it.
// The nodes form one tree below a root of depth 0; a node's path is the
// "/"-separated list of names from the root's child down to the node.
//
// Nodes are counted objects held by DataNodeRef and recycled through the
// process-wide node pool (StorageReflectSession::GetNewDataNode()), which
// calls Init() when it hands one out and Reset() when the last reference
// goes. A parent owns its children through the references in its table and
// index; a subtree lives as long as something holds its top node.
//
// Changes can be reported to a StorageReflectSession passed by the caller
// (a node being attached, a payload changing or a node going away, an index
// entry coming or going); passing none keeps a change silent. Everything runs
// on the owning server's thread; nodes have no lock.
class DataNode : public RefCountable, private NotCopyable, private CountedObject<DataNode>
{
public:
   // An empty, detached node; Init() must be called before it is used.
   DataNode();

   // Deletes the child table and the index (releasing their nodes) and
   // releases the payload and the subscribers.
   virtual ~DataNode();

   // Recycling by the node pool: (rhs) is always the pool's pristine node, so
   // this is Reset(). Nodes are otherwise never copied.
   DataNode & operator=(const DataNode & rhs) {(void) rhs; Reset(); return *this;}

   // Names the node and gives it its payload; it is detached, of depth 0,
   // with an empty checksum cache. Children, index, subscribers and the
   // name counter are left as they are (empty or unchanged on a fresh or
   // reset node).
   void Init(const String & name, const MessageRef & initData);

   // Drops children, index, subscribers, parent and payload. The name stays
   // until the next Init() and the name counter keeps its value.
   void Reset();

   // Attaches (child) under its own name, replacing a child of that name in
   // place. (optAttachSession) computes the new child's subscribers;
   // (optChangeSession) is told of the change (the old payload being the
   // replaced child's, or null for a new name). Never touches the index.
   // B_BAD_ARGUMENT for a null child, B_OUT_OF_MEMORY when the table cannot
   // grow (the child then keeps the parent and depth it was given).
   status_t PutChild(const DataNodeRef & child, StorageReflectSession * optAttachSession = nullptr, StorageReflectSession * optChangeSession = nullptr);

   // Detaches the child called (name): with (recurse) its whole subtree is
   // taken apart first, deepest nodes first, each reported and counted by
   // itself; the child leaves the index (reported), is reported removed,
   // loses its subscribers and depth, and (optCounter) drops by one per
   // removed node. B_DATA_NOT_FOUND when there is no such child.
   status_t RemoveChild(const String & name, StorageReflectSession * optNotifyWithMe = nullptr, bool recurse = true, uint32 * optCounter = nullptr);

   // Makes a new child holding (data) and puts it into the ordered index
   // before the child called (*optInsertBefore) (searched from the end), or
   // at the end. The name is (*optNodeName), which the caller makes sure is
   // free, or the first free "I%u" from the name counter on. (session) hands
   // out the node and hears the index change; (optChangeSession) hears the
   // new child. The new node's full path goes into (optAddedNodes).
   // B_OUT_OF_MEMORY when no node can be had; on an index failure the child
   // is taken out again and the error returned.
   status_t InsertOrderedChild(const MessageRef & data, const String * optInsertBefore, const String * optNodeName, StorageReflectSession * session, StorageReflectSession * optChangeSession = nullptr, Hashtable<String, DataNodeRef> * optAddedNodes = nullptr);

   // Sets the parent pointer (null detaches). Attaching raises the parent's
   // child-ID hint to the number in this node's name, sets the depth and,
   // with (optNotifyWithMe), has that session compute the subscribers.
   // Attaching an attached node logs a warning and goes on. Detaching drops
   // the subscribers and sets depth 0. Descendants' depths are not revisited.
   void SetParent(DataNode * parent, StorageReflectSession * optNotifyWithMe = nullptr);

   // Replaces the payload and clears the checksum cache; with
   // (optNotifyWithMe) the change is reported (old payload null with
   // SET_DATA_FLAG_NEW_NODE).
   void SetData(const MessageRef & data, StorageReflectSession * optNotifyWithMe, SetDataFlags flags = SetDataFlags());

   // Puts the existing child (name) into the index at (insertIndex) (0:
   // first; at or past the end: appended) and reports the position as given.
   // B_BAD_OBJECT without a child table, B_DATA_NOT_FOUND without the child.
   status_t InsertIndexEntryAt(uint32 insertIndex, StorageReflectSession * notifyWithMe, const String & name);

   // Removes index entry (removeIndex). B_DATA_NOT_FOUND without an index or
   // for a position not below its length.
   status_t RemoveIndexEntryAt(uint32 removeIndex, StorageReflectSession * optNotifyWithMe = nullptr);

   // Removes the last index entry for the child called (name).
   // B_DATA_NOT_FOUND when there is none (or no index).
   status_t RemoveIndexEntry(const String & name, StorageReflectSession * optNotifyWithMe = nullptr);

   // Moves (child)'s index entry before the entry of (*optMoveToBeforeThis),
   // or to the end. Moving before itself changes nothing. B_BAD_ARGUMENT for
   // a null child; B_DATA_NOT_FOUND without an index or when the child is not
   // indexed. An insertion failure after the removal leaves it out.
   status_t ReorderChild(const DataNodeRef & child, const String * optMoveToBeforeThis, StorageReflectSession * optNotifyWithMe = nullptr);

   // The node's path from depth (startDepth): "/a/b/c" from 0, "b/c" from 2,
   // "" from past the node's depth; the root gives "/" from 0 and "" else.
   status_t GetNodePath(String & retPath, uint32 startDepth = 0) const;

   // The name of the ancestor at (depth) (own name at the own depth), or
   // null when (depth) is greater than the node's.
   const String * GetPathClause(uint32 depth) const;

   // The first node (depth first, child-table order) below this one that the
   // "/"-separated wildcard path selects, consuming at most (maxDepth)
   // clauses; a leading "/" starts at the root. "" gives this node.
   DataNode * FindFirstMatchingNode(const char * path, uint32 maxDepth = 0xFFFFFFFF) const;

   // The descendant at the literal relative path (no wildcards), or null.
   DataNodeRef GetDescendantAux(const char * subPath) const;

   // The sum of the own checksums (name and payload) of this node and its
   // descendants down to (maxRecursionDepth), plus the name hashes of the
   // indexed children of every node included with depth to spare.
   uint32 CalculateChecksum(uint32 maxRecursionDepth = 0xFFFFFFFF) const;

   // Writes a readable dump of the subtree (standard output without a file).
   void PrintToStream(FILE * optFile = nullptr, uint32 maxRecursionDepth = 0xFFFFFFFF, int indentLevel = 0) const;

   const String & GetNodeName() const {return _nodeName;}
   const MessageRef & GetData() const {return _data;}
   DataNode * GetParent() const {return _parent;}
   uint32 GetDepth() const {return _depth;}

   uint32 GetNumChildren() const {return _children ? _children->GetNumItems() : 0;}
   bool HasChild(const String & name) const {return (_children) && (_children->ContainsKey(name));}
   DataNodeRef GetChild(const String & name) const {return _children ? _children->GetWithDefault(name) : DataNodeRef();}

   // The child table (null before the first child); iterate it in order.
   const Hashtable<String, DataNodeRef> * GetChildren() const {return _children;}

   // The ordered index (null before the first ordered child).
   const DataNodeIndex * GetIndex() const {return _orderedIndex;}

   const ConstSubscriberTableRef & GetSubscribers() const {return _subscribers;}
   void SetSubscribers(const ConstSubscriberTableRef & subscribers) {_subscribers = subscribers;}

   uint32 GetMaxKnownChildIDHint() const {return _maxChildIDHint;}
   void SetMaxKnownChildIDHint(uint32 hint) {_maxChildIDHint = hint;}

private:
   status_t EnsureChildTable();
   status_t EnsureIndex();
   int32 FindIndexEntryFromEnd(const String & name) const;

   uint32 GetOwnChecksum() const;

   DataNode * _parent;
   MessageRef _data;
   mutable uint32 _cachedDataChecksum;
   Hashtable<String, DataNodeRef> * _children;
   DataNodeIndex * _orderedIndex;

   // This node's entry in its parent's index (the last one made), and how
   // many entries list it; kept by DataNodeIndex.
   friend class DataNodeIndex;
   void * _indexEntry;
   uint32 _numIndexEntries;
   uint32 _orderedCounter;
   String _nodeName;
   uint32 _depth;
   uint32 _maxChildIDHint;
   ConstSubscriberTableRef _subscribers;
};

} // namespace tessel

#endif
