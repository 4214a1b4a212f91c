#include "tessel/util/AbstractObjectManager.h"

#include "tessel/system/Mutex.h"
#include "tessel/system/SetupSystem.h"

namespace tessel {

// Head of the process-wide recycler list. Constant-initialised, so pools built
// by static initialisation in any order find it ready.
static AbstractObjectRecycler * _firstRecycler = nullptr;

namespace {

// Holds the process-wide library lock, when there is one and it can be taken,
// for the recycler list's work. Static pools register and unregister outside
// the span in which the lock exists, and go on without it.
class RecyclerListLock
{
public:
   RecyclerListLock() : _lock(GetGlobalTesselLock())
   {
      if ((_lock) && ((!_lock->IsEnabled()) || (_lock->Lock().IsError()))) _lock = nullptr;
   }

   ~RecyclerListLock() {if (_lock) (void) _lock->Unlock();}

   RecyclerListLock(const RecyclerListLock &) = delete;
   RecyclerListLock & operator=(const RecyclerListLock &) = delete;

private:
   Mutex * _lock;
};

} // namespace

AbstractObjectRecycler::AbstractObjectRecycler() : _prevRecycler(nullptr), _nextRecycler(nullptr)
{
   RecyclerListLock lock;
   _nextRecycler = _firstRecycler;
   if (_firstRecycler) _firstRecycler->_prevRecycler = this;
   _firstRecycler = this;
}

AbstractObjectRecycler::~AbstractObjectRecycler()
{
   RecyclerListLock lock;
   if (_prevRecycler) _prevRecycler->_nextRecycler = _nextRecycler;
                 else _firstRecycler = _nextRecycler;
   if (_nextRecycler) _nextRecycler->_prevRecycler = _prevRecycler;
}

void AbstractObjectRecycler::GlobalFlushAllCachedObjects()
{
   RecyclerListLock lock;

   // Destroying one pool's idle objects may hand objects back to other pools,
   // so whenever a pool freed something the walk starts over from the head; it
   // ends after a whole pass in which nothing was freed.
   AbstractObjectRecycler * r = _firstRecycler;
   while (r)
   {
      if (r->FlushCachedObjects() > 0) r = _firstRecycler;
                                  else r = r->_nextRecycler;
   }
}

void AbstractObjectRecycler::GlobalPrintRecyclersToStream()
{
   RecyclerListLock lock;
   for (const AbstractObjectRecycler * r = _firstRecycler; r; r = r->_nextRecycler) r->PrintToStream();
}

void AbstractObjectRecycler::GlobalPerformSanityCheck()
{
   RecyclerListLock lock;
   for (const AbstractObjectRecycler * r = _firstRecycler; r; r = r->_nextRecycler) r->PerformSanityCheck();
}

} // namespace tessel
