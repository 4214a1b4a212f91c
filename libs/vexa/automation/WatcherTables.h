#ifndef VEXA_AUTOMATION_WATCHERTABLES_H
#define VEXA_AUTOMATION_WATCHERTABLES_H

// The shared tables of reference-counted project-data watchers, keyed by the
// watched object's identifier. A caching control-point gateway owns one table
// of each kind; the holders inside its computed records look a watcher up
// there first, so that a map, trajectory or deck is subscribed once however
// many records follow it. Each table type comes with its watcher's header.

#include "vexa/automation/TapeloftDeckWatcher.h"
#include "vexa/automation/TrajectoryWatcher.h"
#include "vexa/automation/VoxfieldWatcher.h"

#endif
