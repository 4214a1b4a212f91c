#ifndef VEXA_DB_TAPELOFTDECKDATA_H
#define VEXA_DB_TAPELOFTDECKDATA_H

#include "vexa/controlpoints/IndexRangeSet.h"
#include "vexa/db/AutoSelectState.h"
#include "vexa/db/SubcueData.h"
#include "vexa/db/TapeloftDeckEntry.h"

namespace vexa {

// Archive keys of a playback-deck subcue.
#define TAPELOFT_DECK_KEY_ENABLED          "tld_enb"
#define TAPELOFT_DECK_KEY_ON_RECALL        "tld_ra"
#define TAPELOFT_DECK_KEY_ON_COMPLETE      "tld_ca"
#define TAPELOFT_DECK_KEY_ON_TC_COMPLETE   "tld_tca"
#define TAPELOFT_DECK_KEY_ON_COMPLETE_CMD  "tld_cc"
#define TAPELOFT_DECK_KEY_PLAY_OFFSET      "tld_off"
#define TAPELOFT_DECK_KEY_RECALL_POSITION  "tld_rof"
#define TAPELOFT_DECK_KEY_LOCK_TO_TC       "tld_sen"
#define TAPELOFT_DECK_KEY_TC_START         "tld_stm"
#define TAPELOFT_DECK_KEY_ENTRY            "tld_e"
#define TAPELOFT_DECK_KEY_ENTRY_ID         "tld_id"
#define TAPELOFT_DECK_KEY_UNITS            "tld_uni"
#define TAPELOFT_DECK_KEY_DECKS            "tld_dek"
#define TAPELOFT_DECK_KEY_ANY_DECK         "tld_cdd"
#define TAPELOFT_DECK_KEY_GENTLE_UPDATES   "tld_gnu"
#define TAPELOFT_DECK_KEY_DECK_KEY         "tld_key"
#define TAPELOFT_DECK_KEY_TRIM             "tld_trm"
#define TAPELOFT_DECK_KEY_FADE_TIME        "tld_fad"

// Entry ids and channels this class chooses lie in 0..511.
constexpr tessel::int32 TAPELOFT_DECK_MAX_ENTRY_ID = 511;
constexpr tessel::int32 TAPELOFT_DECK_MAX_CHANNEL  = 511;

// What FindCommandTrackThatReferencesItem() returns for the on-complete command.
constexpr tessel::int16 TAPELOFT_DECK_ON_COMPLETE_COMMAND_TRACK = 8000;

// Deck actions on recall, on completion and when the time code ends.
enum : tessel::int32 {TAPELOFT_ON_RECALL_CONTINUE = 0, TAPELOFT_ON_RECALL_STOP, TAPELOFT_ON_RECALL_PLAY, TAPELOFT_ON_RECALL_PLAY_NOW, TAPELOFT_ON_RECALL_RECORD, TAPELOFT_ON_RECALL_RECORD_NOW, TAPELOFT_ON_RECALL_PLAY_FROM_TOP, TAPELOFT_ON_RECALL_RECORD_FROM_TOP};
enum : tessel::int32 {TAPELOFT_ON_COMPLETE_STOP = 0, TAPELOFT_ON_COMPLETE_PAUSE, TAPELOFT_ON_COMPLETE_CLEAR_DECK, TAPELOFT_ON_COMPLETE_DISABLE_DECK, TAPELOFT_ON_COMPLETE_CONTINUE, TAPELOFT_ON_COMPLETE_RESET_DECK, TAPELOFT_ON_COMPLETE_CONTINUE_FROM_TOP};

typedef tessel::Hashtable<tessel::uint16, TapeloftDeckEntryRef> TapeloftDeckEntryTable;

// The data of a playback-deck subcue: the state a recall gives one or more
// Tapeloft decks (enabled, trim, fade, key, time-code lock), what they do at
// once and at their end, and their tracks, each under a small entry id.
class TapeloftDeckData : public SubcueData, public AutoSelectState
{
public:
   TapeloftDeckData() {/* empty */}

   virtual tessel::uint32 GetSubcueType() const override {return SUBCUE_TYPE_TAPELOFT_DECK;}
   // Covers every stored field.
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive, bool flag) override;
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::String ToString() const override;
   virtual void CalculateMetaData(tessel::uint32 &, tessel::uint32 &, tessel::uint32 &) const override {/* no figures of its own */}
   virtual SubcueReferenceTable GetReferences() const override;

   tessel::String GetSuggestedTitle() const;

   // The lowest free entry id, or -1 when 0..511 are all taken.
   tessel::int16 GetNextUnusedEntryID() const;
   // Up to (count) channels from (firstChannel) upwards: every channel when
   // (consecutive), else only those no entry plays on. May hold fewer.
   tessel::Queue<tessel::int16> GetNextUnusedPlayChannels(tessel::uint32 count, tessel::int16 firstChannel, bool consecutive) const;
   // Chooses channels for the entries that want them chosen; (counts) gives
   // per entry id how many channels the entry needs.
   void UpdateSends(const tessel::Hashtable<tessel::uint16, tessel::int32> & counts);
   void UpdateSendsAux(TapeloftDeckEntryTable & toPlace, const tessel::Hashtable<tessel::uint16, tessel::int32> & counts, bool useDefaultCounts, tessel::int32 modeFilter);
   // Exchanges channel A and B in every entry and, when only one of the two
   // units is addressed, that unit for the other. B_ERROR when nothing changed.
   tessel::status_t SwapPlaybackChannels(tessel::int16 unitA, tessel::int16 channelA, tessel::int16 unitB, tessel::int16 channelB);
   // Adds the entries (shared, not copied) under free ids.
   tessel::status_t AddMoreEntries(const TapeloftDeckEntryTable & entries);
   // 8000 for the on-complete command, else the id of the first enabled
   // command track that refers to record (id) of (refName), else -1.
   tessel::int16 FindCommandTrackThatReferencesItem(const tessel::String & refName, tessel::int32 id) const;

   static tessel::String GetOnRecallActionString(tessel::uint32 action);
   static tessel::String GetOnCompleteActionString(tessel::uint32 action);
   static tessel::String GetOnTimeCodeCompleteActionString(tessel::uint32 action);

   bool _enabled = true;
   tessel::int32 _onRecallAction = TAPELOFT_ON_RECALL_PLAY_FROM_TOP;
   tessel::int32 _onCompleteAction = TAPELOFT_ON_COMPLETE_STOP;
   tessel::int32 _onTimeCodeCompleteAction = 0;
   tessel::String _onCompleteCommand;
   tessel::int64 _deckPlayOffset = 0;
   tessel::int64 _deckRecallPosition = 0;
   bool _lockToTimeCode = false;
   tessel::int64 _timeCodeStart = 0;
   TapeloftDeckEntryTable _entries;
   IndexRangeSet _units;
   IndexRangeSet _decks;
   bool _anyDeck = false;
   bool _gentleUpdates = false;
   tessel::String _deckKey;
   float _trim = 0.0f;
   tessel::int32 _fadeTimeMicros = 0;
};
typedef tessel::Ref<TapeloftDeckData> TapeloftDeckDataRef;

} // end namespace vexa

#endif
