// How a ReflectServer reacts to the computer going to sleep and waking up.

#include "tessel/reflector/ReflectServer.h"

namespace tessel {

void ReflectServer::SetComputerIsAboutToSleep(bool aboutToSleep)
{
   // Only the state is kept here so far; while it is set, outgoing connects
   // are added dormant and filed for reconnection at wake.
   _isComputerAsleep = aboutToSleep;
}

} // namespace tessel
