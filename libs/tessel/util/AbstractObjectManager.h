#ifndef TESSEL_UTIL_ABSTRACTOBJECTMANAGER_H
#define TESSEL_UTIL_ABSTRACTOBJECTMANAGER_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// Something that hands out objects of one type, new or recycled.
class AbstractObjectGenerator
{
public:
   virtual ~AbstractObjectGenerator() {}

   // Returns a new or recycled object, or null when none could be had.
   virtual void * ObtainUntypedObject() = 0;
};

// Something that takes objects back for reuse. Every recycler links itself into
// one process-wide list for its whole life, so that all pools can be emptied of
// idle objects, printed or checked at once (at shutdown, or on an operator's
// request). The list runs from the most recently built recycler to the oldest.
class AbstractObjectRecycler
{
public:
   // Inserts this recycler at the head of the process-wide list.
   AbstractObjectRecycler();

   // Unlinks this recycler from the process-wide list.
   virtual ~AbstractObjectRecycler();

   AbstractObjectRecycler(const AbstractObjectRecycler &) = delete;
   AbstractObjectRecycler & operator=(const AbstractObjectRecycler &) = delete;

   // Called when the last counted handle to one of our objects lets go of it.
   // Takes the object back; a null pointer is ignored.
   virtual void RecycleObject(void * obj) = 0;

   // Frees whatever idle objects can be freed; returns how many were freed.
   virtual uint32 FlushCachedObjects() = 0;

   // Prints one line of statistics to standard output.
   virtual void PrintToStream() const = 0;

   // Checks internal structures and ends the process on corruption.
   // The default checks nothing.
   virtual void PerformSanityCheck() const {/* empty */}

   // Flushes every recycler in list order, starting over from the head whenever
   // one freed something, until a whole pass frees nothing.
   static void GlobalFlushAllCachedObjects();

   // Calls PrintToStream() on every recycler in list order.
   static void GlobalPrintRecyclersToStream();

   // Calls PerformSanityCheck() on every recycler in list order.
   static void GlobalPerformSanityCheck();

private:
   AbstractObjectRecycler * _prevRecycler;
   AbstractObjectRecycler * _nextRecycler;
};

// A generator that is also the recycler of what it hands out: the owning
// manager of a pooled counted object.
class AbstractObjectManager : public AbstractObjectGenerator, public AbstractObjectRecycler
{
   // empty
};

} // namespace tessel

#endif
