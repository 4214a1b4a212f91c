#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PrivateNetwork.h"
#include "RepDBTestPeer.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/mcast/MulticastUDPDataIO.h"
#include "vexa/repdb/TCPUDPNetworkInterface.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

using namespace tessel;
using namespace vexa;
using vexa_test::PRIVATE_NETWORK_UNAVAILABLE;
using vexa_test::RunInPrivateNetwork;
using vexa_test::TestPeer;
using vexa_test::VethPair;

namespace {

const uint16 BASE_PORT = 17005;

// The interface with a string-table peer of its own.
class TestInterface : public TCPUDPNetworkInterface
{
public:
   TestInterface() : TCPUDPNetworkInterface(BASE_PORT) {/* empty */}

   virtual Ref<RepDBPeer> CreateAndAttachPeer() override
   {
      _testPeer = new TestPeer(*this);
      Ref<RepDBPeer> ret(_testPeer);
      return (AddNewSession(ret).IsOK()) ? ret : Ref<RepDBPeer>();
   }

   // Hands a multicast message to the interface as the network thread would.
   void Deliver(const MessageRef & msg) {MessageReceivedFromGateway(msg, nullptr);}

   TestPeer * _testPeer = nullptr;
};

} // namespace

TEST(TCPUDPNetworkInterfaceTest, MulticastMagicFollowsThePerSystemPort)
{
   EXPECT_EQ(0xFFFFBD92u, GetRepDBMulticastMagic(17005, 0));
   EXPECT_EQ((uint32) (0xFFFF0000 | (~(uint32) GetPerSystemPort(17002, MakePortKey(2, 0)) & 0xFFFF)), GetRepDBMulticastMagic(17002, MakePortKey(2, 0)));
}

TEST(TCPUDPNetworkInterfaceTest, WithoutAPeerNothingIsSent)
{
   TestInterface iface;
   EXPECT_TRUE(iface.SendBroadcastMessage(GetMessageFromPool(1), false).IsError());
   EXPECT_TRUE(iface.SendUnicastMessage(5, GetMessageFromPool(1)).IsError());
   EXPECT_FALSE(iface.TextCommandReceived("print peers"));
   EXPECT_FALSE(iface.IsReadyForTextCommands());
}

TEST(TCPUDPNetworkInterfaceTest, DeafnessLevels)
{
   TestInterface iface;
   const struct {const char * text; bool ok; uint32 level;} cases[] = {
      {"set deafness 250", true,  100},
      {"set deafness all", false, 100},   // no digit: nothing changes
      {"set deafness 30",  true,  30},
      {"set deafness 0",   true,  0},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(c.ok, iface.TextCommandReceived(c.text)) << c.text;
      EXPECT_EQ(c.level, iface.GetDeafness()) << c.text;
   }
}

// ---- several peer processes on one private network ----

namespace {

// What one peer process does: attach, upload its own key through the senior
// (unicast), wait until every peer's key is there, and, when it is the
// senior, leave; the others then elect a new senior, each uploads a second
// key, and they converge again.
int RunPeerProcess(uint32 id, uint32 numPeers)
{
   vexa_test::SetTestIdentity(id, String("mod%1").Arg(id).Cstr());
   SetLocalPortKey(0);
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);

   ScriptedServer server;
   Ref<TestInterface> iface(new TestInterface);
   if (server.AddNewSession(iface).IsError()) {fprintf(stderr, "peer %u: attach failed\n", id); return 1;}
   TestPeer * peer = iface->_testPeer;

   auto hasKeys = [peer](const std::vector<std::string> & keys) {for (const auto & k : keys) if (peer->Value(k.c_str()) == nullptr) return false; return true;};
   std::vector<std::string> firstKeys;
   for (uint32 i = 1; i <= numPeers; i++) firstKeys.push_back("a" + std::to_string(i * 100));

   bool wasSenior = false;
   uint32 oldSenior = 0;
   uint64 leaveAt = 0;
   std::vector<std::string> secondKeys;
   server.AddStage([&]() {return (peer->IsAttached()) && (peer->GetPeerTable().GetNumItems() == numPeers) && (peer->IsSeniorKnown());});
   // A request that reaches a peer which does not yet know it is the senior
   // is dropped (the requester learns that only from the missing result), so
   // an upload whose key has not shown up after a while is sent again.
   uint64 uploadedAt = 0;
   auto upload = [&](const std::string & key) {
      if (peer->Value(key.c_str())) return true;
      if (GetRunTime64() < uploadedAt + 2000000) return false;
      if (peer->UploadDatabaseUpdateMessage("", vexa_test::SetRequest(key.c_str(), "1"), "", "", 0) != (uint32) -1) uploadedAt = GetRunTime64();
      return false;
   };
   server.AddStage([&]() {(void) upload("a" + std::to_string(id)); return true;});
   server.AddStage([&]() {
      if (!upload("a" + std::to_string(id))) return false;
      if ((!hasKeys(firstKeys)) || (!peer->IsDatabaseSynchronized(""))) return false;
      wasSenior = peer->IAmTheSeniorPeer();
      oldSenior = peer->GetSeniorPeerID();
      leaveAt = GetRunTime64() + 1500000;   // lets the juniors hear the last update
      return true;
   });
   // The senior leaves a moment after converging; the others go on.
   server.AddStage([&]() {
      if (!wasSenior) {for (uint32 i = 1; i <= numPeers; i++) if (i * 100 != oldSenior) secondKeys.push_back("b" + std::to_string(i * 100)); return true;}
      if (GetRunTime64() >= leaveAt) server.EndServer();
      return false;
   });
   server.AddStage([&]() {return (peer->GetPeerTable().GetNumItems() == numPeers - 1) && (peer->IsSeniorKnown()) && (peer->GetSeniorPeerID() != oldSenior);});
   server.AddStage([&]() {uploadedAt = 0; (void) upload("b" + std::to_string(id)); return true;});
   server.AddStage([&]() {return (upload("b" + std::to_string(id))) && (hasKeys(firstKeys)) && (hasKeys(secondKeys)) && (peer->IsDatabaseSynchronized("")) && (peer->GetCurrentDatabaseStateID("") == peer->GetSeniorDatabaseStateID(""));});
   server.AddStage([&]() {leaveAt = GetRunTime64() + 1500000; return true;});
   server.AddStage([&]() {return GetRunTime64() >= leaveAt;});
   (void) server.Run(60000000, 100000);
   if ((wasSenior) && (!server.TimedOut()) && (server.GetStageIndex() == 3)) {server.Cleanup(); return 0;}
   const bool ok = (server.GetStageIndex() == 9);
   if (!ok)
   {
      const Hashtable<String, String> * c = peer->_content.Get("");
      fprintf(stderr, "peer %u senior=%u keys=%u state=%llu\n", id, peer->GetSeniorPeerID(), c ? c->GetNumItems() : 0, (unsigned long long) peer->GetCurrentDatabaseStateID(""));
      for (auto i = iface->GetKnownPeers().GetIterator(); i.HasData(); i++) fprintf(stderr, "  known %u at %s port %u\n", i.GetKey(), i.GetValue()->_sourceAddress.ToString().Cstr(), i.GetValue()->_unicastPort);
   }
   if (!ok) fprintf(stderr, "peer %u stopped at stage %zu (peers %u)\n", id, server.GetStageIndex(), peer->GetPeerTable().GetNumItems());
   server.Cleanup();
   return ok ? 0 : 4;
}

// A bystander on the same network: sees heartbeats on the base port + 64 and
// tunnel-framed replication traffic on the base port itself.
int WatchTheWire()
{
   vexa_test::SetTestIdentity(999, "watcher");
   SetLocalPortKey(0);
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);
   UDPSocketDataIORef hb = CreateMulticastUDPDataIO("watch-hb", CreateUDPSocket(), BASE_PORT + 64, true, 0);
   UDPSocketDataIORef rep = CreateMulticastUDPDataIO("watch-rep", CreateUDPSocket(), BASE_PORT, true, 0);
   if ((!hb) || (!rep)) return 5;
   bool sawHeartbeat = false, sawTunnel = false;
   uint8 buf[4096];
   const uint64 deadline = GetRunTime64() + 30000000;
   while (((!sawHeartbeat) || (!sawTunnel)) && (GetRunTime64() < deadline))
   {
      IPAddressAndPort from;
      int32 r = hb->ReadFrom(buf, sizeof(buf), from);
      if (r > 0) {Message m; if ((m.Unflatten(buf, (uint32) r).IsOK()) && (m.what == UDP_COMMAND_HEARTBEAT) && (GetHeartbeatInfoFromMessage(m))) sawHeartbeat = true;}
      r = rep->ReadFrom(buf, sizeof(buf), from);
      if ((r >= 24) && ((buf[0] | (buf[1] << 8) | (buf[2] << 16) | ((uint32) buf[3] << 24)) == GetRepDBMulticastMagic(BASE_PORT, 0))) sawTunnel = true;
      if (r <= 0) (void) Snooze64(10000);   // poll: both sockets are non-blocking
   }
   if (!sawHeartbeat) fprintf(stderr, "no heartbeat seen on port %u\n", BASE_PORT + 64);
   if (!sawTunnel) fprintf(stderr, "no replication datagram seen on port %u\n", BASE_PORT);
   return (sawHeartbeat && sawTunnel) ? 0 : 6;
}

} // namespace

// Three peer processes replicate through a senior, the senior leaves, the
// other two elect a new one and keep replicating; a bystander sees their
// heartbeats and replication datagrams on the expected ports.
TEST(TCPUDPNetworkInterfaceTest, PeersReplicateElectAndFailOver)
{
   // Every process shares the one namespace: their TCP links to each other's
   // link-local addresses are delivered locally, through the loopback device.
   std::vector<std::string> setup = VethPair("v0", "v1");
   setup.push_back("ip link set lo up");
   const int result = RunInPrivateNetwork(setup, []() -> int {
      return vexa_test::RunChildren({[]() {return RunPeerProcess(100, 3);}, []() {return RunPeerProcess(200, 3);}, []() {return RunPeerProcess(300, 3);}, WatchTheWire});
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
