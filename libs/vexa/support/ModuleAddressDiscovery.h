#ifndef VEXA_SUPPORT_MODULEADDRESSDISCOVERY_H
#define VEXA_SUPPORT_MODULEADDRESSDISCOVERY_H

// Finding the addresses of particular modules (not a connection to one of
// their services) with the discovery ping, and showing addresses to people.

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"

namespace vexa {

// A module's address (with its interface index) and its port key (0 when
// unknown): the key of a discovery result.
class IPAddressAndPortKey
{
public:
   IPAddressAndPortKey() : _portKey(0) {/* empty */}
   IPAddressAndPortKey(const tessel::IPAddress & ip, tessel::uint32 portKey) : _ip(ip), _portKey(portKey) {/* empty */}

   bool operator == (const IPAddressAndPortKey & rhs) const {return (_ip == rhs._ip)&&(_portKey == rhs._portKey);}
   bool operator != (const IPAddressAndPortKey & rhs) const {return !(*this == rhs);}
   tessel::uint32 HashCode() const {return _ip.HashCode() + _portKey;}

   const tessel::IPAddress & GetIPAddress() const {return _ip;}
   tessel::uint32 GetPortKey() const {return _portKey;}

   // The address (never in IPv4 style); with (includePortKey) and a port key
   // that is not 0, "[address]:portkey".
   tessel::String ToString(bool includePortKey = true) const;

   // Reads "[address]:portkey", "[address]", "address:portkey" (one colon
   // only) or a bare address; a missing port key becomes (defaultPortKey).
   // With (allowLookup) host names are resolved (IPv6 preferred), otherwise
   // only numeric addresses are read; anything else gives an invalid address.
   void SetFromString(const tessel::String & text, tessel::uint32 defaultPortKey, bool allowLookup);

private:
   tessel::IPAddress _ip;
   tessel::uint32 _portKey;
};

// Pings for the modules that match (empty names and type 0 match any) until
// (maxResults) (0: no limit) were found or (timeoutMicros) (all ones: none)
// passed. Each module's pong under its address and port key, in the order
// found; a module answering over two interfaces is listed twice.
tessel::Hashtable<IPAddressAndPortKey, tessel::MessageRef> DiscoverModuleIPAddresses(const tessel::String & systemName, const tessel::String & moduleName, tessel::uint32 moduleType, tessel::uint32 maxResults, tessel::uint64 timeoutMicros);

// The first module found (its pong into (optRetPong)), or an invalid address
// with port key 0.
IPAddressAndPortKey DiscoverModuleIPAddress(const tessel::String & systemName, const tessel::String & moduleName, tessel::uint32 moduleType, tessel::uint64 timeoutMicros, tessel::MessageRef * optRetPong = nullptr);

// The address as text, with an interface index shown as "%" and the
// interface's name where this computer knows it. Callable from any thread.
tessel::String GetPrettyIPAddressString(const tessel::IPAddress & address);

// The model word of a module type in the modules' multicast-DNS host names
// ("kcu", "kio-16-8", ...; "unknown" for other types).
const char * GetModuleModelWord(tessel::uint32 moduleType);

// "<prefix>-<model word>-<serial as %08u>.local." ("" for serial 0 in place
// of the number), with the modules' host-name prefix word.
tessel::String GetModuleMulticastDNSHostName(tessel::uint32 serialNumber, tessel::uint32 moduleType);

} // namespace vexa

#endif
