#include <gtest/gtest.h>

#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/CompleteControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/NetworkControlPointValueUpdateGateway.h"
#include "GatewayTestUtils.h"
#include "LogCapture.h"
#include "TestMixerLink.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;
typedef std::vector<ControlPointAddress> Addrs;

const A ADDR_A(-32700, 3), ADDR_B(-32700, 4), ADDR_C(-32690, 1, 2);

// A peer that speaks the mixer messages must see exactly these codes.
TEST(MixerMessageCodes, AreTheWireValues)
{
   const struct {uint32 code; const char * text;} table[] = {
      {VXT_ADD_SUBSCRIPTION, "vxt1"}, {VXT_REMOVE_SUBSCRIPTION, "vxt2"}, {VXT_REMOVE_ALL_SUBSCRIPTIONS, "vxt3"},
      {VXT_SET_VALUES, "vxt4"}, {VXT_REQUEST_VALUES, "vxt7"}, {VXT_CANCEL_REQUEST, "vxt;"}, {VXT_COPY_VALUES, "vxtA"},
      {VXT_ADD_VALUES, "vxtD"}, {VXT_TRIGGER_EVENT, "vxtH"}, {VXT_ADD_EVENT_SUBSCRIPTION, "vxtL"},
      {VXT_REMOVE_EVENT_SUBSCRIPTION, "vxtM"}, {VXT_REMOVE_ALL_EVENT_SUBSCRIPTIONS, "vxtN"},
      {VXR_VALUES_UPDATED, "vxr1"}, {VXR_REQUEST_RESULTS, "vxr2"}, {VXR_EVENTS_OCCURRED, "vxr5"},
   };
   for (const auto & row : table)
   {
      const uint32 expected = (uint32(uint8(row.text[0])) << 24) | (uint32(uint8(row.text[1])) << 16) | (uint32(uint8(row.text[2])) << 8) | uint32(uint8(row.text[3]));
      EXPECT_EQ(row.code, expected) << row.text;
   }
   EXPECT_EQ(VXT_SET_VALUES, 0x76787434u);
   EXPECT_EQ(VXR_VALUES_UPDATED, 0x76787231u);
   EXPECT_STREQ(VX_FIELD_ADDRESSES, "a");
   EXPECT_STREQ(VX_FIELD_VALUES, "v");
   EXPECT_STREQ(VX_FIELD_FLAGS, "flags");
   EXPECT_STREQ(VX_FIELD_UNDO_KEY, "uk");
   EXPECT_STREQ(VX_FIELD_KEY, "k");
   EXPECT_STREQ(VX_FIELD_MIN_VALUES, "minv");
   EXPECT_STREQ(VX_FIELD_MAX_VALUES, "maxv");
   EXPECT_STREQ(VX_FIELD_EVENT_NAME, "evn");
   EXPECT_EQ(VX_SET_FLAG_NO_LOCAL_UPDATE, 0x0002u);
   EXPECT_EQ(VX_SET_FLAG_FLUSH_PENDING_FIRST, 0x0800u);
   EXPECT_EQ(VX_SET_FLAG_PASS_STRAIGHT_THROUGH, 0x4000u);
}

// A transmitter that keeps what it is asked to send.
class MemoryTransmitter : public INetworkTransmitter
{
public:
   std::vector<MessageRef> sent;
   std::vector<std::string> batchNames;
   int dataPending = 0;
   bool outputEmpty = true;
   bool fail = false;

   virtual status_t SendMessageToNetwork(const MessageRef & msg, void *) override {if (fail) return B_ERROR; sent.push_back(msg); return B_NO_ERROR;}
   virtual bool IsOutputQueueEmpty(void *) const override {return outputEmpty;}
   virtual void NetworkDataPending(void *) override {dataPending++;}
   virtual String GenerateUndoKeyForSet(uint32, const IControlPointAddressSet *, const IControlPointValueSet *, const IControlPointAddressSet *, const String & name) override
   {
      batchNames.push_back(name.Cstr());
      return name;
   }
};

std::vector<ControlPointAddress> AddressesOf(const MessageRef & m, uint32 index = 0)
{
   const ControlPointAddressSetRef a = GetAddressSet(*m, index, nullptr);
   return a.GetObjectPointer() ? WalkAddresses(*a) : std::vector<ControlPointAddress>();
}

std::vector<ControlPointValue> ValuesOf(const MessageRef & m, uint32 count)
{
   const ControlPointValueSetRef v = GetValueSet(*m, 0, nullptr);
   return v.GetObjectPointer() ? WalkValues(*v, count) : std::vector<ControlPointValue>();
}

int32 FlagsOf(const MessageRef & m) {int32 f = 0; (void) m->FindInt32(VX_FIELD_FLAGS, 0, f); return f;}

class NetworkGatewayTest : public testing::Test
{
protected:
   NetworkGatewayTest() : gateway(&transmitter, ControlPointValueUpdateGatewayRef(), nullptr, 2) {gateway.ConnectedToNetwork(nullptr);}

   MemoryTransmitter transmitter;
   NetworkControlPointValueUpdateGateway gateway;
};

TEST_F(NetworkGatewayTest, SetsAreCoalescedPerAddressInFirstPendingOrder)
{
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A, ADDR_B), ListValueSet(Int(1), Int(2)), nullptr, 0x10).IsOK());
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(3)), nullptr, 0x01).IsOK());
   EXPECT_TRUE(transmitter.sent.empty());
   EXPECT_EQ(transmitter.dataPending, 1);
   EXPECT_TRUE(gateway.HasPendingData());

   transmitter.outputEmpty = false;
   gateway.GeneratePendingData();   // the link is busy: keep coalescing
   EXPECT_TRUE(transmitter.sent.empty());

   transmitter.outputEmpty = true;
   gateway.GeneratePendingData();
   ASSERT_EQ(transmitter.sent.size(), 1u);
   const MessageRef m = transmitter.sent[0];
   EXPECT_EQ(m->what, VXT_SET_VALUES);
   EXPECT_EQ(AddressesOf(m), Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(ValuesOf(m, 2), std::vector<ControlPointValue>({Int(3), Int(2)}));
   EXPECT_EQ(FlagsOf(m), 0x11);
   EXPECT_FALSE(gateway.HasPendingData());

   // Without flags the field is absent.
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_C), ListValueSet(Int(4)), nullptr, 0).IsOK());
   gateway.GeneratePendingData();
   EXPECT_EQ(transmitter.sent.back()->GetNumValuesInName(VX_FIELD_FLAGS), 0u);
}

TEST_F(NetworkGatewayTest, StraightThroughAndFlushFirstSetsGoAtOnce)
{
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0).IsOK());

   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(), ListValueSet(), nullptr, 0x4000).IsOK());
   ASSERT_EQ(transmitter.sent.size(), 1u);
   EXPECT_EQ(FlagsOf(transmitter.sent[0]), 0x4000);
   EXPECT_TRUE(gateway.HasPendingData());   // the earlier value still waits

   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_B), ListValueSet(Int(2)), nullptr, 0x800).IsOK());
   ASSERT_EQ(transmitter.sent.size(), 3u);
   EXPECT_EQ(AddressesOf(transmitter.sent[1]), Addrs({ADDR_A}));
   EXPECT_EQ(AddressesOf(transmitter.sent[2]), Addrs({ADDR_B}));
   EXPECT_FALSE(gateway.HasPendingData());
}

TEST_F(NetworkGatewayTest, SubscriptionsAreChunkedAndRemovalsNeedASubscription)
{
   EXPECT_TRUE(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), nullptr).IsOK());
   EXPECT_TRUE(gateway.RemoveAllMixerSubscriptions(nullptr).IsOK());
   EXPECT_TRUE(transmitter.sent.empty());

   // An empty add sends no vxt1 but flushes pending values and counts as subscribed.
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(), nullptr).IsOK());
   ASSERT_EQ(transmitter.sent.size(), 1u);
   EXPECT_EQ(transmitter.sent[0]->what, VXT_SET_VALUES);

   transmitter.sent.clear();
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), nullptr).IsOK());   // exactly the chunk
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B, ADDR_C), nullptr).IsOK());
   ASSERT_EQ(transmitter.sent.size(), 3u);
   EXPECT_EQ(AddressesOf(transmitter.sent[0]), Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(AddressesOf(transmitter.sent[1]), Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(AddressesOf(transmitter.sent[2]), Addrs({ADDR_C}));

   ASSERT_TRUE(gateway.RemoveAllMixerSubscriptions(nullptr).IsOK());
   EXPECT_EQ(transmitter.sent.back()->what, VXT_REMOVE_ALL_SUBSCRIPTIONS);
   RecordingSubscriber someone;
   EXPECT_EQ(gateway.RemoveAllMixerSubscriptions(&someone), B_ERROR);
   EXPECT_EQ(gateway.RemoveAllEventSubscriptions(&someone), B_ERROR);
}

TEST_F(NetworkGatewayTest, TheLastNameOfTheOutermostBatchKeysTheNextCommandOnly)
{
   gateway.BeginGatewayOperationBatch("first");
   gateway.BeginGatewayOperationBatch("inner");
   gateway.EndGatewayOperationBatch("inner");
   gateway.EndGatewayOperationBatch("fader move");
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0x4000).IsOK());
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0x4000).IsOK());
   EXPECT_EQ(transmitter.batchNames, std::vector<std::string>({"fader move", ""}));
   String uk;
   ASSERT_TRUE(transmitter.sent[0]->FindString(VX_FIELD_UNDO_KEY, 0, uk).IsOK());
   EXPECT_EQ(uk, "fader move");
   EXPECT_EQ(transmitter.sent[1]->GetNumValuesInName(VX_FIELD_UNDO_KEY), 0u);
}

TEST_F(NetworkGatewayTest, CommandsCarryTheirFields)
{
   const ControlPointAddressSetRef src(new ListAddressSet(ADDR_A)), dst(new ListAddressSet(ADDR_B));
   EXPECT_EQ(gateway.CopyControlPointValues(src, ControlPointAddressSetRef()), B_ERROR);
   EXPECT_TRUE(transmitter.sent.empty());

   ASSERT_TRUE(gateway.CopyControlPointValues(src, dst).IsOK());
   ASSERT_TRUE(gateway.RequestControlPointValues("key1", src, 5, nullptr).IsOK());
   ASSERT_TRUE(gateway.CancelControlPointValuesRequest("key1", nullptr).IsOK());
   const ListValueSet lo(Int(0)), hi(Int(10));
   ASSERT_TRUE(gateway.AddControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(2)), &lo, &hi, nullptr).IsOK());
   ASSERT_TRUE(gateway.SendTriggerEvent("go").IsOK());
   ASSERT_TRUE(gateway.AddEventSubscription("cue*", nullptr).IsOK());
   ASSERT_TRUE(gateway.RemoveEventSubscription("cue*", nullptr).IsOK());
   ASSERT_TRUE(gateway.RemoveAllEventSubscriptions(nullptr).IsOK());

   const std::vector<MessageRef> & s = transmitter.sent;
   ASSERT_EQ(s.size(), 8u);
   EXPECT_EQ(s[0]->what, VXT_COPY_VALUES);
   EXPECT_EQ(AddressesOf(s[0], 0), Addrs({ADDR_A}));
   EXPECT_EQ(AddressesOf(s[0], 1), Addrs({ADDR_B}));
   EXPECT_EQ(s[1]->what, VXT_REQUEST_VALUES);
   EXPECT_EQ(FlagsOf(s[1]), 5);
   String k;
   EXPECT_TRUE((s[1]->FindString(VX_FIELD_KEY, 0, k).IsOK())&&(k == "key1"));
   EXPECT_EQ(s[2]->what, VXT_CANCEL_REQUEST);
   EXPECT_EQ(s[3]->what, VXT_ADD_VALUES);
   EXPECT_EQ(s[3]->GetNumValuesInName(VX_FIELD_MIN_VALUES), 1u);
   EXPECT_EQ(s[3]->GetNumValuesInName(VX_FIELD_MAX_VALUES), 1u);
   EXPECT_EQ(s[4]->what, VXT_TRIGGER_EVENT);
   EXPECT_EQ(s[5]->what, VXT_ADD_EVENT_SUBSCRIPTION);
   EXPECT_EQ(s[6]->what, VXT_REMOVE_EVENT_SUBSCRIPTION);
   EXPECT_EQ(s[7]->what, VXT_REMOVE_ALL_EVENT_SUBSCRIPTIONS);
}

// A failed flush used to lose the values it carried.
TEST_F(NetworkGatewayTest, ValuesWhoseSendFailedStayPendingAndAreLogged)
{
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0).IsOK());
   transmitter.fail = true;
   {
      LogCapture log;
      gateway.GeneratePendingData();
      ASSERT_EQ(log._lines.size(), 1u);
      EXPECT_NE(log._lines[0].find("Could not send 1 pending values"), std::string::npos);
      EXPECT_EQ(log._levels[0], TESSEL_LOG_WARNING);
   }
   EXPECT_TRUE(gateway.HasPendingData());

   transmitter.fail = false;
   gateway.GeneratePendingData();
   ASSERT_EQ(transmitter.sent.size(), 1u);
   EXPECT_EQ(ValuesOf(transmitter.sent[0], 1), std::vector<ControlPointValue>({Int(1)}));
}

// Values pending when the link dropped used to be sent to the mixer of the
// next connection, long after the move they belonged to.
TEST_F(NetworkGatewayTest, PendingValuesAreDroppedOnDisconnect)
{
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0x20).IsOK());
   gateway.DisconnectedFromNetwork(nullptr);
   EXPECT_FALSE(gateway.HasPendingData());
   gateway.ConnectedToNetwork(nullptr);
   gateway.GeneratePendingData();
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_B), ListValueSet(Int(2)), nullptr, 0).IsOK());
   gateway.GeneratePendingData();
   ASSERT_EQ(transmitter.sent.size(), 1u);
   EXPECT_EQ(AddressesOf(transmitter.sent[0]), Addrs({ADDR_B}));
   EXPECT_EQ(FlagsOf(transmitter.sent[0]), 0);
}

TEST(NetworkControlPointValueUpdateGateway, RefusesWithoutTransmitterAndUnknownReplies)
{
   NetworkControlPointValueUpdateGateway g(nullptr, 100);
   EXPECT_EQ(g.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(1)), nullptr, 0), B_ERROR);
   EXPECT_FALSE(g.HasPendingData());
   EXPECT_EQ(g.AddMixerSubscription(ListAddressSet(ADDR_A), nullptr), B_ERROR);

   EXPECT_EQ(g.MessageReceivedFromNetwork(MessageRef(), nullptr), B_ERROR);
   EXPECT_EQ(g.MessageReceivedFromNetwork(GetMessageFromPool(VXT_ADD_SUBSCRIPTION), nullptr), B_ERROR);
   EXPECT_EQ(g.MessageReceivedFromNetwork(GetMessageFromPool(VXR_REQUEST_RESULTS), nullptr), B_NO_ERROR);   // no "k": ignored
   MessageRef noSet = GetMessageFromPool(VXR_REQUEST_RESULTS);
   (void) noSet->AddString(VX_FIELD_KEY, "k");
   EXPECT_EQ(g.MessageReceivedFromNetwork(noSet, nullptr), B_NO_ERROR);
   EXPECT_EQ(g.MessageReceivedFromNetwork(GetMessageFromPool(VXR_VALUES_UPDATED), nullptr), B_NO_ERROR);
}

// ---- Against a stand-in server over loopback TCP

class NetworkRoadTest : public testing::Test
{
protected:
   NetworkRoadTest() : gateway(nullptr, nullptr, &client, &client, 100) {client.SetReceiver(&gateway);}

   ~NetworkRoadTest() {gateway.GatewayShutdown();}

   void Start()
   {
      ASSERT_TRUE(server.IsListening());
      ASSERT_TRUE(client.Connect(server.GetPort()));
      ASSERT_TRUE(server.Accept());
      client.Connected();
   }

   bool Until(const std::function<bool()> & done) {return PumpUntil(server, client, done);}

   TestMixerServer server;
   TestClientLink client;
   CompleteControlPointValueUpdateGateway gateway;
};

TEST_F(NetworkRoadTest, FaderMovesAreCoalescedOnTheWireAndEchoedToOtherWidgets)
{
   Start();
   RecordingSubscriber fader(&gateway), display(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), &display).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &fader).IsOK());
   ASSERT_TRUE(Until([&]() {return display.updates.size() >= 2;}));
   ASSERT_EQ(server.ReceivedOf(VXT_ADD_SUBSCRIPTION).size(), 1u);

   // A fast move: three sets before the link is asked for its pending data.
   display.updates.clear();
   fader.updates.clear();
   for (int32 level : {10, 20, 30}) ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(level)), &fader, 0).IsOK());
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_B), ListValueSet(Int(7)), &fader, 0).IsOK());
   EXPECT_EQ(client.dataPendingCalls, 1);
   EXPECT_TRUE(fader.updates.empty());   // never told its own moves
   EXPECT_EQ(display.updates.size(), 4u);   // the other widget follows at once

   gateway.GeneratePendingData();
   ASSERT_TRUE(Until([&]() {return server.ReceivedOf(VXT_SET_VALUES).size() == 1;}));
   const MessageRef set = server.ReceivedOf(VXT_SET_VALUES)[0];
   EXPECT_EQ(AddressesOf(set), Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(ValuesOf(set, 2), std::vector<ControlPointValue>({Int(30), Int(7)}));

   // The server's echo reaches the fader too.
   ASSERT_TRUE(Until([&]() {return !fader.updates.empty();}));
   EXPECT_EQ(fader.updates.back().value, Int(30));
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_A), Int(30));
}

TEST_F(NetworkRoadTest, LargeSubscriptionsGoOutInChunks)
{
   Start();
   ListAddressSet many;
   for (int16 i = 0; i < 250; i++) (void) many.GetAddresses().AddTail(A(-32680, i));
   RecordingSubscriber view(&gateway, true);
   ASSERT_TRUE(gateway.AddMixerSubscription(many, &view).IsOK());
   ASSERT_TRUE(Until([&]() {return view.updates.size() == 250;}));

   const std::vector<MessageRef> adds = server.ReceivedOf(VXT_ADD_SUBSCRIPTION);
   ASSERT_EQ(adds.size(), 3u);
   EXPECT_EQ(AddressesOf(adds[0]).size(), 100u);
   EXPECT_EQ(AddressesOf(adds[1]).size(), 100u);
   EXPECT_EQ(AddressesOf(adds[2]).size(), 50u);
   EXPECT_EQ(AddressesOf(adds[2]).back(), A(-32680, 249));
   EXPECT_EQ(server.subscribed.size(), 250u);
}

TEST_F(NetworkRoadTest, ReconnectBlanksThenResubscribesEverything)
{
   Start();
   RecordingSubscriber widget(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), &widget).IsOK());
   ASSERT_TRUE(gateway.AddEventSubscription("cue*", &widget).IsOK());
   server.values[TestMixerServer::Key(ADDR_A)] = Int(5);
   ASSERT_TRUE(Until([&]() {return widget.updates.size() >= 2;}));

   // A move that never left the client when the link dropped.
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_B), ListValueSet(Int(99)), nullptr, 0).IsOK());
   server.Close();
   ASSERT_TRUE(Until([&]() {return !client.Pump();}));
   client.Close();
   EXPECT_FALSE(gateway.IsConnected());
   EXPECT_EQ(widget.updates.back().value.GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_FALSE(gateway.HasPendingData());

   // A new server: the gateway subscribes its addresses and patterns again.
   TestMixerServer second;
   second.values[TestMixerServer::Key(ADDR_A)] = Int(6);
   ASSERT_TRUE(client.Connect(second.GetPort()));
   ASSERT_TRUE(second.Accept());
   widget.updates.clear();
   client.Connected();
   ASSERT_TRUE(PumpUntil(second, client, [&]() {return widget.updates.size() >= 2;}));
   EXPECT_TRUE(gateway.IsConnected());

   const std::vector<MessageRef> adds = second.ReceivedOf(VXT_ADD_SUBSCRIPTION);
   ASSERT_EQ(adds.size(), 1u);
   EXPECT_EQ(AddressesOf(adds[0]), Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(second.ReceivedOf(VXT_ADD_EVENT_SUBSCRIPTION).size(), 1u);
   EXPECT_TRUE(second.ReceivedOf(VXT_SET_VALUES).empty());
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_A), Int(6));
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_B), Int(0));
}

TEST_F(NetworkRoadTest, RequestsAndEventsComeBackToTheirSubscriber)
{
   Start();
   RecordingSubscriber asker(&gateway);
   server.values[TestMixerServer::Key(ADDR_C)] = Int(42);
   ASSERT_TRUE(gateway.RequestControlPointValues("mine", ControlPointAddressSetRef(new ListAddressSet(ADDR_C)), 0, &asker).IsOK());
   ASSERT_TRUE(gateway.AddEventSubscription("cue*", &asker).IsOK());
   ASSERT_TRUE(gateway.SendTriggerEvent("cue7").IsOK());
   ASSERT_TRUE(Until([&]() {return asker.log.size() >= 2;}));
   EXPECT_EQ(asker.log, std::vector<std::string>({"result:mine", "event:cue7"}));
   EXPECT_EQ(asker.resultValues, std::vector<ControlPointValue>({Int(42)}));
}

} // namespace
