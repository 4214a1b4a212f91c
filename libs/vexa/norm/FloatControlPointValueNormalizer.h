#ifndef VEXA_NORM_FLOATCONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_FLOATCONTROLPOINTVALUENORMALIZER_H

#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// Base of the curve normalizers that faders, knobs and meters use: a numeric
// raw value (Bool, Int32, Int64 or Float) between two raw ends maps onto a
// Float position between two normalized ends (0 and 1 unless set otherwise)
// along the curve of the subclass (MapFloatValue() / UnmapFloatValue()).
// Denormalized values take the type of the raw minimum. The base also
// answers the questions of stepping controls: the step, the center, the value
// one step away and the extreme values.
//
// Set-up (constructor, SetRanges(), step, center, quantum, decimals, value
// category) is finished before the normalizer is shared; afterwards it is
// only read.
class FloatControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   // Raw ends unset, normalized range 0..1 (so the float ends are 0 and 1).
   FloatControlPointValueNormalizer();

   // The given raw and normalized ends; step, center and quantum unset, no
   // rounding of denormalized values.
   FloatControlPointValueNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f);

   // Base archive: "fn_v" (raw minimum, raw maximum, step, center, quantum as
   // a value list), "fn_f" (the two normalized ends), "fn_msd" (decimals,
   // only when not 20).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   // The raw value as a position between the normalized ends (flags ignored);
   // an unset value for a raw value that is not Bool, Int32, Int64 or Float.
   // With a quantum set the raw value is first snapped to a multiple of it.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // A Float position back to a raw value of the raw minimum's type (flags
   // ignored); positions at or below 0 give the raw minimum, at or above 1 the
   // raw maximum. An unset value for a position that is not a Float, or when
   // the raw ends have no numeric type.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual tessel::uint32 CalculateChecksum() const override;

   // The curve: a fraction (t) of the raw float range to the fraction of the
   // normalized range.
   virtual float MapFloatValue(float t) const = 0;

   // The inverse of MapFloatValue().
   virtual float UnmapFloatValue(float u) const = 0;

   // The raw value one step up (up true) or down from (value), clamped to the
   // raw ends.
   virtual ControlPointValue GetAdjacentValueRaw(const ControlPointValue & value, bool up) const;

   // 1: the raw maximum; -1: the raw minimum; anything else: the center.
   virtual ControlPointValue GetExtremeValueRaw(int direction) const;

   // Stores the raw and normalized ends and computes the float ends from the
   // raw ones (Bool false 0 and true 1; a minimum of a non-numeric type gives
   // 0, a maximum 1).
   void SetRanges(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized, float maxNormalized);

   // The raw value as a float: Bool false/true give the float ends; B_ERROR
   // (and (ret) untouched) for a type other than Bool, Int32, Int64, Float.
   tessel::status_t ControlPointValueToFloat(const ControlPointValue & v, float & ret) const;

   // (x) as a raw value of the raw minimum's type: Bool true above 0.5,
   // integers rounded half away from zero. B_ERROR (and (ret) unset) when the
   // raw minimum has no numeric type.
   tessel::status_t FloatToControlPointValue(float x, ControlPointValue & ret) const;

   // The step when set; otherwise 1 (or -1, or 0) of the integer type for
   // integer ends, a hundredth of the range for Float ends, unset otherwise.
   ControlPointValue GetStepValueRaw() const;

   // The center when set; otherwise the denormalized midpoint of the
   // normalized range.
   ControlPointValue GetCenterValueRaw() const;

   void SetStepValueRaw(const ControlPointValue & step) {_stepValueRaw = step;}
   void SetCenterValueRaw(const ControlPointValue & center) {_centerValueRaw = center;}

   // When set, raw values are snapped to the nearest multiple of (quantum)
   // before they are normalized.
   void SetQuantumValueRaw(const ControlPointValue & quantum) {_quantumValueRaw = quantum;}

   // Decimal places kept by DenormalizeValue(); 20 or more (or a negative
   // number) means no rounding.
   void SetDecimalPlaces(tessel::int32 decimalPlaces);

   const ControlPointValue & GetMinValueRaw() const {return _minValueRaw;}
   const ControlPointValue & GetMaxValueRaw() const {return _maxValueRaw;}
   const ControlPointValue & GetQuantumValueRaw() const {return _quantumValueRaw;}
   float GetMinFloat() const {return _minFloat;}
   float GetMaxFloat() const {return _maxFloat;}
   float GetMinNormalized() const {return _minNormalized;}
   float GetMaxNormalized() const {return _maxNormalized;}
   tessel::int32 GetDecimalPlaces() const {return _decimalPlaces;}

protected:
   FloatControlPointValueNormalizer(const FloatControlPointValueNormalizer & rhs) = default;
   FloatControlPointValueNormalizer & operator=(const FloatControlPointValueNormalizer & rhs) = default;

   // The position fraction of (x) within the float ends, clamped to 0..1.
   float GetRawFraction(float x) const;

   // The fraction of (n) within the normalized ends, clamped to 0..1.
   float GetNormalizedFraction(float n) const;

private:
   ControlPointValue _minValueRaw;
   ControlPointValue _maxValueRaw;
   ControlPointValue _stepValueRaw;
   ControlPointValue _centerValueRaw;
   ControlPointValue _quantumValueRaw;
   float _minFloat;
   float _maxFloat;
   float _minNormalized;
   float _maxNormalized;
   tessel::int32 _decimalPlaces;
   float _roundingScale;
};

// The straight-line curve.
class LinearFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer
{
public:
   LinearFloatControlPointValueNormalizer() {/* empty */}
   LinearFloatControlPointValueNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f) : FloatControlPointValueNormalizer(minRaw, maxRaw, minNormalized, maxNormalized) {/* empty */}
   LinearFloatControlPointValueNormalizer(const LinearFloatControlPointValueNormalizer & rhs) = default;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_LINEAR_FLOAT;}
   virtual float MapFloatValue(float t) const override {return t;}
   virtual float UnmapFloatValue(float u) const override {return u;}
   virtual LinearFloatControlPointValueNormalizer * Clone() const override;
};

// The level curve for decibels: the position is a linear function of
// 10^(dB / scale) (scale 80 by default), 0 at the lower end and 1 at the
// upper end.
class LogarithmicFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer
{
public:
   // Scale 80, float range 0..1.
   LogarithmicFloatControlPointValueNormalizer();
   LogarithmicFloatControlPointValueNormalizer(float logScale, const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f);
   LogarithmicFloatControlPointValueNormalizer(const LogarithmicFloatControlPointValueNormalizer & rhs) = default;

   // The base archive plus "lf_ls" (the scale, only when not 80).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_LOGARITHMIC_FLOAT;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual float MapFloatValue(float t) const override;
   virtual float UnmapFloatValue(float u) const override;
   virtual LogarithmicFloatControlPointValueNormalizer * Clone() const override;

   // Recomputes the powers of the float ends; call after changing the ranges.
   void UpdateDerivedData();

   float GetLogScale() const {return _logScale;}

private:
   float _ln10;
   float _logScale;
   float _powMin;
   float _powMax;
};

// The exponential curve for frequencies and Q values: the position is the
// logarithm of the raw Float to a base chosen so the ends meet. The raw
// range must be positive. Raw values outside the range normalize to
// positions outside the normalized range (not clamped); denormalized values
// are clamped to the raw ends and always Floats. Quantum and decimals are not
// used.
class ExponentialFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer
{
public:
   ExponentialFloatControlPointValueNormalizer();
   ExponentialFloatControlPointValueNormalizer(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, float minNormalized = 0.0f, float maxNormalized = 1.0f);
   ExponentialFloatControlPointValueNormalizer(const ExponentialFloatControlPointValueNormalizer & rhs) = default;

   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_EXPONENTIAL_FLOAT;}

   // A Float raw value: 0 when at or below 0, else its position; unset for
   // any other type.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // A Float position to a Float raw value within the raw ends; unset for any
   // other type.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual float MapFloatValue(float t) const override {return t;}
   virtual float UnmapFloatValue(float u) const override {return u;}
   virtual ExponentialFloatControlPointValueNormalizer * Clone() const override;

   // Recomputes the base and offset of the curve from the current ranges.
   void CalculatePrecomputedValues();

   double GetBase() const {return _base;}
   double GetOffset() const {return _offset;}

private:
   double _base;
   double _offset;
   double _logBase;
};

// A curve sampled once into a table: built from another float curve
// normalizer (whose settings it copies) at (numSteps + 1) evenly spaced
// points, then answering from the table. Not archivable; checksum 0.
class TableLookupFloatControlPointValueNormalizer : public FloatControlPointValueNormalizer
{
public:
   TableLookupFloatControlPointValueNormalizer(const FloatControlPointValueNormalizer & source, tessel::int32 numSteps);
   TableLookupFloatControlPointValueNormalizer(const TableLookupFloatControlPointValueNormalizer & rhs);
   virtual ~TableLookupFloatControlPointValueNormalizer();

   TableLookupFloatControlPointValueNormalizer & operator=(const TableLookupFloatControlPointValueNormalizer &) = delete;

   // Both always B_ERROR, nothing touched.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_NOT_ARCHIVABLE;}
   virtual tessel::uint32 CalculateChecksum() const override {return 0;}
   virtual float MapFloatValue(float t) const override;
   virtual float UnmapFloatValue(float u) const override;
   virtual TableLookupFloatControlPointValueNormalizer * Clone() const override;

private:
   // The table entry for fraction (f) within the half starting at (first).
   float LookUp(tessel::uint32 first, float f) const;

   tessel::int32 _numSteps;
   float * _table;  // mapped curve at n+1 points, then the unmapped curve
};

} // namespace vexa

#endif
