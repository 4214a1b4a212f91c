#ifndef VEXA_DB_TAPELOFTDECKENTRY_H
#define VEXA_DB_TAPELOFTDECKENTRY_H

#include <stdint.h>

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/db/TapeloftGainEnvelope.h"

namespace tessel {class Message;}

namespace vexa {

// Archive keys of a deck entry.
#define TAPELOFT_ENTRY_KEY_SAVED_ACTION_TEXTS "tle_saa"
#define TAPELOFT_ENTRY_KEY_ENABLED            "tle_act"
#define TAPELOFT_ENTRY_KEY_PLAY_CHANNELS      "tle_chn"
#define TAPELOFT_ENTRY_KEY_FILE_NAME          "tle_fn"
#define TAPELOFT_ENTRY_KEY_PLAY_AT            "tle_so"
#define TAPELOFT_ENTRY_KEY_FILE_OFFSET        "tle_fso"
#define TAPELOFT_ENTRY_KEY_PLAY_LENGTH        "tle_frl"
#define TAPELOFT_ENTRY_KEY_LOOPS              "tle_loo"
#define TAPELOFT_ENTRY_KEY_LOOP_START         "tle_lsp"
#define TAPELOFT_ENTRY_KEY_LOOP_END           "tle_lep"
#define TAPELOFT_ENTRY_KEY_CROSS_FADE         "tle_xfd"
#define TAPELOFT_ENTRY_KEY_LENGTH_HINT        "tle_flh"
#define TAPELOFT_ENTRY_KEY_ACTION             "tle_acn"
#define TAPELOFT_ENTRY_KEY_FILE_FORMAT        "tle_fft"
#define TAPELOFT_ENTRY_KEY_BIT_WIDTH          "tle_biw"
#define TAPELOFT_ENTRY_KEY_CHANNEL_MODE       "tle_ccm"
#define TAPELOFT_ENTRY_KEY_LEGACY_USER_SENDS  "tle_usp"
#define TAPELOFT_ENTRY_KEY_FADE_FLAGS         "tle_flg"
#define TAPELOFT_ENTRY_KEY_COLOR              "tle_clr"
#define TAPELOFT_ENTRY_KEY_ROW_HEIGHT         "tle_thm"
#define TAPELOFT_ENTRY_KEY_GAINS_DB           "tle_db"
#define TAPELOFT_ENTRY_KEY_GAIN_ENVELOPES     "tle_dbe"
#define TAPELOFT_ENTRY_KEY_LEGACY_GAINS       "tle_gn"

// Action codes of a deck entry.
enum : tessel::uint8
{
   TAPELOFT_ACTION_PLAYBACK = 0,
   TAPELOFT_ACTION_RECORD,
   TAPELOFT_ACTION_SINE_WAVE,
   TAPELOFT_ACTION_PINK_NOISE,
   TAPELOFT_ACTION_WHITE_NOISE,
   TAPELOFT_ACTION_FREQUENCY_SWEEP,
   TAPELOFT_ACTION_SQUARE_WAVE,
   TAPELOFT_ACTION_TRIANGLE_WAVE,
   TAPELOFT_ACTION_SAWTOOTH_WAVE,
   TAPELOFT_ACTION_COMMAND,
   TAPELOFT_ACTION_SMPTE_TIME_CODE,
   TAPELOFT_ACTION_REHEARSAL_POINT,
   TAPELOFT_ACTION_CLICK_TRACK,
   TAPELOFT_ACTION_SILENCE,
};

// Channel assignment modes.
enum : tessel::int32
{
   TAPELOFT_CHANNELS_AUTOMATIC = 0,  // the lowest channels no other entry uses
   TAPELOFT_CHANNELS_USER      = 1,  // kept as set
   TAPELOFT_CHANNELS_BLOCK     = 2,  // consecutive channels from the entry's first one
};

// The loop arithmetic's "endless" and "no time".
constexpr tessel::int64 TAPELOFT_ENDLESS = INT64_MAX;

bool DoesTapeloftActionGenerateSound(tessel::uint32 action);
bool DoesTapeloftActionRecordFromLink(tessel::uint32 action);
bool DoesTapeloftActionUseDummyChannels(tessel::uint32 action);

// True when (path) may be handed to the playback daemon as a track file:
// relative, without a ".." component and without an embedded NUL. The daemon
// resolves it under its own drive roots only.
bool IsSafeTapeloftFilePath(const tessel::String & path);

// Default cross-fade between loop repeats: 10 ms.
constexpr tessel::int64 TAPELOFT_DEFAULT_CROSS_FADE_NANOS = 10000000;

// One track of a Tapeloft deck: what it does (play a file, record, a test
// signal, time code, commands ...), on which channels, where it starts on the
// deck's time line, which stretch of the file it plays and how often its loop
// region repeats, and its gains. All times are int64 nanoseconds; a negative
// play length, loop end or length hint means "to the end of the file" / "none".
class TapeloftDeckEntry : public tessel::RefCountable
{
public:
   TapeloftDeckEntry() {InitValues();}

   // Back to every default; the gain-envelope list is released.
   void InitValues();

   // Writes only the fields that differ from their defaults.
   tessel::status_t SaveToArchive(tessel::Message & archive) const;
   // Missing or mistyped fields keep their defaults. B_ERROR when memory runs
   // out; B_BAD_ARGUMENT for a Playback or Record entry whose file name is not
   // a safe relative path (see IsSafeTapeloftFilePath()).
   tessel::status_t SetFromArchive(const tessel::Message & archive);
   // Builds constant-gain envelopes from the float values of (fieldName),
   // read as linear factors when (linear); returns how many values there were.
   tessel::uint32 ImportFlatGains(const tessel::Message & archive, const tessel::String & fieldName, bool linear);

   tessel::uint32 CalculateChecksum() const;
   // Compares what the track plays; not its place, channels, gains or looks.
   bool IsEqualBase(const TapeloftDeckEntry & rhs) const;
   int ComparePlayChannels(const TapeloftDeckEntry & rhs) const;

   tessel::int16 GetMinimumPlayChannel(tessel::int16 fallback) const;
   tessel::String GetPlayChannelsAsString() const;
   // Typed channels are one-based and limited to 0..maximum; a typed 0 names no channel.
   void SetPlayChannelsFromString(const tessel::String & text, tessel::uint32 mode, tessel::uint32 maximum);

   // The track's duration with its loops for a file of (fileLength).
   tessel::int64 GetLoopingPlayLengthNanoseconds(tessel::int64 fileLength) const;
   static tessel::int64 CalculateLoopedTrackDuration(tessel::int64 intro, tessel::int64 crossFade, tessel::int64 loops, tessel::int64 loopLength, tessel::int64 outro);

   // True when both tracks sound at the same time on a shared channel.
   bool OverlapsWith(tessel::int64 myLength, const TapeloftDeckEntry & other, tessel::int64 otherLength) const;
   bool OverlapsWithAux(tessel::int64 myLength, const TapeloftDeckEntry & other, tessel::int64 otherLength) const;

   tessel::String GetActionDescription() const;
   tessel::String GetSuggestedTitle() const;
   tessel::String ToString() const;
   static tessel::String GetFileFormatString(tessel::uint8 format);
   static tessel::String GetBitWidthString(tessel::uint8 width);
   static tessel::uint8 GetFileFormatFromString(const tessel::String & text, tessel::uint8 fallback);
   static tessel::uint8 GetBitWidthFromString(const tessel::String & text, tessel::uint8 fallback);

   // Keys of the waveform and file-length caches.
   tessel::String GetTrackContentsIndexKey(tessel::uint8 unit, tessel::int64 loops) const;
   tessel::String GetFileLengthHintIndexKey(tessel::uint8 unit) const;

   bool IsEnabled() const {return _enabled;}
   void SetEnabled(bool e) {_enabled = e;}
   const tessel::Queue<tessel::int16> & GetPlayChannels() const {return _playChannels;}
   tessel::Queue<tessel::int16> & GetPlayChannels() {return _playChannels;}
   const tessel::String & GetFileName() const {return _fileName;}
   void SetFileName(const tessel::String & s) {_fileName = s;}
   tessel::int64 GetPlayAtTime() const {return _playAtTime;}
   void SetPlayAtTime(tessel::int64 t) {_playAtTime = t;}
   tessel::int64 GetFileOffset() const {return _fileOffset;}
   void SetFileOffset(tessel::int64 t) {_fileOffset = t;}
   tessel::int64 GetPlayLength() const {return _playLength;}
   void SetPlayLength(tessel::int64 t) {_playLength = t;}
   tessel::int64 GetLoops() const {return _loops;}
   void SetLoops(tessel::int64 n) {_loops = n;}
   tessel::int64 GetLoopStart() const {return _loopStart;}
   void SetLoopStart(tessel::int64 t) {_loopStart = t;}
   tessel::int64 GetLoopEnd() const {return _loopEnd;}
   void SetLoopEnd(tessel::int64 t) {_loopEnd = t;}
   tessel::int64 GetCrossFade() const {return _crossFade;}
   void SetCrossFade(tessel::int64 t) {_crossFade = t;}
   tessel::int64 GetLengthHint() const {return _lengthHint;}
   void SetLengthHint(tessel::int64 t) {_lengthHint = t;}
   tessel::uint8 GetAction() const {return _action;}
   void SetAction(tessel::uint8 a) {_action = a;}
   tessel::uint8 GetFileFormat() const {return _fileFormat;}
   void SetFileFormat(tessel::uint8 f) {_fileFormat = f;}
   tessel::uint8 GetBitWidth() const {return _bitWidth;}
   void SetBitWidth(tessel::uint8 w) {_bitWidth = w;}
   tessel::int32 GetChannelAssignmentMode() const {return _channelAssignmentMode;}
   void SetChannelAssignmentMode(tessel::int32 m) {_channelAssignmentMode = m;}
   tessel::uint32 GetFadeFlags() const {return _fadeFlags;}
   void SetFadeFlags(tessel::uint32 f) {_fadeFlags = f;}
   tessel::uint32 GetColor() const {return _color;}
   void SetColor(tessel::uint32 c) {_color = c;}
   float GetRowHeightScale() const {return _rowHeightScale;}
   void SetRowHeightScale(float s) {_rowHeightScale = s;}
   const TapeloftGainEnvelopeListRef & GetGainEnvelopes() const {return _gainEnvelopes;}
   void SetGainEnvelopes(const TapeloftGainEnvelopeListRef & list) {_gainEnvelopes = list;}
   const tessel::Hashtable<tessel::uint8, tessel::String> & GetSavedActionTexts() const {return _savedActionTexts;}
   tessel::Hashtable<tessel::uint8, tessel::String> & GetSavedActionTexts() {return _savedActionTexts;}

private:
   tessel::Hashtable<tessel::uint8, tessel::String> _savedActionTexts;
   bool _enabled;
   tessel::Queue<tessel::int16> _playChannels;
   tessel::String _fileName;
   tessel::int64 _playAtTime;
   tessel::int64 _fileOffset;
   tessel::int64 _playLength;
   tessel::int64 _loops;
   tessel::int64 _loopStart;
   tessel::int64 _loopEnd;
   tessel::int64 _crossFade;
   tessel::int64 _lengthHint;
   tessel::uint8 _action;
   tessel::uint8 _fileFormat;
   tessel::uint8 _bitWidth;
   tessel::int32 _channelAssignmentMode;
   tessel::uint32 _fadeFlags;
   tessel::uint32 _color;
   float _rowHeightScale;
   TapeloftGainEnvelopeListRef _gainEnvelopes;
};
typedef tessel::Ref<TapeloftDeckEntry> TapeloftDeckEntryRef;

// True when both lists hold the same envelopes (or are the same list, or both null).
bool AreGainEnvelopeListsEqual(const TapeloftGainEnvelopeListRef & a, const TapeloftGainEnvelopeListRef & b);

// A process-wide entry with every default, for use as a read-only default.
const TapeloftDeckEntry & GetEmptyDeckEntry();

} // namespace vexa

#endif
