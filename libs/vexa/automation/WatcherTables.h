#ifndef VEXA_AUTOMATION_WATCHERTABLES_H
#define VEXA_AUTOMATION_WATCHERTABLES_H

// The shared tables of reference-counted project-data watchers, keyed by the
// watched object's identifier. A caching control-point gateway owns one table
// of each kind; the holders inside its computed records look a watcher up
// there first, so that a map, trajectory or deck is subscribed once however
// many records follow it.

#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"
#include "vexa/automation/TapeloftDeckWatcher.h"
#include "vexa/automation/TrajectoryWatcher.h"

namespace vexa {

class RefCountableVoxfieldWatcher;

// The trajectory and deck tables come with their watchers' headers.
// Stand-ins until the other watchers land: a table can be owned and
// destroyed, nothing more. Each goes when its watcher's header replaces it.
class RefCountableVoxfieldWatcher : public tessel::RefCountable {};

typedef tessel::Hashtable<tessel::uint32, tessel::Ref<RefCountableVoxfieldWatcher> > VoxfieldWatcherTable;

} // namespace vexa

#endif
