#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PrivateNetwork.h"
#include "RepDBTestPeer.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/repdb/HeartbeatMonitorSession.h"
#include "vexa/support/ModuleIdentity.h"

using namespace tessel;
using namespace vexa;
using vexa_test::RunInPrivateNetwork;
using vexa_test::VethPair;
using vexa_test::PRIVATE_NETWORK_UNAVAILABLE;

namespace {

const uint16 BASE_PORT = 17002;

HeartbeatInfoRef Record(uint32 id, std::vector<uint32> order = {}, uint32 upTime = 0, uint32 dbValid = 0, uint32 pid = 0, const char * system = "Sys", uint32 portKey = 0)
{
   HeartbeatInfoRef r(new HeartbeatInfo(BASE_PORT, 0, id, pid ? pid : id + 1000, portKey, 0x801, 0, 0, system, String("mod%1").Arg(id), "host"));
   r->_upTimeSeconds = upTime;
   r->_databaseValid = dbValid;
   for (uint32 o : order) (void) r->_peerOrder.AddTail(o);
   return r;
}

// The thread state of peer (localID), with every report to the owner recorded.
struct Monitor
{
   explicit Monitor(uint32 localID)
      : state(localID, localID + 1000, "Sys", "ktestd", BASE_PORT, 1000000000ULL,
              [this](uint32 what, const HeartbeatInfoRef & r) -> status_t {reports.push_back(Text(what) + std::to_string(r->_peerID)); return B_NO_ERROR;}) {}

   static std::string Text(uint32 what)
   {
      switch (what)
      {
         case HEARTBEAT_COMMAND_PEER_ONLINE:   return "on:";
         case HEARTBEAT_COMMAND_PEER_OFFLINE:  return "off:";
         case HEARTBEAT_COMMAND_PEER_ORDERING: return "order:";
         default:                              return "?:";
      }
   }

   void Hear(const HeartbeatInfoRef & r, uint64 now = 1000000000ULL) {state.HandleIncomingHeartbeat(r, IPAddressAndPort(), now);}

   std::vector<uint32> Known() const
   {
      std::vector<uint32> ret;
      for (auto i = state.GetKnownPeers().GetIterator(); i.HasData(); i++) ret.push_back(i.GetKey());
      return ret;
   }

   std::vector<std::string> reports;
   HeartbeatInternalThreadState state;
};

} // namespace

// Peers 5, 9 and 12 that all see each other follow peer 5, the lowest
// peer whose order lists exactly the peers known here.
TEST(HeartbeatMonitorTest, FollowsTheKingMaker)
{
   Monitor m(9);
   m.Hear(Record(9, {}));
   m.Hear(Record(12, {12, 9}));         // sees what we see, and peer 9's order is empty: 12 leads for now
   m.Hear(Record(5, {12, 9}));          // peer 5 does not see itself yet: not king-maker
   EXPECT_EQ(0u, m.state.GetKingMakerPeerID());
   m.Hear(Record(5, {12, 5, 9}));
   EXPECT_EQ(5u, m.state.GetKingMakerPeerID());
   EXPECT_EQ(std::vector<uint32>({12, 5, 9}), m.Known());
   m.Hear(Record(5, {12, 5, 9}));       // the same order again: reported once
   m.Hear(Record(12, {12, 5, 9}));      // not the king-maker: no ordering report
   int orders = 0;
   for (const std::string & r : m.reports) if (r == "order:5") orders++;
   EXPECT_EQ(1, orders);
   EXPECT_EQ(std::vector<std::string>({"on:9", "on:12", "order:12", "on:5", "order:5"}), m.reports);

   // A fourth peer seen here but not by peer 5 stops it from qualifying.
   m.Hear(Record(30, {}));
   EXPECT_EQ(0u, m.state.GetKingMakerPeerID());
}

// Records of another system, or with a port-key override byte, never get a
// table entry.
TEST(HeartbeatMonitorTest, ForeignRecordsTakeNoPlace)
{
   Monitor m(9);
   m.Hear(Record(3, {}, 0, 0, 0, "Other"));
   m.Hear(Record(4, {}, 0, 0, 0, "Sys", 0x01));
   EXPECT_TRUE(m.Known().empty());
   EXPECT_TRUE(m.reports.empty());
}

// A restarted peer (new process ID) is reported offline with its old record,
// then online with the new one; a duplicate serial number is logged.
TEST(HeartbeatMonitorTest, ChangedIdentityAndDuplicateSerial)
{
   Monitor m(9);
   m.Hear(Record(12, {}, 0, 0, 111));
   m.Hear(Record(12, {}, 7, 1, 111));   // only transient fields changed
   EXPECT_EQ(std::vector<std::string>({"on:12"}), m.reports);
   vexa_test::LogCapture log;
   m.Hear(Record(12, {}, 0, 0, 222));
   EXPECT_EQ(std::vector<std::string>({"on:12", "off:12", "on:12"}), m.reports);
   m.Hear(Record(9, {}, 0, 0, 4242));   // our own ID from another process
   m.Hear(Record(9, {}, 0, 0, 4242));
   int dupLines = 0, changedLines = 0;
   for (const std::string & l : log._lines)
   {
      if (l.find("Duplicate serial number detected") != std::string::npos) dupLines++;
      if (l.find("peer info changed") != std::string::npos) changedLines++;
   }
   EXPECT_EQ(1, dupLines);   // at most once per 5 s
   EXPECT_GE(changedLines, 1);
}

// Silence for 5 s makes a peer go offline; alone again, the up-time restarts.
TEST(HeartbeatMonitorTest, SilentPeersExpire)
{
   Monitor m(9);
   const uint64 t0 = 2000000000ULL;
   m.Hear(Record(9), t0);
   m.Hear(Record(12), t0 + 1000000);
   EXPECT_EQ(t0 + HEARTBEAT_EXPIRATION_MICROS, m.state._nextExpiryCheckTime);
   m.Hear(Record(9), t0 + 4000000);
   m.state.CheckExpirations(t0 + HEARTBEAT_EXPIRATION_MICROS);          // nobody is due yet
   EXPECT_EQ(std::vector<uint32>({9, 12}), m.Known());
   m.state.CheckExpirations(t0 + 1000000 + HEARTBEAT_EXPIRATION_MICROS);
   EXPECT_EQ(std::vector<uint32>({9}), m.Known());
   EXPECT_EQ("off:12", m.reports.back());
   EXPECT_EQ(t0 + 1000000 + HEARTBEAT_EXPIRATION_MICROS, m.state._aloneSince);
   EXPECT_EQ(t0 + 4000000 + HEARTBEAT_EXPIRATION_MICROS, m.state._nextExpiryCheckTime);
}

// A newcomer with a valid database and a longer up-time ranks before the
// peers it outranks, and after every peer with an equal key.
TEST(HeartbeatMonitorTest, NewcomersRankBySeniorityKey)
{
   Monitor m(1);
   m.Hear(Record(10, {}, 100, 1));
   m.Hear(Record(20, {}, 50, 0));
   m.Hear(Record(30, {}, 100, 1));   // equal to peer 10: after it
   m.Hear(Record(40, {}, 5, 1));     // valid database beats a longer up-time without one
   m.Hear(Record(50, {}, 999, 1));
   EXPECT_EQ(std::vector<uint32>({50, 10, 30, 40, 20}), m.Known());
}

// Datagrams: a "udpO" message is read; the heartbeat daemon's combined
// datagram yields only the first section of our base port; a datagram cut
// to the read buffer is dropped.
TEST(HeartbeatMonitorTest, Datagrams)
{
   Monitor m(9);
   ByteBufferRef plain = m.state.CreateHeartbeatInfoBuffer(*Record(12));
   ASSERT_TRUE(plain);
   m.state.HandleDatagram(plain->GetBuffer(), plain->GetNumBytes(), IPAddressAndPort(), 1000000000ULL);
   EXPECT_EQ(std::vector<uint32>({12}), m.Known());

   // Combined: a section of another base port, then two of ours.
   m.state._heartbeatDaemonMode = true;
   std::vector<uint8> sections;
   auto addSection = [&sections](HeartbeatInfoRef r) {
      std::vector<uint8> flat(r->FlattenedSize());
      r->Flatten(flat.data());
      const uint32 n = (uint32) flat.size();
      for (int i = 0; i < 4; i++) sections.push_back((uint8) (n >> (8 * i)));
      sections.insert(sections.end(), flat.begin(), flat.end());
   };
   HeartbeatInfoRef otherPort = Record(77);
   otherPort->_basePort = BASE_PORT + 1;
   addSection(otherPort);
   addSection(Record(20));
   addSection(Record(21));
   ByteBufferRef packed = DeflateByteBuffer(sections.data(), (uint32) sections.size(), 6);
   ASSERT_TRUE(packed);
   std::vector<uint8> datagram = {0x74, 0x72, 0x48, 0x43};
   datagram.insert(datagram.end(), packed->GetBuffer(), packed->GetBuffer() + packed->GetNumBytes());
   m.state.HandleDatagram(datagram.data(), (uint32) datagram.size(), IPAddressAndPort(), 1000000000ULL);
   EXPECT_EQ(std::vector<uint32>({12, 20}), m.Known());

   // A record whose order makes the datagram longer than the read buffer.
   m.state._heartbeatDaemonMode = false;
   std::vector<uint32> longOrder(600, 3);
   ByteBufferRef big = m.state.CreateHeartbeatInfoBuffer(*Record(40, longOrder));
   ASSERT_GT(big->GetNumBytes(), HEARTBEAT_MAX_DATAGRAM_BYTES);
   vexa_test::LogCapture log;
   m.state.HandleDatagram(big->GetBuffer(), HEARTBEAT_MAX_DATAGRAM_BYTES, IPAddressAndPort(), 1000000000ULL);
   EXPECT_EQ(std::vector<uint32>({12, 20}), m.Known());
}

// ---- The session and its thread, over real multicast in a private network ----

namespace {

// Stands in for the transport: one peer, a local record, and the change
// messages collected.
class Owner : public IHeartbeatMonitorOwner
{
public:
   Owner(RepDBPeer & peer, uint32 id) : _peer(peer), _local(BASE_PORT, 0, id, GetLocalProcessID(), 0, 0x801, 0, 0, "Demo", String("mod%1").Arg(id), "host") {}

   virtual RepDBPeer * GetHeartbeatPeer() const override {return &_peer;}
   virtual void MessageReceivedFromHeartbeatMonitor(const MessageRef & msg) override
   {
      HeartbeatInfoRef r = GetHeartbeatInfoFromMessage(*msg);
      if (!r) return;
      if (msg->what == HEARTBEAT_COMMAND_PEER_ONLINE) _online.insert(r->_peerID);
      if ((msg->what == HEARTBEAT_COMMAND_PEER_ORDERING) && (r->_peerOrder.GetNumItems() == 2)) _ordered = true;
   }
   virtual HeartbeatInfo & GetLocalHeartbeatInfo() override {return _local;}
   virtual bool IsSendingHeartbeats() const override {return true;}
   virtual uint64 GetPeerListStartTime() const override {return 0;}
   virtual bool IsPrimaryDatabaseStateValid() const override {return false;}

   RepDBPeer & _peer;
   HeartbeatInfo _local;
   std::set<uint32> _online;
   bool _ordered = false;
};

int RunOnePeer(uint32 id)
{
   vexa_test::SetTestIdentity(id, String("mod%1").Arg(id).Cstr());
   SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
   SetLocalSystemName("Demo");
   SetLocalPortKey(0);
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);

   vexa_test::RepDBTestHub hub;
   vexa_test::RepDBTestTransport transport(hub, id, "m", "h");
   vexa_test::TestPeer peer(transport);
   Owner owner(peer, id);
   ScriptedServer server;
   Ref<HeartbeatMonitorSession> session(new HeartbeatMonitorSession(&owner, false, BASE_PORT));
   if (server.AddNewSession(session).IsError()) return 1;
   server.AddStage([&owner]() {return (owner._online.size() == 2) && (owner._ordered);});
   (void) server.Run(15000000, 100000);
   server.Cleanup();
   if ((owner._online.size() != 2) || (!owner._ordered)) fprintf(stderr, "peer %u heard %zu peers, ordered=%i\n", id, owner._online.size(), owner._ordered);
   return ((owner._online.size() == 2) && (owner._ordered)) ? 0 : 2;
}

} // namespace

// Two peers in two processes find each other by their heartbeats, each
// hears itself, and both settle on one ordering.
TEST(HeartbeatMonitorSessionTest, TwoPeersFindEachOther)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      return vexa_test::RunChildren({[]() {return RunOnePeer(100);}, []() {return RunOnePeer(200);}});
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
