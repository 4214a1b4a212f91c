#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "tessel/regex/NumericQueryFilter.h"

namespace tessel {
namespace {

using namespace storage_test;

class StorageReflectSessionSubscriptionsTest : public StorageFixture
{
protected:
   // Subscribes (s) to (path), with an optional filter, quietly unless told.
   void Subscribe(TestStorageSession * s, const char * path, const QueryFilter * optFilter = nullptr, bool quietly = true)
   {
      MessageRef m = Cmd(SRS_COMMAND_SET_PARAMS);
      const std::string name = std::string("SUBSCRIBE:") + path;
      if (optFilter)
      {
         MessageRef archive = GetMessageFromPool();
         ASSERT_TRUE(optFilter->SaveToArchive(*archive).IsOK());
         ASSERT_TRUE(m->AddMessage(name.c_str(), archive).IsOK());
      }
      else {ASSERT_TRUE(m->AddBool(name.c_str(), true).IsOK());}
      if (quietly) {ASSERT_TRUE(m->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK());}
      s->Send(m);
   }

   void SetParam(TestStorageSession * s, const char * name)
   {
      MessageRef m = Cmd(SRS_COMMAND_SET_PARAMS);
      ASSERT_TRUE(m->AddBool(name, true).IsOK());
      s->Send(m);
   }

   void RemoveParam(TestStorageSession * s, const char * pattern) {s->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {pattern}));}

   static uint32 CountFor(const DataNodeRef & node, const TestStorageSession * s)
   {
      if ((!node) || (!node->GetSubscribers())) return 0;
      const uint32 * v = node->GetSubscribers()->GetTable().Get(s->GetSessionIDNumber());
      return v ? *v : 0;
   }
};

TEST_F(StorageReflectSessionSubscriptionsTest, OwnChangesReachOthersAndSelfOnlyWithReflectToSelf)
{
   TestStorageSession * a = AddSession("hostA");
   TestStorageSession * b = AddSession("hostB");
   Subscribe(a, "x");
   Subscribe(b, "x");

   a->Send(SetCmd({{"x", 1}}));
   EXPECT_TRUE(a->Take().empty());
   std::vector<MessageRef> updates = b->Take();
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<int32>{1}), ValuesIn(*updates[0], a->PathOf("x").c_str()));

   SetParam(a, SRS_NAME_REFLECT_TO_SELF);
   a->Send(SetCmd({{"x", 2}}));
   updates = a->Take();
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<int32>{2}), ValuesIn(*updates[0], a->PathOf("x").c_str()));
}

TEST_F(StorageReflectSessionSubscriptionsTest, ChangesOfOneCommandAreBatchedAndReplacePendingKeepsTheLast)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(r, "*");

   w->Send(SetCmd({{"n", 1}, {"n", 2}, {"m", 3}}));
   std::vector<MessageRef> updates = r->Take();
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<int32>{1, 2}), ValuesIn(*updates[0], w->PathOf("n").c_str()));

   MessageRef first = SetCmd({{"n", 4}});
   MessageRef second = SetCmd({{"n", 5}});
   ASSERT_TRUE(second->AddInt32(SRS_NAME_FLAGS, 1 << SETDATANODE_FLAG_REPLACE_PENDING).IsOK());
   MessageRef both = SetCmd({{"n", 6}, {"m", 7}});
   ASSERT_TRUE(both->AddInt32(SRS_NAME_FLAGS, 1 << SETDATANODE_FLAG_REPLACE_PENDING).IsOK());
   w->Send(first);
   w->Send(second);
   ASSERT_TRUE(both->AddMessage("n", Val(8)).IsOK());
   w->Send(both);

   // The queued update of 4 lost its value to 5; 5 lost to 6 and then 8.
   updates = r->Take();
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<int32>{8}), ValuesIn(*updates[0], w->PathOf("n").c_str()));
   EXPECT_EQ((std::vector<int32>{7}), ValuesIn(*updates[0], w->PathOf("m").c_str()));
}

// A subscriber that never reads: without replacing, every change of a fast
// node queues one more update; with it, the queue holds one.
TEST_F(StorageReflectSessionSubscriptionsTest, ReplacePendingBoundsTheQueueOfASilentSubscriber)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(r, "fast");

   for (int32 i = 0; i < 500; i++)
   {
      MessageRef set = SetCmd({{"fast", i}});
      ASSERT_TRUE(set->AddInt32(SRS_NAME_FLAGS, 1 << SETDATANODE_FLAG_REPLACE_PENDING).IsOK());
      w->Send(set);
      ASSERT_EQ(1u, r->Outgoing().GetNumItems());
   }
   EXPECT_EQ((std::vector<int32>{499}), ValuesIn(*r->Outgoing()[0], w->PathOf("fast").c_str()));

   for (int32 i = 0; i < 10; i++) w->Send(SetCmd({{"fast", i}}));
   EXPECT_EQ(11u, r->Outgoing().GetNumItems());
}

// A push visits only the sessions listed with pending updates; one that ends
// while it has some must not be visited afterwards, and the others still get theirs.
TEST_F(StorageReflectSessionSubscriptionsTest, SubscriberEndingWithPendingUpdatesDoesNotDisturbTheOthers)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * gone = AddSession("hostG");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(gone, "n");
   Subscribe(r, "n");

   ASSERT_TRUE(w->SetDataNode("n", Val(1)).IsOK());   // pending for both, not pushed yet
   RemoveSession(gone);
   w->PushSubscriptionMessages();

   const std::vector<MessageRef> updates = r->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<int32>{1}), ValuesIn(*updates[0], w->PathOf("n").c_str()));
}

TEST_F(StorageReflectSessionSubscriptionsTest, RemovalBehindAPendingChangeComesInASecondUpdate)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(r, "n");
   w->Send(SetCmd({{"n", 1}}));
   (void) r->Take();

   ASSERT_TRUE(w->SetDataNode("n", Val(2)).IsOK());
   ASSERT_TRUE(w->RemoveDataNodes("n").IsOK());
   w->PushSubscriptionMessages();

   const std::vector<MessageRef> updates = r->Take();
   ASSERT_EQ(2u, updates.size());
   EXPECT_EQ((std::vector<int32>{2}), ValuesIn(*updates[0], w->PathOf("n").c_str()));
   EXPECT_EQ((std::vector<std::string>{w->PathOf("n")}), StringsIn(*updates[1], SRS_NAME_REMOVED_DATAITEMS));
}

TEST_F(StorageReflectSessionSubscriptionsTest, UpdatesAreCutAtMaxItemsPerUpdate)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(r, "*");
   MessageRef p = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(p->AddInt32(SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS, 2).IsOK());
   r->Send(p);
   EXPECT_EQ(2u, r->GetMaxItemsPerUpdate());

   w->Send(SetCmd({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}));
   const std::vector<MessageRef> updates = r->Take();
   ASSERT_EQ(3u, updates.size());
   EXPECT_EQ(2u, updates[0]->GetNumNames());
   EXPECT_EQ(2u, updates[1]->GetNumNames());
   EXPECT_EQ(1u, updates[2]->GetNumNames());

   RemoveParam(r, SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS);
   EXPECT_EQ(50u, r->GetMaxItemsPerUpdate());
}

TEST_F(StorageReflectSessionSubscriptionsTest, FilteredViewReportsLeavingAndReentering)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   const Int32QueryFilter big("v", QUERY_OP_GREATER, 10);
   Subscribe(r, "n", &big);
   const std::string path = w->PathOf("n");

   const struct {int32 value; const char * expected;} steps[] = {
      {5, ""},          // never seen: nothing
      {50, "data"},     // enters
      {60, "data"},
      {7, "removed"},   // leaves the filtered view
      {8, ""},
      {70, "data"},     // back again as an ordinary update
   };
   for (const auto & step : steps)
   {
      w->Send(SetCmd({{"n", step.value}}));
      const std::vector<MessageRef> updates = r->Take();
      std::string got;
      if (updates.size() == 1) got = StringsIn(*updates[0], SRS_NAME_REMOVED_DATAITEMS).empty() ? "data" : "removed";
      EXPECT_EQ(step.expected, got) << step.value;
      if (got == "data") {EXPECT_EQ((std::vector<int32>{step.value}), ValuesIn(*updates[0], path.c_str()));}
   }
}

TEST_F(StorageReflectSessionSubscriptionsTest, ResubscribingChangesOnlyTheFilter)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   w->Send(SetCmd({{"a", 5}, {"b", 50}}));
   const Int32QueryFilter big("v", QUERY_OP_GREATER, 10);
   const Int32QueryFilter small("v", QUERY_OP_LESS, 10);
   Subscribe(r, "*", &big);
   EXPECT_EQ(1u, CountFor(w->Node("a"), r));

   // Refiltering: the current values are sent again at once, and the
   // update that follows says that a entered the view and b left it.
   Subscribe(r, "*", &small, false);
   const std::vector<MessageRef> updates = r->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(2u, updates.size());
   EXPECT_EQ((std::vector<std::string>{w->PathOf("a")}), FieldNames(*updates[0]));
   EXPECT_EQ((std::vector<int32>{5}), ValuesIn(*updates[1], w->PathOf("a").c_str()));
   EXPECT_EQ((std::vector<std::string>{w->PathOf("b")}), StringsIn(*updates[1], SRS_NAME_REMOVED_DATAITEMS));
   EXPECT_EQ(1u, CountFor(w->Node("a"), r));
   EXPECT_EQ(1u, CountFor(w->Node("b"), r));
}

TEST_F(StorageReflectSessionSubscriptionsTest, UnsubscribingStopsOnlyThatPath)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(r, "x");
   Subscribe(r, "*");
   w->Send(SetCmd({{"x", 1}, {"y", 2}}));
   EXPECT_EQ(2u, CountFor(w->Node("x"), r));
   (void) r->Take();

   RemoveParam(r, "SUBSCRIBE:x");
   EXPECT_EQ(1u, CountFor(w->Node("x"), r));
   w->Send(SetCmd({{"x", 3}}));
   EXPECT_EQ(1u, r->Take(SRS_RESULT_NODE_DATA).size());   // still selected by "*"

   RemoveParam(r, "SUBSCRIBE:*");   // the pattern removes every subscription
   EXPECT_EQ(0u, r->GetSubscriptionPaths().GetEntries().GetNumItems());
   EXPECT_EQ(0u, CountFor(w->Node("x"), r));
   w->Send(SetCmd({{"x", 4}, {"y", 5}}));
   EXPECT_TRUE(r->Take().empty());
}

TEST_F(StorageReflectSessionSubscriptionsTest, DisablingSubscriptionsPausesUpdatesWithoutReplay)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(r, "x");
   SetParam(r, SRS_NAME_DISABLE_SUBSCRIPTIONS);
   w->Send(SetCmd({{"x", 1}}));
   EXPECT_TRUE(r->Take().empty());
   EXPECT_EQ(1u, CountFor(w->Node("x"), r));   // counts stay up to date

   RemoveParam(r, SRS_NAME_DISABLE_SUBSCRIPTIONS);
   EXPECT_TRUE(r->Take().empty());
   w->Send(SetCmd({{"x", 2}}));
   const std::vector<MessageRef> updates = r->Take();
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<int32>{2}), ValuesIn(*updates[0], w->PathOf("x").c_str()));
}

TEST_F(StorageReflectSessionSubscriptionsTest, IndexChangesReachEverySubscriberIncludingTheChanger)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   Subscribe(w, "list");
   Subscribe(r, "list");
   w->Send(SetCmd({{"list", 0}}));
   (void) w->Take();
   (void) r->Take();

   ASSERT_TRUE(w->SetDataNode("list/e", Val(1), SetDataNodeFlags(SETDATANODE_FLAG_ORDERED_INSERT)).IsOK());
   w->PushSubscriptionMessages();
   for (TestStorageSession * s : {w, r})
   {
      const std::vector<MessageRef> changes = s->Take(SRS_RESULT_INDEX_CHANGES);
      ASSERT_EQ(1u, changes.size());
      EXPECT_EQ((std::vector<std::string>{"i0:e"}), StringsIn(*changes[0], w->PathOf("list").c_str()));
   }
}

TEST_F(StorageReflectSessionSubscriptionsTest, EndingASessionReportsItsNodesAndTidiesTheTree)
{
   TestStorageSession * r = AddSession("hostR");
   TestStorageSession * w = AddSession("hostW");
   Subscribe(r, "/*/*/*");
   Subscribe(r, "/*/*/*/*");
   Subscribe(r, "/*/*");
   w->Send(SetCmd({{"a/b", 1}}));
   const std::string home = w->GetSessionRootPath().Cstr();
   (void) r->Take();

   RemoveSession(w);
   const std::vector<MessageRef> updates = r->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<std::string>{home + "/a/b", home + "/a", home}), StringsIn(*updates[0], SRS_NAME_REMOVED_DATAITEMS));

   StorageReflectSession::StorageSharedData * shared = r->GetStorageSharedData();
   ASSERT_NE(nullptr, shared);
   EXPECT_FALSE(shared->_root->GetChild("hostW"));   // the host went with its last session

   RemoveSession(r);
   void * p = nullptr;
   EXPECT_TRUE(CentralState().FindPointer("srs_shared", 0, p).IsError());

   TestStorageSession * next = AddSession("hostN");
   ASSERT_NE(nullptr, next->GetStorageSharedData());
   EXPECT_EQ(1u, next->GetStorageSharedData()->_root->GetNumChildren());
}

TEST_F(StorageReflectSessionSubscriptionsTest, NodesShareSubscriberTables)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r1 = AddSession("hostR");
   TestStorageSession * r2 = AddSession("hostS");
   Subscribe(r1, "*");
   Subscribe(r2, "*");
   std::vector<std::pair<std::string, int32> > items;
   for (int i = 0; i < 200; i++) items.push_back({"n" + std::to_string(i), i});
   w->Send(SetCmd(items));

   const ConstSubscriberTableRef first = w->Node("n0")->GetSubscribers();
   ASSERT_TRUE(first);
   EXPECT_EQ(2u, first->GetTable().GetNumItems());
   for (int i = 1; i < 200; i++) {ASSERT_EQ(first.GetObjectPointer(), w->Node("n" + std::to_string(i))->GetSubscribers().GetObjectPointer());}

   uint32 maxTables = 0, numNodes = 0, numBytes = 0;
   w->TallySubscriberTablesInfo(maxTables, numNodes, numBytes);
   EXPECT_GT(10u, maxTables);
   EXPECT_EQ(201u, numNodes);   // the home node and its 200 children
   EXPECT_LT(200u * 8u, numBytes);
}

TEST_F(StorageReflectSessionSubscriptionsTest, NewNodesCountTheSubscribersThereAreNowAndNoEndedOnes)
{
   TestStorageSession * r = AddSession("hostR");
   TestStorageSession * gone = AddSession("hostG");
   Subscribe(r, "/*/*");
   Subscribe(gone, "/*/*");
   Subscribe(gone, "/*/*/*");
   RemoveSession(gone);   // a node made after this must not look at it again

   TestStorageSession * w = AddSession("hostW");
   const DataNodeRef home = w->GetSessionNode();
   ASSERT_TRUE(home);
   EXPECT_EQ(1u, CountFor(home, r));
   EXPECT_EQ(1u, home->GetSubscribers()->GetTable().GetNumItems());

   // A session that subscribes later is counted for nodes made from then on.
   Subscribe(w, "/*/*/*");
   TestStorageSession * x = AddSession("hostX");
   x->Send(SetCmd({{"n", 1}}));
   EXPECT_EQ(1u, CountFor(x->Node("n"), w));
   EXPECT_EQ(0u, CountFor(x->Node("n"), r));
   EXPECT_EQ(1u, CountFor(x->GetSessionNode(), r));
   EXPECT_EQ(0u, CountFor(x->GetSessionNode(), w));
}

} // namespace
} // namespace tessel
