#include <gtest/gtest.h>

#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/String.h"
#include "NetworkTestHelpers.h"

using namespace tessel;

namespace {

constexpr uint32 NONE = IPAddress::NO_INTERFACE_INDEX;

struct ParseCase
{
   const char * _text;
   uint64 _high;
   uint64 _low;
   uint32 _interfaceIndex;
   const char * _ipv4Style;   // Inet_NtoA(..., true)
   const char * _ipv6Style;   // Inet_NtoA(..., false)
};

const ParseCase PARSE_CASES[] = {
   {"192.0.2.1",         0, 0xC0000201ULL,         NONE, "192.0.2.1",     "::192.0.2.1"},
   {"::ffff:192.0.2.1",  0, 0x0000FFFFC0000201ULL, NONE, "192.0.2.1",     "::ffff:192.0.2.1"},
   {"fe80::1@4",         0xFE80000000000000ULL, 1, 4,    "fe80::1@4",     "fe80::1@4"},
   {"192.0.2.1@4",       0, 0xC0000201ULL,         NONE, "192.0.2.1",     "::192.0.2.1"},   // no index for IPv4
   {"::1",               0, 1,                     NONE, "::1",           "::1"},
   {"::",                0, 0,                     NONE, "::",            "::"},
   {"2001:db8::e000:1",  0x20010DB800000000ULL, 0xE0000001ULL, NONE, "2001:db8::e000:1", "2001:db8::e000:1"},
   {"0.0.0.0",           0, 0,                     NONE, "::",            "::"},
   {"255.255.255.255",   0, 0xFFFFFFFFULL,         NONE, "255.255.255.255", "::255.255.255.255"},
};

} // namespace

TEST(IPAddress, ParsesAndPrintsAddressTexts)
{
   for (const ParseCase & c : PARSE_CASES)
   {
      SCOPED_TRACE(c._text);
      const IPAddress ip = Inet_AtoN(c._text);
      EXPECT_EQ(ip.GetHighBits(), c._high);
      EXPECT_EQ(ip.GetLowBits(), c._low);
      EXPECT_EQ(ip.GetInterfaceIndex(), c._interfaceIndex);
      EXPECT_STREQ(Inet_NtoA(ip, true).Cstr(), c._ipv4Style);
      EXPECT_STREQ(Inet_NtoA(ip, false).Cstr(), c._ipv6Style);
      EXPECT_EQ(Inet_AtoN(c._ipv6Style), ip);   // the IPv6 text reads back to the same address
   }
}

TEST(IPAddress, RefusesTextThatIsNoAddress)
{
   const char * const bad[] = {"1.2.3", "1.2.3.256", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "1234.1.1.1", "1.2.3.4 ",
                               " 1.2.3.4", "a.b.c.d", "", "host", "fe80::1::2", "192.0.2.1:80", "[::1]", "@4"};
   for (const char * text : bad)
   {
      SCOPED_TRACE(text);
      EXPECT_EQ(Inet_AtoN(text), invalidAddress);

      IPAddress ip(5, 6, 7);
      EXPECT_EQ(ip.SetFromString(String(text)), B_BAD_ARGUMENT);
      EXPECT_EQ(ip, IPAddress(5, 6, 7));   // unchanged
   }
   EXPECT_EQ(Inet_AtoN(nullptr), invalidAddress);

   // An overlong text must be refused, not copied past a buffer.
   const String longText = String("1").Pad(500, false, '1');
   IPAddress ip;
   EXPECT_EQ(ip.SetFromString(longText + "@4"), B_BAD_ARGUMENT);
}

TEST(IPAddress, InterfaceSuffixSetsKeepsOrClearsTheIndex)
{
   struct {const char * _text; uint32 _expected;} cases[] = {
      {"fe80::1@9", 9},     // a number sets it
      {"fe80::1@0", 7},     // 0 keeps the old one
      {"fe80::1@x", 7},     // so does a non-number
      {"fe80::1",   NONE},  // no suffix clears it
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c._text);
      IPAddress ip(0, 0, 7);
      ASSERT_TRUE(ip.SetFromString(String(c._text)).IsOK());
      EXPECT_EQ(ip.GetInterfaceIndex(), c._expected);
      EXPECT_EQ(ip.GetLowBits(), 1u);
   }
}

TEST(IPAddress, IsIPAddressAcceptsAddressTextsOnly)
{
   struct {const char * _text; bool _expected;} cases[] = {
      {"0.0.0.0", true},       // a dotted quad, although it parses to the invalid address
      {"::", true},
      {"192.0.2.1", true},
      {"fe80::1@4", true},
      {"::ffff:10.0.0.1", true},
      {"1.2.3.", false},
      {"1.2.3", false},
      {"1.2.3.256", false},
      {"localhost", false},
      {"", false},
   };
   for (const auto & c : cases) EXPECT_EQ(IsIPAddress(c._text), c._expected) << c._text;
   EXPECT_FALSE(IsIPAddress(nullptr));
}

TEST(IPAddress, PredicatesClassifyAddresses)
{
   struct {const char * _text; bool _ipv4, _multicast, _selfAssigned, _loopback;} cases[] = {
      {"ff02::1",           false, true,  false, false},
      {"224.0.0.251",       true,  true,  false, false},
      {"::ffff:224.0.0.251",true,  true,  false, false},
      {"239.255.255.255",   true,  true,  false, false},
      {"240.0.0.1",         true,  false, false, false},
      {"223.255.255.255",   true,  false, false, false},
      {"2001:db8::e000:1",  false, false, false, false},
      {"169.254.10.1",      true,  false, true,  false},
      {"::ffff:169.254.1.1",true,  false, true,  false},
      {"fe80::1",           false, false, true,  true},
      {"fe81::1",           false, false, false, false},
      {"::1",               false, false, false, true},
      {"127.0.0.1",         true,  false, false, true},
      {"::ffff:127.0.0.1",  true,  false, false, true},
      {"127.0.0.2",         true,  false, false, false},
      {"::",                false, false, false, false},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c._text);
      const IPAddress ip = Inet_AtoN(c._text);
      EXPECT_EQ(ip.IsIPv4(), c._ipv4);
      EXPECT_EQ(ip.IsMulticast(), c._multicast);
      EXPECT_EQ(ip.IsSelfAssigned(), c._selfAssigned);
      EXPECT_EQ(ip.IsStandardLoopbackDeviceAddress(), c._loopback);
   }

   EXPECT_TRUE(Inet_AtoN("ff02::1").IsIPv6LocalMulticast(2));
   EXPECT_FALSE(Inet_AtoN("ff05::1").IsIPv6LocalMulticast(2));
   EXPECT_TRUE(Inet_AtoN("ff05::1").IsIPv6LocalMulticast(5));
   EXPECT_FALSE(Inet_AtoN("224.0.0.2").IsIPv6LocalMulticast(0));

   EXPECT_FALSE(IPAddress(0, 0, 3).IsValid());   // the interface index does not make it valid
   EXPECT_TRUE(IPAddress(1).IsValid());
   EXPECT_FALSE(IPAddress(0x0000000100000001ULL).IsIPv4());   // bits 32..63 neither 0 nor 0x0000FFFF
}

TEST(IPAddress, ConstantsHoldTheirAddresses)
{
   EXPECT_EQ(Inet_NtoA(loopbackAddressIPv4), "127.0.0.1");
   EXPECT_EQ(Inet_NtoA(loopbackAddressIPv6), "::1");
   EXPECT_EQ(Inet_NtoA(broadcastAddressIPv4), "255.255.255.255");
   EXPECT_EQ(Inet_NtoA(allNodesAddressIPv6), "ff02::1");
   EXPECT_EQ(loopbackAddress, loopbackAddressIPv6);
   EXPECT_EQ(broadcastAddress, allNodesAddressIPv6);
   EXPECT_EQ(invalidAddress, IPAddress());
   EXPECT_FALSE(invalidAddress.IsInterfaceIndexValid());
}

TEST(IPAddress, FlattenedFormsMatchTheirByteLayout)
{
   const uint8 v4Expected[] = {0x01, 0x02, 0x00, 0xc0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  0xff, 0xff, 0xff, 0xff,  0x50, 0x00};
   const uint8 v6Expected[] = {0x01, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0x80, 0xfe,  0x04, 0, 0, 0,  0x90, 0x0b};
   struct {IPAddressAndPort _iap; const uint8 * _expected;} cases[] = {
      {IPAddressAndPort(Inet_AtoN("192.0.2.1"), 80), v4Expected},
      {IPAddressAndPort(Inet_AtoN("fe80::1@4"), 2960), v6Expected},
   };
   for (const auto & c : cases)
   {
      uint8 buf[IPAddressAndPort::FLATTENED_SIZE];
      c._iap.Flatten(buf);
      EXPECT_EQ(memcmp(buf, c._expected, sizeof(buf)), 0) << c._iap.ToString().Cstr();

      IPAddressAndPort back;
      ASSERT_TRUE(back.Unflatten(buf, sizeof(buf)).IsOK());
      EXPECT_EQ(back, c._iap);

      IPAddress ip;
      ASSERT_TRUE(ip.Unflatten(buf, IPAddress::FLATTENED_SIZE).IsOK());
      EXPECT_EQ(ip, c._iap.GetIPAddress());
   }
}

TEST(IPAddress, UnflattenRefusesShortData)
{
   const uint8 bytes[IPAddressAndPort::FLATTENED_SIZE] = {1, 2, 3};
   IPAddress ip(9, 9, 9);
   EXPECT_EQ(ip.Unflatten(bytes, IPAddress::FLATTENED_SIZE - 1), B_BAD_DATA);
   EXPECT_EQ(ip, IPAddress(9, 9, 9));

   IPAddressAndPort iap(ip, 5);
   EXPECT_EQ(iap.Unflatten(bytes, IPAddressAndPort::FLATTENED_SIZE - 1), B_BAD_DATA);
   EXPECT_EQ(iap, IPAddressAndPort(ip, 5));
}

TEST(IPAddress, TypeCodesAreTheSystemsOwn)
{
   EXPECT_EQ(IPAddress::TypeCode(), 0x49505F5Fu);          // 'IP__'
   EXPECT_EQ(IPAddressAndPort::TypeCode(), 0x49506150u);   // 'IPaP'
   EXPECT_TRUE(IPAddress::AllowsTypeCode(B_RAW_TYPE));
   EXPECT_FALSE(IPAddress::AllowsTypeCode(B_IPADDRESSANDPORT_TYPE));
}

TEST(IPAddressAndPort, SetFromStringSplitsHostAndPort)
{
   struct {const char * _text; const char * _host; uint16 _port;} cases[] = {
      {"[::1]:2960",            "::1",       2960},
      {"[fe80::1@4]",           "fe80::1@4", 99},    // no text after the bracket: default port
      {"[::1]:x",               "::1",       99},
      {"192.0.2.1:80",          "192.0.2.1", 80},
      {"192.0.2.1_port_2960",   "192.0.2.1", 2960},
      {"192.0.2.1_port_",       "192.0.2.1", 99},
      {"::1",                   "::1",       99},    // several colons: an address without a port
      {"fe80::1@4",             "fe80::1@4", 99},
      {"192.0.2.1:70000",       "192.0.2.1", static_cast<uint16>(70000)},   // low 16 bits
      {"192.0.2.1:x",           "::",        99},    // the whole text is the host, which does not parse
      {"",                      "::",        99},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c._text);
      IPAddressAndPort iap;
      iap.SetFromString(String(c._text), 99, false);
      EXPECT_EQ(iap.GetIPAddress(), Inet_AtoN(c._host));
      EXPECT_EQ(iap.GetPort(), c._port);
   }
}

TEST(IPAddressAndPort, ToStringBracketsWhatIsNotPrintedAsIPv4)
{
   struct {const char * _host; uint16 _port; bool _includePort, _ipv4Style; const char * _expected;} cases[] = {
      {"192.0.2.1", 80, true,  true,  "192.0.2.1:80"},
      {"192.0.2.1", 80, true,  false, "[::192.0.2.1]:80"},
      {"192.0.2.1", 80, false, true,  "192.0.2.1"},
      {"192.0.2.1", 0,  true,  true,  "192.0.2.1"},
      {"::1",       80, true,  true,  "[::1]:80"},
      {"fe80::1@4", 80, true,  true,  "[fe80::1@4]:80"},
      {"::",        80, true,  true,  "[::]:80"},
   };
   for (const auto & c : cases)
   {
      EXPECT_STREQ(IPAddressAndPort(Inet_AtoN(c._host), c._port).ToString(c._includePort, c._ipv4Style).Cstr(), c._expected);
   }
}

TEST(IPAddressAndPort, GetConnectStringAlwaysBrackets)
{
   EXPECT_EQ(GetConnectString(String("h"), 80), "[h]:80");
   EXPECT_EQ(GetConnectString(String("192.0.2.1"), 80), "[192.0.2.1]:80");
   EXPECT_EQ(GetConnectString(String(), 0), "[]:0");
}

TEST(IPAddressAndPort, AsHashKeysAllFieldsCount)
{
   const IPAddress a = Inet_AtoN("fe80::1@4");
   const IPAddress b = Inet_AtoN("fe80::1@5");
   EXPECT_NE(a, b);
   EXPECT_NE(a.HashCode(), b.HashCode());

   Hashtable<IPAddressAndPort, int> table;
   ASSERT_TRUE(table.Put(IPAddressAndPort(a, 1), 1).IsOK());
   ASSERT_TRUE(table.Put(IPAddressAndPort(b, 1), 2).IsOK());
   ASSERT_TRUE(table.Put(IPAddressAndPort(a, 2), 3).IsOK());
   ASSERT_TRUE(table.Put(IPAddressAndPort(a, 1), 4).IsOK());   // replaces the first
   EXPECT_EQ(table.GetNumItems(), 3u);
   EXPECT_EQ(table.GetWithDefault(IPAddressAndPort(a, 1)), 4);
   EXPECT_EQ(table.GetWithDefault(IPAddressAndPort(b, 1)), 2);
}
