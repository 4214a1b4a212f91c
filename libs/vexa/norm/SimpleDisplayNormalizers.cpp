#include "vexa/norm/SimpleDisplayNormalizers.h"

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "vexa/norm/NormalizerHelpers.h"
#include "vexa/norm/TypedNumberParsing.h"

namespace vexa {

using tessel::int16;
using tessel::int32;
using tessel::int64;
using tessel::status_t;
using tessel::String;
using tessel::uint32;

// (d) truncated toward zero, saturating at the limits of [lo, hi] instead of
// leaving the range of the integer type (which would be undefined).
static int64 TruncateToRange(double d, int64 lo, int64 hi)
{
   if (d <= (double) lo) return lo;
   if (d >= (double) hi) return hi;
   return (int64) d;
}

bool StartsWithDisplayNumber(const char * text)
{
   double d;
   return ParseTypedDouble(text, d);
}

// ---- EQGainDisplayNormalizer

static const float EQ_GAIN_DISPLAY_MIN = -20.0f;
static const float EQ_GAIN_DISPLAY_MAX = 20.0f;

ControlPointValue EQGainDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_FLOAT) return MakeStringValue("");
   char buf[64];
   snprintf(buf, sizeof(buf), "%+.01f", (double) raw.GetValueFloat(0.0f));
   return MakeStringValue(buf);
}

ControlPointValue EQGainDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const String & text = normalized.GetValueString();
   if ((text.IsEmpty()) || (StartsWithDisplayNumber(text.Cstr()) == false)) return ControlPointValue();

   // A gain typed without a plus sign is a cut.
   float v = (float) ReadDisplayFloat(text.Cstr());
   if (((flags & NORMALIZER_FLAG_RELATIVE) == 0) && (text.FirstChar() != '+')) v = -fabsf(v);
   if (v == 0.0f) v = 0.0f;  // a typed 0 shows as +0.0, not -0.0

   return ClampToDisplaySpan(MakeFloatValue(v), MakeFloatValue(EQ_GAIN_DISPLAY_MIN), MakeFloatValue(EQ_GAIN_DISPLAY_MAX), flags);
}

status_t EQGainDisplayNormalizer::EnumeratePossibleValues(uint32 /*maxCount*/, tessel::Queue<ControlPointValue> & values) const
{
   for (int32 dB = -20; dB <= 20; dB += 5) if (values.AddTail(MakeFloatValue((float) dB)) == nullptr) return tessel::B_OUT_OF_MEMORY;
   return tessel::B_NO_ERROR;
}

IControlPointValueNormalizer * EQGainDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- AurexERDelayDisplayNormalizer

static const int64 AUREX_ER_DELAY_DISPLAY_MAX = 682656250;  // nanoseconds
static const double NANOSECONDS_PER_MILLISECOND = 1000000.0;

ControlPointValue AurexERDelayDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT64) return MakeStringValue("");
   char buf[64];
   snprintf(buf, sizeof(buf), "%.05f", ((double) raw.GetValueInt64(0)) / NANOSECONDS_PER_MILLISECOND);
   return MakeStringValue(buf);
}

ControlPointValue AurexERDelayDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const String & text = normalized.GetValueString();
   if ((text.IsEmpty()) || (StartsWithDisplayNumber(text.Cstr()) == false)) return ControlPointValue();

   const int64 ns = TruncateToRange(ReadDisplayFloat(text.Cstr()) * NANOSECONDS_PER_MILLISECOND, LLONG_MIN, LLONG_MAX);
   return ClampToDisplaySpan(MakeInt64Value(ns), MakeInt64Value(0), MakeInt64Value(AUREX_ER_DELAY_DISPLAY_MAX), flags);
}

status_t AurexERDelayDisplayNormalizer::HandleTypedText(String & editText, const String & typedText) const
{
   return HandleDecimalPointTypedText(editText, typedText);
}

IControlPointValueNormalizer * AurexERDelayDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- WaitFadeDisplayNormalizer

static const int32 WAIT_FADE_DISPLAY_MAX = 999990;  // milliseconds

const int32 WaitFadeDisplayNormalizer::_times[8] = {0, 10, 50, 100, 200, 500, 1000, 5000};

ControlPointValue WaitFadeDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const int32 a = raw.GetValueInt32(0);

   // A negative time (a relative amount) shows its sign once, in front of its
   // magnitude: -1500 is -1.50, not -1.-50.
   const int64 magnitude = (a < 0) ? -((int64) a) : (int64) a;
   const char * sign = (a < 0) ? "-" : "";

   char buf[64];
   if ((_wholeSecondsFrom10) && (a > 9999)) snprintf(buf, sizeof(buf), "%i", (int) (a / 1000));
                                       else snprintf(buf, sizeof(buf), "%s%lli.%02lli", sign, (long long) (magnitude / 1000), (long long) ((magnitude % 1000) / 10));
   return MakeStringValue(buf);
}

ControlPointValue WaitFadeDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const String & text = normalized.GetValueString();
   int64 ms = 0;
   if (text.HasChars())
   {
      if (StartsWithDisplayNumber(text.Cstr()) == false) return ControlPointValue();
      ms = TruncateToRange(ReadDisplayFloat(text.Cstr()) * 1000.0, INT_MIN, INT_MAX);
   }
   return ClampToDisplaySpan(MakeInt32Value((int32) ms), MakeInt32Value(0), MakeInt32Value(WAIT_FADE_DISPLAY_MAX), flags);
}

status_t WaitFadeDisplayNormalizer::HandleTypedText(String & editText, const String & typedText) const
{
   return HandleDecimalPointTypedText(editText, typedText);
}

status_t WaitFadeDisplayNormalizer::EnumeratePossibleValues(uint32 maxCount, tessel::Queue<ControlPointValue> & values) const
{
   const uint32 count = (maxCount < TARRAYITEMS(_times)) ? maxCount : (uint32) TARRAYITEMS(_times);
   for (uint32 i = 0; i < count; i++) if (values.AddTail(MakeInt32Value(_times[i])) == nullptr) return tessel::B_OUT_OF_MEMORY;
   return tessel::B_NO_ERROR;
}

IControlPointValueNormalizer * WaitFadeDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- NDigitFloatDisplayNormalizer

// More decimals than this are not shown (a float carries far fewer); a digit
// count restored from an archive could otherwise ask printf for billions.
static const uint32 NDIGIT_FLOAT_MAX_SHOWN_DIGITS = 40;

NDigitFloatDisplayNormalizer::NDigitFloatDisplayNormalizer(uint32 numDigits)
{
   SetNumDigits(numDigits);
}

void NDigitFloatDisplayNormalizer::SetNumDigits(uint32 numDigits)
{
   _numDigits = numDigits;
   snprintf(_format, sizeof(_format), "%%.%02uf", numDigits);
}

ControlPointValue NDigitFloatDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const double v = (raw.GetValueType() == VALUE_TYPE_FLOAT) ? (double) raw.GetValueFloat(0.0f) : -1.0;

   char buf[128];  // room for the largest float with the most decimals shown
   if (_numDigits <= NDIGIT_FLOAT_MAX_SHOWN_DIGITS) snprintf(buf, sizeof(buf), _format, v);
                                                else snprintf(buf, sizeof(buf), "%.*f", (int) NDIGIT_FLOAT_MAX_SHOWN_DIGITS, v);
   return MakeStringValue(buf);
}

ControlPointValue NDigitFloatDisplayNormalizer::DenormalizeValue(const ControlPointValue & /*normalized*/, uint32 /*flags*/) const
{
   return ControlPointValue();
}

status_t NDigitFloatDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_numDigits != 0) TRETURN_ON_ERROR(archive.AddInt32("nd_n", (int32) _numDigits));
   return tessel::B_NO_ERROR;
}

status_t NDigitFloatDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   int32 numDigits;
   SetNumDigits(archive.FindInt32("nd_n", 0, numDigits).IsOK() ? (uint32) numDigits : 0);
   return tessel::B_NO_ERROR;
}

uint32 NDigitFloatDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + _numDigits + tessel::CalculateHashCode(_format, (uint32) strlen(_format), 0);
}

IControlPointValueNormalizer * NDigitFloatDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- ShowMegabytesDisplayNormalizer

static const int64 BYTES_PER_MEGABYTE = 1048576;

ControlPointValue ShowMegabytesDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return MakeStringValue("");
   const int32 b = raw.GetValueInt32(0);

   // A negative count shows its sign once, in front of its magnitude.
   const int64 magnitude = (b < 0) ? -((int64) b) : (int64) b;
   char buf[64];
   snprintf(buf, sizeof(buf), "%s%lli.%lliMB", (b < 0) ? "-" : "", (long long) (magnitude / BYTES_PER_MEGABYTE), (long long) (((magnitude % BYTES_PER_MEGABYTE) * 10) / BYTES_PER_MEGABYTE));
   return MakeStringValue(buf);
}

ControlPointValue ShowMegabytesDisplayNormalizer::DenormalizeValue(const ControlPointValue & /*normalized*/, uint32 /*flags*/) const
{
   return ControlPointValue();
}

IControlPointValueNormalizer * ShowMegabytesDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- PreampGainDisplayNormalizer and OutputAnalogScaleDisplayNormalizer

static const int32 PREAMP_GAIN_DISPLAY_MIN = 10;
static const int32 PREAMP_GAIN_DISPLAY_MAX = 65;

// "%.0f" of a Float followed by (suffix), or "N/A" for another type.
static ControlPointValue ShowWholeDecibels(const ControlPointValue & raw, const String & suffix)
{
   if (raw.GetValueType() != VALUE_TYPE_FLOAT) return MakeStringValue("N/A");
   char buf[64];
   snprintf(buf, sizeof(buf), "%.0f", (double) raw.GetValueFloat(0.0f));
   ControlPointValue ret;
   ret.SetValueString(String(buf) + suffix);
   return ret;
}

// Reads the whole decibels typed into (text) into (ret). False for "N/A"
// (any text starting with 'n') and for text that holds no number.
static bool ReadWholeDecibels(const String & text, int32 & ret)
{
   if ((text.FirstChar() == 'n') || (text.FirstChar() == 'N')) return false;
   const String trimmed = text.Trim();
   if (StartsWithDisplayNumber(trimmed.Cstr()) == false) return false;
   ret = ReadDisplayInt32(trimmed.Cstr());
   return true;
}

ControlPointValue PreampGainDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return ShowWholeDecibels(raw, _suffix);
}

ControlPointValue PreampGainDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   int32 dB;
   if (ReadWholeDecibels(normalized.GetValueString(), dB) == false) return ControlPointValue();
   if (dB < PREAMP_GAIN_DISPLAY_MIN) dB = PREAMP_GAIN_DISPLAY_MIN;
   if (dB > PREAMP_GAIN_DISPLAY_MAX) dB = PREAMP_GAIN_DISPLAY_MAX;
   return MakeFloatValue((float) dB);
}

status_t PreampGainDisplayNormalizer::HandleTypedText(String & /*editText*/, const String & typedText) const
{
   return (typedText == ".") ? tessel::B_NO_ERROR : tessel::B_ERROR;
}

IControlPointValueNormalizer * PreampGainDisplayNormalizer::Clone() const {return CloneOf(*this);}

ControlPointValue OutputAnalogScaleDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return ShowWholeDecibels(raw, _suffix);
}

ControlPointValue OutputAnalogScaleDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   int32 dB;
   if (ReadWholeDecibels(normalized.GetValueString(), dB) == false) return ControlPointValue();
   return MakeFloatValue((dB >= 20) ? 26.0f : 16.0f);
}

status_t OutputAnalogScaleDisplayNormalizer::HandleTypedText(String & /*editText*/, const String & typedText) const
{
   return ((typedText == "-") || (typedText == ".")) ? tessel::B_NO_ERROR : tessel::B_ERROR;
}

IControlPointValueNormalizer * OutputAnalogScaleDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- UDPOutputRateDisplayNormalizer

static const uint32 BYTES_PER_KILOBYTE = 1024;

ControlPointValue UDPOutputRateDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return MakeStringValue("");
   const uint32 r = (uint32) raw.GetValueInt32(0);

   String text;
   if (r == 0xFFFFFFFF) text = "Unlimited";
   else if ((r % BYTES_PER_MEGABYTE) == 0) text = String("%1 MB/sec").Arg((unsigned int) (r / BYTES_PER_MEGABYTE), "%u");
   else if ((r % BYTES_PER_KILOBYTE) != 0) text = String("%1 bytes/sec").Arg((unsigned int) r, "%u");
   else                                    text = String("%1 kB/sec").Arg((unsigned int) (r / BYTES_PER_KILOBYTE), "%u");

   ControlPointValue ret;
   ret.SetValueString(text);
   return ret;
}

ControlPointValue UDPOutputRateDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   const String & text = normalized.GetValueString();
   if (text.IndexOfIgnoreCase('u') >= 0) return MakeInt32Value(-1);  // "Unlimited"
   if (StartsWithDisplayNumber(text.Cstr()) == false) return ControlPointValue();

   int64 unit = 1;
   if      (text.IndexOfIgnoreCase('m') >= 0) unit = BYTES_PER_MEGABYTE;
   else if (text.IndexOfIgnoreCase('k') >= 0) unit = BYTES_PER_KILOBYTE;

   // Multiplied in 64 bits from a number already cut to 32, so the product
   // cannot overflow; the rate is then cut to what the Int32 value holds.
   int64 rate = ((int64) ReadDisplayInt32(text.Cstr())) * unit;
   if (rate > INT_MAX) rate = INT_MAX;
   if (rate < INT_MIN) rate = INT_MIN;
   return MakeInt32Value((int32) rate);
}

IControlPointValueNormalizer * UDPOutputRateDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- CueListEntryIDChordDisplayNormalizer

ControlPointValue CueListEntryIDChordDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();
   const int32 v = raw.GetValueInt32(-1);
   if (v < 0) return MakeStringValue("Unset");

   char buf[32];
   snprintf(buf, sizeof(buf), "%i,%i", (int) (v >> 16), (int) (int16) (v & 0xFFFF));
   return MakeStringValue(buf);
}

// Reads the run of decimal digits at or after (*p), cut to a signed 16-bit
// number, and moves (*p) past it; -1 when there is no further run.
static int32 ReadChordNumber(const char * & p)
{
   while ((*p) && (isdigit((unsigned char) *p) == 0)) p++;
   if (*p == '\0') return -1;
   const int64 n = ReadDisplayInt64(p);
   while (isdigit((unsigned char) *p)) p++;
   return (int16) (n & 0xFFFF);
}

ControlPointValue CueListEntryIDChordDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   const String text = normalized.GetValueString().Trim();
   if (text.IsEmpty()) return ControlPointValue();

   const char * p = text.Cstr();
   const int32 cueList = ReadChordNumber(p);
   const int32 entry   = ReadChordNumber(p);
   if ((cueList < 0) || (entry < 0)) return MakeInt32Value(-1);
   return MakeInt32Value((cueList << 16) | entry);
}

IControlPointValueNormalizer * CueListEntryIDChordDisplayNormalizer::Clone() const
{
   CueListEntryIDChordDisplayNormalizer * ret = new (std::nothrow) CueListEntryIDChordDisplayNormalizer;
   if (ret == nullptr) {TWARN_OUT_OF_MEMORY; return nullptr;}
   ret->SetValueCategory(VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD);
   return ret;
}

// ---- Getters

static tessel::ConstRef<IControlPointValueNormalizer> SharedRef(const IControlPointValueNormalizer & n)
{
   return tessel::ConstRef<IControlPointValueNormalizer>(&n, false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetEQGainDisplayNormalizer()
{
   static const EQGainDisplayNormalizer _normalizer;
   return SharedRef(_normalizer);
}

tessel::ConstRef<IControlPointValueNormalizer> GetAurexERDelayDisplayNormalizer()
{
   static const AurexERDelayDisplayNormalizer _normalizer;
   return SharedRef(_normalizer);
}

tessel::ConstRef<IControlPointValueNormalizer> GetWaitFadeDisplayNormalizer(bool wholeSecondsFrom10)
{
   static const WaitFadeDisplayNormalizer _normalizers[2] = {WaitFadeDisplayNormalizer(false), WaitFadeDisplayNormalizer(true)};
   return SharedRef(_normalizers[wholeSecondsFrom10 ? 1 : 0]);
}

tessel::ConstRef<IControlPointValueNormalizer> GetNDigitFloatDisplayNormalizer(unsigned int digits)
{
   static tessel::Hashtable<uint32, tessel::ConstRef<IControlPointValueNormalizer> > _cache;

   const uint32 key = digits;
   const tessel::ConstRef<IControlPointValueNormalizer> * found = _cache.Get(key);
   if (found) return *found;

   NDigitFloatDisplayNormalizer * n = new (std::nothrow) NDigitFloatDisplayNormalizer(key);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   tessel::ConstRef<IControlPointValueNormalizer> ref(n);
   if (_cache.Put(key, ref).IsError()) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   return ref;
}

tessel::ConstRef<IControlPointValueNormalizer> GetEQFrequencyDisplayNormalizer()
{
   return GetNDigitFloatDisplayNormalizer(0);
}

tessel::ConstRef<IControlPointValueNormalizer> GetMegabytesDisplayNormalizer()
{
   static const ShowMegabytesDisplayNormalizer _normalizer;
   return SharedRef(_normalizer);
}

// The shared instance for the empty suffix or for (sharedSuffix), else a
// new instance holding (suffix), made on every call.
template <typename T> static tessel::ConstRef<IControlPointValueNormalizer> GetSuffixedNormalizer(const char * suffix, const char * sharedSuffix)
{
   static const T _plain("");
   static const T _withUnits(sharedSuffix);

   if ((suffix == nullptr) || (*suffix == '\0')) return SharedRef(_plain);
   if (strcmp(suffix, sharedSuffix) == 0) return SharedRef(_withUnits);

   T * n = new (std::nothrow) T(suffix);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   return tessel::ConstRef<IControlPointValueNormalizer>(n);
}

tessel::ConstRef<IControlPointValueNormalizer> GetPreampGainDisplayNormalizer(const char * suffix)
{
   return GetSuffixedNormalizer<PreampGainDisplayNormalizer>(suffix, "dBu");
}

tessel::ConstRef<IControlPointValueNormalizer> GetOutputAnalogScaleDisplayNormalizer(const char * suffix)
{
   return GetSuffixedNormalizer<OutputAnalogScaleDisplayNormalizer>(suffix, "dB");
}

tessel::ConstRef<IControlPointValueNormalizer> GetUDPOutputRateDisplayNormalizer()
{
   static const UDPOutputRateDisplayNormalizer _normalizer;
   return SharedRef(_normalizer);
}

tessel::ConstRef<IControlPointValueNormalizer> GetCueListEntryIDChordDisplayNormalizer()
{
   static const CueListEntryIDChordDisplayNormalizer _normalizer = []
   {
      CueListEntryIDChordDisplayNormalizer n;
      n.SetValueCategory(VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD);
      return n;
   }();
   return SharedRef(_normalizer);
}

} // namespace vexa
