#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/automation/BasicAutomationUpdateGateway.h"
#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;
typedef std::vector<ControlPointAddress> Addrs;

const A ADDR_A(-32700, 3), ADDR_B(-32700, 4), ADDR_C(-32690, 1, 2);

class BasicGatewayTest : public testing::Test
{
protected:
   BasicGatewayTest() : down(new RecordingGateway), gateway(nullptr, ControlPointValueUpdateGatewayRef(down.GetObjectPointer()), nullptr)
   {
      down->connected = true;
   }

   void Connect() {gateway.GatewayConnected(); down->calls.clear();}

   // Values arriving from the server.
   void Receive(const ListAddressSet & a, const ListValueSet & v) {gateway.ControlPointsUpdated(a, v);}

   Ref<RecordingGateway> down;
   BasicControlPointValueUpdateGateway gateway;
};

TEST_F(BasicGatewayTest, OneDownstreamSubscriptionPerAddressAndBatch)
{
   Connect();
   RecordingSubscriber first(&gateway), second(&gateway);

   gateway.BeginGatewayOperationBatch("rebuild");
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), &first).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &second).IsOK());
   EXPECT_TRUE(down->CallsOf("add").empty());
   gateway.EndGatewayOperationBatch("rebuild");

   const std::vector<GatewayCall> adds = down->CallsOf("add");
   ASSERT_EQ(adds.size(), 1u);
   EXPECT_EQ(adds[0].addresses, Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(adds[0].subscriber, nullptr);

   // A late subscriber gets the cached value at once and causes no traffic.
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(4)));
   RecordingSubscriber third(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &third).IsOK());
   ASSERT_EQ(third.updates.size(), 1u);
   EXPECT_EQ(third.updates[0].value, Int(4));
   EXPECT_EQ(down->CallsOf("add").size(), 1u);
}

TEST_F(BasicGatewayTest, ScheduleGoesOutBetweenMeteringAndDownstreamBatchEnds)
{
   Connect();
   down->recordBatches = true;
   RecordingSubscriber s(&gateway);
   gateway.BeginGatewayOperationBatch(nullptr);
   gateway.BeginGatewayOperationBatch(nullptr);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   gateway.EndGatewayOperationBatch(nullptr);
   EXPECT_TRUE(down->CallsOf("add").empty());
   gateway.EndGatewayOperationBatch(nullptr);

   std::vector<std::string> ops;
   for (const GatewayCall & c : down->calls) ops.push_back(c.op);
   EXPECT_EQ(ops, std::vector<std::string>({"begin", "add", "end"}));
}

TEST_F(BasicGatewayTest, CountedSubscriptionsAndNetChangesOnly)
{
   Connect();
   RecordingSubscriber s(&gateway), other(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(1)));

   // Another subscriber removing what it never subscribed changes nothing.
   EXPECT_EQ(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), &other), B_ERROR);   // no subscriptions at all
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_B), &other).IsOK());
   down->calls.clear();
   EXPECT_EQ(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), &other), B_NO_ERROR);
   EXPECT_TRUE(down->CallsOf("remove").empty());

   ASSERT_TRUE(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   EXPECT_TRUE(down->CallsOf("remove").empty());

   // Removing and re-adding the last subscription in one batch sends nothing
   // and keeps the value.
   down->calls.clear();
   gateway.BeginGatewayOperationBatch(nullptr);
   ASSERT_TRUE(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   gateway.EndGatewayOperationBatch(nullptr);
   EXPECT_TRUE(down->calls.empty());
   ASSERT_NE(gateway.GetSubscribedLocalValue(ADDR_A), nullptr);
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_A), Int(1));

   ASSERT_TRUE(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   ASSERT_EQ(down->CallsOf("remove").size(), 1u);
   EXPECT_EQ(down->CallsOf("remove")[0].addresses, Addrs({ADDR_A}));
   EXPECT_EQ(gateway.GetSubscribedLocalValue(ADDR_A), nullptr);
}

TEST_F(BasicGatewayTest, ScheduleSendsRemovalsBeforeAdditions)
{
   Connect();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   down->calls.clear();

   gateway.BeginGatewayOperationBatch(nullptr);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_B), &s).IsOK());
   ASSERT_TRUE(gateway.RemoveMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   gateway.EndGatewayOperationBatch(nullptr);

   ASSERT_EQ(down->calls.size(), 2u);
   EXPECT_EQ(down->calls[0].op, "remove");
   EXPECT_EQ(down->calls[0].addresses, Addrs({ADDR_A}));
   EXPECT_EQ(down->calls[1].op, "add");
   EXPECT_EQ(down->calls[1].addresses, Addrs({ADDR_B}));
}

TEST_F(BasicGatewayTest, SubscriptionsWaitForTheConnection)
{
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), &s).IsOK());
   EXPECT_TRUE(down->CallsOf("add").empty());
   EXPECT_FALSE(gateway.IsConnected());

   gateway.GatewayConnected();
   gateway.GatewayConnected();   // no change: nothing sent again
   EXPECT_TRUE(gateway.IsConnected());
   EXPECT_EQ(s.Count("state"), 1u);
   ASSERT_EQ(down->CallsOf("add").size(), 1u);
   EXPECT_EQ(down->CallsOf("add")[0].addresses, Addrs({ADDR_A, ADDR_B}));
}

TEST_F(BasicGatewayTest, DisablingBlanksAndEnablingResubscribes)
{
   Connect();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(8)));
   s.log.clear();
   s.updates.clear();

   gateway.SetEnabled(false);
   EXPECT_FALSE(gateway.IsConnected());
   EXPECT_EQ(s.Count("state"), 1u);
   ASSERT_EQ(s.updates.size(), 1u);
   EXPECT_EQ(s.updates[0].value.GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(down->CallsOf("removeAll").size(), 1u);

   down->calls.clear();
   gateway.SetEnabled(true);
   EXPECT_TRUE(gateway.IsConnected());
   EXPECT_EQ(s.Count("state"), 2u);
   ASSERT_EQ(down->CallsOf("add").size(), 1u);
   EXPECT_EQ(down->CallsOf("add")[0].addresses, Addrs({ADDR_A}));
}

TEST_F(BasicGatewayTest, LocalSetReachesEveryOtherSubscriberAsALocalUpdate)
{
   Connect();
   RecordingSubscriber fader(&gateway), meter(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &fader).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &meter).IsOK());

   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(3)), &fader, 0x10).IsOK());
   EXPECT_TRUE(fader.updates.empty());
   ASSERT_EQ(meter.updates.size(), 1u);
   EXPECT_TRUE(meter.updates[0].fromLocal);
   EXPECT_FALSE(gateway.IsUpdateFromLocal());
   ASSERT_EQ(down->CallsOf("set").size(), 1u);
   EXPECT_EQ(down->CallsOf("set")[0].flags, 0x10u);

   // The same payload at another time changes nothing on screen.
   ControlPointValue again = Int(3);
   again.SetTimeStamp(99);
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(again), &fader, 0).IsOK());
   EXPECT_EQ(meter.updates.size(), 1u);

   // 0x0002 keeps the cache; 0x4000 passes straight through.
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(5)), &fader, 0x0002).IsOK());
   ASSERT_TRUE(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(6)), &fader, 0x4000).IsOK());
   EXPECT_EQ(meter.updates.size(), 1u);
   EXPECT_EQ(down->CallsOf("set").size(), 4u);
}

// A set that fails used to move the widgets anyway, leaving a value on screen
// that the mixer never received.
TEST_F(BasicGatewayTest, FailedSetOrAddLeavesTheScreenAsTheMixerHasIt)
{
   Connect();
   RecordingSubscriber fader(&gateway), other(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &other).IsOK());
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(1)));
   other.updates.clear();

   down->result = B_ERROR;
   EXPECT_EQ(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(7)), &fader, 0), B_ERROR);
   EXPECT_EQ(gateway.AddControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(2)), nullptr, nullptr, &fader), B_ERROR);
   EXPECT_TRUE(other.updates.empty());
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_A), Int(1));

   down->result = B_NO_ERROR;
   gateway.GatewayDisconnected();
   other.updates.clear();
   down->calls.clear();
   EXPECT_EQ(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(7)), &fader, 0), B_ERROR);
   EXPECT_EQ(gateway.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(7)), &fader, 0x4000), B_ERROR);
   EXPECT_TRUE(other.updates.empty());
   EXPECT_TRUE(down->CallsOf("set").empty());
}

TEST_F(BasicGatewayTest, RelativeChangeIsClampedByTheLimitInForce)
{
   Connect();
   RecordingSubscriber s(&gateway), knob(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B, ADDR_C), &s).IsOK());
   Receive(ListAddressSet(ADDR_A, ADDR_B, ADDR_C), ListValueSet(Int(9), Int(2), Int(8)));

   // One maximum for three addresses clamps all three.
   ASSERT_TRUE(gateway.AddControlPointValues(ListAddressSet(ADDR_A, ADDR_B, ADDR_C), ListValueSet(Int(3), Int(3), Int(3)), nullptr, &static_cast<const ListValueSet &>(ListValueSet(Int(10))), &knob).IsOK());
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_A), Int(10));
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_B), Int(5));
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_C), Int(10));

   const ListValueSet minimum(Int(0));
   ASSERT_TRUE(gateway.AddControlPointValues(ListAddressSet(ADDR_B), ListValueSet(Int(-20)), &minimum, nullptr, &knob).IsOK());
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_B), Int(0));
   EXPECT_EQ(down->CallsOf("addValues").size(), 2u);
}

TEST_F(BasicGatewayTest, CopiesInABatchGoOutAsOneAfterTheSubscriptions)
{
   Connect();
   RecordingSubscriber s(&gateway);
   const ControlPointAddressSetRef src1(new ListAddressSet(ADDR_A)), dst1(new ListAddressSet(ADDR_B));
   const ControlPointAddressSetRef src2(new ListAddressSet(ADDR_B)), dst2(new ListAddressSet(ADDR_C));

   gateway.BeginGatewayOperationBatch(nullptr);
   ASSERT_TRUE(gateway.CopyControlPointValues(src1, dst1).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_C), &s).IsOK());
   ASSERT_TRUE(gateway.CopyControlPointValues(src2, dst2).IsOK());
   EXPECT_TRUE(down->calls.empty());
   gateway.EndGatewayOperationBatch(nullptr);

   ASSERT_EQ(down->calls.size(), 2u);
   EXPECT_EQ(down->calls[0].op, "add");
   EXPECT_EQ(down->calls[1].op, "copy");
   EXPECT_EQ(down->calls[1].addresses, Addrs({ADDR_A, ADDR_B}));
   EXPECT_EQ(down->calls[1].destination, Addrs({ADDR_B, ADDR_C}));
   EXPECT_EQ(src1->GetSize(), 1u);   // the caller's sets are not extended
}

// The first value after a re-subscription used to be dropped when the record
// still showed a value, hiding a change made while it was unsubscribed.
TEST_F(BasicGatewayTest, FirstValueAfterResubscribingIsTaken)
{
   Connect();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(1)));

   gateway.GatewayDisconnected();
   gateway.GatewayConnected();
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(2)));
   EXPECT_EQ(*gateway.GetSubscribedLocalValue(ADDR_A), Int(2));
   EXPECT_EQ(s.updates.back().value, Int(2));
}

TEST_F(BasicGatewayTest, ReceivedBatchIsOnePassMostRecentFirst)
{
   Connect();
   RecordingSubscriber plain(&gateway), batched(&gateway, true);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), &plain).IsOK());
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A, ADDR_B), &batched).IsOK());
   batched.log.clear();

   gateway.BeginGatewayMessageReceivedBatch();
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(1)));
   Receive(ListAddressSet(ADDR_B), ListValueSet(Int(2)));
   Receive(ListAddressSet(ADDR_A), ListValueSet(Int(3)));   // already dirty: keeps its place
   EXPECT_TRUE(plain.updates.empty());
   gateway.EndGatewayMessageReceivedBatch();

   ASSERT_EQ(plain.updates.size(), 2u);
   EXPECT_EQ(plain.updates[0].address, ADDR_B);
   EXPECT_EQ(plain.updates[1].address, ADDR_A);
   EXPECT_EQ(plain.updates[1].value, Int(3));
   EXPECT_EQ(batched.log, std::vector<std::string>({"value", "value", "batch"}));
   EXPECT_EQ(plain.Count("batch"), 0u);
}

// Removing everything while disconnected used to report "Error" although the
// removal had been done.
TEST_F(BasicGatewayTest, RemoveAllWhileDisconnectedSucceeds)
{
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   EXPECT_EQ(gateway.RemoveAllMixerSubscriptions(&s), B_NO_ERROR);
   EXPECT_EQ(gateway.GetNumCallbackRecords(), 0u);
   RecordingSubscriber stranger;
   EXPECT_EQ(gateway.RemoveAllMixerSubscriptions(&stranger), B_ERROR);
}

TEST_F(BasicGatewayTest, ShutdownDetachesEverySubscriber)
{
   Connect();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(ADDR_A), &s).IsOK());
   gateway.GatewayShutdown();
   EXPECT_EQ(s.GetGateway(), nullptr);
   EXPECT_FALSE(gateway.IsRegisteredSubscriber(&s));
   EXPECT_EQ(gateway.GetNumCallbackRecords(), 0u);
}

// A gateway destroyed without a shutdown used to leave its subscribers
// pointing at it, so their destructors called into freed memory.
TEST(BasicControlPointValueUpdateGateway, DestroyedWithoutShutdownDetachesSubscribers)
{
   RecordingSubscriber s;
   {
      BasicControlPointValueUpdateGateway g(nullptr, ControlPointValueUpdateGatewayRef(), nullptr);
      g.RegisterSubscriber(&s, false);
      (void) g.AddMixerSubscription(ListAddressSet(ADDR_A), &s);
      RecordingSubscriber registeredThere(&g);
      EXPECT_EQ(registeredThere.GetGateway(), &g);
   }
   RecordingSubscriber * later = new RecordingSubscriber;
   delete later;   // nothing to call
   SUCCEED();
}

TEST_F(BasicGatewayTest, RequestsAreAnsweredToTheirOwnSubscriber)
{
   Connect();
   RecordingSubscriber one(&gateway), two(&gateway);
   const ControlPointAddressSetRef addresses(new ListAddressSet(ADDR_A));
   ASSERT_TRUE(gateway.RequestControlPointValues("k", addresses, 0, &one).IsOK());
   ASSERT_TRUE(gateway.RequestControlPointValues("k", addresses, 0, &two).IsOK());
   const std::vector<GatewayCall> requests = down->CallsOf("request");
   ASSERT_EQ(requests.size(), 2u);
   EXPECT_NE(requests[0].key, requests[1].key);

   const ControlPointValueSetRef values(new ListValueSet(Int(5)));
   gateway.ControlPointValuesRequestReturned(requests[1].key.c_str(), addresses, values);
   EXPECT_TRUE(one.log.empty());
   EXPECT_EQ(two.log, std::vector<std::string>({"result:k"}));

   // A cancelled request's late answer is dropped.
   ASSERT_TRUE(gateway.CancelControlPointValuesRequest("k", &one).IsOK());
   gateway.ControlPointValuesRequestReturned(requests[0].key.c_str(), addresses, values);
   EXPECT_TRUE(one.log.empty());

   // A disconnection answers what is outstanding with nothing.
   ASSERT_TRUE(gateway.RequestControlPointValues("q", addresses, 0, &one).IsOK());
   gateway.GatewayDisconnected();
   EXPECT_EQ(one.Count("null:q"), 1u);
   EXPECT_EQ(gateway.RequestControlPointValues("q", addresses, 0, &one), B_ERROR);
}

TEST_F(BasicGatewayTest, EventPatternsAreSubscribedOnceAndEventsDeliveredOnce)
{
   Connect();
   RecordingSubscriber one(&gateway), two(&gateway);
   ASSERT_TRUE(gateway.AddEventSubscription("cue*", &one).IsOK());
   ASSERT_TRUE(gateway.AddEventSubscription("*go", &one).IsOK());
   ASSERT_TRUE(gateway.AddEventSubscription("cue*", &two).IsOK());
   EXPECT_EQ(down->CallsOf("addEvent").size(), 2u);

   MessageRef events = GetMessageFromPool();
   (void) events->AddString("evn", "cuego");
   (void) events->AddString("evn", "stop");
   (void) events->AddString("evn", "cue1");
   gateway.EventsOccurred(events);
   EXPECT_EQ(one.log, std::vector<std::string>({"event:cuego", "event:cue1"}));
   EXPECT_EQ(two.log, std::vector<std::string>({"event:cuego", "event:cue1"}));

   ASSERT_TRUE(gateway.RemoveEventSubscription("cue*", &one).IsOK());
   EXPECT_TRUE(down->CallsOf("removeEvent").empty());
   ASSERT_TRUE(gateway.RemoveEventSubscription("cue*", &two).IsOK());
   ASSERT_EQ(down->CallsOf("removeEvent").size(), 1u);
   EXPECT_EQ(down->CallsOf("removeEvent")[0].key, "cue*");
   EXPECT_EQ(gateway.RemoveEventSubscription("cue*", &two), B_ERROR);

   // Patterns are subscribed again after a reconnection.
   gateway.GatewayDisconnected();
   down->calls.clear();
   gateway.GatewayConnected();
   ASSERT_EQ(down->CallsOf("addEvent").size(), 1u);
   EXPECT_EQ(down->CallsOf("addEvent")[0].key, "*go");
}

TEST_F(BasicGatewayTest, SystemTimeComesFromTheFakeTimeAnswer)
{
   gateway.GatewayConnected();
   const std::vector<GatewayCall> queries = down->CallsOf("request");
   ASSERT_EQ(queries.size(), 1u);
   EXPECT_EQ(queries[0].key, "___fake_time___");
   EXPECT_EQ(queries[0].addresses, Addrs({A(CPT_SYSTEM, CPT_TIMEBASE)}));
   EXPECT_EQ(gateway.GetSystemTime(), 0u);   // the downstream gateway's time

   // An answer for another address changes nothing.
   ControlPointValue t;
   t.SetValueInt64(5000000000LL);
   gateway.ControlPointValuesRequestReturned("___fake_time___", ControlPointAddressSetRef(new ListAddressSet(ADDR_A)), ControlPointValueSetRef(new ListValueSet(t)));
   EXPECT_EQ(gateway.GetSystemTime(), 0u);

   gateway.ControlPointValuesRequestReturned("___fake_time___", ControlPointAddressSetRef(new ListAddressSet(A(CPT_SYSTEM, CPT_TIMEBASE))), ControlPointValueSetRef(new ListValueSet(t)));
   EXPECT_GE(gateway.GetSystemTime(), 5000000000ULL);
   EXPECT_LT(gateway.GetSystemTime(), 5000000000ULL + 60000000000ULL);
}

// ---- Multicast metering source

// No packets ever arrive, so no socket is ever asked for.
class NoSocketsProvider : public IMulticastUDPSocketProvider
{
public:
   virtual MulticastUDPSocketObjectRef CreateUDPSocketObject(IUDPPacketReceiver *, const IPAddressAndPort &, uint32, uint8) override {return MulticastUDPSocketObjectRef();}
};

const A METER(CPT_INPUT, CPT_METER, 1);
const IPAddressAndPort GROUP(IPAddress(5, 0xff12000000000000ULL), 30000);
const uint32 SYSTEM_KEY = 77;

// The reception gateway the basic gateway is attached to (the registry's shared one).
UDPMulticastUpdateGateway * ReceptionGateway(NoSocketsProvider & p)
{
   return dynamic_cast<UDPMulticastUpdateGateway *>(GetUDPMulticastMeteringReceptionGateway(false, GROUP, SYSTEM_KEY, p).GetObjectPointer());
}

TEST_F(BasicGatewayTest, MeteringSourceMovesTheMetersAndBlanksThem)
{
   NoSocketsProvider provider;
   Connect();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(METER, ADDR_A), &s).IsOK());
   Receive(ListAddressSet(METER, ADDR_A), ListValueSet(Int(-20), Int(1)));
   down->calls.clear();
   s.updates.clear();
   uint64 t;
   EXPECT_TRUE(gateway.GetLastUDPPacketReceiveTime(t).IsError());

   gateway.SetUDPMulticastMeteringSource(GROUP, false, SYSTEM_KEY, provider);
   EXPECT_TRUE(gateway.GetUDPMulticastMeteringSource() == GROUP);
   EXPECT_EQ(gateway.GetUDPMulticastSystemKey(), SYSTEM_KEY);
   ASSERT_EQ(down->calls.size(), 1u);                       // the meter leaves the server ...
   EXPECT_EQ(down->calls[0].op, "remove");
   EXPECT_EQ(down->calls[0].addresses, Addrs({METER}));
   UDPMulticastUpdateGateway * reception = ReceptionGateway(provider);
   ASSERT_TRUE(reception != nullptr);
   EXPECT_TRUE(reception->IsRegisteredSubscriber(&gateway));
   EXPECT_EQ(reception->GetNumMeterCategoryBlocks(), 1u);  // ... for the packets
   ASSERT_EQ(s.updates.size(), 1u);                         // and its widget is blanked; the fader is not
   EXPECT_TRUE(s.updates[0].address == METER);
   EXPECT_EQ(s.updates[0].value.GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_TRUE(gateway.GetLastUDPPacketReceiveTime(t).IsOK());

   // The same source again changes nothing.
   down->calls.clear();
   s.updates.clear();
   gateway.SetUDPMulticastMeteringSource(GROUP, false, SYSTEM_KEY, provider);
   EXPECT_TRUE(down->calls.empty());
   EXPECT_TRUE(s.updates.empty());

   // A meter value from the packets reaches the widget at once.
   gateway.ControlPointValueUpdated(METER, Int(-3));
   ASSERT_EQ(s.updates.size(), 1u);
   EXPECT_EQ(s.updates[0].value, Int(-3));

   // No usable source: the meter goes back to the server and the clock to the fake time.
   down->calls.clear();
   gateway.SetUDPMulticastMeteringSource(IPAddressAndPort(), false, 0, provider);
   EXPECT_EQ(gateway.GetUDPMulticastSystemKey(), 0u);
   EXPECT_TRUE(gateway.GetLastUDPPacketReceiveTime(t).IsError());
   ASSERT_EQ(down->CallsOf("add").size(), 1u);
   EXPECT_EQ(down->CallsOf("add")[0].addresses, Addrs({METER}));
   ASSERT_EQ(down->CallsOf("request").size(), 1u);
   EXPECT_EQ(down->CallsOf("request")[0].key, "___fake_time___");
}

TEST_F(BasicGatewayTest, DisabledMulticastMetersStayWithTheServerButTheClockComesFromPackets)
{
   NoSocketsProvider provider;
   Connect();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(METER), &s).IsOK());
   down->calls.clear();

   gateway.SetUDPMulticastMeteringSource(GROUP, true, SYSTEM_KEY, provider);
   EXPECT_TRUE(gateway.AreMulticastMetersDisabled());
   UDPMulticastUpdateGateway * reception = ReceptionGateway(provider);
   ASSERT_TRUE(reception != nullptr);
   EXPECT_EQ(reception->GetNumMeterCategoryBlocks(), 0u);
   ASSERT_EQ(down->CallsOf("add").size(), 1u);              // still (again) at the server
   EXPECT_EQ(down->CallsOf("add")[0].addresses, Addrs({METER}));

   reception->UDPPacketSystemClockUpdated(5000000000ULL);
   EXPECT_GE(gateway.GetSystemTime(), 5000000000ULL);
   EXPECT_LT(gateway.GetSystemTime(), 5000000000ULL + 60000000000ULL);

   // A reconnection keeps the meters with the server.
   gateway.GatewayDisconnected();
   down->calls.clear();
   gateway.GatewayConnected();
   EXPECT_EQ(reception->GetNumMeterCategoryBlocks(), 0u);
   ASSERT_EQ(down->CallsOf("add").size(), 1u);
   EXPECT_EQ(down->CallsOf("add")[0].addresses, Addrs({METER}));
}

TEST_F(BasicGatewayTest, TimeBasedRecordsAskForTheFastClock)
{
   NoSocketsProvider provider;
   Connect();
   gateway.SetUDPMulticastMeteringSource(GROUP, false, SYSTEM_KEY, provider);
   UDPMulticastUpdateGateway * reception = ReceptionGateway(provider);
   ASSERT_TRUE(reception != nullptr);

   gateway.AdjustNumberOfTimeBasedCallbackRecords(+1);
   gateway.AdjustNumberOfTimeBasedCallbackRecords(+1);
   gateway.AdjustNumberOfTimeBasedCallbackRecords(-1);
   EXPECT_TRUE(reception->AreFastSystemClockUpdatesRequired());
   gateway.AdjustNumberOfTimeBasedCallbackRecords(-1);
   EXPECT_FALSE(reception->AreFastSystemClockUpdatesRequired());
}

} // namespace

// The gateway follows the project database as one of the automation
// gateway's subscribers for as long as it lives.
TEST(BasicControlPointValueUpdateGateway, RegisteredWithItsAutomationGatewayWhileAlive)
{
   BasicAutomationUpdateGateway automation(nullptr, nullptr, false);
   const IAutomationSubscriber * asSubscriber = nullptr;
   {
      BasicControlPointValueUpdateGateway g(nullptr, ControlPointValueUpdateGatewayRef(), &automation);
      asSubscriber = &g;
      EXPECT_TRUE(automation.IsRegisteredSubscriber(asSubscriber));
      EXPECT_EQ(g.GetAutomationGateway(), &automation);
      EXPECT_TRUE(g.GetVoxfieldWatchers()->IsEmpty());
   }
   EXPECT_FALSE(automation.IsRegisteredSubscriber(asSubscriber));

   BasicControlPointValueUpdateGateway alone(nullptr, ControlPointValueUpdateGatewayRef(), nullptr);
   EXPECT_EQ(alone.GetAutomationGateway(), GetDummyAutomationGateway());
}
