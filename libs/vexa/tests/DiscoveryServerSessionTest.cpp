#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/repdb/DiscoveryServerSession.h"
#include "vexa/support/ModuleIdentity.h"
#include "DiscoveryTestSupport.h"
#include "PrivateNetwork.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

class FixedMaster : public IDiscoveryServerMaster
{
public:
   FixedMaster(uint64 delay, bool silent) : _delay(delay), _silent(silent) {/* empty */}
   virtual MessageRef GetBroadcastPongMessage(const MessageRef &, const MessageRef & pong) const override {return _silent ? MessageRef() : pong;}
   virtual uint64 CalculateDiscoveryResponseDelayMicroseconds() const override {return _delay;}
private:
   uint64 _delay;
   bool _silent;
};

MessageRef Ping()
{
   return GetMessageFromPool(DISCOVERY_PING_WHAT);
}

} // anonymous namespace

TEST(DiscoveryServerSession, EveryCriterionOfAPingMustHold)
{
   SetLocalModuleName("Core");
   SetLocalModuleType(0x701);
   SetLocalSerialNumber(12);

   struct Case {const char * systemName; std::function<void(Message &)> fill; bool expected;};
   const Case cases[] = {
      {"Main",      [](Message & m) {(void) m.AddString("systemname", "Show*"); (void) m.AddString("systemname", "Main");}, true},
      {"ShowA",     [](Message & m) {(void) m.AddString("systemname", "Show*"); (void) m.AddString("systemname", "Main");}, true},
      {"Rehearsal", [](Message & m) {(void) m.AddString("systemname", "Show*"); (void) m.AddString("systemname", "Main");}, false},
      {"Main",      [](Message & m) {(void) m.AddString("mltype", "12345");}, true},            // a string field puts no limit on an integer
      {"Main",      [](Message & m) {(void) m.AddInt32("sernum", 7); (void) m.AddInt32("sernum", 12);}, true},
      {"Main",      [](Message & m) {(void) m.AddInt32("sernum", 7);}, false},
      {"Main",      [](Message &) {}, true},                                                     // no criteria: everybody answers
      {"Main",      [](Message & m) {(void) m.AddInt32("dtype", 6);}, false},
      {"Main",      [](Message & m) {(void) m.AddInt32("dtype", 1); (void) m.AddString("mlname", "C?re");}, true},
      {"Main",      [](Message & m) {(void) m.AddInt32("mltype", 0x701); (void) m.AddString("mlname", "Edge");}, false},
   };
   DiscoveryServerSession responder(1, false, nullptr);
   for (const Case & c : cases)
   {
      SetLocalSystemName(c.systemName);
      MessageRef ping = Ping();
      c.fill(*ping.GetObjectPointer());
      EXPECT_EQ(c.expected, responder.DoCriteriaMatch(*ping.GetObjectPointer())) << c.systemName;
   }
   SetLocalModuleType(0);
   SetLocalSerialNumber(0);
}

TEST(DiscoveryServerSession, PongsDescribeTheResponderAndEchoTheTag)
{
   SetLocalSystemName("Main");
   SetLocalSharedMemoryKey("");
   SetLocalPortKey(0xFFFFFFFF);
   DiscoveryServerSession responder(0xFFFFFFFF, false, nullptr);
   MessageRef pong = responder.GetBroadcastPongMessageFor(Ping(), IPAddress(0x1234, 0));
   ASSERT_NE(nullptr, pong.GetObjectPointer());
   EXPECT_EQ((uint32) DISCOVERY_PONG_WHAT, pong.GetObjectPointer()->what);
   int32 dtype = 0, portKey = 0;
   bool isPrivate = true;
   EXPECT_TRUE(pong.GetObjectPointer()->FindInt32("dtype", 0, dtype).IsOK());
   EXPECT_TRUE(pong.GetObjectPointer()->FindInt32("portkey", 0, portKey).IsOK());
   EXPECT_TRUE(pong.GetObjectPointer()->FindBool("private", 0, isPrivate).IsOK());
   EXPECT_EQ(-1, dtype);     // unsigned values travel with the same bits
   EXPECT_EQ(-1, portKey);
   EXPECT_FALSE(isPrivate);  // no shared-memory key: nobody is told it is refused

   FixedMaster silent(0, true);
   DiscoveryServerSession muted(1, false, &silent);
   MessageRef ping = Ping();
   (void) ping.GetObjectPointer()->AddInt64("tag", 77);
   muted.HandlePing(ping, IPAddressAndPort(IPAddress(0x1234, 0), 5000));
   EXPECT_EQ(0u, muted.GetNumQueuedPongs());
}

namespace {

// Sends (ping) to the discovery group on v1 and collects the pongs.
std::vector<MessageRef> PingAndCollect(const std::vector<MessageRef> & pings, uint32 wanted)
{
   std::vector<MessageRef> pongs;
   const ConstSocketRef sock = CreateUDPSocket();
   if ((BindUDPSocket(sock, 0).IsError())||(SetSocketBlockingEnabled(sock, false).IsError())) return pongs;
   Queue<IPAddressAndPort> groups;
   if ((GetDiscoveryMulticastAddresses(groups).IsError())||(groups.IsEmpty())) return pongs;
   IPAddress group = groups[0].GetIPAddress();
   group.SetInterfaceIndex(if_nametoindex("v1"));

   const uint64 deadline = GetRunTime64() + 10000000;
   uint64 nextSend = 0;
   while((GetRunTime64() < deadline)&&(pongs.size() < wanted))
   {
      if ((pongs.empty())&&(GetRunTime64() >= nextSend))
      {
         // Repeated until the responder has joined the group.
         for (const MessageRef & p : pings)
         {
            std::vector<uint8> flat(p.GetObjectPointer()->FlattenedSize());
            p.GetObjectPointer()->Flatten(flat.data());
            (void) SendDataUDP(sock, flat.data(), (uint32) flat.size(), false, group, DISCOVERY_PORT);
         }
         nextSend = GetRunTime64() + 300000;
      }
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(sock));
      (void) sm.WaitForEvents(GetRunTime64() + 50000);
      uint8 buf[2048];
      int32 n;
      while((n = ReceiveDataUDP(sock, buf, sizeof(buf), false)) > 0)
      {
         MessageRef m = GetMessageFromPool();
         if ((m.GetObjectPointer())&&(m.GetObjectPointer()->Unflatten(buf, (uint32) n).IsOK())) pongs.push_back(m);
      }
   }
   return pongs;
}

int64 Tag(const MessageRef & m)
{
   int64 t = -1;
   (void) m.GetObjectPointer()->FindInt64("tag", 0, t);
   return t;
}

} // anonymous namespace

// A responder and a searcher, each its own process, on the discovery group
// and port: matching pings are answered by unicast, after the master's
// delay, in arrival order, each one; pongs and strangers' pings are not.
TEST(DiscoveryServerSession, ASearcherInAnotherProcessFindsTheResponder)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
      SetLocalSystemName("ShowA");
      SetLocalPortKey(0);
      FindAppropriateMulticastInterfaceIndices(Message(), true, false);

      int fds[2];
      if (pipe(fds) != 0) return 1;
      auto responder = [&]() -> int {
         close(fds[1]);
         FixedMaster master(5000, false);
         ScriptedServer server;
         Ref<DiscoveryServerSession> session(new DiscoveryServerSession(1, false, &master));
         if (server.AddNewSession(session).IsError()) return 10;
         // Runs until the searcher says it is done.
         server.AddStage([&]() {return IsSignalled(fds[0]);});
         const status_t ret = server.Run(20 * 1000000ULL, 5000);
         const bool timedOut = server.TimedOut();
         server.Cleanup();
         return ((ret.IsError())||(timedOut)) ? 11 : 0;
      };
      auto searcher = [&]() -> int {
         close(fds[0]);
         MessageRef first = Ping(), second = Ping(), stranger = Ping(), pong = GetMessageFromPool(DISCOVERY_PONG_WHAT);
         (void) first.GetObjectPointer()->AddString("systemname", "Show*");
         (void) first.GetObjectPointer()->AddInt64("tag", 77);
         (void) second.GetObjectPointer()->AddInt64("tag", 78);
         (void) stranger.GetObjectPointer()->AddString("systemname", "Rehearsal");
         (void) stranger.GetObjectPointer()->AddInt64("tag", 79);
         (void) pong.GetObjectPointer()->AddInt64("tag", 80);
         const std::vector<MessageRef> pongs = PingAndCollect({stranger, pong, first, second}, 2);
         if (write(fds[1], "x", 1) != 1) return 24;
         if (pongs.size() < 2) return 20;
         if (pongs[0].GetObjectPointer()->what != DISCOVERY_PONG_WHAT) return 21;
         if ((Tag(pongs[0]) != 77)||(Tag(pongs[1]) != 78)) return 22;
         String name;
         if ((pongs[0].GetObjectPointer()->FindString("systemname", 0, name).IsError())||(name != "ShowA")) return 23;
         return 0;
      };
      return RunChildren({responder, searcher});
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
