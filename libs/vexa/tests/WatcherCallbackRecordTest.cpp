#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vexa/controlpoints/WatcherCallbackRecords.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/TapeloftTimeBase.h"
#include "CachingGatewayFixture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const int64 SEC = 1000000000LL;
const A SYSTEM_TIMEBASE(CPT_SYSTEM, CPT_TIMEBASE);

ControlPointValue Pt(float x, float y) {ControlPointValue v; v.SetValuePoint(Point(x, y)); return v;}

ControlPointValue TimeBaseValue(const TrajectoryPlaybackTimeBase & tb)
{
   MessageRef m = GetMessageFromPool();
   EXPECT_TRUE(tb.SaveToArchive(*m.GetObjectPointer()).IsOK());
   ControlPointValue v;
   v.SetValueMessage(m);
   return v;
}

TrajectoryPlaybackTimeBase TimeBaseOf(const ControlPointValue & v)
{
   TrajectoryPlaybackTimeBase tb;
   if (v.GetValueMessage().GetObjectPointer()) (void) tb.SetFromArchive(*v.GetValueMessage().GetObjectPointer());
   return tb;
}

typedef CachingGatewayTest WatcherRecordTest;

const A TRAJ_POS(CPT_BUS, CPT_TRAJECTORY, CPT_POSITION, 2);
const A TRAJ_PCT(CPT_BUS, CPT_TRAJECTORY, CPT_POSITIONPERCENT, 2);
const A TRAJ_ID(CPT_BUS, CPT_TRAJECTORY, CPT_ID, 2);
const A TRAJ_TB(CPT_BUS, CPT_TRAJECTORY, CPT_TIMEBASE, 2);
const A TRAJ_TC(CPT_BUS, CPT_TRAJECTORY, CPT_TIMECODE, CPT_ENABLE, 2);
const A TC_COUNT(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT);

TrajectoryPlaybackTimeBase Playing(int64 start, int64 dur)
{
   TrajectoryPlaybackTimeBase tb;
   tb.tid = 5;
   tb.flags = TPTB_FLAG_IS_MOVING | TPTB_FLAG_IS_ON_TRAJECTORY;
   tb.idx = start;
   tb.dur = dur;
   return tb;
}

TEST_F(WatcherRecordTest, FactoryMakesTheWatcherRecords)
{
   struct Case {A address; bool (*is)(CallbackRecord *);};
   const Case cases[] = {
      {TRAJ_POS,                                                      [](CallbackRecord * r) {return dynamic_cast<BusTrajectoryPositionCallbackRecord *>(r) != nullptr;}},
      {A(CPT_BUS, CPT_POSITION, 2),                                   [](CallbackRecord * r) {return dynamic_cast<BusPositionCallbackRecord *>(r) != nullptr;}},
      {A(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_PAN, 2),            [](CallbackRecord * r) {return dynamic_cast<EffectiveTrajectoryParameterCallbackRecord *>(r) != nullptr;}},
      {A(CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_LEVEL, 0, 1, 3),      [](CallbackRecord * r) {return dynamic_cast<TLEnvelopeCallbackRecord *>(r) != nullptr;}},
   };
   for (const Case & c : cases)
   {
      const CallbackRecordRef r = GetCallbackRecordFromPool(c.address, &gateway, &automation, true);
      ASSERT_TRUE(r.GetObjectPointer() != nullptr);
      EXPECT_TRUE(c.is(r.GetObjectPointer())) << c.address.ToString(true).Cstr();
      r->ResetRecord();
   }
}

// A 10 s trajectory played at rate 1 for 30 s, from 100 s on.
TEST_F(WatcherRecordTest, TrajectoryPositionPlaysLoopsAndStops)
{
   Subscribe(TRAJ_POS);
   Subscribe(TRAJ_PCT);
   down->now = 100 * SEC;
   Receive(TRAJ_ID, I32(5));
   automation.Deliver(5, {{0, 0, 10 * SEC, 0, 0}, {10, 0, 0, 0, 0}});
   Receive(TRAJ_TB, TimeBaseValue(Playing(100 * SEC, 30 * SEC)));
   EXPECT_TRUE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // Both records follow one shared watcher with one subscription.
   EXPECT_EQ(gateway.GetTrajectoryWatchers()->GetNumItems(), 1u);
   size_t trajSubs = 0;
   for (const auto & sub : automation.subs) if (sub.first == "default/traj/5") trajSubs++;
   EXPECT_EQ(trajSubs, 1u);

   struct Sample {int64 t; int64 pos; float pct;};
   for (const Sample & p : {Sample{103 * SEC, 3 * SEC, 0.3f}, Sample{125 * SEC, 5 * SEC, 0.5f}, Sample{129 * SEC, 9 * SEC, 0.9f}})
   {
      Tick(p.t);
      EXPECT_EQ(Last(TRAJ_POS), I64(p.pos)) << p.t;
      EXPECT_FLOAT_EQ(Last(TRAJ_PCT).GetValueFloat(-1.0f), p.pct) << p.t;
   }

   // The duration ran out: the end of the trajectory, and no more ticking.
   Tick(131 * SEC);
   EXPECT_EQ(Last(TRAJ_POS), I64(10 * SEC));
   EXPECT_FLOAT_EQ(Last(TRAJ_PCT).GetValueFloat(-1.0f), 1.0f);
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // Time-code mode follows System TimeCode Count (30 frames a second),
   // which the gateway computes from System TimeCode.
   Receive(TRAJ_TC, B(true));
   EXPECT_TRUE(SubscribedDownstream(A(CPT_SYSTEM, CPT_TIMECODE)));
   Receive(TC_COUNT, I32(150));
   EXPECT_EQ(Last(TRAJ_POS), I64(5 * SEC));
   Receive(TC_COUNT, I32(450));
   EXPECT_EQ(Last(TRAJ_POS), I64(10 * SEC));
   EXPECT_FLOAT_EQ(Last(TRAJ_PCT).GetValueFloat(-1.0f), 1.0f);
   Receive(TRAJ_TC, B(false));
   EXPECT_FALSE(SubscribedDownstream(A(CPT_SYSTEM, CPT_TIMECODE)));

   // Back on its own clock, between ticks: the run-out clock is read at the
   // present, so the bus is still at the end (not at time 0's offset).
   EXPECT_EQ(Last(TRAJ_POS), I64(10 * SEC));
   EXPECT_FALSE(SubscribedDownstream(SYSTEM_TIMEBASE));

   // A fixed point is not on the trajectory.
   TrajectoryPlaybackTimeBase fixed;
   fixed.SetFlag(TPTB_FLAG_HAS_POINT, true);
   Receive(TRAJ_TB, TimeBaseValue(fixed));
   EXPECT_EQ(Last(TRAJ_POS).GetValueType(), VALUE_TYPE_UNSET);
}

TEST_F(WatcherRecordTest, SettingTheTrajectoryPositionMovesTheClock)
{
   Subscribe(TRAJ_PCT);
   Subscribe(TRAJ_POS);
   down->now = 100 * SEC;
   Receive(TRAJ_ID, I32(5));
   automation.Deliver(5, {{0, 0, 10 * SEC, 0, 0}, {10, 0, 0, 0, 0}});
   Receive(TRAJ_TB, TimeBaseValue(Playing(100 * SEC, INT64_MAX)));

   // Playing: it goes on from the new offset.
   down->now = 102 * SEC;
   Set(TRAJ_PCT, F(0.5f));
   TrajectoryPlaybackTimeBase sent = TimeBaseOf(LastSet(TRAJ_TB));
   EXPECT_TRUE(sent.IsMoving());
   EXPECT_EQ(sent.idx, 97 * SEC);
   EXPECT_TRUE(LastSet(TRAJ_PCT).GetValueType() == VALUE_TYPE_UNSET);   // not sent downstream

   // Held: the offset is bounded to the trajectory.
   TrajectoryPlaybackTimeBase held = Playing(3 * SEC, INT64_MAX);
   held.SetFlag(TPTB_FLAG_IS_MOVING, false);
   Receive(TRAJ_TB, TimeBaseValue(held));
   struct Case {int64 value; int64 idx;};
   for (const Case & c : {Case{4 * SEC, 4 * SEC}, Case{20 * SEC, 10 * SEC - 1}, Case{-5, 0}})
   {
      Set(TRAJ_POS, I64(c.value));
      sent = TimeBaseOf(LastSet(TRAJ_TB));
      EXPECT_FALSE(sent.IsMoving());
      EXPECT_EQ(sent.idx, c.idx) << c.value;
   }

   // Fractions out of any range land inside the trajectory.
   struct FractionCase {float f; int64 idx;};
   for (const FractionCase & c : {FractionCase{std::nanf(""), 0}, FractionCase{1e30f, 10 * SEC - 1}, FractionCase{-1e30f, 0}})
   {
      Set(TRAJ_PCT, F(c.f));
      EXPECT_EQ(TimeBaseOf(LastSet(TRAJ_TB)).idx, c.idx) << c.f;
   }

   // The same holds for a deck's fraction.
   const A deckPct(CPT_TAPELOFT, CPT_DECK, CPT_POSITIONPERCENT, 0, 4), deckTB(CPT_TAPELOFT, CPT_DECK, CPT_TIMEBASE, 0, 4);
   Subscribe(deckPct);
   Receive(A(CPT_TAPELOFT, CPT_DECK, CPT_DURATION, 0, 4), I64(40 * SEC));
   Receive(deckTB, I64(EncodeTapeloftTimeBase(-SEC, false)));
   Set(deckPct, F(std::nanf("")));
   EXPECT_EQ(LastSet(deckTB), I64(EncodeTapeloftTimeBase(0, false)));
   Set(deckPct, F(1e30f));   // saturates instead of overflowing
}

TEST_F(WatcherRecordTest, BusPositionFollowsTheTrajectoryThroughTheTransform)
{
   const A busPos(CPT_BUS, CPT_POSITION, 2);
   Subscribe(busPos);
   Receive(TRAJ_ID, I32(5));
   automation.Deliver(5, {{0, 0, 10 * SEC, 0, 0}, {10, 0, 0, 0, 0}});
   Receive(TRAJ_TB, TimeBaseValue(Playing(100 * SEC, INT64_MAX)));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_SCALE, CPT_X, 2), F(1.0f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_SCALE, CPT_Y, 2), F(1.0f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_OFFSET, CPT_X, 2), F(1.0f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_OFFSET, CPT_Y, 2), F(2.0f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_ROTATION, 2), F(90.0f));

   // 5 s in: (5, 0) turned a quarter and moved by (1, 2).
   Receive(TRAJ_POS, I64(5 * SEC));
   const Point p = Last(busPos).GetValuePoint();
   EXPECT_NEAR(p.x(), 1.0f, 1e-5f);
   EXPECT_NEAR(p.y(), 7.0f, 1e-5f);

   // Minimum X above Maximum X: every X is Maximum X.
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_MINIMUM, CPT_X, 2), F(4.0f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_MAXIMUM, CPT_X, 2), F(3.0f));
   EXPECT_NEAR(Last(busPos).GetValuePoint().x(), 3.0f, 1e-5f);

   // Placing the bus by hand sends a fixed-point time base on the same trajectory.
   down->now = 500 * SEC;
   Set(busPos, Pt(3.0f, 4.0f));
   const TrajectoryPlaybackTimeBase sent = TimeBaseOf(LastSet(TRAJ_TB));
   EXPECT_TRUE(sent.HasPoint());
   EXPECT_EQ(sent.pt, Point(3.0f, 4.0f));
   EXPECT_EQ(sent.tid, 5);
   EXPECT_FALSE(sent.IsOnTrajectory());
   EXPECT_EQ(Last(busPos), Pt(3.0f, 4.0f));

   // Through Bus Position X: the point detail moves the bus and the X goes downstream too.
   const A busX(CPT_BUS, CPT_POSITION, CPT_X, 2);
   Subscribe(busX);
   Set(busX, F(7.0f));
   EXPECT_EQ(TimeBaseOf(LastSet(TRAJ_TB)).pt, Point(7.0f, 4.0f));
   EXPECT_EQ(LastSet(busX), F(7.0f));
}

TEST_F(WatcherRecordTest, EffectiveParametersAddTheTrajectoryToTheBase)
{
   const A pan(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_PAN, 2), level(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_LEVEL, 2);
   Subscribe(pan);
   Subscribe(level);
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_PAN, 2), F(0.8f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_LEVEL, 2), F(-85.0f));
   EXPECT_EQ(Last(pan), F(0.8f));          // no trajectory yet: the base value

   Receive(TRAJ_ID, I32(5));
   automation.Deliver(5, {{0, 0, 10 * SEC, 0.5f, -10.0f}, {0, 0, 0, 0.5f, -10.0f}});
   Receive(TRAJ_POS, I64(2 * SEC));
   EXPECT_EQ(Last(pan), F(1.0f));
   EXPECT_EQ(Last(level), F(-90.0f));
   Receive(A(CPT_BUS, CPT_TRAJECTORY, CPT_PAN, 2), F(-0.8f));
   EXPECT_FLOAT_EQ(Last(pan).GetValueFloat(9.0f), -0.3f);
}

// ---- Deck tracks

const A DECK_TB(CPT_TAPELOFT, CPT_DECK, CPT_TIMEBASE, 0, 2);
const A DECK_MEDIA(CPT_TAPELOFT, CPT_DECK, CPT_MEDIA, 0, 2);
const A TRACK_POS(CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_POSITION, 0, 2, 3);
const A TRACK_PCT(CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_POSITIONPERCENT, 0, 2, 3);
const A TRACK_LEVEL(CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_LEVEL, 0, 2, 3);
const A TRACK_DURATION(CPT_TAPELOFT, CPT_TRACK, CPT_DURATION, 0, 1027);
const A TRACK_LOOP(CPT_TAPELOFT, CPT_TRACK, CPT_LOOP, 0, 1027);

// Deck offset 1 s; track 3 starts at 2 s and plays 4 s of its file.
ControlPointValue DeckMedia(int64 loops, int64 loopStart, int64 loopEnd, float gain)
{
   TapeloftDeckData d;
   d._deckPlayOffset = 1 * SEC;
   TapeloftDeckEntryRef e(new TapeloftDeckEntry);
   e->SetFileName("take.wav");
   e->SetPlayAtTime(2 * SEC);
   e->SetPlayLength(4 * SEC);
   e->SetLoops(loops);
   e->SetLoopStart(loopStart);
   e->SetLoopEnd(loopEnd);
   e->SetCrossFade(0);
   TapeloftGainEnvelopeListRef list(new TapeloftGainEnvelopeList);
   TapeloftGainEnvelopeRef env(new TapeloftGainEnvelope);
   (void) env->GetPoints(TAPELOFT_SEGMENT_INTRO).Put(0, gain);
   (void) list->GetEnvelopes().AddTail(env);
   e->SetGainEnvelopes(list);
   (void) d._entries.Put(3, e);

   MessageRef m = GetMessageFromPool();
   EXPECT_TRUE(d.SaveToArchive(*m.GetObjectPointer()).IsOK());
   ControlPointValue v;
   v.SetValueMessage(m);
   return v;
}

TEST_F(WatcherRecordTest, TrackPositionsAcrossTheEntryAndItsLoops)
{
   Subscribe(TRACK_POS);
   Subscribe(TRACK_PCT);
   Subscribe(TRACK_LEVEL);
   EXPECT_TRUE(SubscribedDownstream(DECK_MEDIA));
   EXPECT_TRUE(SubscribedDownstream(TRACK_DURATION));   // deck 2, track 3: index 1027
   EXPECT_TRUE(SubscribedDownstream(TRACK_LOOP));
   Receive(DECK_MEDIA, DeckMedia(1, -1, -1, -6.0f));
   EXPECT_EQ(gateway.GetDeckWatchers()->GetNumItems(), 1u);

   auto StandAt = [&](int64 t) {Receive(DECK_TB, I64(EncodeTapeloftTimeBase(-t, false)));};
   struct Case {int64 deck; int64 track; float pct;};
   for (const Case & c : {Case{3 * SEC, 0, 0.0f}, Case{5 * SEC, 2 * SEC, 0.5f}, Case{7 * SEC, 4 * SEC, 1.0f}})
   {
      StandAt(c.deck);
      EXPECT_EQ(Last(TRACK_POS), I64(c.track)) << c.deck;
      EXPECT_FLOAT_EQ(Last(TRACK_PCT).GetValueFloat(-1.0f), c.pct) << c.deck;
      EXPECT_EQ(Last(TRACK_LEVEL), F(-6.0f)) << c.deck;
   }
   StandAt(7 * SEC + SEC / 2);
   EXPECT_EQ(Last(TRACK_POS).GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(Last(TRACK_LEVEL).GetValueType(), VALUE_TYPE_UNSET);
   StandAt(2 * SEC);
   EXPECT_EQ(Last(TRACK_POS).GetValueType(), VALUE_TYPE_UNSET);

   // Loop region 1..3 s played three times: 1 + 3 x 2 + 1 = 8 s in the deck.
   Receive(DECK_MEDIA, DeckMedia(3, 1 * SEC, 3 * SEC, -6.0f));
   StandAt(11 * SEC);
   EXPECT_EQ(Last(TRACK_POS), I64(8 * SEC));
   StandAt(9 * SEC);
   EXPECT_EQ(Last(TRACK_POS), I64(6 * SEC));
   EXPECT_FLOAT_EQ(Last(TRACK_PCT).GetValueFloat(-1.0f), 0.75f);
   StandAt(11 * SEC + 1);
   EXPECT_EQ(Last(TRACK_POS).GetValueType(), VALUE_TYPE_UNSET);

   // The track's Loop value overrides the entry's count: one pass, 4 s.
   StandAt(6 * SEC);
   EXPECT_EQ(Last(TRACK_POS), I64(3 * SEC));
   Receive(TRACK_LOOP, I64(1));
   EXPECT_FLOAT_EQ(Last(TRACK_PCT).GetValueFloat(-1.0f), 0.75f);
   StandAt(8 * SEC);
   EXPECT_EQ(Last(TRACK_POS).GetValueType(), VALUE_TYPE_UNSET);

   // Endless loops never end; their fraction is 0.
   Receive(TRACK_LOOP, I64(-1));
   StandAt(1000 * SEC);
   EXPECT_EQ(Last(TRACK_POS), I64(997 * SEC));
   EXPECT_FLOAT_EQ(Last(TRACK_PCT).GetValueFloat(-1.0f), 0.0f);

   // A playing deck moves the track with the clock.
   down->now = 50 * SEC;
   Receive(DECK_TB, I64(EncodeTapeloftTimeBase(45 * SEC, true)));
   EXPECT_EQ(Last(TRACK_POS), I64(2 * SEC));
   Tick(51 * SEC);
   EXPECT_EQ(Last(TRACK_POS), I64(3 * SEC));
}

} // namespace
