#ifndef TESSEL_REFLECTOR_DATANODEINDEX_H
#define TESSEL_REFLECTOR_DATANODEINDEX_H

#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class DataNode;
typedef Ref<DataNode> DataNodeRef;

// The client-ordered index of a node's children: a sequence of node
// references (a node may be listed more than once) in which inserting or
// removing at any position, reading the entry at a position, and finding the
// position of a node's last entry all take O(log n) steps, so editing the
// middle of a long list costs no more than appending to it.
//
// Kept as a balanced tree of entries ordered by position (each entry knows
// how many entries its subtree holds, and its parent), with the tree's shape
// drawn from a fixed-seed sequence: the same edits give the same tree.
class DataNodeIndex
{
public:
   DataNodeIndex() {/* empty */}
   ~DataNodeIndex() {Clear();}

   DataNodeIndex(const DataNodeIndex &) = delete;
   DataNodeIndex & operator=(const DataNodeIndex &) = delete;

   uint32 GetNumItems() const {return SizeOf(_root);}
   bool HasItems() const {return _root != nullptr;}
   bool IsEmpty() const {return _root == nullptr;}

   // The entry at (index), which must be below GetNumItems().
   const DataNodeRef & operator[](uint32 index) const;

   // Lists (node) before the entry now at (index) (at the end when index is
   // GetNumItems() or more). B_OUT_OF_MEMORY, with the index unchanged, when
   // no entry can be made.
   status_t InsertItemAt(uint32 index, const DataNodeRef & node);

   // Removes the entry at (index) into (retRemoved). B_BAD_ARGUMENT when
   // index >= GetNumItems().
   status_t RemoveItemAt(uint32 index, DataNodeRef & retRemoved);

   // The position of the last entry listing (node), -1 when none does.
   int32 GetLastPositionOf(const DataNode * node) const;

   // The position of the last entry whose node is called (name), -1 when
   // none is: a scan, for the rare lookup by name of a node that is no
   // longer its parent's child.
   int32 GetLastPositionOfName(const String & name) const;

   void Clear();

private:
   struct Entry
   {
      DataNodeRef _node;
      Entry * _left = nullptr;
      Entry * _right = nullptr;
      Entry * _parent = nullptr;
      uint32 _size = 1;
      uint32 _priority = 0;
   };

   static uint32 SizeOf(const Entry * e) {return e ? e->_size : 0;}
   static void Update(Entry * e);
   static void Split(Entry * e, uint32 numLeft, Entry * & retLeft, Entry * & retRight);
   static Entry * Merge(Entry * left, Entry * right);
   static uint32 PositionOf(const Entry * e);
   static void DeleteTree(Entry * e);

   const Entry * EntryAt(uint32 index) const;
   uint32 NextPriority();

   // Notes in (node) the entry just made for it, or forgets the one removed.
   void EntryAdded(Entry * e);
   void EntryRemoved(Entry * e);

   Entry * _root = nullptr;
   uint32 _seed = 0x9E3779B9;
};

} // namespace tessel

#endif
