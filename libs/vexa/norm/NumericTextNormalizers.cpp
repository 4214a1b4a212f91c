#include "vexa/norm/NumericTextNormalizers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/norm/TypedNumberParsing.h"

namespace vexa {

using namespace tessel;

namespace {

const float DECIBELS_MIN        = -90.0f;
const float DECIBELS_MAX        = 10.0f;
const float MAKEUP_GAIN_MAX     = 50.0f;   // the most a make-up gain may be
const float MAKEUP_PARSE_LIMIT  = 100.0f;  // the range the text is first clamped to
const float REPETITIONS_MIN     = -1.0f;
const float REPETITIONS_MAX     = 1000.0f;

const int64 NANOS_PER_MILLI     = 1000000;
const int64 MAX_DYNAMICS_NANOS  = 5000000000LL;

const int32 MAX_TRACK_NUMBER    = 64;
const int32 MAX_TRACK_SUBNUMBER = 63;

const char * const DYNAMICS_MINIMUM_FIELD = "mv";

ControlPointValue FloatValue(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
ControlPointValue Int32Value(int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
ControlPointValue Int64Value(int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
ControlPointValue StringValue(const String & s) {ControlPointValue v; v.SetValueString(s); return v;}

bool ContainsAnyOf(const String & text, const char * chars)
{
   for (const char * c = chars; *c; c++) if (text.IndexOfIgnoreCase(*c) >= 0) return true;
   return false;
}

// (v) clamped to lo..hi.
template <typename T> T Clamp(T v, T lo, T hi) {return (v < lo) ? lo : ((v > hi) ? hi : v);}

// (a - b), held at the limits of the type instead of overflowing.
int64 SaturatingDifference(int64 a, int64 b)
{
   int64 ret;
   if (__builtin_sub_overflow(a, b, &ret)) return (b > 0) ? std::numeric_limits<int64>::min() : std::numeric_limits<int64>::max();
   return ret;
}

// Appends the first min(maxCount, numValues) of (values) as Floats.
status_t AppendFloats(const float * values, uint32 numValues, uint32 maxCount, Queue<ControlPointValue> & out)
{
   const uint32 n = (maxCount < numValues) ? maxCount : numValues;
   for (uint32 i = 0; i < n; i++) if (out.AddTail(FloatValue(values[i])) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

} // namespace

// ---- DecibelStringNormalizer

DecibelStringNormalizer :: DecibelStringNormalizer()
   : StringControlPointValueNormalizer("%+.01fdB", FloatValue(DECIBELS_MIN), FloatValue(DECIBELS_MAX))
{
   // empty
}

ControlPointValue DecibelStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   if (((flags & NORMALIZER_FLAG_RELATIVE) == 0) && (raw.GetValueFloat(-1.0f) <= DECIBELS_MIN)) return StringValue("-inf");
   return StringControlPointValueNormalizer::NormalizeValue(raw, flags);
}

ControlPointValue DecibelStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 flags) const
{
   if (flags & NORMALIZER_FLAG_RELATIVE) return StringControlPointValueNormalizer::DenormalizeValue(text, flags);

   String t = text.GetValueString().Trim();
   if (ContainsAnyOf(t, "in")) return FloatValue(DECIBELS_MIN);  // "-inf", "inf", "min"
   if (ContainsAnyOf(t, "z"))  return FloatValue(0.0f);          // "zero"
   if (ContainsAnyOf(t, "x"))  return FloatValue(DECIBELS_MAX);  // "max"

   // An operator typing a level without a sign means a cut.
   if ((t.StartsWith('+') == false) && (t.StartsWith('-') == false)) t = t.Prepend("-");
   return StringControlPointValueNormalizer::DenormalizeValue(StringValue(t), flags);
}

status_t DecibelStringNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   static const float levels[] = {0.0f, -5.0f, -10.0f, -15.0f, -20.0f, -25.0f, -30.0f, -35.0f, -45.0f, -60.0f, -90.0f};
   return AppendFloats(levels, TARRAYITEMS(levels), maxCount, values);
}

DecibelStringNormalizer * DecibelStringNormalizer :: Clone() const
{
   DecibelStringNormalizer * ret = new (std::nothrow) DecibelStringNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- MakeupGainDecibelStringNormalizer

MakeupGainDecibelStringNormalizer :: MakeupGainDecibelStringNormalizer()
   : StringControlPointValueNormalizer("%+.01fdB", FloatValue(-MAKEUP_PARSE_LIMIT), FloatValue(MAKEUP_PARSE_LIMIT))
{
   // empty
}

ControlPointValue MakeupGainDecibelStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   if (raw.GetValueFloat(-1.0f) <= DECIBELS_MIN) return StringValue("-inf");
   return StringControlPointValueNormalizer::NormalizeValue(raw, flags);
}

ControlPointValue MakeupGainDecibelStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 flags) const
{
   const String & t = text.GetValueString();
   if (t.IndexOfIgnoreCase('i') >= 0) return FloatValue(DECIBELS_MIN);

   const ControlPointValue parsed = StringControlPointValueNormalizer::DenormalizeValue(text, flags);
   if ((parsed.GetValueType() != VALUE_TYPE_FLOAT) || (flags & NORMALIZER_FLAG_RELATIVE)) return parsed;

   float f = parsed.GetValueFloat(0.0f);
   if ((f > 0.0f) && (t.IndexOf('+') < 0)) f = -f;  // an unsigned gain is a cut
   return FloatValue(Clamp(f, DECIBELS_MIN, MAKEUP_GAIN_MAX));
}

MakeupGainDecibelStringNormalizer * MakeupGainDecibelStringNormalizer :: Clone() const
{
   MakeupGainDecibelStringNormalizer * ret = new (std::nothrow) MakeupGainDecibelStringNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- RepetitionsDisplayNormalizer

RepetitionsDisplayNormalizer :: RepetitionsDisplayNormalizer()
   : StringControlPointValueNormalizer("%.02f", FloatValue(REPETITIONS_MIN), FloatValue(REPETITIONS_MAX))
{
   // empty
}

ControlPointValue RepetitionsDisplayNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   if ((raw.GetValueType() == VALUE_TYPE_FLOAT) && (raw.GetValueFloat(0.0f) < 0.0f)) return StringValue("Infinite");
   return StringControlPointValueNormalizer::NormalizeValue(raw, flags);
}

ControlPointValue RepetitionsDisplayNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 flags) const
{
   if (text.GetValueString().IndexOfIgnoreCase('i') >= 0) return FloatValue(REPETITIONS_MIN);
   return StringControlPointValueNormalizer::DenormalizeValue(text, flags);
}

status_t RepetitionsDisplayNormalizer :: HandleTypedText(String & editText, const String & typedText) const
{
   if (typedText.IndexOfIgnoreCase('i') < 0) return B_ERROR;
   editText = "Infinite";
   return B_NO_ERROR;
}

status_t RepetitionsDisplayNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   static const float counts[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 10.0f, 100.0f, -1.0f};
   return AppendFloats(counts, TARRAYITEMS(counts), maxCount, values);
}

RepetitionsDisplayNormalizer * RepetitionsDisplayNormalizer :: Clone() const
{
   RepetitionsDisplayNormalizer * ret = new (std::nothrow) RepetitionsDisplayNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- DynamicsTimeDisplayNormalizer

DynamicsTimeDisplayNormalizer :: DynamicsTimeDisplayNormalizer(int64 stepNanos, int64 minimumNanos)
   : _step((stepNanos > 0) ? stepNanos : 1), _minimum(minimumNanos)
{
   // empty
}

ControlPointValue DynamicsTimeDisplayNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const int64 v = raw.GetValueInt64(-1);
   if (v < 0) return StringValue("");

   // Unsigned arithmetic: rounding the largest stored times up must not overflow.
   const uint64 step = static_cast<uint64>(_step);
   const uint64 biased = static_cast<uint64>(v) + (step / 2);
   const uint64 rounded = biased - (biased % step) + 500;  // +500 rounds to whole microseconds

   char buf[64];
   (void) snprintf(buf, sizeof(buf), "%llu.%03llums", static_cast<unsigned long long>(rounded / NANOS_PER_MILLI), static_cast<unsigned long long>((rounded % NANOS_PER_MILLI) / 1000));
   return StringValue(buf);
}

ControlPointValue DynamicsTimeDisplayNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 flags) const
{
   double millis;
   if (ParseTypedDouble(text.GetValueString().Cstr(), millis) == false) return ControlPointValue();

   // Anything beyond the clamp range is clamped anyway; bounding it first
   // keeps the conversion to an integer defined.
   const double bound = 1.0e15;
   const int64 typed = static_cast<int64>(Clamp(millis * static_cast<double>(NANOS_PER_MILLI), -bound, bound));

   int64 r = typed + (_step / 2);
   r -= (r % _step);

   // The minimum may come from an archive and be anything, so the relative
   // span is worked out without overflowing.
   const bool relative = ((flags & NORMALIZER_FLAG_RELATIVE) != 0);
   const int64 lo = relative ? SaturatingDifference(_minimum, MAX_DYNAMICS_NANOS) : _minimum;
   const int64 hi = relative ? SaturatingDifference(MAX_DYNAMICS_NANOS, _minimum) : MAX_DYNAMICS_NANOS;
   if (r < lo) r = lo;
   else if (r > hi) r = hi;
   return Int64Value(r);
}

status_t DynamicsTimeDisplayNormalizer :: HandleTypedText(String & editText, const String & typedText) const
{
   if ((typedText != ".") || (editText.IndexOf('.') >= 0)) return B_ERROR;
   editText += '.';
   return B_NO_ERROR;
}

uint32 DynamicsTimeDisplayNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + CalculateHashCode(&_minimum, sizeof(_minimum), 0);
}

status_t DynamicsTimeDisplayNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   return (_minimum != 0) ? archive.AddInt64(DYNAMICS_MINIMUM_FIELD, _minimum) : B_NO_ERROR;
}

status_t DynamicsTimeDisplayNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   int64 minimum;
   _minimum = archive.FindInt64(DYNAMICS_MINIMUM_FIELD, 0, minimum).IsOK() ? minimum : 0;
   return B_NO_ERROR;
}

DynamicsTimeDisplayNormalizer * DynamicsTimeDisplayNormalizer :: Clone() const
{
   DynamicsTimeDisplayNormalizer * ret = new (std::nothrow) DynamicsTimeDisplayNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- TLRXTrackStringNormalizer

ControlPointValue TLRXTrackStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const int32 v = raw.GetValueInt32(-1);
   if (v < 0) return StringValue("0");

   char buf[32];
   const int track = (v & 0xFF) + 1;
   if (v < 256) (void) snprintf(buf, sizeof(buf), "%i", track);
           else (void) snprintf(buf, sizeof(buf), "%i.%i", track, static_cast<int>(v >> 8));
   return StringValue(buf);
}

ControlPointValue TLRXTrackStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String & t = text.GetValueString();
   int32 track;
   if (ParseTypedInt32(t.Cstr(), track) == false) return ControlPointValue();

   int32 sub = 0;
   const int32 dot = t.IndexOf('.');
   if ((track > 0) && (dot >= 0) && (ParseTypedInt32(t.Cstr() + dot + 1, sub) == false)) sub = 0;  // "3." is track 3

   const int32 stored = (Clamp(sub, 0, MAX_TRACK_SUBNUMBER) << 8) | Clamp(track, 0, MAX_TRACK_NUMBER);
   return Int32Value(stored - 1);
}

TLRXTrackStringNormalizer * TLRXTrackStringNormalizer :: Clone() const
{
   TLRXTrackStringNormalizer * ret = new (std::nothrow) TLRXTrackStringNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- PointStringNormalizer

ControlPointValue PointStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() == VALUE_TYPE_POINT)
   {
      const Point & p = raw.GetValuePoint();
      char buf[64];
      (void) snprintf(buf, sizeof(buf), "%g, %g", static_cast<double>(p.x()), static_cast<double>(p.y()));
      return StringValue(buf);
   }
   if ((raw.GetValueType() == VALUE_TYPE_BOOL) && (raw.GetValueBool(true) == false)) return StringValue("indeterminate");
   return ControlPointValue();
}

ControlPointValue PointStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String t = text.GetValueString().Trim();
   if (t.IsEmpty()) return ControlPointValue();

   ControlPointValue ret;
   if ((t[0] == 'i') || (t[0] == 'I'))
   {
      ret.SetValueBool(false);
      return ret;
   }

   StringTokenizer tok(t.Cstr());
   const char * xText = tok.GetNextToken();
   if (xText == nullptr) return ret;
   const char * yText = tok.GetNextToken();

   double x, y = 0.0;
   if (ParseTypedDouble(xText, x) == false) return ret;
   if ((yText) && (ParseTypedDouble(yText, y) == false)) return ret;

   // A coordinate beyond a float would turn into infinity.
   const double floatMax = 3.4e38;
   if ((std::fabs(x) > floatMax) || (std::fabs(y) > floatMax)) return ret;
   ret.SetValuePoint(Point(static_cast<float>(x), static_cast<float>(y)));
   return ret;
}

PointStringNormalizer * PointStringNormalizer :: Clone() const
{
   PointStringNormalizer * ret = new (std::nothrow) PointStringNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
