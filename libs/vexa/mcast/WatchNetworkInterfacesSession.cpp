#include <stdio.h>

#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/mcast/WatchNetworkInterfacesSession.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

bool IsNetworkChangeDetectionEnabled()
{
   static const bool _enabled = []() {
      if (IsDebugFlagEnabled("enable_detect_network_changes"))
      {
         printf("Forcing network-change-detection enabled.\n");
         return true;
      }
      if (IsDebugFlagEnabled("disable_detect_network_changes"))
      {
         printf("Forcing network-change-detection disabled.\n");
         return false;
      }
      return true;
   }();
   return _enabled;
}

} // anonymous namespace

WatchNetworkInterfacesSession :: WatchNetworkInterfacesSession() : DetectNetworkConfigChangesSession(false)
{
   SetNotificationsEnabled(IsNetworkChangeDetectionEnabled());
}

void WatchNetworkInterfacesSession :: NetworkInterfacesChanged(const Hashtable<String, Void> & /*interfaceNames*/)
{
   FindAppropriateMulticastInterfaceIndices(Message(), true, true);
}

} // namespace vexa
