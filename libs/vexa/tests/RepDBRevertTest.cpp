#include <gtest/gtest.h>

#include <string>

#include "RepDBTestPeer.h"
#include "tessel/system/TimeUtilityFunctions.h"

using namespace tessel;
using namespace vexa;
using vexa_test::Cluster;
using vexa_test::SetRequest;
using vexa_test::TestPeer;

namespace {


struct RevertCluster
{
   RevertCluster() : c({100, 200, 300}), now(GetRunTime64())
   {
      EXPECT_TRUE(c.Settle(now));
      for (auto & p : c.peers) if (p->IAmTheSeniorPeer()) senior = p.get();
      junior = (senior == c.peers[1].get()) ? c.peers[2].get() : c.peers[1].get();
      tagA = Set("a", "1", "Set A");
      tagB = Set("b", "2", "");
      tagC = Set("c", "3", "Set C");
   }

   uint32 Set(const char * k, const char * v, const char * label)
   {
      const uint32 tag = junior->UploadDatabaseUpdateMessage("", SetRequest(k, v), "cli", label, 0);
      EXPECT_NE((uint32) -1, tag);
      EXPECT_TRUE(c.Settle(now));
      return tag;
   }

   void ExpectEverywhere(const std::string & content)
   {
      for (auto & p : c.peers) EXPECT_EQ(content, vexa_test::ContentText(*p)) << p->GetLocalPeerID();
   }

   Cluster c;
   uint64 now;
   TestPeer * senior = nullptr;
   TestPeer * junior = nullptr;
   uint32 tagA = 0, tagB = 0, tagC = 0;
};

} // namespace

// Reverts to a tagged state (with and without an offset) reach every peer
// with equal state and checksum; a matching revert records its target as an
// equivalent state.
TEST(RepDBRevertTest, RevertsReachEveryPeer)
{
   RevertCluster r;
   const uint64 stateA = r.senior->GetCurrentDatabaseStateID("") - 2;

   ASSERT_GE(r.c.peers[0]->RevertToTaggedRevision("", "cli", r.junior->GetLocalPeerID(), r.tagA, 0), 0);
   ASSERT_TRUE(r.c.Settle(r.now));
   r.ExpectEverywhere("a=1,");
   const RepDBTransaction * t = r.senior->GetDatabase("")->GetTransaction(r.senior->GetCurrentDatabaseStateID(""));
   ASSERT_NE(nullptr, t);
   ASSERT_NE(nullptr, t->GetEquivalentStateIDs());
   EXPECT_TRUE(t->GetEquivalentStateIDs()->ContainsKey(stateA));
   EXPECT_STREQ("Set A", t->_label.Cstr());

   ASSERT_GE(r.junior->RevertToTaggedRevision("", "", r.junior->GetLocalPeerID(), r.tagA, 1), 0);   // one past A: a and b
   ASSERT_TRUE(r.c.Settle(r.now));
   r.ExpectEverywhere("a=1,b=2,");

   ASSERT_GE(r.junior->RevertToTaggedRevision("", "", r.junior->GetLocalPeerID(), r.tagC, 0), 0);
   ASSERT_TRUE(r.c.Settle(r.now));
   r.ExpectEverywhere("a=1,b=2,c=3,");

   // Unknown tags and offsets past the log change nothing.
   const uint64 before = r.senior->GetCurrentDatabaseStateID("");
   ASSERT_GE(r.junior->RevertToTaggedRevision("", "", r.junior->GetLocalPeerID(), 999, 0), 0);
   ASSERT_GE(r.junior->RevertToTaggedRevision("", "", r.junior->GetLocalPeerID(), r.tagA, -50), 0);
   ASSERT_TRUE(r.c.Settle(r.now));
   EXPECT_EQ(before, r.senior->GetCurrentDatabaseStateID(""));
   EXPECT_EQ(2u, r.senior->GetEventTally(35));
   EXPECT_EQ(-1, r.junior->RevertToTaggedRevision("nope", "", 1, 1, 0));
}

// When the reverted content does not match the target's checksum the new
// state is not recorded as equivalent to the target.
TEST(RepDBRevertTest, MismatchRecordsNoEquivalence)
{
   RevertCluster r;
   const uint64 stateA = r.senior->GetCurrentDatabaseStateID("") - 2;
   RepDBTransaction * target = r.senior->GetDatabase("")->_transactionLog.Get(stateA);
   ASSERT_NE(nullptr, target);
   target->_checksumAfter++;   // as if the stored state's content differed

   ASSERT_GE(r.junior->RevertToTaggedRevision("", "", r.junior->GetLocalPeerID(), r.tagA, 0), 0);
   ASSERT_TRUE(r.c.Settle(r.now));
   r.ExpectEverywhere("a=1,");
   const RepDBTransaction * t = r.senior->GetDatabase("")->GetTransaction(r.senior->GetCurrentDatabaseStateID(""));
   ASSERT_NE(nullptr, t);
   EXPECT_TRUE((t->GetEquivalentStateIDs() == nullptr) || (!t->GetEquivalentStateIDs()->ContainsKey(stateA)));
}

// A revert that fails part-way leaves content, checksum, state and stacks as
// they were, on the senior and everywhere else.
TEST(RepDBRevertTest, AFailedRevertChangesNothing)
{
   RevertCluster r;
   const uint64 state = r.senior->GetCurrentDatabaseStateID("");
   const uint32 checksum = r.senior->GetDatabase("")->_dbChecksum;
   const uint32 undoDepth = r.senior->GetUndoStack("").GetNumItems();

   r.senior->_failKey = "a";   // the path back to the start undoes c, b, then a: the last step fails
   ASSERT_GE(r.junior->RevertToTaggedRevision("", "", r.junior->GetLocalPeerID(), r.tagA, -1), 0);
   ASSERT_TRUE(r.c.Settle(r.now));
   EXPECT_EQ(state, r.senior->GetCurrentDatabaseStateID(""));
   EXPECT_EQ(checksum, r.senior->GetDatabase("")->_dbChecksum);
   EXPECT_EQ(checksum, r.senior->CalculateChecksum(""));
   EXPECT_EQ(undoDepth, r.senior->GetUndoStack("").GetNumItems());
   r.ExpectEverywhere("a=1,b=2,c=3,");
}
