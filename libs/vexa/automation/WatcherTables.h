#ifndef VEXA_AUTOMATION_WATCHERTABLES_H
#define VEXA_AUTOMATION_WATCHERTABLES_H

// The shared tables of reference-counted project-data watchers, keyed by the
// watched object's identifier. A caching control-point gateway owns one table
// of each kind; the holders inside its computed records look a watcher up
// there first, so that a map, trajectory or deck is subscribed once however
// many records follow it.

#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"
#include "vexa/automation/VoxfieldWatcher.h"

namespace vexa {

class RefCountableTrajectoryWatcher;
class RefCountableTapeloftDeckWatcher;

// Stand-ins until the watchers themselves land: a table can be owned and
// destroyed, nothing more. Each goes when its watcher's header replaces it.
class RefCountableTrajectoryWatcher : public tessel::RefCountable {};
class RefCountableTapeloftDeckWatcher : public tessel::RefCountable {};

typedef tessel::Hashtable<tessel::uint32, tessel::Ref<RefCountableTrajectoryWatcher> > TrajectoryWatcherTable;
typedef tessel::Hashtable<tessel::uint32, tessel::Ref<RefCountableTapeloftDeckWatcher> > TapeloftDeckWatcherTable;

} // namespace vexa

#endif
