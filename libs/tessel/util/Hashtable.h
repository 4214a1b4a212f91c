#ifndef TESSEL_UTIL_HASHTABLE_H
#define TESSEL_UTIL_HASHTABLE_H

#include <atomic>
#include <cassert>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include "tessel/util/CompareFunctor.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// Number of entries a new (or released) Hashtable has room for.
#define TESSEL_HASHTABLE_DEFAULT_CAPACITY 7

// Hashes a plain key (number, pointer, enum) over its bytes as held in memory.
template <typename KeyType> class PODHashFunctor
{
public:
   uint32 operator()(const KeyType & key) const {return CalculatePODHashCode(key);}
};

// Hashes a key by its own HashCode() operation (String, Ref and other classes).
template <typename KeyType> class MethodHashFunctor
{
public:
   uint32 operator()(const KeyType & key) const {return key.HashCode();}
};

// Class keys use their HashCode() method, everything else its bytes.
template <typename KeyType> using DefaultHashFunctor = typename std::conditional<std::is_class<KeyType>::value, MethodHashFunctor<KeyType>, PODHashFunctor<KeyType> >::type;

// The empty value type: a Hashtable with Void values is an ordered set.
class Void
{
public:
   bool operator==(const Void &) const {return true;}
   bool operator!=(const Void &) const {return false;}
   bool operator<(const Void &) const {return false;}
};

// Iterator flags.
enum {
   HTIT_FLAG_BACKWARDS  = (1 << 0),  // walk from the last entry towards the first
   HTIT_FLAG_NOREGISTER = (1 << 1),  // do not register with the table (must not outlive a change of it)
};

template <class KeyType, class ValueType, class HashFunctorType> class HashtableIterator;

// The library's associative container. Lookup is constant time, and the
// entries keep an iteration order: the order in which they were added, unless
// the table was sorted or an entry moved. Every dump, flattened form and walk
// in the system sees that order (a Message's fields are a Hashtable).
//
// All entries live in one array allocated at the first insertion; the table
// grows only when it is completely full, to twice its size (7, 14, 28, ...).
// Entries are linked by indices 1, 2 or 4 bytes wide according to the table
// size (8-bit up to 254 entries, 16-bit up to 65534), so the many small tables
// carry only six bytes of links per entry. The stored hash of each entry
// rejects most non-matching keys before any key comparison and spares hashing
// when the table is rebuilt.
//
// Registered iterators survive changes of the table while they walk it:
// removal of the entry they stand on, Clear(), a rebuild for a new size and
// SwapContents(). Only one thread's iterators register at a time (the first
// registrant's thread); iterators of other threads walk unregistered, which is
// fine while nobody changes the table. No locking.
//
// A failed allocation is logged and reported as B_OUT_OF_MEMORY (or null),
// leaving the table and its iterators as they were.
template <class KeyType, class ValueType, class HashFunctorType = DefaultHashFunctor<KeyType> > class Hashtable
{
public:
   typedef HashtableIterator<KeyType, ValueType, HashFunctorType> IteratorType;

   Hashtable() : Hashtable(TESSEL_HASHTABLE_DEFAULT_CAPACITY) {/* empty */}
   Hashtable(const Hashtable & rhs) : Hashtable(rhs._tableSize) {*this = rhs;}
   Hashtable(Hashtable && rhs) noexcept : Hashtable(TESSEL_HASHTABLE_DEFAULT_CAPACITY) {SwapContents(rhs);}
   ~Hashtable() {Clear(true);}

   // Makes this table a copy of rhs, in rhs's iteration order. When room
   // cannot be made the table stays empty.
   Hashtable & operator=(const Hashtable & rhs);

   // Takes over rhs's entries (and its registered iterators); rhs is left empty.
   Hashtable & operator=(Hashtable && rhs) noexcept {if (this != &rhs) {Clear(); SwapContents(rhs);} return *this;}

   // Equal when both hold the same keys with equal values; with
   // considerOrdering the iteration orders must match too.
   bool IsEqualTo(const Hashtable & rhs, bool considerOrdering = false) const;
   bool operator==(const Hashtable & rhs) const {return IsEqualTo(rhs, false);}
   bool operator!=(const Hashtable & rhs) const {return !IsEqualTo(rhs, false);}

   uint32 GetNumItems() const {return _count;}
   bool IsEmpty() const {return _count == 0;}
   bool HasItems() const {return _count > 0;}

   // Number of entry slots (7 in a new table) and the link width in use
   // (0: 8-bit, 1: 16-bit, 2: 32-bit links).
   uint32 GetNumAllocatedItemSlots() const {return _tableSize;}
   uint32 GetLinkWidth() const {return _linkWidth;}

   // True once the entry array exists (after the first insertion).
   bool IsEntryArrayAllocated() const {return _entries != nullptr;}

   // Inserts the pair at the end of the iteration order, or replaces the value
   // of an existing key where it stands. B_OUT_OF_MEMORY when the table cannot grow.
   status_t Put(const KeyType & key, const ValueType & value) {return PutAux(ComputeHash(key), key, value, nullptr, nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;}
   status_t Put(const KeyType & key, ValueType && value) {return PutAuxImp(ComputeHash(key), key, std::move(value), nullptr, nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;}

   // As Put(), copying the replaced value (if any) into retOldValue and setting
   // retReplaced to whether the key was already present.
   status_t Put(const KeyType & key, const ValueType & value, ValueType & retOldValue, bool * retReplaced = nullptr) {return PutAux(ComputeHash(key), key, value, &retOldValue, retReplaced) ? B_NO_ERROR : B_OUT_OF_MEMORY;}

   // Puts the key with the value type's default value.
   status_t PutWithDefault(const KeyType & key) {return Put(key, GetDefaultObjectForType<ValueType>());}

   // As Put(), returning the stored value, or null when the table cannot grow.
   ValueType * PutAndGet(const KeyType & key, const ValueType & value) {Entry * e = PutAux(ComputeHash(key), key, value, nullptr, nullptr); return e ? &e->_value : nullptr;}

   // Copies every pair of rhs into this table (in rhs's order); stops at the first error.
   status_t PutAll(const Hashtable & rhs);

   // The value stored under key, or null.
   ValueType * Get(const KeyType & key) {Entry * e = GetEntry(ComputeHash(key), key); return e ? &e->_value : nullptr;}
   const ValueType * Get(const KeyType & key) const {const Entry * e = GetEntry(ComputeHash(key), key); return e ? &e->_value : nullptr;}

   // Copies the value stored under key into retValue; B_DATA_NOT_FOUND when absent.
   status_t Get(const KeyType & key, ValueType & retValue) const {const ValueType * v = Get(key); if (v == nullptr) return B_DATA_NOT_FOUND; retValue = *v; return B_NO_ERROR;}

   // The value stored under key, or the value type's shared default object.
   const ValueType & GetWithDefault(const KeyType & key) const {const ValueType * v = Get(key); return v ? *v : GetDefaultObjectForType<ValueType>();}

   bool ContainsKey(const KeyType & key) const {return GetEntry(ComputeHash(key), key) != nullptr;}

   // The value stored under key; when absent, a new entry with defaultValue is
   // appended first. retFound (if given) says whether the key was present.
   // Null when the table cannot grow.
   ValueType * GetOrPut(const KeyType & key, const ValueType & defaultValue = GetDefaultObjectForType<ValueType>(), bool * retFound = nullptr);

   // Removes the key's entry, moving its value into retValue first if given.
   // B_DATA_NOT_FOUND when the key is absent.
   status_t Remove(const KeyType & key, ValueType * retValue = nullptr);
   status_t Remove(const KeyType & key, ValueType & retValue) {return Remove(key, &retValue);}

   // Remove the first or last entry of the iteration order, handing its key
   // and value out when asked; B_DATA_NOT_FOUND when the table is empty.
   status_t RemoveFirst(KeyType * retKey = nullptr, ValueType * retValue = nullptr) {return RemoveEntryAt(_iterHead, retKey, retValue);}
   status_t RemoveLast(KeyType * retKey = nullptr, ValueType * retValue = nullptr)  {return RemoveEntryAt(_iterTail, retKey, retValue);}

   // Removes every entry (registered iterators are detached first); with
   // releaseCachedData also frees the entry array and returns to 7 slots.
   void Clear(bool releaseCachedData = false);

   // Rebuilds the table for max(size, GetNumItems()) slots; without
   // allowShrink it only grows. The iteration order is kept and registered
   // iterators stay on their entries. B_OUT_OF_MEMORY leaves everything as it was.
   status_t EnsureSize(uint32 size, bool allowShrink = false);

   // Exchanges all entries with rhs in constant time; with swapIterators (the
   // normal case) registered iterators follow the entries they were walking.
   void SwapContents(Hashtable & rhs, bool swapIterators = true);

   // Stable sorts of the iteration order by key or by value. compare is a
   // functor with Compare(a, b, cookie), or a callable taking (a, b, cookie) or
   // (a, b), returning negative, zero or positive. Only links change: entry
   // pointers and iterators stay valid, and nothing is allocated.
   template <class Comparator> void SortByKey(const Comparator & compare, void * cookie = nullptr) {SortAux<false>(compare, cookie);}
   template <class Comparator> void SortByValue(const Comparator & compare, void * cookie = nullptr) {SortAux<true>(compare, cookie);}
   void SortByKey() {SortByKey(CompareFunctor<KeyType>());}
   void SortByValue() {SortByValue(CompareFunctor<ValueType>());}

   // Position of key in the iteration order (0 for the first entry), -1 when absent.
   int32 GetKeyPosition(const KeyType & key) const;

   // The key at a position of the iteration order, or null past the end.
   const KeyType * GetKeyAt(uint32 position) const;

   // Move the key's entry to the front or the back of the iteration order.
   // Iterators standing on it move past it as on removal. B_DATA_NOT_FOUND when absent.
   status_t MoveToFront(const KeyType & key) {return MoveToEnd(key, true);}
   status_t MoveToBack(const KeyType & key)  {return MoveToEnd(key, false);}

   // Puts the key's pair into rhs and then removes it here. B_DATA_NOT_FOUND
   // when absent, B_OUT_OF_MEMORY (this table unchanged) when rhs cannot grow.
   status_t MoveEntryToTable(const KeyType & key, Hashtable & rhs);

   // The first and last entries of the iteration order, or null when empty.
   const KeyType * GetFirstKey() const {return (_iterHead == LINK_NONE) ? nullptr : &_entries[_iterHead]._key;}
   const KeyType * GetLastKey() const  {return (_iterTail == LINK_NONE) ? nullptr : &_entries[_iterTail]._key;}
   ValueType * GetFirstValue() {return (_iterHead == LINK_NONE) ? nullptr : &_entries[_iterHead]._value;}
   ValueType * GetLastValue()  {return (_iterTail == LINK_NONE) ? nullptr : &_entries[_iterTail]._value;}
   const ValueType * GetFirstValue() const {return (_iterHead == LINK_NONE) ? nullptr : &_entries[_iterHead]._value;}
   const ValueType * GetLastValue() const  {return (_iterTail == LINK_NONE) ? nullptr : &_entries[_iterTail]._value;}

   // The body of Put(), for callers that already hold the key's hash (as
   // computed by the table's functor, with all ones read as 0): inserts or
   // replaces, copying the replaced value out and setting the flag when
   // asked. Returns the entry, or null when the table cannot grow.
   auto PutAux(uint32 hash, const KeyType & key, const ValueType & value, ValueType * optSetPreviousValue, bool * optReplacedFlag) {return PutAuxImp(hash, key, value, optSetPreviousValue, optReplacedFlag);}

   // An iterator from the first entry (the last with HTIT_FLAG_BACKWARDS), or from key's entry.
   IteratorType GetIterator(uint32 flags = 0) const {return IteratorType(*this, flags);}
   IteratorType GetIteratorAt(const KeyType & key, uint32 flags = 0) const {return IteratorType(*this, GetEntry(ComputeHash(key), key), flags);}

protected:
   // One slot of the entry array. Its links live in a parallel area after the
   // entries, LINK_COUNT per entry, at the table's link width.
   struct Entry
   {
      Entry() : _hash(HASH_FREE), _key(), _value() {/* empty */}
      uint32 _hash;        // HASH_FREE while the entry is unused
      KeyType _key;
      ValueType _value;
   };

   // Compares two entries for an automatically sorted table.
   typedef int (*EntryCompareFunc)(const Hashtable & table, const Entry & a, const Entry & b);
   struct AutoSortPolicy
   {
      EntryCompareFunc _compare;
      bool _byValue;        // a replaced value moves its entry to its new place
   };

   // Null for a plain table; set by the ordered tables while they keep their order.
   void SetAutoSortPolicy(const AutoSortPolicy * policy) {_autoSort = policy;}

   static uint32 ComputeHash(const KeyType & key)
   {
      const uint32 h = HashFunctorType()(key);
      return (h == HASH_FREE) ? 0 : h;  // all ones marks a free entry
   }

   Entry * GetEntry(uint32 hash, const KeyType & key) const;

private:
   friend class HashtableIterator<KeyType, ValueType, HashFunctorType>;

   static constexpr uint32 HASH_FREE = 0xFFFFFFFF;
   static constexpr uint32 LINK_NONE = 0xFFFFFFFF;
   enum {LINK_BUCKET_PREV = 0, LINK_BUCKET_NEXT, LINK_ITER_PREV, LINK_ITER_NEXT, LINK_MAP_TO, LINK_MAPPED_FROM, LINK_COUNT};

   explicit Hashtable(uint32 tableSize)
      : _count(0), _tableSize(tableSize), _linkWidth(LinkWidthForSize(tableSize))
      , _iterHead(LINK_NONE), _iterTail(LINK_NONE), _freeHead(LINK_NONE)
      , _entries(nullptr), _iteratorList(nullptr), _iteratorThreadID(std::thread::id()), _iteratorCount(0), _autoSort(nullptr)
   {/* empty */}

   // 8-bit links up to 254 slots, 16-bit up to 65534: the all-ones value of
   // each width must stay free to mean "none".
   static uint32 LinkWidthForSize(uint32 tableSize) {return (tableSize <= 254) ? 0 : ((tableSize <= 65534) ? 1 : 2);}

   void * GetLinkArea() const {return const_cast<Entry *>(_entries + _tableSize);}

   uint32 GetLink(uint32 idx, uint32 which) const
   {
      const size_t offset = (static_cast<size_t>(idx) * LINK_COUNT) + which;
      switch (_linkWidth)
      {
         case 0:  {const uint8  v = static_cast<const uint8  *>(GetLinkArea())[offset]; return (v == 0xFF)   ? LINK_NONE : v;}
         case 1:  {const uint16 v = static_cast<const uint16 *>(GetLinkArea())[offset]; return (v == 0xFFFF) ? LINK_NONE : v;}
         default: return static_cast<const uint32 *>(GetLinkArea())[offset];
      }
   }

   void SetLink(uint32 idx, uint32 which, uint32 value)
   {
      const size_t offset = (static_cast<size_t>(idx) * LINK_COUNT) + which;
      switch (_linkWidth)
      {
         case 0:  static_cast<uint8  *>(GetLinkArea())[offset] = static_cast<uint8>(value);  break;
         case 1:  static_cast<uint16 *>(GetLinkArea())[offset] = static_cast<uint16>(value); break;
         default: static_cast<uint32 *>(GetLinkArea())[offset] = value;                      break;
      }
   }

   uint32 IndexOf(const Entry * e) const {return static_cast<uint32>(e - _entries);}
   Entry * EntryAt(uint32 idx) const {return (idx == LINK_NONE) ? nullptr : const_cast<Entry *>(&_entries[idx]);}
   bool IsFree(uint32 idx) const {return _entries[idx]._hash == HASH_FREE;}
   bool IsInEntryArray(const void * p) const
   {
      const uintptr_t a = reinterpret_cast<uintptr_t>(p);
      const uintptr_t b = reinterpret_cast<uintptr_t>(_entries);
      return (_entries != nullptr) && (a >= b) && (a < b + (static_cast<size_t>(_tableSize) * sizeof(Entry)));
   }

   template <class ValueArg> Entry * PutAuxImp(uint32 hash, const KeyType & key, ValueArg && value, ValueType * optSetPreviousValue, bool * optReplacedFlag);
   template <class KeyArg, class ValueArg> uint32 InsertNewEntry(uint32 hash, KeyArg && key, ValueArg && value);
   template <class KeyArg, class ValueArg> uint32 AppendNewEntry(uint32 hash, KeyArg && key, ValueArg && value)
   {
      const uint32 idx = InsertNewEntry(hash, std::forward<KeyArg>(key), std::forward<ValueArg>(value));
      InsertIterationEntry(idx, _iterTail);
      _count++;
      return idx;
   }
   status_t EnsureTableAllocated();
   void FreeEntryArray();
   void RemoveFromFreeList(uint32 idx);
   void SwapEntryMaps(uint32 a, uint32 b);
   void SwapEntryStorage(Hashtable & rhs);   // entries, links and counts; not the iterators
   void InsertIterationEntry(uint32 idx, uint32 afterIdx);
   void RemoveIterationEntry(uint32 idx);
   void MoveIteratorsPastEntry(uint32 idx);
   void RemoveEntry(uint32 idx, ValueType * optRetValue);
   status_t RemoveEntryAt(uint32 idx, KeyType * retKey, ValueType * retValue);
   void RelinkEntry(uint32 idx, uint32 afterIdx) {RemoveIterationEntry(idx); InsertIterationEntry(idx, afterIdx);}
   status_t MoveToEnd(const KeyType & key, bool toFront);
   uint32 GetAutoSortInsertAfter(uint32 idx) const;
   void RepositionAutoSortedEntry(uint32 idx);
   template <bool ByValue, class Comparator> void SortAux(const Comparator & compare, void * cookie);

   void RegisterIterator(IteratorType * iter) const;
   void UnregisterIterator(IteratorType * iter) const;
   void DetachIterators();

   uint32 _count;          // entries in use
   uint32 _tableSize;      // entry slots
   uint32 _linkWidth;      // 0: 8-bit, 1: 16-bit, 2: 32-bit links
   uint32 _iterHead;       // first entry of the iteration order
   uint32 _iterTail;       // last entry of the iteration order
   uint32 _freeHead;       // first free entry
   Entry * _entries;       // _tableSize entries followed by their links; null until the first insertion

   // Registration changes these on tables that are otherwise only read.
   mutable IteratorType * _iteratorList;                      // registered iterators, newest first
   mutable std::atomic<std::thread::id> _iteratorThreadID;    // the thread whose iterators may register
   mutable std::atomic<int32> _iteratorCount;                 // iterators registered under the thread rule

   const AutoSortPolicy * _autoSort;
};

// Walks a Hashtable in its iteration order (backwards with HTIT_FLAG_BACKWARDS).
//
//    for (HashtableIterator<String, int32> iter(table); iter.HasData(); iter++)
//       printf("%s=%i\n", iter.GetKey()(), (int) iter.GetValue());
//
// A registered iterator may keep walking while the table changes. When the
// entry it stands on is removed, it keeps handing out a private copy of that
// key and value until it is advanced, and then stands on the entry that
// followed (preceded, when walking backwards) the removed one. After Clear()
// or the table's destruction it hands out its copy once more and then ends.
// An unregistered iterator must not be used across changes of its table.
template <class KeyType, class ValueType, class HashFunctorType = DefaultHashFunctor<KeyType> > class HashtableIterator
{
public:
   typedef Hashtable<KeyType, ValueType, HashFunctorType> TableType;

   // An iterator at its end, over no table.
   HashtableIterator() : _scratchEntry(nullptr), _currentEntry(nullptr), _currentKey(nullptr), _currentVal(nullptr), _flags(HTIT_FLAG_NOREGISTER), _prevIter(nullptr), _nextIter(nullptr), _table(nullptr), _copy(nullptr), _claimedThread(false) {/* empty */}

   // Starts at the first entry (the last with HTIT_FLAG_BACKWARDS) and
   // registers with the table unless HTIT_FLAG_NOREGISTER is given.
   explicit HashtableIterator(const TableType & table, uint32 flags = 0) : HashtableIterator(table, table.EntryAt((flags & HTIT_FLAG_BACKWARDS) ? table._iterTail : table._iterHead), flags) {/* empty */}

   // The copy stands where rhs stands (with a copy of rhs's private copy, if any).
   HashtableIterator(const HashtableIterator & rhs) : HashtableIterator() {CopyFrom(rhs);}
   HashtableIterator & operator=(const HashtableIterator & rhs) {if (this != &rhs) {Unregister(); DestroyCopy(); CopyFrom(rhs);} return *this;}

   ~HashtableIterator() {Unregister(); DestroyCopy();}

   // True while the iterator stands on an entry (or holds a removed one).
   bool HasData() const {return _currentKey != nullptr;}

   // The current key and value; the iterator must not be at its end.
   const KeyType & GetKey() const {assert(_currentKey != NULL); return *_currentKey;}
   ValueType & GetValue() const {assert(_currentVal != NULL); return *_currentVal;}

   uint32 GetFlags() const {return _flags;}

   // Steps to the next entry in the iterator's direction.
   HashtableIterator & operator++()
   {
      if (_copy) DestroyCopy();  // _currentEntry moved on when the copy was made
      else if (_currentEntry) _currentEntry = _table->EntryAt(_table->GetLink(_table->IndexOf(_currentEntry), (_flags & HTIT_FLAG_BACKWARDS) ? TableType::LINK_ITER_PREV : TableType::LINK_ITER_NEXT));
      UpdateKeyAndValuePointers();
      return *this;
   }
   void operator++(int) {++(*this);}

private:
   friend class Hashtable<KeyType, ValueType, HashFunctorType>;
   typedef typename TableType::Entry Entry;

   // Starts at startEntry (at the end when it is null); used by GetIteratorAt().
   HashtableIterator(const TableType & table, Entry * startEntry, uint32 flags) : HashtableIterator()
   {
      _table = &table;
      _flags = flags;
      _currentEntry = startEntry;
      table.RegisterIterator(this);
      UpdateKeyAndValuePointers();
   }

   struct KeyAndValue
   {
      KeyAndValue(const KeyType & k, const ValueType & v) : _key(k), _value(v) {/* empty */}
      KeyType _key;
      ValueType _value;
   };

   bool IsRegistered() const {return (_table != nullptr) && ((_flags & HTIT_FLAG_NOREGISTER) == 0);}
   void Unregister() {if (IsRegistered()) _table->UnregisterIterator(this);}

   void UpdateKeyAndValuePointers()
   {
      if (_copy)             {_currentKey = &_copy->_key;         _currentVal = &_copy->_value;}
      else if (_currentEntry) {_currentKey = &_currentEntry->_key; _currentVal = &_currentEntry->_value;}
      else                   {_currentKey = nullptr;              _currentVal = nullptr;}
   }

   // Keeps the current key and value alive while their entry goes away.
   void MakeCopyOfCurrent()
   {
      if ((_copy == nullptr) && (_currentKey != nullptr))
      {
         _copy = new (static_cast<void *>(_copyStorage)) KeyAndValue(*_currentKey, *_currentVal);
         UpdateKeyAndValuePointers();
      }
   }

   void DestroyCopy()
   {
      if (_copy) {_copy->~KeyAndValue(); _copy = nullptr;}
   }

   void CopyFrom(const HashtableIterator & rhs)
   {
      _table        = rhs._table;
      _flags        = rhs._flags;
      _currentEntry = rhs._currentEntry;
      _claimedThread = false;
      if (rhs._copy) _copy = new (static_cast<void *>(_copyStorage)) KeyAndValue(rhs._copy->_key, rhs._copy->_value);
      if (_table) _table->RegisterIterator(this);
      UpdateKeyAndValuePointers();
   }

   Entry * _scratchEntry;        // the current entry's new address during a rebuild
   Entry * _currentEntry;        // null at the end
   const KeyType * _currentKey;
   ValueType * _currentVal;
   uint32 _flags;
   HashtableIterator * _prevIter;
   HashtableIterator * _nextIter;
   const TableType * _table;
   KeyAndValue * _copy;          // points into _copyStorage while a removed entry's pair is held
   alignas(KeyAndValue) unsigned char _copyStorage[sizeof(KeyAndValue)];
   bool _claimedThread;          // this iterator made its thread the table's owner thread
};

namespace tessel_private {

// The shared body of OrderedKeysHashtable and OrderedValuesHashtable: a
// Hashtable that keeps its iteration order sorted by key (ByValue false) or by
// value (ByValue true) while automatic sorting is on (the default). A new entry
// goes after every entry that does not compare above it; with ByValue, an
// entry whose value is replaced moves to its new place, while by key a
// replaced value keeps the entry's place.
template <class KeyType, class ValueType, class CompareFunctorType, class HashFunctorType, bool ByValue> class OrderedHashtable : public Hashtable<KeyType, ValueType, HashFunctorType>
{
public:
   typedef Hashtable<KeyType, ValueType, HashFunctorType> BaseType;

   explicit OrderedHashtable(void * compareCookie = nullptr) : _compareCookie(compareCookie), _autoSortEnabled(true) {this->SetAutoSortPolicy(&_policy);}
   OrderedHashtable(const OrderedHashtable & rhs) : BaseType(rhs), _compareFunctor(rhs._compareFunctor), _compareCookie(rhs._compareCookie), _autoSortEnabled(rhs._autoSortEnabled) {this->SetAutoSortPolicy(_autoSortEnabled ? &_policy : nullptr);}
   OrderedHashtable & operator=(const OrderedHashtable & rhs)
   {
      _compareFunctor = rhs._compareFunctor; _compareCookie = rhs._compareCookie; _autoSortEnabled = rhs._autoSortEnabled;
      this->SetAutoSortPolicy(_autoSortEnabled ? &_policy : nullptr);
      BaseType::operator=(rhs);
      return *this;
   }

   // Switches automatic sorting; switching it on with sortNow sorts at once.
   void SetAutoSortEnabled(bool enabled, bool sortNow = true)
   {
      _autoSortEnabled = enabled;
      this->SetAutoSortPolicy(enabled ? &_policy : nullptr);
      if (enabled && sortNow) SortByOwnOrder();
   }
   bool GetAutoSortEnabled() const {return _autoSortEnabled;}

   void SetCompareCookie(void * cookie) {_compareCookie = cookie;}
   void * GetCompareCookie() const {return _compareCookie;}
   CompareFunctorType & GetCompareFunctor() {return _compareFunctor;}

protected:
   // Sorts by key or value (as the table orders) with its own functor and cookie.
   void SortByOwnOrder()
   {
      if constexpr (ByValue) BaseType::SortByValue(_compareFunctor, _compareCookie);
                        else BaseType::SortByKey(_compareFunctor, _compareCookie);
   }

private:
   static int CompareEntries(const BaseType & table, const typename BaseType::Entry & a, const typename BaseType::Entry & b)
   {
      const OrderedHashtable & me = static_cast<const OrderedHashtable &>(table);
      if constexpr (ByValue) return InvokeCompare(me._compareFunctor, a._value, b._value, me._compareCookie);
                        else return InvokeCompare(me._compareFunctor, a._key,   b._key,   me._compareCookie);
   }
   static constexpr typename BaseType::AutoSortPolicy _policy = {&CompareEntries, ByValue};

   CompareFunctorType _compareFunctor;
   void * _compareCookie;
   bool _autoSortEnabled;
};

} // namespace tessel_private

// A Hashtable that keeps its iteration order sorted by key while automatic
// sorting is on (the default): a new entry goes after every entry whose key
// does not compare above its own. Replacing a value keeps the entry's place.
template <class KeyType, class ValueType, class KeyCompareFunctorType = CompareFunctor<KeyType>, class HashFunctorType = DefaultHashFunctor<KeyType> > class OrderedKeysHashtable : public tessel_private::OrderedHashtable<KeyType, ValueType, KeyCompareFunctorType, HashFunctorType, false>
{
public:
   typedef Hashtable<KeyType, ValueType, HashFunctorType> BaseType;

   using tessel_private::OrderedHashtable<KeyType, ValueType, KeyCompareFunctorType, HashFunctorType, false>::OrderedHashtable;
   using BaseType::SortByKey;

   // Sorts by key with this table's own comparison functor and cookie.
   void SortByKey() {this->SortByOwnOrder();}
};

// A Hashtable that keeps its iteration order sorted by value while automatic
// sorting is on (the default): a new entry goes after every entry whose value
// does not compare above its own, and an entry whose value is replaced moves
// to its new place.
template <class KeyType, class ValueType, class ValueCompareFunctorType = CompareFunctor<ValueType>, class HashFunctorType = DefaultHashFunctor<KeyType> > class OrderedValuesHashtable : public tessel_private::OrderedHashtable<KeyType, ValueType, ValueCompareFunctorType, HashFunctorType, true>
{
public:
   typedef Hashtable<KeyType, ValueType, HashFunctorType> BaseType;

   using tessel_private::OrderedHashtable<KeyType, ValueType, ValueCompareFunctorType, HashFunctorType, true>::OrderedHashtable;
   using BaseType::SortByValue;

   // Sorts by value with this table's own comparison functor and cookie.
   void SortByValue() {this->SortByOwnOrder();}
};

// ---------------------------------------------------------------------------

#define TESSEL_HT_TEMPLATE template <class KeyType, class ValueType, class HashFunctorType>
#define TESSEL_HT Hashtable<KeyType, ValueType, HashFunctorType>

TESSEL_HT_TEMPLATE TESSEL_HT & TESSEL_HT::operator=(const Hashtable & rhs)
{
   if (this == &rhs) return *this;

   Clear((rhs._count == 0) && (_tableSize > TESSEL_HASHTABLE_DEFAULT_CAPACITY));
   if (rhs._count > 0)
   {
      if (EnsureSize(_count + rhs._count).IsError()) return *this;
      if (EnsureTableAllocated().IsError()) return *this;
      for (uint32 idx = rhs._iterHead; idx != LINK_NONE; idx = rhs.GetLink(idx, LINK_ITER_NEXT))
      {
         const Entry & from = rhs._entries[idx];
         (void) AppendNewEntry(from._hash, from._key, from._value);
      }
   }
   return *this;
}

TESSEL_HT_TEMPLATE bool TESSEL_HT::IsEqualTo(const Hashtable & rhs, bool considerOrdering) const
{
   if (this == &rhs) return true;
   if (_count != rhs._count) return false;
   if (considerOrdering)
   {
      uint32 a = _iterHead, b = rhs._iterHead;
      while (a != LINK_NONE)
      {
         const Entry & ea = _entries[a];
         const Entry & eb = rhs._entries[b];
         if ((ea._hash != eb._hash) || (!(ea._key == eb._key)) || (!(ea._value == eb._value))) return false;
         a = GetLink(a, LINK_ITER_NEXT);
         b = rhs.GetLink(b, LINK_ITER_NEXT);
      }
   }
   else
   {
      for (uint32 a = _iterHead; a != LINK_NONE; a = GetLink(a, LINK_ITER_NEXT))
      {
         const Entry & ea = _entries[a];
         const Entry * eb = rhs.GetEntry(ea._hash, ea._key);
         if ((eb == nullptr) || (!(ea._value == eb->_value))) return false;
      }
   }
   return true;
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::PutAll(const Hashtable & rhs)
{
   if (this == &rhs) return B_NO_ERROR;
   for (uint32 idx = rhs._iterHead; idx != LINK_NONE; idx = rhs.GetLink(idx, LINK_ITER_NEXT))
   {
      const Entry & from = rhs._entries[idx];
      if (PutAux(from._hash, from._key, from._value, nullptr, nullptr) == nullptr) return B_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE typename TESSEL_HT::Entry * TESSEL_HT::GetEntry(uint32 hash, const KeyType & key) const
{
   if (_count == 0) return nullptr;

   // The slot's bucket exists when its mapped entry is in use and heads a
   // chain: a chain's head is always named by its own slot, and by no other.
   uint32 idx = GetLink(hash % _tableSize, LINK_MAP_TO);
   if ((IsFree(idx)) || (GetLink(idx, LINK_BUCKET_PREV) != LINK_NONE)) return nullptr;
   while (idx != LINK_NONE)
   {
      const Entry & e = _entries[idx];
      if ((e._hash == hash) && (e._key == key)) return const_cast<Entry *>(&e);
      idx = GetLink(idx, LINK_BUCKET_NEXT);
   }
   return nullptr;
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::EnsureTableAllocated()
{
   if (_entries) return B_NO_ERROR;

   const size_t entryBytes = static_cast<size_t>(_tableSize) * sizeof(Entry);
   const size_t linkBytes  = static_cast<size_t>(_tableSize) * LINK_COUNT * (static_cast<size_t>(1) << _linkWidth);
   void * block = ::operator new(entryBytes + linkBytes, std::nothrow);
   if (block == nullptr)
   {
      SetFailedMemoryRequestSize(static_cast<uint32>(entryBytes + linkBytes));
      TRETURN_OUT_OF_MEMORY;
   }

   Entry * entries = static_cast<Entry *>(block);
   for (uint32 i = 0; i < _tableSize; i++) new (&entries[i]) Entry;
   _entries = entries;

   // All entries free, chained in index order; map-to and mapped-from are the identity.
   for (uint32 i = 0; i < _tableSize; i++)
   {
      SetLink(i, LINK_BUCKET_PREV, (i > 0) ? (i - 1) : LINK_NONE);
      SetLink(i, LINK_BUCKET_NEXT, (i + 1 < _tableSize) ? (i + 1) : LINK_NONE);
      SetLink(i, LINK_ITER_PREV,   LINK_NONE);
      SetLink(i, LINK_ITER_NEXT,   LINK_NONE);
      SetLink(i, LINK_MAP_TO,      i);
      SetLink(i, LINK_MAPPED_FROM, i);
   }
   _freeHead = 0;
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE void TESSEL_HT::FreeEntryArray()
{
   if (_entries == nullptr) return;
   for (uint32 i = 0; i < _tableSize; i++) _entries[i].~Entry();
   ::operator delete(static_cast<void *>(_entries));
   _entries  = nullptr;
   _freeHead = LINK_NONE;
}

TESSEL_HT_TEMPLATE void TESSEL_HT::RemoveFromFreeList(uint32 idx)
{
   const uint32 prev = GetLink(idx, LINK_BUCKET_PREV);
   const uint32 next = GetLink(idx, LINK_BUCKET_NEXT);
   if (prev != LINK_NONE) SetLink(prev, LINK_BUCKET_NEXT, next);
                     else _freeHead = next;
   if (next != LINK_NONE) SetLink(next, LINK_BUCKET_PREV, prev);
   SetLink(idx, LINK_BUCKET_PREV, LINK_NONE);
   SetLink(idx, LINK_BUCKET_NEXT, LINK_NONE);
}

TESSEL_HT_TEMPLATE void TESSEL_HT::SwapEntryMaps(uint32 a, uint32 b)
{
   const uint32 aTo = GetLink(a, LINK_MAP_TO);
   const uint32 bTo = GetLink(b, LINK_MAP_TO);
   SetLink(a, LINK_MAP_TO, bTo);
   SetLink(b, LINK_MAP_TO, aTo);
   SetLink(bTo, LINK_MAPPED_FROM, a);
   SetLink(aTo, LINK_MAPPED_FROM, b);
}

// Takes a free entry for the pair and links it into its bucket; the caller
// guarantees a free entry exists. Returns the entry's index.
TESSEL_HT_TEMPLATE template <class KeyArg, class ValueArg> uint32 TESSEL_HT::InsertNewEntry(uint32 hash, KeyArg && key, ValueArg && value)
{
   const uint32 slot = hash % _tableSize;
   const uint32 mapped = GetLink(slot, LINK_MAP_TO);
   uint32 idx;
   if (IsFree(mapped))
   {
      // The slot's own entry is free: it heads the bucket alone.
      idx = mapped;
      RemoveFromFreeList(idx);
   }
   else if (GetLink(mapped, LINK_BUCKET_PREV) == LINK_NONE)
   {
      // The bucket exists: the new entry goes second in its chain.
      idx = _freeHead;
      RemoveFromFreeList(idx);
      const uint32 next = GetLink(mapped, LINK_BUCKET_NEXT);
      SetLink(idx, LINK_BUCKET_PREV, mapped);
      SetLink(idx, LINK_BUCKET_NEXT, next);
      if (next != LINK_NONE) SetLink(next, LINK_BUCKET_PREV, idx);
      SetLink(mapped, LINK_BUCKET_NEXT, idx);
   }
   else
   {
      // The slot maps to an entry of another bucket: remap it to the free head.
      idx = _freeHead;
      SwapEntryMaps(slot, GetLink(idx, LINK_MAPPED_FROM));
      RemoveFromFreeList(idx);
   }

   Entry & e = _entries[idx];
   e._hash  = hash;
   e._key   = std::forward<KeyArg>(key);
   e._value = std::forward<ValueArg>(value);
   return idx;
}

TESSEL_HT_TEMPLATE template <class ValueArg> typename TESSEL_HT::Entry * TESSEL_HT::PutAuxImp(uint32 hash, const KeyType & key, ValueArg && value, ValueType * optSetPreviousValue, bool * optReplacedFlag)
{
   if (EnsureTableAllocated().IsError()) return nullptr;

   Entry * e = GetEntry(hash, key);
   if (e)
   {
      if (optSetPreviousValue) *optSetPreviousValue = e->_value;
      if (optReplacedFlag) *optReplacedFlag = true;
      e->_value = std::forward<ValueArg>(value);
      if ((_autoSort) && (_autoSort->_byValue)) RepositionAutoSortedEntry(IndexOf(e));
      return e;
   }
   if (optReplacedFlag) *optReplacedFlag = false;

   if (_count < _tableSize)
   {
      const uint32 idx = InsertNewEntry(hash, key, std::forward<ValueArg>(value));
      InsertIterationEntry(idx, _autoSort ? GetAutoSortInsertAfter(idx) : _iterTail);
      _count++;
      return &_entries[idx];
   }

   // Full: the array is about to be rebuilt, so a key or value that lives in it is copied first.
   if ((IsInEntryArray(&key)) || (IsInEntryArray(&value)))
   {
      const KeyType keyCopy(key);
      ValueType valueCopy(value);
      return PutAuxImp(hash, keyCopy, std::move(valueCopy), optSetPreviousValue, optReplacedFlag);
   }
   if (_count > 0x7FFFFFFF) {TWARN_OUT_OF_MEMORY; return nullptr;}
   if (EnsureSize(_count * 2).IsError()) return nullptr;
   return PutAuxImp(hash, key, std::forward<ValueArg>(value), optSetPreviousValue, optReplacedFlag);
}

TESSEL_HT_TEMPLATE ValueType * TESSEL_HT::GetOrPut(const KeyType & key, const ValueType & defaultValue, bool * retFound)
{
   const uint32 hash = ComputeHash(key);
   Entry * e = GetEntry(hash, key);
   if (retFound) *retFound = (e != nullptr);
   if (e == nullptr) e = PutAux(hash, key, defaultValue, nullptr, nullptr);
   return e ? &e->_value : nullptr;
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::Remove(const KeyType & key, ValueType * retValue)
{
   Entry * e = GetEntry(ComputeHash(key), key);
   if (e == nullptr) return B_DATA_NOT_FOUND;
   RemoveEntry(IndexOf(e), retValue);
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::RemoveEntryAt(uint32 idx, KeyType * retKey, ValueType * retValue)
{
   if (idx == LINK_NONE) return B_DATA_NOT_FOUND;
   if (retKey) *retKey = _entries[idx]._key;
   RemoveEntry(idx, retValue);
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE void TESSEL_HT::InsertIterationEntry(uint32 idx, uint32 afterIdx)
{
   const uint32 next = (afterIdx == LINK_NONE) ? _iterHead : GetLink(afterIdx, LINK_ITER_NEXT);
   SetLink(idx, LINK_ITER_PREV, afterIdx);
   SetLink(idx, LINK_ITER_NEXT, next);
   if (afterIdx == LINK_NONE) _iterHead = idx;
                         else SetLink(afterIdx, LINK_ITER_NEXT, idx);
   if (next == LINK_NONE) _iterTail = idx;
                     else SetLink(next, LINK_ITER_PREV, idx);
}

TESSEL_HT_TEMPLATE void TESSEL_HT::RemoveIterationEntry(uint32 idx)
{
   MoveIteratorsPastEntry(idx);

   const uint32 prev = GetLink(idx, LINK_ITER_PREV);
   const uint32 next = GetLink(idx, LINK_ITER_NEXT);
   if (prev == LINK_NONE) _iterHead = next;
                     else SetLink(prev, LINK_ITER_NEXT, next);
   if (next == LINK_NONE) _iterTail = prev;
                     else SetLink(next, LINK_ITER_PREV, prev);
   SetLink(idx, LINK_ITER_PREV, LINK_NONE);
   SetLink(idx, LINK_ITER_NEXT, LINK_NONE);
}

TESSEL_HT_TEMPLATE void TESSEL_HT::MoveIteratorsPastEntry(uint32 idx)
{
   Entry * e = &_entries[idx];
   for (IteratorType * iter = _iteratorList; iter; iter = iter->_nextIter)
   {
      if (iter->_currentEntry == e)
      {
         iter->MakeCopyOfCurrent();
         iter->_currentEntry = EntryAt(GetLink(idx, (iter->_flags & HTIT_FLAG_BACKWARDS) ? LINK_ITER_PREV : LINK_ITER_NEXT));
      }
   }
}

TESSEL_HT_TEMPLATE void TESSEL_HT::RemoveEntry(uint32 idx, ValueType * optRetValue)
{
   RemoveIterationEntry(idx);

   Entry & e = _entries[idx];
   if (optRetValue) *optRetValue = std::move(e._value);

   const uint32 prev = GetLink(idx, LINK_BUCKET_PREV);
   const uint32 next = GetLink(idx, LINK_BUCKET_NEXT);
   if (prev != LINK_NONE)
   {
      SetLink(prev, LINK_BUCKET_NEXT, next);
      if (next != LINK_NONE) SetLink(next, LINK_BUCKET_PREV, prev);
   }
   else if (next != LINK_NONE)
   {
      // The bucket's head leaves: its successor takes over the bucket's slot.
      SetLink(next, LINK_BUCKET_PREV, LINK_NONE);
      SwapEntryMaps(GetLink(idx, LINK_MAPPED_FROM), GetLink(next, LINK_MAPPED_FROM));
   }

   _count--;

   SetLink(idx, LINK_BUCKET_PREV, LINK_NONE);
   SetLink(idx, LINK_BUCKET_NEXT, _freeHead);
   if (_freeHead != LINK_NONE) SetLink(_freeHead, LINK_BUCKET_PREV, idx);
   _freeHead = idx;

   e._hash  = HASH_FREE;
   e._key   = GetDefaultObjectForType<KeyType>();
   e._value = GetDefaultObjectForType<ValueType>();
}

TESSEL_HT_TEMPLATE void TESSEL_HT::Clear(bool releaseCachedData)
{
   DetachIterators();
   if (releaseCachedData)
   {
      // Destroying the array releases every key and value; no unlinking needed.
      FreeEntryArray();
      _count     = 0;
      _iterHead  = _iterTail = LINK_NONE;
      _tableSize = TESSEL_HASHTABLE_DEFAULT_CAPACITY;
      _linkWidth = LinkWidthForSize(_tableSize);
   }
   else while (_iterHead != LINK_NONE) RemoveEntry(_iterHead, nullptr);
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::EnsureSize(uint32 size, bool allowShrink)
{
   uint32 newSize = (allowShrink || (_tableSize < size)) ? size : _tableSize;
   if (newSize < _count) newSize = _count;
   if (newSize == _tableSize) return B_NO_ERROR;
   if (newSize == 0) {Clear(true); return B_NO_ERROR;}

   Hashtable newTable(newSize);
   if (_count > 0)
   {
      TRETURN_ON_ERROR(newTable.EnsureTableAllocated());
      for (uint32 idx = _iterHead; idx != LINK_NONE; idx = GetLink(idx, LINK_ITER_NEXT))
      {
         Entry & e = _entries[idx];
         const uint32 newIdx = newTable.AppendNewEntry(e._hash, std::move(e._key), std::move(e._value));
         for (IteratorType * iter = _iteratorList; iter; iter = iter->_nextIter) if (iter->_currentEntry == &e) iter->_scratchEntry = &newTable._entries[newIdx];
      }
   }

   SwapEntryStorage(newTable);

   for (IteratorType * iter = _iteratorList; iter; iter = iter->_nextIter)
   {
      if (iter->_currentEntry) iter->_currentEntry = iter->_scratchEntry;
      iter->_scratchEntry = nullptr;
      iter->UpdateKeyAndValuePointers();
   }

   // The old array goes with newTable; its moved-from entries need no unlinking.
   newTable._count    = 0;
   newTable._iterHead = newTable._iterTail = LINK_NONE;
   newTable.FreeEntryArray();
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE void TESSEL_HT::SwapEntryStorage(Hashtable & rhs)
{
   std::swap(_count,     rhs._count);
   std::swap(_tableSize, rhs._tableSize);
   std::swap(_linkWidth, rhs._linkWidth);
   std::swap(_iterHead,  rhs._iterHead);
   std::swap(_iterTail,  rhs._iterTail);
   std::swap(_freeHead,  rhs._freeHead);
   std::swap(_entries,   rhs._entries);
}

TESSEL_HT_TEMPLATE void TESSEL_HT::SwapContents(Hashtable & rhs, bool swapIterators)
{
   if (this == &rhs) return;

   SwapEntryStorage(rhs);

   if (swapIterators)
   {
      std::swap(_iteratorList, rhs._iteratorList);
      rhs._iteratorCount.store(_iteratorCount.exchange(rhs._iteratorCount.load()));
      rhs._iteratorThreadID.store(_iteratorThreadID.exchange(rhs._iteratorThreadID.load()));
      for (IteratorType * iter = _iteratorList;     iter; iter = iter->_nextIter) iter->_table = this;
      for (IteratorType * iter = rhs._iteratorList; iter; iter = iter->_nextIter) iter->_table = &rhs;
   }
}

TESSEL_HT_TEMPLATE template <bool ByValue, class Comparator> void TESSEL_HT::SortAux(const Comparator & compare, void * cookie)
{
   if (_count < 2) return;

   // Bottom-up merge sort of the iteration list: runs of 1, 2, 4, ... merged
   // pairwise from the head, until a pass does at most one merge.
   uint32 list = _iterHead;
   uint32 runSize = 1;
   while (true)
   {
      uint32 p = list;
      uint32 tail = LINK_NONE;
      uint32 numMerges = 0;
      list = LINK_NONE;
      while (p != LINK_NONE)
      {
         numMerges++;
         uint32 q = p;
         uint32 pSize = 0;
         for (uint32 i = 0; i < runSize; i++)
         {
            pSize++;
            q = GetLink(q, LINK_ITER_NEXT);
            if (q == LINK_NONE) break;
         }
         uint32 qSize = runSize;

         while ((pSize > 0) || ((qSize > 0) && (q != LINK_NONE)))
         {
            uint32 e;
            if (pSize == 0) {e = q; q = GetLink(q, LINK_ITER_NEXT); qSize--;}
            else if ((qSize == 0) || (q == LINK_NONE)) {e = p; p = GetLink(p, LINK_ITER_NEXT); pSize--;}
            else
            {
               const Entry & ep = _entries[p];
               const Entry & eq = _entries[q];
               // The second run's entry goes first only when strictly below: stable.
               int c;
               if constexpr (ByValue) c = tessel_private::InvokeCompare(compare, eq._value, ep._value, cookie);
                                 else c = tessel_private::InvokeCompare(compare, eq._key,   ep._key,   cookie);
               if (c < 0) {e = q; q = GetLink(q, LINK_ITER_NEXT); qSize--;}
                     else {e = p; p = GetLink(p, LINK_ITER_NEXT); pSize--;}
            }
            if (tail == LINK_NONE) list = e;
                              else SetLink(tail, LINK_ITER_NEXT, e);
            SetLink(e, LINK_ITER_PREV, tail);
            tail = e;
         }
         p = q;
      }
      SetLink(tail, LINK_ITER_NEXT, LINK_NONE);
      if (numMerges <= 1)
      {
         _iterHead = list;
         _iterTail = tail;
         return;
      }
      runSize *= 2;
   }
}

TESSEL_HT_TEMPLATE uint32 TESSEL_HT::GetAutoSortInsertAfter(uint32 idx) const
{
   if (_iterHead == LINK_NONE) return LINK_NONE;
   const Entry & e = _entries[idx];
   if (_autoSort->_compare(*this, e, _entries[_iterHead]) < 0) return LINK_NONE;
   for (uint32 i = _iterTail; i != LINK_NONE; i = GetLink(i, LINK_ITER_PREV)) if (_autoSort->_compare(*this, _entries[i], e) <= 0) return i;
   return LINK_NONE;
}

TESSEL_HT_TEMPLATE void TESSEL_HT::RepositionAutoSortedEntry(uint32 idx)
{
   const uint32 prev = GetLink(idx, LINK_ITER_PREV);
   const uint32 next = GetLink(idx, LINK_ITER_NEXT);
   const Entry & e = _entries[idx];
   const bool inPlace = ((prev == LINK_NONE) || (_autoSort->_compare(*this, _entries[prev], e) <= 0))
                     && ((next == LINK_NONE) || (_autoSort->_compare(*this, e, _entries[next]) <= 0));
   if (inPlace) return;
   RemoveIterationEntry(idx);
   InsertIterationEntry(idx, GetAutoSortInsertAfter(idx));
}

TESSEL_HT_TEMPLATE int32 TESSEL_HT::GetKeyPosition(const KeyType & key) const
{
   const Entry * e = GetEntry(ComputeHash(key), key);
   if (e == nullptr) return -1;
   const uint32 idx = IndexOf(e);
   if (idx == _iterTail) return static_cast<int32>(_count - 1);

   int32 position = 0;
   for (uint32 i = GetLink(idx, LINK_ITER_PREV); i != LINK_NONE; i = GetLink(i, LINK_ITER_PREV)) position++;
   return position;
}

TESSEL_HT_TEMPLATE const KeyType * TESSEL_HT::GetKeyAt(uint32 position) const
{
   if (position >= _count) return nullptr;
   uint32 idx = _iterHead;
   while (position-- > 0) idx = GetLink(idx, LINK_ITER_NEXT);
   return &_entries[idx]._key;
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::MoveToEnd(const KeyType & key, bool toFront)
{
   const Entry * e = GetEntry(ComputeHash(key), key);
   if (e == nullptr) return B_DATA_NOT_FOUND;
   const uint32 idx = IndexOf(e);
   if (idx != (toFront ? _iterHead : _iterTail)) RelinkEntry(idx, toFront ? LINK_NONE : _iterTail);
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE status_t TESSEL_HT::MoveEntryToTable(const KeyType & key, Hashtable & rhs)
{
   Entry * e = GetEntry(ComputeHash(key), key);
   if (e == nullptr) return B_DATA_NOT_FOUND;
   if (&rhs == this) return B_NO_ERROR;
   if (rhs.PutAux(e->_hash, e->_key, e->_value, nullptr, nullptr) == nullptr) return B_OUT_OF_MEMORY;
   RemoveEntry(IndexOf(e), nullptr);
   return B_NO_ERROR;
}

TESSEL_HT_TEMPLATE void TESSEL_HT::RegisterIterator(IteratorType * iter) const
{
   if (iter->_flags & HTIT_FLAG_NOREGISTER) return;
   if (iter->_currentEntry == nullptr) {iter->_flags |= HTIT_FLAG_NOREGISTER; return;}  // nothing to walk

#ifndef TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS
   const std::thread::id me = std::this_thread::get_id();
   if (_iteratorCount.fetch_add(1, std::memory_order_acq_rel) == 0)
   {
      _iteratorThreadID.store(me, std::memory_order_release);
      iter->_claimedThread = true;
   }
   else if (_iteratorThreadID.load(std::memory_order_acquire) != me)
   {
      // Another thread's iterators own the list: walk without registering.
      _iteratorCount.fetch_sub(1, std::memory_order_acq_rel);
      iter->_flags |= HTIT_FLAG_NOREGISTER;
      return;
   }
#endif

   iter->_prevIter = nullptr;
   iter->_nextIter = _iteratorList;
   if (_iteratorList) _iteratorList->_prevIter = iter;

   // An iterator (often a local) stays in this list only while it lives: its
   // destructor unregisters it. Some compilers cannot see that and warn.
#if defined(__GNUC__) && !defined(__clang__) && (__GNUC__ >= 12)
# pragma GCC diagnostic push
# pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
   _iteratorList = iter;
#if defined(__GNUC__) && !defined(__clang__) && (__GNUC__ >= 12)
# pragma GCC diagnostic pop
#endif
}

TESSEL_HT_TEMPLATE void TESSEL_HT::UnregisterIterator(IteratorType * iter) const
{
   if (iter->_prevIter) iter->_prevIter->_nextIter = iter->_nextIter;
                   else _iteratorList = iter->_nextIter;
   if (iter->_nextIter) iter->_nextIter->_prevIter = iter->_prevIter;
   iter->_prevIter = iter->_nextIter = nullptr;

#ifndef TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS
   if (iter->_claimedThread)
   {
      _iteratorThreadID.store(std::thread::id(), std::memory_order_release);
      iter->_claimedThread = false;
   }
   _iteratorCount.fetch_sub(1, std::memory_order_acq_rel);
#endif
}

TESSEL_HT_TEMPLATE void TESSEL_HT::DetachIterators()
{
   while (_iteratorList)
   {
      IteratorType * iter = _iteratorList;
      if (iter->_currentEntry) iter->MakeCopyOfCurrent();
      UnregisterIterator(iter);
      iter->_currentEntry = nullptr;
      iter->_table = nullptr;
      iter->UpdateKeyAndValuePointers();
   }
}

#undef TESSEL_HT
#undef TESSEL_HT_TEMPLATE

} // namespace tessel

#endif
