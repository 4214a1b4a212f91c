#ifndef VEXA_UTIL_LISTENACTIONS_H
#define VEXA_UTIL_LISTENACTIONS_H

// How the listen and hold buttons change what is listened to.

#include "tessel/util/Hashtable.h"

namespace vexa {

enum {
   LISTEN_ACTION_REPLACE = 0,
   LISTEN_ACTION_ADD,
   LISTEN_ACTION_REMOVE,
   LISTEN_ACTION_TOGGLE,
   LISTEN_ACTION_NONE
};

// Applies (changes) (channel key -> bits) to (listened) under (action); only
// the bits in (mask) take part. Replace first clears the mask bits of every
// entry, then adds; add ORs, remove clears and toggle flips the change bits
// (toggle keeps bits 0 and 1 only). A missing entry counts as 0, and an entry
// that becomes 0 is removed. Any other action does nothing.
void ApplyListenAction(tessel::Hashtable<tessel::uint32, tessel::uint32> & listened, const tessel::Hashtable<tessel::uint32, tessel::uint32> & changes, tessel::uint32 action, tessel::uint32 mask);

enum {
   HOLD_ACTION_CLEAR = 1,
   HOLD_ACTION_SET,
   HOLD_ACTION_TOGGLE
};

// Clears, sets or toggles (hold); any other action leaves it.
void ApplyHoldAction(tessel::uint32 action, bool & hold);

} // namespace vexa

#endif
