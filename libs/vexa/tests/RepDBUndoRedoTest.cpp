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

TestPeer & Senior(Cluster & c) {for (auto & p : c.peers) if (p->IAmTheSeniorPeer()) return *p; return *c.peers[0];}


struct UndoCluster
{
   UndoCluster() : c({100, 200, 300}), now(GetRunTime64()) {EXPECT_TRUE(c.Settle(now));}

   void Set(const char * k, const char * v, const char * label)
   {
      ASSERT_NE((uint32) -1, c.peers[1]->UploadDatabaseUpdateMessage("", SetRequest(k, v), "cli", label, 0));
      ASSERT_TRUE(c.Settle(now));
   }

   Cluster c;
   uint64 now;
};

} // namespace

// Undo reverses down to and including the next labelled transaction; redo
// brings the step back; every peer ends with the senior's state and checksum.
TEST(RepDBUndoRedoTest, LabelledStepsOnEveryPeer)
{
   UndoCluster u;
   u.Set("a", "1", "Set A");
   u.Set("b", "2", "");
   u.Set("c", "3", "Set C");
   TestPeer & senior = Senior(u.c);

   String ul, uc, rl, rc;
   uint64 state = 0;
   ASSERT_TRUE(senior.GetUndoRedoInfo("", ul, uc, rl, rc, state).IsOK());
   EXPECT_STREQ("Set C", ul.Cstr());
   EXPECT_TRUE(rl.IsEmpty());
   EXPECT_TRUE(senior.GetUndoRedoInfo("nope", ul, uc, rl, rc, state).IsError());

   ASSERT_GE(u.c.peers[2]->RequestUndo("", "cli"), 0);
   ASSERT_TRUE(u.c.Settle(u.now));
   for (auto & p : u.c.peers) EXPECT_EQ("a=1,b=2,", vexa_test::ContentText(*p));

   ASSERT_GE(u.c.peers[2]->RequestUndo("", "cli"), 0);        // b (unlabelled) and a together
   ASSERT_TRUE(u.c.Settle(u.now));
   for (auto & p : u.c.peers) EXPECT_EQ("", vexa_test::ContentText(*p));

   ASSERT_GE(u.c.peers[0]->RequestRedo("", "cli"), 0);
   ASSERT_TRUE(u.c.Settle(u.now));
   for (auto & p : u.c.peers) EXPECT_EQ("a=1,", vexa_test::ContentText(*p));
   ASSERT_TRUE(senior.GetUndoRedoInfo("", ul, uc, rl, rc, state).IsOK());
   EXPECT_STREQ("Set A", ul.Cstr());
   EXPECT_STREQ("Set C", rl.Cstr());
   EXPECT_EQ(senior.GetCurrentDatabaseStateID(""), state);
   for (auto & p : u.c.peers) EXPECT_EQ(senior.GetUndoStack("").GetNumItems(), p->GetUndoStack("").GetNumItems());
}

// A request the senior must refuse changes nothing anywhere.
TEST(RepDBUndoRedoTest, RefusedRequestsChangeNothing)
{
   UndoCluster u;
   TestPeer & senior = Senior(u.c);
   const uint64 before = senior.GetCurrentDatabaseStateID("");
   ASSERT_GE(u.c.peers[1]->RequestUndo("", ""), 0);           // empty stack
   ASSERT_TRUE(u.c.Settle(u.now));
   EXPECT_EQ(before, senior.GetCurrentDatabaseStateID(""));

   u.Set("a", "1", "Set A");
   ASSERT_GE(u.c.peers[1]->RequestUndo("", "", before), 0);   // stale view of the state
   ASSERT_TRUE(u.c.Settle(u.now));
   for (auto & p : u.c.peers) EXPECT_EQ("a=1,", vexa_test::ContentText(*p));
   EXPECT_EQ(-1, u.c.peers[1]->RequestRedo("nope", ""));
   EXPECT_EQ(2u, senior.GetEventTally(37) + senior.GetEventTally(39));
}

// When a later part of a step cannot be reversed, the parts already reversed
// are taken back: content, checksum, state and stacks are as before, and no
// peer sees a transaction.
TEST(RepDBUndoRedoTest, AStepIsReversedWholeOrNotAtAll)
{
   UndoCluster u;
   u.Set("a", "1", "Set A");
   u.Set("b", "2", "");
   u.Set("c", "3", "");
   TestPeer & senior = Senior(u.c);
   const uint64 state = senior.GetCurrentDatabaseStateID("");
   const uint32 checksum = senior.GetDatabase("")->_dbChecksum;
   const uint32 undoDepth = senior.GetUndoStack("").GetNumItems();

   senior._failKey = "a";                                    // the last part of the step fails
   ASSERT_GE(u.c.peers[1]->RequestUndo("", ""), 0);
   ASSERT_TRUE(u.c.Settle(u.now));
   EXPECT_EQ(state, senior.GetCurrentDatabaseStateID(""));
   EXPECT_EQ(checksum, senior.GetDatabase("")->_dbChecksum);
   EXPECT_EQ(checksum, senior.CalculateChecksum(""));
   EXPECT_EQ(undoDepth, senior.GetUndoStack("").GetNumItems());
   EXPECT_EQ(0u, senior.GetRedoStack("").GetNumItems());
   for (auto & p : u.c.peers) EXPECT_EQ("a=1,b=2,c=3,", vexa_test::ContentText(*p));

   senior._failKey = "";                                     // the same request now succeeds, reusing the IDs
   ASSERT_GE(u.c.peers[1]->RequestUndo("", ""), 0);
   ASSERT_TRUE(u.c.Settle(u.now));
   EXPECT_EQ(state + 3, senior.GetCurrentDatabaseStateID(""));
   for (auto & p : u.c.peers) EXPECT_EQ("", vexa_test::ContentText(*p));
}
