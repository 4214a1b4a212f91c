#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/mcast/MulticastUDPDataIO.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

namespace vexa {

using namespace tessel;

UDPSocketDataIORef CreateMulticastUDPDataIO(const char * description, const ConstSocketRef & socket, uint16 basePort, bool joinGroups, uint16 sendPort)
{
   if (socket.GetObjectPointer() == nullptr) return UDPSocketDataIORef();
   if (sendPort == 0) sendPort = basePort;

   UDPSocketDataIORef dio(new (std::nothrow) UDPSocketDataIO(socket, false));
   if (dio.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return UDPSocketDataIORef();}

   const String & systemName = GetLocalSystemName();
   const uint32 portKey      = GetLocalPortKey();
   const String keyText      = PortKeyToString(portKey);
   const char * desc         = description ? description : "";

   Queue<IPAddressAndPort> groups;
   if ((GetMulticastAddressesForSystem(basePort, systemName, portKey, groups).IsError())||(groups.IsEmpty())) return UDPSocketDataIORef();

   if (BindUDPSocket(socket, joinGroups ? groups[0].GetPort() : 0, nullptr, invalidAddress, true).IsError())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "CreateMulticastUDPDataIO(%s):  Error binding UDP socket to port %u! (portKey=(%s) basePort=%u)\n", desc, groups[0].GetPort(), keyText.Cstr(), basePort);
      return UDPSocketDataIORef();
   }

   Queue<IPAddressAndPort> sendGroups;
   if (sendPort != basePort)
   {
      if ((GetMulticastAddressesForSystem(sendPort, systemName, portKey, sendGroups).IsError())||(sendGroups.IsEmpty())) return UDPSocketDataIORef();
   }
   const Queue<IPAddressAndPort> & candidates = (sendPort == basePort) ? groups : sendGroups;

   // Prefer a group on an interface that multicast was found to work on.
   const Queue<int32> chosen = GetMulticastInterfaceIndices();
   IPAddressAndPort destination = candidates[0];
   for (uint32 i = 0; i < candidates.GetNumItems(); i++)
   {
      const IPAddress & ip = candidates[i].GetIPAddress();
      if (chosen.Contains(ip.IsInterfaceIndexValid() ? (int32) ip.GetInterfaceIndex() : 0)) {destination = candidates[i]; break;}
   }
   if (dio->SetSendDestination(destination).IsError()) return UDPSocketDataIORef();
   if ((sendPort != basePort)&&(description)) LogTime(TESSEL_LOG_DEBUG, "CreateMulticastUDPDataIO(%s):  Set UDP destination for socket %i to [%s] (portKey=(%s) basePort=%u)\n", desc, GetFileDescriptorOf(socket), destination.ToString().Cstr(), keyText.Cstr(), basePort);

   if (joinGroups)
   {
      uint32 numJoined = 0;
      for (uint32 i = 0; i < groups.GetNumItems(); i++)
      {
         const String groupText = Inet_NtoA(groups[i].GetIPAddress());
         if (AddSocketToMulticastGroup(socket, groups[i].GetIPAddress()).IsError())
         {
            LogTime(TESSEL_LOG_CRITICALERROR, "CreateMulticastUDPDataIO(%s):  Error setting up UDP multicast Socket for %s! (portKey=(%s) basePort=%u sendPort=%u)\n", desc, groupText.Cstr(), keyText.Cstr(), basePort, sendPort);
            continue;
         }
         if (description) LogTime(TESSEL_LOG_DEBUG, "CreateMulticastUDPDataIO(%s):  Socket %i will listen for multicast packets at [%s] (portKey=(%s) basePort=%u)\n", desc, GetFileDescriptorOf(socket), groupText.Cstr(), keyText.Cstr(), basePort);
         numJoined++;

         // Simulated modules all run on this computer: keep their traffic here.
         if ((GetLocalSystemType() != SYSTEM_TYPE_ACTUAL)&&(SetSocketMulticastTimeToLive(socket, 0).IsError()))
         {
            LogTime(TESSEL_LOG_CRITICALERROR, "CreateMulticastUDPDataIO(%s):  Error setting packet TTL=0 for %s! (portKey=(%s) basePort=%u sendPort=%u)\n", desc, groupText.Cstr(), keyText.Cstr(), basePort, sendPort);
         }
      }
      if (numJoined == 0) return UDPSocketDataIORef();
   }
   return dio;
}

} // namespace vexa
