#ifndef VEXA_DB_TAPELOFTDECKENTRY_H
#define VEXA_DB_TAPELOFTDECKENTRY_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/db/TapeloftGainEnvelope.h"

namespace vexa {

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

} // namespace vexa

#endif
