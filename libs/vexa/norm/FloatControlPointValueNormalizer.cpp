#include "vexa/norm/FloatControlPointValueNormalizer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "tessel/message/Message.h"

namespace vexa {

using namespace tessel;

static const char * const FLOAT_VALUES_FIELD      = "fn_v";
static const char * const FLOAT_NORMALIZED_FIELD  = "fn_f";
static const char * const FLOAT_DECIMALS_FIELD    = "fn_msd";
static const char * const LOG_SCALE_FIELD         = "lf_ls";

static const int32 NO_ROUNDING_DECIMAL_PLACES = 20;
static const float DEFAULT_LOG_SCALE = 80.0f;

// Half away from zero, as the integer raw types want it; clamped into the
// target range so that an out-of-range float cannot overflow the conversion.
template <typename IntType> static IntType RoundToInteger(float x)
{
   const double r = (x > 0.0f) ? (static_cast<double>(x) + 0.5) : (static_cast<double>(x) - 0.5);
   if (std::isnan(r)) return 0;
   const double lo = static_cast<double>(std::numeric_limits<IntType>::min());
   const double hi = static_cast<double>(std::numeric_limits<IntType>::max());
   if (r <= lo) return std::numeric_limits<IntType>::min();
   if (r >= hi) return std::numeric_limits<IntType>::max();
   return static_cast<IntType>(r);  // truncates toward zero
}

// Snaps (v) to the nearest multiple of (quantum) by value arithmetic (which
// acts only on equal types); a Float quotient is rounded half away from zero.
static void SnapToQuantum(ControlPointValue & v, const ControlPointValue & quantum)
{
   v /= quantum;
   if (v.GetValueType() == VALUE_TYPE_FLOAT)
   {
      const double q = v.GetValueFloat(0.0f);
      v.SetValueFloat(static_cast<float>((q >= 0.0) ? std::floor(q + 0.5) : -std::floor(0.5 - q)));
   }
   v *= quantum;
}

FloatControlPointValueNormalizer :: FloatControlPointValueNormalizer()
   : _minFloat(0.0f), _maxFloat(1.0f), _minNormalized(0.0f), _maxNormalized(1.0f)
   , _decimalPlaces(NO_ROUNDING_DECIMAL_PLACES), _roundingScale(1.0f)
{
   SetRanges(ControlPointValue(), ControlPointValue(), 0.0f, 1.0f);
   SetDecimalPlaces(NO_ROUNDING_DECIMAL_PLACES);
}

FloatControlPointValueNormalizer :: FloatControlPointValueNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized, float maxNormalized)
   : _minFloat(0.0f), _maxFloat(1.0f), _minNormalized(0.0f), _maxNormalized(1.0f)
   , _decimalPlaces(NO_ROUNDING_DECIMAL_PLACES), _roundingScale(1.0f)
{
   SetRanges(minRaw, maxRaw, minNormalized, maxNormalized);
   SetDecimalPlaces(NO_ROUNDING_DECIMAL_PLACES);
}

static float GetRangeEndAsFloat(const ControlPointValue & v, float fallback)
{
   switch(v.GetValueType())
   {
      case VALUE_TYPE_BOOL:  return v.GetValueBool(false) ? 1.0f : 0.0f;
      case VALUE_TYPE_FLOAT: return v.GetValueFloat(0.0f);
      case VALUE_TYPE_INT32: return static_cast<float>(v.GetValueInt32(0));
      case VALUE_TYPE_INT64: return static_cast<float>(v.GetValueInt64(0));
      default:               return fallback;
   }
}

void FloatControlPointValueNormalizer :: SetRanges(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized, float maxNormalized)
{
   _minValueRaw   = minRaw;
   _maxValueRaw   = maxRaw;
   _minNormalized = minNormalized;
   _maxNormalized = maxNormalized;
   _minFloat      = GetRangeEndAsFloat(minRaw, 0.0f);
   _maxFloat      = GetRangeEndAsFloat(maxRaw, 1.0f);
}

void FloatControlPointValueNormalizer :: SetDecimalPlaces(int32 decimalPlaces)
{
   _decimalPlaces = ((decimalPlaces < 0) || (decimalPlaces >= NO_ROUNDING_DECIMAL_PLACES)) ? NO_ROUNDING_DECIMAL_PLACES : decimalPlaces;
   _roundingScale = static_cast<float>(std::pow(10.0, static_cast<double>(_decimalPlaces)));
}

status_t FloatControlPointValueNormalizer :: ControlPointValueToFloat(const ControlPointValue & v, float & ret) const
{
   switch(v.GetValueType())
   {
      case VALUE_TYPE_BOOL:  ret = v.GetValueBool(false) ? _maxFloat : _minFloat;   return B_NO_ERROR;
      case VALUE_TYPE_FLOAT: ret = v.GetValueFloat(0.0f);                          return B_NO_ERROR;
      case VALUE_TYPE_INT32: ret = static_cast<float>(v.GetValueInt32(0));         return B_NO_ERROR;
      case VALUE_TYPE_INT64: ret = static_cast<float>(v.GetValueInt64(0));         return B_NO_ERROR;
      default:               return B_ERROR;
   }
}

status_t FloatControlPointValueNormalizer :: FloatToControlPointValue(float x, ControlPointValue & ret) const
{
   switch(_minValueRaw.GetValueType())
   {
      case VALUE_TYPE_BOOL:  ret.SetValueBool(x > 0.5f);                    return B_NO_ERROR;
      case VALUE_TYPE_FLOAT: ret.SetValueFloat(x);                          return B_NO_ERROR;
      case VALUE_TYPE_INT32: ret.SetValueInt32(RoundToInteger<int32>(x));   return B_NO_ERROR;
      case VALUE_TYPE_INT64: ret.SetValueInt64(RoundToInteger<int64>(x));   return B_NO_ERROR;
      default:               ret.ChangeType(VALUE_TYPE_UNSET);              return B_ERROR;
   }
}

float FloatControlPointValueNormalizer :: GetRawFraction(float x) const
{
   if (_minFloat == _maxFloat) return (x < _minFloat) ? 0.0f : 1.0f;
   const float t = (x - _minFloat) / (_maxFloat - _minFloat);
   return (t > 1.0f) ? 1.0f : ((t < 0.0f) ? 0.0f : t);
}

float FloatControlPointValueNormalizer :: GetNormalizedFraction(float n) const
{
   if (_minNormalized == _maxNormalized) return (n < _minNormalized) ? 0.0f : 1.0f;
   const float t = (n - _minNormalized) / (_maxNormalized - _minNormalized);
   return (t > 1.0f) ? 1.0f : ((t < 0.0f) ? 0.0f : t);
}

ControlPointValue FloatControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   ControlPointValue snapped;
   const ControlPointValue * v = &raw;
   if (_quantumValueRaw.GetValueType() != VALUE_TYPE_UNSET)
   {
      snapped = raw;
      SnapToQuantum(snapped, _quantumValueRaw);
      v = &snapped;
   }

   float x;
   if (ControlPointValueToFloat(*v, x).IsError()) return snapped;

   const float m = MapFloatValue(GetRawFraction(x));
   ControlPointValue ret;
   ret.SetValueFloat(m * (_maxNormalized - _minNormalized) + _minNormalized);
   return ret;
}

ControlPointValue FloatControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   ControlPointValue ret;
   if (normalized.GetValueType() != VALUE_TYPE_FLOAT) return ret;

   const float n = normalized.GetValueFloat(0.0f);

   // Integer ends past 2^24 do not survive the trip through a float (a
   // 682656250 ns maximum came back as 682656256), so the ends are given
   // back exactly rather than from their float copies.
   const ControlPointValue * end = (n <= 0.0f) ? &_minValueRaw : ((n >= 1.0f) ? &_maxValueRaw : nullptr);
   if ((end)&&(end->GetValueType() == _minValueRaw.GetValueType()))
   {
      switch(end->GetValueType())
      {
         case VALUE_TYPE_INT64: ret.SetValueInt64(end->GetValueInt64(0)); return ret;
         case VALUE_TYPE_INT32: ret.SetValueInt32(end->GetValueInt32(0)); return ret;
         default:               break;
      }
   }

   float x;
   if (n <= 0.0f) x = _minFloat;
   else if (n >= 1.0f) x = _maxFloat;
   else
   {
      const float u = UnmapFloatValue(GetNormalizedFraction(n));
      x = u * (_maxFloat - _minFloat) + _minFloat;
   }

   if (_decimalPlaces < NO_ROUNDING_DECIMAL_PLACES)
   {
      const double scaled = static_cast<double>(x) * _roundingScale;
      const double r = (scaled >= 0.0) ? std::floor(scaled + 0.5) : -std::floor(0.5 - scaled);
      x = static_cast<float>(r / _roundingScale);
   }

   (void) FloatToControlPointValue(x, ret);
   return ret;
}

ControlPointValue FloatControlPointValueNormalizer :: GetStepValueRaw() const
{
   if (_stepValueRaw.GetValueType() != VALUE_TYPE_UNSET) return _stepValueRaw;

   ControlPointValue ret;
   switch(_minValueRaw.GetValueType())
   {
      case VALUE_TYPE_INT64:
      {
         const int64 a = _minValueRaw.GetValueInt64(0), b = _maxValueRaw.GetValueInt64(0);
         ret.SetValueInt64((a < b) ? 1 : ((a > b) ? -1 : 0));
      }
      break;

      case VALUE_TYPE_INT32:
      {
         const int32 a = _minValueRaw.GetValueInt32(0), b = _maxValueRaw.GetValueInt32(0);
         ret.SetValueInt32((a < b) ? 1 : ((a > b) ? -1 : 0));
      }
      break;

      case VALUE_TYPE_FLOAT:
         ret.SetValueFloat((_maxFloat - _minFloat) / 100.0f);
      break;

      default:
         /* empty */
      break;
   }
   return ret;
}

ControlPointValue FloatControlPointValueNormalizer :: GetCenterValueRaw() const
{
   if (_centerValueRaw.GetValueType() != VALUE_TYPE_UNSET) return _centerValueRaw;

   ControlPointValue mid;
   mid.SetValueFloat((_minNormalized + _maxNormalized) * 0.5f);
   return DenormalizeValue(mid, 0);
}

ControlPointValue FloatControlPointValueNormalizer :: GetAdjacentValueRaw(const ControlPointValue & value, bool up) const
{
   ControlPointValue ret = value;
   const ControlPointValue step = GetStepValueRaw();
   if (up) ret += step;
      else ret -= step;

   if (ret < _minValueRaw) return _minValueRaw;
   if (ret > _maxValueRaw) return _maxValueRaw;
   return ret;
}

ControlPointValue FloatControlPointValueNormalizer :: GetExtremeValueRaw(int direction) const
{
   switch(direction)
   {
      case 1:  return _maxValueRaw;
      case -1: return _minValueRaw;
      default: return GetCenterValueRaw();
   }
}

status_t FloatControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));

   const ControlPointValue * values[] = {&_minValueRaw, &_maxValueRaw, &_stepValueRaw, &_centerValueRaw, &_quantumValueRaw};
   if (AddNormalizerValuesField(archive, FLOAT_VALUES_FIELD, values, TARRAYITEMS(values)).IsError()) return B_ERROR;

   if ((archive.AddFloat(FLOAT_NORMALIZED_FIELD, _minNormalized).IsError()) || (archive.AddFloat(FLOAT_NORMALIZED_FIELD, _maxNormalized).IsError())) return B_ERROR;

   if ((_decimalPlaces != NO_ROUNDING_DECIMAL_PLACES) && (archive.AddInt32(FLOAT_DECIMALS_FIELD, _decimalPlaces).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

status_t FloatControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   ControlPointValue minRaw, maxRaw;
   ControlPointValue * values[] = {&minRaw, &maxRaw, &_stepValueRaw, &_centerValueRaw, &_quantumValueRaw};
   GetNormalizerValuesField(archive, FLOAT_VALUES_FIELD, values, TARRAYITEMS(values));

   float minNormalized, maxNormalized;
   if (archive.FindFloat(FLOAT_NORMALIZED_FIELD, 0, minNormalized).IsError()) minNormalized = 0.0f;
   if (archive.FindFloat(FLOAT_NORMALIZED_FIELD, 1, maxNormalized).IsError()) maxNormalized = 1.0f;
   SetRanges(minRaw, maxRaw, minNormalized, maxNormalized);

   int32 decimalPlaces;
   SetDecimalPlaces(archive.FindInt32(FLOAT_DECIMALS_FIELD, 0, decimalPlaces).IsOK() ? decimalPlaces : NO_ROUNDING_DECIMAL_PLACES);
   return B_NO_ERROR;
}

uint32 FloatControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum()
        + _minValueRaw.CalculateChecksum() + _maxValueRaw.CalculateChecksum() + _stepValueRaw.CalculateChecksum()
        + _centerValueRaw.CalculateChecksum() + _quantumValueRaw.CalculateChecksum()
        + GetNormalizerFloatChecksum(_minNormalized) + GetNormalizerFloatChecksum(_maxNormalized)
        + static_cast<uint32>(_decimalPlaces);
}

// ---- Linear

LinearFloatControlPointValueNormalizer * LinearFloatControlPointValueNormalizer :: Clone() const
{
   LinearFloatControlPointValueNormalizer * ret = new (std::nothrow) LinearFloatControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Logarithmic

// ln(10) in single precision.
static const float LN_10 = 2.3025851f;

LogarithmicFloatControlPointValueNormalizer :: LogarithmicFloatControlPointValueNormalizer()
   : _ln10(LN_10), _logScale(DEFAULT_LOG_SCALE), _powMin(1.0f), _powMax(1.0f)
{
   UpdateDerivedData();
}

LogarithmicFloatControlPointValueNormalizer :: LogarithmicFloatControlPointValueNormalizer(float logScale, const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized, float maxNormalized)
   : FloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized)
   , _ln10(LN_10), _logScale(logScale), _powMin(1.0f), _powMax(1.0f)
{
   UpdateDerivedData();
}

void LogarithmicFloatControlPointValueNormalizer :: UpdateDerivedData()
{
   _powMin = std::pow(10.0f, GetMinFloat() / _logScale);
   _powMax = std::pow(10.0f, GetMaxFloat() / _logScale);
}

float LogarithmicFloatControlPointValueNormalizer :: MapFloatValue(float t) const
{
   if (_powMin == _powMax) return 0.0f;
   const float y = t * (GetMaxFloat() - GetMinFloat()) + GetMinFloat();
   return (std::pow(10.0f, y / _logScale) - _powMin) / (_powMax - _powMin);
}

float LogarithmicFloatControlPointValueNormalizer :: UnmapFloatValue(float u) const
{
   const float minF = GetMinFloat(), maxF = GetMaxFloat();
   if (minF == maxF) return 0.0f;
   const float z = u * (_powMax - _powMin) + _powMin;
   const float w = (z > 0.0f) ? (std::log(z) * _logScale / _ln10) : 0.0f;
   return (w - minF) / (maxF - minF);
}

status_t LogarithmicFloatControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(FloatControlPointValueNormalizer::SaveToArchive(archive));
   if ((_logScale != DEFAULT_LOG_SCALE) && (archive.AddFloat(LOG_SCALE_FIELD, _logScale).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

status_t LogarithmicFloatControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(FloatControlPointValueNormalizer::SetFromArchive(archive));
   if (archive.FindFloat(LOG_SCALE_FIELD, 0, _logScale).IsError()) _logScale = DEFAULT_LOG_SCALE;
   UpdateDerivedData();
   return B_NO_ERROR;
}

uint32 LogarithmicFloatControlPointValueNormalizer :: CalculateChecksum() const
{
   return FloatControlPointValueNormalizer::CalculateChecksum() + GetNormalizerFloatChecksum(_logScale);
}

LogarithmicFloatControlPointValueNormalizer * LogarithmicFloatControlPointValueNormalizer :: Clone() const
{
   LogarithmicFloatControlPointValueNormalizer * ret = new (std::nothrow) LogarithmicFloatControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Exponential

ExponentialFloatControlPointValueNormalizer :: ExponentialFloatControlPointValueNormalizer()
   : _base(0.0), _offset(0.0), _logBase(0.0)
{
   CalculatePrecomputedValues();
}

ExponentialFloatControlPointValueNormalizer :: ExponentialFloatControlPointValueNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized, float maxNormalized)
   : FloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized)
   , _base(0.0), _offset(0.0), _logBase(0.0)
{
   CalculatePrecomputedValues();
}

void ExponentialFloatControlPointValueNormalizer :: CalculatePrecomputedValues()
{
   const float b = std::exp(std::log(GetMaxFloat() / GetMinFloat()) / (GetMaxNormalized() - GetMinNormalized()));
   _base    = b;
   _logBase = std::log(_base);
   _offset  = GetMinNormalized() - static_cast<double>(std::log(GetMinFloat())) / _logBase;
}

ControlPointValue ExponentialFloatControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   ControlPointValue ret;
   if (raw.GetValueType() != VALUE_TYPE_FLOAT) return ret;

   const float x = raw.GetValueFloat(0.0f);
   ret.SetValueFloat((x <= 0.0f) ? 0.0f : static_cast<float>(std::log(static_cast<double>(x)) / _logBase + _offset));
   return ret;
}

ControlPointValue ExponentialFloatControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   ControlPointValue ret;
   if (normalized.GetValueType() != VALUE_TYPE_FLOAT) return ret;

   float x = static_cast<float>(std::pow(_base, static_cast<double>(normalized.GetValueFloat(0.0f)) - _offset));
   if (x < GetMinFloat()) x = GetMinFloat();
   if (x > GetMaxFloat()) x = GetMaxFloat();
   ret.SetValueFloat(x);
   return ret;
}

status_t ExponentialFloatControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(FloatControlPointValueNormalizer::SetFromArchive(archive));
   CalculatePrecomputedValues();
   return B_NO_ERROR;
}

ExponentialFloatControlPointValueNormalizer * ExponentialFloatControlPointValueNormalizer :: Clone() const
{
   ExponentialFloatControlPointValueNormalizer * ret = new (std::nothrow) ExponentialFloatControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Table lookup

TableLookupFloatControlPointValueNormalizer :: TableLookupFloatControlPointValueNormalizer(const FloatControlPointValueNormalizer & source, int32 numSteps)
   : FloatControlPointValueNormalizer(source), _numSteps((numSteps > 0) ? numSteps : 0), _table(nullptr)
{
   if (_numSteps <= 0) return;

   const uint32 n = static_cast<uint32>(_numSteps);
   _table = new (std::nothrow) float[2 * (n + 1)];
   if (_table == nullptr) {TWARN_OUT_OF_MEMORY; return;}

   for (uint32 i = 0; i <= n; i++)
   {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      _table[i]         = source.MapFloatValue(f);
      _table[n + 1 + i] = source.UnmapFloatValue(f);
   }
}

TableLookupFloatControlPointValueNormalizer :: TableLookupFloatControlPointValueNormalizer(const TableLookupFloatControlPointValueNormalizer & rhs)
   : FloatControlPointValueNormalizer(rhs), _numSteps(rhs._numSteps), _table(nullptr)
{
   if (rhs._table == nullptr) return;

   const uint32 count = 2 * (static_cast<uint32>(_numSteps) + 1);
   _table = new (std::nothrow) float[count];
   if (_table) memcpy(_table, rhs._table, count * sizeof(float));
          else TWARN_OUT_OF_MEMORY;
}

TableLookupFloatControlPointValueNormalizer :: ~TableLookupFloatControlPointValueNormalizer()
{
   delete [] _table;
}

float TableLookupFloatControlPointValueNormalizer :: LookUp(uint32 first, float f) const
{
   if (_table == nullptr) return 0.0f;

   // Fractions are 0..1 in every normal use; anything else (or NaN) is kept
   // inside the table rather than read past its end.
   const float p = static_cast<float>(_numSteps) * f;
   int32 idx = (p >= 0.0f) ? static_cast<int32>(std::fmin(p, static_cast<float>(_numSteps))) : 0;
   return _table[first + static_cast<uint32>(idx)];
}

float TableLookupFloatControlPointValueNormalizer :: MapFloatValue(float t) const
{
   return LookUp(0, t);
}

float TableLookupFloatControlPointValueNormalizer :: UnmapFloatValue(float u) const
{
   return LookUp(static_cast<uint32>(_numSteps) + 1, u);
}

status_t TableLookupFloatControlPointValueNormalizer :: SaveToArchive(Message & /*archive*/) const
{
   return B_ERROR;
}

status_t TableLookupFloatControlPointValueNormalizer :: SetFromArchive(const Message & /*archive*/)
{
   return B_ERROR;
}

TableLookupFloatControlPointValueNormalizer * TableLookupFloatControlPointValueNormalizer :: Clone() const
{
   TableLookupFloatControlPointValueNormalizer * ret = new (std::nothrow) TableLookupFloatControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
