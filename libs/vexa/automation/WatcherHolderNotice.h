#ifndef VEXA_AUTOMATION_WATCHERHOLDERNOTICE_H
#define VEXA_AUTOMATION_WATCHERHOLDERNOTICE_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"

namespace vexa {

// Calls (notify) with each holder of (watcher)'s set (holders), in the set's
// order. A holder may leave the set (or another join) during its call, and
// the last holder of a shared watcher to leave would delete it: the watcher
// is kept alive for the walk, which runs over a copy and skips holders that
// have left meanwhile.
template<class Watcher, class Holder, class Notify> void NotifyWatcherHolders(const Watcher * watcher, const tessel::Hashtable<Holder *, tessel::Void> & holders, Notify notify)
{
   const tessel::RefCountable * shared = dynamic_cast<const tessel::RefCountable *>(watcher);
   const tessel::ConstRef<tessel::RefCountable> keepAlive(shared, (shared != nullptr)&&(shared->GetReferenceCount() > 0));
   tessel::Queue<Holder *> copy;
   for (tessel::HashtableIterator<Holder *, tessel::Void> iter(holders); iter.HasData(); iter++) (void) copy.AddTail(iter.GetKey());
   for (tessel::uint32 i = 0; i < copy.GetNumItems(); i++) if (holders.ContainsKey(copy[i])) notify(copy[i]);
}

} // namespace vexa

#endif
