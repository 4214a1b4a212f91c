#ifndef TESSEL_UTIL_IMMUTABLEHASHTABLEPOOL_H
#define TESSEL_UTIL_IMMUTABLEHASHTABLEPOOL_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"

namespace tessel {

template <class KeyType, class ValueType> class ImmutableHashtablePool;

// A small key-to-value table that, once handed out, is never changed while
// anyone but its pool can see it; so any number of owners may share one
// object. The node database gives every node one (session id to the number
// of that session's subscriptions selecting the node), and since most nodes
// have the same few subscriber sets, sharing keeps that memory proportional
// to the number of distinct sets instead of the number of nodes.
//
// Besides its entries a table carries a content hash: the sum over all
// entries of h(key) * h(value) modulo 2^64, h being the 32-bit hash of the
// item's bytes with 0 replaced by 1. Equal tables have equal hashes in any
// entry order, and a table differing in one entry has a hash computable from
// the old one in constant time; that is how the pool finds equal tables.
template <class KeyType, class ValueType> class ImmutableHashtable : public RefCountable
{
public:
   ImmutableHashtable() : _contentHash(0) {/* empty */}

   // The entries, in insertion order.
   const Hashtable<KeyType, ValueType> & GetTable() const {return _table;}

   uint64 GetContentHash() const {return _contentHash;}

   // True when both tables hold the same key/value pairs (order ignored).
   bool IsEqualTo(const ImmutableHashtable & rhs) const {return _table.IsEqualTo(rhs._table, false);}

   // The factor h(item) of the content hash.
   template <class T> static uint64 ItemHash(const T & item)
   {
      const uint32 h = CalculateHashCode(&item, sizeof(item), 0);
      return (h == 0) ? 1 : h;
   }

   // The term one entry adds to the content hash.
   static uint64 EntryHash(const KeyType & key, const ValueType & value) {return ItemHash(key) * ItemHash(value);}

private:
   friend class ImmutableHashtablePool<KeyType, ValueType>;

   Hashtable<KeyType, ValueType> _table;
   uint64 _contentHash;
};

// Hands out shared immutable tables: asked for "this table with one key
// changed", it returns a cached table of that content when it has one,
// changes the table in place when nobody else can see it, and otherwise
// builds and caches a new one. One pool serves one node database (one
// ReflectServer) and, like everything there, is used by one thread only.
//
// The cache maps content hashes to tables in least-recently-used order (a
// hit or an insertion moves the entry to the end). Cached tables are kept
// alive by the cache; DropTablesWithKey() forgets those that name a key that
// has gone away.
//
// The table objects come from one process-wide object pool rather than one
// per pool object: a node that outlives its database (held by application
// code after the server ended) still releases its table into a live pool.
template <class KeyType, class ValueType> class ImmutableHashtablePool
{
public:
   typedef ImmutableHashtable<KeyType, ValueType> TableType;
   typedef ConstRef<TableType> ConstTableRef;
   typedef Ref<TableType> TableRef;

   ImmutableHashtablePool() : _tableObjects(GetTableObjectPool()) {/* empty */}

   // The pooled table whose content equals (oldTable) (null: empty) with
   // (key) mapped to (*optNewValue), or with (key) removed when (optNewValue)
   // is null. (maxCacheSize) caps the number of cached tables (least recently
   // used first out); 0xFFFFFFFF never evicts. A null reference only when a
   // new table was needed and none could be had (logged).
   ConstTableRef GetAmendedTable(const ConstTableRef & oldTable, const KeyType & key, const ValueType * optNewValue, uint32 maxCacheSize);

   // Removes from the cache every table that contains (key). Tables still
   // referenced elsewhere stay valid; they are just not handed out again.
   void DropTablesWithKey(const KeyType & key);

   // The number of tables the cache holds.
   uint32 GetNumCachedTables() const {return _cache.GetNumItems();}

   // The process-wide empty table that a null table reference stands for:
   // never counted, never changed.
   static const TableType & GetEmptyTable()
   {
      static const TableType _emptyTable;
      return _emptyTable;
   }

   // The process-wide pool the table objects come from.
   static ObjectPool<TableType> & GetTableObjectPool()
   {
      static ObjectPool<TableType> _pool;
      return _pool;
   }

private:
   // True when (candidate) holds exactly (old)'s entries with (key) set to
   // (*optNewValue), or removed when that is null.
   static bool IsAmendedContent(const TableType & candidate, const TableType & old, const KeyType & key, const ValueType * optNewValue);

   ObjectPool<TableType> & _tableObjects;
   Hashtable<uint64, ConstTableRef> _cache;
};

template <class KeyType, class ValueType>
bool ImmutableHashtablePool<KeyType, ValueType>::IsAmendedContent(const TableType & candidate, const TableType & old, const KeyType & key, const ValueType * optNewValue)
{
   const bool hadKey = old._table.ContainsKey(key);
   uint32 expectedCount = old._table.GetNumItems();
   if ((hadKey) && (optNewValue == nullptr)) expectedCount--;
   if ((!hadKey) && (optNewValue)) expectedCount++;
   if (candidate._table.GetNumItems() != expectedCount) return false;

   const ValueType * v = candidate._table.Get(key);
   if (optNewValue) {if ((v == nullptr) || (!(*v == *optNewValue))) return false;}
               else if (v) return false;

   for (HashtableIterator<KeyType, ValueType> iter(candidate._table, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (iter.GetKey() == key) continue;
      const ValueType * ov = old._table.Get(iter.GetKey());
      if ((ov == nullptr) || (!(*ov == iter.GetValue()))) return false;
   }
   return true;
}

template <class KeyType, class ValueType>
typename ImmutableHashtablePool<KeyType, ValueType>::ConstTableRef ImmutableHashtablePool<KeyType, ValueType>::GetAmendedTable(const ConstTableRef & oldTable, const KeyType & key, const ValueType * optNewValue, uint32 maxCacheSize)
{
   const TableType & old = oldTable ? *oldTable : GetEmptyTable();

   const ValueType * oldValue = old._table.Get(key);
   uint64 newHash = old._contentHash;
   if (oldValue)    newHash -= TableType::EntryHash(key, *oldValue);
   if (optNewValue) newHash += TableType::EntryHash(key, *optNewValue);

   const ConstTableRef * hit = _cache.Get(newHash);
   if (hit)
   {
      (void) _cache.MoveToBack(newHash);
      hit = _cache.Get(newHash);
      if ((hit) && (*hit) && (IsAmendedContent(**hit, old, key, optNewValue))) return *hit;
   }

   // A removal from a table that only the caller (and perhaps our cache) can
   // see may change it in place: nobody else can notice.
   if ((optNewValue == nullptr) && (oldTable) && (oldTable.IsCounting()))
   {
      const uint32 refCount = oldTable->GetReferenceCount();
      const ConstTableRef * cached = _cache.Get(old._contentHash);
      const bool heldByCache = ((cached) && (cached->GetObjectPointer() == oldTable.GetObjectPointer()));
      if ((refCount == 1) || ((refCount == 2) && (heldByCache)))
      {
         TableType & mutableOld = const_cast<TableType &>(old);
         if (mutableOld._table.Remove(key).IsError()) return oldTable;

         const uint64 oldHash = mutableOld._contentHash;
         mutableOld._contentHash = newHash;
         if (heldByCache)
         {
            const ConstTableRef keep(oldTable);
            (void) _cache.Remove(oldHash);
            (void) _cache.Put(newHash, keep);
         }
         return oldTable;
      }
   }

   TableType * newTable = _tableObjects.ObtainObject();
   if (newTable == nullptr) {TWARN_OUT_OF_MEMORY; return ConstTableRef();}
   ConstTableRef ret(newTable);

   uint32 newCount = old._table.GetNumItems();
   if ((oldValue == nullptr) && (optNewValue)) newCount++;
   if ((oldValue) && (optNewValue == nullptr)) newCount--;
   (void) newTable->_table.EnsureSize(newCount);

   for (HashtableIterator<KeyType, ValueType> iter(old._table, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (iter.GetKey() == key)
      {
         if ((optNewValue) && (newTable->_table.Put(key, *optNewValue).IsError())) {TWARN_OUT_OF_MEMORY; return ConstTableRef();}
      }
      else if (newTable->_table.Put(iter.GetKey(), iter.GetValue()).IsError()) {TWARN_OUT_OF_MEMORY; return ConstTableRef();}
   }
   if ((oldValue == nullptr) && (optNewValue) && (newTable->_table.Put(key, *optNewValue).IsError())) {TWARN_OUT_OF_MEMORY; return ConstTableRef();}
   newTable->_contentHash = newHash;

   // A failure to cache costs only sharing; the table is still good.
   (void) _cache.Remove(newHash);
   (void) _cache.Put(newHash, ret);
   while (_cache.GetNumItems() > maxCacheSize) (void) _cache.RemoveFirst();
   return ret;
}

template <class KeyType, class ValueType>
void ImmutableHashtablePool<KeyType, ValueType>::DropTablesWithKey(const KeyType & key)
{
   for (HashtableIterator<uint64, ConstTableRef> iter(_cache); iter.HasData(); iter++)
   {
      const ConstTableRef & t = iter.GetValue();
      if ((t) && (t->_table.ContainsKey(key))) (void) _cache.Remove(iter.GetKey());
   }
}

// The instance the node database uses: session id to subscription count.
typedef ImmutableHashtable<uint32, uint32> SubscriberTable;
typedef ConstRef<SubscriberTable> ConstSubscriberTableRef;
typedef ImmutableHashtablePool<uint32, uint32> SubscriberTablePool;

} // namespace tessel

#endif
