#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/db/TapeloftDeckEntry.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/norm/ChannelSendNormalizer.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"
#include "vexa/util/IndexSequences.h"

namespace vexa {

using namespace tessel;

// Frame-rate code of the time texts in the one-line description.
static constexpr int32 DESCRIPTION_FRAME_RATE_CODE = 2;

bool DoesTapeloftActionGenerateSound(uint32 action)    {return (action < 13) && ((0x15FD & (1u << action)) != 0);}
bool DoesTapeloftActionRecordFromLink(uint32 action)   {return action == TAPELOFT_ACTION_RECORD;}
bool DoesTapeloftActionUseDummyChannels(uint32 action) {return (action == TAPELOFT_ACTION_COMMAND) || (action == TAPELOFT_ACTION_REHEARSAL_POINT);}

bool IsSafeTapeloftFilePath(const String & path)
{
   if (strlen(path.Cstr()) != path.Length()) return false;   // embedded NUL
   if ((path.StartsWith("/")) || (path.StartsWith("\\")) || (path.StartsWith("~"))) return false;
   uint32 start = 0;
   for (uint32 i=0; i<=path.Length(); i++)
   {
      if ((i == path.Length()) || (path[i] == '/') || (path[i] == '\\'))
      {
         if ((i - start == 2) && (path[start] == '.') && (path[start+1] == '.')) return false;
         start = i+1;
      }
   }
   return true;
}

static uint32 HashBytes(const void * p, uint32 n) {return CalculateHashCode(p, n, 0);}
static uint32 HashText(const String & s) {return HashBytes(s.Cstr(), s.Length());}
static uint32 HashInt64(int64 v) {return HashBytes(&v, sizeof(v));}
static uint32 HashFloat(float f) {if (f == 0.0f) f = 0.0f; return HashBytes(&f, sizeof(f));}

const TapeloftDeckEntry & GetEmptyDeckEntry()
{
   static const TapeloftDeckEntry _empty;
   return _empty;
}

void TapeloftDeckEntry::InitValues()
{
   _gainEnvelopes.Reset();
   _savedActionTexts.Clear();
   _playChannels.Clear();
   _fileName.Clear();
   _enabled               = true;
   _playAtTime            = 0;
   _fileOffset            = 0;
   _playLength            = -1;
   _loops                 = 1;
   _loopStart             = 0;
   _loopEnd               = -1;
   _crossFade             = TAPELOFT_DEFAULT_CROSS_FADE_NANOS;
   _lengthHint            = -1;
   _action                = TAPELOFT_ACTION_PLAYBACK;
   _fileFormat            = 2;  // RF64
   _bitWidth              = 0;  // float
   _channelAssignmentMode = TAPELOFT_CHANNELS_AUTOMATIC;
   _fadeFlags             = 0;
   _color                 = 0;
   _rowHeightScale        = 1.0f;
}

status_t TapeloftDeckEntry::SaveToArchive(Message & archive) const
{
   for (auto it = _savedActionTexts.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      String s;
      s += static_cast<char>(it.GetKey() + '0');
      s += it.GetValue();
      if (archive.AddString(TAPELOFT_ENTRY_KEY_SAVED_ACTION_TEXTS, s).IsError()) return B_ERROR;
   }

   const TapeloftGainEnvelopeList * list = _gainEnvelopes.GetObjectPointer();
   if (list)
   {
      const Queue<TapeloftGainEnvelopeRef> & envs = list->GetEnvelopes();
      const bool onlyDefault = (envs.GetNumItems() == 1) && (envs[0].GetObjectPointer()) && (envs[0].GetObjectPointer()->IsDefault());
      if ((envs.HasItems()) && (onlyDefault == false))
      {
         bool allConstant = true;
         for (uint32 i=0; i<envs.GetNumItems(); i++)
         {
            const TapeloftGainEnvelope * e = envs[i].GetObjectPointer();
            if ((e) && ((e->GetEnvelopeType() != TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE) || (e->IsSimpleGain(false) == false))) allConstant = false;
         }
         for (uint32 i=0; i<envs.GetNumItems(); i++)
         {
            const TapeloftGainEnvelope * e = envs[i].GetObjectPointer();
            if (e == nullptr) continue;
            if (allConstant)
            {
               float g = 0.0f;
               (void) e->IsSimpleGain(false, &g);
               if (archive.AddFloat(TAPELOFT_ENTRY_KEY_GAINS_DB, g).IsError()) return B_ERROR;
            }
            else
            {
               // A copy, so that later edits of the envelope do not reach into the archive.
               TapeloftGainEnvelopeRef copy = e->Clone();
               if ((copy.GetObjectPointer() == nullptr) || (archive.AddFlat(TAPELOFT_ENTRY_KEY_GAIN_ENVELOPES, copy).IsError())) return B_ERROR;
            }
         }
      }
   }

   for (uint32 i=0; i<_playChannels.GetNumItems(); i++) if (archive.AddInt16(TAPELOFT_ENTRY_KEY_PLAY_CHANNELS, _playChannels[i]).IsError()) return B_ERROR;

   status_t ret;
   if (_enabled == false) ret |= archive.AddBool(TAPELOFT_ENTRY_KEY_ENABLED, false);
   if (_playAtTime != 0)  ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_PLAY_AT, _playAtTime);
   if (_fileOffset != 0)  ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_FILE_OFFSET, _fileOffset);
   if (_playLength != -1) ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_PLAY_LENGTH, _playLength);
   if (_loops != 1)       ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_LOOPS, _loops);
   if (_loopStart != 0)   ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_LOOP_START, _loopStart);
   if (_loopEnd != -1)    ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_LOOP_END, _loopEnd);
   if (_crossFade != TAPELOFT_DEFAULT_CROSS_FADE_NANOS) ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_CROSS_FADE, _crossFade);
   if (_lengthHint != -1) ret |= archive.AddInt64(TAPELOFT_ENTRY_KEY_LENGTH_HINT, _lengthHint);
   if (_fileName.HasChars()) ret |= archive.AddString(TAPELOFT_ENTRY_KEY_FILE_NAME, _fileName);
   if (_action != TAPELOFT_ACTION_PLAYBACK) ret |= archive.AddInt8(TAPELOFT_ENTRY_KEY_ACTION, static_cast<int8>(_action));
   if (_channelAssignmentMode != 0) ret |= archive.AddInt32(TAPELOFT_ENTRY_KEY_CHANNEL_MODE, _channelAssignmentMode);
   if (_fadeFlags != 0)   ret |= archive.AddInt32(TAPELOFT_ENTRY_KEY_FADE_FLAGS, static_cast<int32>(_fadeFlags));
   if (_color != 0)       ret |= archive.AddInt32(TAPELOFT_ENTRY_KEY_COLOR, static_cast<int32>(_color));
   if (_rowHeightScale != 1.0f) ret |= archive.AddFloat(TAPELOFT_ENTRY_KEY_ROW_HEIGHT, _rowHeightScale);
   if (_fileFormat != 2)  ret |= archive.AddInt8(TAPELOFT_ENTRY_KEY_FILE_FORMAT, static_cast<int8>(_fileFormat));
   if (_bitWidth != 0)    ret |= archive.AddInt8(TAPELOFT_ENTRY_KEY_BIT_WIDTH, static_cast<int8>(_bitWidth));
   return ret;
}

// Makes the gain-envelope list, or empties the one there is.
static bool PrepareEnvelopeList(TapeloftGainEnvelopeListRef & list)
{
   if (list.GetObjectPointer()) {list.GetObjectPointer()->GetEnvelopes().Clear(); return true;}
   list.SetRef(new (std::nothrow) TapeloftGainEnvelopeList);
   return (list.GetObjectPointer() != nullptr);
}

status_t TapeloftDeckEntry::SetFromArchive(const Message & archive)
{
   InitValues();

   const String * s;
   for (uint32 i=0; archive.FindString(TAPELOFT_ENTRY_KEY_SAVED_ACTION_TEXTS, i, &s).IsOK(); i++)
   {
      if (s->IsEmpty()) continue;
      if (_savedActionTexts.Put(static_cast<uint8>(s->FirstChar() - '0'), s->Substring(1)).IsError()) return B_ERROR;
   }

   int8 i8;
   int16 i16;
   for (uint32 i=0; archive.FindInt8(TAPELOFT_ENTRY_KEY_PLAY_CHANNELS, i, i8).IsOK(); i++)   if (_playChannels.AddTail(i8)  == nullptr) return B_ERROR;
   for (uint32 i=0; archive.FindInt16(TAPELOFT_ENTRY_KEY_PLAY_CHANNELS, i, i16).IsOK(); i++) if (_playChannels.AddTail(i16) == nullptr) return B_ERROR;

   if (archive.GetNumValuesInName(TAPELOFT_ENTRY_KEY_GAIN_ENVELOPES, TAPELOFT_GAIN_ENVELOPE_TYPE_CODE) > 0)
   {
      if (PrepareEnvelopeList(_gainEnvelopes) == false) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
      Ref<FlatCountable> flat;
      for (uint32 i=0; i<archive.GetNumValuesInName(TAPELOFT_ENTRY_KEY_GAIN_ENVELOPES); i++)
      {
         TapeloftGainEnvelopeRef env(new (std::nothrow) TapeloftGainEnvelope);
         if (env.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
         // A stored envelope arrives as its bytes (a byte buffer) or, within one process, as the object.
         if ((archive.FindFlat(TAPELOFT_ENTRY_KEY_GAIN_ENVELOPES, i, flat).IsError()) || (env.GetObjectPointer()->CopyFromImplementation(*flat.GetObjectPointer()).IsError()))
         {
            LogTime(TESSEL_LOG_ERROR, "TapeloftDeckEntry: Error unflattening TapeloftGainEnvelope!\n");
            continue;
         }
         if (_gainEnvelopes.GetObjectPointer()->GetEnvelopes().AddTail(env) == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
      }
   }
   else if (ImportFlatGains(archive, TAPELOFT_ENTRY_KEY_LEGACY_GAINS, true) == 0) (void) ImportFlatGains(archive, TAPELOFT_ENTRY_KEY_GAINS_DB, false);

   int32 i32;
   bool b;
   if (archive.FindInt32(TAPELOFT_ENTRY_KEY_CHANNEL_MODE, 0, i32).IsOK()) _channelAssignmentMode = i32;
   else if (archive.FindBool(TAPELOFT_ENTRY_KEY_LEGACY_USER_SENDS, 0, b).IsOK()) _channelAssignmentMode = b ? TAPELOFT_CHANNELS_USER : TAPELOFT_CHANNELS_AUTOMATIC;

   (void) archive.FindBool(TAPELOFT_ENTRY_KEY_ENABLED, 0, _enabled);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_PLAY_AT, 0, _playAtTime);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_FILE_OFFSET, 0, _fileOffset);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_PLAY_LENGTH, 0, _playLength);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_LOOPS, 0, _loops);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_LOOP_START, 0, _loopStart);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_LOOP_END, 0, _loopEnd);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_CROSS_FADE, 0, _crossFade);
   (void) archive.FindInt64(TAPELOFT_ENTRY_KEY_LENGTH_HINT, 0, _lengthHint);
   if (archive.FindString(TAPELOFT_ENTRY_KEY_FILE_NAME, 0, &s).IsOK()) _fileName = *s;
   if (archive.FindInt8(TAPELOFT_ENTRY_KEY_ACTION, 0, i8).IsOK()) _action = static_cast<uint8>(i8);
   if (archive.FindInt32(TAPELOFT_ENTRY_KEY_FADE_FLAGS, 0, i32).IsOK()) _fadeFlags = static_cast<uint32>(i32);
   if (archive.FindInt32(TAPELOFT_ENTRY_KEY_COLOR, 0, i32).IsOK()) _color = static_cast<uint32>(i32);
   (void) archive.FindFloat(TAPELOFT_ENTRY_KEY_ROW_HEIGHT, 0, _rowHeightScale);
   if (archive.FindInt8(TAPELOFT_ENTRY_KEY_FILE_FORMAT, 0, i8).IsOK()) _fileFormat = static_cast<uint8>(i8);
   if (archive.FindInt8(TAPELOFT_ENTRY_KEY_BIT_WIDTH, 0, i8).IsOK()) _bitWidth = static_cast<uint8>(i8);

   // The playback daemon opens this path: a stored project must not name a file outside the drive roots.
   if (((_action == TAPELOFT_ACTION_PLAYBACK) || (_action == TAPELOFT_ACTION_RECORD)) && (IsSafeTapeloftFilePath(_fileName) == false))
   {
      LogTime(TESSEL_LOG_ERROR, "TapeloftDeckEntry: refusing the track file path [%s]: only relative paths without \"..\" are allowed\n", _fileName.Cstr());
      return B_BAD_ARGUMENT;
   }
   return B_NO_ERROR;
}

uint32 TapeloftDeckEntry::ImportFlatGains(const Message & archive, const String & fieldName, bool linear)
{
   const uint32 n = archive.GetNumValuesInName(fieldName, B_FLOAT_TYPE);
   if (n == 0) return 0;
   if (PrepareEnvelopeList(_gainEnvelopes) == false) {TWARN_OUT_OF_MEMORY; return 0;}

   float v;
   for (uint32 i=0; archive.FindFloat(fieldName, i, v).IsOK(); i++)
   {
      TapeloftGainEnvelopeRef env(new (std::nothrow) TapeloftGainEnvelope);
      if (env.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; continue;}
      const float dB = linear ? ((v > 0.0f) ? 10.0f * log10f(v) : -90.0f) : v;
      if ((dB != 0.0f) && (env.GetObjectPointer()->GetPoints(TAPELOFT_SEGMENT_INTRO).Put(0, dB).IsError())) continue;
      if (_gainEnvelopes.GetObjectPointer()->GetEnvelopes().AddTail(env) == nullptr) TWARN_OUT_OF_MEMORY;
   }
   return n;
}

uint32 TapeloftDeckEntry::CalculateChecksum() const
{
   uint32 ret = (_enabled ? 1 : 0) + HashText(_fileName);
   ret += HashInt64(_playAtTime) + HashInt64(_fileOffset) + HashInt64(_playLength) + HashInt64(_loops);
   ret += HashInt64(_loopStart) + HashInt64(_loopEnd) + HashInt64(_lengthHint) + HashInt64(_crossFade);
   ret += _action + _fileFormat + _bitWidth;
   ret += static_cast<uint32>(_channelAssignmentMode) + _fadeFlags + _color + HashFloat(_rowHeightScale);
   for (auto it = _savedActionTexts.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++) ret += it.GetKey() + HashText(it.GetValue());
   for (uint32 i=0; i<_playChannels.GetNumItems(); i++) ret += static_cast<uint32>(static_cast<int32>(_playChannels[i]));
   if (_gainEnvelopes.GetObjectPointer()) ret += _gainEnvelopes.GetObjectPointer()->CalculateChecksum();
   return ret;
}

bool TapeloftDeckEntry::IsEqualBase(const TapeloftDeckEntry & rhs) const
{
   if ((_enabled != rhs._enabled) || (_fileName != rhs._fileName) || (_fileOffset != rhs._fileOffset) || (_loopStart != rhs._loopStart) || (_loopEnd != rhs._loopEnd)) return false;
   if ((_action != rhs._action) || (_loops != rhs._loops) || (_playLength != rhs._playLength) || (_crossFade != rhs._crossFade) || (_fadeFlags != rhs._fadeFlags)) return false;
   return (_action != TAPELOFT_ACTION_RECORD) || ((_fileFormat == rhs._fileFormat) && (_bitWidth == rhs._bitWidth));
}

bool AreGainEnvelopeListsEqual(const TapeloftGainEnvelopeListRef & a, const TapeloftGainEnvelopeListRef & b)
{
   if (a.GetObjectPointer() == b.GetObjectPointer()) return true;
   if ((a.GetObjectPointer() == nullptr) || (b.GetObjectPointer() == nullptr)) return false;
   const Queue<TapeloftGainEnvelopeRef> & qa = a.GetObjectPointer()->GetEnvelopes();
   const Queue<TapeloftGainEnvelopeRef> & qb = b.GetObjectPointer()->GetEnvelopes();
   if (qa.GetNumItems() != qb.GetNumItems()) return false;
   for (int32 i=static_cast<int32>(qa.GetNumItems())-1; i>=0; i--)
   {
      const TapeloftGainEnvelope * ea = qa[i].GetObjectPointer(), * eb = qb[i].GetObjectPointer();
      if (ea == eb) continue;
      if ((ea == nullptr) || (eb == nullptr) || (*ea != *eb)) return false;
   }
   return true;
}

int TapeloftDeckEntry::ComparePlayChannels(const TapeloftDeckEntry & rhs) const {return CompareIndexSequences(_playChannels, rhs._playChannels);}

int16 TapeloftDeckEntry::GetMinimumPlayChannel(int16 fallback) const
{
   if (_playChannels.IsEmpty()) return fallback;
   int16 ret = _playChannels[0];
   for (uint32 i=1; i<_playChannels.GetNumItems(); i++) ret = std::min(ret, _playChannels[i]);
   return ret;
}

String TapeloftDeckEntry::GetPlayChannelsAsString() const {return GetIndexSequenceAsString(_playChannels, 1, nullptr);}

void TapeloftDeckEntry::SetPlayChannelsFromString(const String & text, uint32 mode, uint32 maximum)
{
   _channelAssignmentMode = static_cast<int32>(mode);
   const ChannelSendNormalizer norm(static_cast<int32>(std::min(maximum, static_cast<uint32>(INT32_MAX))));
   _playChannels = ParseIndexSequenceFromString(text, 1, &norm);
}

static int64 Clamp64(int64 v, int64 lo, int64 hi) {return (v < lo) ? lo : ((v > hi) ? hi : v);}

static int64 SatAdd(int64 a, int64 b) {int64 r; return __builtin_add_overflow(a, b, &r) ? ((b > 0) ? INT64_MAX : INT64_MIN) : r;}
static int64 SatMul(int64 a, int64 b) {int64 r; return __builtin_mul_overflow(a, b, &r) ? (((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX) : r;}

int64 TapeloftDeckEntry::CalculateLoopedTrackDuration(int64 intro, int64 crossFade, int64 loops, int64 loopLength, int64 outro)
{
   if (loops < 0) return (loopLength <= 0) ? SatAdd(intro, outro) : TAPELOFT_ENDLESS;
   if (loops == 1) return SatAdd(SatAdd(intro, loopLength), outro);
   if (loops == 0)
   {
      const int64 f = (loopLength > 0) ? std::min(crossFade, std::min(intro/2, outro/2)) : 0;
      return std::max(static_cast<int64>(0), SatAdd(SatAdd(intro, outro), -f));
   }
   const int64 m = std::min(crossFade, loopLength/2);
   return SatAdd(SatAdd(SatAdd(intro, outro), m), SatMul(loops, SatAdd(loopLength, -m)));
}

int64 TapeloftDeckEntry::GetLoopingPlayLengthNanoseconds(int64 t) const
{
   if ((t == TAPELOFT_ENDLESS) || (t < 0) || (_loops == 1)) return t;
   const int64 intro = Clamp64(_loopStart, 0, t);
   const int64 outro = (_loopEnd < 0) ? 0 : Clamp64(t - Clamp64(_loopEnd, 0, t), 0, t);
   return CalculateLoopedTrackDuration(intro, _crossFade, _loops, t - intro - outro, outro);
}

bool TapeloftDeckEntry::OverlapsWithAux(int64 myLength, const TapeloftDeckEntry & other, int64 otherLength) const
{
   const bool meFirst = (_playAtTime <= other._playAtTime);
   const int64 s1 = meFirst ? _playAtTime : other._playAtTime, d1 = meFirst ? myLength : otherLength;
   const int64 s2 = meFirst ? other._playAtTime : _playAtTime, d2 = meFirst ? otherLength : myLength;
   if (d1 == TAPELOFT_ENDLESS) return true;
   const int64 e1 = SatAdd(s1, d1);
   if (s2 < e1) return true;
   if (d2 == TAPELOFT_ENDLESS) return false;
   const int64 e2 = SatAdd(s2, d2);
   return (e2 > s1) && ((e2 <= e1) || (s1 == s2));
}

bool TapeloftDeckEntry::OverlapsWith(int64 myLength, const TapeloftDeckEntry & other, int64 otherLength) const
{
   if ((this == &other) || (_enabled == false) || (other._enabled == false)) return false;
   if ((DoesTapeloftActionGenerateSound(_action) == false) || (DoesTapeloftActionGenerateSound(other._action) == false)) return false;
   if (OverlapsWithAux(myLength, other, otherLength) == false) return false;
   for (uint32 i=0; i<_playChannels.GetNumItems(); i++) if ((_playChannels[i] >= 0) && (other._playChannels.Contains(_playChannels[i]))) return true;
   return false;
}

String TapeloftDeckEntry::GetFileFormatString(uint8 f)
{
   static const char * const names[] = {"WAV", "AIFF", "RF64", "CAF", "FLAC", "Ogg"};
   return (f < 6) ? names[f] : "???";
}

String TapeloftDeckEntry::GetBitWidthString(uint8 w)
{
   static const char * const names[] = {"float", "32bit", "24bit", "16bit", "8bit"};
   return (w < 5) ? names[w] : "???";
}

uint8 TapeloftDeckEntry::GetFileFormatFromString(const String & text, uint8 fallback)
{
   static const struct {const char * name; uint8 code;} table[] = {{"aiff", 1}, {"wav", 0}, {"rf64", 2}, {"caf", 3}, {"flac", 4}, {"ogg", 5}};
   for (const auto & t : table) if (text.IndexOfIgnoreCase(t.name) >= 0) return t.code;
   return fallback;
}

uint8 TapeloftDeckEntry::GetBitWidthFromString(const String & text, uint8 fallback)
{
   static const struct {const char * name; uint8 code;} table[] = {{"flo", 0}, {"32", 1}, {"24", 2}, {"16", 3}, {"8", 4}};
   for (const auto & t : table) if (text.IndexOfIgnoreCase(t.name) >= 0) return t.code;
   return fallback;
}

String TapeloftDeckEntry::GetActionDescription() const
{
   static const char * const names[] = {"Playback", nullptr, "Sine Wave", "Pink Noise", "White Noise", "Frequency Sweep", "Square Wave", "Triangle Wave", "Sawtooth Wave", "???", "SMPTE Time Code", "Rehearsal Point", "Click Track", "Silence"};
   if (_action == TAPELOFT_ACTION_RECORD) return String("Record %1 %2").Arg(GetFileFormatString(_fileFormat)).Arg(GetBitWidthString(_bitWidth));
   return (_action < 14) ? names[_action] : "???";
}

static String AfterLastSlash(const String & s)
{
   const int32 idx = s.LastIndexOf('/');
   return (idx >= 0) ? s.Substring(idx+1) : s;
}

String TapeloftDeckEntry::GetSuggestedTitle() const
{
   if (_action > TAPELOFT_ACTION_RECORD) return GetActionDescription();
   String ret = AfterLastSlash(_fileName);
   if (ret == "*")
   {
      const int32 idx = _fileName.LastIndexOf('/');
      const String folder = AfterLastSlash(_fileName.Substring(0, (idx >= 0) ? idx : 0));
      if (folder.HasChars()) ret = folder;
   }
   return ret;
}

static String TimeText(int64 t) {return NanosecondSMPTEToString(t, DESCRIPTION_FRAME_RATE_CODE);}

String TapeloftDeckEntry::ToString() const
{
   char letter = '?';
   switch(_channelAssignmentMode)
   {
      case TAPELOFT_CHANNELS_AUTOMATIC: letter = 'p'; break;
      case TAPELOFT_CHANNELS_USER:      letter = 'U'; break;
      case TAPELOFT_CHANNELS_BLOCK:     letter = 'b'; break;
      default:                          break;
   }
   char buf[256];
   snprintf(buf, sizeof(buf), "Enabled=%i Type=%s Sends=%c", _enabled ? 1 : 0, GetActionDescription().Cstr(), letter);
   String ret = buf;
   ret += GetPlayChannelsAsString();
   ret += " FileName=[";
   ret += SanitizeBrackets(_fileName);
   ret += "] Level=(";
   if (_gainEnvelopes.GetObjectPointer())
   {
      bool first = true;
      const Queue<TapeloftGainEnvelopeRef> & envs = _gainEnvelopes.GetObjectPointer()->GetEnvelopes();
      for (uint32 i=0; i<envs.GetNumItems(); i++)
      {
         if (envs[i].GetObjectPointer() == nullptr) continue;
         if (first == false) ret += ", ";
         first = false;
         ret += envs[i].GetObjectPointer()->ToString(DESCRIPTION_FRAME_RATE_CODE);
      }
   }
   ret += ") PlayAt=";      ret += TimeText(_playAtTime);
   ret += " FileOffset=";   ret += TimeText(_fileOffset);
   ret += " PlayLength=";   ret += (_playLength < 0) ? String("(FileLength)") : TimeText(_playLength);
   ret += " Loops=";        ret += (_loops < 0) ? String("(Infinite)") : String("%1").Arg(static_cast<long long>(_loops), "%lli");
   ret += " LoopStart=";    ret += TimeText(_loopStart);
   ret += " LoopEnd=";      ret += (_loopEnd < 0) ? String("(EndOfFile)") : TimeText(_loopEnd);
   ret += " CrossFade=";    ret += TimeText(_crossFade);
   ret += " LengthHint=";   ret += (_lengthHint < 0) ? String("(None)") : TimeText(_lengthHint);
   ret += " FadeFlags=";    ret += String("%1").Arg(_fadeFlags, "%u");
   ret += String(" Color=R%1,G%2,B%3,A%4 thm=%5").Arg((_color >> 24) & 0xFF, "%u").Arg((_color >> 16) & 0xFF, "%u").Arg((_color >> 8) & 0xFF, "%u").Arg(_color & 0xFF, "%u").Arg(static_cast<double>(_rowHeightScale), 0, 0xFFFFFFFF);
   return ret;
}

String TapeloftDeckEntry::GetTrackContentsIndexKey(uint8 unit, int64 loops) const
{
   char buf[256];
   snprintf(buf, sizeof(buf), "%u-%u-%lli-%lli-%lli-%lli-%lli-%lli-", static_cast<unsigned>(unit), static_cast<unsigned>(_action), static_cast<long long>(_fileOffset), static_cast<long long>(_playLength),
            static_cast<long long>((loops >= 0) ? loops : _loops), static_cast<long long>(_loopStart), static_cast<long long>(_loopEnd), static_cast<long long>(_crossFade));
   return String(buf) + _fileName;
}

String TapeloftDeckEntry::GetFileLengthHintIndexKey(uint8 unit) const
{
   return String("%1-").Arg(static_cast<unsigned>(unit), "%u") + _fileName;
}

} // namespace vexa
