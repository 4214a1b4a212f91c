#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/db/TapeloftDeckEntry.h"
#include "vexa/db/TapeloftGainEnvelope.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"

namespace vexa {

using namespace tessel;

static constexpr int64 NO_TIME = INT64_MAX;

// Gains the text form accepts, and the one it prints as "-inf".
static constexpr float TEXT_MIN_GAIN = -90.0f;
static constexpr float TEXT_MAX_GAIN = 10.0f;

// Replication of loop passes when an envelope becomes simple stops at this many points.
static constexpr int64 MAX_REPLICATED_ENVELOPE_POINTS = 200;

// Time arithmetic saturates: loop settings come from archives, and an endless
// loop evaluated far out runs past the int64 range.
static int64 SatAdd(int64 a, int64 b)
{
   int64 r;
   return __builtin_add_overflow(a, b, &r) ? ((b > 0) ? INT64_MAX : INT64_MIN) : r;
}

static int64 SatSub(int64 a, int64 b)
{
   int64 r;
   return __builtin_sub_overflow(a, b, &r) ? ((b < 0) ? INT64_MAX : INT64_MIN) : r;
}

static int64 SatMul(int64 a, int64 b)
{
   int64 r;
   return __builtin_mul_overflow(a, b, &r) ? (((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX) : r;
}

static uint32 HashFloatBits(float f)
{
   if (f == 0.0f) f = 0.0f;  // -0.0 hashes like +0.0
   uint8 bytes[sizeof(f)];
   memcpy(bytes, &f, sizeof(f));
   return CalculateHashCode(bytes, sizeof(bytes), 0);
}

static uint32 HashInt64Bits(int64 v)
{
   uint8 bytes[sizeof(v)];
   memcpy(bytes, &v, sizeof(v));
   return CalculateHashCode(bytes, sizeof(bytes), 0);
}

static void WriteLE32(uint8 * p, uint32 v) {for (int i=0; i<4; i++) p[i] = static_cast<uint8>(v >> (8*i));}
static void WriteLE64(uint8 * p, uint64 v) {for (int i=0; i<8; i++) p[i] = static_cast<uint8>(v >> (8*i));}
static uint32 ReadLE32(const uint8 * p) {uint32 v = 0; for (int i=3; i>=0; i--) v = (v << 8) | p[i]; return v;}
static uint64 ReadLE64(const uint8 * p) {uint64 v = 0; for (int i=7; i>=0; i--) v = (v << 8) | p[i]; return v;}

static void WriteFloatLE(uint8 * p, float f) {uint32 bits; memcpy(&bits, &f, sizeof(bits)); WriteLE32(p, bits);}
static float ReadFloatLE(const uint8 * p) {const uint32 bits = ReadLE32(p); float f; memcpy(&f, &bits, sizeof(f)); return f;}

TapeloftGainEnvelope::TapeloftGainEnvelope(const TapeloftGainEnvelope & rhs) : FlatCountable(), _type(rhs._type)
{
   for (uint32 i=0; i<TAPELOFT_NUM_SEGMENTS; i++) _points[i] = rhs._points[i];
}

TapeloftGainEnvelope & TapeloftGainEnvelope::operator=(const TapeloftGainEnvelope & rhs)
{
   if (this != &rhs)
   {
      _type = rhs._type;
      for (uint32 i=0; i<TAPELOFT_NUM_SEGMENTS; i++) _points[i] = rhs._points[i];
   }
   return *this;
}

TapeloftGainEnvelopeRef TapeloftGainEnvelope::Clone() const
{
   TapeloftGainEnvelope * e = new (std::nothrow) TapeloftGainEnvelope(*this);
   if (e == nullptr) TWARN_OUT_OF_MEMORY;
   return TapeloftGainEnvelopeRef(e);
}

status_t TapeloftGainEnvelope::CopyFromImplementation(const Flattenable & copyFrom)
{
   const TapeloftGainEnvelope * e = dynamic_cast<const TapeloftGainEnvelope *>(&copyFrom);
   if (e == nullptr) return FlatCountable::CopyFromImplementation(copyFrom);
   *this = *e;
   return B_NO_ERROR;
}

void TapeloftGainEnvelope::ClearPoints(bool releaseCachedData)
{
   for (uint32 i=0; i<TAPELOFT_NUM_SEGMENTS; i++) _points[i].Clear(releaseCachedData);
}

bool TapeloftGainEnvelope::IsDefault() const
{
   return (_type == TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE) && (GetNumTrailingEmptySegments() == 3);
}

bool TapeloftGainEnvelope::IsSimpleGain(bool ignoreUnusedSegments, float * optRetGain) const
{
   if ((ignoreUnusedSegments == false) || (_type == TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE))
   {
      if ((_points[TAPELOFT_SEGMENT_LOOPABLE].HasItems()) || (_points[TAPELOFT_SEGMENT_OUTRO].HasItems())) return false;
   }
   const TapeloftGainPoints & intro = _points[TAPELOFT_SEGMENT_INTRO];
   if (intro.GetNumItems() > 1) return false;
   if ((intro.HasItems()) && (*intro.GetFirstKey() != 0)) return false;
   if (optRetGain) *optRetGain = GetInitialGain();
   return true;
}

float TapeloftGainEnvelope::GetInitialGain() const
{
   const TapeloftGainPoints & intro = _points[TAPELOFT_SEGMENT_INTRO];
   return ((intro.HasItems()) && (*intro.GetFirstKey() == 0)) ? *intro.GetFirstValue() : 0.0f;
}

uint32 TapeloftGainEnvelope::GetNumTrailingEmptySegments() const
{
   if (_points[TAPELOFT_SEGMENT_OUTRO].HasItems())    return 0;
   if (_points[TAPELOFT_SEGMENT_LOOPABLE].HasItems()) return 1;
   if (_points[TAPELOFT_SEGMENT_INTRO].HasItems())    return 2;
   return 3;
}

bool TapeloftGainEnvelope::operator==(const TapeloftGainEnvelope & rhs) const
{
   if (_type != rhs._type) return false;
   for (uint32 i=0; i<TAPELOFT_NUM_SEGMENTS; i++) if (_points[i] != rhs._points[i]) return false;
   return true;
}

int32 TapeloftGainEnvelope::Compare(const TapeloftGainEnvelope & rhs) const
{
   for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++)
   {
      auto myIt  = _points[s].GetIterator(HTIT_FLAG_NOREGISTER);
      auto hisIt = rhs._points[s].GetIterator(HTIT_FLAG_NOREGISTER);
      while(true)
      {
         const bool mine = myIt.HasData(), his = hisIt.HasData();
         if ((mine == false) && (his == false)) break;
         if (mine == false) return 1;   // we ran out first
         if (his  == false) return -1;
         const float a = myIt.GetValue(), b = hisIt.GetValue();
         if (a > b) return 1;
         if (a < b) return -1;
         ++myIt;
         ++hisIt;
      }
   }
   return 0;
}

uint32 TapeloftGainEnvelope::CalculateChecksum() const
{
   uint32 ret = _type;
   for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++)
   {
      for (auto it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++) ret += HashInt64Bits(it.GetKey()) + HashFloatBits(it.GetValue());
   }
   return ret;
}

// ---- Text form

static const char * const _segmentMarkers[TAPELOFT_NUM_SEGMENTS] = {"@", "@L+", "@O+"};

static String GainToText(float dB)
{
   if (dB <= TEXT_MIN_GAIN) return "-inf";
   char buf[64];
   snprintf(buf, sizeof(buf), "%+.01fdB", static_cast<double>(dB));
   return buf;
}

const String & TapeloftGainEnvelope::GetLeftGroupingCharForEnvelopeType(uint8 type)
{
   static const String square("["), round("(");
   return (type == TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE) ? square : round;
}

const String & TapeloftGainEnvelope::GetRightGroupingCharForEnvelopeType(uint8 type)
{
   static const String square("]"), round(")");
   return (type == TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE) ? square : round;
}

String TapeloftGainEnvelope::ToString(int32 frameRateCode) const
{
   float g;
   if (IsSimpleGain(false, &g))
   {
      const String t = GainToText(g);
      return (_type == TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE) ? t : (String("(") + t + ")");
   }

   String ret = GetLeftGroupingCharForEnvelopeType(_type);
   bool first = true;
   for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++)
   {
      for (auto it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
      {
         if (first == false) ret += ", ";
         first = false;
         ret += GainToText(it.GetValue());
         ret += _segmentMarkers[s];
         ret += NanosecondSMPTEToString(it.GetKey(), frameRateCode);
      }
   }
   ret += GetRightGroupingCharForEnvelopeType(_type);
   return ret;
}

static bool ContainsAnyOf(const String & s, const char * chars)
{
   for (const char * c = chars; *c; c++) if (s.IndexOf(*c) >= 0) return true;
   return false;
}

// Reads one gain text leniently: "inf"-like words are the floor, a bare
// positive number is a cut, and the result is limited to the text range.
static float ParseGainText(const String & gainText)
{
   float gain;
   if (ContainsAnyOf(gainText, "iInN")) gain = TEXT_MIN_GAIN;
   else
   {
      gain = static_cast<float>(atof(gainText.Cstr()));
      if ((gain > 0.0f) && (gainText.IndexOf('+') < 0)) gain = -gain;
   }
   if (gain < TEXT_MIN_GAIN) gain = TEXT_MIN_GAIN;
   if (gain > TEXT_MAX_GAIN) gain = TEXT_MAX_GAIN;
   return gain;
}

status_t TapeloftGainEnvelope::FromString(const String & text, int32 frameRateCode)
{
   ClearPoints(false);
   _type = TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE;
   if (ContainsAnyOf(text, "()")) _type = TAPELOFT_ENVELOPE_TYPE_SIMPLE;

   String copy = text;
   (void) copy.Replace("(", "");
   (void) copy.Replace(")", "");
   (void) copy.Replace("[", "");
   (void) copy.Replace("]", "");
   copy = copy.Trim();

   StringTokenizer tok(copy.Cstr(), nullptr, '\0');
   const char * t;
   while((t = tok.GetNextToken()) != nullptr)
   {
      const String token = String(t).Trim();
      uint32 segment = TAPELOFT_SEGMENT_INTRO;
      int64 time     = 0;
      const int32 atIdx = token.IndexOf('@');
      if (atIdx >= 0)
      {
         const char c = token[atIdx+1];
         if ((c == 'L') || (c == 'l')) segment = TAPELOFT_SEGMENT_LOOPABLE;
         else if ((c == 'O') || (c == 'o')) segment = TAPELOFT_SEGMENT_OUTRO;
         for (uint32 i=atIdx; i<token.Length(); i++)
         {
            if ((token[i] >= '0') && (token[i] <= '9'))
            {
               time = StringToNanosecondSMPTE(token.Substring(i), frameRateCode);
               if (time < 0) time = 0;
               break;
            }
         }
      }
      const float gain = ParseGainText((atIdx >= 0) ? token.Substring(0, atIdx) : token);
      if (_points[segment].Put(time, gain).IsError()) return B_ERROR;
   }

   float g;
   if ((IsSimpleGain(false, &g)) && (g == 0.0f)) ClearPoints(false);
   return B_NO_ERROR;
}

// ---- Flattened form: byte 0 the type (0 or 1), byte 1 the form: 0 = one
// constant gain (float32), 1 = the point lists of the segments up to the last
// non-empty one, each a uint32 count and (int64 time, float32 gain) points.
// Little-endian throughout.

static constexpr uint32 FLAT_POINT_SIZE = sizeof(int64) + sizeof(float);

uint32 TapeloftGainEnvelope::FlattenedSize() const
{
   if (IsSimpleGain(false)) return 6;
   uint32 ret = 2;
   const uint32 numSegs = TAPELOFT_NUM_SEGMENTS - GetNumTrailingEmptySegments();
   for (uint32 s=0; s<numSegs; s++) ret += sizeof(uint32) + FLAT_POINT_SIZE*_points[s].GetNumItems();
   return ret;
}

void TapeloftGainEnvelope::Flatten(uint8 * buffer) const
{
   buffer[0] = _type;
   float g;
   if (IsSimpleGain(false, &g))
   {
      buffer[1] = 0;
      WriteFloatLE(&buffer[2], g);
      return;
   }

   buffer[1] = 1;
   uint8 * p = buffer + 2;
   const uint32 numSegs = TAPELOFT_NUM_SEGMENTS - GetNumTrailingEmptySegments();
   for (uint32 s=0; s<numSegs; s++)
   {
      WriteLE32(p, _points[s].GetNumItems()); p += sizeof(uint32);
      for (auto it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
      {
         WriteLE64(p, static_cast<uint64>(it.GetKey())); p += sizeof(int64);
         WriteFloatLE(p, it.GetValue());                  p += sizeof(float);
      }
   }
}

status_t TapeloftGainEnvelope::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if ((numBytes < 2) || (buffer[0] > TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE)) return B_ERROR;

   ClearPoints(false);
   _type = buffer[0];
   switch(buffer[1])
   {
      case 0:
      {
         if (numBytes < 6) return B_ERROR;
         const float g = ReadFloatLE(&buffer[2]) + 0.0f;   // -0 dB is 0 dB: one stored form for one gain
         if ((g != 0.0f) && (_points[TAPELOFT_SEGMENT_INTRO].Put(0, g).IsError())) return B_OUT_OF_MEMORY;
         return B_NO_ERROR;
      }

      case 1:
      {
         if (numBytes == 2) return B_NO_ERROR;
         if (numBytes < 6)  return B_ERROR;
         uint32 offset = 2;
         for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++)
         {
            if ((s > 0) && (offset == numBytes)) break;
            if (numBytes - offset < sizeof(uint32)) return B_ERROR;
            const uint32 count = ReadLE32(&buffer[offset]);
            offset += sizeof(uint32);
            if (count > (numBytes - offset) / FLAT_POINT_SIZE) return B_ERROR;   // checked before any point is read
            for (uint32 i=0; i<count; i++)
            {
               const int64 t = static_cast<int64>(ReadLE64(&buffer[offset]));
               const float g = ReadFloatLE(&buffer[offset+sizeof(int64)]) + 0.0f;
               offset += FLAT_POINT_SIZE;
               if (_points[s].Put(t, g).IsError()) return B_ERROR;
            }
         }

         // A lone 0 dB point means no envelope, as typed text does: one
         // stored form for one meaning, so checksums agree after a round trip.
         float g;
         if ((IsSimpleGain(false, &g)) && (g == 0.0f)) ClearPoints(false);
         return B_NO_ERROR;
      }

      default:
         return B_ERROR;
   }
}

// ---- Fader curve (float32 arithmetic, constants as the consoles' scale defines them)

float TapeloftGainEnvelope::ConvertDBtoMM(float g)
{
   float d;
        if (g > -10.0f)  d = (g - 10.0f) * -2.4f;
   else if (g > -40.0f)  d = (g + 10.0f) * -1.2f + 48.0f;
   else if (g > -60.0f)  d = (g + 40.0f) * -0.6f + 84.0f;
   else if (g > -100.0f) d = (g + 60.0f) * -0.1f + 96.0f;
   else                  d = 100.0f;   // also NaN
   const float pos = (100.0f - d) * 10.0f;
   return (pos > 1000.0f) ? 1000.0f : ((pos < 0.0f) ? 0.0f : pos);
}

float TapeloftGainEnvelope::ConvertMMtoDB(float p)
{
   const float d = 100.0f - p / 10.0f;
   float g;
        if (d <= 0.0f)   g = 10.0f;
   else if (d < 48.0f)   g = d * -0.41666666f + 10.0f;
   else if (d < 84.0f)   g = (d - 48.0f) * -0.8333333f - 10.0f;
   else if (d < 96.0f)   g = (d - 84.0f) * -1.6666666f - 40.0f;
   else if (d < 100.0f)  g = (d - 96.0f) * -10.0f - 60.0f;
   else                  g = -100.0f;  // also NaN
   return (g > 10.0f) ? 10.0f : ((g < -100.0f) ? -100.0f : g);
}

// ---- Iterator

TapeloftGainEnvelopeIterator :: TapeloftGainEnvelopeIterator(const TapeloftGainEnvelope & envelope, int64 startTime, const TapeloftDeckEntry & entry, int64 fileLength)
   : _currentGain(envelope.GetInitialGain())
   , _position(startTime)
   , _slope(0.0f)
   , _envelopeType(envelope.GetEnvelopeType())
   , _nextGain(_currentGain)
   , _nextTime(NO_TIME)
   , _loopStart(entry.GetLoopStart())
   , _loopCount(entry.GetLoops())
{
   int64 loopEnd = entry.GetLoopEnd();
   if (loopEnd < 0) loopEnd = entry.GetPlayLength();
   if (loopEnd < 0) loopEnd = fileLength;
   if (loopEnd < 0) loopEnd = entry.GetLengthHint();
   const int64 diff = SatSub(loopEnd, _loopStart);
   _loopLength = (diff >= 0) ? diff : ((diff == INT64_MIN) ? INT64_MAX : -diff);

   InitSegmentLocations();
   envelope.FindGainAt(*this);
}

TapeloftGainEnvelopeIterator :: TapeloftGainEnvelopeIterator(const TapeloftGainEnvelopeIterator & rhs)
{
   *this = rhs;
}

TapeloftGainEnvelopeIterator & TapeloftGainEnvelopeIterator :: operator=(const TapeloftGainEnvelopeIterator & rhs)
{
   if (this != &rhs)
   {
      _currentGain  = rhs._currentGain;
      _position     = rhs._position;
      _slope        = rhs._slope;
      _envelopeType = rhs._envelopeType;
      _nextGain     = rhs._nextGain;
      _nextTime     = rhs._nextTime;
      _loopStart    = rhs._loopStart;
      _loopLength   = rhs._loopLength;
      _loopCount    = rhs._loopCount;
      InitSegmentLocations();
   }
   return *this;
}

void TapeloftGainEnvelopeIterator :: InitSegmentLocations()
{
   switch(_envelopeType)
   {
      case TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE:
         _segmentLengths[0] = _loopStart;
         _segmentLengths[1] = _loopLength;
         _segmentLengths[2] = NO_TIME;
         _segmentOffsets[0] = 0;
         _segmentOffsets[1] = _loopStart;
              if (_loopLength == NO_TIME) _segmentOffsets[2] = NO_TIME;
         else if (_loopCount >= 0)        _segmentOffsets[2] = SatAdd(_loopStart, SatMul(_loopLength, _loopCount));
         else                             _segmentOffsets[2] = (_loopLength > 0) ? NO_TIME : _loopStart;
      break;

      case TAPELOFT_ENVELOPE_TYPE_SIMPLE:
         _segmentLengths[0] = NO_TIME;
         _segmentLengths[1] = 0;
         _segmentLengths[2] = 0;
         _segmentOffsets[0] = 0;
         _segmentOffsets[1] = NO_TIME;
         _segmentOffsets[2] = NO_TIME;
      break;

      default:
         LogTime(TESSEL_LOG_ERROR, "InitSegmentLocations:  bad envelope type %u\n", static_cast<unsigned>(_envelopeType));
         for (uint32 i=0; i<TAPELOFT_NUM_SEGMENTS; i++) _segmentLengths[i] = _segmentOffsets[i] = 0;
      break;
   }
}

int64 TapeloftGainEnvelopeIterator :: GetAbsolutePositionNanosecondsFor(int64 segmentTime, uint32 segment, int64 pass) const
{
   if ((segment >= TAPELOFT_NUM_SEGMENTS) || (_segmentOffsets[segment] == NO_TIME)) return NO_TIME;
   const int64 base = SatAdd(segmentTime, _segmentOffsets[segment]);
   if (segment != TAPELOFT_SEGMENT_LOOPABLE) return base;
   if (_loopLength == NO_TIME) return (pass <= 0) ? base : NO_TIME;
   return SatAdd(base, SatMul(pass, _loopLength));
}

int64 TapeloftGainEnvelopeIterator :: GetRelativePositionNanosecondsFor(int64 a, uint32 & retSegment, int64 & retPass) const
{
   if (a < _segmentLengths[0])
   {
      retSegment = TAPELOFT_SEGMENT_INTRO;
      retPass    = -1;
      return a;
   }
   if (a < _segmentOffsets[2])
   {
      retSegment = TAPELOFT_SEGMENT_LOOPABLE;
      const int64 intoLoop = SatSub(a, _segmentOffsets[1]);
      const int64 p = ((_loopLength > 0) && (intoLoop > 0)) ? (intoLoop / _loopLength) : 0;
      retPass = p;
      return SatSub(intoLoop, SatMul(p, _loopLength));
   }
   retSegment = TAPELOFT_SEGMENT_OUTRO;
   retPass    = _loopCount;
   return SatSub(a, _segmentOffsets[2]);
}

// ---- Evaluation

bool TapeloftGainEnvelope::FindFirstUsableSegment(const TapeloftGainEnvelopeIterator & iter, uint32 & segment) const
{
   for (; segment<TAPELOFT_NUM_SEGMENTS; segment++)
   {
      // With a loop count of 0 the loop region is skipped: its points have no pass to lie in.
      if ((segment == TAPELOFT_SEGMENT_LOOPABLE) && (iter._loopCount == 0)) continue;
      const TapeloftGainPoints & t = _points[segment];
      if ((t.HasItems()) && (*t.GetFirstKey() < iter._segmentLengths[segment])) return true;
   }
   return false;
}

status_t TapeloftGainEnvelope::FindNextGain(const TapeloftGainEnvelopeIterator & iter, bool onPoint, int64 & retTime, float & retGain) const
{
   uint32 s;
   int64 p;
   const int64 t = iter.GetRelativePositionNanosecondsFor(iter._position, s, p);

   TapeloftGainPoints::IteratorType it;
   if (onPoint)
   {
      if (_points[s].ContainsKey(t) == false) {retTime = NO_TIME; return B_NO_ERROR;}
      it = _points[s].GetIteratorAt(t, HTIT_FLAG_NOREGISTER);
      ++it;
   }
   else it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER);

   while((it.HasData() == false) || (it.GetKey() >= iter._segmentLengths[s]))
   {
      switch(s)
      {
         case TAPELOFT_SEGMENT_INTRO: s = TAPELOFT_SEGMENT_LOOPABLE; p = 0; break;
         case TAPELOFT_SEGMENT_LOOPABLE:
            if ((iter._loopCount < 0) || (p + 1 < iter._loopCount)) p++;
                                                               else s = TAPELOFT_SEGMENT_OUTRO;
         break;
         default: retTime = NO_TIME; return B_ERROR;
      }
      if (FindFirstUsableSegment(iter, s) == false) {retTime = NO_TIME; return B_ERROR;}
      it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER);
   }

   retGain = it.GetValue();
   retTime = iter.GetAbsolutePositionNanosecondsFor(it.GetKey(), s, p);
   return B_NO_ERROR;
}

status_t TapeloftGainEnvelope::FindPrevGain(const TapeloftGainEnvelopeIterator & iter, bool onPoint, int64 & retTime, float & retGain) const
{
   const int64 pos = iter._position;
   uint32 s;
   int64 p;
   const int64 t = iter.GetRelativePositionNanosecondsFor(pos, s, p);

   TapeloftGainPoints::IteratorType it;
   if (onPoint)
   {
      if (_points[s].ContainsKey(t) == false) {retTime = 0; return B_NO_ERROR;}
      it = _points[s].GetIteratorAt(t, HTIT_FLAG_NOREGISTER|HTIT_FLAG_BACKWARDS);
      ++it;
   }
   else it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER|HTIT_FLAG_BACKWARDS);

   while(true)
   {
      for (; it.HasData(); ++it)
      {
         if ((it.GetKey() < iter._segmentLengths[s]) && (iter._segmentOffsets[s] != NO_TIME))
         {
            const int64 a = iter.GetAbsolutePositionNanosecondsFor(it.GetKey(), s, p);
            if (a < pos)
            {
               retTime = a;
               retGain = it.GetValue();
               return B_NO_ERROR;
            }
         }
      }

      bool haveSegment = true;
      switch(s)
      {
         case TAPELOFT_SEGMENT_LOOPABLE:
            if (p > 0) p--;
                  else s = TAPELOFT_SEGMENT_INTRO;
         break;

         case TAPELOFT_SEGMENT_OUTRO:
                 if (iter._loopCount > 0) {s = TAPELOFT_SEGMENT_LOOPABLE; p = iter._loopCount - 1;}
            else if (iter._loopCount < 0) {s = TAPELOFT_SEGMENT_LOOPABLE; p = INT64_MAX;}
            else                          s = TAPELOFT_SEGMENT_INTRO;
         break;

         default: haveSegment = false; break;
      }

      // Passes that start at or after the position cannot hold an earlier
      // point: jump straight to the pass that holds the position, so that an
      // endless loop is not walked back one pass at a time.
      if ((haveSegment) && (s == TAPELOFT_SEGMENT_LOOPABLE) && (iter._loopLength > 0) && (iter._loopLength != NO_TIME))
      {
         const int64 intoLoop = SatSub(SatSub(pos, 1), iter._segmentOffsets[1]);
         if (intoLoop < 0) s = TAPELOFT_SEGMENT_INTRO;
                      else p = std::min(p, intoLoop / iter._loopLength);
      }

      // The first usable table at or below the new segment supplies its last point.
      while(haveSegment)
      {
         const TapeloftGainPoints & tab = _points[s];
         const bool skipLoop = (s == TAPELOFT_SEGMENT_LOOPABLE) && (iter._loopCount == 0);
         if ((skipLoop == false) && (tab.HasItems()) && (*tab.GetFirstKey() < iter._segmentLengths[s])) break;
         if (s == TAPELOFT_SEGMENT_INTRO) haveSegment = false;
         else {s--; if (s == TAPELOFT_SEGMENT_INTRO) p = -1;}
      }
      if (haveSegment == false) break;
      it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER|HTIT_FLAG_BACKWARDS);
   }

   retTime = 0;
   retGain = GetInitialGain();
   return B_ERROR;
}

void TapeloftGainEnvelope::SetSlope(TapeloftGainEnvelopeIterator & iter, bool ok) const
{
   const double span = (static_cast<double>(iter._nextTime) - static_cast<double>(iter._position)) / 1e9;
   if ((ok == false) || (span == 0.0)) iter._slope = 0.0f;  // a zero-length stretch has no ramp
   else iter._slope = static_cast<float>((ConvertDBtoMM(iter._nextGain) - ConvertDBtoMM(iter._currentGain)) / span);
}

void TapeloftGainEnvelope::FindNextGainAux(TapeloftGainEnvelopeIterator & iter, bool onPoint) const
{
   SetSlope(iter, FindNextGain(iter, onPoint, iter._nextTime, iter._nextGain).IsOK());
}

void TapeloftGainEnvelope::FindPrevGainAux(TapeloftGainEnvelopeIterator & iter, bool onPoint) const
{
   SetSlope(iter, FindPrevGain(iter, onPoint, iter._position, iter._currentGain).IsOK());
}

void TapeloftGainEnvelope::FindNextGain(TapeloftGainEnvelopeIterator & iter) const
{
   if (iter._position == NO_TIME) return;
   iter._currentGain = iter._nextGain;
   iter._position    = iter._nextTime;
   FindNextGainAux(iter, true);
}

void TapeloftGainEnvelope::FindPrevGain(TapeloftGainEnvelopeIterator & iter) const
{
   if (iter._position <= 0) return;
   iter._nextGain = iter._currentGain;
   iter._nextTime = iter._position;
   FindPrevGainAux(iter, true);
}

void TapeloftGainEnvelope::FindGainAt(TapeloftGainEnvelopeIterator & iter) const
{
   const int64 target = iter._position;
   uint32 s;
   int64 p;
   const int64 t = iter.GetRelativePositionNanosecondsFor(target, s, p);
   const float * onPoint = _points[s].Get(t);
   if (onPoint)
   {
      iter._currentGain = *onPoint;
      FindNextGainAux(iter, true);
   }
   else
   {
      const bool found = FindPrevGain(iter, false, iter._position, iter._currentGain).IsOK();
      FindNextGainAux(iter, found);
   }

   float f = 0.0f;
   if ((iter._nextTime != NO_TIME) && (target > iter._position))
   {
      f = static_cast<float>((static_cast<double>(target) - static_cast<double>(iter._position)) / (static_cast<double>(iter._nextTime) - static_cast<double>(iter._position)));
   }
   iter._currentGain = ConvertMMtoDB(ConvertDBtoMM(iter._nextGain) * f + (1.0f - f) * ConvertDBtoMM(iter._currentGain));
}

// ---- Absolute point tables and change of type

status_t TapeloftGainEnvelope::SaveToAbsolutePointsTable(TapeloftAbsolutePoints & table, const TapeloftDeckEntry & entry, int64 fileLength) const
{
   const TapeloftGainEnvelopeIterator iter(*this, 0, entry, fileLength);
   table.Clear();
   for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++)
   {
      const int64 offset = iter._segmentOffsets[s];
      for (auto it = _points[s].GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
      {
         const int64 a = (offset == NO_TIME) ? NO_TIME : SatAdd(offset, it.GetKey());
         if (table.Put(a, it.GetValue()).IsError()) return B_ERROR;
      }
   }
   return B_NO_ERROR;
}

status_t TapeloftGainEnvelope::SetFromAbsolutePointsTable(const TapeloftAbsolutePoints & table, const TapeloftDeckEntry & entry, int64 fileLength)
{
   const TapeloftGainEnvelopeIterator iter(*this, 0, entry, fileLength);
   ClearPoints(false);
   for (auto it = table.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      const int64 a = it.GetKey();
      status_t ret;
      if (a < iter._segmentLengths[0]) ret = _points[TAPELOFT_SEGMENT_INTRO].Put(a, it.GetValue());
      else if (a < iter._segmentOffsets[2])
      {
         const int64 intoLoop = SatSub(a, iter._segmentOffsets[1]);
         const int64 L = iter._loopLength;
         int64 t = (L > 0) ? (intoLoop % L) : intoLoop;
         if ((L > 0) && (t < 0)) t += L;
         ret = _points[TAPELOFT_SEGMENT_LOOPABLE].Put(t, it.GetValue());
      }
      else ret = _points[TAPELOFT_SEGMENT_OUTRO].Put(SatSub(a, iter._segmentOffsets[2]), it.GetValue());
      if (ret.IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

void TapeloftGainEnvelope::AdjustEnvelopeType(uint8 newType, int64 fileLength, const TapeloftDeckEntry & entry)
{
   if (newType == _type) return;

   const int64 loopCount = entry.GetLoops();
   const bool replicate = (newType == TAPELOFT_ENVELOPE_TYPE_SIMPLE) && (loopCount != 0) && (loopCount != 1);

   TapeloftGainPoints loopPoints;
   int64 loopLength = 0, base = 0;
   if (replicate)
   {
      loopPoints = _points[TAPELOFT_SEGMENT_LOOPABLE];
      const TapeloftGainEnvelopeIterator iter(*this, 0, entry, fileLength);
      loopLength = iter._segmentLengths[1];
      base       = iter._segmentOffsets[1];
   }
   const int64 d = loopPoints.GetNumItems();

   TapeloftAbsolutePoints abs;
   (void) SaveToAbsolutePointsTable(abs, entry, fileLength);
   _type = newType;
   (void) SetFromAbsolutePointsTable(abs, entry, fileLength);

   if (replicate)
   {
      int64 total = 0;
      for (uint32 s=0; s<TAPELOFT_NUM_SEGMENTS; s++) total += _points[s].GetNumItems();
      int64 n = (loopCount > 0) ? SatMul(d, loopCount - 1) : (MAX_REPLICATED_ENVELOPE_POINTS + 1);
      const int64 room = MAX_REPLICATED_ENVELOPE_POINTS - total;
      if (n > room)
      {
         if (total >= MAX_REPLICATED_ENVELOPE_POINTS) LogTime(TESSEL_LOG_WARNING, "AdjustEnvelopeType():  Not adding any replicated loop points, because the envelope is already more than %lli points long!\n", static_cast<long long>(MAX_REPLICATED_ENVELOPE_POINTS));
                                                 else LogTime(TESSEL_LOG_WARNING, "AdjustEnvelopeType():  Replicating only the first %lli loop points, to avoid an overly large envelope\n", static_cast<long long>(room));
         n = room;
      }
      while((n > 0) && (loopPoints.HasItems()))
      {
         base = SatAdd(base, loopLength);
         for (auto it = loopPoints.GetIterator(HTIT_FLAG_NOREGISTER); (n > 0) && (it.HasData()); it++)
         {
            if (_points[TAPELOFT_SEGMENT_INTRO].Put(SatAdd(base, it.GetKey()), it.GetValue()).IsError()) return;
            n--;
         }
      }
   }
}

// ---- List

uint32 TapeloftGainEnvelopeList::CalculateChecksum() const
{
   uint32 ret = 0;
   for (uint32 i=0; i<_envelopes.GetNumItems(); i++) if (_envelopes[i].GetObjectPointer()) ret += _envelopes[i].GetObjectPointer()->CalculateChecksum();
   return ret;
}

String TapeloftGainEnvelopeList::ToString(int32 frameRateCode) const
{
   String ret;
   for (uint32 i=0; i<_envelopes.GetNumItems(); i++)
   {
      if (_envelopes[i].GetObjectPointer() == nullptr) continue;
      if (ret.HasChars()) ret += ", ";
      ret += _envelopes[i].GetObjectPointer()->ToString(frameRateCode);
   }
   return ret.HasChars() ? ret : String("0.0dB");
}

TapeloftGainEnvelopeListRef TapeloftGainEnvelopeList::Clone() const
{
   TapeloftGainEnvelopeListRef ret(new (std::nothrow) TapeloftGainEnvelopeList);
   if ((ret.GetObjectPointer() == nullptr) || (ret.GetObjectPointer()->_envelopes.EnsureSize(_envelopes.GetNumItems()).IsError())) {TWARN_OUT_OF_MEMORY; return TapeloftGainEnvelopeListRef();}
   for (uint32 i=0; i<_envelopes.GetNumItems(); i++)
   {
      // A null place stays null in the copy.
      TapeloftGainEnvelopeRef e;
      if (_envelopes[i].GetObjectPointer())
      {
         e.SetRef(new (std::nothrow) TapeloftGainEnvelope(*_envelopes[i].GetObjectPointer()));
         if (e.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return TapeloftGainEnvelopeListRef();}
      }
      if (ret.GetObjectPointer()->_envelopes.AddTail(e) == nullptr) {TWARN_OUT_OF_MEMORY; return TapeloftGainEnvelopeListRef();}
   }
   return ret;
}

status_t TapeloftGainEnvelopeList::FromString(const String & text, int32 frameRateCode, uint8 typeForUnsettledText)
{
   _envelopes.Clear();

   // Separators inside an envelope's brackets must not split envelopes.
   String buf = text;
   int32 depth = 0;
   for (uint32 i=0; i<buf.Length(); i++)
   {
      char * c = &buf[i];
           if ((*c == '(') || (*c == '[')) depth++;
      else if ((*c == ')') || (*c == ']')) depth--;
      else if ((depth != 0) && ((*c == ' ') || (*c == '\t') || (*c == ','))) *c = '$';
   }

   status_t ret;
   StringTokenizer tok(buf.Cstr(), nullptr, '\0');
   const char * t;
   while((t = tok.GetNextToken()) != nullptr)
   {
      String token(t);
      (void) token.Replace('$', ' ');
      TapeloftGainEnvelopeRef e(new (std::nothrow) TapeloftGainEnvelope);
      if ((e.GetObjectPointer() == nullptr) || (e.GetObjectPointer()->FromString(token, frameRateCode).IsError()) || (_envelopes.AddTail(e) == nullptr))
      {
         TWARN_OUT_OF_MEMORY;
         ret = B_ERROR;
         break;
      }
   }

   if (typeForUnsettledText != TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE)
   {
      bool settled = false;
      if (_envelopes.IsEmpty()) (void) _envelopes.AddTail(TapeloftGainEnvelopeRef());
      else if ((_envelopes[0].GetObjectPointer()) && (_envelopes[0].GetObjectPointer()->IsDefault() == false)) settled = true;

      if ((settled == false) && (_envelopes.HasItems()))
      {
         if (_envelopes[0].GetObjectPointer() == nullptr)
         {
            _envelopes[0].SetRef(new (std::nothrow) TapeloftGainEnvelope);
            if (_envelopes[0].GetObjectPointer() == nullptr) TWARN_OUT_OF_MEMORY;
         }
         if (_envelopes[0].GetObjectPointer()) _envelopes[0].GetObjectPointer()->SetEnvelopeType(typeForUnsettledText);
      }
   }
   return ret;
}

status_t TapeloftGainEnvelopeList::SaveToAbsolutePointsTables(Queue<TapeloftAbsolutePoints> & tables, const TapeloftDeckEntry & entry, int64 fileLength) const
{
   const uint32 n = _envelopes.GetNumItems();
   tables.TruncateToLength(n);
   while(tables.GetNumItems() < n) if (tables.AddTail() == nullptr) return B_ERROR;
   for (int32 i=static_cast<int32>(n)-1; i>=0; i--)
   {
      const TapeloftGainEnvelope * e = _envelopes[i].GetObjectPointer();
      if (e == nullptr) tables[i].Clear();
      else if (e->SaveToAbsolutePointsTable(tables[i], entry, fileLength).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t TapeloftGainEnvelopeList::SetFromAbsolutePointsTables(const Queue<TapeloftAbsolutePoints> & tables, const TapeloftDeckEntry & entry, int64 fileLength)
{
   const uint32 n = tables.GetNumItems();
   _envelopes.TruncateToLength(n);
   while(_envelopes.GetNumItems() < n) if (_envelopes.AddTail(TapeloftGainEnvelopeRef()) == nullptr) return B_ERROR;
   for (int32 i=static_cast<int32>(n)-1; i>=0; i--)
   {
      if (_envelopes[i].GetObjectPointer() == nullptr)
      {
         _envelopes[i].SetRef(new (std::nothrow) TapeloftGainEnvelope);
         if (_envelopes[i].GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
      }
      if (_envelopes[i].GetObjectPointer()->SetFromAbsolutePointsTable(tables[i], entry, fileLength).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

} // namespace vexa
