#include <gtest/gtest.h>

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/LocalStoreControlPointValueUpdateGateway.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;
typedef std::vector<ControlPointAddress> Addrs;

const A ADDR_A(-32700, 3), ADDR_B(-32700, 4), ADDR_C(-32690, 1, 2);

// Aurex reverb damping level: a parameter whose default is 80.0.
const A DAMPING_LEVEL(CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_LEVEL, 2, 0);

ControlPointValue Float(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}

// An upstream gateway that records the updates and request answers it gets.
class Upstream : public ProxyControlPointValueUpdateGateway
{
public:
   Upstream() : ProxyControlPointValueUpdateGateway(B_ERROR) {/* empty */}
   std::vector<std::vector<ControlPointAddress> > updates;
   std::vector<std::vector<ControlPointValue> > values;
   std::vector<std::string> brackets;
   std::vector<ControlPointValue> answer;

   virtual void ControlPointsUpdated(const IControlPointAddressSet & a, const IControlPointValueSet & v) override
   {
      updates.push_back(WalkAddresses(a));
      values.push_back(WalkValues(v, a.GetSize()));
   }
   virtual void BeginGatewayMessageReceivedBatch() override {brackets.push_back("begin");}
   virtual void EndGatewayMessageReceivedBatch() override {brackets.push_back("end");}
   virtual void ControlPointValuesRequestReturned(const String &, const ControlPointAddressSetRef & a, const ControlPointValueSetRef & v) override {answer = WalkValues(*v, a->GetSize());}
};

class LocalStoreTest : public testing::Test
{
protected:
   LocalStoreTest() {store.SetUpstreamGateway(ControlPointValueUpdateGatewayRef(&up, false));}

   Upstream up;
   LocalStoreControlPointValueUpdateGateway store;
};

TEST_F(LocalStoreTest, SetsAreStoredSilentlyAndCopiesReportedOnce)
{
   ASSERT_TRUE(store.SetControlPointValues(ListAddressSet(ADDR_A, ADDR_B), ListValueSet(Int(1), Int(2)), nullptr, 0).IsOK());
   EXPECT_TRUE(up.updates.empty());
   ASSERT_NE(store.GetLocalControlPoint(ADDR_B), nullptr);
   EXPECT_EQ(*store.GetSubscribedLocalValue(ADDR_B), Int(2));
   EXPECT_TRUE(store.IsConnected());

   // Two sources over five destinations repeat; a missing source copies an unset value.
   ListAddressSet five;
   for (int16 i = 0; i < 5; i++) (void) five.GetAddresses().AddTail(A(-32680, i));
   ASSERT_TRUE(store.CopyControlPointValues(ControlPointAddressSetRef(new ListAddressSet(ADDR_A, ADDR_B)), ControlPointAddressSetRef(new ListAddressSet(five))).IsOK());
   ASSERT_EQ(up.updates.size(), 1u);
   EXPECT_EQ(up.values[0], std::vector<ControlPointValue>({Int(1), Int(2), Int(1), Int(2), Int(1)}));

   ASSERT_TRUE(store.CopyControlPointValues(ControlPointAddressSetRef(new ListAddressSet(ADDR_C)), ControlPointAddressSetRef(new ListAddressSet(ADDR_A))).IsOK());
   EXPECT_EQ(store.GetLocalControlPoint(ADDR_A)->GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(store.CopyControlPointValues(ControlPointAddressSetRef(), ControlPointAddressSetRef(new ListAddressSet(ADDR_A))), B_ERROR);
}

// An add to an address with nothing stored used to store the increment
// itself, outside the limits, instead of moving from the parameter's default.
TEST_F(LocalStoreTest, AddsAreClampedAndStartFromTheDefault)
{
   ASSERT_TRUE(store.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(10)), nullptr, 0).IsOK());
   const ListValueSet lo(Int(0)), hi(Int(12));
   ASSERT_TRUE(store.AddControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(5)), &lo, &hi, nullptr).IsOK());
   EXPECT_EQ(*store.GetLocalControlPoint(ADDR_A), Int(12));

   ASSERT_EQ(GetAddressInfo(DAMPING_LEVEL).GetDefaultValue(), Float(80.0f));
   const ListValueSet fhi(Float(82.0f));
   ASSERT_TRUE(store.AddControlPointValues(ListAddressSet(DAMPING_LEVEL), ListValueSet(Float(5.0f)), nullptr, &fhi, nullptr).IsOK());
   EXPECT_EQ(*store.GetLocalControlPoint(DAMPING_LEVEL), Float(82.0f));

   // Without a usable default the change starts from zero of its own type.
   ASSERT_TRUE(store.AddControlPointValues(ListAddressSet(ADDR_B), ListValueSet(Int(-3)), &lo, nullptr, nullptr).IsOK());
   EXPECT_EQ(*store.GetLocalControlPoint(ADDR_B), Int(0));
   EXPECT_TRUE(up.updates.empty());
}

TEST_F(LocalStoreTest, SubscriptionsAndRequestsAreAnsweredAtOnce)
{
   ASSERT_TRUE(store.SetControlPointValues(ListAddressSet(ADDR_A), ListValueSet(Int(7)), nullptr, 0).IsOK());
   ASSERT_TRUE(store.AddMixerSubscription(ListAddressSet(ADDR_A, DAMPING_LEVEL), nullptr).IsOK());
   ASSERT_EQ(up.updates.size(), 1u);
   EXPECT_EQ(up.values[0], std::vector<ControlPointValue>({Int(7), Float(80.0f)}));

   ASSERT_TRUE(store.RequestControlPointValues("k", ControlPointAddressSetRef(new ListAddressSet(ADDR_A)), 0, nullptr).IsOK());
   EXPECT_EQ(up.answer, std::vector<ControlPointValue>({Int(7)}));
   EXPECT_EQ(store.RequestControlPointValues("k", ControlPointAddressSetRef(), 0, nullptr), B_BAD_ARGUMENT);

   LocalStoreControlPointValueUpdateGateway alone;
   EXPECT_EQ(alone.RequestControlPointValues("k", ControlPointAddressSetRef(new ListAddressSet(ADDR_A)), 0, nullptr), B_BAD_OBJECT);
   EXPECT_EQ(alone.AddMixerSubscription(ListAddressSet(ADDR_A), nullptr), B_ERROR);
   EXPECT_EQ(alone.RemoveMixerSubscription(ListAddressSet(ADDR_A), nullptr), B_NO_ERROR);
}

TEST_F(LocalStoreTest, NestedBatchesBracketTheUpstreamOnce)
{
   store.BeginGatewayOperationBatch("a");
   store.BeginGatewayOperationBatch("b");
   ASSERT_TRUE(store.SetLocalControlPoint(ADDR_A, Int(3), true).IsOK());
   store.EndGatewayOperationBatch("b");
   EXPECT_TRUE(up.updates.empty());
   store.EndGatewayOperationBatch("a");
   EXPECT_EQ(up.brackets, std::vector<std::string>({"begin", "end"}));
   ASSERT_EQ(up.updates.size(), 1u);
   EXPECT_EQ(up.updates[0], Addrs({ADDR_A}));
}

} // namespace
