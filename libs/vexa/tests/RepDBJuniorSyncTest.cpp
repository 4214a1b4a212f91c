#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RepDBTestPeer.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

bool Logged(const LogCapture & log, const char * text)
{
   for (const std::string & l : log._lines) if (l.find(text) != std::string::npos) return true;
   return false;
}

// A state-data message as the senior's broadcast carries it.
MessageRef LogState(uint64 seniorState, uint64 first, uint64 last, uint32 checksum, uint64 millis = 0)
{
   MessageRef m = GetMessageFromPool(0);
   for (int64 v : {(int64) seniorState, (int64) first, (int64) last, (int64) checksum, (int64) millis}) (void) m->AddInt64("log", v);
   return m;
}

// Senior applies (n) edits k0..k(n-1) requested by peer (from).
void Edits(Cluster & c, size_t from, int first, int n)
{
   for (int i = first; i < first + n; i++) (void) c.peers[from]->UploadDatabaseUpdateMessage("", SetRequest(("k" + std::to_string(i)).c_str(), std::to_string(i).c_str()), "", "", 0);
}

} // namespace

// Broadcasts arriving out of order: the later one waits in the log, and
// the early ask for the gap is withdrawn before it is ever sent.
TEST(RepDBJuniorSyncTest, OutOfOrderBroadcastsAreAppliedInOrder)
{
   Cluster c({100, 200});
   Edits(c, 0, 0, 3);
   c.hub.Pump(1);                                  // the requests reach the senior: three broadcasts queued
   ASSERT_EQ(3u, c.hub._queue.size());
   std::swap(c.hub._queue[1], c.hub._queue[2]);    // #3 before #2
   c.hub.Pump();
   TestPeer & junior = *c.peers[1];
   EXPECT_EQ(3u, junior.GetCurrentDatabaseStateID(""));
   EXPECT_STREQ("2", junior.Value("k2")->Cstr());
   uint64 now = GetRunTime64();
   c.PulseAll(now);
   EXPECT_EQ(0u, junior.GetEventTally(10));        // ask then cancel before a pulse: nothing sent
   EXPECT_TRUE(c.Converged());
}

// A gap with something newer logged is asked for; the senior answers by
// unicast and the junior walks on.
TEST(RepDBJuniorSyncTest, LostBroadcastIsAskedForAndResent)
{
   Cluster c({100, 200});
   Edits(c, 0, 0, 3);
   c.hub.Pump(1);
   c.hub._queue.erase(c.hub._queue.begin() + 1);   // #2 lost
   c.hub.Pump();
   TestPeer & junior = *c.peers[1];
   EXPECT_EQ(1u, junior.GetCurrentDatabaseStateID(""));
   const RepDBPeer::Database & jdb = *junior.GetDatabase("");
   EXPECT_TRUE(jdb._pendingResendChanges.ContainsKey(2));
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));
   EXPECT_EQ(1u, junior.GetEventTally(10));
   EXPECT_EQ(1u, c.peers[0]->GetEventTally(13));
   EXPECT_GE(c.peers[0]->GetEventTally(9), 1u);
   now += 1000;
   c.PulseAll(now);   // the answered ask is withdrawn at the next pulse
   EXPECT_TRUE(jdb._transactionsOnOrder.IsEmpty());
   EXPECT_EQ(1u, junior.GetEventTally(11));
}

// The window rule: below the senior's log window deltas cannot help, one
// above its maximum they still can.
TEST(RepDBJuniorSyncTest, WindowRuleAsksForACompleteCopy)
{
   struct {uint64 state; uint64 seniorState; bool full;} rows[] = {{5, 12, true}, {13, 13, false}, {12, 12, false}};
   for (const auto & row : rows)
   {
      Cluster c({100, 200});
      RepDBPeer::Database & db = *c.peers[1]->GetDatabase("");
      for (uint64 id = 1; id <= 14; id++) {RepDBTransaction t(REPDB_TRANSACTION_UPDATE, "", "", 100, (uint32) id, 0); (void) db.AcceptDBTransaction(id, t);}
      db._currentDatabaseState = row.state;
      c.hub._queue.clear();
      (void) db.UpdateBroadcastReceived(100, LogState(row.seniorState, 8, 12, db._dbChecksum));
      EXPECT_EQ(row.full, db._waitingForFullFrom == 100) << row.state;
      if (row.full)
      {
         EXPECT_EQ(8u, *db.GetTransactionLog().GetFirstKey());
         EXPECT_EQ(12u, *db.GetTransactionLog().GetLastKey());
         EXPECT_EQ(1u, c.peers[1]->GetEventTally(0));
         ASSERT_FALSE(c.hub._queue.empty());
         EXPECT_EQ((uint32) REPDB_COMMAND_REQUEST_DATABASE, c.hub._queue[0].msg->what);
         EXPECT_EQ(REPDB_NO_STATE, db._stateAtFullResendRequest);   // the window rule does not remember the state
      }
   }
}

// Senior state 0: the local copy is reset without walking back.
TEST(RepDBJuniorSyncTest, SeniorStateZeroResetsTheLocalCopy)
{
   Cluster c({100, 200});
   TestPeer & junior = *c.peers[1];
   RepDBPeer::Database & db = *junior.GetDatabase("");
   (void) junior._content.GetOrPut("")->Put("x", "y");
   db._dbChecksum = junior.CalculateChecksum("");
   db._currentDatabaseState = 7;
   (void) db.UpdateBroadcastReceived(100, LogState(0, 0, 0, 1234));
   EXPECT_EQ(0u, db._currentDatabaseState);
   EXPECT_EQ(nullptr, junior.Value("x"));
   EXPECT_EQ(1234u, db._dbChecksum);
   EXPECT_EQ(1u, junior.GetEventTally(27));
}

// A resend request that lists an ID as wanted and cancelled leaves nothing;
// an ID the senior has trimmed goes out as a NULL transaction, on which a
// junior that needs it resynchronises completely.
TEST(RepDBJuniorSyncTest, ResendRequestsAndNullTransactions)
{
   Cluster c({100, 200}, true, 1);   // the senior keeps only two transactions
   Edits(c, 0, 0, 4);
   c.hub.Pump();
   RepDBPeer::Database & sdb = *c.peers[0]->GetDatabase("");
   MessageRef req = GetMessageFromPool(REPDB_COMMAND_REQUEST_TRANSACTIONS);
   (void) req->AddInt64("tid", 2);
   (void) req->AddInt64("tid", 3);
   (void) req->AddInt64("cai", 3);
   sdb.RequestTransactionsReceived(200, req);
   ASSERT_TRUE(sdb._pendingResends.ContainsKey(200));
   EXPECT_EQ(1u, sdb._pendingResends.Get(200)->GetNumItems());
   EXPECT_EQ(2u, c.peers[0]->GetEventTally(13));
   EXPECT_EQ(1u, c.peers[0]->GetEventTally(14));

   // A list longer than any junior asks for is cut, so that one message
   // cannot make the senior send a flood.
   MessageRef flood = GetMessageFromPool(REPDB_COMMAND_REQUEST_TRANSACTIONS);
   for (int64 i = 0; i < 20000; i++) (void) flood->AddInt64("tid", 1000 + i);
   sdb.RequestTransactionsReceived(300, flood);
   ASSERT_TRUE(sdb._pendingResends.ContainsKey(300));
   EXPECT_EQ(REPDB_MAX_NEW_RESEND_ASKS + 1, sdb._pendingResends.Get(300)->GetNumItems());
   (void) sdb._pendingResends.Remove(300);

   // The junior pretends to be back at state 1 and still missing #2.
   RepDBPeer::Database & jdb = *c.peers[1]->GetDatabase("");
   jdb._currentDatabaseState = 1;
   jdb.RemoveTransaction(2);
   c.hub._queue.clear();
   sdb.DoResends();
   ASSERT_EQ(1u, c.hub._queue.size());
   MessageRef tx;
   ASSERT_TRUE(c.hub._queue[0].msg->FindMessage("", 0, tx).IsOK());
   EXPECT_EQ(0u, tx->GetNumValuesInName("dbt"));   // not logged any more: NULL
   LogCapture log;
   c.hub.Pump();
   EXPECT_TRUE(Logged(log, "Senior peer sent a NULL transaction update #2"));
   EXPECT_EQ(1u, c.peers[1]->_copiesInstalled);   // asked for and installed in the same exchange
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));
}

// With the nerf switch the next step is skipped; the checksum
// postcondition then fails and a complete copy repairs the junior.
TEST(RepDBJuniorSyncTest, ChecksumMismatchBringsACompleteCopy)
{
   Cluster c({100, 200});
   TestPeer & junior = *c.peers[1];
   junior.GetDatabase("")->_nerfNextJuniorUpdate = true;
   LogCapture log;
   Edits(c, 0, 0, 1);
   c.hub.Pump();
   EXPECT_TRUE(Logged(log, "Intentionally nerfed this transaction"));
   EXPECT_EQ(1u, junior.GetEventTally(57));
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));
   EXPECT_EQ(1u, junior._copiesInstalled);
   EXPECT_EQ(1u, junior._loggedDifferences);   // a copy of the state it asked from: differences logged
   EXPECT_STREQ("0", junior.Value("k0")->Cstr());
   EXPECT_EQ(1u, c.peers[0]->GetEventTally(3));

   // With auto-restore off a mismatch only logs and the walk goes on.
   junior.GetDatabase("")->_autoRestoreOnChecksumError = false;
   junior.GetDatabase("")->_nerfNextJuniorUpdate = true;
   Edits(c, 0, 1, 2);
   c.hub.Pump();
   EXPECT_EQ(3u, junior.GetCurrentDatabaseStateID(""));
   EXPECT_TRUE(Logged(log, "Not automatically restoring junior database"));
}

// Undo and redo stacks of a junior follow the transaction types.
TEST(RepDBJuniorSyncTest, JuniorUndoStacksFollowTransactionTypes)
{
   Cluster c({100}, false);
   RepDBPeer::Database & db = *c.peers[0]->GetDatabase("");
   auto ids = [](const RepDBPeer::Database::IDSet & s) {std::vector<uint64> v; for (auto i = s.GetIterator(); i.HasData(); i++) v.push_back(i.GetKey()); return v;};
   db.UpdateJuniorUndoStacks(1, REPDB_TRANSACTION_UPDATE, true);
   db.UpdateJuniorUndoStacks(2, REPDB_TRANSACTION_UPDATE, true);
   db.UpdateJuniorUndoStacks(3, REPDB_TRANSACTION_UNDO, true);
   EXPECT_EQ(std::vector<uint64>({1}), ids(db._undoStack));
   EXPECT_EQ(std::vector<uint64>({3}), ids(db._redoStack));
   db.UpdateJuniorUndoStacks(4, REPDB_TRANSACTION_REDO, true);
   EXPECT_EQ(std::vector<uint64>({1, 4}), ids(db._undoStack));
   EXPECT_TRUE(db._redoStack.IsEmpty());
   db.UpdateJuniorUndoStacks(4, REPDB_TRANSACTION_REDO, false);
   EXPECT_EQ(std::vector<uint64>({1}), ids(db._undoStack));
   EXPECT_EQ(std::vector<uint64>({4}), ids(db._redoStack));
   db.UpdateJuniorUndoStacks(5, REPDB_TRANSACTION_FULL_CONTENT, true);
   EXPECT_TRUE(db._undoStack.IsEmpty());
   EXPECT_TRUE(db._redoStack.IsEmpty());
   LogCapture log;
   db.UpdateJuniorUndoStacks(6, 9, true);
   EXPECT_TRUE(Logged(log, "Unknown transaction type 9"));
}

// A junior out of step for more than a minute resynchronises completely,
// once a minute at most.
TEST(RepDBJuniorSyncTest, SixtySecondRule)
{
   Cluster c({100, 200});
   RepDBPeer::Database & db = *c.peers[1]->GetDatabase("");
   db._seniorDatabaseState = 9;
   const uint64 t = db._lastSynchronizedTime + REPDB_UNSYNCHRONIZED_LIMIT_MICROS;
   db.CheckSynchronizationWarning(t);
   EXPECT_EQ(0u, c.peers[1]->GetEventTally(15));
   LogCapture log;
   db.CheckSynchronizationWarning(t + 1);
   EXPECT_EQ(1u, c.peers[1]->GetEventTally(15));
   EXPECT_EQ(100u, db._waitingForFullFrom);
   EXPECT_TRUE(Logged(log, "has remained unsynchronized for more than 60 seconds, forcing"));
   db.CheckSynchronizationWarning(t + 2);
   EXPECT_EQ(1u, c.peers[1]->GetEventTally(15));
   EXPECT_TRUE(c.peers[0]->ForceResyncToSeniorPeer().IsError());   // never on the senior
}

// An observer with no senior resets to default; a senior showing up makes
// it take a complete copy.
TEST(RepDBJuniorSyncTest, ObserverFollowsTheSeniorComingAndGoing)
{
   Cluster c({100});
   RepDBTestTransport t(c.hub, 0, "obs", "h");
   c.hub.Add(&t);
   SetTestIdentity(900, "obs");
   TestPeer observer(t, false);
   t._peer = &observer;
   ASSERT_TRUE(observer.AboutToAttachToSystem().IsOK());
   ASSERT_TRUE(observer.AttachToSystemCompleted().IsOK());
   Edits(c, 0, 0, 3);
   c.hub.Pump();
   observer.PeerOnlineStatusChanged(100, true, "mod100", 0, 0x801);
   EXPECT_EQ(100u, observer.GetDatabase("")->_waitingForFullFrom);
   uint64 now = GetRunTime64();
   for (int i = 0; i < 4; i++) {now += 250000; c.PulseAll(now); observer.Pulse(PulseNode::PulseArgs(now, now)); c.hub.Pump();}
   EXPECT_EQ(3u, observer.GetCurrentDatabaseStateID(""));
   EXPECT_STREQ("2", observer.Value("k2")->Cstr());

   observer.PeerOnlineStatusChanged(100, false, "mod100", 0, 0x801);
   EXPECT_EQ(nullptr, observer.Value("k2"));
   EXPECT_EQ(0u, observer.GetCurrentDatabaseStateID(""));
}

// The stale branch a former senior left behind: a junior that applied
// transactions the new senior never had walks back and drops them, and
// takes the new senior's transactions under the same IDs.
TEST(RepDBJuniorSyncTest, StaleBranchOfAFormerSeniorIsDropped)
{
   Cluster c({100, 200, 300});
   Edits(c, 2, 0, 2);
   c.hub.Pump();
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));

   // Transaction #3 reaches peer 300 but not peer 200; then the senior dies.
   Edits(c, 0, 100, 1);
   c.hub.Pump(1);
   c.hub._drop = [](const RepDBTestHub::Packet & p) {return p.to == 200;};
   c.hub.Pump();
   c.hub._drop = nullptr;
   EXPECT_EQ(3u, c.peers[2]->GetCurrentDatabaseStateID(""));
   EXPECT_EQ(2u, c.peers[1]->GetCurrentDatabaseStateID(""));
   c.hub.Disconnect(100);
   ASSERT_TRUE(c.peers[1]->IAmTheSeniorPeer());

   // The new senior numbers its own #3 with other content; it reaches peer
   // 300 before any state broadcast of the new senior does.
   LogCapture log;
   Edits(c, 2, 200, 1);
   c.hub.Pump();
   EXPECT_TRUE(Logged(log, "Transaction #3 from senior peer mod200 differs from the one logged here"));
   ASSERT_TRUE(c.Settle(now));
   EXPECT_EQ(nullptr, c.peers[2]->Value("k100"));
   EXPECT_STREQ("200", c.peers[2]->Value("k200")->Cstr());
   EXPECT_EQ(c.peers[1]->GetDatabase("")->GetTransaction(3)->_tag, c.peers[2]->GetDatabase("")->GetTransaction(3)->_tag);
   EXPECT_EQ(0u, c.peers[2]->_copiesInstalled);   // deltas did it, no complete copy
}

// The same, with the new senior's state broadcast first: the junior that is
// ahead walks back with its own undo messages and then drops the branch.
TEST(RepDBJuniorSyncTest, JuniorAheadOfANewSeniorWalksBackAndDropsTheBranch)
{
   Cluster c({100, 200, 300});
   Edits(c, 2, 0, 2);
   c.hub.Pump();
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));
   Edits(c, 0, 100, 1);
   c.hub.Pump(1);
   c.hub._drop = [](const RepDBTestHub::Packet & p) {return p.to == 200;};
   c.hub.Pump();
   c.hub._drop = nullptr;
   c.hub.Disconnect(100);

   now += 250000;
   c.PulseAll(now);   // the new senior announces state 2
   RepDBPeer::Database & db = *c.peers[2]->GetDatabase("");
   EXPECT_EQ(2u, db._currentDatabaseState);
   EXPECT_EQ(nullptr, c.peers[2]->Value("k100"));
   EXPECT_EQ(nullptr, db.GetTransaction(3));
   EXPECT_EQ(1u, c.peers[2]->GetEventTally(29));

   Edits(c, 2, 200, 1);
   c.hub.Pump();
   ASSERT_TRUE(c.Settle(now));
   EXPECT_STREQ("200", c.peers[2]->Value("k200")->Cstr());
   EXPECT_EQ(0u, c.peers[2]->_copiesInstalled);
}

// ---- Failure scenarios with several peers ----

// The senior is killed in the middle of 10,000 edits. Every edit that was
// acknowledged as applied by all juniors survives, and the survivors end
// with equal checksums.
TEST(RepDBScenarioTest, SeniorKilledMidStream)
{
   Cluster c({100, 200, 300, 400});
   TestPeer & requester = *c.peers[3];
   uint64 now = GetRunTime64();
   const int total = 10000, chunk = 100;
   for (int i = 0; i < total; i += chunk)
   {
      if (i == total / 2) c.hub.Disconnect(100);   // killed: what it had queued is lost
      for (int j = i; j < i + chunk; j++)
         (void) requester.UploadDatabaseUpdateMessage("", SetRequest(("k" + std::to_string(j)).c_str(), std::to_string(j).c_str()), "", "", REPDB_UPDATE_FLAG_NOTIFY_JUNIORS_COMPLETE);
      c.hub.Pump();
      now += 250000;
      c.PulseAll(now);
      now += 1000;
      c.PulseAll(now);
   }
   ASSERT_TRUE(c.Settle(now));
   EXPECT_TRUE(c.peers[1]->IAmTheSeniorPeer());
   ASSERT_GT(requester._acknowledged.size(), (size_t) total / 2);

   // Tags count from 1 in upload order: tag t carries key k(t-1).
   std::set<uint32> acknowledged(requester._acknowledged.begin(), requester._acknowledged.end());
   for (size_t p = 1; p < c.peers.size(); p++)
   {
      uint32 missing = 0;
      for (uint32 tag : acknowledged)
      {
         const String * v = c.peers[p]->Value(("k" + std::to_string(tag - 1)).c_str());
         if ((v == nullptr) || (*v != String("%1").Arg(tag - 1))) missing++;
      }
      EXPECT_EQ(0u, missing) << "peer " << c.transports[p]->_peerID;
   }
}

// Half of all broadcasts are lost and neighbouring ones swap places: the
// juniors recover everything by resends.
TEST(RepDBScenarioTest, HalfTheBroadcastsDropped)
{
   Cluster c({100, 200, 300});
   std::mt19937 random(5);
   c.hub._drop = [&random](const RepDBTestHub::Packet & p) {return (p.broadcast) && (random() % 2 == 0);};
   c.hub._reorderBroadcasts = true;
   uint64 now = GetRunTime64();
   for (int i = 0; i < 2000; i += 50)
   {
      Edits(c, 1, i, 50);
      c.hub.Pump();
      now += 250000;
      c.PulseAll(now);
   }
   ASSERT_TRUE(c.Settle(now));
   c.hub._drop = nullptr;
   EXPECT_EQ(2000u, c.peers[2]->GetCurrentDatabaseStateID(""));
   EXPECT_GT(c.peers[2]->GetEventTally(10), 0u);
   EXPECT_STREQ("1999", c.peers[2]->Value("k1999")->Cstr());
}

// A peer cut off from the others becomes a senior of its own and makes an
// edit there; back with the others, it gives up that branch and follows
// the real senior.
TEST(RepDBScenarioTest, IsolatedPeerComesBack)
{
   Cluster c({100, 200, 300, 400});
   uint64 now = GetRunTime64();
   Edits(c, 1, 0, 20);
   c.hub.Pump();
   ASSERT_TRUE(c.Settle(now));

   c.hub.Isolate(300);
   ASSERT_TRUE(c.peers[2]->IAmTheSeniorPeer());
   Edits(c, 2, 1000, 3);   // only the isolated peer sees these
   Edits(c, 1, 20, 30);
   for (int i = 0; i < 5; i++) {now += 250000; c.PulseAll(now); c.peers[2]->Pulse(PulseNode::PulseArgs(now, now)); c.hub.Pump();}
   EXPECT_STREQ("1000", c.peers[2]->Value("k1000")->Cstr());

   c.hub.Reconnect(300);
   Queue<uint32> order;   // the isolated peer was alone: it ranks last now
   for (uint32 id : {100u, 200u, 400u, 300u}) (void) order.AddTail(id);
   for (auto & p : c.peers) p->PeersOrderingChanged(order);
   EXPECT_FALSE(c.peers[2]->IAmTheSeniorPeer());
   ASSERT_TRUE(c.Settle(now));
   EXPECT_EQ(nullptr, c.peers[2]->Value("k1000"));
   EXPECT_STREQ("49", c.peers[2]->Value("k49")->Cstr());
}

// A junior that was down while the log moved on restarts with an empty
// database and catches up with a complete copy; one that was down briefly
// catches up by resends.
TEST(RepDBScenarioTest, RestartedPeerCatchesUp)
{
   Cluster c({100, 200, 300}, true, 4096);
   uint64 now = GetRunTime64();
   Edits(c, 0, 0, 10);
   c.hub.Pump();
   ASSERT_TRUE(c.Settle(now));

   c.hub.Disconnect(300);
   Edits(c, 0, 10, 500);   // far more than the senior's log keeps
   c.hub.Pump();
   c.Restart(2);
   ASSERT_TRUE(c.Settle(now));
   EXPECT_EQ(1u, c.peers[2]->_copiesInstalled);
   EXPECT_STREQ("509", c.peers[2]->Value("k509")->Cstr());

   c.hub.Disconnect(200);
   Edits(c, 0, 600, 5);
   c.hub.Pump();
   c.hub.Reconnect(200);
   ASSERT_TRUE(c.Settle(now));
   EXPECT_EQ(0u, c.peers[1]->_copiesInstalled);
   EXPECT_GT(c.peers[1]->GetEventTally(10), 0u);
}

// ---- Complete copies ----

TEST(RepDBFullCopyTest, SecondRequestReusesAQueuedCopyWhileTheLogReachesIt)
{
   Cluster c({100, 200, 300});
   Edits(c, 0, 0, 2);
   c.hub.Pump();
   RepDBPeer::Database & sdb = *c.peers[0]->GetDatabase("");
   sdb.RequestDatabaseReceived(200);
   ASSERT_EQ(1u, c.hub._queue.size());
   const Message * first = c.hub._queue[0].msg.GetObjectPointer();
   sdb.RequestDatabaseReceived(300);
   ASSERT_EQ(2u, c.hub._queue.size());
   EXPECT_EQ(first, c.hub._queue[1].msg.GetObjectPointer());

   // Once the log no longer reaches back to the queued copy's state, a new one is built.
   sdb.RemoveTransaction(0);
   sdb.RemoveTransaction(1);
   sdb.RemoveTransaction(2);
   Edits(c, 0, 2, 1);
   c.hub.Pump(1);
   sdb.RemoveTransaction(*sdb.GetTransactionLog().GetFirstKey());
   (void) sdb.AcceptDBTransaction(3, RepDBTransaction());
   sdb.RequestDatabaseReceived(300);
   EXPECT_NE(first, c.hub._queue.back().msg.GetObjectPointer());
   int64 state = 0;
   EXPECT_TRUE(c.hub._queue.back().msg->FindInt64("dbs", 0, state).IsOK());
   EXPECT_EQ(3, state);
}

TEST(RepDBFullCopyTest, InstallingCopies)
{
   Cluster c({100, 200});
   TestPeer & junior = *c.peers[1];
   RepDBPeer::Database & db = *junior.GetDatabase("");
   auto copy = [](bool withContent) {
      MessageRef m = GetMessageFromPool(REPDB_COMMAND_SET_DATABASE);
      (void) m->AddInt64("und", 4);
      (void) m->AddInt64("und", 5);
      (void) m->AddInt64("dbs", 5);
      MessageRef content = GetMessageFromPool(0);
      (void) content->AddString("a", "1");
      (void) m->AddInt32("chk", (int32) (1234 + TestPeer::Hash("a", "1")));
      if (withContent) (void) m->AddMessage("dba", content);
      return m;
   };
   LogCapture log;
   junior.MessageReceivedFromPeer(100, copy(true));   // not asked for
   EXPECT_TRUE(Logged(log, "Got unexpected full database from peer"));
   EXPECT_EQ(0u, db._currentDatabaseState);

   db._waitingForFullFrom = 100;
   junior.MessageReceivedFromPeer(100, copy(false));   // no content: error, no longer waiting
   EXPECT_TRUE(Logged(log, "Error getting database [] state from senior peer"));
   EXPECT_EQ(0u, db._waitingForFullFrom);
   EXPECT_EQ(0u, db._currentDatabaseState);

   (void) db._redoStack.Put(9, true);
   db._waitingForFullFrom = 100;
   junior.MessageReceivedFromPeer(100, copy(true));
   EXPECT_EQ(5u, db._currentDatabaseState);
   EXPECT_EQ(2u, db._undoStack.GetNumItems());
   EXPECT_TRUE(db._redoStack.IsEmpty());
   EXPECT_EQ(junior.CalculateChecksum(""), db._dbChecksum);
   EXPECT_EQ(0u, junior._loggedDifferences);   // it had not remembered a state

   // A copy whose checksum disagrees with what it installs is repaired from
   // a recalculation (and nothing pauses the thread).
   junior._skewCopies = true;
   db._waitingForFullFrom = 100;
   junior.MessageReceivedFromPeer(100, copy(true));
   EXPECT_TRUE(Logged(log, "database checksum is wrong"));
   EXPECT_EQ(junior.CalculateChecksum(""), db._dbChecksum);
}

// ---- Consistency check ----

namespace {

// The difference lines the check logs for a senior tree against a junior
// tree (what the peer saves as its local copy).
std::vector<std::string> DiffLines(const Message & senior, const Message & junior, uint32 limit)
{
   struct Peer : public TestPeer
   {
      Peer(IDBNetworkInterface & t, const Message & j) : TestPeer(t), _j(j) {}
      virtual status_t SaveLocalDatabaseToMessage(const String &, MessageRef & ret) const override {*ret = _j; return B_NO_ERROR;}
      const Message & _j;
   };
   RepDBTestHub hub;
   RepDBTestTransport t(hub, 100, "m", "h");
   SetTestIdentity(100, "m");
   Peer p(t, junior);
   LogCapture log;
   p.DefaultLogDiffs("db", senior, limit);
   std::vector<std::string> ret;
   for (const std::string & l : log._lines) if ((l.find("DBCheck") != std::string::npos) || (l.find("limit reached") != std::string::npos)) ret.push_back(l);
   return ret;
}

MessageRef Tree(int subs, const char * value, int items)
{
   MessageRef m = GetMessageFromPool(0);
   for (int i = 0; i < subs; i++) {MessageRef s = GetMessageFromPool(0); (void) s->AddString("v", value); (void) m->AddMessage("F", s);}
   for (int i = 0; i < items; i++) (void) m->AddInt32("n", i);
   return m;
}

} // namespace

TEST(RepDBConsistencyCheckTest, ReportsDifferencesWithPaths)
{
   struct Row {MessageRef senior, junior; uint32 limit; std::vector<std::string> expect;};
   MessageRef typeJunior = Tree(1, "a", 0);
   (void) typeJunior->AddString("n", "x");
   MessageRef onlyJunior = Tree(1, "a", 0);
   (void) onlyJunior->AddBool("extra", true);
   MessageRef rawS = GetMessageFromPool(0), rawJ = GetMessageFromPool(0);
   {
      uint8 a[12], b[12];
      for (int i = 0; i < 12; i++) {a[i] = (uint8) i; b[i] = (uint8) (i + 1);}
      (void) rawS->AddData("r", B_RAW_TYPE, a, 12);
      (void) rawJ->AddData("r", B_RAW_TYPE, b, 12);
   }
   std::vector<Row> rows = {
      {Tree(2, "a", 2), Tree(2, "a", 2), 10, {"Checked 3 message-nodes, 0 inconsistencies"}},
      {Tree(2, "a", 0), Tree(1, "a", 0), 10, {"no matching message for Senior DB at [/F(@1)]", "Checked 2 message-nodes, 1 inconsistencies"}},
      {Tree(1, "a", 1), typeJunior, 10, {"Senior field type [1280265799] didn't match junior field type [1129534546] (counts=1,1) at [/n]", "1 inconsistencies"}},
      {Tree(0, "a", 5), Tree(0, "a", 3), 10, {"Senior field count [5] didn't match junior field count [3]", "1 inconsistencies"}},
      {Tree(0, "a", 3), Tree(0, "a", 5), 10, {"Senior DB had no matching items for Junior DB at [/n]! (seniorLen=3, juniorLen=5)", "1 inconsistencies"}},
      {Tree(1, "a", 0), onlyJunior, 10, {"at [/extra]! (seniorLen=0, juniorLen=1)", "1 inconsistencies"}},
      {Tree(1, "a", 0), Tree(1, "b", 0), 10, {"Junior String (b) didn't match senior String (a) at [/F/v]", "1 inconsistencies"}},
      {rawS, rawJ, 10, {"Junior Data Item (12 bytes: ", "...) didn't match senior Data Item (12 bytes: ", "1 inconsistencies"}},
      {Tree(3, "a", 0), Tree(1, "a", 0), 1, {"at [/F(@1)]", "limit reached", "Checked 2 message-nodes, 1 inconsistencies"}},
   };
   for (size_t r = 0; r < rows.size(); r++)
   {
      const std::vector<std::string> lines = DiffLines(*rows[r].senior, *rows[r].junior, rows[r].limit);
      std::string all;
      for (const std::string & l : lines) all += l;
      for (const std::string & e : rows[r].expect) EXPECT_NE(std::string::npos, all.find(e)) << "row " << r << ": " << all;
      if (r == 8) {EXPECT_EQ(3u, lines.size()) << all;}
   }
}

// A junior whose link to the senior breaks asks again for exactly the
// transactions of the senior's window that it does not hold.
TEST(RepDBJuniorSyncTest, LostLinkToTheSeniorReRequestsTheGaps)
{
   Cluster c({100, 200});
   RepDBPeer::Database & db = *c.peers[1]->GetDatabase("");
   for (uint64 id : {1, 2, 4}) {RepDBTransaction t(REPDB_TRANSACTION_UPDATE, "", "", 100, (uint32) id, 0); (void) db.AcceptDBTransaction(id, t);}
   db._pendingLogWindowMin = 1;
   db._pendingLogWindowMax = 6;
   (void) db._transactionsOnOrder.Put(3, 100);
   db._waitingForFullFrom = 100;
   c.peers[1]->UnicastSessionWasDisconnected(100);
   EXPECT_EQ(0u, db._waitingForFullFrom);
   EXPECT_TRUE(db._transactionsOnOrder.IsEmpty());
   std::vector<uint64> asked;
   for (auto i = db._pendingResendChanges.GetIterator(); i.HasData(); i++) if (i.GetValue()) asked.push_back(i.GetKey());
   EXPECT_EQ(std::vector<uint64>({3, 5, 6}), asked);

   // A link loss to a peer that is neither the senior nor awaited changes nothing.
   db._pendingResendChanges.Clear();
   c.peers[1]->UnicastSessionWasDisconnected(555);
   EXPECT_TRUE(db._pendingResendChanges.IsEmpty());
}

// Requests and transfers that only the senior may handle or send, each
// refused with its tally; a non-senior still answers resend and copy requests.
TEST(RepDBJuniorSyncTest, DispatchRefusesWhatOnlyTheSeniorMayDo)
{
   Cluster c({100, 200, 300});
   TestPeer & junior = *c.peers[1];

   // Broadcasts from a second "senior": two within 5 s give one warning.
   {
      vexa_test::LogCapture log;
      junior.MessageReceivedFromPeer(300, GetMessageFromPool(REPDB_COMMAND_UPDATE_BROADCAST));
      junior.MessageReceivedFromPeer(300, GetMessageFromPool(REPDB_COMMAND_UPDATE_BROADCAST));
      int warnings = 0;
      for (const std::string & l : log._lines) if (l.find("Multiple senior ktestd peers may be present") != std::string::npos) warnings++;
      EXPECT_EQ(1, warnings);
      EXPECT_EQ(2u, junior.GetEventTally(50));
   }

   struct {uint32 what; uint32 from; std::vector<uint32> tallies;} rows[] = {
      {REPDB_COMMAND_UNDO_REQUEST, 300, {48}},
      {REPDB_COMMAND_REDO_REQUEST, 300, {49}},
      {REPDB_COMMAND_REVERT_REQUEST, 300, {47}},
      {REPDB_COMMAND_DELAY_REQUEST, 300, {46}},
      {REPDB_COMMAND_REQUEST_DATABASE, 300, {1, 2, 3}},   // answered all the same
      {REPDB_COMMAND_SET_DATABASE, 300, {6}},             // not from the senior
      {REPDB_COMMAND_UPDATE_BROADCAST, 300, {50}},
   };
   for (const auto & row : rows)
   {
      junior.ClearEventTallies();
      junior.MessageReceivedFromPeer(row.from, GetMessageFromPool(row.what));
      for (uint32 t : row.tallies) EXPECT_EQ(1u, junior.GetEventTally(t)) << row.what << " tally " << t;
   }
}
