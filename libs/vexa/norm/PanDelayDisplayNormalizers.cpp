#include "vexa/norm/PanDelayDisplayNormalizers.h"

#include <math.h>
#include <stdio.h>
#include <strings.h>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/norm/NormalizerHelpers.h"
#include "vexa/norm/TypedNumberParsing.h"

namespace vexa {

using tessel::int32;
using tessel::int64;
using tessel::status_t;
using tessel::String;
using tessel::uint32;
using tessel::uint64;

// Index of the first decimal digit of (s), or -1.
static int32 IndexOfFirstDigit(const String & s)
{
   const char * p = s.Cstr();
   for (const char * q = p; *q; q++) if ((*q >= '0') && (*q <= '9')) return (int32) (q - p);
   return -1;
}

// ---- PanDisplayNormalizer

PanDisplayNormalizer::PanDisplayNormalizer(bool leftRightMarkers)
{
   SetMarkers(leftRightMarkers);
}

void PanDisplayNormalizer::SetMarkers(bool leftRightMarkers)
{
   _leftRightMarkers = leftRightMarkers;
   _leftMarker   = leftRightMarkers ? "L" : "A";
   _rightMarker  = leftRightMarkers ? "R" : "B";
   _centerMarker = "C";
}

ControlPointValue PanDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_FLOAT) return ControlPointValue();

   // Single precision on purpose: 0.005 must come out as exactly half a percent.
   float x = raw.GetValueFloat(0.0f) * 100.0f;
   if (x != x) x = 0.0f;  // NaN shows as the centre
   if (x >  1.0e9f) x =  1.0e9f;  // keeps the conversion below defined
   if (x < -1.0e9f) x = -1.0e9f;
   const int32 p = (x >= 0.0f) ? (int32) (x + 0.5f) : -(int32) (0.5f - x);

   if (p == 0) return MakeStringValue(_centerMarker.Cstr());
   char buf[32];
   snprintf(buf, sizeof(buf), "%s%i", (p > 0) ? _rightMarker.Cstr() : _leftMarker.Cstr(), (p > 0) ? p : -p);
   return MakeStringValue(buf);
}

ControlPointValue PanDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const String text = normalized.GetValueString().Trim();
   if (text.IsEmpty()) return ControlPointValue();

   // Without a number only the centre marker is a position: "abc", or a side
   // marker with no amount, must not move the pan to the centre.
   const int32 digitIdx = IndexOfFirstDigit(text);
   if (digitIdx < 0) return (strcasecmp(text.Cstr(), _centerMarker.Cstr()) == 0) ? MakeFloatValue(0.0f) : ControlPointValue();

   const double sign = ((text.IndexOfIgnoreCase(_rightMarker) >= 0) || (text.IndexOf('+') >= 0)) ? 1.0 : -1.0;
   const double magnitude = ReadDisplayFloat(text.Cstr() + digitIdx);
   const float v = (float) ((magnitude / 100.0) * sign);

   ControlPointValue ret;    ret.SetValueFloat((v == 0.0f) ? 0.0f : v);  // the centre is +0, never -0
   ControlPointValue lo;     lo.SetValueFloat(-1.0f);
   ControlPointValue hi;     hi.SetValueFloat(1.0f);
   return ClampToDisplaySpan(ret, lo, hi, flags);
}

status_t PanDisplayNormalizer::HandleTypedText(String & editText, const String & typedText) const
{
   // Work on a copy so that a key we do not take leaves the field's text as it was.
   String t = editText;
   TRETURN_ON_ERROR(HandleTypedTextAux(t, typedText));
   editText = t;
   return tessel::B_NO_ERROR;
}

status_t PanDisplayNormalizer::HandleTypedTextAux(String & t, const String & k) const
{
   if (k == ".") return tessel::B_NO_ERROR;

   while (true)
   {
      const String * chosen = nullptr;
      if ((k == "-") || (strcasecmp(k.Cstr(), _leftMarker.Cstr()) == 0)) chosen = &_leftMarker;
      else if ((k == "+") || (strcasecmp(k.Cstr(), _rightMarker.Cstr()) == 0)) chosen = &_rightMarker;
      else if (strcasecmp(k.Cstr(), _centerMarker.Cstr()) == 0)
      {
         t = _centerMarker;
         return tessel::B_NO_ERROR;
      }
      else if ((t.IsEmpty()) && (k.FirstChar() >= '0') && (k.FirstChar() <= '9'))
      {
         t = _leftMarker + k;
         return tessel::B_NO_ERROR;
      }
      else if ((t.HasChars()) && (t.Length() >= _centerMarker.Length()) && (strncasecmp(t.Cstr(), _centerMarker.Cstr(), _centerMarker.Length()) == 0))
      {
         t = t.Substring(1);
         continue;  // the same key again, on the text without the centre marker
      }
      else return tessel::B_ERROR;

      const int32 digitIdx = IndexOfFirstDigit(t);
      const int32 number = (digitIdx >= 0) ? ReadDisplayInt32(t.Cstr() + digitIdx) : 0;
      t = *chosen;
      if (number != 0)
      {
         char buf[16];
         snprintf(buf, sizeof(buf), "%i", number);
         t += buf;
      }
      return tessel::B_NO_ERROR;
   }
}

status_t PanDisplayNormalizer::EnumeratePossibleValues(uint32 /*maxCount*/, tessel::Queue<ControlPointValue> & values) const
{
   static const float _positions[] = {-1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
   return AppendFloatValues(_positions, TARRAYITEMS(_positions), values);
}

status_t PanDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_leftRightMarkers == false) TRETURN_ON_ERROR(archive.AddBool("pd_p", false));
   return tessel::B_NO_ERROR;
}

status_t PanDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   bool b;
   SetMarkers(archive.FindBool("pd_p", 0, b).IsOK() ? b : true);
   return tessel::B_NO_ERROR;
}

uint32 PanDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (_leftRightMarkers ? 1 : 0);
}

IControlPointValueNormalizer * PanDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- DelayDisplayNormalizer

static const int64 DELAY_DISPLAY_DEFAULT_MAXIMUM = 1360000000LL;  // 1.36 s

// Distance sound travels per nanosecond at 343.4 m/s.
static const double METRES_PER_NANOSECOND = 3.434e-7;
static const double FEET_PER_NANOSECOND   = 1.12664042166e-6;

DelayDisplayNormalizer::DelayDisplayNormalizer()
   : _units(DELAY_DISPLAY_UNITS_MILLISECONDS)
   , _showUnits(true)
   , _isTrim(false)
   , _minimum(0)
   , _maximum(DELAY_DISPLAY_DEFAULT_MAXIMUM)
{
   // empty
}

DelayDisplayNormalizer::DelayDisplayNormalizer(uint32 units, bool showUnits, bool isTrim, int64 minimum, int64 maximum)
   : _units(units)
   , _showUnits(showUnits)
   , _isTrim(isTrim)
   , _minimum(minimum)
   , _maximum(maximum)
{
   // empty
}

ControlPointValue DelayDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT64) return MakeStringValue("");

   const int64 v = raw.GetValueInt64(0);
   if ((v < 0) && (_isTrim == false)) return MakeStringValue("");

   const char * sign = (v < 0) ? "-" : "";
   const uint64 a = (v < 0) ? (0ULL - (uint64) v) : (uint64) v;
   const unsigned long long r500 = a + 500;
   char buf[96];
   switch (_units)
   {
      case DELAY_DISPLAY_UNITS_SECONDS:
         snprintf(buf, sizeof(buf), "%s%llu.%03llu%s", sign, (unsigned long long) ((a + 500000) / 1000000000), (unsigned long long) (((a + 500000) / 1000000) % 1000), _showUnits ? "S" : "");
      break;

      case DELAY_DISPLAY_UNITS_MILLISECONDS:
         snprintf(buf, sizeof(buf), "%s%llu.%03llu%s", sign, r500 / 1000000, (r500 / 1000) % 1000, _showUnits ? "mS" : "");
      break;

      case DELAY_DISPLAY_UNITS_MICROSECONDS:
         snprintf(buf, sizeof(buf), "%s%llu%s", sign, r500 / 1000, _showUnits ? "uS" : "");
      break;

      case DELAY_DISPLAY_UNITS_NANOSECONDS:
         snprintf(buf, sizeof(buf), "%s%llu%s", sign, (unsigned long long) a, _showUnits ? "nS" : "");
      break;

      case DELAY_DISPLAY_UNITS_METRES:
         snprintf(buf, sizeof(buf), "%s%.02f%s", sign, ((double) a) * METRES_PER_NANOSECOND, _showUnits ? "m" : "");
      break;

      case DELAY_DISPLAY_UNITS_FEET:
         snprintf(buf, sizeof(buf), "%s%.02f%s", sign, ((double) a) * FEET_PER_NANOSECOND, _showUnits ? "f" : "");
      break;

      case DELAY_DISPLAY_UNITS_TENTH_MILLISECONDS:
         snprintf(buf, sizeof(buf), "%s%llu.%01llu%s", sign, r500 / 1000000, ((r500 / 1000) % 1000) / 100, _showUnits ? "mS" : "");
      break;

      default:
         buf[0] = '\0';
      break;
   }
   return MakeStringValue(buf);
}

// (d) rounded to the nearest whole nanosecond, saturated at the Int64 limits
// (a typed 1e30 would otherwise convert out of range); NaN gives 0. Rounding
// rather than cutting: typed decimals are rarely exact in binary, and 1.001
// ms or 343.4 m would otherwise land one nanosecond short (1000999 ns,
// 999999999 ns).
static int64 RoundToInt64(double d)
{
   if (d != d) return 0;
   d = round(d);
   if (d >=  9.2233720368547758e18) return INT64_MAX;
   if (d <= -9.2233720368547758e18) return INT64_MIN;
   return (int64) d;
}

ControlPointValue DelayDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   // An emptied field means no delay; text that holds no number is a typo and
   // sets nothing.
   const String & text = normalized.GetValueString();
   int64 ns = 0;
   double n = 0.0;
   if (text.HasChars())
   {
      if (_units == DELAY_DISPLAY_UNITS_NANOSECONDS)
      {
         // The tessel integer reader: minus signs, then digits right away.
         const char * digits = text.Cstr();
         while (*digits == '-') digits++;
         if ((*digits < '0') || (*digits > '9')) return ControlPointValue();
         ns = tessel::Atoll(text.Cstr());
      }
      else if (ParseTypedDouble(text.Cstr(), n) == false) return ControlPointValue();
   }

   switch (_units)
   {
      case DELAY_DISPLAY_UNITS_SECONDS:              ns = RoundToInt64(n * 1000000000.0);        break;
      case DELAY_DISPLAY_UNITS_MILLISECONDS:         ns = RoundToInt64(n * 1000000.0);           break;
      case DELAY_DISPLAY_UNITS_MICROSECONDS:         ns = RoundToInt64(n * 1000.0);              break;
      case DELAY_DISPLAY_UNITS_NANOSECONDS:                                                      break;
      case DELAY_DISPLAY_UNITS_METRES:               ns = RoundToInt64(n / METRES_PER_NANOSECOND); break;
      case DELAY_DISPLAY_UNITS_FEET:                 ns = RoundToInt64(n / FEET_PER_NANOSECOND);   break;
      case DELAY_DISPLAY_UNITS_TENTH_MILLISECONDS:   ns = RoundToInt64(n * 1000000.0);           break;
      default:                                                                                   break;
   }

   ControlPointValue ret; ret.SetValueInt64(ns);
   ControlPointValue lo;  lo.SetValueInt64(_minimum);
   ControlPointValue hi;  hi.SetValueInt64(_maximum);
   return ClampToDisplaySpan(ret, lo, hi, flags);
}

status_t DelayDisplayNormalizer::HandleTypedText(String & editText, const String & typedText) const
{
   if (_units == DELAY_DISPLAY_UNITS_NANOSECONDS) return tessel::B_ERROR;
   return HandleDecimalPointTypedText(editText, typedText);
}

status_t DelayDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_showUnits == false)                          TRETURN_ON_ERROR(archive.AddBool("dd_s", false));
   if (_units != DELAY_DISPLAY_UNITS_MILLISECONDS)   TRETURN_ON_ERROR(archive.AddInt32("dd_u", (int32) _units));
   if (_isTrim)                                      TRETURN_ON_ERROR(archive.AddBool("dd_trm", true));
   if (_minimum != 0)                                TRETURN_ON_ERROR(archive.AddInt64("dd_min", _minimum));
   if (_maximum != DELAY_DISPLAY_DEFAULT_MAXIMUM)    TRETURN_ON_ERROR(archive.AddInt64("dd_max", _maximum));
   return tessel::B_NO_ERROR;
}

status_t DelayDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   bool b;
   int32 i32;
   int64 i64;
   _showUnits = archive.FindBool("dd_s", 0, b).IsOK()       ? b            : true;
   _units     = archive.FindInt32("dd_u", 0, i32).IsOK()    ? (uint32) i32 : (uint32) DELAY_DISPLAY_UNITS_MILLISECONDS;
   _isTrim    = archive.FindBool("dd_trm", 0, b).IsOK()     ? b            : false;
   _minimum   = archive.FindInt64("dd_min", 0, i64).IsOK()  ? i64          : 0;
   _maximum   = archive.FindInt64("dd_max", 0, i64).IsOK()  ? i64          : DELAY_DISPLAY_DEFAULT_MAXIMUM;
   return tessel::B_NO_ERROR;
}

uint32 DelayDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + _units + (_showUnits ? 1 : 0) + (_isTrim ? 2 : 0)
        + tessel::CalculateHashCode(&_minimum, sizeof(_minimum), 0)
        + tessel::CalculateHashCode(&_maximum, sizeof(_maximum), 0);
}

IControlPointValueNormalizer * DelayDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- Getters

tessel::ConstRef<IControlPointValueNormalizer> GetPanDisplayNormalizer()
{
   static const PanDisplayNormalizer _normalizer(true);
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldPanDisplayNormalizer()
{
   static const PanDisplayNormalizer _normalizer(false);
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetDelayDisplayNormalizer(unsigned int units, bool showUnits, bool isTrim)
{
   static tessel::Hashtable<uint32, tessel::ConstRef<IControlPointValueNormalizer> > _cache;

   const uint32 key = (((uint32) units) << 16) | (showUnits ? 2 : 0) | (isTrim ? 1 : 0);
   const tessel::ConstRef<IControlPointValueNormalizer> * found = _cache.Get(key);
   if (found) return *found;

   DelayDisplayNormalizer * n = new (std::nothrow) DelayDisplayNormalizer(units, showUnits, isTrim, isTrim ? -DELAY_DISPLAY_DEFAULT_MAXIMUM : 0, DELAY_DISPLAY_DEFAULT_MAXIMUM);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   tessel::ConstRef<IControlPointValueNormalizer> ref(n);
   if (_cache.Put(key, ref).IsError()) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   return ref;
}

tessel::ConstRef<IControlPointValueNormalizer> GetAurexReverbTimeDisplayNormalizer()
{
   static const DelayDisplayNormalizer _normalizer(DELAY_DISPLAY_UNITS_SECONDS, false, false, 200000000LL, 10000000000LL);
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

} // namespace vexa
