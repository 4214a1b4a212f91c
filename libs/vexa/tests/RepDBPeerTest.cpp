#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RepDBTestPeer.h"
#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/repdb/RepDBPeer.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

RepDBTransaction MakeTx(uint32 origin, uint32 tag, const char * label, uint32 doBytes, uint32 undoBytes, uint16 millis, RepDBPeer::Database & db)
{
   RepDBTransaction t(REPDB_TRANSACTION_UPDATE, "c", label, origin, tag, 0);
   std::vector<uint8> d(doBytes, 1), u(undoBytes, 2);
   ConstByteBufferRef dbuf = doBytes ? ConstByteBufferRef(GetByteBufferFromPool(doBytes, d.data())) : ConstByteBufferRef();
   ConstByteBufferRef ubuf = undoBytes ? ConstByteBufferRef(GetByteBufferFromPool(undoBytes, u.data())) : ConstByteBufferRef();
   t.SetSeniorOperationResults(1, 2, millis, dbuf, ubuf, db._transactionLogSize, db._transactionLogMillis, REPDB_ENCODING_PLAIN);
   return t;
}

} // namespace

TEST(RepDBDatabaseTest, NewDatabaseStartsInStateZero)
{
   Cluster c({100}, false);
   const RepDBPeer::Database * db = c.peers[0]->GetDatabase("");
   ASSERT_NE(nullptr, db);
   EXPECT_EQ(0u, db->_currentDatabaseState);
   EXPECT_EQ(REPDB_NO_STATE, db->_seniorDatabaseState);
   EXPECT_EQ(1u, db->_nextTransactionID);
   EXPECT_EQ(0u, db->_transactionLogSize);
   ASSERT_EQ(1u, db->GetTransactionLog().GetNumItems());
   const RepDBTransaction * t0 = db->GetTransaction(0);
   ASSERT_NE(nullptr, t0);
   EXPECT_EQ(REPDB_TRANSACTION_INITIAL_STATE, t0->_type);
   EXPECT_STREQ("Initial State", t0->_label.Cstr());
   EXPECT_EQ(1234u, t0->_checksumAfter);
   EXPECT_EQ(1234u, db->_dbChecksum);

   // A second registration under the same name fails and changes nothing.
   EXPECT_TRUE(c.peers[0]->PutDatabase("", 1, 0x456E6339).IsError());
   EXPECT_EQ(db, c.peers[0]->GetDatabase(""));
   EXPECT_EQ(32768u, db->_maxTransactionLogSize);
}

TEST(RepDBDatabaseTest, LogBookkeepingKeepsItsInvariants)
{
   Cluster c({100}, false);
   TestPeer & peer = *c.peers[0];
   peer.SetDatabaseStateDebuggingEnabled(true);
   RepDBPeer::Database & db = *peer.GetDatabase("");
   LogCapture log;

   RepDBTransaction t2 = MakeTx(100, 1, "", 10, 20, 3, db);
   ASSERT_TRUE(t2.PutEquivalentStateID(5).IsOK());   // 5 not logged yet
   ASSERT_NE(nullptr, db.AcceptDBTransaction(2, t2));
   EXPECT_EQ(3u, db._nextTransactionID);

   RepDBTransaction t5 = MakeTx(200, 7, "Move", 5, 6, 4, db);
   ASSERT_TRUE(t5.PutEquivalentStateID(2).IsOK());
   ASSERT_NE(nullptr, db.AcceptDBTransaction(5, t5));
   ASSERT_NE(nullptr, db.GetTransaction(2)->GetEquivalentStateIDs());
   EXPECT_TRUE(db.GetTransaction(2)->GetEquivalentStateIDs()->ContainsKey(5));
   EXPECT_EQ(6u, db._nextTransactionID);
   EXPECT_EQ(41u, db._transactionLogSize);
   EXPECT_EQ(7u, db._transactionLogMillis);
   EXPECT_EQ(3u, db.GetTagIndex().GetNumItems());
   EXPECT_EQ(5u, *db.GetTagIndex().Get((200ULL << 32) | 7));

   // Removing something that is not logged changes nothing.
   db.RemoveTransaction(99);
   EXPECT_EQ(41u, db._transactionLogSize);
   EXPECT_EQ(3u, db.GetTransactionLog().GetNumItems());

   (void) db._undoStack.Put(2, true);
   (void) db._undoStack.Put(5, true);
   db.RemoveTransaction(5);
   EXPECT_EQ(30u, db._transactionLogSize);
   EXPECT_EQ(3u, db._transactionLogMillis);
   EXPECT_EQ(nullptr, db.GetTransaction(2)->GetEquivalentStateIDs());
   EXPECT_EQ(2u, db.GetTagIndex().GetNumItems());
   EXPECT_TRUE(db._undoStack.IsEmpty());   // 5 and everything pushed before it
   ASSERT_EQ(1u, peer._labelled.size());
   EXPECT_EQ("Move#5-", peer._labelled[0]);

   for (const std::string & line : log._lines) EXPECT_EQ(std::string::npos, line.find("discrepancy")) << line;
}

TEST(RepDBDatabaseTest, RemoveTransactionFromStack)
{
   struct {uint64 id; std::vector<uint64> left;} rows[] = {
      {1, {2, 3, 4}},   // first: only itself
      {3, {4}},         // middle: itself and all before
      {9, {1, 2, 3, 4}},// absent: nothing
   };
   for (const auto & row : rows)
   {
      RepDBPeer::Database::IDSet stack;
      for (uint64 i = 1; i <= 4; i++) (void) stack.Put(i, true);
      RepDBPeer::Database::RemoveTransactionFromStack(row.id, stack);
      std::vector<uint64> left;
      for (auto i = stack.GetIterator(); i.HasData(); i++) left.push_back(i.GetKey());
      EXPECT_EQ(row.left, left) << row.id;
   }
}

TEST(RepDBDatabaseTest, ClearLogKeepsStateAndNotifiesLabelledUndoPoints)
{
   Cluster c({100}, false);
   TestPeer & peer = *c.peers[0];
   RepDBPeer::Database & db = *peer.GetDatabase("");
   ASSERT_NE(nullptr, db.AcceptDBTransaction(1, MakeTx(100, 1, "A", 4, 4, 1, db)));
   ASSERT_NE(nullptr, db.AcceptDBTransaction(2, MakeTx(100, 2, "B", 4, 0, 1, db)));   // no undo data
   ASSERT_NE(nullptr, db.AcceptDBTransaction(3, MakeTx(100, 3, "", 4, 4, 1, db)));    // no label
   db._currentDatabaseState = 3;
   db._dbChecksum = 77;
   (void) db._redoStack.Put(3, true);

   db.ClearDatabaseLog();
   EXPECT_TRUE(db.GetTransactionLog().IsEmpty());
   EXPECT_TRUE(db.GetTagIndex().IsEmpty());
   EXPECT_TRUE(db._redoStack.IsEmpty());
   EXPECT_EQ(0u, db._transactionLogSize);
   EXPECT_EQ(0u, db._transactionLogMillis);
   EXPECT_EQ(3u, db._currentDatabaseState);
   EXPECT_EQ(77u, db._dbChecksum);
   EXPECT_EQ(4u, db._nextTransactionID);
   EXPECT_EQ(std::vector<std::string>({"A#1-"}), peer._labelled);

   Message m;
   ASSERT_TRUE(db.AddCurrentStateDataToMessage(m).IsOK());
   EXPECT_EQ(5u, m.GetNumValuesInName("log"));
   int64 v;
   ASSERT_TRUE(m.FindInt64("log", 1, v).IsOK());
   EXPECT_EQ(0, v);   // empty log
   ASSERT_TRUE(m.FindInt64("log", 3, v).IsOK());
   EXPECT_EQ(77, v);
}

TEST(RepDBPeerTest, PeerTableOrderAndSeniority)
{
   Cluster c({300, 100, 200});
   for (auto & p : c.peers)
   {
      EXPECT_EQ(std::vector<uint32>({100, 200, 300}), TableOrder(*p));
      EXPECT_EQ(100u, p->GetSeniorPeerID());
   }
   EXPECT_TRUE(c.peers[1]->IAmTheSeniorPeer());
   EXPECT_FALSE(c.peers[0]->IAmTheSeniorPeer());

   Queue<uint32> order;
   (void) order.AddTail(200);
   (void) order.AddTail(300);
   c.peers[1]->PeersOrderingChanged(order);
   EXPECT_EQ(std::vector<uint32>({200, 300, 100}), TableOrder(*c.peers[1]));
   EXPECT_FALSE(c.peers[1]->IAmTheSeniorPeer());
   EXPECT_EQ(1u, c.peers[1]->GetEventTally(REPDB_TALLY_LOST_SENIOR));
   EXPECT_EQ(2u, c.peers[1]->_statusChanges);   // gained once, lost once
}

TEST(RepDBPeerTest, NeverSeniorBeforeAttachment)
{
   Cluster c({100}, false);
   TestPeer & p = *c.peers[0];
   EXPECT_FALSE(p.IAmTheSeniorPeer());
   EXPECT_FALSE(p.IAmTheMostSeniorPeerOnThisHost());
   EXPECT_FALSE(p.IsReadyForTextCommands());
   ASSERT_TRUE(p.AttachToSystemCompleted().IsOK());
   EXPECT_TRUE(p.IAmTheSeniorPeer());
   EXPECT_TRUE(p.IAmTheMostSeniorPeerOnThisHost());
   EXPECT_EQ(1u, p.GetEventTally(REPDB_TALLY_BECAME_SENIOR));
   EXPECT_EQ(1u, c.transports[0]->_seniorChanges);
   // On the senior its own state is the senior state.
   EXPECT_EQ(0u, p.GetSeniorDatabaseStateID(""));
   EXPECT_TRUE(p.IsDatabaseSynchronized("nope"));
}

TEST(RepDBPeerTest, OnlineReportsCountNewPeersOnly)
{
   Cluster c({100});
   TestPeer & p = *c.peers[0];
   const uint64 before = p.GetEventTally(REPDB_TALLY_ANOTHER_PEER_ONLINE);
   p.PeerOnlineStatusChanged(500, true, "m500", 7, 0x801);
   p.PeerOnlineStatusChanged(500, true, "m500", 7, 0x801);
   EXPECT_EQ(before + 1, p.GetEventTally(REPDB_TALLY_ANOTHER_PEER_ONLINE));
   p.PeerOnlineStatusChanged(500, true, "m500", 8, 0x801);
   EXPECT_EQ(before + 2, p.GetEventTally(REPDB_TALLY_ANOTHER_PEER_ONLINE));
   p.PeerOnlineStatusChanged(999, false, "x", 0, 0);  // unknown peer going offline
   EXPECT_EQ(1u, p.GetEventTally(REPDB_TALLY_ANOTHER_PEER_OFFLINE));
   EXPECT_EQ(2u, p.GetPeerTable().GetNumItems());
}

TEST(RepDBPeerTest, SeniorGoingOfflineHandsTheRoleOn)
{
   Cluster c({100, 200, 300});
   TestPeer & second = *c.peers[1];
   EXPECT_EQ(0u, second._statusChanges);
   LogCapture log;
   c.hub.Disconnect(100);
   EXPECT_TRUE(second.IAmTheSeniorPeer());
   EXPECT_EQ(200u, c.peers[2]->GetSeniorPeerID());
   EXPECT_EQ(1u, second.GetEventTally(REPDB_TALLY_BECAME_SENIOR));
   EXPECT_EQ(1u, second._statusChanges);
   int becameLines = 0;
   for (const std::string & l : log._lines) if (l.find("This process has become the senior ktestd peer") != std::string::npos) becameLines++;
   EXPECT_EQ(1, becameLines);
   EXPECT_EQ(0u, second.GetSeniorDatabaseStateID(""));
   EXPECT_EQ(REPDB_NO_STATE, c.peers[2]->GetSeniorDatabaseStateID(""));
}

TEST(RepDBPeerTest, PulseBroadcastsStateAndJuniorsReport)
{
   Cluster c({100, 200});
   const uint64 now = GetRunTime64();
   c.PulseAll(now);
   EXPECT_EQ(1u, c.peers[0]->GetEventTally(REPDB_TALLY_STATE_BROADCAST));
   // The junior's state report reached the senior and is stored there.
   const RepDBPeer::NeighborInfoRef * ni = c.peers[0]->GetPeerTable().Get(200);
   ASSERT_TRUE((ni) && (*ni));
   ASSERT_TRUE((*ni)->_stateReport);
   int64 state = -1;
   ASSERT_TRUE((*ni)->_stateReport->FindInt64("", 0, state).IsOK());
   EXPECT_EQ(0, state);

   // The next state broadcast waits 250 ms.
   c.PulseAll(now + 1000);
   EXPECT_EQ(1u, c.peers[0]->GetEventTally(REPDB_TALLY_STATE_BROADCAST));
   c.PulseAll(now + 250000);
   EXPECT_EQ(2u, c.peers[0]->GetEventTally(REPDB_TALLY_STATE_BROADCAST));
   EXPECT_EQ(TIME_FOREVER, c.peers[1]->GetPulseTime(PulseNode::PulseArgs(now, TIME_FOREVER)));
}

TEST(RepDBPeerTest, HeldRequestsFollowTheSeniorRole)
{
   Cluster c({100, 200});
   RepDBPeer::Database & db = *c.peers[0]->GetDatabase("");
   db._updateBarrier = true;
   MessageRef fromJunior = GetMessageFromPool(REPDB_COMMAND_UPDATE_REQUEST);
   (void) fromJunior->AddInt32("tag", 5);
   MessageRef fromSelf = GetMessageFromPool(REPDB_COMMAND_UPDATE_REQUEST);
   (void) fromSelf->AddInt32("tag", 6);
   (void) db._barrierQueue.AddTail(RepDBPeer::Database::MessageRefAndPeerID(fromJunior, 200));
   (void) db._barrierQueue.AddTail(RepDBPeer::Database::MessageRefAndPeerID(fromSelf, 100));

   Queue<uint32> order;
   (void) order.AddTail(200);
   (void) order.AddTail(100);
   for (auto & p : c.peers) p->PeersOrderingChanged(order);

   EXPECT_FALSE(db._updateBarrier);
   EXPECT_TRUE(db._barrierQueue.IsEmpty());
   ASSERT_EQ(2u, c.hub._queue.size());
   EXPECT_EQ(200u, c.hub._queue[0].to);
   int32 origin = 0;
   EXPECT_TRUE(c.hub._queue[0].msg->FindInt32("opi", 0, origin).IsOK());
   EXPECT_EQ(200, origin);
   EXPECT_FALSE(c.hub._queue[1].msg->GetNumValuesInName("opi") > 0);   // our own request goes as it is
   EXPECT_FALSE(fromJunior->GetNumValuesInName("opi") > 0);             // the held message itself is untouched
}

TEST(RepDBPeerTest, TalliesHostTestAndPeersInfo)
{
   Cluster c({100, 200, 300});
   TestPeer & p = *c.peers[0];
   p.ClearEventTallies();
   p.ClearEventTallies();
   EXPECT_EQ(2u, p.GetEventTally(REPDB_TALLY_TALLIES_CLEARED));
   for (uint32 i = 0; i < NUM_REPDB_EVENT_TALLIES; i++) {if (i != REPDB_TALLY_TALLIES_CLEARED) {EXPECT_EQ(0u, p.GetEventTally(i));}}
   EXPECT_STREQ("Maximum junior event processing time (millis)", p.GetEventDescription(61));
   EXPECT_STREQ("Unknown Event Code!", p.GetEventDescription(62));

   EXPECT_EQ(REPDB_NO_STATE, c.peers[1]->GetCurrentDatabaseStateID("nope"));
   EXPECT_EQ(REPDB_NO_STATE, c.peers[1]->GetSeniorDatabaseStateID("nope"));
   EXPECT_FALSE(c.peers[1]->IsDatabaseSynchronized("nope"));
   EXPECT_TRUE(c.peers[1]->GetUndoStack("nope").IsEmpty());

   // Peer 300 is preceded by peer 100 on "this" host; unknown hosts are skipped.
   const String localHost = GetLocalHostName();
   c.transports[0]->_hostName = localHost;
   EXPECT_FALSE(c.peers[2]->IAmTheMostSeniorPeerOnThisHost());
   c.transports[0]->_hostName = "";
   c.transports[1]->_hostName = "";
   EXPECT_TRUE(c.peers[2]->IAmTheMostSeniorPeerOnThisHost());

   MessageRef info = c.peers[2]->GetPeersInfoMessage();
   ASSERT_TRUE(info);
   EXPECT_EQ((uint32) REPDB_PEERS_INFO, info->what);
   EXPECT_EQ(1u, info->GetNumValuesInName("pin"));   // only the peer with a known host name
}

TEST(RepDBPeerTest, ObserverStaysInvisibleAndNeverSenior)
{
   RepDBTestHub hub;
   RepDBTestTransport t(hub, 0, "obs", "h");
   hub.Add(&t);
   SetTestIdentity(900, "obs");
   TestPeer observer(t, false);
   t._peer = &observer;
   EXPECT_FALSE(t.SendsHeartbeats());
   EXPECT_EQ(0u, observer.GetLocalPeerID());
   ASSERT_TRUE(observer.AttachToSystemCompleted().IsOK());
   observer.PeerOnlineStatusChanged(900, true, "other", 0, 0x801);
   EXPECT_FALSE(observer.IAmTheSeniorPeer());
   EXPECT_EQ(900u, observer.GetSeniorPeerID());
}

TEST(RepDBSeniorUpdateTest, RequestsBecomeNumberedTransactions)
{
   Cluster c({100, 200});
   TestPeer & senior = *c.peers[0];
   TestPeer & junior = *c.peers[1];
   const uint32 tag = junior.UploadDatabaseUpdateMessage("", SetRequest("a", "1"), "client", "Set A", 0);
   EXPECT_EQ(1u, tag);
   EXPECT_EQ(2u, junior.UploadDatabaseUpdateMessage("", SetRequest("b", "2"), "", "", 0));
   EXPECT_EQ(1u, senior.UploadDatabaseUpdateMessage("", SetRequest("c", "3"), "", "", 0));   // the senior's own requests take the same road
   EXPECT_EQ(0xFFFFFFFFu, junior.UploadDatabaseUpdateMessage("nope", SetRequest("a", "1"), "", "", 0));
   EXPECT_EQ(0xFFFFFFFFu, junior.UploadDatabaseUpdateMessage("", MessageRef(), "", "", 0));
   // The primary database's request carries no "dbn".
   EXPECT_EQ(0u, c.hub._queue[0].msg->GetNumValuesInName("dbn"));
   c.hub.Pump();

   const RepDBPeer::Database & db = *senior.GetDatabase("");
   EXPECT_EQ(3u, db._currentDatabaseState);
   EXPECT_EQ(3u, senior.GetEventTally(32));
   EXPECT_EQ(3u, senior.GetEventTally(8));
   const RepDBTransaction * t1 = db.GetTransaction(1);
   ASSERT_NE(nullptr, t1);
   EXPECT_EQ(200u, t1->_originPeerID);
   EXPECT_EQ(1u, t1->_tag);
   EXPECT_STREQ("Set A", t1->_label.Cstr());
   EXPECT_NE(0u, t1->_creationDate);
   EXPECT_EQ(0u, db.GetTransaction(2)->_creationDate);
   EXPECT_EQ(senior.CalculateChecksum(""), db._dbChecksum);
   EXPECT_EQ(db._dbChecksum, db.GetTransaction(3)->_checksumAfter);
   EXPECT_EQ(db.GetTransaction(2)->_checksumAfter, db.GetTransaction(3)->_checksumBefore);
   EXPECT_EQ(3u, db._undoStack.GetNumItems());
   MessageRef back = db.GetTransaction(1)->GetInflatedUndoMessage();
   ASSERT_TRUE(back);
   EXPECT_EQ(0u, back->GetNumValuesInName("value"));   // undoing the first set deletes the key
}

TEST(RepDBSeniorUpdateTest, FailedUpdateChangesNothing)
{
   Cluster c({100});
   TestPeer & senior = *c.peers[0];
   ASSERT_NE(0xFFFFFFFFu, senior.UploadDatabaseUpdateMessage("", SetRequest("a", "1"), "", "", 0));
   c.hub.Pump();
   const RepDBPeer::Database & db = *senior.GetDatabase("");
   const uint32 checksum = db._dbChecksum;
   const uint32 undoDepth = db._undoStack.GetNumItems();

   LogCapture log;
   (void) senior.UploadDatabaseUpdateMessage("", SetRequest("a", "2", "fail"), "", "Doomed", 0);
   (void) senior.UploadDatabaseUpdateMessage("", SetRequest("b", nullptr), "", "", 0);          // deleting a missing key: fine
   (void) senior.UploadDatabaseUpdateMessage("", GetMessageFromPool(5), "", "", 0);            // no key: rejected
   c.hub.Pump();
   EXPECT_EQ(2u, senior.GetEventTally(33));
   EXPECT_EQ(2u, db._currentDatabaseState);   // the failed one gave its ID back
   EXPECT_EQ(3u, db._nextTransactionID);
   EXPECT_EQ(checksum, db._dbChecksum);
   EXPECT_EQ(senior.CalculateChecksum(""), db._dbChecksum);
   EXPECT_STREQ("1", senior._content.Get("")->Get("a")->Cstr());
   EXPECT_EQ(undoDepth + 1, db._undoStack.GetNumItems());
   bool sawRejection = false;
   for (const std::string & l : log._lines) if (l.find("Senior peer rejected REPDB_COMMAND_UPDATE_REQUEST") != std::string::npos) sawRejection = true;
   EXPECT_TRUE(sawRejection);
}

TEST(RepDBSeniorUpdateTest, UndoStackRedoStackAndLogBudget)
{
   Cluster c({100});
   TestPeer & senior = *c.peers[0];
   RepDBPeer::Database & db = *senior.GetDatabase("");
   db._maxTransactionLogSize = 1;   // smaller than any two transactions
   (void) db._redoStack.Put(77, true);
   for (int i = 0; i < 5; i++) (void) senior.UploadDatabaseUpdateMessage("", SetRequest("k", std::to_string(i).c_str()), "", "", 0);
   c.hub.Pump();
   EXPECT_EQ(5u, db._currentDatabaseState);
   EXPECT_EQ(2u, db.GetTransactionLog().GetNumItems());
   EXPECT_EQ(4u, *db.GetTransactionLog().GetFirstKey());
   EXPECT_EQ(4u, db._logWindowMin);
   EXPECT_TRUE(db._redoStack.IsEmpty());
   EXPECT_EQ(2u, db._undoStack.GetNumItems());   // entries of trimmed transactions left the stack

   (void) senior.UploadDatabaseUpdateMessage("", SetRequest("k", "x", "noundo"), "", "", 0);
   c.hub.Pump();
   EXPECT_TRUE(db._undoStack.IsEmpty());
}

TEST(RepDBSeniorUpdateTest, CompletionNoticesAndTagWrap)
{
   Cluster c({100});
   TestPeer & p = *c.peers[0];
   RepDBPeer::Database & db = *p.GetDatabase("");
   db._nextTag = 0x7FFFFFFF;
   EXPECT_EQ(0x7FFFFFFFu, p.UploadDatabaseUpdateMessage("", SetRequest("a", "1"), "", "", REPDB_UPDATE_FLAG_NOTIFY_SENIOR_COMPLETE | REPDB_UPDATE_FLAG_NOTIFY_JUNIORS_COMPLETE));
   EXPECT_EQ(0, db._nextTag);
   db._nextTag = -5;
   EXPECT_EQ(0u, p.UploadDatabaseUpdateMessage("", SetRequest("b", "1"), "", "", REPDB_UPDATE_FLAG_NOTIFY_JUNIORS_COMPLETE));
   c.hub.Pump();
   EXPECT_EQ(std::vector<std::string>({"senior#2147483647"}), p._notices);
   c.PulseAll(GetRunTime64());   // no juniors: owed notices go out at the next check
   EXPECT_EQ(std::vector<std::string>({"senior#2147483647", "juniors#2147483647", "juniors#0"}), p._notices);
}

TEST(RepDBSeniorUpdateTest, BarrierHoldsRequestsUntilJuniorsCatchUpOrTimeOut)
{
   Cluster c({100, 200});
   TestPeer & senior = *c.peers[0];
   TestPeer & junior = *c.peers[1];
   RepDBPeer::Database & db = *senior.GetDatabase("");
   (void) junior.UploadDatabaseUpdateMessage("", SetRequest("a", "1"), "", "", REPDB_UPDATE_FLAG_BARRIER);
   (void) junior.UploadDatabaseUpdateMessage("", SetRequest("b", "2"), "", "", 0);
   c.hub.Pump();
   EXPECT_TRUE(db._updateBarrier);
   EXPECT_EQ(1u, db._currentDatabaseState);
   EXPECT_EQ(1u, db._barrierQueue.GetNumItems());

   // A report of an older state keeps the queue closed.
   const uint64 now = GetRunTime64();
   MessageRef report = GetMessageFromPool(REPDB_COMMAND_STATE_REPORT);
   (void) report->AddInt64("", 0);
   senior.MessageReceivedFromPeer(200, report);
   senior.Pulse(PulseNode::PulseArgs(now, now));
   EXPECT_EQ(1u, db._currentDatabaseState);

   MessageRef caughtUp = GetMessageFromPool(REPDB_COMMAND_STATE_REPORT);
   (void) caughtUp->AddInt64("", 1);
   senior.MessageReceivedFromPeer(200, caughtUp);
   senior.Pulse(PulseNode::PulseArgs(now, now));
   EXPECT_FALSE(db._updateBarrier);
   EXPECT_EQ(2u, db._currentDatabaseState);

   // A junior that never reports cannot hold edits back for ever.
   (void) junior.UploadDatabaseUpdateMessage("", SetRequest("c", "3"), "", "", REPDB_UPDATE_FLAG_BARRIER);
   (void) junior.UploadDatabaseUpdateMessage("", SetRequest("d", "4"), "", "", 0);
   c.hub.Pump();
   EXPECT_EQ(3u, db._currentDatabaseState);
   const uint64 deadline = db.GetBarrierDeadline();
   EXPECT_LE(senior.GetPulseTime(PulseNode::PulseArgs(now, TIME_FOREVER)), deadline);   // the pulse comes back for the deadline
   senior.Pulse(PulseNode::PulseArgs(deadline - 1, deadline - 1));
   EXPECT_EQ(3u, db._currentDatabaseState);
   senior.Pulse(PulseNode::PulseArgs(deadline, deadline));
   EXPECT_EQ(4u, db._currentDatabaseState);
}

TEST(RepDBSeniorUpdateTest, DelayHoldsRequestsUntilItEnds)
{
   Cluster c({100});
   TestPeer & p = *c.peers[0];
   ASSERT_TRUE(p.UploadDatabaseProcessingDelay(1000000).IsOK());
   c.hub.Pump();
   (void) p.UploadDatabaseUpdateMessage("", SetRequest("a", "1"), "", "", 0);
   c.hub.Pump();
   EXPECT_EQ(1u, p.GetEventTally(REPDB_TALLY_DELAYED_ENQUEUED));
   EXPECT_EQ(0u, p.GetCurrentDatabaseStateID(""));
   const uint64 now = GetRunTime64();
   p.Pulse(PulseNode::PulseArgs(now, now));
   EXPECT_EQ(0u, p.GetCurrentDatabaseStateID(""));   // still inside the delay: held again
   p.Pulse(PulseNode::PulseArgs(now + 2000000, now + 2000000));
   EXPECT_EQ(1u, p.GetCurrentDatabaseStateID(""));
   EXPECT_GE(p.GetEventTally(REPDB_TALLY_DELAYED_PROCESSED), 1u);
}

TEST(RepDBSeniorUpdateTest, RequestWithoutTagIsRejected)
{
   Cluster c({100});
   TestPeer & p = *c.peers[0];
   MessageRef req = GetMessageFromPool(REPDB_COMMAND_UPDATE_REQUEST);
   (void) req->AddMessage("pay", SetRequest("a", "1"));
   LogCapture log;
   p.MessageReceivedFromPeer(100, req);
   EXPECT_EQ(1u, p.GetEventTally(33));
   bool found = false;
   for (const std::string & l : log._lines) if (l.find("tagID=666") != std::string::npos) found = true;
   EXPECT_TRUE(found);

   // A junior refuses requests that only the senior may handle.
   Cluster j({100, 200});
   MessageRef r2 = GetMessageFromPool(REPDB_COMMAND_UPDATE_REQUEST);
   j.peers[1]->MessageReceivedFromPeer(100, r2);
   EXPECT_EQ(1u, j.peers[1]->GetEventTally(45));
}

TEST(RepDBPeerTest, SharingOfCompleteCopies)
{
   auto make = [](uint32 what, int64 state, const char * db, bool optimize) {
      MessageRef m = GetMessageFromPool(what);
      (void) m->AddInt64("dbs", state);
      if (db[0]) (void) m->AddString("dbn", db);
      if (optimize) (void) OptimizeMessageForTransmissionToMultipleGateways(m);
      return m;
   };
   MessageRef best;
   uint64 bestState = 0;
   struct {MessageRef msg; bool taken;} rows[] = {
      {make(REPDB_COMMAND_SET_DATABASE, 5, "", true), true},
      {make(REPDB_COMMAND_SET_DATABASE, 4, "", true), false},      // older
      {make(REPDB_COMMAND_SET_DATABASE, 9, "other", true), false}, // other database
      {make(REPDB_COMMAND_SET_DATABASE, 9, "", false), false},     // not prepared for sharing
      {make(REPDB_COMMAND_UPDATE_BROADCAST, 9, "", true), false},
      {make(REPDB_COMMAND_SET_DATABASE, 5, "", true), true},       // equal state: the later one
   };
   for (auto & row : rows)
   {
      const Message * before = best.GetObjectPointer();
      ConsiderOutgoingMessageForSharing(best, row.msg, "", bestState);
      EXPECT_EQ(row.taken ? row.msg.GetObjectPointer() : before, best.GetObjectPointer());
   }
   EXPECT_EQ(5u, bestState);
}
