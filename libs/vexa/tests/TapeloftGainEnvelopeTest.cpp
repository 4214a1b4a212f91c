#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "vexa/db/TapeloftDeckEntry.h"
#include "vexa/db/TapeloftGainEnvelope.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"
#include "vexa/tests/LogCapture.h"

using namespace tessel;
using namespace vexa;

namespace {

constexpr int64 SEC = 1000000000LL;

TapeloftGainEnvelopeRef MakeEnvelope(uint8 type, std::initializer_list<std::pair<int64, float>> intro, std::initializer_list<std::pair<int64, float>> loop = {}, std::initializer_list<std::pair<int64, float>> outro = {})
{
   TapeloftGainEnvelopeRef e(new TapeloftGainEnvelope);
   e->SetEnvelopeType(type);
   for (const auto & p : intro) (void) e->GetPoints(TAPELOFT_SEGMENT_INTRO).Put(p.first, p.second);
   for (const auto & p : loop)  (void) e->GetPoints(TAPELOFT_SEGMENT_LOOPABLE).Put(p.first, p.second);
   for (const auto & p : outro) (void) e->GetPoints(TAPELOFT_SEGMENT_OUTRO).Put(p.first, p.second);
   return e;
}

TapeloftDeckEntry LoopEntry(int64 loopStart, int64 loopEnd, int64 loops)
{
   TapeloftDeckEntry e;
   e.SetLoopStart(loopStart);
   e.SetLoopEnd(loopEnd);
   e.SetLoops(loops);
   return e;
}

float GainAt(const TapeloftGainEnvelope & env, int64 t, const TapeloftDeckEntry & entry)
{
   return TapeloftGainEnvelopeIterator(env, t, entry, -1).GetCurrentGain();
}

} // namespace

TEST(TapeloftGainEnvelope, FaderCurveHitsItsCornersAndClamps)
{
   const struct {float dB, mm;} corners[] = {{10.0f, 1000.0f}, {0.0f, 760.0f}, {-10.0f, 520.0f}, {-40.0f, 160.0f}, {-60.0f, 40.0f}, {-100.0f, 0.0f}};
   for (const auto & c : corners)
   {
      EXPECT_NEAR(TapeloftGainEnvelope::ConvertDBtoMM(c.dB), c.mm, 0.01f) << c.dB;
      EXPECT_NEAR(TapeloftGainEnvelope::ConvertMMtoDB(c.mm), c.dB, 0.001f) << c.mm;
   }
   EXPECT_EQ(TapeloftGainEnvelope::ConvertDBtoMM(-200.0f), 0.0f);
   EXPECT_EQ(TapeloftGainEnvelope::ConvertDBtoMM(20.0f), 1000.0f);
   EXPECT_EQ(TapeloftGainEnvelope::ConvertDBtoMM(NAN), 0.0f);
   EXPECT_EQ(TapeloftGainEnvelope::ConvertMMtoDB(0.0f), -100.0f);
   EXPECT_EQ(TapeloftGainEnvelope::ConvertMMtoDB(1200.0f), 10.0f);
   EXPECT_EQ(TapeloftGainEnvelope::ConvertMMtoDB(NAN), -100.0f);
}

TEST(TapeloftGainEnvelope, ConstantGainTextsReadLeniently)
{
   const struct {const char * text; float gain; const char * printed;} cases[] = {
      {"-6dB",   -6.0f,  "-6.0dB"},
      {"6dB",    -6.0f,  "-6.0dB"},   // a bare positive number is a cut
      {"+6dB",    6.0f,  "+6.0dB"},
      {"-inf",  -90.0f,  "-inf"},
      {"inf",   -90.0f,  "-inf"},
      {"-INF",  -90.0f,  "-inf"},
      {"-95dB", -90.0f,  "-inf"},
      {"+12dB",  10.0f,  "+10.0dB"},
      {"dB",      0.0f,  "+0.0dB"},
   };
   for (const auto & c : cases)
   {
      TapeloftGainEnvelope e;
      ASSERT_TRUE(e.FromString(c.text, 2).IsOK());
      float g = 99.0f;
      EXPECT_TRUE(e.IsSimpleGain(false, &g)) << c.text;
      EXPECT_EQ(g, c.gain) << c.text;
      EXPECT_STREQ(e.ToString(2).Cstr(), c.printed) << c.text;
   }
}

TEST(TapeloftGainEnvelope, ZeroTextsGiveTheDefaultOrAnEmptySimpleEnvelope)
{
   for (const char * t : {"0dB", "+0.0dB", "", "[0dB]"})
   {
      TapeloftGainEnvelope e;
      ASSERT_TRUE(e.FromString(t, 2).IsOK());
      EXPECT_TRUE(e.IsDefault()) << t;
      EXPECT_STREQ(e.ToString(2).Cstr(), "+0.0dB");
   }
   TapeloftGainEnvelope simple;
   ASSERT_TRUE(simple.FromString("(0dB)", 2).IsOK());
   EXPECT_EQ(simple.GetEnvelopeType(), TAPELOFT_ENVELOPE_TYPE_SIMPLE);
   EXPECT_EQ(simple.GetNumTrailingEmptySegments(), 3u);
   EXPECT_STREQ(simple.ToString(2).Cstr(), "(+0.0dB)");
}

TEST(TapeloftGainEnvelope, SegmentedTextRoundTrips)
{
   const String text = String("[-6.0dB@0, -10.0dB@L+0, +0.0dB@O+2]");
   TapeloftGainEnvelope e;
   ASSERT_TRUE(e.FromString(text, 2).IsOK());
   EXPECT_EQ(e.GetEnvelopeType(), TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE);
   for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++) EXPECT_EQ(e.GetPoints(s).GetNumItems(), 1u) << s;
   EXPECT_EQ(*e.GetPoints(TAPELOFT_SEGMENT_OUTRO).GetFirstKey(), StringToNanosecondSMPTE("2", 2));

   const String expected = String("[-6.0dB@%1, -10.0dB@L+%1, +0.0dB@O+%2]").Arg(NanosecondSMPTEToString(0, 2)).Arg(NanosecondSMPTEToString(StringToNanosecondSMPTE("2", 2), 2));
   EXPECT_STREQ(e.ToString(2).Cstr(), expected.Cstr());

   TapeloftGainEnvelope back;
   ASSERT_TRUE(back.FromString(e.ToString(2), 2).IsOK());
   EXPECT_TRUE(back == e);
}

TEST(TapeloftGainEnvelope, PointsAreSortedAndSameTimeReplaces)
{
   TapeloftGainEnvelope e;
   const String t5 = NanosecondSMPTEToString(5*SEC, 2), t1 = NanosecondSMPTEToString(SEC, 2);
   ASSERT_TRUE(e.FromString(String("[-3dB@%1, -4dB@%2, -5dB@%1]").Arg(t5).Arg(t1), 2).IsOK());
   const TapeloftGainPoints & intro = e.GetPoints(TAPELOFT_SEGMENT_INTRO);
   ASSERT_EQ(intro.GetNumItems(), 2u);
   EXPECT_EQ(*intro.GetKeyAt(0), SEC);
   EXPECT_EQ(*intro.GetKeyAt(1), 5*SEC);
   EXPECT_EQ(*intro.Get(5*SEC), -5.0f);
}

TEST(TapeloftGainEnvelope, FlattenedForms)
{
   // The default envelope: type 1, form 0, gain 0.0.
   TapeloftGainEnvelope def;
   ASSERT_EQ(def.FlattenedSize(), 6u);
   uint8 buf[6];
   def.Flatten(buf);
   const uint8 expected[6] = {1, 0, 0, 0, 0, 0};
   EXPECT_EQ(memcmp(buf, expected, 6), 0);
   TapeloftGainEnvelopeRef other = MakeEnvelope(0, {{0, -3.0f}});
   ASSERT_TRUE(other->Unflatten(buf, 6).IsOK());
   EXPECT_TRUE(*other.GetObjectPointer() == def);

   // Outro points only: intro and loopable counts of 0 come first.
   TapeloftGainEnvelopeRef outro = MakeEnvelope(1, {}, {}, {{2*SEC, -6.0f}});
   std::vector<uint8> flat(outro->FlattenedSize());
   ASSERT_EQ(flat.size(), 2u + 4 + 4 + 4 + 12);
   outro->Flatten(flat.data());
   EXPECT_EQ(flat[1], 1);
   EXPECT_EQ(flat[2] | flat[6], 0);
   EXPECT_EQ(flat[10], 1);
   TapeloftGainEnvelope back;
   ASSERT_TRUE(back.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK());
   EXPECT_TRUE(back == *outro.GetObjectPointer());

   // A buffer that ends right after the intro points is whole; one cut inside a point is not.
   TapeloftGainEnvelopeRef introOnly = MakeEnvelope(0, {{0, -1.0f}, {SEC, -2.0f}});
   std::vector<uint8> f2(introOnly.GetObjectPointer()->FlattenedSize());
   introOnly.GetObjectPointer()->Flatten(f2.data());
   ASSERT_TRUE(back.Unflatten(f2.data(), static_cast<uint32>(f2.size())).IsOK());
   EXPECT_TRUE(back == *introOnly.GetObjectPointer());
   EXPECT_TRUE(back.Unflatten(f2.data(), static_cast<uint32>(f2.size()) - 1).IsError());

   // Malformed headers, and a count that claims more points than the buffer holds.
   const uint8 badType[6]  = {2, 0, 0, 0, 0, 0};
   const uint8 badForm[6]  = {1, 7, 0, 0, 0, 0};
   const uint8 shortC[5]   = {1, 0, 0, 0, 0};
   const uint8 hugeCnt[6]  = {1, 1, 0xFF, 0xFF, 0xFF, 0xFF};
   EXPECT_TRUE(back.Unflatten(badType, 6).IsError());
   EXPECT_TRUE(back.Unflatten(badForm, 6).IsError());
   EXPECT_TRUE(back.Unflatten(shortC, 5).IsError());
   EXPECT_TRUE(back.Unflatten(hugeCnt, 6).IsError());
   EXPECT_TRUE(back.Unflatten(badType, 1).IsError());
}

TEST(TapeloftGainEnvelope, CompareLooksAtGainsOnlyWhileEqualityLooksAtTimes)
{
   TapeloftGainEnvelopeRef a = MakeEnvelope(1, {{0, -6.0f}, {SEC, -3.0f}});
   TapeloftGainEnvelopeRef b = MakeEnvelope(1, {{0, -6.0f}, {2*SEC, -3.0f}});
   EXPECT_EQ(a->Compare(*b.GetObjectPointer()), 0);
   EXPECT_FALSE(*a.GetObjectPointer() == *b.GetObjectPointer());
   TapeloftGainEnvelopeRef c = MakeEnvelope(1, {{0, -6.0f}});
   EXPECT_EQ(c->Compare(*a.GetObjectPointer()), 1);    // ran out first
   EXPECT_EQ(a->Compare(*c.GetObjectPointer()), -1);
   TapeloftGainEnvelopeRef louder = MakeEnvelope(1, {{0, -1.0f}});
   EXPECT_EQ(louder->Compare(*c.GetObjectPointer()), 1);
}

TEST(TapeloftGainEnvelope, ChecksumTreatsNegativeZeroAsZero)
{
   TapeloftGainEnvelopeRef a = MakeEnvelope(0, {{SEC, 0.0f}});
   TapeloftGainEnvelopeRef b = MakeEnvelope(0, {{SEC, -0.0f}});
   EXPECT_EQ(a->CalculateChecksum(), b->CalculateChecksum());
   EXPECT_NE(a->CalculateChecksum(), MakeEnvelope(1, {{SEC, 0.0f}})->CalculateChecksum());
}

// A point of -0 dB read from bytes came back as -0 in the simple form and was
// then dropped as "no gain" on the next read, so flattened bytes never
// settled (found by fuzzing).
TEST(TapeloftGainEnvelope, NegativeZeroGainReadsAsZero)
{
   const uint8 onePointAtMinusZero[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
   TapeloftGainEnvelope env;
   ASSERT_TRUE(env.Unflatten(onePointAtMinusZero, sizeof(onePointAtMinusZero)).IsOK());
   std::vector<uint8> flat(env.FlattenedSize());
   env.Flatten(flat.data());
   TapeloftGainEnvelope again;
   ASSERT_TRUE(again.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK());
   std::vector<uint8> flatAgain(again.FlattenedSize());
   again.Flatten(flatAgain.data());
   EXPECT_EQ(flat, flatAgain);
}

// A lone 0 dB point read from bytes was kept, but it flattens to the simple
// 0 dB form, which reads back as no points: the two checksums differed, so a
// deck saved and restored twice did not compare equal (found by fuzzing).
TEST(TapeloftGainEnvelope, LoneZeroDecibelPointReadsAsNoEnvelope)
{
   const uint8 onePointAtZero[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
   TapeloftGainEnvelope fromPoints, empty;
   ASSERT_TRUE(fromPoints.Unflatten(onePointAtZero, sizeof(onePointAtZero)).IsOK());
   EXPECT_EQ(fromPoints.CalculateChecksum(), empty.CalculateChecksum());
}

TEST(TapeloftGainEnvelopeEvaluation, EmptyEnvelopeIsZeroDecibelsEverywhere)
{
   TapeloftGainEnvelope e;
   TapeloftDeckEntry entry;
   for (int64 t : {int64(0), 3*SEC, 1000*SEC})
   {
      TapeloftGainEnvelopeIterator it(e, t, entry, -1);
      EXPECT_EQ(it.GetCurrentGain(), 0.0f);
      EXPECT_EQ(it.GetNextTime(), INT64_MAX);
      EXPECT_EQ(it.GetSlope(), 0.0f);
   }
}

TEST(TapeloftGainEnvelopeEvaluation, SimpleEnvelopeRampsOnTheFaderScale)
{
   TapeloftDeckEntry entry;
   TapeloftGainEnvelopeRef e = MakeEnvelope(0, {{0, 0.0f}, {2*SEC, -40.0f}});
   EXPECT_NEAR(GainAt(*e.GetObjectPointer(), SEC, entry), -15.0f, 0.001f);   // halfway between 760 and 160, not -20 dB
   TapeloftGainEnvelopeIterator it(*e.GetObjectPointer(), 0, entry, -1);
   EXPECT_EQ(it.GetNextTime(), 2*SEC);
   EXPECT_NEAR(it.GetSlope(), -300.0f, 0.01f);              // 600 positions over 2 s

   TapeloftGainEnvelopeRef late = MakeEnvelope(0, {{2*SEC, -6.0f}});
   EXPECT_NEAR(GainAt(*late.GetObjectPointer(), SEC, entry), -3.0f, 0.001f); // ramps from 0 dB at time 0
   EXPECT_NEAR(GainAt(*late.GetObjectPointer(), 2*SEC, entry), -6.0f, 0.001f);
   EXPECT_NEAR(GainAt(*late.GetObjectPointer(), 50*SEC, entry), -6.0f, 0.001f);
}

TEST(TapeloftGainEnvelopeEvaluation, ConstantGainHoldsEvenOutsideAnEmptyIntro)
{
   TapeloftDeckEntry entry;   // loop start 0: the intro segment is empty
   TapeloftGainEnvelopeRef e = MakeEnvelope(1, {{0, -12.0f}});
   for (int64 t : {int64(0), SEC, 100*SEC}) EXPECT_NEAR(GainAt(*e.GetObjectPointer(), t, entry), -12.0f, 0.001f) << t;
}

TEST(TapeloftGainEnvelopeEvaluation, LoopablePointsRepeatOnEveryPass)
{
   const TapeloftDeckEntry entry = LoopEntry(10*SEC, 14*SEC, 3);
   TapeloftGainEnvelopeRef e = MakeEnvelope(1, {}, {{0, -10.0f}, {2*SEC, 0.0f}});

   TapeloftGainEnvelopeIterator it(*e.GetObjectPointer(), 0, entry, -1);
   std::vector<int64> times;
   std::vector<float> gains;
   for (int i=0; (i < 20) && (it.GetNextTime() != INT64_MAX); i++)
   {
      e->FindNextGain(it);
      times.push_back(it.GetPosition());
      gains.push_back(it.GetCurrentGain());
   }
   EXPECT_EQ(times, (std::vector<int64>{10*SEC, 12*SEC, 14*SEC, 16*SEC, 18*SEC, 20*SEC}));
   EXPECT_EQ(gains, (std::vector<float>{-10.0f, 0.0f, -10.0f, 0.0f, -10.0f, 0.0f}));

   // Stepping back retraces the same points.
   e->FindPrevGain(it);
   EXPECT_EQ(it.GetPosition(), 18*SEC);
   EXPECT_EQ(it.GetCurrentGain(), -10.0f);

   EXPECT_NEAR(GainAt(*e.GetObjectPointer(), 5*SEC, entry), -5.0f, 0.001f);
   EXPECT_NEAR(GainAt(*e.GetObjectPointer(), 13*SEC, entry), TapeloftGainEnvelope::ConvertMMtoDB(640.0f), 0.001f);  // 0 dB ramping to -10 dB
   EXPECT_NEAR(GainAt(*e.GetObjectPointer(), 25*SEC, entry), 0.0f, 0.001f);
}

TEST(TapeloftGainEnvelopeEvaluation, EndlessAndSkippedLoops)
{
   TapeloftGainEnvelopeRef e = MakeEnvelope(1, {}, {{0, -10.0f}, {2*SEC, 0.0f}, {4*SEC, -3.0f}}, {{0, -20.0f}});

   // Endless: the outro is never reached, and far out the passes still step.
   const TapeloftDeckEntry endless = LoopEntry(10*SEC, 14*SEC, -1);
   TapeloftGainEnvelopeIterator it(*e.GetObjectPointer(), 999*SEC, endless, -1);
   EXPECT_EQ(it.GetNextTime(), 1000*SEC);
   EXPECT_EQ(it.GetNextGain(), 0.0f);
   TapeloftGainEnvelopeIterator atEnd(*e.GetObjectPointer(), INT64_MAX, endless, -1);   // must not walk every pass back
   EXPECT_EQ(atEnd.GetNextTime(), INT64_MAX);

   // Loop count 0: the outro starts at the loop start, and no loop point lies inside it.
   const TapeloftDeckEntry skipped = LoopEntry(10*SEC, 14*SEC, 0);
   TapeloftGainEnvelopeIterator s(*e.GetObjectPointer(), 0, skipped, -1);
   EXPECT_EQ(s.GetNextTime(), 10*SEC);
   EXPECT_EQ(s.GetNextGain(), -20.0f);

   // The point at 4 s equals the loop length and is never visited.
   const TapeloftDeckEntry once = LoopEntry(10*SEC, 14*SEC, 1);
   TapeloftGainEnvelopeIterator o(*e.GetObjectPointer(), 12*SEC, once, -1);
   EXPECT_EQ(o.GetNextTime(), 14*SEC);
   EXPECT_EQ(o.GetNextGain(), -20.0f);
}

TEST(TapeloftGainEnvelopeEvaluation, BadTypeIsLoggedAndEvaluatesFlat)
{
   vexa_test::LogCapture log;
   TapeloftGainEnvelopeRef e = MakeEnvelope(7, {{0, -4.0f}});
   TapeloftDeckEntry entry;
   TapeloftGainEnvelopeIterator it(*e.GetObjectPointer(), SEC, entry, -1);
   ASSERT_FALSE(log._lines.empty());
   EXPECT_NE(log._lines[0].find("InitSegmentLocations:  bad envelope type 7"), std::string::npos);
   EXPECT_EQ(it.GetSegmentOffset(2), 0);
}

TEST(TapeloftGainEnvelopeEvaluation, ChangingTypeKeepsPointsInPlace)
{
   const TapeloftDeckEntry entry = LoopEntry(10*SEC, 14*SEC, 3);
   TapeloftGainEnvelopeRef e = MakeEnvelope(1, {}, {{0, -10.0f}, {2*SEC, 0.0f}});
   e->AdjustEnvelopeType(0, -1, entry);
   EXPECT_EQ(e->GetEnvelopeType(), 0);
   const TapeloftGainPoints & intro = e->GetPoints(TAPELOFT_SEGMENT_INTRO);
   ASSERT_EQ(intro.GetNumItems(), 6u);
   const int64 times[] = {10*SEC, 12*SEC, 14*SEC, 16*SEC, 18*SEC, 20*SEC};
   for (uint32 i=0; i<6; i++) EXPECT_EQ(*intro.GetKeyAt(i), times[i]);

   // Back to loop-aware with a different loop: points inside the loop fold onto one pass.
   TapeloftGainEnvelopeRef s = MakeEnvelope(0, {{11*SEC, -1.0f}, {15*SEC, -2.0f}});
   s->AdjustEnvelopeType(1, -1, LoopEntry(10*SEC, 14*SEC, 2));
   EXPECT_EQ(s->GetPoints(TAPELOFT_SEGMENT_INTRO).GetNumItems(), 0u);
   ASSERT_EQ(s->GetPoints(TAPELOFT_SEGMENT_LOOPABLE).GetNumItems(), 1u);
   EXPECT_EQ(*s->GetPoints(TAPELOFT_SEGMENT_LOOPABLE).GetFirstKey(), SEC);
   EXPECT_EQ(*s->GetPoints(TAPELOFT_SEGMENT_LOOPABLE).GetFirstValue(), -2.0f);

   // Same type: nothing changes.
   TapeloftGainEnvelope copy(*s.GetObjectPointer());
   s->AdjustEnvelopeType(1, -1, entry);
   EXPECT_TRUE(copy == *s.GetObjectPointer());
}

TEST(TapeloftGainEnvelopeEvaluation, ReplicationOfAnEndlessLoopStopsAtTwoHundredPoints)
{
   std::initializer_list<std::pair<int64, float>> none = {};
   TapeloftGainEnvelopeRef e = MakeEnvelope(1, none, {{0, -10.0f}, {SEC, 0.0f}});
   for (int i=0; i<10; i++) (void) e->GetPoints(TAPELOFT_SEGMENT_INTRO).Put(i*SEC/2, -1.0f*i);
   vexa_test::LogCapture log;
   e->AdjustEnvelopeType(0, -1, LoopEntry(10*SEC, 12*SEC, -1));
   EXPECT_EQ(e->GetPoints(TAPELOFT_SEGMENT_INTRO).GetNumItems(), 200u);
   bool warned = false;
   for (const auto & l : log._lines) if (l.find("Replicating only the first 188 loop points") != std::string::npos) warned = true;
   EXPECT_TRUE(warned);
}

TEST(TapeloftGainEnvelopeEvaluation, AbsoluteTablesRoundTrip)
{
   const TapeloftDeckEntry entry = LoopEntry(10*SEC, 14*SEC, 2);
   TapeloftGainEnvelopeRef e = MakeEnvelope(1, {{SEC, -1.0f}}, {{SEC, -2.0f}}, {{3*SEC, -3.0f}});
   TapeloftAbsolutePoints abs;
   ASSERT_TRUE(e->SaveToAbsolutePointsTable(abs, entry, -1).IsOK());
   EXPECT_EQ(*abs.Get(11*SEC), -2.0f);
   EXPECT_EQ(*abs.Get(21*SEC), -3.0f);
   TapeloftGainEnvelope back;
   ASSERT_TRUE(back.SetFromAbsolutePointsTable(abs, entry, -1).IsOK());
   EXPECT_TRUE(back == *e.GetObjectPointer());
}

TEST(TapeloftGainEnvelopeList, TextForms)
{
   TapeloftGainEnvelopeList list;
   EXPECT_STREQ(list.ToString(2).Cstr(), "0.0dB");
   (void) list.GetEnvelopes().AddTail(TapeloftGainEnvelopeRef());
   EXPECT_STREQ(list.ToString(2).Cstr(), "0.0dB");
   (void) list.GetEnvelopes().AddTail(TapeloftGainEnvelopeRef(new TapeloftGainEnvelope));
   EXPECT_STREQ(list.ToString(2).Cstr(), "+0.0dB");

   const String t0 = NanosecondSMPTEToString(0, 2);
   ASSERT_TRUE(list.FromString(String("-6dB, [-3.0dB@%1, -10.0dB@L+%1]").Arg(t0), 2, 1).IsOK());
   ASSERT_EQ(list.GetEnvelopes().GetNumItems(), 2u);
   float g;
   EXPECT_TRUE(list.GetEnvelopes()[0]->IsSimpleGain(false, &g));
   EXPECT_EQ(g, -6.0f);
   EXPECT_EQ(list.GetEnvelopes()[1]->GetPoints(TAPELOFT_SEGMENT_INTRO).GetNumItems(), 1u);
   EXPECT_EQ(list.GetEnvelopes()[1]->GetPoints(TAPELOFT_SEGMENT_LOOPABLE).GetNumItems(), 1u);

   const struct {const char * text; uint8 type; int count; int firstType;} cases[] = {
      {"",       0, 1, 0},
      {"",       1, 0, -1},
      {"0.0dB",  0, 1, 0},
      {"0.0dB",  1, 1, 1},
      {"(-6dB)", 1, 1, 0},
      {"-6dB",   0, 1, 1},   // a non-default first envelope keeps its own type
   };
   for (const auto & c : cases)
   {
      ASSERT_TRUE(list.FromString(c.text, 2, c.type).IsOK());
      ASSERT_EQ(static_cast<int>(list.GetEnvelopes().GetNumItems()), c.count) << c.text;
      if (c.count > 0) {EXPECT_EQ(list.GetEnvelopes()[0]->GetEnvelopeType(), c.firstType) << c.text;}
   }
}

TEST(TapeloftGainEnvelopeList, CloneAndChecksum)
{
   TapeloftGainEnvelopeList list;
   (void) list.GetEnvelopes().AddTail(MakeEnvelope(1, {{0, -6.0f}}));
   (void) list.GetEnvelopes().AddTail(TapeloftGainEnvelopeRef());
   (void) list.GetEnvelopes().AddTail(MakeEnvelope(0, {{SEC, -3.0f}}));
   TapeloftGainEnvelopeListRef copy = list.Clone();
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   ASSERT_EQ(copy->GetEnvelopes().GetNumItems(), 3u);
   EXPECT_NE(copy->GetEnvelopes()[0].GetObjectPointer(), list.GetEnvelopes()[0].GetObjectPointer());   // deep
   EXPECT_EQ(copy->CalculateChecksum(), list.CalculateChecksum());
   EXPECT_EQ(list.CalculateChecksum(), list.GetEnvelopes()[0]->CalculateChecksum() + list.GetEnvelopes()[2]->CalculateChecksum());
}

TEST(TapeloftGainEnvelopeList, AbsoluteTablesFillNullPlacesAndResize)
{
   const TapeloftDeckEntry entry = LoopEntry(10*SEC, 14*SEC, 1);
   TapeloftGainEnvelopeList list;
   (void) list.GetEnvelopes().AddTail(MakeEnvelope(1, {{SEC, -1.0f}}));
   (void) list.GetEnvelopes().AddTail(TapeloftGainEnvelopeRef());
   (void) list.GetEnvelopes().AddTail(MakeEnvelope(1, {}, {{SEC, -2.0f}}));
   Queue<TapeloftAbsolutePoints> tables;
   ASSERT_TRUE(list.SaveToAbsolutePointsTables(tables, entry, -1).IsOK());
   ASSERT_EQ(tables.GetNumItems(), 3u);
   EXPECT_TRUE(tables[1].IsEmpty());
   ASSERT_TRUE(list.SetFromAbsolutePointsTables(tables, entry, -1).IsOK());
   ASSERT_TRUE(list.GetEnvelopes()[1].GetObjectPointer() != nullptr);
   EXPECT_TRUE(list.GetEnvelopes()[1]->IsDefault());
   EXPECT_EQ(*list.GetEnvelopes()[2]->GetPoints(TAPELOFT_SEGMENT_LOOPABLE).Get(SEC), -2.0f);

   TapeloftGainEnvelopeList one;
   (void) one.GetEnvelopes().AddTail(TapeloftGainEnvelopeRef(new TapeloftGainEnvelope));
   ASSERT_TRUE(one.SetFromAbsolutePointsTables(tables, entry, -1).IsOK());
   EXPECT_EQ(one.GetEnvelopes().GetNumItems(), 3u);
   EXPECT_EQ(*one.GetEnvelopes()[0]->GetPoints(TAPELOFT_SEGMENT_INTRO).Get(SEC), -1.0f);
}
