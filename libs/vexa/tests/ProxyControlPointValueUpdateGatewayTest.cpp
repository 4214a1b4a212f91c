#include <gtest/gtest.h>

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const ControlPointAddress ADDR(-32700, 3);

TEST(ProxyControlPointValueUpdateGateway, WithoutDownstreamAnswersWithItsNoProxyResult)
{
   ProxyControlPointValueUpdateGateway proxy(B_BAD_ARGUMENT);
   const ListAddressSet addresses(ADDR);
   EXPECT_EQ(proxy.AddMixerSubscription(addresses, nullptr), B_BAD_ARGUMENT);
   EXPECT_EQ(proxy.SendTriggerEvent("x"), B_BAD_ARGUMENT);
   EXPECT_FALSE(proxy.IsConnected());
   EXPECT_FALSE(proxy.IsUpdateFromLocal());
   EXPECT_EQ(proxy.GetSystemTime(), 0u);
   EXPECT_EQ(proxy.GetSubscribedLocalValue(ADDR), nullptr);
   proxy.GatewayConnected();   // no upstream: dropped
}

TEST(ProxyControlPointValueUpdateGateway, ForwardsRequestsWithTheirFlagsAndOriginator)
{
   ProxyControlPointValueUpdateGateway proxy(B_ERROR);
   Ref<RecordingGateway> down(new RecordingGateway);
   down->result = B_BAD_ARGUMENT;
   proxy.SetProxy(ControlPointValueUpdateGatewayRef(down.GetObjectPointer()));

   RecordingSubscriber originator;
   const ListAddressSet addresses(ADDR);
   ListValueSet values;
   (void) values.GetValues().AddTail(Int(7));
   EXPECT_EQ(proxy.SetControlPointValues(addresses, values, &originator, 0x1234), B_BAD_ARGUMENT);
   ASSERT_EQ(down->calls.size(), 1u);
   EXPECT_EQ(down->calls[0].flags, 0x1234u);
   EXPECT_EQ(down->calls[0].subscriber, &originator);
   EXPECT_EQ(down->calls[0].values, std::vector<ControlPointValue>({Int(7)}));

   proxy.SetProxy(ControlPointValueUpdateGatewayRef());
   EXPECT_EQ(proxy.SetControlPointValues(addresses, values, nullptr, 0), B_ERROR);
}

// An upstream gateway that counts what it is told.
class CountingUpstream : public ProxyControlPointValueUpdateGateway
{
public:
   CountingUpstream() : ProxyControlPointValueUpdateGateway(B_ERROR) {/* empty */}
   int updates = 0, connects = 0;
   virtual void ControlPointsUpdated(const IControlPointAddressSet &, const IControlPointValueSet &) override {updates++;}
   virtual void GatewayConnected() override {connects++;}
};

TEST(ProxyControlPointValueUpdateGateway, NotificationsReachTheUpstreamGateway)
{
   ProxyControlPointValueUpdateGateway proxy(B_ERROR);
   CountingUpstream up;   // not counted: the proxy must not release it
   proxy.SetUpstreamGateway(ControlPointValueUpdateGatewayRef(&up, false));
   const ListAddressSet addresses(ADDR);
   const ListValueSet values;
   proxy.ControlPointsUpdated(addresses, values);
   proxy.GatewayConnected();
   EXPECT_EQ(up.updates, 1);
   EXPECT_EQ(up.connects, 1);
}

// A gateway that counts registrations.
class RegistryGateway : public ProxyControlPointValueUpdateGateway
{
public:
   RegistryGateway() : ProxyControlPointValueUpdateGateway(B_ERROR) {/* empty */}
   int registered = 0, unregistered = 0;
   bool batch = false;
   virtual void RegisterSubscriber(IControlPointValueSubscriber *, bool b) override {registered++; batch = b;}
   virtual void UnregisterSubscriber(IControlPointValueSubscriber *) override {unregistered++;}
};

TEST(IControlPointValueSubscriber, RegistersForItsLifetimeOnly)
{
   RegistryGateway g;
   {
      RecordingSubscriber s(&g, true);
      EXPECT_EQ(g.registered, 1);
      EXPECT_TRUE(g.batch);
      EXPECT_EQ(g.unregistered, 0);
   }
   EXPECT_EQ(g.unregistered, 1);

   {
      RecordingSubscriber nowhere;   // no gateway: registers nowhere, unregisters nowhere
      EXPECT_EQ(nowhere.GetGateway(), nullptr);
   }
   EXPECT_EQ(g.registered, 1);
   EXPECT_EQ(g.unregistered, 1);
}

TEST(DummyMixerGateway, IsOneSharedGatewayThatDoesNothing)
{
   IControlPointValueUpdateGateway * d = GetDummyMixerGateway();
   ASSERT_NE(d, nullptr);
   EXPECT_EQ(d, GetDummyMixerGateway());

   RecordingSubscriber s(d);
   const ListAddressSet addresses(ADDR);
   ListValueSet values;
   (void) values.GetValues().AddTail(Int(1));
   EXPECT_EQ(d->AddMixerSubscription(addresses, &s), B_ERROR);
   EXPECT_EQ(d->SetControlPointValues(addresses, values, &s, 0), B_ERROR);
   EXPECT_EQ(d->RequestControlPointValues("k", ControlPointAddressSetRef(), 0, &s), B_ERROR);
   d->ControlPointsUpdated(addresses, values);
   d->GatewayConnected();
   EXPECT_TRUE(s.log.empty());
   EXPECT_FALSE(d->IsRegisteredSubscriber(&s));
   EXPECT_EQ(d->GetSystemTime(), 0u);

   EXPECT_TRUE(d->IsAccessAllowed(0, nullptr));
   EXPECT_TRUE(d->IsAccessAllowed(12345, &ADDR));
}

} // namespace
