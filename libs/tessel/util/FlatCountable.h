#ifndef TESSEL_UTIL_FLATCOUNTABLE_H
#define TESSEL_UTIL_FLATCOUNTABLE_H

#include "tessel/util/Flattenable.h"
#include "tessel/util/RefCount.h"

namespace tessel {

// A flattenable object that is shared through counted handles: the base of
// Message, ByteBuffer and the item arrays of message fields, so that one
// Ref<FlatCountable> can hold any of them. The counted base comes first.
class FlatCountable : public RefCountable, public Flattenable
{
   // empty
};

} // namespace tessel

#endif
