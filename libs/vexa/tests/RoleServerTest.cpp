#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RepDBTestPeer.h"
#include "tessel/system/SetupSystem.h"
#include "vexa/repdb/RoleServer.h"
#include "vexa/support/ModuleIdentity.h"

using namespace tessel;
using namespace vexa;

namespace {

std::vector<int32> V(const Queue<int32> & q) {std::vector<int32> r; for (uint32 i = 0; i < q.GetNumItems(); i++) r.push_back(q[i]); return r;}
Queue<int32> Q(const std::vector<int32> & v) {Queue<int32> q; for (int32 x : v) (void) q.AddTail(x); return q;}

const char * NAMES[] = {"A", "B", "C"};

class TestRolePeer : public RoleDBPeer
{
public:
   explicit TestRolePeer(IDBNetworkInterface & t) : RoleDBPeer("ktestd", t, true) {}
   virtual status_t AboutToAttachToSystem() override {return B_NO_ERROR;}
   virtual uint32 CalculateChecksum(const String &) const override {return 0;}
   virtual void PrintDatabase(const String &, const String &) const override {}
   virtual void ResetLocalDatabase(const String &, uint32 & c) override {c = 0;}
   virtual status_t UpdateSeniorDatabase(const String &, uint32 &, const MessageRef &, MessageRef &, MessageRef &, uint32, const String &, uint32, String &) override {return B_ERROR;}
   virtual status_t UpdateJuniorDatabase(const String &, uint32 &, const ConstMessageRef &, uint32, const String &, uint32) override {return B_ERROR;}
   virtual status_t SetLocalDatabaseFromMessage(const String &, uint32 &, const MessageRef &, bool) override {return B_ERROR;}
   virtual status_t SaveLocalDatabaseToMessage(const String &, MessageRef &) const override {return B_NO_ERROR;}
   virtual void RoleIDsChanged(const Queue<int32> & o, const Queue<int32> & n) override {_changes.push_back(RolesToString(o, nullptr, 0).Cstr() + std::string("->") + RolesToString(n, nullptr, 0).Cstr());}
   std::vector<std::string> _changes;
};

} // namespace

TEST(RoleTextTest, ParseAndFormat)
{
   EXPECT_EQ(std::vector<int32>({3, 5, 0, 7}), V(StringToRoles("3,5,,x, 7", nullptr, 0)));
   EXPECT_EQ(std::vector<int32>({2, -1, 0}), V(StringToRoles("a-3,C-1,Z-4", NAMES, 3)));
   EXPECT_EQ(std::vector<int32>({-1, -1, -1}), V(StringToRoles("", NAMES, 3)));

   EXPECT_STREQ("A-3,C-1", RolesToString(Q({2, -1, 0}), NAMES, 3).Cstr());
   EXPECT_STREQ("3,5", RolesToString(Q({3, 5}), nullptr, 0).Cstr());
   EXPECT_STREQ("-2", RolesToString(Q({-2}), nullptr, 0).Cstr());
   EXPECT_STREQ("standby", RolesToString(Q({-1, -1, -1}), NAMES, 3).Cstr());
   EXPECT_STREQ("B-2,4", RolesToString(Q({-1, 1, -1, 4}), NAMES, 3).Cstr());   // past the table: plain numbers
}

TEST(RoleDBPeerTest, RoleCommands)
{
   vexa_test::RepDBTestHub hub;
   vexa_test::RepDBTestTransport t(hub, 100, "m", "h");
   vexa_test::SetTestIdentity(100, "m");
   TestRolePeer peer(t);

   peer.SetRoleIDs(Q({}));                                   // same list: nothing
   EXPECT_TRUE(peer.TextCommandReceived("set roles 1,2"));
   EXPECT_TRUE(peer.TextCommandReceived("set roles -1"));
   EXPECT_TRUE(peer.TextCommandReceived("set roles -1"));    // unchanged: no report
   EXPECT_EQ(std::vector<std::string>({"->1,2", "1,2->-1"}), peer._changes);
   EXPECT_TRUE(peer.TextCommandReceived("printroles"));

   SetShouldIgnoreRoleChanges(true);
   EXPECT_TRUE(peer.TextCommandReceived("set roles 5"));
   SetShouldIgnoreRoleChanges(false);
   EXPECT_EQ(std::vector<int32>({-1}), V(peer.GetRoleIDs()));
}

namespace {

class VetoingRoleServer : public RoleServer
{
public:
   VetoingRoleServer() : RoleServer("ktestd", 0, MessageRef()) {}
   virtual Ref<RoleDBPeer> CreateAndAttachRoleDBPeer(IDBNetworkInterface &) override {return Ref<RoleDBPeer>();}
   virtual bool FilterLogEntryBeforePosting(VexaLogEntry &) const override {return false;}
};

} // namespace

// Only lines logged on the main thread consult the role server (and through it
// the peer); other threads never touch it, so their lines always go up.
TEST(RoleServerLogUploadSessionTest, OnlyTheMainThreadConsultsTheRoleServer)
{
   CompleteSetupSystem css;
   VetoingRoleServer server;
   RoleServerLogUploadSession session(server.GetSourceName(), &server);
   VexaLogEntry entry;
   EXPECT_FALSE(session.FilterLogEntryBeforePosting(entry));

   bool fromOtherThread = false;
   std::thread t([&]() {VexaLogEntry e; fromOtherThread = session.FilterLogEntryBeforePosting(e);});
   t.join();
   EXPECT_TRUE(fromOtherThread);

   RoleServerLogUploadSession orphan(server.GetSourceName(), nullptr);
   EXPECT_TRUE(orphan.FilterLogEntryBeforePosting(entry));
}
