#include "tessel/util/FunctionCallback.h"

namespace tessel {

status_t FunctionCallback::InvokeCallback(void * /*argument*/)
{
   if (_func)
   {
      _func();
      return B_NO_ERROR;
   }
   return _argFunc ? _argFunc(_userArg) : B_BAD_OBJECT;
}

} // namespace tessel
