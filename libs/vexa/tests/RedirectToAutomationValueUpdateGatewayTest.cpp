// Control points whose values live in project-database nodes: node
// subscriptions counted per path, uploads, node updates reaching widgets in
// batches, parked records, connection changes and value requests answered
// from the nodes.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "GatewayTestUtils.h"
#include "tessel/reflector/StorageReflectConstants.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MixerMessageCodes.h"
#include "vexa/controlpoints/RedirectToAutomationValueUpdateGateway.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

// An automation gateway that records what reaches it.
class FakeAutomationGateway : public IAutomationUpdateGateway
{
public:
   bool connected = true;
   status_t uploadResult;
   std::vector<std::string> log;                 // "sub P", "unsub P", "unsubAll", "up P v" ("up P -" for no message), "begin L", "end", "tree P.. tag", "cancel tag"
   std::map<std::string, int> subscribed;        // path -> live subscriptions
   std::vector<IAutomationSubscriber *> registered;

   std::vector<std::string> Take() {std::vector<std::string> r; r.swap(log); return r;}

   virtual status_t AddAutomationSubscription(const String & path, const ConstQueryFilterRef &, IAutomationSubscriber *, bool) override {subscribed[path.Cstr()]++; log.push_back(std::string("sub ") + path.Cstr()); return B_NO_ERROR;}
   virtual status_t RemoveAutomationSubscription(const String & path, const ConstQueryFilterRef &, IAutomationSubscriber *) override
   {
      if (--subscribed[path.Cstr()] == 0) subscribed.erase(path.Cstr());
      log.push_back(std::string("unsub ") + path.Cstr());
      return B_NO_ERROR;
   }
   virtual status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber *) override {subscribed.clear(); log.push_back("unsubAll"); return B_NO_ERROR;}
   virtual status_t RequestAutomationNodeValues(const String &, const ConstQueryFilterRef &) override {return B_ERROR;}
   virtual status_t RequestAutomationNodeSubtrees(const Queue<String> & paths, const Queue<ConstQueryFilterRef> &, const String & tag, uint32 maxDepth, IAutomationSubscriber *) override
   {
      std::string s = "tree";
      for (uint32 i=0; i<paths.GetNumItems(); i++) s += std::string(" ") + paths[i].Cstr();
      log.push_back(s + " depth " + std::to_string(maxDepth));
      lastTreeTag = tag;
      return B_NO_ERROR;
   }
   virtual status_t CancelAutomationNodeSubtreesRequest(const String & tag, IAutomationSubscriber *) override {log.push_back(std::string("cancel ") + tag.Cstr()); return B_NO_ERROR;}
   virtual status_t UploadAutomationNodeValues(const String &, const MessageRef &) override {return B_ERROR;}
   virtual status_t UploadAutomationNodeValue(const String & path, const MessageRef & v, IAutomationSubscriber *, uint32, const char *, const char *) override
   {
      log.push_back(std::string("up ") + path.Cstr() + " " + (v.GetObjectPointer() ? std::to_string(static_cast<int32>(v->what)) : std::string("-")));
      return uploadResult;
   }
   virtual status_t UpdateLastInsertedNodes(const MessageRef &) override {return B_ERROR;}
   virtual status_t MoveIndexEntry(const String &, const char *) override {return B_ERROR;}
   virtual status_t PingServer(const String &, bool, IAutomationSubscriber *) override {return B_ERROR;}
   virtual status_t SetSubscriberStatusSubscriptionString(const String &, IAutomationSubscriber *) override {return B_ERROR;}
   virtual uint32 GetUpdateBatchAutomationAddsCounter() const override {return 0;}
   virtual void RegisterSubscriber(IAutomationSubscriber * s) override {registered.push_back(s);}
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber * s) const override {for (auto r : registered) if (r == s) return true; return false;}
   virtual void UnregisterSubscriber(IAutomationSubscriber * s) override {for (size_t i=0; i<registered.size(); i++) if (registered[i] == s) {registered.erase(registered.begin()+i); return;}}
   virtual void BeginGatewayOperationBatch(const char * label) override {log.push_back(std::string("begin ") + (label ? label : ""));}
   virtual void EndGatewayOperationBatch(const char *) override {log.push_back("end");}
   virtual status_t SendMessageToGateway(const MessageRef &, IUpdateGatewaySubscriber *) override {return B_ERROR;}
   virtual void GatewayShutdown() override {/* empty */}
   virtual bool IsConnected() const override {return connected;}

   String lastTreeTag;
};

ControlPointAddress Addr(int16 i) {return ControlPointAddress(-32700, i);}

std::vector<std::string> Without(const std::vector<std::string> & log, const char * a, const char * b)
{
   std::vector<std::string> ret;
   for (const std::string & s : log) if ((s.compare(0, strlen(a), a) != 0)&&(s != b)) ret.push_back(s);
   return ret;
}

// A connected gateway serving A1 and A2 on node "n/x" and A3 on "n/y"; A9 has no node.
struct Fixture
{
   Fixture() : gw(new RedirectToAutomationValueUpdateGateway("Edit", nullptr, &automation))
   {
      EXPECT_TRUE(gw->SetRedirect(Addr(1), "n/x").IsOK());
      EXPECT_TRUE(gw->GetRedirectMap().Put(Addr(2), "n/x").IsOK());
      EXPECT_TRUE(gw->SetRedirect(Addr(3), "n/y").IsOK());
      gw->AutomationGatewayConnectionStateChanged();
      EXPECT_TRUE(gw->IsConnected());
      automation.Take();
   }

   // Node lines only: batch brackets left out.
   std::vector<std::string> Nodes() {return Without(automation.Take(), "begin", "end");}

   FakeAutomationGateway automation;
   Ref<RedirectToAutomationValueUpdateGateway> gw;
};

}  // namespace

TEST(RedirectToAutomationGatewayTest, OneNodeSubscriptionPerPath)
{
   Fixture f;
   RecordingSubscriber a(f.gw.GetObjectPointer()), b(f.gw.GetObjectPointer());
   EXPECT_TRUE(f.automation.IsRegisteredSubscriber(f.gw.GetObjectPointer()));

   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(1), Addr(9)), &a).IsOK());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(2), Addr(1)), &b).IsOK());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"sub n/x"}));
   EXPECT_EQ(f.gw->GetNumSubscribedRecords(), 3u);          // A9 is served locally only
   EXPECT_EQ(f.gw->GetNodeSubscriptionCount("n/x"), 2u);

   // Removing an address that was never subscribed takes no count from its node.
   ASSERT_TRUE(f.gw->RemoveMixerSubscription(ListAddressSet(Addr(3)), &a).IsOK());
   ASSERT_TRUE(f.gw->RemoveMixerSubscription(ListAddressSet(Addr(1), Addr(2)), &b).IsOK());
   EXPECT_TRUE(f.Nodes().empty());                          // A1 is still a's
   ASSERT_TRUE(f.gw->RemoveAllMixerSubscriptions(&a).IsOK());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"unsub n/x"}));
   EXPECT_TRUE(f.automation.subscribed.empty());
   EXPECT_EQ(f.gw->GetNumSubscribedRecords(), 0u);
}

TEST(RedirectToAutomationGatewayTest, SetUploadsOnceAPathAndEchoesLocally)
{
   Fixture f;
   RecordingSubscriber setter(f.gw.GetObjectPointer()), viewer(f.gw.GetObjectPointer());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(1), Addr(2), Addr(3), Addr(9)), &viewer).IsOK());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(1)), &setter).IsOK());
   f.automation.Take();

   // Two values for n/x: one upload, the later value, at the first one's place; one labelled batch.
   ASSERT_TRUE(f.gw->SetControlPointValues(ListAddressSet(Addr(1), Addr(3), Addr(2), Addr(9)), ListValueSet(Int(5), Int(6), Int(7), Int(8)), &setter, 0).IsOK());
   std::vector<std::string> log = f.automation.Take();
   log.resize(4);   // the local echo's own batch follows
   EXPECT_EQ(log, (std::vector<std::string>{"begin Edit", "up n/x 7", "up n/y 6", "end"}));
   EXPECT_EQ(viewer.updates.size(), 4u);
   EXPECT_TRUE(viewer.updates[0].fromLocal);
   EXPECT_TRUE(setter.updates.empty());                     // the originator is not told its own value
   EXPECT_EQ(*f.gw->GetSubscribedLocalValue(Addr(9)), Int(8));

   // A value that is not a 32-bit integer is refused whole: no node is written (or deleted), nothing is shown.
   viewer.updates.clear();
   ControlPointValue text;
   text.SetValueString("loud");
   EXPECT_EQ(f.gw->SetControlPointValues(ListAddressSet(Addr(3), Addr(1)), ListValueSet(Int(1), text), &setter, 0), B_BAD_ARGUMENT);
   EXPECT_TRUE(f.Nodes().empty());
   EXPECT_TRUE(viewer.updates.empty());

   // A failed upload is not shown either; with the no-local-update flag a good one is not.
   f.automation.uploadResult = B_ERROR;
   EXPECT_TRUE(f.gw->SetControlPointValues(ListAddressSet(Addr(3)), ListValueSet(Int(2)), &setter, 0).IsError());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"up n/y 2"}));
   EXPECT_TRUE(viewer.updates.empty());
   f.automation.uploadResult = B_NO_ERROR;
   EXPECT_TRUE(f.gw->SetControlPointValues(ListAddressSet(Addr(3)), ListValueSet(Int(2)), &setter, VX_SET_FLAG_NO_LOCAL_UPDATE).IsOK());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"up n/y 2"}));
   EXPECT_TRUE(viewer.updates.empty());

   // Only a mixer serves these.
   EXPECT_TRUE(f.gw->AddControlPointValues(ListAddressSet(Addr(1)), ListValueSet(Int(1)), nullptr, nullptr, nullptr).IsError());
   EXPECT_TRUE(f.gw->CopyControlPointValues(ControlPointAddressSetRef(), ControlPointAddressSetRef()).IsError());
   EXPECT_TRUE(f.gw->SendTriggerEvent("go").IsError());
   EXPECT_TRUE(f.gw->AddEventSubscription("*", &viewer).IsError());
   EXPECT_TRUE(f.gw->SendMessageToGateway(GetMessageFromPool(), nullptr).IsError());
   EXPECT_TRUE(f.gw->IsAccessAllowed(0, nullptr));
}

TEST(RedirectToAutomationGatewayTest, NodeUpdatesReachSubscribersPerBatch)
{
   Fixture f;
   RecordingSubscriber batched(f.gw.GetObjectPointer(), true), plain(f.gw.GetObjectPointer());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(1), Addr(3)), &batched).IsOK());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(3)), &plain).IsOK());
   batched.log.clear();

   f.gw->AutomationUpdateBatchBeginning();
   f.gw->AutomationEntryUpdated("n/x", GetMessageFromPool(11));
   f.gw->AutomationEntryUpdated("n/y", GetMessageFromPool(12));
   f.gw->AutomationEntryUpdated("n/other", GetMessageFromPool(13));   // no address of ours
   f.gw->AutomationUpdateBatchEnding();
   EXPECT_EQ(batched.log, (std::vector<std::string>{"value", "value", "batch"}));
   ASSERT_EQ(plain.updates.size(), 1u);
   EXPECT_EQ(plain.updates[0].value, Int(12));
   EXPECT_FALSE(plain.updates[0].fromLocal);

   // The same what-code again announces nothing; a removed node unsets the address.
   batched.log.clear();
   f.gw->AutomationUpdateBatchBeginning();
   f.gw->AutomationEntryUpdated("n/x", GetMessageFromPool(11));
   f.gw->AutomationEntryUpdated("n/y", MessageRef());
   f.gw->AutomationUpdateBatchEnding();
   ASSERT_EQ(plain.updates.size(), 2u);
   EXPECT_EQ(plain.updates[1].value.GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(batched.log, (std::vector<std::string>{"value", "batch"}));

   // Values handed in as received updates wait for the end of the received batch.
   plain.updates.clear();
   f.gw->BeginGatewayMessageReceivedBatch();
   f.gw->ControlPointsUpdated(ListAddressSet(Addr(3)), ListValueSet(Int(4)));
   EXPECT_TRUE(plain.updates.empty());
   f.gw->EndGatewayMessageReceivedBatch();
   ASSERT_EQ(plain.updates.size(), 1u);
   EXPECT_EQ(plain.updates[0].value, Int(4));
}

TEST(RedirectToAutomationGatewayTest, RecordMovedBetweenWidgetsInOneBatchKeepsNodeAndValue)
{
   Fixture f;
   f.gw->GetCachedValues().Put(Addr(3), Int(30));
   RecordingSubscriber oldWidget(f.gw.GetObjectPointer()), newWidget(f.gw.GetObjectPointer());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(3)), &oldWidget).IsOK());
   ASSERT_EQ(oldWidget.updates.size(), 1u);                  // the cached value, at once
   EXPECT_EQ(oldWidget.updates[0].value, Int(30));
   f.gw->AutomationEntryUpdated("n/y", GetMessageFromPool(31));
   f.automation.Take();

   f.gw->BeginGatewayOperationBatch("rebuild");
   ASSERT_TRUE(f.gw->RemoveMixerSubscription(ListAddressSet(Addr(3)), &oldWidget).IsOK());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(3)), &newWidget).IsOK());
   f.gw->EndGatewayOperationBatch("rebuild");
   EXPECT_EQ(f.automation.Take(), (std::vector<std::string>{"begin rebuild", "end"}));
   ASSERT_EQ(newWidget.updates.size(), 1u);
   EXPECT_EQ(newWidget.updates[0].value, Int(31));

   // Outside a batch the last subscriber's leaving releases the record and the node.
   ASSERT_TRUE(f.gw->RemoveMixerSubscription(ListAddressSet(Addr(3)), &newWidget).IsOK());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"unsub n/y"}));
   EXPECT_EQ(f.gw->GetSubscribedLocalValue(Addr(3)), nullptr);
}

TEST(RedirectToAutomationGatewayTest, DisconnectAndReconnect)
{
   Fixture f;
   RecordingSubscriber s(f.gw.GetObjectPointer());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(1), Addr(3), Addr(9)), &s).IsOK());
   f.gw->AutomationEntryUpdated("n/x", GetMessageFromPool(5));
   ASSERT_TRUE(f.gw->RequestControlPointValues("k", ControlPointAddressSetRef(new ListAddressSet(Addr(1))), 0, &s).IsOK());
   f.automation.Take();
   s.log.clear();

   f.automation.connected = false;
   f.gw->AutomationGatewayConnectionStateChanged();
   EXPECT_FALSE(f.gw->IsConnected());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"unsubAll"}));
   EXPECT_EQ(s.Count("null:k"), 1u);
   EXPECT_EQ(s.Count("state"), 1u);
   EXPECT_EQ(f.gw->GetSubscribedLocalValue(Addr(1))->GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_TRUE(f.gw->SetControlPointValues(ListAddressSet(Addr(9)), ListValueSet(Int(1)), nullptr, 0).IsError());
   EXPECT_TRUE(f.gw->RequestControlPointValues("k2", ControlPointAddressSetRef(new ListAddressSet(Addr(1))), 0, &s).IsError());

   // Back: every still-subscribed address's node is subscribed again.
   s.log.clear();
   f.automation.connected = true;
   f.gw->AutomationGatewayConnectionStateChanged();
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"sub n/x", "sub n/y"}));
   EXPECT_EQ(s.Count("state"), 1u);

   // Disabled: disconnected although the automation link is up.
   f.gw->SetEnabled(false);
   EXPECT_FALSE(f.gw->IsConnected());
   f.gw->SetEnabled(true);
   EXPECT_TRUE(f.gw->IsConnected());
}

TEST(RedirectToAutomationGatewayTest, ValueRequestsAreAnsweredFromTheNodes)
{
   Fixture f;
   RecordingSubscriber s(f.gw.GetObjectPointer());
   RecordingSubscriber stranger;
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(9)), &s).IsOK());
   ASSERT_TRUE(f.gw->SetControlPointValues(ListAddressSet(Addr(9)), ListValueSet(Int(99)), nullptr, 0).IsOK());
   f.automation.Take();

   const ControlPointAddressSetRef asked(new ListAddressSet(Addr(1), Addr(3), Addr(9)));
   EXPECT_TRUE(f.gw->RequestControlPointValues("k", asked, 0, nullptr).IsError());
   EXPECT_TRUE(f.gw->RequestControlPointValues("k", asked, 0, &stranger).IsError());
   EXPECT_TRUE(f.gw->CancelControlPointValuesRequest("nope", &s).IsError());

   ASSERT_TRUE(f.gw->RequestControlPointValues("k", asked, 0, &s).IsOK());
   EXPECT_EQ(f.Nodes(), (std::vector<std::string>{"tree n/x n/y depth 0"}));

   // The subtree answer: n/x holds 17, n/y is missing.
   MessageRef result = GetMessageFromPool();
   MessageRef saved = GetMessageFromPool();
   ASSERT_TRUE(saved->AddMessage(SAVED_DATA_FIELD, GetMessageFromPool(17)).IsOK());
   ASSERT_TRUE(result->AddMessage("n/x", saved).IsOK());
   f.gw->AutomationNodesRequestReturned("no colon", result);
   f.gw->AutomationNodesRequestReturned(f.automation.lastTreeTag, result);
   EXPECT_EQ(s.Count("result:k"), 1u);
   ASSERT_EQ(s.resultValues.size(), 3u);
   EXPECT_EQ(s.resultValues[0], Int(17));
   EXPECT_EQ(s.resultValues[1].GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(s.resultValues[2], Int(99));                   // no node: the value held here

   // Answered once only; a cancelled request is not answered.
   f.gw->AutomationNodesRequestReturned(f.automation.lastTreeTag, result);
   EXPECT_EQ(s.Count("result:k"), 1u);
   ASSERT_TRUE(f.gw->RequestControlPointValues("c", asked, 0, &s).IsOK());
   const String cTag = f.automation.lastTreeTag;
   ASSERT_TRUE(f.gw->CancelControlPointValuesRequest("c", &s).IsOK());
   f.gw->AutomationNodesRequestReturned(cTag, result);
   EXPECT_EQ(s.Count("result:c"), 0u);

   // Nothing asked lives in a node: answered at once from what is held here.
   ASSERT_TRUE(f.gw->RequestControlPointValues("local", ControlPointAddressSetRef(new ListAddressSet(Addr(9))), 0, &s).IsOK());
   EXPECT_EQ(s.Count("result:local"), 1u);
}

TEST(RedirectToAutomationGatewayTest, ShutdownAndDestructionDetachSubscribers)
{
   Fixture f;
   RecordingSubscriber t(f.gw.GetObjectPointer());
   ASSERT_TRUE(f.gw->AddMixerSubscription(ListAddressSet(Addr(1)), &t).IsOK());
   f.gw->GatewayShutdown();
   EXPECT_EQ(t.GetGateway(), nullptr);
   EXPECT_FALSE(f.gw->IsRegisteredSubscriber(&t));
   EXPECT_EQ(f.gw->GetNumSubscribedRecords(), 0u);

   // Destroyed without a shutdown: the subscriber's link is cleared, not left
   // dangling, and the automation gateway forgets the gateway.
   std::unique_ptr<RecordingSubscriber> u;
   FakeAutomationGateway automation;
   {
      Ref<RedirectToAutomationValueUpdateGateway> gw(new RedirectToAutomationValueUpdateGateway("", nullptr, &automation));
      u.reset(new RecordingSubscriber(gw.GetObjectPointer()));
      ASSERT_TRUE(gw->AddMixerSubscription(ListAddressSet(Addr(1)), u.get()).IsOK());
      EXPECT_EQ(automation.registered.size(), 1u);
   }
   EXPECT_EQ(u->GetGateway(), nullptr);
   EXPECT_TRUE(automation.registered.empty());
   u.reset();
}
