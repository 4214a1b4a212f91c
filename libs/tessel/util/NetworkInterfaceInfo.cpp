#include "tessel/util/NetworkInterfaceInfo.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <net/if.h>            // before the kernel headers, which then skip their copies of its types
#include <net/if_arp.h>
#include <linux/wireless.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/Socket.h"

namespace tessel {

namespace {

const char * const HARDWARE_TYPE_NAMES[NUM_NETWORK_INTERFACE_HARDWARE_TYPES] = {
   "Unknown", "Loopback", "Ethernet", "WiFi", "TokenRing", "PPP", "ATM", "Tunnel", "Bridge",
   "FireWire", "Bluetooth", "Bonded", "IrDA", "Dialup", "Serial", "VLAN", "Cellular"
};

// The system's own classification of an interface: the DEVTYPE line the
// kernel publishes for it (absent for plain Ethernet, loopback and most
// tunnels, which the link type decides instead).
uint32 GetHardwareTypeFromDeviceType(const String & name)
{
   // Interface names never hold a slash, but the name goes into a path.
   if ((name.IsEmpty()) || (name.IndexOf('/') >= 0) || (name == ".") || (name == "..")) return NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN;

   char path[128];
   snprintf(path, sizeof(path), "/sys/class/net/%s/uevent", name.Cstr());
   FILE * f = fopen(path, "r");
   if (f == nullptr) return NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN;

   static const struct {const char * _devType; uint32 _hardwareType;} DEVICE_TYPES[] = {
      {"wlan",   NETWORK_INTERFACE_HARDWARE_TYPE_WIFI},
      {"bridge", NETWORK_INTERFACE_HARDWARE_TYPE_BRIDGE},
      {"bond",   NETWORK_INTERFACE_HARDWARE_TYPE_BONDED},
      {"vlan",   NETWORK_INTERFACE_HARDWARE_TYPE_VLAN},
      {"wwan",   NETWORK_INTERFACE_HARDWARE_TYPE_CELLULAR},
      {"ppp",    NETWORK_INTERFACE_HARDWARE_TYPE_PPP},
      {"bluetooth", NETWORK_INTERFACE_HARDWARE_TYPE_BLUETOOTH}
   };

   uint32 ret = NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN;
   char line[256];
   while ((ret == NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN) && (fgets(line, sizeof(line), f)))
   {
      if (strncmp(line, "DEVTYPE=", 8) != 0) continue;
      const String devType = String(line + 8).Trim();
      for (uint32 i = 0; i < TARRAYITEMS(DEVICE_TYPES); i++) if (devType.ToLowerCase() == DEVICE_TYPES[i]._devType) {ret = DEVICE_TYPES[i]._hardwareType; break;}
   }
   fclose(f);
   return ret;
}

// The hardware type of a link-level address family (ARPHRD_*).
uint32 GetHardwareTypeFromLinkType(unsigned short linkType)
{
   switch(linkType)
   {
      case ARPHRD_ETHER: case ARPHRD_EETHER: case ARPHRD_IEEE802:        return NETWORK_INTERFACE_HARDWARE_TYPE_ETHERNET;
      case ARPHRD_LOOPBACK:                                              return NETWORK_INTERFACE_HARDWARE_TYPE_LOOPBACK;
      case ARPHRD_PPP:                                                   return NETWORK_INTERFACE_HARDWARE_TYPE_PPP;
      case ARPHRD_IEEE802_TR:                                            return NETWORK_INTERFACE_HARDWARE_TYPE_TOKENRING;
      case ARPHRD_ATM:                                                   return NETWORK_INTERFACE_HARDWARE_TYPE_ATM;
      case ARPHRD_TUNNEL: case ARPHRD_TUNNEL6: case ARPHRD_SIT:
      case ARPHRD_IPGRE: case 823 /* ARPHRD_IP6GRE */: case ARPHRD_NONE:          return NETWORK_INTERFACE_HARDWARE_TYPE_TUNNEL;
      case ARPHRD_IEEE1394:                                              return NETWORK_INTERFACE_HARDWARE_TYPE_FIREWIRE;
      case ARPHRD_SLIP: case ARPHRD_CSLIP: case ARPHRD_SLIP6: case ARPHRD_CSLIP6: return NETWORK_INTERFACE_HARDWARE_TYPE_SERIAL;
      case ARPHRD_IRDA:                                                  return NETWORK_INTERFACE_HARDWARE_TYPE_IRDA;
      case ARPHRD_IEEE80211: case ARPHRD_IEEE80211_PRISM: case ARPHRD_IEEE80211_RADIOTAP: return NETWORK_INTERFACE_HARDWARE_TYPE_WIFI;
      case ARPHRD_RAWIP:                                                 return NETWORK_INTERFACE_HARDWARE_TYPE_CELLULAR;
      default:                                                           return NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN;
   }
}

// Refines an Unknown or Ethernet link type by what the interface does: a
// wireless interface answers the wireless-name request.
uint32 RefineHardwareTypeByFunction(int querySocket, const String & name, uint32 linkHardwareType)
{
   struct iwreq req;
   memset(&req, 0, sizeof(req));
   strncpy(req.ifr_name, name.Cstr(), IFNAMSIZ - 1);
   if (ioctl(querySocket, SIOCGIWNAME, &req) == 0) return NETWORK_INTERFACE_HARDWARE_TYPE_WIFI;
   return linkHardwareType;
}

uint32 GetInterfaceMTU(int querySocket, const String & name)
{
   if (querySocket < 0) return 0;
   struct ifreq req;
   memset(&req, 0, sizeof(req));
   strncpy(req.ifr_name, name.Cstr(), IFNAMSIZ - 1);
   return ((ioctl(querySocket, SIOCGIFMTU, &req) == 0) && (req.ifr_mtu > 0)) ? static_cast<uint32>(req.ifr_mtu) : 0;
}

// An interface record's address: IPv6 with its scope identifier as interface
// index, IPv4 in the plain form, anything else the invalid address.
IPAddress ConvertInterfaceAddress(const struct sockaddr * sa)
{
   if (sa == nullptr) return invalidAddress;
   if (sa->sa_family == AF_INET)
   {
      const struct sockaddr_in * sin = reinterpret_cast<const struct sockaddr_in *>(sa);
      return IPAddress(ntohl(sin->sin_addr.s_addr));
   }
   if (sa->sa_family == AF_INET6)
   {
      const struct sockaddr_in6 * sin6 = reinterpret_cast<const struct sockaddr_in6 *>(sa);
      uint64 high = 0, low = 0;
      for (uint32 i = 0; i < 8; i++) high = (high << 8) | sin6->sin6_addr.s6_addr[i];
      for (uint32 i = 8; i < 16; i++) low = (low << 8) | sin6->sin6_addr.s6_addr[i];
      return IPAddress(low, high, (sin6->sin6_scope_id != 0) ? static_cast<uint32>(sin6->sin6_scope_id) : IPAddress::NO_INTERFACE_INDEX);
   }
   return invalidAddress;
}

bool PassesFilter(const IPAddress & ip, bool enabled, GNIIFlags flags)
{
   if (!flags.IsBitSet(enabled ? GNII_INCLUDE_ENABLED : GNII_INCLUDE_DISABLED)) return false;
   if (ip == invalidAddress) return flags.IsBitSet(GNII_INCLUDE_UNADDRESSED);
   if (!flags.IsBitSet(ip.IsStandardLoopbackDeviceAddress() ? GNII_INCLUDE_LOOPBACK : GNII_INCLUDE_NONLOOPBACK)) return false;
   return flags.IsBitSet(ip.IsIPv4() ? GNII_INCLUDE_IPV4 : GNII_INCLUDE_IPV6);
}

// The hardware type an entry's name suggests, for entries nothing else decided.
uint32 GetHardwareTypeFromName(const String & name)
{
   if (name.IndexOfIgnoreCase("tun") >= 0) return NETWORK_INTERFACE_HARDWARE_TYPE_TUNNEL;
   const String lower = name.ToLowerCase();
   if (lower.StartsWith("ppp"))  return NETWORK_INTERFACE_HARDWARE_TYPE_PPP;
   if (lower.StartsWith("bond")) return NETWORK_INTERFACE_HARDWARE_TYPE_BONDED;
   if (lower.StartsWith("awdl")) return NETWORK_INTERFACE_HARDWARE_TYPE_WIFI;
   return NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN;
}

// Fills in the MAC addresses and the still-unknown hardware types of the
// entries from (firstNewIdx) on. Entries the caller had in the queue before
// are left alone: they may describe another host.
void CompleteNewEntries(Queue<NetworkInterfaceInfo> & results, uint32 firstNewIdx, const Hashtable<String, uint64> & macTable)
{
   const uint32 numItems = results.GetNumItems();
   if (macTable.HasItems())
   {
      for (uint32 i = firstNewIdx; i < numItems; i++) results[i].SetMACAddress(macTable.GetWithDefault(results[i].GetName()));
   }

   Hashtable<String, uint32> knownTypes;
   for (uint32 i = firstNewIdx; i < numItems; i++)
   {
      const NetworkInterfaceInfo & nii = results[i];
      if ((nii.GetHardwareType() != NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN) && (!knownTypes.ContainsKey(nii.GetName()))) (void) knownTypes.Put(nii.GetName(), nii.GetHardwareType());
   }
   for (uint32 i = firstNewIdx; i < numItems; i++)
   {
      NetworkInterfaceInfo & nii = results[i];
      if (nii.GetHardwareType() != NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN) continue;
      const uint32 * sameName = knownTypes.Get(nii.GetName());
      nii.SetHardwareType(sameName ? *sameName : GetHardwareTypeFromName(nii.GetName()));
   }
}

} // namespace

String NetworkInterfaceInfo::ToString() const
{
   char macText[32];
   if (_macAddress == 0) strcpy(macText, "None");
   else
   {
      snprintf(macText, sizeof(macText), "%02x:%02x:%02x:%02x:%02x:%02x",
               static_cast<unsigned>((_macAddress >> 40) & 0xFF), static_cast<unsigned>((_macAddress >> 32) & 0xFF),
               static_cast<unsigned>((_macAddress >> 24) & 0xFF), static_cast<unsigned>((_macAddress >> 16) & 0xFF),
               static_cast<unsigned>((_macAddress >>  8) & 0xFF), static_cast<unsigned>(_macAddress & 0xFF));
   }

   const String first = String("Name=[%1] Description=[%2] Type=[%3] IP=[%4] Netmask=[%5]")
                           .Arg(_name).Arg(_description).Arg(GetNetworkHardwareTypeString(_hardwareType))
                           .Arg(Inet_NtoA(_address, false)).Arg(Inet_NtoA(_netmask, false));
   const String second = String(" Broadcast=[%1] MAC=[%2] Enabled=%3 Copper=%4 MTU=%5")
                           .Arg(Inet_NtoA(_broadcastAddress, false)).Arg(macText).Arg(_enabled).Arg(_copper).Arg(_mtu);
   return first + second;
}

const char * NetworkInterfaceInfo::GetNetworkHardwareTypeString(uint32 type)
{
   return (type < NUM_NETWORK_INTERFACE_HARDWARE_TYPES) ? HARDWARE_TYPE_NAMES[type] : HARDWARE_TYPE_NAMES[NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN];
}

uint32 NetworkInterfaceInfo::HashCode() const
{
   uint8 macBytes[8];
   for (uint32 i = 0; i < 8; i++) macBytes[i] = static_cast<uint8>(_macAddress >> (8 * i));

   return CalculateHashCode(_name.Cstr(), _name.Length(), 0) + CalculateHashCode(_description.Cstr(), _description.Length(), 0)
        + _hardwareType + _address.HashCode() + _netmask.HashCode() + _broadcastAddress.HashCode()
        + CalculateHashCode(macBytes, sizeof(macBytes), 0) + (_enabled ? 1 : 0) + (_copper ? 1 : 0) + _mtu;
}

bool NetworkInterfaceInfo::operator==(const NetworkInterfaceInfo & rhs) const
{
   return (_name == rhs._name) && (_description == rhs._description) && (_address == rhs._address) && (_netmask == rhs._netmask)
       && (_broadcastAddress == rhs._broadcastAddress) && (_enabled == rhs._enabled) && (_copper == rhs._copper)
       && (_macAddress == rhs._macAddress) && (_hardwareType == rhs._hardwareType) && (_mtu == rhs._mtu);
}

status_t GetNetworkInterfaceInfos(Queue<NetworkInterfaceInfo> & results, GNIIFlags flags)
{
   struct ifaddrs * addrs = nullptr;
   if (getifaddrs(&addrs) != 0) return B_ERRNO;

   // Sockets of any family answer the per-interface requests; a local one
   // needs no network.
   const ConstSocketRef querySock = GetConstSocketRefFromPool(socket(AF_UNIX, SOCK_DGRAM, 0), true, true);
   const int queryFD = GetFileDescriptorOf(querySock);

   Hashtable<String, uint32> typeTable;
   Hashtable<String, uint64> macTable;
   const uint32 firstNewIdx = results.GetNumItems();
   status_t ret;

   // The list holds each interface's link-level record before its addresses.
   for (const struct ifaddrs * a = addrs; a; a = a->ifa_next)
   {
      if (a->ifa_name == nullptr) continue;
      const String name(a->ifa_name);

      if ((a->ifa_addr) && (a->ifa_addr->sa_family == AF_PACKET))
      {
         const struct sockaddr_ll * ll = reinterpret_cast<const struct sockaddr_ll *>(a->ifa_addr);
         uint64 mac = 0;
         if (ll->sll_halen >= 6) for (uint32 i = 0; i < 6; i++) mac = (mac << 8) | ll->sll_addr[i];
         (void) macTable.Put(name, mac);

         if (!typeTable.ContainsKey(name))
         {
            uint32 type = GetHardwareTypeFromDeviceType(name);
            if (type == NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN)
            {
               type = GetHardwareTypeFromLinkType(ll->sll_hatype);
               if (((type == NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN) || (type == NETWORK_INTERFACE_HARDWARE_TYPE_ETHERNET)) && (queryFD >= 0)) type = RefineHardwareTypeByFunction(queryFD, name, type);
            }
            if (type != NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN) (void) typeTable.Put(name, type);
         }
      }

      IPAddress ip = ConvertInterfaceAddress(a->ifa_addr);
      const IPAddress netmask = ConvertInterfaceAddress(a->ifa_netmask);
      const IPAddress broadcast = ConvertInterfaceAddress(a->ifa_broadaddr);
      const bool enabled = ((a->ifa_flags & IFF_UP) != 0);
      const bool copper  = ((a->ifa_flags & IFF_RUNNING) != 0);
      const uint32 * tableType = typeTable.Get(name);
      uint32 hardwareType = ip.IsStandardLoopbackDeviceAddress() ? NETWORK_INTERFACE_HARDWARE_TYPE_LOOPBACK : NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN;
      if (tableType) hardwareType = *tableType;

      if (!PassesFilter(ip, enabled, flags)) continue;

      if (!ip.IsIPv4())
      {
         const unsigned int systemIndex = if_nametoindex(a->ifa_name);
         if (systemIndex > 0) ip.SetInterfaceIndex(systemIndex);
      }

      if (results.AddTail(NetworkInterfaceInfo(name, String(), ip, netmask, broadcast, enabled, copper, 0, hardwareType, GetInterfaceMTU(queryFD, name))) == nullptr)
      {
         ret = B_OUT_OF_MEMORY;
         break;
      }
      SetHostOwnIPAddressIfUnset(ip);
   }
   freeifaddrs(addrs);

   CompleteNewEntries(results, firstNewIdx, macTable);

   if (ret.IsError()) return ret;
   if ((results.GetNumItems() == firstNewIdx) && (flags.IsBitSet(GNII_LOOPBACK_AS_LAST_RESORT)))
   {
      GNIIFlags retryFlags = flags;
      retryFlags.ClearBit(GNII_LOOPBACK_AS_LAST_RESORT);
      retryFlags.SetBit(GNII_INCLUDE_LOOPBACK);
      return GetNetworkInterfaceInfos(results, retryFlags);
   }
   return B_NO_ERROR;
}

status_t GetNetworkInterfaceAddresses(Queue<IPAddress> & results, GNIIFlags flags)
{
   Queue<NetworkInterfaceInfo> infos;
   TRETURN_ON_ERROR(GetNetworkInterfaceInfos(infos, flags));
   TRETURN_ON_ERROR(results.EnsureSize(results.GetNumItems() + infos.GetNumItems()));
   for (uint32 i = 0; i < infos.GetNumItems(); i++) (void) results.AddTail(infos[i].GetLocalAddress());
   return B_NO_ERROR;
}

} // namespace tessel
