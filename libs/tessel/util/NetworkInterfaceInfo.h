#ifndef TESSEL_UTIL_NETWORKINTERFACEINFO_H
#define TESSEL_UTIL_NETWORKINTERFACEINFO_H

// The computer's network interfaces: one NetworkInterfaceInfo per interface
// address, filtered by GNIIFlags. Callers enumerate at start-up, after a
// network-change notice and when printing status, never per message; each
// enumeration costs one interface-list read plus a couple of small queries per
// listed address.

#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// Hardware types of an interface (GetNetworkHardwareTypeString() gives the text).
enum {
   NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN = 0,
   NETWORK_INTERFACE_HARDWARE_TYPE_LOOPBACK,
   NETWORK_INTERFACE_HARDWARE_TYPE_ETHERNET,
   NETWORK_INTERFACE_HARDWARE_TYPE_WIFI,
   NETWORK_INTERFACE_HARDWARE_TYPE_TOKENRING,
   NETWORK_INTERFACE_HARDWARE_TYPE_PPP,
   NETWORK_INTERFACE_HARDWARE_TYPE_ATM,
   NETWORK_INTERFACE_HARDWARE_TYPE_TUNNEL,
   NETWORK_INTERFACE_HARDWARE_TYPE_BRIDGE,
   NETWORK_INTERFACE_HARDWARE_TYPE_FIREWIRE,
   NETWORK_INTERFACE_HARDWARE_TYPE_BLUETOOTH,
   NETWORK_INTERFACE_HARDWARE_TYPE_BONDED,
   NETWORK_INTERFACE_HARDWARE_TYPE_IRDA,
   NETWORK_INTERFACE_HARDWARE_TYPE_DIALUP,
   NETWORK_INTERFACE_HARDWARE_TYPE_SERIAL,
   NETWORK_INTERFACE_HARDWARE_TYPE_VLAN,
   NETWORK_INTERFACE_HARDWARE_TYPE_CELLULAR,
   NUM_NETWORK_INTERFACE_HARDWARE_TYPES
};

// Bits of GNIIFlags: what an enumeration lists.
enum {
   GNII_INCLUDE_IPV4 = 0,          // IPv4 addresses
   GNII_INCLUDE_IPV6,              // IPv6 addresses
   GNII_INCLUDE_LOOPBACK,          // loopback interfaces
   GNII_INCLUDE_NONLOOPBACK,       // interfaces that are not loopback
   GNII_INCLUDE_ENABLED,           // interfaces that are up
   GNII_INCLUDE_DISABLED,          // interfaces that are down
   GNII_LOOPBACK_AS_LAST_RESORT,   // when nothing is listed, list again with loopback included
   GNII_INCLUDE_UNADDRESSED,       // one entry per interface with an invalid address
   NUM_GNII_FLAGS
};

// The set of GNII_* bits given to an enumeration. Built from bit numbers,
// GNIIFlags(GNII_INCLUDE_IPV6, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED),
// or from the 8-bit word, GNIIFlags::FromWord(127) (bits 0 to 6: what most
// callers pass).
class GNIIFlags
{
public:
   constexpr GNIIFlags() : _bits(0) {/* empty */}

   template <typename... Bits> constexpr explicit GNIIFlags(uint32 bit, Bits... moreBits) : _bits(BitsOf(bit, moreBits...)) {/* empty */}

   static constexpr GNIIFlags FromWord(uint8 word) {GNIIFlags f; f._bits = word; return f;}

   constexpr bool IsBitSet(uint32 bit) const {return (bit < NUM_GNII_FLAGS) && ((_bits & (1u << bit)) != 0);}
   void SetBit(uint32 bit, bool value = true) {if (bit < NUM_GNII_FLAGS) _bits = static_cast<uint8>(value ? (_bits | (1u << bit)) : (_bits & ~(1u << bit)));}
   void ClearBit(uint32 bit) {SetBit(bit, false);}

   constexpr uint8 GetWord() const {return _bits;}

   constexpr bool operator==(const GNIIFlags & rhs) const {return _bits == rhs._bits;}
   constexpr bool operator!=(const GNIIFlags & rhs) const {return _bits != rhs._bits;}

private:
   static constexpr uint8 BitsOf() {return 0;}
   template <typename... Bits> static constexpr uint8 BitsOf(uint32 bit, Bits... moreBits)
   {
      return static_cast<uint8>(((bit < NUM_GNII_FLAGS) ? (1u << bit) : 0u) | BitsOf(moreBits...));
   }

   uint8 _bits;
};

// Every include flag except GNII_INCLUDE_UNADDRESSED (the word 127).
inline constexpr GNIIFlags GNII_FLAGS_INCLUDE_ALL_ADDRESSED_INTERFACES = GNIIFlags::FromWord(127);

// One address of one network interface, with the interface's properties.
class NetworkInterfaceInfo
{
public:
   // Empty texts, invalid addresses, both flags false, all numbers 0.
   NetworkInterfaceInfo() : _enabled(false), _copper(false), _macAddress(0), _hardwareType(NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN), _mtu(0) {/* empty */}

   NetworkInterfaceInfo(const String & name, const String & description, const IPAddress & address, const IPAddress & netmask,
                        const IPAddress & broadcastAddress, bool enabled, bool copper, uint64 macAddress, uint32 hardwareType, uint32 mtu)
      : _name(name), _description(description), _address(address), _netmask(netmask), _broadcastAddress(broadcastAddress),
        _enabled(enabled), _copper(copper), _macAddress(macAddress), _hardwareType(hardwareType), _mtu(mtu) {/* empty */}

   // The system's interface name ("eth0", "lo").
   const String & GetName() const {return _name;}

   // Always empty on this platform.
   const String & GetDescription() const {return _description;}

   const IPAddress & GetLocalAddress() const {return _address;}
   const IPAddress & GetNetmask() const {return _netmask;}

   // The broadcast address, or for a point-to-point link the peer's address.
   const IPAddress & GetBroadcastAddress() const {return _broadcastAddress;}

   // True when the interface is up.
   bool IsEnabled() const {return _enabled;}

   // True when the interface reports that it is running (has a link).
   bool IsCopperDetected() const {return _copper;}

   // The 48-bit hardware address in the low 48 bits (first byte in bits 40 to
   // 47); 0 when unknown.
   uint64 GetMACAddress() const {return _macAddress;}
   void SetMACAddress(uint64 mac) {_macAddress = mac;}

   // A NETWORK_INTERFACE_HARDWARE_TYPE_* value.
   uint32 GetHardwareType() const {return _hardwareType;}
   void SetHardwareType(uint32 type) {_hardwareType = type;}

   // Bytes; 0 when unknown.
   uint32 GetMTU() const {return _mtu;}

   // "Name=[..] Description=[..] Type=[..] IP=[..] Netmask=[..] Broadcast=[..]
   // MAC=[..] Enabled=.. Copper=.. MTU=..", addresses in IPv6 text form.
   String ToString() const;

   // The text of a hardware type; "Unknown" for codes out of range.
   static const char * GetNetworkHardwareTypeString(uint32 type);

   // The sum of the hashes of every field (see the source for the exact recipe).
   uint32 HashCode() const;

   bool operator==(const NetworkInterfaceInfo & rhs) const;
   bool operator!=(const NetworkInterfaceInfo & rhs) const {return !(*this == rhs);}

private:
   String _name;
   String _description;
   IPAddress _address;
   IPAddress _netmask;
   IPAddress _broadcastAddress;
   bool _enabled;
   bool _copper;
   uint64 _macAddress;
   uint32 _hardwareType;
   uint32 _mtu;
};

// Appends to (results) one entry per interface address that passes (flags)
// (entries already in the queue stay). Returns the errno status when the
// system's interface list cannot be read (queue unchanged), B_OUT_OF_MEMORY
// when the queue cannot grow (entries appended so far stay). The first valid,
// non-loopback address listed becomes the host's own address (see
// HostNameLookup.h).
status_t GetNetworkInterfaceInfos(Queue<NetworkInterfaceInfo> & results, GNIIFlags flags = GNII_FLAGS_INCLUDE_ALL_ADDRESSED_INTERFACES);

// As GetNetworkInterfaceInfos(), appending only the addresses.
status_t GetNetworkInterfaceAddresses(Queue<IPAddress> & results, GNIIFlags flags = GNII_FLAGS_INCLUDE_ALL_ADDRESSED_INTERFACES);

} // namespace tessel

#endif
