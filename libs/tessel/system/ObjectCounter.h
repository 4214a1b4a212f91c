#ifndef TESSEL_SYSTEM_OBJECTCOUNTER_H
#define TESSEL_SYSTEM_OBJECTCOUNTER_H

// Live-object counters per class, for the memory report of
// PrintCountedObjectInfo() (Diagnostics.h). A class becomes counted by
// deriving privately from CountedObject<ItsOwnClass>:
//
//    class Message : public FlatCountable, private CountedObject<Message> {...};
//
// Each counted class has one ObjectCounter, built on first use and linked into
// a process-wide list that the report walks. The header is kept small because
// most of the library's heavier classes include it.

#include <atomic>
#include <typeinfo>

#include "tessel/util/TesselSupport.h"

namespace tessel {

// The counter of one class: its run-time type name, its object size and the
// number of its objects alive now. Counters link themselves into the global
// list (newest first) on construction and leave it on destruction; both take
// the global library lock when it exists.
class ObjectCounterBase
{
public:
   // `typeName` is not copied: it must outlive the counter (a type-info name does).
   ObjectCounterBase(const char * typeName, uint32 objectSize);
   ~ObjectCounterBase();

   ObjectCounterBase(const ObjectCounterBase &) = delete;
   ObjectCounterBase & operator=(const ObjectCounterBase &) = delete;

   const char * GetCounterTypeName() const {return _typeName;}
   uint32 GetObjectSize() const {return _objectSize;}
   uint32 GetCount() const {return _counter.load(std::memory_order_relaxed);}

   void IncrementCounter() {_counter.fetch_add(1, std::memory_order_relaxed);}
   void DecrementCounter() {_counter.fetch_sub(1, std::memory_order_relaxed);}

   // The next older counter in the global list, or null at its end.
   const ObjectCounterBase * GetNextCounter() const {return _nextCounter;}

   // The newest counter of the global list, or null when there is none. The
   // caller holds the global library lock while it walks the list (when that
   // lock exists).
   static const ObjectCounterBase * GetGlobalCountersListHead();

private:
   // Both are called with the global library lock held (when it exists).
   void PrependObjectCounterBaseToGlobalCountersList();
   void RemoveObjectCounterBaseFromGlobalCountersList();

   const char * _typeName;
   uint32 _objectSize;
   ObjectCounterBase * _prevCounter;
   ObjectCounterBase * _nextCounter;
   std::atomic<uint32> _counter;
};

// The one counter of class T, built the first time an object of T is made
// and ended at process exit.
template <typename T> class ObjectCounter : public ObjectCounterBase
{
public:
   static ObjectCounter & GetCounter()
   {
      static ObjectCounter _counter;
      return _counter;
   }

private:
   ObjectCounter() : ObjectCounterBase(typeid(T).name(), sizeof(T)) {/* empty */}
};

// Derive privately from CountedObject<T> to have T's live objects counted.
// Copies count as new objects; assignment changes nothing.
template <typename T> class CountedObject
{
protected:
   CountedObject() {ObjectCounter<T>::GetCounter().IncrementCounter();}
   CountedObject(const CountedObject &) {ObjectCounter<T>::GetCounter().IncrementCounter();}
   ~CountedObject() {ObjectCounter<T>::GetCounter().DecrementCounter();}

   CountedObject & operator=(const CountedObject &) {return *this;}
};

} // namespace tessel

#endif
