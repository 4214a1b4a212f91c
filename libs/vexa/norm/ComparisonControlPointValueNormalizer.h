#ifndef VEXA_NORM_COMPARISONCONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_COMPARISONCONTROLPOINTVALUENORMALIZER_H

#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// Operators of the comparison normalizer: the comparison holds when the raw
// value is ... the compare value. Any other number never holds.
enum {
   COMPARISON_OP_EQUAL = 0,
   COMPARISON_OP_LESS,
   COMPARISON_OP_LESS_OR_EQUAL,
   COMPARISON_OP_GREATER,
   COMPARISON_OP_GREATER_OR_EQUAL,
   COMPARISON_OP_NOT_EQUAL,
   NUM_COMPARISON_OPS
};

// Turns a raw value into one of two normalized values by comparing it with a
// fixed value (equal, less, greater and their negations); denormalizing gives
// one of two raw values. A raw value of another type than the compare value
// is first converted to the compare value's type.
class ComparisonControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   // All values unset, operator COMPARISON_OP_EQUAL.
   ComparisonControlPointValueNormalizer() : _operator(COMPARISON_OP_EQUAL) {/* empty */}

   // Compares with (compareValue); the other values unset, operator equal.
   explicit ComparisonControlPointValueNormalizer(const ControlPointValue & compareValue) : _compareValue(compareValue), _operator(COMPARISON_OP_EQUAL) {/* empty */}

   ComparisonControlPointValueNormalizer(const ComparisonControlPointValueNormalizer & rhs) = default;

   // Set-up, before the normalizer is shared.
   void SetCompareValue(const ControlPointValue & v) {_compareValue = v;}
   void SetTrueRawValue(const ControlPointValue & v) {_trueRawValue = v;}
   void SetFalseRawValue(const ControlPointValue & v) {_falseRawValue = v;}
   void SetTrueNormalizedValue(const ControlPointValue & v) {_trueNormalizedValue = v;}
   void SetFalseNormalizedValue(const ControlPointValue & v) {_falseNormalizedValue = v;}
   void SetOperator(tessel::int32 op) {_operator = op;}

   const ControlPointValue & GetCompareValue() const {return _compareValue;}
   const ControlPointValue & GetTrueRawValue() const {return _trueRawValue;}
   const ControlPointValue & GetFalseRawValue() const {return _falseRawValue;}
   const ControlPointValue & GetTrueNormalizedValue() const {return _trueNormalizedValue;}
   const ControlPointValue & GetFalseNormalizedValue() const {return _falseNormalizedValue;}
   tessel::int32 GetOperator() const {return _operator;}

   // The true normalized value when the comparison holds, else the false one.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // The false raw value for the false normalized value, the true raw value
   // for anything else.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_COMPARISON;}
   virtual tessel::uint32 CalculateChecksum() const override;

   // "cc_v": the five values as a list; "cc_op": the operator, when not 0.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual ComparisonControlPointValueNormalizer * Clone() const override;

private:
   bool Holds(const ControlPointValue & raw) const;

   ControlPointValue _compareValue;
   ControlPointValue _trueRawValue;
   ControlPointValue _falseRawValue;
   ControlPointValue _trueNormalizedValue;
   ControlPointValue _falseNormalizedValue;
   tessel::int32 _operator;
};

// Tells whether a raw value equals a reference value: Bool true when it does,
// Bool false otherwise. Denormalizing true gives the reference value back;
// anything else gives an unset value.
class EqualityControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   EqualityControlPointValueNormalizer() {/* empty */}
   explicit EqualityControlPointValueNormalizer(const ControlPointValue & referenceValue) : _referenceValue(referenceValue) {/* empty */}
   EqualityControlPointValueNormalizer(const EqualityControlPointValueNormalizer & rhs) = default;

   const ControlPointValue & GetReferenceValue() const {return _referenceValue;}

   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_EQUALITY;}
   virtual tessel::uint32 CalculateChecksum() const override;

   // "eq_v": the reference value in flattened form.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual EqualityControlPointValueNormalizer * Clone() const override;

private:
   ControlPointValue _referenceValue;
};

} // namespace vexa

#endif
