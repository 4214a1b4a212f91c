#ifndef VEXA_AUTOMATION_SHAREDWATCHERTABLE_H
#define VEXA_AUTOMATION_SHAREDWATCHERTABLE_H

// How a holder joins and leaves the shared watcher of a table: the table
// keeps one watcher per key while at least one holder is registered with it;
// the last holder to leave removes the entry, so the watcher (and its
// subscription) ends with the last reference. Without a table every holder
// has a watcher of its own.
//
// WatcherType offers AddChangeWatcher(h), RemoveChangeWatcher(h) (status_t)
// and HasChangeWatchers() for the holder type.

#include <new>

#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"

namespace vexa {

// Unregisters (holder) from (held) and drops the reference; the table entry
// (key) goes when no holder is left.
template <class WatcherType, class HolderType>
void LeaveSharedWatcher(tessel::Ref<WatcherType> & held, HolderType * holder, tessel::Hashtable<tessel::uint32, tessel::Ref<WatcherType> > * optTable, tessel::uint32 key)
{
   WatcherType * w = held.GetObjectPointer();
   if ((w)&&(w->RemoveChangeWatcher(holder).IsOK())&&(!w->HasChangeWatchers())&&(optTable)) (void) optTable->Remove(key);
   held.Reset();
}

// Points (held) at the table's watcher for (key), or at a new one from
// (make)() entered in the table, and registers (holder) with it. A watcher
// that cannot be entered serves the holder alone; one the holder cannot
// register with is dropped (both logged as out of memory).
template <class WatcherType, class HolderType, class MakeFunc>
void JoinSharedWatcher(tessel::Ref<WatcherType> & held, HolderType * holder, tessel::Hashtable<tessel::uint32, tessel::Ref<WatcherType> > * optTable, tessel::uint32 key, MakeFunc make)
{
   const tessel::Ref<WatcherType> * shared = optTable ? optTable->Get(key) : nullptr;
   if (shared) held = *shared;
   else
   {
      WatcherType * made = make();
      if (made == nullptr) {TWARN_OUT_OF_MEMORY; return;}
      held.SetRef(made);
      if ((optTable)&&(optTable->Put(key, held).IsError())) TWARN_OUT_OF_MEMORY;
   }

   if (held->AddChangeWatcher(holder).IsError())
   {
      if ((!held->HasChangeWatchers())&&(optTable)) (void) optTable->Remove(key);
      held.Reset();
   }
}

} // namespace vexa

#endif
