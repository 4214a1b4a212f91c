#include "tessel/system/ObjectCounter.h"

#include "tessel/system/SetupSystem.h"

namespace tessel {

// Newest counter first. Counters of classes used during static initialisation
// join before any set-up object exists, so the list is guarded by the library
// lock only while that lock exists.
static ObjectCounterBase * _firstObjectCounter = nullptr;

// Takes the global library lock for the guard's lifetime when the lock exists.
class OptionalGlobalLockGuard
{
public:
   OptionalGlobalLockGuard() : _lock(GetGlobalTesselLock())
   {
      if ((_lock) && (_lock->Lock().IsError())) _lock = nullptr;
   }

   ~OptionalGlobalLockGuard() {if (_lock) (void) _lock->Unlock();}

   OptionalGlobalLockGuard(const OptionalGlobalLockGuard &) = delete;
   OptionalGlobalLockGuard & operator=(const OptionalGlobalLockGuard &) = delete;

private:
   Mutex * _lock;
};

ObjectCounterBase :: ObjectCounterBase(const char * typeName, uint32 objectSize)
   : _typeName(typeName), _objectSize(objectSize), _prevCounter(nullptr), _nextCounter(nullptr), _counter(0)
{
   OptionalGlobalLockGuard guard;
   PrependObjectCounterBaseToGlobalCountersList();
}

ObjectCounterBase :: ~ObjectCounterBase()
{
   OptionalGlobalLockGuard guard;
   RemoveObjectCounterBaseFromGlobalCountersList();
}

const ObjectCounterBase * ObjectCounterBase :: GetGlobalCountersListHead()
{
   return _firstObjectCounter;
}

void ObjectCounterBase :: PrependObjectCounterBaseToGlobalCountersList()
{
   _prevCounter = nullptr;
   _nextCounter = _firstObjectCounter;
   if (_firstObjectCounter) _firstObjectCounter->_prevCounter = this;
   _firstObjectCounter = this;
}

void ObjectCounterBase :: RemoveObjectCounterBaseFromGlobalCountersList()
{
   if (_firstObjectCounter == this) _firstObjectCounter = _nextCounter;
   if (_prevCounter) _prevCounter->_nextCounter = _nextCounter;
   if (_nextCounter) _nextCounter->_prevCounter = _prevCounter;
   _prevCounter = _nextCounter = nullptr;
}

} // namespace tessel
