#include "vexa/norm/TimeCodeDisplayNormalizers.h"

#include <stdio.h>
#include <string.h>

#include "tessel/message/Message.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/kalvex/ValueCategory.h"
#include "vexa/util/TimeCode.h"
#include "vexa/norm/NormalizerHelpers.h"

namespace vexa {

using tessel::int32;
using tessel::int64;
using tessel::status_t;
using tessel::String;
using tessel::uint8;
using tessel::uint32;
using tessel::uint64;

// Separators of typed time code: a character written twice ends a token at
// each occurrence (two in a row give an empty token, which reads as 0); one
// written once is skipped in runs.
static const char * const MILLISECONDS_SEPARATORS = "::..\t\r\n ";
static const char * const MTC_SEPARATORS          = "::;;,,\t\r\n ";
static const char * const NANOSECOND_SEPARATORS   = ";;::\t\r\n ";

static const int64 NANOSECONDS_NO_TIME = 0x7FFFFFFFFFFFFFFFLL;

// True when typed time-code text holds no number at all ("abc", "::"): such
// text is a typo, not the time zero.
static bool HoldsNoDigit(const char * text) {return (strpbrk(text, "0123456789") == nullptr);}

// ---- TimeCodeMillisecondsDisplayNormalizer

ControlPointValue TimeCodeMillisecondsDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const int32 a = raw.GetValueInt32(0);
   const int32 hours = a / 3600000;
   char buf[64];
   snprintf(buf, sizeof(buf), "%i:%02i:%02i.%03i", hours, (a / 60000) - (60 * hours), (a / 1000) - (60 * (a / 60000)), a % 1000);
   if (_omitLeadingZeros == false) return MakeStringValue(buf);

   // Skip the zero fields; when the decimal point was among them, keep the
   // zero in front of it so that half a second shows as 0.500.
   const char * p = buf;
   const char * skippedDot = nullptr;
   while ((*p) && ((*p < '1') || (*p > '9')))
   {
      if ((*p == '.') && (skippedDot == nullptr)) skippedDot = p;
      p++;
   }
   return MakeStringValue(((skippedDot) && (skippedDot > buf)) ? (skippedDot - 1) : p);
}

ControlPointValue TimeCodeMillisecondsDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   static const int64 _fieldModulo[] = {596, 60, 60, 1000};
   static const int64 _fieldScale[]  = {3600000, 60000, 1000, 1};

   // An emptied field is the time zero.
   const String & text = normalized.GetValueString();
   if ((text.HasChars()) && (HoldsNoDigit(text.Cstr()))) return ControlPointValue();

   tessel::StringTokenizer tok(text.Cstr(), MILLISECONDS_SEPARATORS);
   int64 sum = 0;
   for (uint32 i = 0; i < TARRAYITEMS(_fieldModulo); i++)
   {
      const char * t = tok.GetNextToken();
      if (t == nullptr) break;
      sum += (ReadDisplayInt64(t) % _fieldModulo[i]) * _fieldScale[i];
   }
   return MakeInt32Value((int32) sum);  // the reductions keep the sum within 32 bits
}

status_t TimeCodeMillisecondsDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_omitLeadingZeros) TRETURN_ON_ERROR(archive.AddBool("tcm_oz", true));
   return tessel::B_NO_ERROR;
}

status_t TimeCodeMillisecondsDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   bool b;
   _omitLeadingZeros = archive.FindBool("tcm_oz", 0, b).IsOK() ? b : false;
   return tessel::B_NO_ERROR;
}

uint32 TimeCodeMillisecondsDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (_omitLeadingZeros ? 1 : 0);
}

IControlPointValueNormalizer * TimeCodeMillisecondsDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- Shared parsing of MIDI time code and frame counts

// The fields of typed "hh:mm:ss.ff" text, right-aligned.
struct TypedMTCFields
{
   uint8 hours = 0;
   uint8 minutes = 0;
   uint8 seconds = 0;
   uint8 frames = 0;
};

static uint8 ClampedField(const char * token, int32 maxValue)
{
   const int32 v = ReadDisplayInt32(token);
   return (uint8) ((v < 0) ? 0 : ((v > maxValue) ? maxValue : v));
}

// Reads the frames after the first '.' of (s), if any (cutting (s) to the
// trimmed text before it), then the time fields from what is left; (s) is
// left as the text before the '.'.
static TypedMTCFields ParseTypedMTCFields(String & s)
{
   TypedMTCFields ret;
   uint32 frames = 0;
   const int32 dotIdx = s.HasChars() ? s.IndexOf('.') : -1;
   if (dotIdx >= 0)
   {
      frames = (uint8) ReadDisplayInt32(s.Cstr() + dotIdx + 1);
      s = s.Substring(0, dotIdx).Trim();
   }

   tessel::StringTokenizer tok(s.Cstr(), MTC_SEPARATORS);
   const char * t[4] = {nullptr, nullptr, nullptr, nullptr};
   uint32 numTokens = 0;
   while (numTokens < TARRAYITEMS(t))
   {
      t[numTokens] = tok.GetNextToken();
      if (t[numTokens] == nullptr) break;
      numTokens++;
   }

   if ((dotIdx < 0) && (t[3])) frames = (uint32) ReadDisplayInt32(t[3]);
   ret.frames = (uint8) ((frames > 29) ? 29 : frames);

   if (numTokens >= 3)
   {
      ret.hours   = ClampedField(t[0], 23);
      ret.minutes = ClampedField(t[1], 59);
      ret.seconds = ClampedField(t[2], 59);
   }
   else if (numTokens == 2)
   {
      ret.minutes = ClampedField(t[0], 59);
      ret.seconds = ClampedField(t[1], 59);
   }
   else if (numTokens == 1) ret.seconds = ClampedField(t[0], 59);

   return ret;
}

// ---- MTCDisplayNormalizer

MTCDisplayNormalizer::MTCDisplayNormalizer(bool showTime, bool showFormat)
   : _showTime(showTime)
   , _showFormat(showFormat)
{
   SetValueCategory(VALUE_CATEGORY_MTC_TIME);
}

ControlPointValue MTCDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return MakeStringValue("N/A");

   uint8 format, hours, minutes, seconds, frames, flags;
   UnpackMTCValue((uint32) raw.GetValueInt32(0), format, hours, minutes, seconds, frames, flags);
   if (format == SMPTE_FORMAT_INVALID) return MakeStringValue("N/A");

   const char * formatName = GetSMPTEFormatDescription(format, true);
   if (_showTime == false) return MakeStringValue(_showFormat ? formatName : "");

   const char sep = (flags & 0x04) ? ';' : ':';
   char buf[96];
   if (_showFormat) snprintf(buf, sizeof(buf), "%02u%c%02u%c%02u.%02u (%s)", hours, sep, minutes, sep, seconds, frames, formatName);
               else snprintf(buf, sizeof(buf), "%02u%c%02u%c%02u.%02u", hours, sep, minutes, sep, seconds, frames);
   return MakeStringValue(buf);
}

ControlPointValue MTCDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   if (normalized.GetValueType() != VALUE_TYPE_STRING) return ControlPointValue();

   String s = normalized.GetValueString();
   if (HoldsNoDigit(s.Cstr())) return ControlPointValue();
   uint8 format = SMPTE_FORMAT_30FPS;

   // A frame rate typed after the time: the digits (and dots) right before "fps".
   const int32 fpsIdx = s.IndexOfIgnoreCase("fps");
   if (fpsIdx >= 0)
   {
      int32 runStart = fpsIdx;
      while ((runStart > 0) && (((s[runStart - 1] >= '0') && (s[runStart - 1] <= '9')) || (s[runStart - 1] == '.'))) runStart--;

      const bool dropFrame = (s.IndexOf("drop frame") >= 0);
      switch (ReadDisplayInt32(s.Substring(runStart, fpsIdx).Cstr()))
      {
         case 24: format = SMPTE_FORMAT_24FPS;                                                   break;
         case 25: format = SMPTE_FORMAT_25FPS;                                                   break;
         case 29: format = dropFrame ? SMPTE_FORMAT_2997FPS_DROP_FRAME : SMPTE_FORMAT_2997FPS; break;
         case 30: format = dropFrame ? SMPTE_FORMAT_30FPS_DROP_FRAME : SMPTE_FORMAT_30FPS;     break;
         default:                                                                                 break;
      }
      s = s.Substring(0, runStart).Trim();
   }

   const TypedMTCFields f = ParseTypedMTCFields(s);
   const uint8 flags = (s.IndexOfIgnoreCase("drop") >= 0) ? 0x04 : 0;
   return MakeInt32Value((int32) PackMTCValue(format, f.hours, f.minutes, f.seconds, f.frames, flags));
}

status_t MTCDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   TRETURN_ON_ERROR(archive.AddBool("sdn_b", _showTime));
   return archive.AddBool("sdn_b", _showFormat);
}

status_t MTCDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   bool b;
   _showTime   = archive.FindBool("sdn_b", 0, b).IsOK() ? b : true;
   _showFormat = archive.FindBool("sdn_b", 1, b).IsOK() ? b : true;
   return tessel::B_NO_ERROR;
}

uint32 MTCDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (_showTime ? 1 : 0) + (_showFormat ? 1 : 0);
}

IControlPointValueNormalizer * MTCDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- MTCCountDisplayNormalizer

MTCCountDisplayNormalizer::MTCCountDisplayNormalizer()
{
   SetValueCategory(VALUE_CATEGORY_MTC_COUNT);
}

ControlPointValue MTCCountDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return MakeStringValue("N/A");

   const int32 c = raw.GetValueInt32(0);
   const uint32 m = (c < 0) ? (0u - (uint32) c) : (uint32) c;
   char buf[64];
   snprintf(buf, sizeof(buf), "%s%02u:%02u:%02u.%02u", (c < 0) ? "-" : "", m / 108000, (m / 1800) % 60, (m / 30) % 60, m % 30);
   return MakeStringValue(buf);
}

ControlPointValue MTCCountDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   if (normalized.GetValueType() != VALUE_TYPE_STRING) return ControlPointValue();

   // Blanks before the sign are skipped: a minus the operator can see must
   // not be dropped, as it would be if only the very first character counted.
   String s = normalized.GetValueString().Trim();
   if (HoldsNoDigit(s.Cstr())) return ControlPointValue();
   const bool negative = s.StartsWith('-');
   if (negative) s = s.Substring(1);

   const TypedMTCFields f = ParseTypedMTCFields(s);
   const int32 count = f.frames + (30 * f.seconds) + (1800 * f.minutes) + (108000 * f.hours);
   return MakeInt32Value(negative ? -count : count);
}

IControlPointValueNormalizer * MTCCountDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- NanosecondSMPTEDisplayNormalizer

NanosecondSMPTEDisplayNormalizer::NanosecondSMPTEDisplayNormalizer(int32 smpteFormat)
   : _smpteFormat(SMPTE_FORMAT_30FPS)
{
   SetValueCategory(VALUE_CATEGORY_NANOSECOND_TIME);
   SetSMPTEFormat(smpteFormat);
}

void NanosecondSMPTEDisplayNormalizer::SetSMPTEFormat(int32 smpteFormat)
{
   _smpteFormat = ((smpteFormat >= 0) && (smpteFormat < NUM_SMPTE_FORMATS)) ? smpteFormat : SMPTE_FORMAT_INVALID;
}

static bool IsFrameFormat(int32 smpteFormat) {return (smpteFormat >= SMPTE_FORMAT_24FPS);}

ControlPointValue NanosecondSMPTEDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT64) return MakeStringValue("");
   const int64 ns = raw.GetValueInt64(0);
   if (ns == NANOSECONDS_NO_TIME) return MakeStringValue("");

   const char * sign = (ns < 0) ? "-" : "";
   const uint64 magnitude = (ns < 0) ? (0ULL - (uint64) ns) : (uint64) ns;
   uint32 hours, minutes, seconds, frames, hundredths;
   NanosecondsToSMPTE(magnitude, (uint32) _smpteFormat, hours, minutes, seconds, frames, hundredths);

   char buf[128];
   if (IsFrameFormat(_smpteFormat))
   {
      const bool dropFrame = ((_smpteFormat == SMPTE_FORMAT_2997FPS_DROP_FRAME) || (_smpteFormat == SMPTE_FORMAT_30FPS_DROP_FRAME));
      const char sep = dropFrame ? ';' : ':';
      snprintf(buf, sizeof(buf), "%s%02u%c%02u%c%02u%c%02u.%02u", sign, hours, sep, minutes, sep, seconds, sep, frames, hundredths);
   }
   else snprintf(buf, sizeof(buf), "%s%02u:%02u:%02u.%05u", sign, hours, minutes, seconds, (_smpteFormat == SMPTE_FORMAT_INVALID) ? 0 : frames);
   return MakeStringValue(buf);
}

ControlPointValue NanosecondSMPTEDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   const char * text = normalized.GetValueString().Cstr();
   const bool emptied = (*text == '\0');  // an emptied field is the time zero
   int32 format = _smpteFormat;

   // Text may carry its own format: "(25fps) 00:00:01:12.00". Read in a
   // loop over the text, so that a long run of such prefixes costs neither
   // stack depth nor a copy of the text per prefix.
   while (*text == '(')
   {
      const char * close = strchr(text, ')');
      if (close == nullptr) break;
      format = (int32) ParseSMPTEFormatDescription(String(text + 1, (uint32) (close - (text + 1))).Trim().Cstr());
      text = close + 1;
      while ((*text == ' ') || (*text == '\t') || (*text == '\r') || (*text == '\n')) text++;
   }
   String s = String(text).Trim();
   if ((emptied == false) && (HoldsNoDigit(s.Cstr()))) return ControlPointValue();

   const bool negative = (s.IndexOf('-') >= 0);
   if (negative) s.Replace(String("-"), String());

   // Tokens up to and including the first one holding a '.', right-aligned.
   tessel::Queue<String> tokens;
   bool sawDot = false;
   tessel::StringTokenizer tok(s.Cstr(), NANOSECOND_SEPARATORS);
   for (const char * t = tok.GetNextToken(); t; t = tok.GetNextToken())
   {
      if (tokens.AddTail(String(t)) == nullptr) {TWARN_OUT_OF_MEMORY; return MakeInt64Value(0);}
      if (strchr(t, '.')) {sawDot = true; break;}
   }
   const uint32 wanted = ((sawDot) && (IsFrameFormat(format))) ? 4 : 3;
   while (tokens.GetNumItems() < wanted) if (tokens.AddHead(String("0")) == nullptr) {TWARN_OUT_OF_MEMORY; return MakeInt64Value(0);}

   // hours, minutes, seconds, frames, hundredths; "a.b" gives two fields.
   int32 fields[5] = {0, 0, 0, 0, 0};
   for (uint32 i = 0; (i < TARRAYITEMS(fields)) && (tokens.HasItems()); i++)
   {
      String t;
      (void) tokens.RemoveHead(t);
      const int32 dotIdx = t.IndexOf('.');
      if (dotIdx >= 0)
      {
         if (tokens.AddHead(t.Substring(dotIdx + 1)) == nullptr) {TWARN_OUT_OF_MEMORY; return MakeInt64Value(0);}
         t = t.Substring(0, dotIdx);
      }
      fields[i] = ReadDisplayInt32(t.Cstr());
   }

   const uint32 hours = ((uint32) fields[0] < 40000000) ? (uint32) fields[0] : 40000000;
   // Held below the "no time" marker so that a huge typed time stays a time
   // of the same sign (read as it came, it passed the int64 range).
   const uint64 maxNanos = (uint64) (NANOSECONDS_NO_TIME - 1);
   uint64 ns = SMPTEToNanoseconds((uint32) format, hours, (uint32) fields[1], (uint32) fields[2], (uint32) fields[3], (uint32) fields[4]);
   if (ns > maxNanos) ns = maxNanos;
   return MakeInt64Value(negative ? -((int64) ns) : (int64) ns);
}

status_t NanosecondSMPTEDisplayNormalizer::HandleTypedText(String & editText, const String & typedText) const
{
   if (typedText.IsEmpty()) return tessel::B_ERROR;

   const char c = typedText.FirstChar();
   if (c == '.')
   {
      if (editText.IndexOf('.') >= 0) return tessel::B_ERROR;
   }
   else if ((c != ' ') && (c != ':') && (c != ';') && ((c < '0') || (c > '9'))) return tessel::B_ERROR;

   editText += c;
   return tessel::B_NO_ERROR;
}

status_t NanosecondSMPTEDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_smpteFormat != SMPTE_FORMAT_30FPS) TRETURN_ON_ERROR(archive.AddInt32("ssm_f", _smpteFormat));
   return tessel::B_NO_ERROR;
}

status_t NanosecondSMPTEDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   int32 format;
   SetSMPTEFormat(archive.FindInt32("ssm_f", 0, format).IsOK() ? format : SMPTE_FORMAT_30FPS);
   return tessel::B_NO_ERROR;
}

uint32 NanosecondSMPTEDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (uint32) _smpteFormat;
}

IControlPointValueNormalizer * NanosecondSMPTEDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- Getters and string functions

tessel::ConstRef<IControlPointValueNormalizer> GetTimeCodeMillisecondsNormalizer(bool omitLeadingZeros)
{
   static const TimeCodeMillisecondsDisplayNormalizer _normalizers[2] = {TimeCodeMillisecondsDisplayNormalizer(false), TimeCodeMillisecondsDisplayNormalizer(true)};
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizers[omitLeadingZeros ? 1 : 0], false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetMTCDisplayNormalizer(bool showTime, bool showFormat)
{
   static const MTCDisplayNormalizer _normalizers[4] = {MTCDisplayNormalizer(false, false), MTCDisplayNormalizer(false, true), MTCDisplayNormalizer(true, false), MTCDisplayNormalizer(true, true)};
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizers[(showTime ? 2 : 0) + (showFormat ? 1 : 0)], false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetMTCCountDisplayNormalizer()
{
   static const MTCCountDisplayNormalizer _normalizer;
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetNanosecondSMPTEDisplayNormalizer(unsigned int format)
{
   struct SharedInstances
   {
      SharedInstances() {for (uint32 i = 0; i < NUM_SMPTE_FORMATS; i++) _normalizers[i].SetSMPTEFormat((int32) i);}
      NanosecondSMPTEDisplayNormalizer _normalizers[NUM_SMPTE_FORMATS];
   };
   static const SharedInstances _shared;

   // Callers pass 0..8; any other code gets the format-0 instance, as the
   // string functions below map such codes to 0.
   return tessel::ConstRef<IControlPointValueNormalizer>(&_shared._normalizers[(format < (unsigned int) NUM_SMPTE_FORMATS) ? format : 0u], false);
}

String NanosecondSMPTEToString(long long nanoseconds, int format)
{
   const tessel::ConstRef<IControlPointValueNormalizer> n = GetNanosecondSMPTEDisplayNormalizer(((unsigned int) format < NUM_SMPTE_FORMATS) ? (unsigned int) format : 0);
   return n->NormalizeValue(MakeInt64Value(nanoseconds), 0).GetValueString();
}

long long StringToNanosecondSMPTE(const String & text, int format)
{
   const tessel::ConstRef<IControlPointValueNormalizer> n = GetNanosecondSMPTEDisplayNormalizer(((unsigned int) format < NUM_SMPTE_FORMATS) ? (unsigned int) format : 0);
   ControlPointValue v;
   v.SetValueString(text);
   return n->DenormalizeValue(v, 0).GetValueInt64(0);
}

} // namespace vexa
