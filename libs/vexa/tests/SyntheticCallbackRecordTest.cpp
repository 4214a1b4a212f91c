#include <gtest/gtest.h>

#include "vexa/automation/TrajectoryPlaybackTimeBase.h"
#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/SyntheticCallbackRecords.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/TapeloftTimeBase.h"
#include "vexa/util/TimeCode.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const int64 SEC = 1000000000LL;
const A SYSTEM_TIMEBASE(CPT_SYSTEM, CPT_TIMEBASE);

ControlPointValue F(float f, int64 ts = 0) {ControlPointValue v; v.SetValueFloat(f); v.SetTimeStamp(ts); return v;}
ControlPointValue I64(int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
ControlPointValue B(bool b) {ControlPointValue v; v.SetValueBool(b); return v;}
ControlPointValue S(const char * s) {ControlPointValue v; v.SetValueString(s); return v;}

ControlPointValue Fade(std::initializer_list<ControlPointValue> values)
{
   Ref<ListValueSet> list(new ListValueSet);
   for (const ControlPointValue & v : values) (void) list->GetValues().AddTail(v);
   ControlPointValue ret;
   ret.SetValueVList(list);
   return ret;
}

// A downstream gateway whose system clock the test sets.
class ClockGateway : public RecordingGateway
{
public:
   uint64 now = 0;
   virtual uint64 GetSystemTime() const override {return now;}
};

class SyntheticRecordTest : public testing::Test
{
protected:
   SyntheticRecordTest() : down(new ClockGateway), gateway(nullptr, ControlPointValueUpdateGatewayRef(down.GetObjectPointer()), nullptr), s(&gateway)
   {
      down->connected = true;
      gateway.GatewayConnected();
      down->calls.clear();
   }

   // Values from the server arrive inside a message-received batch.
   void Receive(const IControlPointAddressSet & a, const IControlPointValueSet & v)
   {
      gateway.BeginGatewayMessageReceivedBatch();
      gateway.ControlPointsUpdated(a, v);
      gateway.EndGatewayMessageReceivedBatch();
   }
   void Receive(const A & a, const ControlPointValue & v) {Receive(SingleAddressSet(a), SingleValueSet(v));}
   void Tick(int64 t) {down->now = static_cast<uint64>(t); Receive(SYSTEM_TIMEBASE, I64(t));}
   void Subscribe(const A & a) {ASSERT_TRUE(gateway.AddMixerSubscription(SingleAddressSet(a), &s).IsOK());}

   // The last value the subscriber got for (a).
   ControlPointValue Last(const A & a) const
   {
      for (auto it = s.updates.rbegin(); it != s.updates.rend(); ++it) if (it->address == a) return it->value;
      return ControlPointValue();
   }
   size_t CountFor(const A & a) const {size_t n = 0; for (const auto & u : s.updates) if (u.address == a) n++; return n;}

   bool SubscribedDownstream(const A & a) const
   {
      bool on = false;
      for (const GatewayCall & c : down->calls) for (const A & x : c.addresses) if (x == a) {if (c.op == "add") on = true; else if (c.op == "remove") on = false;}
      return on;
   }

   Ref<ClockGateway> down;
   BasicControlPointValueUpdateGateway gateway;
   RecordingSubscriber s;
};

TEST(SyntheticRecordFactory, PolicyChoosesTheRecordClass)
{
   struct Case {A address; bool (*is)(CallbackRecord *);};
   const Case cases[] = {
      {A(CPT_INPUT, CPT_PAN, 3),                       [](CallbackRecord * r) {return (dynamic_cast<FadingValueCallbackRecord *>(r) != nullptr)&&(dynamic_cast<FadingDecibelValueCallbackRecord *>(r) == nullptr);}},
      {A(CPT_INPUT, CPT_LEVEL, 3),                     [](CallbackRecord * r) {return dynamic_cast<FadingDecibelValueCallbackRecord *>(r) != nullptr;}},
      {A(CPT_TAPELOFT, CPT_DECK, CPT_POSITION, 0, 1),  [](CallbackRecord * r) {return dynamic_cast<DeckPositionCallbackRecord *>(r) != nullptr;}},
      {A(CPT_TAPELOFT, CPT_DROPOUT, CPT_STATUS, 2),    [](CallbackRecord * r) {return dynamic_cast<AfterEventCallbackRecord *>(r) != nullptr;}},
      {A(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT),         [](CallbackRecord * r) {return dynamic_cast<MTCCountCallbackRecord *>(r) != nullptr;}},
      {SYSTEM_TIMEBASE,                                [](CallbackRecord * r) {return dynamic_cast<SystemTimeBaseCallbackRecord *>(r) != nullptr;}},
   };
   for (const Case & c : cases)
   {
      const CallbackRecordRef r = GetCallbackRecordFromPool(c.address, nullptr, nullptr, true);
      ASSERT_TRUE(r.GetObjectPointer() != nullptr);
      EXPECT_TRUE(c.is(r.GetObjectPointer())) << c.address.ToString(true).Cstr();
      r->ResetRecord();
   }
}

TEST_F(SyntheticRecordTest, FadeFollowsTheTimeBaseAndStopsTicking)
{
   const A pan(CPT_INPUT, CPT_PAN, 3), companion(CPT_TIMEBASE, CPT_INPUT, CPT_PAN, 3);
   Subscribe(pan);
   EXPECT_TRUE(SubscribedDownstream(companion));
   EXPECT_FALSE(SubscribedDownstream(pan));

   Receive(companion, F(-0.5f));
   EXPECT_EQ(Last(pan), F(-0.5f));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // A fade from -1 at 10 s to +1 at 14 s, arriving at 9 s.
   down->now = 9 * SEC;
   Receive(companion, Fade({F(-1.0f, 10 * SEC), F(1.0f, 14 * SEC)}));
   EXPECT_TRUE(SubscribedDownstream(SYSTEM_TIMEBASE));
   EXPECT_EQ(gateway.GetNumTimeBasedCallbackRecords(), 1);

   struct Sample {int64 t; float expected;};
   for (const Sample & p : {Sample{9 * SEC, -1.0f}, Sample{10 * SEC, -1.0f}, Sample{11 * SEC, -0.5f}, Sample{12 * SEC, 0.0f}, Sample{13 * SEC + SEC / 2, 0.75f}, Sample{14 * SEC, 1.0f}})
   {
      Tick(p.t);
      EXPECT_FLOAT_EQ(Last(pan).GetValueFloat(-99.0f), p.expected) << p.t;
   }
   Tick(15 * SEC);
   EXPECT_FLOAT_EQ(Last(pan).GetValueFloat(-99.0f), 1.0f);
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));
   EXPECT_EQ(gateway.GetNumTimeBasedCallbackRecords(), 0);

   // A fade that already ended gives its last value; the record, which
   // knew no time when it arrived, stops ticking at the next tick.
   Receive(companion, Fade({F(0.2f, 1 * SEC), F(0.4f, 2 * SEC)}));
   EXPECT_FLOAT_EQ(Last(pan).GetValueFloat(-99.0f), 0.4f);
   Tick(16 * SEC);
   EXPECT_FLOAT_EQ(Last(pan).GetValueFloat(-99.0f), 0.4f);
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));
}

TEST_F(SyntheticRecordTest, FaderMoveGoesToTheCompanionPoint)
{
   const A level(CPT_INPUT, CPT_LEVEL, 3), companion(CPT_TIMEBASE, CPT_INPUT, CPT_LEVEL, 3);
   Subscribe(level);
   RecordingSubscriber mover(&gateway);
   down->calls.clear();

   ASSERT_TRUE(gateway.SetControlPointValues(SingleAddressSet(level), SingleValueSet(F(-10.0f)), &mover, 0).IsOK());
   const std::vector<GatewayCall> sets = down->CallsOf("set");
   ASSERT_EQ(sets.size(), 1u);
   EXPECT_EQ(sets[0].addresses, std::vector<A>({companion}));
   EXPECT_EQ(sets[0].values, std::vector<ControlPointValue>({F(-10.0f)}));
   EXPECT_EQ(Last(level), F(-10.0f));
}

TEST_F(SyntheticRecordTest, UnchangedValuesAreNotSentAgain)
{
   const A pan(CPT_INPUT, CPT_PAN, 1), companion(CPT_TIMEBASE, CPT_INPUT, CPT_PAN, 1);
   Subscribe(pan);
   Receive(companion, F(0.25f, 5));
   Receive(companion, F(0.25f, 5));
   EXPECT_EQ(CountFor(pan), 1u);
   Receive(companion, F(0.25f, 6));   // same payload, another time
   EXPECT_EQ(CountFor(pan), 2u);
}

TEST_F(SyntheticRecordTest, DeckPositionPlayingStandingAndMoved)
{
   const A pos(CPT_TAPELOFT, CPT_DECK, CPT_POSITION, 0, 1), timeBase(CPT_TAPELOFT, CPT_DECK, CPT_TIMEBASE, 0, 1);
   Subscribe(pos);
   EXPECT_TRUE(SubscribedDownstream(timeBase));

   // Playing since 100 s.
   down->now = 103 * SEC;
   Receive(timeBase, I64(EncodeTapeloftTimeBase(100 * SEC, true)));
   EXPECT_EQ(Last(pos), I64(3 * SEC));
   EXPECT_TRUE(SubscribedDownstream(SYSTEM_TIMEBASE));
   Tick(107 * SEC + 5);
   EXPECT_EQ(Last(pos), I64(7 * SEC + 5));

   // Standing at 5 s: no ticking.
   Receive(timeBase, I64(EncodeTapeloftTimeBase(-5 * SEC, true)));
   EXPECT_EQ(Last(pos), I64(5 * SEC));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // No position at all.
   Receive(timeBase, I64(EncodeTapeloftTimeBase(INT64_MAX, false)));
   EXPECT_EQ(Last(pos).GetValueType(), VALUE_TYPE_UNSET);
}

TEST_F(SyntheticRecordTest, DeckPercentSetMovesTheTimeBaseKeepingItsFlag)
{
   const A pct(CPT_TAPELOFT, CPT_DECK, CPT_POSITIONPERCENT, 0, 2), timeBase(CPT_TAPELOFT, CPT_DECK, CPT_TIMEBASE, 0, 2), duration(CPT_TAPELOFT, CPT_DECK, CPT_DURATION, 0, 2);
   Subscribe(pct);
   down->now = 50 * SEC;
   Receive(duration, I64(40 * SEC));
   Receive(timeBase, I64(EncodeTapeloftTimeBase(40 * SEC, true)));
   EXPECT_FLOAT_EQ(Last(pct).GetValueFloat(-1.0f), 0.25f);

   struct Case {int64 timeBase; int64 expected;};
   for (const Case & c : {Case{40 * SEC, 50 * SEC - 10 * SEC}, Case{-3 * SEC, -10 * SEC}})
   {
      Receive(timeBase, I64(EncodeTapeloftTimeBase(c.timeBase, true)));
      down->calls.clear();
      ASSERT_TRUE(gateway.SetControlPointValues(SingleAddressSet(pct), SingleValueSet(F(0.25f)), nullptr, 0).IsOK());
      const std::vector<GatewayCall> sets = down->CallsOf("set");
      ASSERT_EQ(sets.size(), 1u);
      ASSERT_EQ(sets[0].addresses, std::vector<A>({timeBase}));
      int64 t; bool flag;
      DecodeTapeloftTimeBase(sets[0].values[0].GetValueInt64(0), t, flag);
      EXPECT_EQ(t, c.expected);
      EXPECT_TRUE(flag);
   }
}

TEST_F(SyntheticRecordTest, DropoutStatusHoldsForTwoSeconds)
{
   const A status(CPT_TAPELOFT, CPT_DROPOUT, CPT_STATUS, 2), event(CPT_TAPELOFT, CPT_DROPOUT, CPT_TIMEBASE, 2);
   Subscribe(status);

   down->now = 10 * SEC - 1;
   Receive(event, I64(10 * SEC));
   EXPECT_EQ(Last(status), B(false));
   struct Sample {int64 t; bool on;};
   for (const Sample & p : {Sample{10 * SEC, true}, Sample{11 * SEC, true}, Sample{12 * SEC, true}})
   {
      Tick(p.t);
      EXPECT_EQ(Last(status), B(p.on)) << p.t;
   }
   EXPECT_TRUE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // Past the window the flag drops and the record stops ticking.
   Tick(12 * SEC + 1);
   EXPECT_EQ(Last(status), B(false));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));
}

TEST_F(SyntheticRecordTest, CountdownEndsAtZero)
{
   const A duration(CPT_AUTOMATION, CPT_ACTIVE, CPT_DURATION), end(CPT_AUTOMATION, CPT_ACTIVE, CPT_TIMEBASE);
   Subscribe(duration);
   down->now = 10 * SEC;
   Receive(end, I64(12 * SEC));
   EXPECT_EQ(Last(duration), I64(2 * SEC));
   EXPECT_TRUE(SubscribedDownstream(SYSTEM_TIMEBASE));
   Tick(11 * SEC);
   EXPECT_EQ(Last(duration), I64(1 * SEC));
   Tick(13 * SEC);
   EXPECT_EQ(Last(duration), I64(0));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // An end time in the past: 0 and no ticking.
   Receive(end, I64(5 * SEC));
   Tick(14 * SEC);
   EXPECT_EQ(Last(duration), I64(0));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));
}

TEST_F(SyntheticRecordTest, PollingOnlyWhileConnected)
{
   const A set(CPT_INPUT, CPT_ACTIVE, CPT_CHANNEL, CPT_SET);
   down->result = B_NO_ERROR;
   Subscribe(set);
   EXPECT_FALSE(SubscribedDownstream(set));
   EXPECT_TRUE(SubscribedDownstream(SYSTEM_TIMEBASE));

   down->connected = false;
   gateway.GatewayDisconnected();
   down->calls.clear();
   Tick(1 * SEC);
   EXPECT_TRUE(down->CallsOf("request").empty());

   down->connected = true;
   gateway.GatewayConnected();
   down->calls.clear();
   Tick(2 * SEC);
   std::vector<GatewayCall> requests = down->CallsOf("request");
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_EQ(requests[0].addresses, std::vector<A>({set}));

   // Never two at a time.
   Tick(3 * SEC);
   EXPECT_EQ(down->CallsOf("request").size(), 1u);
}

TEST_F(SyntheticRecordTest, ChannelUnderTest)
{
   const A index(CPT_INPUT, CPT_CHANNEL, CPT_TEST, CPT_ACTIVE, CPT_INDEX);
   const A type(CPT_SYSTEM, CPT_ACTIVE, CPT_CHANNEL, CPT_TEST, CPT_TYPE), status(CPT_INPUT, CPT_CHANNEL, CPT_TEST, CPT_STATUS);
   const A offset(CPT_INPUT, CPT_CHANNEL, CPT_TEST, CPT_ACTIVE, CPT_OFFSET), channels(CPT_INPUT, CPT_CHANNEL, CPT_TEST, CPT_CHANNEL, CPT_SET);
   Subscribe(index);

   // Four inputs changing in one batch give one computation.
   const size_t before = CountFor(index);
   ListAddressSet addresses(type, status, offset, channels);
   ListValueSet values;
   for (const ControlPointValue & v : {Int(CPT_INPUT), Int(3), Int(1), S("1,2,3,7")}) (void) values.GetValues().AddTail(v);
   Receive(addresses, values);
   EXPECT_EQ(CountFor(index), before + 1);
   EXPECT_EQ(Last(index), Int(1));

   struct Case {int32 offset; int32 status; int32 expected;};
   for (const Case & c : {Case{3, 3, 6}, Case{4, 3, -1}, Case{0, 2, 0}, Case{0, 1, -1}})
   {
      Receive(offset, Int(c.offset));
      Receive(status, Int(c.status));
      EXPECT_EQ(Last(index), Int(c.expected)) << c.offset << " " << c.status;
   }
   Receive(status, Int(3));
   Receive(type, Int(CPT_OUTPUT));
   EXPECT_EQ(Last(index), Int(-1));
}

TEST_F(SyntheticRecordTest, TimeCodeFrameCount)
{
   const A count(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT);
   Subscribe(count);
   Receive(A(CPT_SYSTEM, CPT_TIMECODE), Int(static_cast<int32>(PackMTCValue(3, 1, 2, 3, 4, 0))));
   EXPECT_EQ(Last(count), Int(111694));
}

TEST_F(SyntheticRecordTest, PointDetailShowsAndMovesOneCoordinate)
{
   // Bus Position is computed too: it follows the bus's trajectory time base.
   const A x(CPT_BUS, CPT_POSITION, CPT_X, 2), y(CPT_BUS, CPT_POSITION, CPT_Y, 2), point(CPT_BUS, CPT_POSITION, 2), timeBase(CPT_BUS, CPT_TRAJECTORY, CPT_TIMEBASE, 2);
   Subscribe(x);
   Subscribe(y);
   EXPECT_TRUE(SubscribedDownstream(timeBase));
   ControlPointValue pv;
   pv.SetValuePoint(Point(0.25f, -0.5f));
   Receive(point, pv);
   EXPECT_EQ(Last(x), F(0.25f));
   EXPECT_EQ(Last(y), F(-0.5f));

   // Setting Y keeps X; the bus is placed there (a fixed-point time base)
   // and the coordinate goes downstream.
   down->calls.clear();
   ASSERT_TRUE(gateway.SetControlPointValues(SingleAddressSet(y), SingleValueSet(F(0.75f)), nullptr, 0).IsOK());
   bool pointSent = false, coordinateSent = false;
   for (const GatewayCall & c : down->CallsOf("set"))
   {
      if ((c.addresses == std::vector<A>({timeBase}))&&(c.values.size() == 1)&&(c.values[0].GetValueMessage().GetObjectPointer()))
      {
         TrajectoryPlaybackTimeBase tb;
         (void) tb.SetFromArchive(*c.values[0].GetValueMessage().GetObjectPointer());
         if ((tb.HasPoint())&&(tb.pt == Point(0.25f, 0.75f))) pointSent = true;
      }
      if (c.addresses == std::vector<A>({y})) coordinateSent = true;
   }
   EXPECT_TRUE(pointSent);
   EXPECT_TRUE(coordinateSent);
}

TEST_F(SyntheticRecordTest, ReleasedRecordsLeaveNoSubscriptions)
{
   const A pan(CPT_INPUT, CPT_PAN, 3), companion(CPT_TIMEBASE, CPT_INPUT, CPT_PAN, 3);
   Subscribe(pan);
   Receive(companion, Fade({F(-1.0f, 10 * SEC), F(1.0f, 14 * SEC)}));
   EXPECT_EQ(gateway.GetNumTimeBasedCallbackRecords(), 1);
   ASSERT_TRUE(gateway.RemoveAllMixerSubscriptions(&s).IsOK());
   EXPECT_EQ(gateway.GetNumCallbackRecords(), 0u);
   EXPECT_EQ(gateway.GetNumTimeBasedCallbackRecords(), 0);
   EXPECT_FALSE(SubscribedDownstream(companion));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));
}

} // namespace
