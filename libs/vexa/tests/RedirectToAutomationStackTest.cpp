// Control points kept in project-database nodes, through a complete
// automation stack whose server side is made up here: the node is subscribed
// on the wire, its value reaches the widgets, a set goes out as an upload and
// a value request as a subtree request whose answer reaches the asker.

#include <gtest/gtest.h>

#include "tessel/reflector/StorageReflectConstants.h"
#include "vexa/automation/CompleteAutomationUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/RedirectToAutomationValueUpdateGateway.h"
#include "AutomationTestSupport.h"
#include "ControlPointSetTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

void * const LINK = reinterpret_cast<void *>(1);
const char * const PROJECT = "/10.0.0.5/12/sgproj/";

class Widget : public IControlPointValueSubscriber
{
public:
   explicit Widget(IControlPointValueUpdateGateway * g) : IControlPointValueSubscriber(g, false) {/* empty */}

   virtual void ControlPointValueUpdated(const ControlPointAddress &, const ControlPointValue & v) override {values.push_back(v);}
   virtual void ControlPointValuesRequestResultsReturned(const String & key, const ControlPointAddressSetRef & a, const ControlPointValueSetRef & v) override
   {
      answers.push_back(key.Cstr());
      if ((a.GetObjectPointer())&&(v.GetObjectPointer())) answerValues = WalkValues(*v, a->GetSize());
   }

   std::vector<ControlPointValue> values;
   std::vector<std::string> answers;
   std::vector<ControlPointValue> answerValues;
};

void Receive(CompleteAutomationUpdateGateway & gw, const MessageRef & m)
{
   gw.BeginNetworkReceiveBatch(LINK);
   (void) gw.MessageReceivedFromNetwork(m, LINK);
   gw.EndNetworkReceiveBatch(LINK);
}

// The server's news that (path) now holds a node whose what-code is (v).
MessageRef NodeData(const char * path, uint32 v)
{
   MessageRef m = GetMessageFromPool(SRS_RESULT_NODE_DATA);
   (void) m->AddMessage(String(PROJECT) + path, GetMessageFromPool(v));
   return m;
}

// Whether (text) appears exactly once in the messages sent, nested ones included.
bool Mentions(const std::vector<MessageRef> & sent, const char * text)
{
   int n = 0;
   for (const MessageRef & m : sent)
   {
      const String dump = m->ToString();
      for (const char * p = dump.Cstr(); (p = strstr(p, text)) != nullptr; p++) n++;
   }
   return n == 1;
}

}  // namespace

TEST(RedirectToAutomationStackTest, NodeValuesSetsAndRequestsOverTheStack)
{
   RecordingTransmitter tx;
   CompleteAutomationUpdateGateway stack(nullptr, false, true, &tx, LINK);
   stack.ConnectedToNetwork(LINK);

   Ref<RedirectToAutomationValueUpdateGateway> gw(new RedirectToAutomationValueUpdateGateway("Set", nullptr, &stack));
   const ControlPointAddress addr(-32700, 1);
   ASSERT_TRUE(gw->SetRedirect(addr, "default/settings/x").IsOK());
   gw->AutomationGatewayConnectionStateChanged();
   ASSERT_TRUE(gw->IsConnected());

   Widget a(gw.GetObjectPointer()), b(gw.GetObjectPointer());
   tx.Take();
   ASSERT_TRUE(gw->AddMixerSubscription(ListAddressSet(addr), &a).IsOK());
   ASSERT_TRUE(gw->AddMixerSubscription(ListAddressSet(addr), &b).IsOK());
   EXPECT_TRUE(Mentions(tx.Take(), "SUBSCRIBE:sgproj/default/settings/x"));   // once, in one batch

   Receive(stack, NodeData("default/settings/x", 42));
   ASSERT_EQ(a.values.size(), 1u);
   EXPECT_EQ(a.values[0], Int(42));
   ASSERT_EQ(b.values.size(), 1u);

   // A's set goes out as an upload; B sees it at once, and only once.
   ASSERT_TRUE(gw->SetControlPointValues(ListAddressSet(addr), ListValueSet(Int(7)), &a, 0).IsOK());
   EXPECT_FALSE(tx.Take().empty());
   ASSERT_EQ(b.values.size(), 2u);
   EXPECT_EQ(b.values[1], Int(7));
   EXPECT_EQ(a.values.size(), 1u);

   // A value request becomes a subtree request; the server's answer reaches A.
   ASSERT_TRUE(gw->RequestControlPointValues("now", ControlPointAddressSetRef(new ListAddressSet(addr)), 0, &a).IsOK());
   std::vector<MessageRef> sent = tx.Take();
   ASSERT_EQ(sent.size(), 1u);
   EXPECT_EQ(sent[0]->what, static_cast<uint32>(SRS_COMMAND_GET_SUBTREES));
   const std::string tag = StringField(sent[0], SRS_NAME_TREE_REQUEST_ID);

   MessageRef saved = GetMessageFromPool();
   ASSERT_TRUE(saved->AddMessage(SAVED_DATA_FIELD, GetMessageFromPool(9)).IsOK());
   MessageRef answer = GetMessageFromPool(SRS_RESULT_SUBTREES);
   ASSERT_TRUE(answer->AddMessage(String(PROJECT) + "default/settings/x", saved).IsOK());
   ASSERT_TRUE(answer->AddString(SRS_NAME_TREE_REQUEST_ID, tag.c_str()).IsOK());
   Receive(stack, answer);
   EXPECT_EQ(a.answers, (std::vector<std::string>{"now"}));
   ASSERT_EQ(a.answerValues.size(), 1u);
   EXPECT_EQ(a.answerValues[0], Int(9));
   EXPECT_TRUE(b.answers.empty());

   gw->GatewayShutdown();
   stack.GatewayShutdown();
}
