#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/repdb/DiscoveryServerSession.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/support/ServiceDiscoveryDataIO.h"
#include "DiscoveryTestSupport.h"
#include "PrivateNetwork.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

MessageRef Pong(const ServiceDiscoveryDataIO & dio, const char * systemName)
{
   MessageRef m = GetMessageFromPool(DISCOVERY_PONG_WHAT);
   (void) m.GetObjectPointer()->AddInt64("tag", (int64) dio.GetTag());
   (void) m.GetObjectPointer()->AddString("systemname", systemName);
   (void) m.GetObjectPointer()->AddInt32("dtype", 1);
   return m;
}

// Polls (dio) until it has a connection (true) or has failed (false).
bool WaitForConnection(ServiceDiscoveryDataIO & dio)
{
   const uint64 deadline = GetRunTime64() + 10000000;
   while(GetRunTime64() < deadline)
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(dio.GetReadSelectSocket()));
      (void) sm.WaitForEvents(GetRunTime64() + 100000);
      char c;
      if (dio.Read(&c, 0) < 0) return false;
      if (dio.GetConnectDestination().GetPort() != 0)
      {
         if (dio.Write("", 0) < 0) return false;
         if (dio.GetWriteSelectSocket().GetObjectPointer()) return true;
      }
   }
   return false;
}

} // anonymous namespace

TEST(ServiceDiscoveryDataIO, OnlyPongsOfTheSearchedSystemWithThisTagLeadAnywhere)
{
   MessageRef query = GetMessageFromPool();
   (void) query.GetObjectPointer()->AddInt32("dtype", 1);
   (void) query.GetObjectPointer()->AddString("systemname", "ignored");
   ServiceDiscoveryDataIO dio(true, "Main", 18001, query, nullptr);

   const Message & ping = *dio.GetPingMessage().GetObjectPointer();
   String systemName;
   int64 tag = 0;
   EXPECT_EQ((uint32) DISCOVERY_PING_WHAT, ping.what);
   EXPECT_TRUE(ping.FindString("systemname", 0, systemName).IsOK());
   EXPECT_EQ("Main", systemName);
   EXPECT_EQ(1u, ping.GetNumValuesInName("systemname"));
   EXPECT_TRUE(ping.FindInt64("tag", 0, tag).IsOK());
   EXPECT_EQ(dio.GetTag(), (uint64) tag);

   const IPAddressAndPort source(IPAddress(0x42, 0), 16000);
   struct Case {const char * what; std::function<void(Message &)> change; uint16 expectedPort;};
   const Case cases[] = {
      {"no port key",           [](Message &) {}, 18001},
      {"module bank 5",         [](Message & m) {(void) m.AddInt32("portkey", 0x02050000);}, 18501},
      {"overridden key",        [](Message & m) {(void) m.AddInt32("portkey", 0x000000FF);}, 43501},
      {"another tag",           [](Message & m) {(void) m.ReplaceInt64(false, "tag", 0, 12345);}, 0},
      {"no tag",                [](Message & m) {(void) m.RemoveName("tag");}, 0},
      {"another system",        [](Message & m) {(void) m.ReplaceString(false, "systemname", 0, "Rehearsal");}, 0},
      {"not a pong",            [](Message & m) {m.what = DISCOVERY_PING_WHAT;}, 0},
      {"another service type",  [](Message & m) {(void) m.ReplaceInt32(false, "dtype", 0, 6);}, 0},
   };
   for (const Case & c : cases)
   {
      MessageRef pong = Pong(dio, "Main");
      c.change(*pong.GetObjectPointer());
      const IPAddressAndPort dest = dio.ParseConnectDestinationFromReplyMessage(source, pong);
      EXPECT_EQ(c.expectedPort, dest.GetPort()) << c.what;
      if (c.expectedPort != 0) {EXPECT_EQ(source.GetIPAddress(), dest.GetIPAddress()) << c.what;}
   }

   dio.Shutdown();
   char c;
   EXPECT_EQ(-1, dio.Read(&c, 1));
   EXPECT_EQ(-1, dio.Write(&c, 1));
}

// A responder with a service behind it in one process, a client in another:
// the client finds the service by its system name and talks to it; a search
// for a system nobody answers for fails after its two seconds.
TEST(ServiceDiscoveryDataIO, AClientFindsAndConnectsToTheServiceOfItsSystem)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
      SetLocalSystemName("Main");
      SetLocalPortKey(0x00030000);
      FindAppropriateMulticastInterfaceIndices(Message(), true, false);
      const uint16 servicePort = GetPerModulePort(18001, GetLocalPortKey());

      int fds[2];
      if (pipe(fds) != 0) return 1;
      auto server = [&]() -> int {
         const ConstSocketRef listener = CreateAcceptingSocket(servicePort);
         if (listener.GetObjectPointer() == nullptr) return 10;
         ScriptedServer loop;
         Ref<DiscoveryServerSession> responder(new DiscoveryServerSession(1, false, nullptr));
         if (loop.AddNewSession(responder).IsError()) return 11;
         bool ready = false;
         loop.AddStage([&]() {return (ready = IsSignalled(fds[0]));});
         const status_t ret = loop.Run(20 * 1000000ULL, 5000);
         loop.Cleanup();
         if ((ret.IsError())||(!ready)) return 12;
         const ConstSocketRef conn = Accept(listener);
         if (conn.GetObjectPointer() == nullptr) return 13;
         char buf[6] = {};
         return ((ReceiveData(conn, buf, 5, true) == 5)&&(std::string(buf) == "hello")) ? 0 : 14;
      };
      auto client = [&]() -> int {
         MessageRef query = GetMessageFromPool();
         (void) query.GetObjectPointer()->AddInt32("dtype", 1);
         ServiceDiscoveryDataIO nobody(false, "Nobody", 18001, query, nullptr);
         ServiceDiscoveryDataIO dio(false, "Main", 18001, query, nullptr);
         const bool connected = WaitForConnection(dio);
         const bool nobodyAnswered = WaitForConnection(nobody);
         const int32 sent = connected ? dio.Write("hello", 5) : -1;
         if (write(fds[1], "x", 1) != 1) return 24;
         if (!connected) return 20;
         if (dio.GetConnectDestination().GetPort() != servicePort) return 21;
         if (nobodyAnswered) return 22;
         return (sent == 5) ? 0 : 23;
      };
      return RunChildren({server, client});
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
