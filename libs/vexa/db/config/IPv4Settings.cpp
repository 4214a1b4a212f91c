#include "vexa/db/config/IPv4Settings.h"

#include "tessel/util/StringTokenizer.h"

namespace vexa {

using namespace tessel;

IPv4Settings :: IPv4Settings(const String & text) : _dhcp(false)
{
   if (text.ToUpperCase().IndexOf("DHCP") >= 0)
   {
      _dhcp = true;
      return;
   }
   StringTokenizer tok(text.Cstr(), ";;,,\t\r\n ");
   IPAddress * targets[] = {&_address, &_mask, &_gateway};
   for (IPAddress * target : targets)
   {
      const char * t = tok.GetNextToken();
      if (t == nullptr) break;
      const String token = String(t).Trim();
      if (token.HasChars()) *target = Inet_AtoN(token.Cstr());
   }
}

static String GetSettingsAddressText(const IPAddress & a)
{
   IPAddress plain = a;
   plain.SetInterfaceIndex(IPAddress::NO_INTERFACE_INDEX);
   const String s = Inet_NtoA(plain, true);
   return ((s.StartsWith("::"))&&(s.IndexOf(':', 2) < 0)) ? s.Substring(2) : s;
}

String IPv4Settings :: ToString() const
{
   if (_dhcp) return "DHCP";
   String ret = GetSettingsAddressText(_address);
   if ((_mask.IsValid())||(_gateway.IsValid())) ret += ", " + GetSettingsAddressText(_mask);
   if (_gateway.IsValid()) ret += ", " + GetSettingsAddressText(_gateway);
   return ret;
}

bool IPv4Settings :: operator==(const IPv4Settings & rhs) const
{
   return (_dhcp == rhs._dhcp)&&(_address == rhs._address)&&(_mask == rhs._mask)&&(_gateway == rhs._gateway);
}

} // namespace vexa
