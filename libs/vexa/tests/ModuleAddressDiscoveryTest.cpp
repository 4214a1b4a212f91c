#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <string>

#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/repdb/DiscoveryServerSession.h"
#include "vexa/support/ModuleAddressDiscovery.h"
#include "vexa/support/ModuleIdentity.h"
#include "DiscoveryTestSupport.h"
#include "PrivateNetwork.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

TEST(IPAddressAndPortKey, ReadsAndWritesTheTextForms)
{
   IPAddress fe80;
   ASSERT_TRUE(fe80.SetFromString("fe80::1").IsOK());
   const IPAddress v4 = Inet_AtoN("10.0.0.5");

   struct Case {const char * text; IPAddress ip; uint32 portKey;};
   const Case cases[] = {
      {"[fe80::1]:42", fe80, 42},
      {"[fe80::1]", fe80, 7},
      {"10.0.0.5:300", v4, 300},
      {"fe80::1", fe80, 7},           // several colons: the whole text is the address
      {"10.0.0.5:x", IPAddress(), 7}, // not a port key: read whole, which is no address
   };
   for (const Case & c : cases)
   {
      IPAddressAndPortKey k;
      k.SetFromString(c.text, 7, false);
      EXPECT_EQ(c.ip, k.GetIPAddress()) << c.text;
      EXPECT_EQ(c.portKey, k.GetPortKey()) << c.text;
   }

   EXPECT_EQ("fe80::1", std::string(IPAddressAndPortKey(fe80, 0).ToString(true).Cstr()));
   EXPECT_EQ("[fe80::1]:5", std::string(IPAddressAndPortKey(fe80, 5).ToString(true).Cstr()));
   EXPECT_EQ("fe80::1", std::string(IPAddressAndPortKey(fe80, 5).ToString(false).Cstr()));

   EXPECT_EQ("kalvex-kio-16-8-00001234.local.", std::string(GetModuleMulticastDNSHostName(1234, 0x30202).Cstr()));
   EXPECT_EQ("kalvex-unknown-.local.", std::string(GetModuleMulticastDNSHostName(0, 0x123456).Cstr()));
}

// Responders of two systems, each in a process of its own; a tool in a
// third process finds the module it asks for and shows its address.
TEST(ModuleAddressDiscovery, FindsTheModulesThatMatchTheSearch)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
      FindAppropriateMulticastInterfaceIndices(Message(), true, false);

      int fds[2];
      if (pipe(fds) != 0) return 1;
      auto responder = [&](const char * systemName, const char * moduleName, uint32 portKey) {
         return [&fds, systemName, moduleName, portKey]() -> int {
            SetLocalSystemName(systemName);
            SetLocalModuleName(moduleName);
            SetLocalModuleType(0x701);
            SetLocalPortKey(portKey);
            ScriptedServer server;
            if (server.AddNewSession(Ref<DiscoveryServerSession>(new DiscoveryServerSession(1, false, nullptr))).IsError()) return 10;
            server.AddStage([&]() {return IsSignalled(fds[0]);});
            const status_t ret = server.Run(20 * 1000000ULL, 5000);
            server.Cleanup();
            return ret.IsError() ? 11 : 0;
         };
      };
      auto tool = [&]() -> int {
         int ret = 0;
         MessageRef pong;
         const IPAddressAndPortKey main = DiscoverModuleIPAddress("M*", "", 0x701, 5000000, &pong);
         String name;
         if ((!main.GetIPAddress().IsValid())||(main.GetPortKey() != 0x00030000)) ret = 20;
         else if ((pong.GetObjectPointer() == nullptr)||(pong.GetObjectPointer()->FindString("mlname", 0, name).IsError())||(name != "Core")) ret = 21;

         // Both answer a search for anything; nobody for another type.
         if (ret == 0)
         {
            const Hashtable<IPAddressAndPortKey, MessageRef> all = DiscoverModuleIPAddresses("", "", 0, 2, 5000000);
            if (all.GetNumItems() != 2) ret = 22;
            else if (DiscoverModuleIPAddresses("", "", 0x901, 0, 300000).HasItems()) ret = 23;
         }

         // The interface index is shown by the interface's name.
         const String pretty = GetPrettyIPAddressString(main.GetIPAddress());
         if ((ret == 0)&&(pretty.IndexOf("%v") < 0)) ret = 24;
         IPAddress unknown = main.GetIPAddress();
         unknown.SetInterfaceIndex(999);
         if ((ret == 0)&&(GetPrettyIPAddressString(unknown).IndexOf("@999") < 0)) ret = 25;

         if (write(fds[1], "x", 1) != 1) return 26;
         return ret;
      };
      return RunChildren({responder("Main", "Core", 0x00030000), responder("Other", "Edge", 0x00040000), tool});
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
