#ifndef TESSEL_SYSTEM_INETWORKCONFIGCHANGESTARGET_H
#define TESSEL_SYSTEM_INETWORKCONFIGCHANGESTARGET_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"

namespace tessel {

// Implemented by a session or session factory that wants to hear that the
// computer's network interfaces changed, or that the computer is about to
// sleep or has just woken up. A DetectNetworkConfigChangesSession in the same
// ReflectServer finds its targets by their type and calls these on the
// server's loop thread. Every operation does nothing unless overridden.
class INetworkConfigChangesTarget
{
public:
   INetworkConfigChangesTarget() {/* empty */}
   virtual ~INetworkConfigChangesTarget() {/* empty */}

   // (interfaceNames) names the interfaces that changed; an empty table means
   // that any interface may have changed.
   virtual void NetworkInterfacesChanged(const Hashtable<String, Void> & interfaceNames) {(void) interfaceNames;}

   // The computer is about to sleep: connections to other hosts will die.
   virtual void ComputerIsAboutToSleep() {/* empty */}

   // The computer has just woken up.
   virtual void ComputerJustWokeUp() {/* empty */}
};

} // namespace tessel

#endif
