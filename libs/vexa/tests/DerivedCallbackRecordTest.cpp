#include <gtest/gtest.h>

#include "vexa/controlpoints/DerivedCallbackRecords.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "CachingGatewayFixture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;


typedef CachingGatewayTest DerivedRecordTest;

TEST_F(DerivedRecordTest, FactoryMakesThePooledRecords)
{
   const CallbackRecordRef d = GetCallbackRecordFromPool(A(CPT_AUREX, CPT_REVERB, CPT_EFFECTIVE, CPT_DELAY, 1), &gateway, &automation, true);
   EXPECT_TRUE(dynamic_cast<EffectiveDelayCallbackRecord *>(d.GetObjectPointer()) != nullptr);
   d->ResetRecord();
   const CallbackRecordRef n = GetCallbackRecordFromPool(A(CPT_SUBCUE, CPT_COMMENT, 2), &gateway, &automation, true);
   EXPECT_TRUE(dynamic_cast<DBObjectAttributeCallbackRecord *>(n.GetObjectPointer()) != nullptr);
   n->ResetRecord();
}

TEST_F(DerivedRecordTest, EffectiveDelayCombinesDelayTrimAndBypasses)
{
   const A eff(CPT_INPUT, CPT_EFFECTIVE, CPT_DELAY, 3);
   const A delay(CPT_INPUT, CPT_DELAY, 3), bypass(CPT_INPUT, CPT_DELAY, CPT_BYPASS, 3);
   const A trim(CPT_INPUT, CPT_DELAY, CPT_TRIM, 3), trimBypass(CPT_INPUT, CPT_DELAY, CPT_TRIM, CPT_BYPASS, 3);

   EffectiveDelayCallbackRecord probe;
   probe.Init(nullptr, eff);
   const int64 maxDelay = probe.GetMaxDelay();
   probe.ResetRecord();
   ASSERT_GT(maxDelay, 1000);

   Subscribe(eff);
   for (const A & a : {delay, bypass, trim, trimBypass}) EXPECT_TRUE(SubscribedDownstream(a)) << a.ToString(true).Cstr();
   EXPECT_FALSE(SubscribedDownstream(eff));

   // Nothing until all four inputs are known.
   Receive(delay, I64(480));
   Receive(bypass, B(false));
   Receive(trim, I64(20));
   EXPECT_EQ(CountFor(eff), 0u);
   Receive(trimBypass, B(false));
   EXPECT_EQ(Last(eff), I64(500));

   struct Case {int64 delay; bool bypassed; int64 trim; bool trimBypassed; int64 expected;};
   const Case cases[] = {
      {480, true, 20, false, 0},
      {480, false, 20, true, 480},
      {100, false, -300, false, 0},
      {maxDelay, false, 10, false, maxDelay},
      {maxDelay + 50, false, 0, true, maxDelay + 50},   // a bypassed trim leaves the delay unlimited
      {INT64_MAX, false, INT64_MAX, false, maxDelay},
   };
   for (const Case & c : cases)
   {
      Receive(delay, I64(c.delay));
      Receive(bypass, B(c.bypassed));
      Receive(trim, I64(c.trim));
      Receive(trimBypass, B(c.trimBypassed));
      EXPECT_EQ(Last(eff), I64(c.expected)) << c.delay << " " << c.trim;
   }

   // An equal result is not sent again; a client's set goes nowhere.
   const size_t before = CountFor(eff);
   Receive(trim, I64(0));
   EXPECT_EQ(CountFor(eff), before);
   down->calls.clear();
   RecordingSubscriber mover(&gateway);
   ASSERT_TRUE(gateway.SetControlPointValues(SingleAddressSet(eff), SingleValueSet(I64(7)), &mover, 0).IsOK());
   EXPECT_TRUE(down->CallsOf("set").empty());
}

TEST(DerivedFromInputs, ChangingAnInputWaitsForItsNewValue)
{
   EffectiveDelayCallbackRecord r;
   r.Init(nullptr, A(CPT_OUTPUT, CPT_EFFECTIVE, CPT_DELAY, 1));
   for (uint32 i = 0; i < 4; i++) r.ControlPointValueUpdated(r.GetInputAddress(i), I64(1));
   EXPECT_TRUE(r.IsReadyToCompute());

   r.SetInputAddress(2, r.GetInputAddress(2));   // the same address: nothing changes
   EXPECT_TRUE(r.IsReadyToCompute());
   EXPECT_EQ(r.GetInputValue(2), I64(1));

   r.SetInputAddress(2, A(CPT_OUTPUT, CPT_DELAY, CPT_TRIM, 2));
   EXPECT_FALSE(r.IsReadyToCompute());
   EXPECT_EQ(r.GetInputValue(2).GetValueType(), VALUE_TYPE_UNSET);
   r.SetInputAddress(2, A());                      // out of use: no longer waited for
   EXPECT_TRUE(r.IsReadyToCompute());
   r.ResetRecord();
}

TEST_F(DerivedRecordTest, DatabaseAttributeFollowsTheRecord)
{
   const A name(CPT_CUE, CPT_NAME, 4), comment(CPT_CUE, CPT_COMMENT, 4), any(CPT_TRAJECTORY, CPT_NAME, CPA_ZERO_INDEX);
   Subscribe(name);
   Subscribe(comment);
   Subscribe(any);
   EXPECT_FALSE(SubscribedDownstream(name));
   bool followsZero = false;
   for (const auto & sub : automation.subs) if (sub.first == "default/traj/0") followsZero = true;
   EXPECT_TRUE(followsZero);

   MessageRef cue = GetMessageFromPool();
   (void) cue->AddString("o_name", "Intro");
   (void) cue->AddString("o_cmt", "quiet");
   automation.DeliverEntry("default/cues/5", cue);
   EXPECT_EQ(Last(name), S("Intro"));
   EXPECT_EQ(Last(comment), S("quiet"));

   // The same name again sends nothing; a rename does; a deleted record is empty.
   const size_t before = CountFor(name);
   automation.DeliverEntry("default/cues/5", cue);
   EXPECT_EQ(CountFor(name), before);
   MessageRef renamed = GetMessageFromPool();
   (void) renamed->AddString("o_name", "Finale");
   automation.DeliverEntry("default/cues/5", renamed);
   EXPECT_EQ(Last(name), S("Finale"));
   EXPECT_EQ(Last(comment), S(""));
   automation.DeliverEntry("default/cues/5", MessageRef());
   EXPECT_EQ(Last(name), S(""));
}

} // namespace
