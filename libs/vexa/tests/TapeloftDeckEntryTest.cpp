#include <gtest/gtest.h>

#include <math.h>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/db/TapeloftDeckEntry.h"
#include "vexa/tests/LogCapture.h"
#include "vexa/tests/SubcueTestSupport.h"

using namespace tessel;
using namespace vexa;
using vexa_test::ThroughBytes;

namespace {

constexpr int64 SEC = 1000000000LL;
constexpr int64 MS  = 1000000LL;

TapeloftGainEnvelopeListRef ListOf(std::initializer_list<TapeloftGainEnvelopeRef> envs)
{
   TapeloftGainEnvelopeListRef list(new TapeloftGainEnvelopeList);
   for (const auto & e : envs) (void) list->GetEnvelopes().AddTail(e);
   return list;
}

TapeloftGainEnvelopeRef Constant(float dB)
{
   TapeloftGainEnvelopeRef e(new TapeloftGainEnvelope);
   if (dB != 0.0f) (void) e->GetPoints(TAPELOFT_SEGMENT_INTRO).Put(0, dB);
   return e;
}

} // namespace

TEST(TapeloftDeckEntry, DefaultEntryWritesNothingAndReadsBackFromNothing)
{
   TapeloftDeckEntry def;
   Message m;
   ASSERT_TRUE(def.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.GetNumNames(), 0u);
   TapeloftDeckEntry back;
   back.SetLoops(7);
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_EQ(back.CalculateChecksum(), def.CalculateChecksum());
   EXPECT_EQ(back.CalculateChecksum(), GetEmptyDeckEntry().CalculateChecksum());
}

TEST(TapeloftDeckEntry, EveryFieldRoundTripsThroughTheArchiveBytes)
{
   TapeloftDeckEntry e;
   e.SetEnabled(false);
   (void) e.GetPlayChannels().AddTail(3);
   (void) e.GetPlayChannels().AddTail(-1);
   e.SetFileName("Drive1/Show/intro.wav");
   e.SetPlayAtTime(5*SEC);
   e.SetFileOffset(SEC);
   e.SetPlayLength(9*SEC);
   e.SetLoops(3);
   e.SetLoopStart(SEC);
   e.SetLoopEnd(3*SEC);
   e.SetCrossFade(20*MS);
   e.SetLengthHint(12*SEC);
   e.SetAction(TAPELOFT_ACTION_RECORD);
   e.SetFileFormat(4);
   e.SetBitWidth(3);
   e.SetChannelAssignmentMode(TAPELOFT_CHANNELS_BLOCK);
   e.SetFadeFlags(3);
   e.SetColor(0xFF804020);
   e.SetRowHeightScale(2.5f);
   (void) e.GetSavedActionTexts().Put(9, "recall cue 5");
   TapeloftGainEnvelopeRef fade(new TapeloftGainEnvelope);
   (void) fade->GetPoints(TAPELOFT_SEGMENT_INTRO).Put(2*SEC, -6.0f);
   e.SetGainEnvelopes(ListOf({fade, Constant(-3.0f)}));

   Message m;
   ASSERT_TRUE(e.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.GetNumValuesInName("tle_dbe", TAPELOFT_GAIN_ENVELOPE_TYPE_CODE), 2u);   // a fade point makes every envelope flat
   EXPECT_EQ(m.GetNumValuesInName("tle_db"), 0u);
   bool enabled = true;
   EXPECT_TRUE(m.FindBool("tle_act", 0, enabled).IsOK());
   EXPECT_FALSE(enabled);

   TapeloftDeckEntry back;
   ASSERT_TRUE(back.SetFromArchive(ThroughBytes(m)).IsOK());
   EXPECT_EQ(back.CalculateChecksum(), e.CalculateChecksum());
   EXPECT_TRUE(back.IsEqualBase(e));
   EXPECT_TRUE(AreGainEnvelopeListsEqual(back.GetGainEnvelopes(), e.GetGainEnvelopes()));
   EXPECT_STREQ(back.ToString().Cstr(), e.ToString().Cstr());
   EXPECT_EQ(back.ComparePlayChannels(e), 0);
}

TEST(TapeloftDeckEntry, GainFieldsDependOnTheEnvelopes)
{
   TapeloftDeckEntry e;
   e.SetGainEnvelopes(ListOf({Constant(0.0f)}));
   Message m;
   ASSERT_TRUE(e.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.GetNumNames(), 0u);

   e.SetGainEnvelopes(ListOf({Constant(-6.0f), Constant(0.0f)}));
   Message m2;
   ASSERT_TRUE(e.SaveToArchive(m2).IsOK());
   float a = 1.0f, b = 1.0f;
   ASSERT_TRUE(m2.FindFloat("tle_db", 0, a).IsOK());
   ASSERT_TRUE(m2.FindFloat("tle_db", 1, b).IsOK());
   EXPECT_EQ(a, -6.0f);
   EXPECT_EQ(b, 0.0f);
   TapeloftDeckEntry back;
   ASSERT_TRUE(back.SetFromArchive(m2).IsOK());
   EXPECT_TRUE(AreGainEnvelopeListsEqual(back.GetGainEnvelopes(), e.GetGainEnvelopes()));
}

TEST(TapeloftDeckEntry, LegacyFieldsAreRead)
{
   Message m;
   (void) m.AddFloat("tle_gn", 1.0f);
   (void) m.AddFloat("tle_gn", 0.5f);
   (void) m.AddFloat("tle_gn", 0.0f);
   (void) m.AddBool("tle_usp", true);
   (void) m.AddInt8("tle_chn", -1);
   (void) m.AddInt8("tle_chn", 0);
   (void) m.AddInt8("tle_chn", 5);
   (void) m.AddString("tle_saa", "");
   (void) m.AddString("tle_saa", "9recall cue 5");
   TapeloftDeckEntry e;
   ASSERT_TRUE(e.SetFromArchive(m).IsOK());

   const Queue<TapeloftGainEnvelopeRef> & envs = e.GetGainEnvelopes()->GetEnvelopes();
   ASSERT_EQ(envs.GetNumItems(), 3u);
   EXPECT_TRUE(envs[0]->IsDefault());
   EXPECT_NEAR(*envs[1]->GetPoints(TAPELOFT_SEGMENT_INTRO).Get(0), -3.0103f, 0.001f);
   EXPECT_EQ(*envs[2]->GetPoints(TAPELOFT_SEGMENT_INTRO).Get(0), -90.0f);
   EXPECT_EQ(e.GetChannelAssignmentMode(), TAPELOFT_CHANNELS_USER);
   ASSERT_EQ(e.GetPlayChannels().GetNumItems(), 3u);
   EXPECT_EQ(e.GetPlayChannels()[0], -1);
   EXPECT_EQ(e.GetPlayChannels()[2], 5);
   ASSERT_EQ(e.GetSavedActionTexts().GetNumItems(), 1u);
   EXPECT_STREQ(e.GetSavedActionTexts().Get(9)->Cstr(), "recall cue 5");
}

TEST(TapeloftDeckEntry, BadEnvelopeBytesAreLoggedAndSkipped)
{
   Message m;
   const uint8 bad[3] = {1, 9, 0};
   ByteBufferRef bytes = GetByteBufferFromPool(sizeof(bad), bad);
   ASSERT_TRUE(m.AddFlatAux("tle_dbe", bytes, TAPELOFT_GAIN_ENVELOPE_TYPE_CODE, false).IsOK());
   vexa_test::LogCapture log;
   TapeloftDeckEntry e;
   ASSERT_TRUE(e.SetFromArchive(m).IsOK());
   EXPECT_EQ(e.GetGainEnvelopes()->GetEnvelopes().GetNumItems(), 0u);
   ASSERT_FALSE(log._lines.empty());
   EXPECT_NE(log._lines[0].find("Error unflattening TapeloftGainEnvelope!"), std::string::npos);
}

// The playback daemon opens the stored path, so a project must not point it outside its drives.
TEST(TapeloftDeckEntry, UnsafeTrackPathsAreRefused)
{
   const struct {const char * path; uint8 action; bool ok;} cases[] = {
      {"Drive1/Show/intro.wav", TAPELOFT_ACTION_PLAYBACK, true},
      {"Drive1/Show/*",         TAPELOFT_ACTION_PLAYBACK, true},
      {"a..b/c.wav",            TAPELOFT_ACTION_PLAYBACK, true},
      {"/etc/passwd",           TAPELOFT_ACTION_PLAYBACK, false},
      {"Drive1/../../etc",      TAPELOFT_ACTION_RECORD,   false},
      {"..",                    TAPELOFT_ACTION_PLAYBACK, false},
      {"Drive1\\..\\x",         TAPELOFT_ACTION_PLAYBACK, false},
      {"/korbeld/setvalues",    TAPELOFT_ACTION_COMMAND,  true},   // command text, not a path
   };
   for (const auto & c : cases)
   {
      Message m;
      (void) m.AddString("tle_fn", c.path);
      if (c.action != 0) (void) m.AddInt8("tle_acn", static_cast<int8>(c.action));
      TapeloftDeckEntry e;
      EXPECT_EQ(e.SetFromArchive(m).IsOK(), c.ok) << c.path;
   }
}

TEST(TapeloftDeckEntry, LoopedLengths)
{
   TapeloftDeckEntry e;
   e.SetLoopStart(SEC);
   e.SetLoopEnd(3*SEC);
   const struct {int64 loops; int64 expected;} cases[] = {
      {1, 4*SEC}, {3, 7980*MS}, {0, 1990*MS}, {-1, INT64_MAX},
   };
   for (const auto & c : cases)
   {
      e.SetLoops(c.loops);
      EXPECT_EQ(e.GetLoopingPlayLengthNanoseconds(4*SEC), c.expected) << c.loops;
   }
   e.SetLoops(3);
   EXPECT_EQ(e.GetLoopingPlayLengthNanoseconds(-1), -1);
   EXPECT_EQ(e.GetLoopingPlayLengthNanoseconds(INT64_MAX), INT64_MAX);
}

TEST(TapeloftDeckEntry, Overlaps)
{
   TapeloftDeckEntry a, b;
   (void) a.GetPlayChannels().AddTail(3);
   (void) b.GetPlayChannels().AddTail(3);
   b.SetPlayAtTime(5*SEC);
   EXPECT_FALSE(a.OverlapsWith(5*SEC, b, SEC));          // b starts where a ends
   EXPECT_TRUE(a.OverlapsWith(5*SEC + MS, b, SEC));
   EXPECT_TRUE(b.OverlapsWith(SEC, a, 5*SEC + MS));
   EXPECT_TRUE(a.OverlapsWith(INT64_MAX, b, SEC));
   EXPECT_FALSE(a.OverlapsWith(6*SEC, a, 6*SEC));        // not with itself

   TapeloftDeckEntry c(b);
   c.GetPlayChannels()[0] = 4;
   EXPECT_FALSE(a.OverlapsWith(10*SEC, c, SEC));
   for (uint8 action : {TAPELOFT_ACTION_RECORD, TAPELOFT_ACTION_REHEARSAL_POINT})
   {
      TapeloftDeckEntry d(b);
      d.SetAction(action);
      EXPECT_FALSE(a.OverlapsWith(10*SEC, d, SEC));
   }
}

TEST(TapeloftDeckEntry, TitlesAndNames)
{
   const struct {uint8 action; const char * file; const char * title;} cases[] = {
      {TAPELOFT_ACTION_PLAYBACK,  "Drive1/Show/*", "Show"},
      {TAPELOFT_ACTION_PLAYBACK,  "intro.wav",     "intro.wav"},
      {TAPELOFT_ACTION_SINE_WAVE, "440",           "Sine Wave"},
      {TAPELOFT_ACTION_COMMAND,   "recall cue 5",  "???"},
   };
   for (const auto & c : cases)
   {
      TapeloftDeckEntry e;
      e.SetAction(c.action);
      e.SetFileName(c.file);
      EXPECT_STREQ(e.GetSuggestedTitle().Cstr(), c.title);
   }
   EXPECT_EQ(TapeloftDeckEntry::GetFileFormatFromString("Broadcast WAVE", 2), 0);
   EXPECT_EQ(TapeloftDeckEntry::GetFileFormatFromString("mp3", 2), 2);
   EXPECT_EQ(TapeloftDeckEntry::GetBitWidthFromString("Float32", 9), 0);
   TapeloftDeckEntry rec;
   rec.SetAction(TAPELOFT_ACTION_RECORD);
   EXPECT_STREQ(rec.GetActionDescription().Cstr(), "Record RF64 float");
   EXPECT_TRUE(DoesTapeloftActionGenerateSound(12));
   EXPECT_FALSE(DoesTapeloftActionGenerateSound(9));
   EXPECT_FALSE(DoesTapeloftActionGenerateSound(13));
}

TEST(TapeloftDeckEntry, PlayChannelTexts)
{
   TapeloftDeckEntry e;
   EXPECT_EQ(e.GetMinimumPlayChannel(-5), -5);
   e.SetPlayChannelsFromString("1-3", 1, 64);
   EXPECT_EQ(e.GetChannelAssignmentMode(), 1);
   ASSERT_EQ(e.GetPlayChannels().GetNumItems(), 3u);
   EXPECT_EQ(e.GetPlayChannels()[0], 0);
   EXPECT_EQ(e.GetPlayChannels()[2], 2);
   EXPECT_STREQ(e.GetPlayChannelsAsString().Cstr(), "1-3");
   e.SetPlayChannelsFromString("8,0,4", 1, 64);
   EXPECT_EQ(e.GetMinimumPlayChannel(-5), -1);
   EXPECT_NE(e.ToString().IndexOf("Sends=U"), -1);
}

TEST(TapeloftDeckEntry, CacheKeys)
{
   TapeloftDeckEntry e;
   e.SetFileName("a.wav");
   EXPECT_STREQ(e.GetTrackContentsIndexKey(2, -1).Cstr(), "2-0-0--1-1-0--1-10000000-a.wav");
   EXPECT_STREQ(e.GetTrackContentsIndexKey(2, 4).Cstr(), "2-0-0--1-4-0--1-10000000-a.wav");
   EXPECT_STREQ(e.GetFileLengthHintIndexKey(3).Cstr(), "3-a.wav");
}
