#ifndef TESSEL_UTIL_IPADDRESS_H
#define TESSEL_UTIL_IPADDRESS_H

// The system's network address types and their text forms. Every address is
// 128 bits wide with an optional interface index; IPv4 addresses live in the
// same 128 bits, either in the plain form (the 32-bit address in the low bits,
// what dotted text parses to) or in the IPv4-mapped form ::ffff:a.b.c.d (what
// the system resolver gives). Both forms count as IPv4 everywhere.

#include "tessel/util/Flattenable.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class String;

enum {
   B_IPADDRESS_TYPE        = 0x49505F5F, // 'IP__'
   B_IPADDRESSANDPORT_TYPE = 0x49506150  // 'IPaP'
};

// A 128-bit address plus an interface index, copied freely as a value. The
// address a:b:c:d:e:f:g:h has a..d in the high bits (a topmost) and e..h in
// the low bits. For link-local IPv6 addresses the interface index is the
// scope identifier. The default value is the invalid address: all bits zero
// and no interface index.
class IPAddress : public PseudoFlattenable
{
public:
   // The interface index meaning "none".
   static constexpr uint32 NO_INTERFACE_INDEX = 0xFFFFFFFF;

   // Bytes of the flattened form: low bits, high bits, interface index (little-endian).
   static constexpr uint32 FLATTENED_SIZE = 20;

   constexpr IPAddress(uint64 lowBits = 0, uint64 highBits = 0, uint32 interfaceIndex = NO_INTERFACE_INDEX)
      : _lowBits(lowBits), _highBits(highBits), _interfaceIndex(interfaceIndex) {/* empty */}

   constexpr uint64 GetLowBits() const {return _lowBits;}
   constexpr uint64 GetHighBits() const {return _highBits;}
   void SetBits(uint64 lowBits, uint64 highBits) {_lowBits = lowBits; _highBits = highBits;}

   constexpr uint32 GetInterfaceIndex() const {return _interfaceIndex;}
   constexpr bool IsInterfaceIndexValid() const {return _interfaceIndex != NO_INTERFACE_INDEX;}
   void SetInterfaceIndex(uint32 index) {_interfaceIndex = index;}

   // True unless all 128 bits are zero; the interface index plays no part.
   constexpr bool IsValid() const {return (_lowBits != 0) || (_highBits != 0);}

   // True for both IPv4 forms: not all zero, not ::1, high bits zero and bits
   // 32 to 63 either all zero or 0x0000FFFF.
   bool IsIPv4() const;

   // True for IPv6 multicast (top byte 0xff) and for IPv4 224.0.0.0 to
   // 239.255.255.255 in either form.
   bool IsMulticast() const;

   // True for IPv6 multicast whose scope nibble (the X of ffXs::) is (scope).
   bool IsIPv6LocalMulticast(uint8 scope) const;

   // True for ::1, 127.0.0.1 and fe80::1, whatever the interface index.
   bool IsStandardLoopbackDeviceAddress() const;

   // True for IPv4 169.254.0.0/16 and for addresses whose top 16 bits are fe80.
   bool IsSelfAssigned() const;

   // Parses IPv6 text (with an optional "@index" suffix) or a dotted quad.
   // Returns B_BAD_ARGUMENT, leaving the address unchanged, for anything else.
   // For IPv6 text a non-zero "@index" sets the interface index, no suffix
   // clears it, and "@0" (or no number after the "@") keeps it as it was. A
   // dotted quad always gives the plain IPv4 form with no interface index.
   status_t SetFromString(const String & text);

   // As Inet_NtoA().
   String ToString(bool printIPv4Style = true) const;

   // The hash of the low bits plus that of the high bits (each as 8
   // little-endian bytes) plus the interface index, modulo 2^32.
   uint32 CalculateChecksum() const;

   // The key hash: the hashes of the interface index, the low bits and the
   // high bits added up.
   uint32 HashCode() const;

   // Flattened form (the operations of Flattenable, without virtual dispatch).
   static constexpr bool IsFixedSize() {return true;}
   static constexpr uint32 TypeCode() {return B_IPADDRESS_TYPE;}
   static constexpr uint32 FlattenedSize() {return FLATTENED_SIZE;}
   static constexpr bool AllowsTypeCode(uint32 code) {return (code == B_IPADDRESS_TYPE) || (code == B_RAW_TYPE);}

   // Writes the FLATTENED_SIZE bytes of the flattened form to (buffer).
   void Flatten(uint8 * buffer) const;

   // Reads the first FLATTENED_SIZE bytes; B_BAD_DATA (address unchanged)
   // when (numBytes) is smaller.
   status_t Unflatten(const uint8 * buffer, uint32 numBytes);

   constexpr bool operator==(const IPAddress & rhs) const {return (_lowBits == rhs._lowBits) && (_highBits == rhs._highBits) && (_interfaceIndex == rhs._interfaceIndex);}
   constexpr bool operator!=(const IPAddress & rhs) const {return !(*this == rhs);}

private:
   uint64 _lowBits;
   uint64 _highBits;
   uint32 _interfaceIndex;
};

inline constexpr IPAddress invalidAddress;
inline constexpr IPAddress loopbackAddressIPv4(0x7F000001);
inline constexpr IPAddress loopbackAddressIPv6(1);
inline constexpr IPAddress broadcastAddressIPv4(0xFFFFFFFF);
inline constexpr IPAddress allNodesAddressIPv6(1, 0xFF02000000000000ULL);
inline constexpr IPAddress loopbackAddress = loopbackAddressIPv6;    // this build prefers IPv6
inline constexpr IPAddress broadcastAddress = allNodesAddressIPv6;

// An address plus a TCP or UDP port (0 meaning none). Used as a hash key for
// listening ports and carried in messages in its flattened form.
class IPAddressAndPort : public PseudoFlattenable
{
public:
   // Bytes of the flattened form: the address's 20, then the port (little-endian).
   static constexpr uint32 FLATTENED_SIZE = IPAddress::FLATTENED_SIZE + 2;

   constexpr IPAddressAndPort() : _ip(), _port(0) {/* empty */}
   constexpr IPAddressAndPort(const IPAddress & ip, uint16 port) : _ip(ip), _port(port) {/* empty */}

   // As SetFromString() on a default object.
   IPAddressAndPort(const String & text, uint16 defaultPort, bool allowDNSLookups) : _ip(), _port(0) {SetFromString(text, defaultPort, allowDNSLookups);}

   constexpr const IPAddress & GetIPAddress() const {return _ip;}
   constexpr uint16 GetPort() const {return _port;}
   void SetIPAddress(const IPAddress & ip) {_ip = ip;}
   void SetPort(uint16 port) {_port = port;}

   // Reads "[host]:port", "host_port_N", "host:port" (exactly one colon) or a
   // bare host, which gets (defaultPort). The host is parsed with Inet_AtoN(),
   // or with GetHostByName() when (allowDNSLookups) is true; a host that does
   // not resolve gives the invalid address. No status: callers check the address.
   void SetFromString(const String & text, uint16 defaultPort, bool allowDNSLookups);

   // The address text (Inet_NtoA()); with (includePort) and a port other than
   // 0, followed by ":port", the address in brackets unless it is printed in
   // IPv4 style.
   String ToString(bool includePort = true, bool preferIPv4Style = true) const;

   // The address's key hash plus the port.
   uint32 HashCode() const {return _ip.HashCode() + _port;}

   static constexpr bool IsFixedSize() {return true;}
   static constexpr uint32 TypeCode() {return B_IPADDRESSANDPORT_TYPE;}
   static constexpr uint32 FlattenedSize() {return FLATTENED_SIZE;}
   static constexpr bool AllowsTypeCode(uint32 code) {return (code == B_IPADDRESSANDPORT_TYPE) || (code == B_RAW_TYPE);}
   void Flatten(uint8 * buffer) const;
   status_t Unflatten(const uint8 * buffer, uint32 numBytes);

   constexpr bool operator==(const IPAddressAndPort & rhs) const {return (_ip == rhs._ip) && (_port == rhs._port);}
   constexpr bool operator!=(const IPAddressAndPort & rhs) const {return !(*this == rhs);}

private:
   IPAddress _ip;
   uint16 _port;
};

// Writes the text form of (address) into (outBuf), which must hold at least
// 64 bytes. With (printIPv4Style) an IPv4 address (either form) is dotted;
// otherwise the system's IPv6 text is used ("::ffff:192.0.2.1", "fe80::1",
// "::" for the invalid address), followed by "@index" when there is an
// interface index. A failed conversion writes the empty text.
void Inet_NtoA(const IPAddress & address, char * outBuf, bool printIPv4Style = true);

// As above, returned as a String.
String Inet_NtoA(const IPAddress & address, bool printIPv4Style = true);

// The address that IPAddress::SetFromString() reads from (text), or the
// invalid address when it reads none (a null text included).
IPAddress Inet_AtoN(const char * text);

// True when (text) is IPv6 address text, parses to an address other than the
// invalid one, or is a dotted quad ("0.0.0.0" included).
bool IsIPAddress(const char * text);

// "[host]:port", brackets always added.
String GetConnectString(const String & host, uint16 port);

} // namespace tessel

#endif
