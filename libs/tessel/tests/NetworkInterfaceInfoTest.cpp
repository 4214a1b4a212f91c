#include <gtest/gtest.h>

#include <map>
#include <net/if.h>
#include <string>

#include "tessel/util/NetworkInterfaceInfo.h"
#include "NetworkTestHelpers.h"

using namespace tessel;

namespace {

// Whether (nii) is one the flags admit, by the enumeration's rules.
bool Admits(GNIIFlags flags, const NetworkInterfaceInfo & nii)
{
   if (!flags.IsBitSet(nii.IsEnabled() ? GNII_INCLUDE_ENABLED : GNII_INCLUDE_DISABLED)) return false;
   const IPAddress & ip = nii.GetLocalAddress();
   if (!ip.IsValid()) return flags.IsBitSet(GNII_INCLUDE_UNADDRESSED);
   if (!flags.IsBitSet(ip.IsStandardLoopbackDeviceAddress() ? GNII_INCLUDE_LOOPBACK : GNII_INCLUDE_NONLOOPBACK)) return false;
   return flags.IsBitSet(ip.IsIPv4() ? GNII_INCLUDE_IPV4 : GNII_INCLUDE_IPV6);
}

std::map<std::string, uint32> GetSystemInterfaceIndexes()
{
   std::map<std::string, uint32> ret;
   struct if_nameindex * names = if_nameindex();
   for (struct if_nameindex * n = names; (n) && (n->if_index != 0); n++) ret[n->if_name] = n->if_index;
   if (names) if_freenameindex(names);
   return ret;
}

NetworkInterfaceInfo MakeSample(uint32 interfaceIndex)
{
   IPAddress ip = Inet_AtoN("fe80::1");
   ip.SetInterfaceIndex(interfaceIndex);
   return NetworkInterfaceInfo(String("en0"), String(), ip, Inet_AtoN("ffff:ffff:ffff:ffff::"), Inet_AtoN("192.0.2.255"),
                               true, false, 0x001122334455ULL, NETWORK_INTERFACE_HARDWARE_TYPE_ETHERNET, 1500);
}

} // namespace

TEST(NetworkInterfaceInfo, ToStringOfTheDefaultValue)
{
   EXPECT_STREQ(NetworkInterfaceInfo().ToString().Cstr(),
                "Name=[] Description=[] Type=[Unknown] IP=[::] Netmask=[::] Broadcast=[::] MAC=[None] Enabled=false Copper=false MTU=0");
}

TEST(NetworkInterfaceInfo, ToStringPrintsAddressesInIPv6FormAndTheMAC)
{
   EXPECT_STREQ(MakeSample(4).ToString().Cstr(),
                "Name=[en0] Description=[] Type=[Ethernet] IP=[fe80::1@4] Netmask=[ffff:ffff:ffff:ffff::] "
                "Broadcast=[::192.0.2.255] MAC=[00:11:22:33:44:55] Enabled=true Copper=false MTU=1500");
}

TEST(NetworkInterfaceInfo, HardwareTypeTexts)
{
   const char * const expected[] = {"Unknown", "Loopback", "Ethernet", "WiFi", "TokenRing", "PPP", "ATM", "Tunnel", "Bridge",
                                    "FireWire", "Bluetooth", "Bonded", "IrDA", "Dialup", "Serial", "VLAN", "Cellular"};
   for (uint32 i = 0; i < TARRAYITEMS(expected); i++) EXPECT_STREQ(NetworkInterfaceInfo::GetNetworkHardwareTypeString(i), expected[i]);
   EXPECT_STREQ(NetworkInterfaceInfo::GetNetworkHardwareTypeString(17), "Unknown");
   EXPECT_STREQ(NetworkInterfaceInfo::GetNetworkHardwareTypeString(0xFFFFFFFF), "Unknown");
}

TEST(NetworkInterfaceInfo, EntriesDifferingOnlyInInterfaceIndexDiffer)
{
   EXPECT_EQ(MakeSample(4), MakeSample(4));
   EXPECT_EQ(MakeSample(4).HashCode(), MakeSample(4).HashCode());
   EXPECT_NE(MakeSample(4), MakeSample(5));
   EXPECT_NE(MakeSample(4).HashCode(), MakeSample(5).HashCode());
}

TEST(NetworkInterfaceInfo, FlagsAreBuiltFromBitNumbersOrTheWord)
{
   const GNIIFlags f(GNII_INCLUDE_IPV6, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED);
   EXPECT_EQ(f.GetWord(), 26);
   EXPECT_EQ(f, GNIIFlags::FromWord(26));
   EXPECT_EQ(GNII_FLAGS_INCLUDE_ALL_ADDRESSED_INTERFACES.GetWord(), 127);
   EXPECT_FALSE(f.IsBitSet(GNII_INCLUDE_IPV4));
   EXPECT_FALSE(f.IsBitSet(NUM_GNII_FLAGS));
}

TEST(NetworkInterfaceInfo, EnumerationListsOnlyWhatTheFlagsAdmit)
{
   const std::map<std::string, uint32> indexes = GetSystemInterfaceIndexes();
   const uint8 words[] = {127, 26, 22, 23, 27, 1, 2, 4 | 1 | 16, 8 | 2 | 16, 8 | 3 | 32};
   for (uint8 word : words)
   {
      SCOPED_TRACE(static_cast<int>(word));
      const GNIIFlags flags = GNIIFlags::FromWord(word);
      Queue<NetworkInterfaceInfo> infos;
      ASSERT_TRUE(GetNetworkInterfaceInfos(infos, flags).IsOK());
      for (uint32 i = 0; i < infos.GetNumItems(); i++)
      {
         const NetworkInterfaceInfo & nii = infos[i];
         SCOPED_TRACE(nii.ToString().Cstr());
         EXPECT_TRUE(Admits(flags, nii));
         EXPECT_TRUE(nii.GetDescription().IsEmpty());
         if (!nii.GetLocalAddress().IsIPv4())
         {
            // IPv6 entries carry the system's index of their interface.
            ASSERT_EQ(indexes.count(nii.GetName().Cstr()), 1u);
            EXPECT_EQ(nii.GetLocalAddress().GetInterfaceIndex(), indexes.at(nii.GetName().Cstr()));
         }
      }
   }
}

TEST(NetworkInterfaceInfo, LoopbackInterfaceIsListedWithItsProperties)
{
   Queue<NetworkInterfaceInfo> infos;
   ASSERT_TRUE(GetNetworkInterfaceInfos(infos, GNIIFlags::FromWord(127)).IsOK());
   bool sawIPv4Loopback = false;
   for (uint32 i = 0; i < infos.GetNumItems(); i++)
   {
      const NetworkInterfaceInfo & nii = infos[i];
      if (!nii.GetLocalAddress().IsStandardLoopbackDeviceAddress()) continue;
      SCOPED_TRACE(nii.ToString().Cstr());
      EXPECT_EQ(nii.GetHardwareType(), static_cast<uint32>(NETWORK_INTERFACE_HARDWARE_TYPE_LOOPBACK));
      EXPECT_TRUE(nii.IsEnabled());
      EXPECT_GT(nii.GetMTU(), 0u);
      if (nii.GetLocalAddress() == loopbackAddressIPv4) sawIPv4Loopback = true;
   }
   if (GetSystemInterfaceIndexes().count("lo") == 0) GTEST_SKIP() << "no lo interface";
   EXPECT_TRUE(sawIPv4Loopback);

   // Without the loopback bit, the loopback addresses stay out.
   Queue<IPAddress> addresses;
   ASSERT_TRUE(GetNetworkInterfaceAddresses(addresses, GNIIFlags(GNII_INCLUDE_IPV4, GNII_INCLUDE_IPV6, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED)).IsOK());
   EXPECT_FALSE(addresses.Contains(loopbackAddressIPv4));
   EXPECT_FALSE(addresses.Contains(loopbackAddressIPv6));
}

TEST(NetworkInterfaceInfo, LoopbackAsLastResortRepeatsWithLoopbackIncluded)
{
   if (GetSystemInterfaceIndexes().count("lo") == 0) GTEST_SKIP() << "no lo interface";

   // Neither loopback nor non-loopback admitted: the first pass lists nothing.
   Queue<IPAddress> addresses;
   ASSERT_TRUE(GetNetworkInterfaceAddresses(addresses, GNIIFlags(GNII_INCLUDE_IPV4, GNII_INCLUDE_ENABLED)).IsOK());
   EXPECT_TRUE(addresses.IsEmpty());

   ASSERT_TRUE(GetNetworkInterfaceAddresses(addresses, GNIIFlags(GNII_INCLUDE_IPV4, GNII_INCLUDE_ENABLED, GNII_LOOPBACK_AS_LAST_RESORT)).IsOK());
   EXPECT_TRUE(addresses.Contains(loopbackAddressIPv4));
}

TEST(NetworkInterfaceInfo, UnaddressedListsEveryInterfaceOnce)
{
   const std::map<std::string, uint32> indexes = GetSystemInterfaceIndexes();
   Queue<NetworkInterfaceInfo> infos;
   ASSERT_TRUE(GetNetworkInterfaceInfos(infos, GNIIFlags(GNII_INCLUDE_ENABLED, GNII_INCLUDE_DISABLED, GNII_INCLUDE_UNADDRESSED)).IsOK());

   std::map<std::string, int> seen;
   for (uint32 i = 0; i < infos.GetNumItems(); i++)
   {
      const NetworkInterfaceInfo & nii = infos[i];
      SCOPED_TRACE(nii.ToString().Cstr());
      EXPECT_FALSE(nii.GetLocalAddress().IsValid());
      ASSERT_EQ(indexes.count(nii.GetName().Cstr()), 1u);
      EXPECT_EQ(nii.GetLocalAddress().GetInterfaceIndex(), indexes.at(nii.GetName().Cstr()));
      seen[nii.GetName().Cstr()]++;
   }
   for (const auto & entry : indexes) EXPECT_EQ(seen[entry.first], 1) << entry.first;
}

// The enumeration used to rewrite the MAC address of every entry in the
// caller's queue, including entries that were there before the call (which
// may describe another host), zeroing the ones it had no record for.
TEST(NetworkInterfaceInfo, EnumerationAppendsAndLeavesEarlierEntriesAlone)
{
   const NetworkInterfaceInfo earlier(String("lo"), String("remote"), Inet_AtoN("192.0.2.50"), invalidAddress, invalidAddress,
                                      true, true, 0x0A0B0C0D0E0FULL, NETWORK_INTERFACE_HARDWARE_TYPE_UNKNOWN, 9000);
   Queue<NetworkInterfaceInfo> infos;
   ASSERT_NE(infos.AddTail(earlier), nullptr);

   Queue<NetworkInterfaceInfo> fresh;
   ASSERT_TRUE(GetNetworkInterfaceInfos(fresh).IsOK());
   ASSERT_TRUE(GetNetworkInterfaceInfos(infos).IsOK());

   ASSERT_EQ(infos.GetNumItems(), fresh.GetNumItems() + 1);
   EXPECT_EQ(infos[0], earlier);
   for (uint32 i = 0; i < fresh.GetNumItems(); i++) EXPECT_EQ(infos[i + 1], fresh[i]);

   Queue<IPAddress> addresses;
   ASSERT_NE(addresses.AddTail(Inet_AtoN("192.0.2.200")), nullptr);
   ASSERT_TRUE(GetNetworkInterfaceAddresses(addresses).IsOK());
   ASSERT_EQ(addresses.GetNumItems(), fresh.GetNumItems() + 1);
   EXPECT_EQ(addresses[0], Inet_AtoN("192.0.2.200"));
   for (uint32 i = 0; i < fresh.GetNumItems(); i++) EXPECT_EQ(addresses[i + 1], fresh[i].GetLocalAddress());
}
