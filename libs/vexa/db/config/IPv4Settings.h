#ifndef VEXA_DB_CONFIG_IPV4SETTINGS_H
#define VEXA_DB_CONFIG_IPV4SETTINGS_H

#include "tessel/util/IPAddress.h"
#include "tessel/util/String.h"

namespace vexa {

// The parsed form of a system IP text: "DHCP", or an address, a mask and a
// gateway separated by commas, semicolons or blanks. The default value (no
// DHCP, three invalid addresses) stands for "no settings".
class IPv4Settings
{
public:
   IPv4Settings() : _dhcp(false) {/* empty */}

   // Any text holding "DHCP" (any case) means DHCP. Otherwise the first three
   // tokens are the address, the mask and the gateway; an empty or unreadable
   // token gives an invalid address. Addresses are kept as typed: an octet of
   // 255 is a valid part of many addresses (192.168.255.1) and is not changed.
   explicit IPv4Settings(const tessel::String & text);

   // "DHCP", or the address, then ", " and the mask when the mask or the
   // gateway is valid, then ", " and the gateway when that is valid.
   tessel::String ToString() const;

   bool IsDHCP() const {return _dhcp;}
   void SetDHCP(bool dhcp) {_dhcp = dhcp;}
   const tessel::IPAddress & GetAddress() const {return _address;}
   void SetAddress(const tessel::IPAddress & a) {_address = a;}
   const tessel::IPAddress & GetMask() const {return _mask;}
   void SetMask(const tessel::IPAddress & a) {_mask = a;}
   const tessel::IPAddress & GetGateway() const {return _gateway;}
   void SetGateway(const tessel::IPAddress & a) {_gateway = a;}

   bool operator==(const IPv4Settings & rhs) const;
   bool operator!=(const IPv4Settings & rhs) const {return !(*this == rhs);}

private:
   bool _dhcp;
   tessel::IPAddress _address;
   tessel::IPAddress _mask;
   tessel::IPAddress _gateway;
};

} // namespace vexa

#endif
