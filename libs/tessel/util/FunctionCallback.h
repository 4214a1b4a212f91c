#ifndef TESSEL_UTIL_FUNCTIONCALLBACK_H
#define TESSEL_UTIL_FUNCTIONCALLBACK_H

#include "tessel/util/GenericCallback.h"

namespace tessel {

// A GenericCallback that calls a plain function: either one without arguments,
// or one that takes a user argument (stored with the callback) and returns a
// status_t. Typical use is a clean-up step registered with the current
// CompleteSetupSystem:
//
//    css->GetCleanupCallbackQueue().AddTail(GenericCallbackRef(new FunctionCallback(CloseLogFile)));
class FunctionCallback : public GenericCallback
{
public:
   typedef void (*FuncCallback)();
   typedef status_t (*UserArgFuncCallback)(void * userArg);

   // Calls (func) with no arguments; a null (func) makes an empty callback.
   explicit FunctionCallback(FuncCallback func) : _func(func), _argFunc(nullptr), _userArg(nullptr) {/* empty */}

   // Calls (func) with (userArg); a null (func) makes an empty callback.
   FunctionCallback(UserArgFuncCallback func, void * userArg) : _func(nullptr), _argFunc(func), _userArg(userArg) {/* empty */}

   // Calls the stored function; the argument passed here is not used. Returns
   // B_NO_ERROR after calling an argument-less function, the function's own
   // result after calling one with a user argument, and B_BAD_OBJECT when the
   // callback holds no function.
   virtual status_t InvokeCallback(void * argument);

private:
   FuncCallback _func;
   UserArgFuncCallback _argFunc;
   void * _userArg;
};

} // namespace tessel

#endif
