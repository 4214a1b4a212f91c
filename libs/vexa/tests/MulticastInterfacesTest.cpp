#include <gtest/gtest.h>
#include <net/if.h>

#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/support/PortBanks.h"
#include "PrivateNetwork.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

#define SKIP_WITHOUT_PRIVATE_NETWORK(result) \
   if ((result) == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here"

TEST(MulticastInterfaces, WithoutChosenInterfacesGroupsAreInterfaceLocal)
{
   ASSERT_FALSE(HasAppropriateMulticastInterfaceIndices());
   Queue<IPAddress> out;
   ASSERT_TRUE(MakeIPv6MulticastAddresses(Inet_AtoN("ff12::bead:cede:deed:feed"), out).IsOK());
   ASSERT_EQ(1u, out.GetNumItems());
   EXPECT_EQ(Inet_AtoN("ff11::bead:cede:deed:feed"), IPAddress(out[0].GetLowBits(), out[0].GetHighBits()));
   EXPECT_EQ(0u, out[0].GetInterfaceIndex());
}

TEST(MulticastInterfaces, EachSystemHasItsOwnGroupOnItsPerSystemPort)
{
   auto first = [](uint16 basePort, const char * name, uint32 key) {
      Queue<IPAddressAndPort> out;
      EXPECT_TRUE(GetMulticastAddressesForSystem(basePort, name, key, out).IsOK());
      EXPECT_EQ(1u, out.GetNumItems());
      return out.HasItems() ? out[0] : IPAddressAndPort();
   };

   const IPAddressAndPort a = first(17000, "Demo", MakePortKey(0, 5));
   const IPAddressAndPort b = first(17100, "Demo", MakePortKey(0, 5));
   EXPECT_EQ(a.GetIPAddress(), b.GetIPAddress());   // every base port of a system shares the group
   EXPECT_NE(a.GetIPAddress(), first(17000, "Other", MakePortKey(0, 5)).GetIPAddress());
   EXPECT_EQ(0xFF11u, a.GetIPAddress().GetHighBits() >> 48);

   EXPECT_EQ(17000, a.GetPort());
   EXPECT_EQ(17300, first(17000, "Demo", MakePortKey(3, 5)).GetPort());
   EXPECT_EQ(42500, first(17000, "Demo", MakePortKey(3, 5) | 1).GetPort());
}

TEST(MulticastInterfaces, InterfacesAreTestedFilteredAndSortedByName)
{
   std::vector<std::string> setup = VethPair("v1", "v0", 1, 2);
   for (const std::string & s : VethPair("utun2", "utu", 3, 4)) setup.push_back(s);

   const int result = RunInPrivateNetwork(setup, []() -> int {
      Message args;
      FindAppropriateMulticastInterfaceIndices(args, false, false);
      Queue<int32> expected;
      (void) expected.AddTail((int32) if_nametoindex("utu"));
      (void) expected.AddTail((int32) if_nametoindex("v0"));
      (void) expected.AddTail((int32) if_nametoindex("v1"));
      if (GetMulticastInterfaceIndices() != expected) return 1;   // utun2 never chosen

      Queue<IPAddress> groups;
      if (MakeIPv6MulticastAddresses(Inet_AtoN("ff02::1:2:3"), groups).IsError()) return 2;
      if ((groups.GetNumItems() != 3)||(groups[1].GetInterfaceIndex() != if_nametoindex("v0"))||((groups[1].GetHighBits() >> 48) != 0xFF12)) return 3;

      // Without force nothing changes; with force the patterns apply.
      (void) AddMulticastInterfaceInclusionPattern("v*");
      (void) AddMulticastInterfaceExclusionPattern("v1");
      FindAppropriateMulticastInterfaceIndices(args, false, false);
      if (GetMulticastInterfaceIndices().GetNumItems() != 3) return 4;
      FindAppropriateMulticastInterfaceIndices(args, true, false);
      const Queue<int32> chosen = GetMulticastInterfaceIndices();
      if ((chosen.GetNumItems() != 1)||(chosen[0] != (int32) if_nametoindex("v0"))) return 5;
      return 0;
   });
   SKIP_WITHOUT_PRIVATE_NETWORK(result);
   EXPECT_EQ(0, result);
}

TEST(MulticastInterfaces, WaitForNetworkKeepsTryingUntilItsDeadline)
{
   const int result = RunInPrivateNetwork({}, []() -> int {
      Message args;
      uint64 start = GetRunTime64();
      FindAppropriateMulticastInterfaceIndices(args, true, false);   // one attempt
      if (GetRunTime64() - start > 900000) return 1;
      if (HasAppropriateMulticastInterfaceIndices()) return 2;

      (void) args.AddString("waitfornetwork", "1");
      start = GetRunTime64();
      FindAppropriateMulticastInterfaceIndices(args, true, false);
      const uint64 took = GetRunTime64() - start;
      if ((took < 900000)||(took > 10000000)) return 3;
      return HasAppropriateMulticastInterfaceIndices() ? 4 : 0;
   });
   SKIP_WITHOUT_PRIVATE_NETWORK(result);
   EXPECT_EQ(0, result);
}
