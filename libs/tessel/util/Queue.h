#ifndef TESSEL_UTIL_QUEUE_H
#define TESSEL_UTIL_QUEUE_H

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "tessel/util/CompareFunctor.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// Number of items a Queue keeps inside the object itself.
#define SMALL_QUEUE_SIZE 3

// The library's sequence container: a ring buffer of items, so adding and
// removing at either end is constant time, with any item reachable by its
// logical index (0 is the first item).
//
// Most queues are short (argument lists, field arrays of one to three items,
// lists of ranges), so the first three items live in inline slots and need no
// heap memory. Past that the items move to a heap array that doubles as it
// fills: 3, 8, 18, 38, 78... slots (2 x (n + 1) when n items no longer fit).
// Once on the heap a queue stays there until Clear(true) or the assignment of
// an empty queue.
//
// Slots that hold no item hold the item type's default value for types that
// own resources (strings, references): a removed item's memory is released at
// once. Plain numbers and pointers are left as they were.
//
// A failed allocation is logged and reported as B_OUT_OF_MEMORY (or a null
// slot pointer) with the queue unchanged. No locking: one thread at a time.
template <class ItemType> class Queue
{
public:
   Queue() : _items(nullptr), _queueSize(0), _itemCount(0), _headIndex(0), _tailIndex(0) {/* empty */}
   Queue(const Queue & rhs) : Queue() {*this = rhs;}
   Queue(Queue && rhs) noexcept : Queue() {SwapContents(rhs);}
   virtual ~Queue() {if (IsHeapArray()) delete [] _items;}

   // Copies all items of rhs in logical order. Assigning an empty queue frees
   // a heap array. If the array cannot grow this queue keeps its old items.
   Queue & operator=(const Queue & rhs);

   // Takes over rhs's items (a heap array changes hands); rhs is left empty.
   Queue & operator=(Queue && rhs) noexcept {if (this != &rhs) {Clear(); SwapContents(rhs);} return *this;}

   // True for the same queue, else for the same count and pairwise equal items.
   bool operator==(const Queue & rhs) const;
   bool operator!=(const Queue & rhs) const {return !(*this == rhs);}

   uint32 GetNumItems() const {return _itemCount;}
   bool IsEmpty() const {return _itemCount == 0;}
   bool HasItems() const {return _itemCount > 0;}

   // Number of slots in the current array: 0 with no array, 3 for the inline slots.
   uint32 GetNumAllocatedItemSlots() const {return _queueSize;}

   // The item at logical index idx, which must be below GetNumItems().
   ItemType & GetItemAt(uint32 idx) {return _items[InternalizeIndex(idx)];}
   const ItemType & GetItemAt(uint32 idx) const {return _items[InternalizeIndex(idx)];}
   ItemType & operator[](uint32 idx) {return GetItemAt(idx);}
   const ItemType & operator[](uint32 idx) const {return GetItemAt(idx);}

   // The item at idx, or null when idx is not below GetNumItems().
   ItemType * GetItemPointer(uint32 idx) {return (idx < _itemCount) ? &_items[InternalizeIndex(idx)] : nullptr;}
   const ItemType * GetItemPointer(uint32 idx) const {return (idx < _itemCount) ? &_items[InternalizeIndex(idx)] : nullptr;}

   // The first and the last item; the queue must not be empty.
   ItemType & Head() {return GetItemAt(0);}
   const ItemType & Head() const {return GetItemAt(0);}
   ItemType & Tail() {return GetItemAt(_itemCount - 1);}
   const ItemType & Tail() const {return GetItemAt(_itemCount - 1);}

   // The items as at most two contiguous runs of slots: run 0 from the first
   // item towards the end of the array, run 1 the part that wrapped to the
   // start of the array. Sets retLength and returns null for an empty run.
   const ItemType * GetArrayPointer(uint32 whichRun, uint32 & retLength) const;

   // Appends (AddTail) or prepends (AddHead) a copy of item, which may be an
   // item of this queue. Returns the slot now holding it, or null when the
   // array cannot grow (the queue is then unchanged).
   ItemType * AddTail(const ItemType & item);
   ItemType * AddTail(ItemType && item);
   ItemType * AddTail() {return AddTail(ItemType());}
   ItemType * AddHead(const ItemType & item);
   ItemType * AddHead(ItemType && item);
   ItemType * AddHead() {return AddHead(ItemType());}

   // Appends copies of other's items [firstIndex, firstIndex + numItems); the
   // count is cut to what other holds from firstIndex on. other may be this queue.
   status_t AddTailMulti(const Queue & other, uint32 firstIndex = 0, uint32 numItems = 0xFFFFFFFF);

   // Appends copies of numItems items from a plain array (which must not lie in this queue).
   status_t AddTailMulti(const ItemType * items, uint32 numItems);

   // Inserts a copy of item so that it gets index idx: idx at or past the end
   // appends, 0 prepends. B_OUT_OF_MEMORY with the queue unchanged when it cannot grow.
   status_t InsertItemAt(uint32 idx, const ItemType & item);

   // Assigns item to the item at idx; B_BAD_ARGUMENT when idx >= GetNumItems().
   status_t ReplaceItemAt(uint32 idx, const ItemType & item);

   // Drop the first or last item (moving it into retItem first, if given);
   // B_DATA_NOT_FOUND when the queue is empty.
   status_t RemoveHead();
   status_t RemoveHead(ItemType & retItem);
   status_t RemoveTail();
   status_t RemoveTail(ItemType & retItem);

   // Drops the item at idx (moving it into retItem first, if given); the
   // shorter side of the ring moves. B_BAD_ARGUMENT when idx >= GetNumItems().
   status_t RemoveItemAt(uint32 idx);
   status_t RemoveItemAt(uint32 idx, ItemType & retItem);

   // Removes the first (or every) item equal to item, keeping the order of
   // the rest. RemoveFirstInstanceOf gives B_DATA_NOT_FOUND when there is
   // none; RemoveAllInstancesOf returns how many it removed.
   status_t RemoveFirstInstanceOf(const ItemType & item);
   uint32 RemoveAllInstancesOf(const ItemType & item);

   // First index in [firstIndex, min(endIndex, GetNumItems())) whose item is
   // item itself or equal to it; 0xFFFFFFFF when there is none.
   uint32 IndexOf(const ItemType & item, uint32 firstIndex = 0, uint32 endIndex = 0xFFFFFFFF) const;
   bool Contains(const ItemType & item) const {return IndexOf(item) != 0xFFFFFFFF;}

   // Exchanges the items at two indices, both below GetNumItems().
   void Swap(uint32 idx1, uint32 idx2);

   // Exchanges all items with other. Heap arrays change hands without copying.
   void SwapContents(Queue & other);

   // Stable in-place sort of the items in [fromIndex, min(toIndex, GetNumItems())).
   // compare is a functor with Compare(a, b, cookie), or a callable taking
   // (a, b, cookie) or (a, b), returning negative, zero or positive. Items
   // move only by swapping; no memory is allocated.
   template <class Comparator, class = typename std::enable_if<!std::is_arithmetic<Comparator>::value>::type> void Sort(const Comparator & compare, uint32 fromIndex = 0, uint32 toIndex = 0xFFFFFFFF, void * cookie = nullptr);

   // Stable sort in the item type's own ascending order.
   void Sort(uint32 fromIndex = 0, uint32 toIndex = 0xFFFFFFFF) {Sort(CompareFunctor<ItemType>(), fromIndex, toIndex);}

   // Reverses the order of the items in [fromIndex, min(toIndex, GetNumItems())).
   void ReverseItemOrdering(uint32 fromIndex = 0, uint32 toIndex = 0xFFFFFFFF);

   // Makes the items contiguous in slot order without changing their logical order.
   void Normalize();

   // Removes every item; with releaseCachedBuffers also frees a heap array.
   void Clear(bool releaseCachedBuffers = false);

   // Drops items from the tail until at most newLength remain.
   void TruncateToLength(uint32 newLength) {while (_itemCount > newLength) (void) RemoveTail();}

   // Makes room for size items, growing only; with setNumItems the queue
   // then holds exactly size items (new ones default-valued at the tail,
   // surplus ones dropped from the tail).
   status_t EnsureSize(uint32 size, bool setNumItems = false, uint32 extraPreallocs = 0) {return EnsureSizeAux(size, setNumItems, extraPreallocs, nullptr, false);}

   // Resizes the slot array. A new array (of max(3, size + extraPreallocs)
   // slots) is made when there is none, or when it has fewer than size slots,
   // or with allowShrink when it has other than size + extraPreallocs slots.
   // With retOldArray the old heap array is handed to the caller to free
   // (null if there is none to free). setNumItems as for EnsureSize. Without
   // setNumItems the array never shrinks below the items held.
   status_t EnsureSizeAux(uint32 size, bool setNumItems, uint32 extraPreallocs, ItemType ** retOldArray, bool allowShrink) {return EnsureSizeImpl(size, setNumItems, extraPreallocs, retOldArray, allowShrink, true);}

   // Like EnsureSize(size, true), except that the items added at the tail
   // are left unset (a plain type's may hold stale values): for a caller
   // that overwrites every one of them straight away, as a bulk copy does.
   status_t SetNumItemsForOverwrite(uint32 size) {return EnsureSizeImpl(size, true, 0, nullptr, false, false);}

private:
   // Plain numbers and pointers are not reset when they leave a slot.
   static constexpr bool RESET_VACATED_SLOTS = !(std::is_arithmetic<ItemType>::value || std::is_pointer<ItemType>::value || std::is_enum<ItemType>::value);

   static void ResetSlot(ItemType & slot)
   {
      if constexpr (RESET_VACATED_SLOTS) slot = GetDefaultObjectForType<ItemType>();
   }

   bool IsHeapArray() const {return (_items != nullptr) && (_items != _inlineItems);}

   bool IsItemInArray(const ItemType & item) const
   {
      const uintptr_t p = reinterpret_cast<uintptr_t>(&item);
      const uintptr_t b = reinterpret_cast<uintptr_t>(_items);
      return (_items != nullptr) && (p >= b) && (p < b + (_queueSize * sizeof(ItemType)));
   }

   // Slot of logical index idx; idx must be below _queueSize.
   uint32 InternalizeIndex(uint32 idx) const
   {
      assert(idx < _queueSize);
      return (idx < _queueSize - _headIndex) ? (_headIndex + idx) : (idx - (_queueSize - _headIndex));
   }

   uint32 NextSlot(uint32 slot) const {return (slot + 1 >= _queueSize) ? 0 : (slot + 1);}
   uint32 PrevSlot(uint32 slot) const {return (slot == 0) ? (_queueSize - 1) : (slot - 1);}

   status_t EnsureSizeImpl(uint32 size, bool setNumItems, uint32 extraPreallocs, ItemType ** retOldArray, bool allowShrink, bool setNewItems);

   template <class ArgType> ItemType * AddTailAux(ArgType && item);
   template <class ArgType> ItemType * AddHeadAux(ArgType && item);

   template <class Comparator> void InsertionSort(const Comparator & compare, uint32 from, uint32 to, void * cookie);
   template <class Comparator> void Merge(const Comparator & compare, uint32 from, uint32 pivot, uint32 to, uint32 len1, uint32 len2, void * cookie);
   template <class Comparator> uint32 Lower(const Comparator & compare, uint32 from, uint32 to, const ItemType & val, void * cookie) const;
   template <class Comparator> uint32 Upper(const Comparator & compare, uint32 from, uint32 to, const ItemType & val, void * cookie) const;
   void Rotate(uint32 from, uint32 mid, uint32 to);

   ItemType * _items;     // null, _inlineItems or a heap array of _queueSize slots
   uint32 _queueSize;     // slots in _items
   uint32 _itemCount;     // items held
   uint32 _headIndex;     // slot of the first item
   uint32 _tailIndex;     // slot of the last item
   ItemType _inlineItems[SMALL_QUEUE_SIZE];
};

// ---------------------------------------------------------------------------

template <class ItemType> Queue<ItemType> & Queue<ItemType>::operator=(const Queue & rhs)
{
   if (this == &rhs) return *this;
   if (rhs._itemCount == 0) {Clear(true); return *this;}
   if (EnsureSizeAux(rhs._itemCount, true, 0, nullptr, false).IsOK())
   {
      for (uint32 i = 0; i < rhs._itemCount; i++) (*this)[i] = rhs[i];
   }
   return *this;
}

template <class ItemType> bool Queue<ItemType>::operator==(const Queue & rhs) const
{
   if (this == &rhs) return true;
   if (_itemCount != rhs._itemCount) return false;
   for (uint32 i = _itemCount; i > 0; i--) if (!((*this)[i - 1] == rhs[i - 1])) return false;
   return true;
}

template <class ItemType> const ItemType * Queue<ItemType>::GetArrayPointer(uint32 whichRun, uint32 & retLength) const
{
   retLength = 0;
   if (_itemCount == 0) return nullptr;
   const uint32 firstRunLength = (_tailIndex >= _headIndex) ? _itemCount : (_queueSize - _headIndex);
   if (whichRun == 0) {retLength = firstRunLength; return &_items[_headIndex];}
   if ((whichRun == 1) && (firstRunLength < _itemCount)) {retLength = _itemCount - firstRunLength; return _items;}
   return nullptr;
}

template <class ItemType> status_t Queue<ItemType>::EnsureSizeImpl(uint32 size, bool setNumItems, uint32 extraPreallocs, ItemType ** retOldArray, bool allowShrink, bool setNewItems)
{
   if (retOldArray) *retOldArray = nullptr;

   // Without setNumItems, shrinking below the items held would lose items.
   if ((setNumItems == false) && (size < _itemCount)) size = _itemCount;
   if (extraPreallocs > 0xFFFFFFFF - size) TRETURN_OUT_OF_MEMORY;
   const uint32 sizePlusExtra = size + extraPreallocs;

   if ((_items == nullptr) || (allowShrink ? (_queueSize != sizePlusExtra) : (_queueSize < size)))
   {
      const uint32 newQueueSize = (sizePlusExtra > SMALL_QUEUE_SIZE) ? sizePlusExtra : SMALL_QUEUE_SIZE;
      ItemType * newItems;
      if (newQueueSize == SMALL_QUEUE_SIZE) newItems = _inlineItems;
      else
      {
         newItems = new (std::nothrow) ItemType[newQueueSize];
         if (newItems == nullptr)
         {
            SetFailedMemoryRequestSize(static_cast<uint32>(newQueueSize * sizeof(ItemType)));
            TRETURN_OUT_OF_MEMORY;
         }
      }

      if (newItems != _items)
      {
         const uint32 numToCopy = (_itemCount < newQueueSize) ? _itemCount : newQueueSize;
         for (uint32 i = 0; i < numToCopy; i++)
         {
            ItemType & from = (*this)[i];
            newItems[i] = std::move(from);
            ResetSlot(from);  // matters only for the inline slots, which outlive the move
         }
         for (uint32 i = numToCopy; i < _itemCount; i++) ResetSlot((*this)[i]);

         ItemType * oldItems = _items;
         const bool oldWasHeap = IsHeapArray();
         _items      = newItems;
         _queueSize  = newQueueSize;
         _itemCount  = numToCopy;
         _headIndex  = 0;
         _tailIndex  = (numToCopy > 0) ? (numToCopy - 1) : 0;
         if (oldWasHeap)
         {
            if (retOldArray) *retOldArray = oldItems;
                        else delete [] oldItems;
         }
      }
   }

   if (setNumItems)
   {
      if (_itemCount < size)
      {
         if (_itemCount == 0) _headIndex = 0;
         const uint32 oldCount = _itemCount;
         _itemCount = size;
         const uint32 endSlot = (_headIndex + size) % _queueSize;
         _tailIndex = ((endSlot == 0) ? _queueSize : endSlot) - 1;
         // Vacated slots of plain types may hold stale values, so every added item is set.
         if (setNewItems) for (uint32 i = oldCount; i < size; i++) (*this)[i] = GetDefaultObjectForType<ItemType>();
      }
      else
      {
         while (_itemCount > size) (void) RemoveTail();
         if (size == 0) _headIndex = _tailIndex = 0;
      }
   }
   return B_NO_ERROR;
}

template <class ItemType> template <class ArgType> ItemType * Queue<ItemType>::AddTailAux(ArgType && item)
{
   if ((_itemCount == _queueSize) && (_queueSize > 0) && IsItemInArray(item))
   {
      ItemType temp(std::forward<ArgType>(item));  // the array is about to move
      return AddTailAux(std::move(temp));
   }

   ItemType * oldArray = nullptr;
   if ((_itemCount >= _queueSize) && (EnsureSizeAux(_itemCount + 1, false, _itemCount + 1, &oldArray, false).IsError())) return nullptr;
   if (_itemCount == 0) _headIndex = _tailIndex = 0;
                   else _tailIndex = NextSlot(_tailIndex);
   _itemCount++;
   ItemType * slot = &_items[_tailIndex];
   *slot = std::forward<ArgType>(item);
   if (oldArray) delete [] oldArray;
   return slot;
}

template <class ItemType> template <class ArgType> ItemType * Queue<ItemType>::AddHeadAux(ArgType && item)
{
   if ((_itemCount == _queueSize) && (_queueSize > 0) && IsItemInArray(item))
   {
      ItemType temp(std::forward<ArgType>(item));  // the array is about to move
      return AddHeadAux(std::move(temp));
   }

   ItemType * oldArray = nullptr;
   if ((_itemCount >= _queueSize) && (EnsureSizeAux(_itemCount + 1, false, _itemCount + 1, &oldArray, false).IsError())) return nullptr;
   if (_itemCount == 0) _headIndex = _tailIndex = 0;
                   else _headIndex = PrevSlot(_headIndex);
   _itemCount++;
   ItemType * slot = &_items[_headIndex];
   *slot = std::forward<ArgType>(item);
   if (oldArray) delete [] oldArray;
   return slot;
}

template <class ItemType> ItemType * Queue<ItemType>::AddTail(const ItemType & item) {return AddTailAux(item);}
template <class ItemType> ItemType * Queue<ItemType>::AddTail(ItemType && item)      {return AddTailAux(std::move(item));}
template <class ItemType> ItemType * Queue<ItemType>::AddHead(const ItemType & item) {return AddHeadAux(item);}
template <class ItemType> ItemType * Queue<ItemType>::AddHead(ItemType && item)      {return AddHeadAux(std::move(item));}

template <class ItemType> status_t Queue<ItemType>::AddTailMulti(const Queue & other, uint32 firstIndex, uint32 numItems)
{
   const uint32 hisCount = other._itemCount;
   if (firstIndex >= hisCount) numItems = 0;
   else if (numItems > hisCount - firstIndex) numItems = hisCount - firstIndex;
   if (numItems == 0) return B_NO_ERROR;

   if ((&other == this) && (_itemCount + numItems > _queueSize))
   {
      Queue temp;
      TRETURN_ON_ERROR(temp.AddTailMulti(other, firstIndex, numItems));
      return AddTailMulti(temp, 0, numItems);
   }

   const uint32 oldCount = _itemCount;
   TRETURN_ON_ERROR(SetNumItemsForOverwrite(oldCount + numItems));
   for (uint32 i = 0; i < numItems; i++) (*this)[oldCount + i] = other[firstIndex + i];
   return B_NO_ERROR;
}

template <class ItemType> status_t Queue<ItemType>::AddTailMulti(const ItemType * items, uint32 numItems)
{
   if (numItems == 0) return B_NO_ERROR;
   const uint32 oldCount = _itemCount;
   if (numItems > 0xFFFFFFFF - oldCount) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(SetNumItemsForOverwrite(oldCount + numItems));

   // The new items lie in at most two runs of slots (the ring wraps once).
   const uint32 firstSlot = InternalizeIndex(oldCount);
   const uint32 firstRun  = std::min(numItems, _queueSize - firstSlot);
   if constexpr (std::is_trivially_copyable<ItemType>::value)
   {
      memcpy(static_cast<void *>(&_items[firstSlot]), items, firstRun * sizeof(ItemType));
      if (firstRun < numItems) memcpy(static_cast<void *>(&_items[0]), items + firstRun, (numItems - firstRun) * sizeof(ItemType));
   }
   else
   {
      for (uint32 i = 0; i < firstRun; i++) _items[firstSlot + i] = items[i];
      for (uint32 i = firstRun; i < numItems; i++) _items[i - firstRun] = items[i];
   }
   return B_NO_ERROR;
}

template <class ItemType> status_t Queue<ItemType>::InsertItemAt(uint32 idx, const ItemType & item)
{
   // An item of this queue would be shifted by the moves below before it is
   // read, so it is copied first whether or not the array must grow.
   if (IsItemInArray(item))
   {
      const ItemType temp(item);
      return InsertItemAt(idx, temp);
   }

   if (idx >= _itemCount) return AddTail(item) ? B_NO_ERROR : B_OUT_OF_MEMORY;
   if (idx == 0)          return AddHead(item) ? B_NO_ERROR : B_OUT_OF_MEMORY;

   if (idx >= _itemCount / 2)
   {
      if (AddTail() == nullptr) return B_OUT_OF_MEMORY;
      for (uint32 i = _itemCount - 1; i > idx; i--) (*this)[i] = std::move((*this)[i - 1]);
   }
   else
   {
      if (AddHead() == nullptr) return B_OUT_OF_MEMORY;
      for (uint32 i = 0; i < idx; i++) (*this)[i] = std::move((*this)[i + 1]);
   }
   (*this)[idx] = item;
   return B_NO_ERROR;
}

template <class ItemType> status_t Queue<ItemType>::ReplaceItemAt(uint32 idx, const ItemType & item)
{
   if (idx >= _itemCount) return B_BAD_ARGUMENT;
   (*this)[idx] = item;
   return B_NO_ERROR;
}

template <class ItemType> status_t Queue<ItemType>::RemoveHead()
{
   if (_itemCount == 0) return B_DATA_NOT_FOUND;
   ResetSlot(_items[_headIndex]);
   _headIndex = NextSlot(_headIndex);
   if (--_itemCount == 0) _headIndex = _tailIndex = 0;
   return B_NO_ERROR;
}

template <class ItemType> status_t Queue<ItemType>::RemoveHead(ItemType & retItem)
{
   if (_itemCount == 0) return B_DATA_NOT_FOUND;
   retItem = std::move(_items[_headIndex]);
   return RemoveHead();
}

template <class ItemType> status_t Queue<ItemType>::RemoveTail()
{
   if (_itemCount == 0) return B_DATA_NOT_FOUND;
   ResetSlot(_items[_tailIndex]);
   _tailIndex = PrevSlot(_tailIndex);
   if (--_itemCount == 0) _headIndex = _tailIndex = 0;
   return B_NO_ERROR;
}

template <class ItemType> status_t Queue<ItemType>::RemoveTail(ItemType & retItem)
{
   if (_itemCount == 0) return B_DATA_NOT_FOUND;
   retItem = std::move(_items[_tailIndex]);
   return RemoveTail();
}

template <class ItemType> status_t Queue<ItemType>::RemoveItemAt(uint32 idx)
{
   if (idx >= _itemCount) return B_BAD_ARGUMENT;
   if (idx < _itemCount / 2)
   {
      for (uint32 i = idx; i > 0; i--) (*this)[i] = std::move((*this)[i - 1]);
      return RemoveHead();
   }
   else
   {
      for (uint32 i = idx; i + 1 < _itemCount; i++) (*this)[i] = std::move((*this)[i + 1]);
      return RemoveTail();
   }
}

template <class ItemType> status_t Queue<ItemType>::RemoveItemAt(uint32 idx, ItemType & retItem)
{
   if (idx >= _itemCount) return B_BAD_ARGUMENT;
   retItem = std::move((*this)[idx]);
   return RemoveItemAt(idx);
}

template <class ItemType> status_t Queue<ItemType>::RemoveFirstInstanceOf(const ItemType & item)
{
   const uint32 idx = IndexOf(item);
   return (idx == 0xFFFFFFFF) ? B_DATA_NOT_FOUND : RemoveItemAt(idx);
}

template <class ItemType> uint32 Queue<ItemType>::RemoveAllInstancesOf(const ItemType & item)
{
   if (IsItemInArray(item))
   {
      const ItemType temp(item);
      return RemoveAllInstancesOf(temp);
   }

   // One compacting pass keeps this linear.
   uint32 writeIdx = 0;
   for (uint32 readIdx = 0; readIdx < _itemCount; readIdx++)
   {
      ItemType & next = (*this)[readIdx];
      if (next == item) continue;
      if (writeIdx != readIdx) (*this)[writeIdx] = std::move(next);
      writeIdx++;
   }
   const uint32 numRemoved = _itemCount - writeIdx;
   TruncateToLength(writeIdx);
   return numRemoved;
}

template <class ItemType> uint32 Queue<ItemType>::IndexOf(const ItemType & item, uint32 firstIndex, uint32 endIndex) const
{
   if (endIndex > _itemCount) endIndex = _itemCount;
   for (uint32 i = firstIndex; i < endIndex; i++)
   {
      const ItemType & next = (*this)[i];
      if ((&next == &item) || (next == item)) return i;
   }
   return 0xFFFFFFFF;
}

template <class ItemType> void Queue<ItemType>::Swap(uint32 idx1, uint32 idx2)
{
   const uint32 slot1 = InternalizeIndex(idx1);
   const uint32 slot2 = InternalizeIndex(idx2);
   if (slot1 != slot2)
   {
      using std::swap;
      swap(_items[slot1], _items[slot2]);
   }
}

template <class ItemType> void Queue<ItemType>::SwapContents(Queue & other)
{
   if (&other == this) return;

   const bool thisInline  = (_items == _inlineItems);
   const bool otherInline = (other._items == other._inlineItems);
   if (thisInline && otherInline)
   {
      // Both have three slots: exchanging slots and counters exchanges contents.
      using std::swap;
      for (uint32 i = 0; i < SMALL_QUEUE_SIZE; i++) swap(_inlineItems[i], other._inlineItems[i]);
   }
   else if (thisInline || otherInline)
   {
      Queue & inl = thisInline ? *this : other;   // items in its inline slots
      Queue & big = thisInline ? other : *this;   // heap array, or no array
      for (uint32 i = 0; i < inl._itemCount; i++)
      {
         ItemType & from = inl[i];
         big._inlineItems[i] = std::move(from);
         ResetSlot(from);
      }
      const uint32 inlCount = inl._itemCount;
      inl._items     = big._items;
      inl._queueSize = big._queueSize;
      inl._itemCount = big._itemCount;
      inl._headIndex = big._headIndex;
      inl._tailIndex = big._tailIndex;
      big._items     = big._inlineItems;
      big._queueSize = SMALL_QUEUE_SIZE;
      big._itemCount = inlCount;
      big._headIndex = 0;
      big._tailIndex = (inlCount > 0) ? (inlCount - 1) : 0;
      return;
   }
   else std::swap(_items, other._items);

   std::swap(_queueSize, other._queueSize);
   std::swap(_itemCount, other._itemCount);
   std::swap(_headIndex, other._headIndex);
   std::swap(_tailIndex, other._tailIndex);
}

template <class ItemType> void Queue<ItemType>::ReverseItemOrdering(uint32 fromIndex, uint32 toIndex)
{
   if (toIndex > _itemCount) toIndex = _itemCount;
   while ((fromIndex + 1 < toIndex)) Swap(fromIndex++, --toIndex);
}

template <class ItemType> void Queue<ItemType>::Normalize()
{
   if ((_itemCount == 0) || (_tailIndex >= _headIndex)) return;

   if (_queueSize < 2 * _itemCount)
   {
      // Rotate the whole array left by _headIndex slots, one cycle at a time.
      uint32 numMoved = 0;
      for (uint32 start = 0; numMoved < _queueSize; start++)
      {
         ItemType temp = std::move(_items[start]);
         uint32 cur = start;
         while (true)
         {
            uint32 next = cur + _headIndex;
            if (next >= _queueSize) next -= _queueSize;
            numMoved++;
            if (next == start) {_items[cur] = std::move(temp); break;}
            _items[cur] = std::move(_items[next]);
            cur = next;
         }
      }
      _headIndex = 0;
      _tailIndex = _itemCount - 1;
   }
   else
   {
      // The free run after the tail is at least as long as the items.
      const uint32 dest = _tailIndex + 1;
      for (uint32 i = 0; i < _itemCount; i++)
      {
         ItemType & from = (*this)[i];
         _items[dest + i] = std::move(from);
         ResetSlot(from);
      }
      _headIndex = dest;
      _tailIndex = dest + _itemCount - 1;
   }
}

template <class ItemType> void Queue<ItemType>::Clear(bool releaseCachedBuffers)
{
   if (releaseCachedBuffers && IsHeapArray())
   {
      delete [] _items;
      _items     = nullptr;
      _queueSize = 0;
   }
   else if constexpr (RESET_VACATED_SLOTS)
   {
      for (uint32 i = 0; i < _itemCount; i++) ResetSlot((*this)[i]);
   }
   _itemCount = _headIndex = _tailIndex = 0;
}

// --- sorting ----------------------------------------------------------------

template <class ItemType> template <class Comparator, class> void Queue<ItemType>::Sort(const Comparator & compare, uint32 fromIndex, uint32 toIndex, void * cookie)
{
   if (toIndex > _itemCount) toIndex = _itemCount;
   if (fromIndex >= toIndex) return;

   if (toIndex - fromIndex < 12) InsertionSort(compare, fromIndex, toIndex, cookie);
   else
   {
      const uint32 middle = fromIndex + ((toIndex - fromIndex) / 2);
      Sort(compare, fromIndex, middle, cookie);
      Sort(compare, middle, toIndex, cookie);
      Merge(compare, fromIndex, middle, toIndex, middle - fromIndex, toIndex - middle, cookie);
   }
}

template <class ItemType> template <class Comparator> void Queue<ItemType>::InsertionSort(const Comparator & compare, uint32 from, uint32 to, void * cookie)
{
   for (uint32 i = from + 1; i < to; i++)
   {
      for (uint32 j = i; j > from; j--)
      {
         if (tessel_private::InvokeCompare(compare, (*this)[j - 1], (*this)[j], cookie) > 0) Swap(j - 1, j);
                                                                                          else break;
      }
   }
}

// Merges the sorted runs [from, pivot) and [pivot, to) in place without a buffer.
template <class ItemType> template <class Comparator> void Queue<ItemType>::Merge(const Comparator & compare, uint32 from, uint32 pivot, uint32 to, uint32 len1, uint32 len2, void * cookie)
{
   while (true)
   {
      if ((len1 == 0) || (len2 == 0)) return;
      if (len1 + len2 == 2)
      {
         if (tessel_private::InvokeCompare(compare, (*this)[pivot], (*this)[from], cookie) < 0) Swap(pivot, from);
         return;
      }

      uint32 firstCut, secondCut, len11, len22;
      if (len1 > len2)
      {
         len11     = len1 / 2;
         firstCut  = from + len11;
         secondCut = Lower(compare, pivot, to, (*this)[firstCut], cookie);
         len22     = secondCut - pivot;
      }
      else
      {
         len22     = len2 / 2;
         secondCut = pivot + len22;
         firstCut  = Upper(compare, from, pivot, (*this)[secondCut], cookie);
         len11     = firstCut - from;
      }
      Rotate(firstCut, pivot, secondCut);
      const uint32 newMid = firstCut + len22;
      Merge(compare, from, firstCut, newMid, len11, len22, cookie);
      from  = newMid;
      pivot = secondCut;
      len1 -= len11;
      len2 -= len22;
   }
}

// First index in [from, to) whose item does not compare below val.
template <class ItemType> template <class Comparator> uint32 Queue<ItemType>::Lower(const Comparator & compare, uint32 from, uint32 to, const ItemType & val, void * cookie) const
{
   uint32 len = to - from;
   while (len > 0)
   {
      const uint32 half = len / 2;
      const uint32 mid  = from + half;
      if (tessel_private::InvokeCompare(compare, (*this)[mid], val, cookie) < 0) {from = mid + 1; len -= half + 1;}
                                                                             else len = half;
   }
   return from;
}

// First index in [from, to) whose item compares above val.
template <class ItemType> template <class Comparator> uint32 Queue<ItemType>::Upper(const Comparator & compare, uint32 from, uint32 to, const ItemType & val, void * cookie) const
{
   uint32 len = to - from;
   while (len > 0)
   {
      const uint32 half = len / 2;
      const uint32 mid  = from + half;
      if (tessel_private::InvokeCompare(compare, (*this)[mid], val, cookie) > 0) len = half;
                                                                             else {from = mid + 1; len -= half + 1;}
   }
   return from;
}

// Rotates [from, to) so that the item at mid comes first, by swaps along
// gcd(length, shift) cycles.
template <class ItemType> void Queue<ItemType>::Rotate(uint32 from, uint32 mid, uint32 to)
{
   const uint32 n = to - from;
   const uint32 k = mid - from;
   if ((k == 0) || (k == n)) return;

   uint32 a = n, b = k;
   while (b != 0) {const uint32 t = a % b; a = b; b = t;}
   const uint32 numCycles = a;

   for (uint32 i = 0; i < numCycles; i++)
   {
      uint32 cur = i;
      while (true)
      {
         uint32 next = cur + k;
         if (next >= n) next -= n;
         if (next == i) break;
         Swap(from + cur, from + next);
         cur = next;
      }
   }
}

} // namespace tessel

#endif
