#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/db/TapeloftDeckData.h"
#include "vexa/tests/SubcueTestSupport.h"

using namespace tessel;
using namespace vexa;
using vexa_test::ThroughBytes;

namespace {

TapeloftDeckEntryRef Track(std::initializer_list<int16> channels, int32 mode = TAPELOFT_CHANNELS_USER, uint8 action = TAPELOFT_ACTION_PLAYBACK)
{
   TapeloftDeckEntryRef e(new TapeloftDeckEntry);
   for (int16 c : channels) (void) e->GetPlayChannels().AddTail(c);
   e->SetChannelAssignmentMode(mode);
   e->SetAction(action);
   return e;
}

std::vector<int16> Channels(const TapeloftDeckEntry & e)
{
   std::vector<int16> ret;
   for (uint32 i=0; i<e.GetPlayChannels().GetNumItems(); i++) ret.push_back(e.GetPlayChannels()[i]);
   return ret;
}

std::vector<int16> ToVector(const Queue<int16> & q)
{
   std::vector<int16> ret;
   for (uint32 i=0; i<q.GetNumItems(); i++) ret.push_back(q[i]);
   return ret;
}

} // namespace

TEST(TapeloftDeckData, NewObjectWritesOnlyItsWhatCode)
{
   TapeloftDeckData d;
   Message m;
   ASSERT_TRUE(d.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.what, 3u);
   EXPECT_EQ(m.GetNumNames(), 0u);
   TapeloftDeckData back;
   back._enabled = false;
   back._onRecallAction = 1;
   ASSERT_TRUE(back.SetFromArchive(m, false).IsOK());
   EXPECT_TRUE(back._enabled);
   EXPECT_EQ(back._onRecallAction, TAPELOFT_ON_RECALL_PLAY_FROM_TOP);
   EXPECT_STREQ(back._units.ToString(false, false).Cstr(), "0");
   EXPECT_TRUE(back._decks.IsEmpty());

   m.what = 1;
   EXPECT_TRUE(back.SetFromArchive(m, false).IsError());
}

TEST(TapeloftDeckData, EveryFieldRoundTripsAndEntriesComeBackInIdOrder)
{
   TapeloftDeckData d;
   d._enabled = false;
   d._onRecallAction = 2;
   d._onCompleteAction = 5;
   d._onTimeCodeCompleteAction = 1;
   d._onCompleteCommand = "recall cue 4";
   d._deckPlayOffset = 123;
   d._deckRecallPosition = INT64_MAX;
   d._lockToTimeCode = true;
   d._timeCodeStart = 3600000000000LL;
   (void) d._units.AddRange(IndexRange(1, 2));
   (void) d._decks.AddRange(IndexRange(4));
   d._anyDeck = true;
   d._gentleUpdates = true;
   d._deckKey = "main*";
   d._trim = -3.5f;
   d._fadeTimeMicros = 250000;
   (void) d._entries.Put(5, Track({1}));
   (void) d._entries.Put(2, Track({0}));

   Message m;
   ASSERT_TRUE(d.SaveToArchive(m).IsOK());
   MessageRef first;
   ASSERT_TRUE(m.FindMessage("tld_e", 0, first).IsOK());
   int16 id = -1;
   EXPECT_TRUE(first->FindInt16("tld_id", 0, id).IsOK());
   EXPECT_EQ(id, 2);

   TapeloftDeckData back;
   ASSERT_TRUE(back.SetFromArchive(ThroughBytes(m), false).IsOK());
   EXPECT_EQ(back.CalculateChecksum(), d.CalculateChecksum());
   EXPECT_EQ(back._onTimeCodeCompleteAction, 1);
   EXPECT_EQ(back._deckRecallPosition, INT64_MAX);
   EXPECT_EQ(*back._entries.GetFirstKey(), 2);
   EXPECT_STREQ(back.ToString().Cstr(), [&]{d._entries.SortByKey(); return d.ToString();}().Cstr());
}

TEST(TapeloftDeckData, EntryIdsAreReadLeniently)
{
   Message m(3);
   const struct {bool has; bool asInt8; int32 id;} items[] = {{false, false, 0}, {true, false, -4}, {true, true, 7}, {true, false, 9}};
   for (const auto & it : items)
   {
      MessageRef sub = GetMessageFromPool(0);
      if (it.has) (void) (it.asInt8 ? sub->AddInt8("tld_id", static_cast<int8>(it.id)) : sub->AddInt16("tld_id", static_cast<int16>(it.id)));
      (void) m.AddMessage("tld_e", sub);
   }
   // An entry whose stored file path is unsafe is dropped as well.
   MessageRef bad = GetMessageFromPool(0);
   (void) bad->AddInt16("tld_id", 11);
   (void) bad->AddString("tle_fn", "/etc/shadow");
   (void) m.AddMessage("tld_e", bad);

   TapeloftDeckData d;
   ASSERT_TRUE(d.SetFromArchive(m, false).IsOK());
   ASSERT_EQ(d._entries.GetNumItems(), 2u);
   EXPECT_TRUE(d._entries.ContainsKey(7));
   EXPECT_TRUE(d._entries.ContainsKey(9));
}

// Every stored field must take part, or a changed subcue would look unchanged to the database.
TEST(TapeloftDeckData, ChecksumSeesTheTimeCodeCompleteAction)
{
   TapeloftDeckData a, b;
   b._onTimeCodeCompleteAction = 1;
   EXPECT_NE(a.CalculateChecksum(), b.CalculateChecksum());
   b._onTimeCodeCompleteAction = 0;
   b._trim = -0.0f;
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
}

TEST(TapeloftDeckData, FreeIdsAndChannels)
{
   TapeloftDeckData d;
   (void) d._entries.Put(0, Track({0, 1}));
   (void) d._entries.Put(1, Track({3}));
   (void) d._entries.Put(3, Track({}));
   EXPECT_EQ(d.GetNextUnusedEntryID(), 2);
   EXPECT_EQ(ToVector(d.GetNextUnusedPlayChannels(3, 0, false)), (std::vector<int16>{2, 4, 5}));
   EXPECT_EQ(ToVector(d.GetNextUnusedPlayChannels(3, 0, true)), (std::vector<int16>{0, 1, 2}));
   EXPECT_EQ(ToVector(d.GetNextUnusedPlayChannels(5, 510, true)), (std::vector<int16>{510, 511}));
   EXPECT_EQ(ToVector(d.GetNextUnusedPlayChannels(2, -7, false)), (std::vector<int16>{2, 4}));
   EXPECT_TRUE(d.GetNextUnusedPlayChannels(0, 0, true).IsEmpty());
   EXPECT_TRUE(d.GetNextUnusedPlayChannels(1, 512, true).IsEmpty());

   TapeloftDeckEntryTable more;
   for (uint16 i=0; i<512; i++) (void) more.Put(i, Track({}));
   EXPECT_TRUE(d.AddMoreEntries(more).IsError());   // 509 fit, then the ids run out
   EXPECT_EQ(d._entries.GetNumItems(), 512u);
   EXPECT_EQ(d.GetNextUnusedEntryID(), -1);
}

TEST(TapeloftDeckData, UpdateSendsServesBlocksFirstAndDefaultsLast)
{
   TapeloftDeckData d;
   TapeloftDeckEntryRef a = Track({}, TAPELOFT_CHANNELS_AUTOMATIC);
   TapeloftDeckEntryRef b = Track({8}, TAPELOFT_CHANNELS_BLOCK);
   TapeloftDeckEntryRef c = Track({0}, TAPELOFT_CHANNELS_USER);
   TapeloftDeckEntryRef rec = Track({5}, TAPELOFT_CHANNELS_AUTOMATIC, TAPELOFT_ACTION_RECORD);
   TapeloftDeckEntryRef one = Track({}, TAPELOFT_CHANNELS_AUTOMATIC);
   (void) d._entries.Put(1, a);
   (void) d._entries.Put(2, b);
   (void) d._entries.Put(3, c);
   (void) d._entries.Put(4, rec);
   (void) d._entries.Put(6, one);
   Hashtable<uint16, int32> counts;
   (void) counts.Put(1, 2);
   (void) counts.Put(2, 3);
   d.UpdateSends(counts);

   EXPECT_EQ(Channels(*b.GetObjectPointer()), (std::vector<int16>{8, 9, 10}));
   EXPECT_EQ(Channels(*a.GetObjectPointer()), (std::vector<int16>{1, 2}));
   EXPECT_EQ(Channels(*c.GetObjectPointer()), (std::vector<int16>{0}));
   EXPECT_TRUE(Channels(*rec.GetObjectPointer()).empty());
   EXPECT_EQ(Channels(*one.GetObjectPointer()), (std::vector<int16>{3}));
   for (const auto & e : {a, b, rec, one}) EXPECT_EQ(e->GetChannelAssignmentMode(), TAPELOFT_CHANNELS_USER);
   EXPECT_EQ(d._entries.GetNumItems(), 5u);
}

TEST(TapeloftDeckData, SwapPlaybackChannels)
{
   TapeloftDeckData d;
   (void) d._units.AddRange(IndexRange(1));
   TapeloftDeckEntryRef e = Track({4, 6, 7}, TAPELOFT_CHANNELS_BLOCK);
   (void) d._entries.Put(0, e);
   ASSERT_TRUE(d.SwapPlaybackChannels(1, 4, 2, 6).IsOK());
   EXPECT_EQ(Channels(*e.GetObjectPointer()), (std::vector<int16>{6, 4, 7}));
   EXPECT_EQ(e->GetChannelAssignmentMode(), TAPELOFT_CHANNELS_BLOCK);
   EXPECT_STREQ(d._units.ToString(false, false).Cstr(), "2");

   TapeloftDeckData none;
   (void) none._units.AddRange(IndexRange(1));
   (void) none._entries.Put(0, Track({3}));
   EXPECT_TRUE(none.SwapPlaybackChannels(1, 4, 2, 6).IsError());
   EXPECT_STREQ(none._units.ToString(false, false).Cstr(), "1");
   EXPECT_TRUE(none.SwapPlaybackChannels(5, 3, 6, 9).IsError());   // neither unit addressed
}

TEST(TapeloftDeckData, CommandReferences)
{
   TapeloftDeckData d;
   d._onCompleteCommand = "recall cue 7";
   TapeloftDeckEntryRef cmd = Track({}, TAPELOFT_CHANNELS_USER, TAPELOFT_ACTION_COMMAND);
   cmd->SetFileName("recall cue 7");
   TapeloftDeckEntryRef cmd2 = Track({}, TAPELOFT_CHANNELS_USER, TAPELOFT_ACTION_COMMAND);
   cmd2->SetFileName("recall cue 9");
   TapeloftDeckEntryRef off = Track({}, TAPELOFT_CHANNELS_USER, TAPELOFT_ACTION_COMMAND);
   off->SetFileName("recall cue 11");
   off->SetEnabled(false);
   (void) d._entries.Put(3, cmd);
   (void) d._entries.Put(4, cmd2);
   (void) d._entries.Put(5, off);

   EXPECT_EQ(d.FindCommandTrackThatReferencesItem("cue", 7), 8000);
   EXPECT_EQ(d.FindCommandTrackThatReferencesItem("cue", 9), 4);
   EXPECT_EQ(d.FindCommandTrackThatReferencesItem("cue", 11), -1);
   const SubcueReferenceTable refs = d.GetReferences();
   const Queue<int32> * cues = refs.Get("cue");
   ASSERT_TRUE(cues != nullptr);
   EXPECT_TRUE(cues->Contains(7));
   EXPECT_TRUE(cues->Contains(9));
   EXPECT_FALSE(cues->Contains(11));
   EXPECT_STREQ(d.GetSuggestedTitle().Cstr(), "???");
}
