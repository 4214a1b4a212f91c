// The automation gateway layers: proxy and dummy, the basic layer's fan-out,
// routing and reconnection, the reducer's merging and the network layer's
// wire format, driven through a complete stack with a recording transmitter.

#include <gtest/gtest.h>

#include "tessel/reflector/StorageReflectConstants.h"
#include "tessel/regex/NumericQueryFilter.h"
#include "vexa/automation/CompleteAutomationUpdateGateway.h"
#include "vexa/util/SharedUtilities.h"
#include "AutomationTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef std::vector<std::string> Lines;

// A stack on a recording transmitter, with messages from the server made up here.
struct Stack
{
   explicit Stack(bool raw = false, bool markers = true) : gw(nullptr, raw, markers, &tx, ServerLinkCookie()) {/* empty */}
   ~Stack() {gw.GatewayShutdown();}

   static void * ServerLinkCookie() {return reinterpret_cast<void *>(1);}

   void Connect() {gw.ConnectedToNetwork(ServerLinkCookie());}

   // One receive batch holding (msgs).
   void Receive(const std::vector<MessageRef> & msgs)
   {
      gw.BeginNetworkReceiveBatch(ServerLinkCookie());
      for (const MessageRef & m : msgs) (void) gw.MessageReceivedFromNetwork(m, ServerLinkCookie());
      gw.EndNetworkReceiveBatch(ServerLinkCookie());
   }

   // Answers every ping sent so far as the server would (same fields, "!Pr5").
   std::vector<MessageRef> Pongs(const std::vector<MessageRef> & sent)
   {
      std::vector<MessageRef> r;
      for (const MessageRef & m : sent) if (m.GetObjectPointer()->what == SRS_COMMAND_ECHO) {MessageRef p = GetMessageFromPool(*m.GetObjectPointer()); p.GetObjectPointer()->what = SRS_RESULT_ECHO; r.push_back(p);}
      return r;
   }

   RecordingTransmitter tx;
   CompleteAutomationUpdateGateway gw;
};

// A data-items result: (path, v) pairs below the project node (v < 0: removal).
MessageRef Data(const std::vector<std::pair<std::string, int32> > & items)
{
   MessageRef m = GetMessageFromPool(SRS_RESULT_NODE_DATA);
   for (const auto & it : items)
   {
      const String full = String("/10.0.0.5/12/sgproj/") + it.first.c_str();
      if (it.second < 0) (void) m.GetObjectPointer()->AddString(SRS_NAME_REMOVED_DATAITEMS, full);
                    else (void) m.GetObjectPointer()->AddMessage(full, Val(it.second));
   }
   return m;
}

// The messages of a "!Pc=" batch.
std::vector<MessageRef> Inner(const MessageRef & batch)
{
   std::vector<MessageRef> r;
   MessageRef m;
   for (uint32 i = 0; batch.GetObjectPointer()->FindMessage(SRS_NAME_KEYS, i, m).IsOK(); i++) r.push_back(m);
   return r;
}

ConstQueryFilterRef Above(int32 v) {return ConstQueryFilterRef(new Int32QueryFilter("v", QUERY_OP_GREATER, v));}

}  // namespace

TEST(AutomationProxyTest, WithoutRealTargetRefusesAndDummyIsOneObject)
{
   ProxyAutomationUpdateGateway none(B_ERROR);
   ProxyAutomationUpdateGateway onDummy(GetDummyAutomationGateway(), B_ACCESS_DENIED);
   RecordingSubscriber s;
   EXPECT_EQ(none.AddAutomationSubscription("a/*", ConstQueryFilterRef(), &s, false), B_ERROR);
   EXPECT_EQ(onDummy.AddAutomationSubscription("a/*", ConstQueryFilterRef(), &s, false), B_ACCESS_DENIED);   // its own refusal, not the dummy's
   EXPECT_FALSE(none.IsConnected());
   EXPECT_EQ(none.GetUpdateBatchAutomationAddsCounter(), 0u);
   none.RegisterSubscriber(&s);
   EXPECT_FALSE(none.IsRegisteredSubscriber(&s));
   EXPECT_EQ(GetDummyAutomationGateway(), GetDummyAutomationGateway());

   // A subscriber without gateway works through the dummy.
   EXPECT_EQ(s.GetAutomationGateway(), GetDummyAutomationGateway());
   EXPECT_EQ(s.GetAutomationGateway()->PingServer("x", false, &s), B_ERROR);
   EXPECT_TRUE(s.log.empty());
}

TEST(AutomationProxyTest, ProxySubscriberOpensBracketLazilyAndSetProxyDropsIt)
{
   RecordingSubscriber a, b;
   ProxyAutomationSubscriber p(nullptr, &a);
   p.AutomationUpdateBatchBeginning();
   p.AutomationUpdateBatchEnding();
   EXPECT_TRUE(a.log.empty());

   p.AutomationUpdateBatchBeginning();
   p.AutomationEntryUpdated("x", Val(1));
   p.AutomationEntryUpdated("y", MessageRef());
   p.AutomationUpdateBatchEnding();
   EXPECT_EQ(a.Take(), (Lines{"B", "U x 1", "U y -", "E"}));

   p.AutomationEntryUpdated("x", Val(2));
   p.SetProxy(&b);
   p.ServerPonged("t");
   p.AutomationUpdateBatchEnding();
   EXPECT_EQ(a.Take(), (Lines{"B", "U x 2"}));   // never closed
   EXPECT_EQ(b.Take(), (Lines{"B", "P t", "E"}));
}

TEST(AutomationProxyTest, SubscribersRegisterThroughProxyWithTheTarget)
{
   Stack st;
   {
      ProxyAutomationUpdateGateway proxy(&st.gw, B_ERROR);
      RecordingSubscriber s(&proxy);
      EXPECT_TRUE(st.gw.IsRegisteredSubscriber(&s));
      st.gw.GatewayShutdown();
      // The target is gone: the proxy refuses, and its destructor leaves the former target alone.
      EXPECT_EQ(proxy.AddAutomationSubscription("a", ConstQueryFilterRef(), &s, false), B_ERROR);
   }
}

TEST(AutomationStackTest, FanOutFollowsPatternsFiltersAndDeliveredNodes)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw), c(&st.gw);
   st.Connect();
   ASSERT_TRUE(st.gw.AddAutomationSubscription("default/cues/*", ConstQueryFilterRef(), &a, true).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("default/cues/*", Above(5), &b, true).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("default/cuelists/*", ConstQueryFilterRef(), &c, true).IsOK());
   a.Take(); b.Take(); c.Take();

   st.Receive({Data({{"default/cues/7", 3}, {"default/cues/8", 9}, {"default/cues/9", 1}})});
   EXPECT_EQ(a.Take(), (Lines{"B", "U default/cues/7 3", "U default/cues/8 9", "U default/cues/9 1", "E"}));
   EXPECT_EQ(b.Take(), (Lines{"B", "U default/cues/8 9", "E"}));
   EXPECT_TRUE(c.Take().empty());
   EXPECT_EQ(st.gw.GetUpdateBatchAutomationAddsCounter(), 0u);   // reset at the end of the batch

   // Node 8 stops passing B's filter: B hears of it as a removal. A removal
   // of node 9 reaches only A, which was given it.
   st.Receive({Data({{"default/cues/8", 2}, {"default/cues/9", -1}})});
   EXPECT_EQ(a.Take(), (Lines{"B", "U default/cues/9 -", "U default/cues/8 2", "E"}));
   EXPECT_EQ(b.Take(), (Lines{"B", "U default/cues/8 -", "E"}));

   // Paths outside the project node, index changes.
   MessageRef outside = GetMessageFromPool(SRS_RESULT_NODE_DATA);
   (void) outside.GetObjectPointer()->AddMessage("/10.0.0.5/12/other/default/cues/5", Val(1));
   (void) outside.GetObjectPointer()->AddMessage("/a/b/sgproj", Val(1));
   MessageRef idx = GetMessageFromPool(SRS_RESULT_INDEX_CHANGES);
   for (const char * s : {"i3:cue7", "r12", "x5:y", "c"}) (void) idx.GetObjectPointer()->AddString("/h/1/sgproj/default/cuelists/1", s);
   st.Receive({outside, idx});
   EXPECT_TRUE(a.Take().empty());
   EXPECT_EQ(c.Take(), (Lines{"B", "ii default/cuelists/1 3 cue7", "ir default/cuelists/1 12 ", "ic default/cuelists/1", "E"}));
}

TEST(AutomationStackTest, LocalUploadReachesOthersAtOnceAndRefusesUnregistered)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw), outsider;
   st.Connect();
   ASSERT_TRUE(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &a, true).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &b, true).IsOK());
   EXPECT_EQ(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &outsider, true), B_ERROR);
   a.Take(); b.Take(); st.tx.Take();

   ASSERT_TRUE(st.gw.UploadAutomationNodeValue("x/1", Val(4), &a, 2, nullptr, nullptr).IsOK());
   EXPECT_TRUE(a.log.empty());
   EXPECT_EQ(b.log, (Lines{"B", "U x/1 4"}));
   const std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"CueB"}));
   bool suppress = false;
   EXPECT_TRUE(sent[0].GetObjectPointer()->FindBool("suppressreply", 0, suppress).IsOK());
   st.Receive({Data({{"elsewhere/1", 1}})});   // the next batch from below closes the bracket
   EXPECT_EQ(b.Take(), (Lines{"B", "U x/1 4", "E"}));
}

TEST(AutomationStackTest, SourceSetRoutesInitialValuesToNewSubscribersOnly)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw);
   st.Connect();
   ASSERT_TRUE(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &a, false).IsOK());
   st.Receive(st.Pongs(st.tx.Take()));   // sub_src bracket opened and closed
   ASSERT_TRUE(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &b, false).IsOK());
   std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc9", "!Pc1", "!Pc9"}));
   EXPECT_EQ(StringField(sent[0], "sub_src").size(), 16u);
   a.Take(); b.Take();

   // Server order: first pong (sources = B), initial values, second pong (empty).
   std::vector<MessageRef> pongs = st.Pongs(sent);
   st.Receive({pongs[0], Data({{"x/1", 5}}), pongs[1]});
   EXPECT_TRUE(a.Take().empty());
   EXPECT_EQ(b.Take(), (Lines{"B", "U x/1 5", "E"}));
   st.Receive({Data({{"x/1", 6}})});
   EXPECT_EQ(a.Take(), (Lines{"B", "U x/1 6", "E"}));
   EXPECT_EQ(b.Take(), (Lines{"B", "U x/1 6", "E"}));

   // A disconnection inside the bracket must not leave B alone on the path.
   ASSERT_TRUE(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &b, false).IsOK());
   st.Receive({st.Pongs(st.tx.Take())[0]});
   st.gw.DisconnectedFromNetwork(Stack::ServerLinkCookie());
   st.Connect();
   st.tx.Take();
   st.Receive({Data({{"x/1", 7}})});
   EXPECT_EQ(a.Take(), (Lines{"C", "C", "B", "U x/1 7", "E"}));
}

TEST(AutomationStackTest, ReconnectionResubscribesEachPathOnceWithOrFilter)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw);
   const ConstQueryFilterRef f = Above(1), g = Above(2);
   ASSERT_TRUE(st.gw.AddAutomationSubscription("p/*", f, &a, false).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("p/*", g, &b, false).IsOK());
   EXPECT_TRUE(st.tx.sent.empty());   // recorded only while disconnected

   st.Connect();
   std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc="}));   // one unit: status pattern, then the re-subscription
   ASSERT_EQ(Codes(Inner(sent[0])), (Lines{"Cue}", "!Pc9", "!Pc1", "!Pc9"}));
   MessageRef sub0 = Inner(sent[0])[1], sub1 = Inner(sent[0])[2];
   EXPECT_EQ(StringField(sub0, "sub_src"), std::string(st.gw.GetSubscriberTag(&b).Cstr()) + "," + st.gw.GetSubscriberTag(&a).Cstr());
   MessageRef orArchive;
   ASSERT_TRUE(sub1.GetObjectPointer()->FindMessage("SUBSCRIBE:sgproj/p/*", 0, orArchive).IsOK());
   EXPECT_EQ(orArchive.GetObjectPointer()->what, static_cast<uint32>(QUERY_FILTER_TYPE_MINMATCH));
   EXPECT_EQ(a.Take(), (Lines{"C"}));

   // Down: everyone hears it, answers to earlier requests are dropped.
   Queue<String> paths; (void) paths.AddTail("p");
   ASSERT_TRUE(st.gw.RequestAutomationNodeSubtrees(paths, Queue<ConstQueryFilterRef>(), "r1", 0xFFFFFFFF, &a).IsOK());
   MessageRef request = st.tx.Take()[0];
   st.gw.DisconnectedFromNetwork(Stack::ServerLinkCookie());
   EXPECT_FALSE(st.gw.IsConnected());
   st.tx.Take();   // the removal of everything, refused by a real link that is down
   EXPECT_EQ(a.Take(), (Lines{"C"}));
   MessageRef answer = GetMessageFromPool(SRS_RESULT_SUBTREES);
   (void) answer.GetObjectPointer()->AddString(SRS_NAME_TREE_REQUEST_ID, StringField(request, SRS_NAME_TREE_REQUEST_ID).c_str());
   st.Receive({answer});
   EXPECT_TRUE(a.log.empty());

   // B without a filter: the path goes up without one.
   ASSERT_TRUE(st.gw.RemoveAutomationSubscription("p/*", g, &b).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("p/*", ConstQueryFilterRef(), &b, false).IsOK());
   st.Connect();
   sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc="}));
   ASSERT_EQ(Inner(sent[0]).size(), 4u);
   sub1 = Inner(sent[0])[2];
   bool plain = false;
   EXPECT_TRUE(sub1.GetObjectPointer()->FindBool("SUBSCRIBE:sgproj/p/*", 0, plain).IsOK());
}

TEST(AutomationStackTest, SubscriptionsAreRemovedExactlyAsAdded)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw);
   st.Connect();
   const ConstQueryFilterRef f = Above(5);
   ASSERT_TRUE(st.gw.AddAutomationSubscription("q/*", ConstQueryFilterRef(), &a, true).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("q/*", f, &a, true).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("q/*", ConstQueryFilterRef(), &b, true).IsOK());
   st.tx.Take(); a.Take();

   // An equal filter that is another object removes nothing.
   EXPECT_EQ(st.gw.RemoveAutomationSubscription("q/*", Above(5), &a), B_ERROR);

   // Removing A's filtered one keeps its plain one working, and sends nothing.
   ASSERT_TRUE(st.gw.RemoveAutomationSubscription("q/*", f, &a).IsOK());
   EXPECT_TRUE(st.tx.sent.empty());
   st.Receive({Data({{"q/1", 1}})});
   EXPECT_EQ(a.Take(), (Lines{"B", "U q/1 1", "E"}));

   // Remove-all withdraws every one; the last one on the path goes below.
   b.Take();
   ASSERT_TRUE(st.gw.AddAutomationSubscription("q/*", f, &a, true).IsOK());
   ASSERT_TRUE(st.gw.RemoveAllAutomationSubscriptions(&b).IsOK());
   EXPECT_EQ(Codes(st.tx.Take()), (Lines{"!Pc9", "!Pc1", "!Pc9"}));   // the add of A; B's removal leaves A's on the path
   ASSERT_TRUE(st.gw.RemoveAllAutomationSubscriptions(&a).IsOK());
   const std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc3"}));
   EXPECT_EQ(StringField(sent[0], SRS_NAME_KEYS), "SUBSCRIBE:sgproj/q/\\*");
   st.Receive({Data({{"q/1", 9}})});
   EXPECT_TRUE(a.log.empty());
   EXPECT_TRUE(b.log.empty());
}

TEST(AutomationStackTest, TaggedAnswersReachOnlyTheAsker)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw);
   EXPECT_EQ(st.gw.PingServer("x", false, &a), B_ERROR);   // not connected
   st.Connect();
   st.tx.Take();
   a.Take(); b.Take();

   ASSERT_TRUE(st.gw.PingServer("x", false, &a).IsOK());
   std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc9"}));
   const std::string wire = StringField(sent[0], "tag");
   EXPECT_EQ(wire.size(), 3 * 17u + 1);   // the tags of the network, reducer and basic layers, "x"
   st.Receive(st.Pongs(sent));
   EXPECT_EQ(a.Take(), (Lines{"P x"}));
   EXPECT_TRUE(b.log.empty());

   // Forged or stale tags lead nowhere.
   MessageRef forged = GetMessageFromPool(SRS_RESULT_ECHO);
   (void) forged.GetObjectPointer()->AddString("tag", (wire.substr(0, 17) + std::string(vexa::PointerToASCII(&b).Cstr()) + ":x").c_str());
   ASSERT_TRUE(st.gw.PingServer("y", false, &b).IsOK());
   sent = st.tx.Take();
   st.gw.UnregisterSubscriber(&b);
   st.Receive({forged, st.Pongs(sent)[0]});
   EXPECT_TRUE(a.log.empty());
   EXPECT_TRUE(b.log.empty());

   // Subtree requests: cancel, and the answer that comes after is dropped.
   Queue<String> paths; (void) paths.AddTail("p");
   ASSERT_TRUE(st.gw.RequestAutomationNodeSubtrees(paths, Queue<ConstQueryFilterRef>(), "t1", 3, &a).IsOK());
   ASSERT_TRUE(st.gw.RequestAutomationNodeSubtrees(paths, Queue<ConstQueryFilterRef>(), "t2", 3, &a).IsOK());
   sent = st.tx.Take();
   EXPECT_EQ(st.gw.CancelAutomationNodeSubtreesRequest("t9", &a), B_ERROR);
   ASSERT_TRUE(st.gw.CancelAutomationNodeSubtreesRequest("t1", &a).IsOK());
   EXPECT_EQ(Codes(st.tx.Take()), (Lines{"!PcD"}));
   for (const MessageRef & req : sent)
   {
      MessageRef ans = GetMessageFromPool(SRS_RESULT_SUBTREES);
      (void) ans.GetObjectPointer()->AddString(SRS_NAME_TREE_REQUEST_ID, StringField(req, SRS_NAME_TREE_REQUEST_ID).c_str());
      (void) ans.GetObjectPointer()->AddMessage("/h/1/sgproj/p", Val(1));
      st.Receive({ans});
   }
   EXPECT_EQ(a.Take(), (Lines{"R t2"}));

   // Free-form replies: routed by the last "tag" value, which is removed.
   MessageRef msg = GetMessageFromPool(0x1234);
   ASSERT_TRUE(st.gw.SendMessageToGateway(msg, &a).IsOK());
   MessageRef reply = GetMessageFromPool(*st.tx.Take()[0].GetObjectPointer());
   st.Receive({reply});
   EXPECT_EQ(a.Take(), (Lines{"M"}));
   EXPECT_EQ(reply.GetObjectPointer()->GetNumValuesInName("tag"), 0u);
}

TEST(AutomationStackTest, StatusPatternsAreMergedAndFannedOut)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw), c(&st.gw);
   st.Connect();
   st.tx.Take();
   ASSERT_TRUE(st.gw.SetSubscriberStatusSubscriptionString("mod*\\\\", &a).IsOK());
   ASSERT_TRUE(st.gw.SetSubscriberStatusSubscriptionString("mod*\\\\", &c).IsOK());
   std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(sent.size(), 2u);
   EXPECT_EQ(StringField(sent[1], SRS_NAME_KEYS), "mod*");   // sent once, backslashes stripped
   ASSERT_TRUE(st.gw.SetSubscriberStatusSubscriptionString("*", &b).IsOK());
   EXPECT_EQ(StringField(st.tx.Take()[0], SRS_NAME_KEYS), "*");

   MessageRef status = GetMessageFromPool(0x43726587);
   (void) status.GetObjectPointer()->AddString("mlname", "other");
   st.Receive({status});
   EXPECT_TRUE(a.Take().size() == 1);   // "C" only
   EXPECT_EQ(b.Take(), (Lines{"C", "B", "st other", "E"}));
}

TEST(AutomationStackTest, ReducerMergesIdenticalSubscriptionsOfABatch)
{
   Stack st;
   RecordingSubscriber a(&st.gw), b(&st.gw);
   st.Connect();
   st.tx.Take();

   st.gw.BeginGatewayOperationBatch("Subscribe");
   ASSERT_TRUE(st.gw.AddAutomationSubscription("default/cues/*", ConstQueryFilterRef(), &a, true).IsOK());
   ASSERT_TRUE(st.gw.AddAutomationSubscription("default/cues/*", ConstQueryFilterRef(), &b, false).IsOK());
   EXPECT_TRUE(st.tx.sent.empty());
   st.gw.EndGatewayOperationBatch(nullptr);

   std::vector<MessageRef> sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc=", "!Pc9"}));   // the batch and its end marker
   EXPECT_EQ(StringField(sent[0], "undotitle"), "Subscribe");
   std::vector<MessageRef> inner;
   MessageRef m;
   for (uint32 i = 0; sent[0].GetObjectPointer()->FindMessage(SRS_NAME_KEYS, i, m).IsOK(); i++) inner.push_back(m);
   ASSERT_EQ(Codes(inner), (Lines{"!Pc9", "!Pc1", "!Pc9"}));
   EXPECT_EQ(StringField(inner[0], "sub_src"), std::string(st.gw.GetSubscriberTag(&a).Cstr()) + "," + st.gw.GetSubscriberTag(&b).Cstr());
   EXPECT_EQ(inner[1].GetObjectPointer()->GetNumValuesInName(SRS_NAME_SUBSCRIBE_QUIETLY), 0u);   // one of them wanted the values
   EXPECT_EQ(st.tx.batchNames, (Lines{"Subscribe"}));

   // The marker's answer empties the queue of titles.
   st.Receive(st.Pongs({sent[1]}));
   EXPECT_EQ(st.tx.batchNames, (Lines{"Subscribe", ""}));

   // Add, remove, add in one batch: nothing merges past the remove; an upload flushes first.
   ReducerAutomationUpdateGateway & r = st.gw.GetReducer();
   r.SetSubscriptionSourceText(String());
   st.gw.BeginGatewayOperationBatch(nullptr);
   ASSERT_TRUE(r.AddAutomationSubscription("z", ConstQueryFilterRef(), &st.gw, true).IsOK());
   ASSERT_TRUE(r.RemoveAutomationSubscription("z", ConstQueryFilterRef(), &st.gw).IsOK());
   ASSERT_TRUE(r.AddAutomationSubscription("z", ConstQueryFilterRef(), &st.gw, true).IsOK());
   EXPECT_EQ(r.GetPendingSubscriptions().GetNumItems(), 3u);
   ASSERT_TRUE(st.gw.UploadAutomationNodeValue("z/1", Val(1), &a, 0, nullptr, nullptr).IsOK());
   EXPECT_EQ(r.GetPendingSubscriptions().GetNumItems(), 0u);
   ASSERT_TRUE(r.AddAutomationSubscription("w", ConstQueryFilterRef(), &st.gw, true).IsOK());
   ASSERT_TRUE(r.RemoveAllAutomationSubscriptions(&st.gw).IsOK());
   EXPECT_EQ(r.GetPendingSubscriptions().GetNumItems(), 1u);
   st.gw.EndGatewayOperationBatch(nullptr);
   sent = st.tx.Take();
   ASSERT_EQ(Codes(sent), (Lines{"!Pc="}));
   inner.clear();
   for (uint32 i = 0; sent[0].GetObjectPointer()->FindMessage(SRS_NAME_KEYS, i, m).IsOK(); i++) inner.push_back(m);
   EXPECT_EQ(Codes(inner), (Lines{"!Pc1", "!Pc3", "!Pc1", "CueB", "!Pc3"}));
   EXPECT_EQ(StringField(inner[4], SRS_NAME_KEYS), "SUBSCRIBE:sgproj/*");
}

TEST(AutomationNetworkTest, UploadFormsAndRawPaths)
{
   struct Case {bool raw; bool value; uint32 flags; const char * path; const char * before; const char * code; const char * field;};
   const Case cases[] = {
      {true,  false, 2, "a/b",                nullptr, "!Pc6", "!SnQ3"},
      {false, false, 2, "a/b",                nullptr, "CueH", "suppressreply"},
      {false, true,  1, "default/cuelists/1/", nullptr, "CueC", "append"},
      {false, true,  1, "default/cuelists/1/", "c9",   "CueC", "c9"},
      {true,  true,  3, "list/",              nullptr, "!Pc8", "!SnQ2"},
      {false, true,  0, "default/cuelists/1/", nullptr, "CueB", "default/cuelists/1/"},
   };
   for (const Case & c : cases)
   {
      RecordingTransmitter tx;
      RecordingSubscriber s;
      NetworkAutomationUpdateGateway n(c.raw, false, &tx, nullptr);
      ASSERT_TRUE(n.UploadAutomationNodeValue(c.path, c.value ? Val(1) : MessageRef(), &s, c.flags, c.before, "k").IsOK());
      ASSERT_EQ(tx.sent.size(), 1u);
      EXPECT_EQ(Code(tx.sent[0]), c.code) << c.path;
      EXPECT_GT(tx.sent[0].GetObjectPointer()->GetNumValuesInName(c.field), 0u) << c.code;
      EXPECT_EQ(StringField(tx.sent[0], "cowkey"), c.raw ? "k" : "sgproj/k");
   }

   RecordingTransmitter tx;
   RecordingSubscriber s;
   NetworkAutomationUpdateGateway raw(true, false, &tx, nullptr);
   raw.RegisterSubscriber(&s);
   EXPECT_EQ(raw.UpdateLastInsertedNodes(Val(1)), B_ERROR);
   ASSERT_TRUE(raw.AddAutomationSubscription("default/cues/*", ConstQueryFilterRef(), &s, false).IsOK());
   ASSERT_TRUE(raw.RemoveAllAutomationSubscriptions(&s).IsOK());
   EXPECT_EQ(raw.AddAutomationSubscription("x", ConstQueryFilterRef(), nullptr, false), B_ERROR);
   ASSERT_EQ(tx.sent.size(), 2u);
   bool b = false;
   EXPECT_TRUE(tx.sent[0].GetObjectPointer()->FindBool("SUBSCRIBE:default/cues/*", 0, b).IsOK());
   EXPECT_EQ(StringField(tx.sent[1], SRS_NAME_KEYS), "SUBSCRIBE:*");

   // Raw paths come back unchanged.
   raw.BeginNetworkReceiveBatch(nullptr);
   MessageRef d = GetMessageFromPool(SRS_RESULT_NODE_DATA);
   (void) d.GetObjectPointer()->AddMessage("/host/12/some/node", Val(3));
   ASSERT_TRUE(raw.MessageReceivedFromNetwork(d, nullptr).IsOK());
   EXPECT_EQ(raw.GetUpdateBatchAutomationAddsCounter(), 1u);
   raw.EndNetworkReceiveBatch(nullptr);
   EXPECT_EQ(s.Take(), (Lines{"B", "U /host/12/some/node 3", "E"}));
   raw.UnregisterSubscriber(&s);
}

TEST(AutomationNetworkTest, BatchesTitlesMarkersAndTheLinkGoingDown)
{
   RecordingTransmitter tx;
   NetworkAutomationUpdateGateway n(false, true, &tx, nullptr);

   // One message, no title: unwrapped, no marker.
   n.BeginGatewayOperationBatch(nullptr);
   ASSERT_TRUE(n.MoveIndexEntry("default/cuelists/1/c3", nullptr).IsOK());
   n.EndGatewayOperationBatch(nullptr);
   EXPECT_EQ(Codes(tx.Take()), (Lines{"CueD"}));

   // Two titled batches pending; the link goes down: one empty title.
   for (const char * title : {"Move cues", "Rename"})
   {
      n.BeginGatewayOperationBatch(title);
      n.BeginGatewayOperationBatch("inner ignored");
      ASSERT_TRUE(n.MoveIndexEntry("a", "b").IsOK());
      n.EndGatewayOperationBatch(nullptr);
      ASSERT_TRUE(n.MoveIndexEntry("c", nullptr).IsOK());
      n.EndGatewayOperationBatch(nullptr);
      EXPECT_TRUE(n.GetLastBatchResult().IsOK());
   }
   const std::vector<MessageRef> sent = tx.Take();
   EXPECT_EQ(Codes(sent), (Lines{"!Pc=", "!Pc9", "!Pc=", "!Pc9"}));
   EXPECT_EQ(StringField(sent[0], "undotitle"), "Move cues");
   EXPECT_EQ(tx.batchNames, (Lines{"Move cues"}));
   n.DisconnectedFromNetwork(nullptr);
   EXPECT_EQ(tx.batchNames, (Lines{"Move cues", ""}));

   // A marker answer with nothing pending is not handled (no subscriber: refused as well).
   RecordingSubscriber s;
   n.RegisterSubscriber(&s);
   MessageRef marker = GetMessageFromPool(SRS_RESULT_ECHO);
   (void) marker.GetObjectPointer()->AddBool("_natbt", true);
   EXPECT_EQ(n.MessageReceivedFromNetwork(marker, nullptr), B_ERROR);

   // A batch that ends while the link is down fails, says so, and queues no title.
   tx.up = false;
   n.BeginGatewayOperationBatch("Lost");
   ASSERT_TRUE(n.MoveIndexEntry("a", nullptr).IsOK());
   n.EndGatewayOperationBatch(nullptr);
   EXPECT_TRUE(n.GetLastBatchResult().IsError());
   EXPECT_EQ(n.GetPendingBatchTitles().GetNumItems(), 0u);
   n.UnregisterSubscriber(&s);
}

TEST(AutomationStackTest, ShutdownCascadeAndDestructionWithoutShutdown)
{
   {
      Stack st;
      RecordingSubscriber a(&st.gw);
      st.Connect();
      ASSERT_TRUE(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &a, true).IsOK());
      st.tx.Take();
      st.gw.GatewayShutdown();
      EXPECT_EQ(a.Take(), (Lines{"C", "C", "S"}));   // connected; told again on its first subscription; shut down
      const std::vector<MessageRef> sent = st.tx.Take();
      ASSERT_EQ(Codes(sent), (Lines{"!Pc3"}));
      EXPECT_EQ(StringField(sent[0], SRS_NAME_KEYS), "SUBSCRIBE:sgproj/*");
      EXPECT_EQ(a.GetAutomationGateway(), GetDummyAutomationGateway());
      EXPECT_EQ(st.gw.AddAutomationSubscription("x/*", ConstQueryFilterRef(), &a, true), B_ERROR);
   }
   {
      // A basic gateway destroyed without a shutdown leaves no subscriber pointing at it.
      RecordingSubscriber a;
      {
         BasicAutomationUpdateGateway basic(nullptr, nullptr, false);
         a.SetAutomationGateway(&basic);
         EXPECT_TRUE(basic.IsRegisteredSubscriber(&a));
      }
      EXPECT_EQ(a.GetAutomationGateway(), GetDummyAutomationGateway());
   }
}
