#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTSETNESTING_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTSETNESTING_H

// Sets that hold other sets (unions, negations) read their members from their
// own flat form, so a flat form can nest sets inside sets. Each level costs
// only a few bytes of input but one more call on the stack; this guard bounds
// the depth that reading will follow, so that a hostile archive cannot run a
// process out of stack.

#include "tessel/util/TesselSupport.h"

namespace vexa {

// Deeper nesting than any set the system builds (a union of expanded
// patterns is two levels).
constexpr tessel::uint32 MAX_SET_NESTING_DEPTH = 32;

// Counts one level of nested reading in this thread for its lifetime.
// IsTooDeep() tells whether this level is past the limit.
class SetNestingGuard
{
public:
   SetNestingGuard() {_depth++;}
   ~SetNestingGuard() {_depth--;}

   SetNestingGuard(const SetNestingGuard &) = delete;
   SetNestingGuard & operator=(const SetNestingGuard &) = delete;

   bool IsTooDeep() const {return _depth > MAX_SET_NESTING_DEPTH;}

private:
   static inline thread_local tessel::uint32 _depth = 0;
};

} // namespace vexa

#endif
