#include "tessel/util/IPAddress.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <netinet/in.h>

#include "tessel/util/HashFunctions.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

namespace {

// The longest address text we parse, "@index" suffix excluded; anything
// longer cannot be an address.
constexpr uint32 MAX_ADDRESS_TEXT_LENGTH = 63;

void WriteLE(uint8 * out, uint64 value, uint32 numBytes)
{
   for (uint32 i = 0; i < numBytes; i++) out[i] = static_cast<uint8>(value >> (8 * i));
}

uint64 ReadLE(const uint8 * in, uint32 numBytes)
{
   uint64 ret = 0;
   for (uint32 i = 0; i < numBytes; i++) ret |= (static_cast<uint64>(in[i]) << (8 * i));
   return ret;
}

uint32 HashLE(uint64 value, uint32 numBytes)
{
   uint8 bytes[8];
   WriteLE(bytes, value, numBytes);
   return CalculateHashCode(bytes, numBytes, 0);
}

// Reads exactly four groups of one to three decimal digits, each at most 255,
// separated by single dots, with nothing else in the text.
bool ParseDottedQuad(const char * text, uint32 & retAddress)
{
   uint32 result = 0;
   uint32 numGroups = 0;
   const char * p = text;
   while (true)
   {
      uint32 groupValue = 0;
      uint32 numDigits = 0;
      while ((*p >= '0') && (*p <= '9'))
      {
         if (++numDigits > 3) return false;
         groupValue = (groupValue * 10) + static_cast<uint32>(*p - '0');
         p++;
      }
      if ((numDigits == 0) || (groupValue > 255)) return false;
      result = (result << 8) | groupValue;
      numGroups++;
      if (*p == '\0') break;
      if ((*p != '.') || (numGroups == 4)) return false;
      p++;
   }
   if (numGroups != 4) return false;
   retAddress = result;
   return true;
}

bool ParseIPv6Text(const char * text, uint64 & retLow, uint64 & retHigh)
{
   struct in6_addr a;
   if (inet_pton(AF_INET6, text, &a) != 1) return false;
   uint64 high = 0, low = 0;
   for (uint32 i = 0; i < 8; i++) high = (high << 8) | a.s6_addr[i];
   for (uint32 i = 8; i < 16; i++) low = (low << 8) | a.s6_addr[i];
   retLow = low;
   retHigh = high;
   return true;
}

// The low 64 bits of an IPv4 address in the plain form: IPv4-mapped
// addresses lose their ffff marker.
uint64 PlainIPv4Bits(uint64 lowBits)
{
   return ((lowBits >> 32) == 0xFFFF) ? (lowBits & 0xFFFFFFFFULL) : lowBits;
}

} // namespace

bool IPAddress::IsIPv4() const
{
   if ((_highBits != 0) || (_lowBits == 0) || (_lowBits == 1)) return false;
   const uint64 middle = (_lowBits >> 32);
   return (middle == 0) || (middle == 0xFFFF);
}

bool IPAddress::IsMulticast() const
{
   if ((_highBits >> 56) == 0xFF) return true;
   if (_highBits != 0) return false;
   const uint64 plain = PlainIPv4Bits(_lowBits);
   return (plain >= 0xE0000000ULL) && (plain <= 0xEFFFFFFFULL);
}

bool IPAddress::IsIPv6LocalMulticast(uint8 scope) const
{
   if (IsIPv4()) return false;
   return ((_highBits >> 56) == 0xFF) && (((_highBits >> 48) & 0x0F) == scope);
}

bool IPAddress::IsStandardLoopbackDeviceAddress() const
{
   // 127.0.0.1 counts in either IPv4 form: the system resolver gives the mapped one.
   if (_highBits == 0) return (_lowBits == 1) || (PlainIPv4Bits(_lowBits) == 0x7F000001ULL);
   return (_highBits == 0xFE80000000000000ULL) && (_lowBits == 1);
}

bool IPAddress::IsSelfAssigned() const
{
   if (IsIPv4()) return ((_lowBits & 0xFFFF0000ULL) == 0xA9FE0000ULL);
   return ((_highBits >> 48) == 0xFE80);
}

status_t IPAddress::SetFromString(const String & text)
{
   const int32 atIdx = text.IndexOf('@');
   const uint32 addressLength = (atIdx >= 0) ? static_cast<uint32>(atIdx) : text.Length();
   if (addressLength > MAX_ADDRESS_TEXT_LENGTH) return B_BAD_ARGUMENT;

   char addressText[MAX_ADDRESS_TEXT_LENGTH + 1];
   memcpy(addressText, text.Cstr(), addressLength);
   addressText[addressLength] = '\0';

   uint64 low, high;
   if (ParseIPv6Text(addressText, low, high))
   {
      _lowBits  = low;
      _highBits = high;
      if (atIdx < 0) _interfaceIndex = NO_INTERFACE_INDEX;
      else
      {
         const uint32 index = static_cast<uint32>(Atoll(text.Cstr() + atIdx + 1));
         if (index != 0) _interfaceIndex = index;
      }
      return B_NO_ERROR;
   }

   uint32 v4;
   if (ParseDottedQuad(addressText, v4))
   {
      _lowBits  = v4;
      _highBits = 0;
      _interfaceIndex = NO_INTERFACE_INDEX;
      return B_NO_ERROR;
   }
   return B_BAD_ARGUMENT;
}

String IPAddress::ToString(bool printIPv4Style) const
{
   return Inet_NtoA(*this, printIPv4Style);
}

uint32 IPAddress::CalculateChecksum() const
{
   return HashLE(_lowBits, 8) + HashLE(_highBits, 8) + _interfaceIndex;
}

uint32 IPAddress::HashCode() const
{
   return HashLE(_interfaceIndex, 4) + HashLE(_lowBits, 8) + HashLE(_highBits, 8);
}

void IPAddress::Flatten(uint8 * buffer) const
{
   WriteLE(buffer,      _lowBits,  8);
   WriteLE(buffer + 8,  _highBits, 8);
   WriteLE(buffer + 16, _interfaceIndex, 4);
}

status_t IPAddress::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < FLATTENED_SIZE) return B_BAD_DATA;
   _lowBits        = ReadLE(buffer, 8);
   _highBits       = ReadLE(buffer + 8, 8);
   _interfaceIndex = static_cast<uint32>(ReadLE(buffer + 16, 4));
   return B_NO_ERROR;
}

void IPAddressAndPort::SetFromString(const String & text, uint16 defaultPort, bool allowDNSLookups)
{
   const char * s = text.Cstr();
   String host;
   uint64 port = defaultPort;

   int32 closeIdx;
   int32 portIdx;
   if ((text.StartsWith('[')) && ((closeIdx = text.IndexOf(']')) > 0))
   {
      host = text.Substring(1, closeIdx);
      const int32 colonIdx = text.IndexOf(':', closeIdx + 1);
      if ((colonIdx >= 0) && (isdigit(static_cast<unsigned char>(s[colonIdx + 1])))) port = Atoull(s + colonIdx + 1);
   }
   else if ((text.Length() >= 6) && ((portIdx = text.LastIndexOf("_port_")) >= 0))
   {
      host = text.Substring(0, portIdx);
      const char * after = s + portIdx + 6;
      if (isdigit(static_cast<unsigned char>(*after))) port = Atoull(after);
   }
   else
   {
      const int32 colonIdx = text.IndexOf(':');
      if ((colonIdx >= 0) && (text.GetNumInstancesOf(':') == 1) && (isdigit(static_cast<unsigned char>(s[colonIdx + 1]))))
      {
         host = text.Substring(0, colonIdx);
         port = Atoull(s + colonIdx + 1);
      }
      else host = text;
   }

   _ip   = allowDNSLookups ? GetHostByName(host.Cstr(), false, true) : Inet_AtoN(host.Cstr());
   _port = static_cast<uint16>(port);
}

String IPAddressAndPort::ToString(bool includePort, bool preferIPv4Style) const
{
   char addressText[64];
   Inet_NtoA(_ip, addressText, preferIPv4Style);
   if ((!includePort) || (_port == 0)) return String(addressText);

   char buf[96];
   if ((preferIPv4Style) && (_ip.IsIPv4())) snprintf(buf, sizeof(buf), "%s:%u", addressText, static_cast<unsigned>(_port));
                                       else snprintf(buf, sizeof(buf), "[%s]:%u", addressText, static_cast<unsigned>(_port));
   return String(buf);
}

void IPAddressAndPort::Flatten(uint8 * buffer) const
{
   _ip.Flatten(buffer);
   WriteLE(buffer + IPAddress::FLATTENED_SIZE, _port, 2);
}

status_t IPAddressAndPort::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < FLATTENED_SIZE) return B_BAD_DATA;
   TRETURN_ON_ERROR(_ip.Unflatten(buffer, numBytes));
   _port = static_cast<uint16>(ReadLE(buffer + IPAddress::FLATTENED_SIZE, 2));
   return B_NO_ERROR;
}

void Inet_NtoA(const IPAddress & address, char * outBuf, bool printIPv4Style)
{
   if ((printIPv4Style) && (address.IsIPv4()))
   {
      const uint32 a = static_cast<uint32>(address.GetLowBits());
      snprintf(outBuf, 64, "%i.%i.%i.%i", static_cast<int>((a >> 24) & 0xFF), static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
      return;
   }

   struct in6_addr a;
   const uint64 high = address.GetHighBits();
   const uint64 low  = address.GetLowBits();
   for (uint32 i = 0; i < 8; i++)
   {
      a.s6_addr[i]     = static_cast<uint8>(high >> (56 - (8 * i)));
      a.s6_addr[i + 8] = static_cast<uint8>(low  >> (56 - (8 * i)));
   }
   if (inet_ntop(AF_INET6, &a, outBuf, INET6_ADDRSTRLEN) == nullptr) {outBuf[0] = '\0'; return;}
   if (address.IsInterfaceIndexValid())
   {
      const size_t len = strlen(outBuf);
      snprintf(outBuf + len, 64 - len, "@%u", static_cast<unsigned>(address.GetInterfaceIndex()));
   }
}

String Inet_NtoA(const IPAddress & address, bool printIPv4Style)
{
   char buf[64];
   Inet_NtoA(address, buf, printIPv4Style);
   return String(buf);
}

IPAddress Inet_AtoN(const char * text)
{
   IPAddress ret;
   if ((text == nullptr) || (ret.SetFromString(String(text)).IsError())) return invalidAddress;
   return ret;
}

bool IsIPAddress(const char * text)
{
   if (text == nullptr) return false;
   uint64 low, high;
   if (ParseIPv6Text(text, low, high)) return true;
   if (Inet_AtoN(text) != invalidAddress) return true;
   uint32 v4;
   return ParseDottedQuad(text, v4);
}

String GetConnectString(const String & host, uint16 port)
{
   char portText[16];
   snprintf(portText, sizeof(portText), "]:%u", static_cast<unsigned>(port));
   String ret("[");
   ret += host;
   ret += portText;
   return ret;
}

} // namespace tessel
