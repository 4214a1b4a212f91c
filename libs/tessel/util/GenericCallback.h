#ifndef TESSEL_UTIL_GENERICCALLBACK_H
#define TESSEL_UTIL_GENERICCALLBACK_H

#include "tessel/util/RefCount.h"

namespace tessel {

// A counted object with one operation: something to be called later, by code
// that knows nothing of what it does. The clean-up callbacks that a
// CompleteSetupSystem runs when it ends are the main use; FunctionCallback is
// the concrete kind that other code registers.
class GenericCallback : public RefCountable
{
public:
   GenericCallback() {/* empty */}
   virtual ~GenericCallback() {/* empty */}

   // Does the callback's work. The argument's meaning is the caller's; the
   // clean-up run passes null. Returns the callback's own result.
   virtual status_t InvokeCallback(void * argument) = 0;
};

typedef Ref<GenericCallback> GenericCallbackRef;

} // namespace tessel

#endif
