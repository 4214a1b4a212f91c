#include "tessel/reflector/DataNodeIndex.h"

#include <new>

#include "tessel/reflector/DataNode.h"

namespace tessel {

void DataNodeIndex::Update(Entry * e)
{
   e->_size = 1 + SizeOf(e->_left) + SizeOf(e->_right);
   if (e->_left)  e->_left->_parent  = e;
   if (e->_right) e->_right->_parent = e;
}

void DataNodeIndex::Split(Entry * e, uint32 numLeft, Entry * & retLeft, Entry * & retRight)
{
   if (e == nullptr)
   {
      retLeft = retRight = nullptr;
      return;
   }
   if (SizeOf(e->_left) >= numLeft)
   {
      Entry * rest;
      Split(e->_left, numLeft, retLeft, rest);
      e->_left = rest;
      Update(e);
      retRight = e;
   }
   else
   {
      Entry * rest;
      Split(e->_right, numLeft - SizeOf(e->_left) - 1, rest, retRight);
      e->_right = rest;
      Update(e);
      retLeft = e;
   }
   if (retLeft)  retLeft->_parent  = nullptr;
   if (retRight) retRight->_parent = nullptr;
}

DataNodeIndex::Entry * DataNodeIndex::Merge(Entry * left, Entry * right)
{
   if (left == nullptr) return right;
   if (right == nullptr) return left;
   if (left->_priority > right->_priority)
   {
      left->_right = Merge(left->_right, right);
      Update(left);
      return left;
   }
   right->_left = Merge(left, right->_left);
   Update(right);
   return right;
}

uint32 DataNodeIndex::PositionOf(const Entry * e)
{
   uint32 pos = SizeOf(e->_left);
   for (const Entry * p = e->_parent; p; e = p, p = p->_parent) if (p->_right == e) pos += SizeOf(p->_left) + 1;
   return pos;
}

void DataNodeIndex::DeleteTree(Entry * e)
{
   while (e)
   {
      // Rotating left children up keeps this free of recursion.
      if (e->_left)
      {
         Entry * l = e->_left;
         e->_left = l->_right;
         l->_right = e;
         e = l;
      }
      else
      {
         Entry * next = e->_right;
         delete e;
         e = next;
      }
   }
}

uint32 DataNodeIndex::NextPriority()
{
   // xorshift32: cheap, and the same sequence every run.
   _seed ^= _seed << 13;
   _seed ^= _seed >> 17;
   _seed ^= _seed << 5;
   return _seed;
}

const DataNodeIndex::Entry * DataNodeIndex::EntryAt(uint32 index) const
{
   const Entry * e = _root;
   while (e)
   {
      const uint32 leftSize = SizeOf(e->_left);
      if (index < leftSize) e = e->_left;
      else if (index == leftSize) return e;
      else
      {
         index -= leftSize + 1;
         e = e->_right;
      }
   }
   return nullptr;
}

const DataNodeRef & DataNodeIndex::operator[](uint32 index) const
{
   const Entry * e = EntryAt(index);
   return e ? e->_node : GetDefaultObjectForType<DataNodeRef>();
}

void DataNodeIndex::EntryAdded(Entry * e)
{
   DataNode * node = e->_node.GetObjectPointer();
   if (node == nullptr) return;
   node->_indexEntry = e;
   node->_numIndexEntries++;
}

void DataNodeIndex::EntryRemoved(Entry * e)
{
   DataNode * node = e->_node.GetObjectPointer();
   if (node == nullptr) return;
   if (node->_indexEntry == e) node->_indexEntry = nullptr;
   if (node->_numIndexEntries > 0) node->_numIndexEntries--;
}

status_t DataNodeIndex::InsertItemAt(uint32 index, const DataNodeRef & node)
{
   if (index > GetNumItems()) index = GetNumItems();

   Entry * e = new (std::nothrow) Entry;
   if (e == nullptr) TRETURN_OUT_OF_MEMORY;
   e->_node     = node;
   e->_priority = NextPriority();

   if (index == GetNumItems()) _root = Merge(_root, e);   // appending: one walk down the right edge
   else
   {
      Entry * left;
      Entry * right;
      Split(_root, index, left, right);
      _root = Merge(Merge(left, e), right);
   }
   _root->_parent = nullptr;
   EntryAdded(e);
   return B_NO_ERROR;
}

status_t DataNodeIndex::RemoveItemAt(uint32 index, DataNodeRef & retRemoved)
{
   if (index >= GetNumItems()) return B_BAD_ARGUMENT;

   Entry * left;
   Entry * rest;
   Entry * middle;
   Entry * right;
   Split(_root, index, left, rest);
   Split(rest, 1, middle, right);
   _root = Merge(left, right);
   if (_root) _root->_parent = nullptr;

   EntryRemoved(middle);
   retRemoved = middle->_node;
   delete middle;
   return B_NO_ERROR;
}

int32 DataNodeIndex::GetLastPositionOf(const DataNode * node) const
{
   if ((node == nullptr) || (node->_numIndexEntries == 0) || (_root == nullptr)) return -1;

   // The usual case: listed once, and here; its entry knows where it is.
   const Entry * e = static_cast<const Entry *>(node->_indexEntry);
   if ((node->_numIndexEntries == 1) && (e))
   {
      const Entry * top = e;
      while (top->_parent) top = top->_parent;
      if (top == _root) return static_cast<int32>(PositionOf(e));
   }

   // Listed more than once (or in another index too): look at every entry.
   for (int32 i = static_cast<int32>(GetNumItems()) - 1; i >= 0; i--) if ((*this)[static_cast<uint32>(i)].GetObjectPointer() == node) return i;
   return -1;
}

int32 DataNodeIndex::GetLastPositionOfName(const String & name) const
{
   for (int32 i = static_cast<int32>(GetNumItems()) - 1; i >= 0; i--)
   {
      const DataNodeRef & entry = (*this)[static_cast<uint32>(i)];
      if ((entry) && (entry->GetNodeName() == name)) return i;
   }
   return -1;
}

void DataNodeIndex::Clear()
{
   // Forget the entries in the nodes first: releasing a node may release others.
   Entry * root = _root;
   _root = nullptr;
   struct Walker
   {
      static void Forget(Entry * e)
      {
         while (e)
         {
            DataNode * node = e->_node.GetObjectPointer();
            if (node)
            {
               if (node->_indexEntry == e) node->_indexEntry = nullptr;
               if (node->_numIndexEntries > 0) node->_numIndexEntries--;
            }
            Forget(e->_left);
            e = e->_right;
         }
      }
   };
   Walker::Forget(root);
   DeleteTree(root);
}

} // namespace tessel
