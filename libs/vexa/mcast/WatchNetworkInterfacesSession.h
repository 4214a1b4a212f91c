#ifndef VEXA_MCAST_WATCHNETWORKINTERFACESSESSION_H
#define VEXA_MCAST_WATCHNETWORKINTERFACESSESSION_H

#include "tessel/system/DetectNetworkConfigChangesSession.h"

namespace vexa {

// The daemons' network-change watcher: when the computer's interfaces
// change, the multicast interfaces are chosen anew. Objects that own
// multicast sockets derive their watcher from this one, call its
// NetworkInterfacesChanged() first and then rebuild their sockets.
//
// Detection can be switched per computer by the debug flags
// "enable_detect_network_changes" (wins) and "disable_detect_network_changes",
// read once, at the first construction in the process.
class WatchNetworkInterfacesSession : public tessel::DetectNetworkConfigChangesSession
{
public:
   WatchNetworkInterfacesSession();

   // Called on the event-loop thread after a change: forces a new, logged
   // search for the multicast interfaces. The names are not used.
   virtual void NetworkInterfacesChanged(const tessel::Hashtable<tessel::String, tessel::Void> & interfaceNames);
};

} // namespace vexa

#endif
