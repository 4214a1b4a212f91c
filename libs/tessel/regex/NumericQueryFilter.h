#ifndef TESSEL_REGEX_NUMERICQUERYFILTER_H
#define TESSEL_REGEX_NUMERICQUERYFILTER_H

#include "tessel/regex/QueryFilter.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"

namespace tessel {

// The value a numeric filter starts with and uses for a missing mask: zero,
// and for a rectangle the one with all four edges at zero.
template <typename T> inline T GetNumericQueryFilterZero() {return T();}
template <> inline Rect GetNumericQueryFilterZero<Rect>() {return Rect(0.0f, 0.0f, 0.0f, 0.0f);}

// Compares one item of a numeric field with a value. The item (or, when the
// message lacks it and an assumed default is set, that default) is first
// combined with the mask by the mask operator (MASK_OP_*), then compared
// with the value by the operator (QUERY_OP_EQUAL to QUERY_OP_NOT_EQUAL), the
// item on the left. Integers combine bitwise and compare signed; bool
// combines logically; float, double, Point and Rect are replaced by zero
// under any mask operator and compare by IEEE rules, points and rectangles
// lexicographically on (x, y) or (left, top).
//
// T is the value type, DataTypeCode the message type of the examined field
// and of the archived value, FilterTypeCode the filter's own type code.
template <typename T, uint32 DataTypeCode, uint32 FilterTypeCode>
class NumericQueryFilter : public ValueQueryFilter
{
public:
   NumericQueryFilter() : _value(ZeroValue()), _mask(ZeroValue()), _op(QUERY_OP_EQUAL), _maskOp(MASK_OP_NONE), _assumeDefault(false), _default(ZeroValue()) {/* empty */}

   // Tests item (index) of (fieldName) with (op) against (value); no mask
   // and no assumed default.
   NumericQueryFilter(const String & fieldName, uint8 op, const T & value, uint32 index = 0)
      : ValueQueryFilter(fieldName, index), _value(value), _mask(ZeroValue()), _op(op), _maskOp(MASK_OP_NONE), _assumeDefault(false), _default(ZeroValue()) {/* empty */}

   // Writes "fn", "idx", then "op" and "mop" when not 0, "val" and "msk" as
   // one item each of the field type, and the assumed default, when set, as
   // a second "val" item.
   virtual status_t SaveToArchive(Message & archive) const override;

   // Reads the fields SaveToArchive() writes. "val" is required and must
   // hold exactly one value's bytes (else B_BAD_DATA); the others default
   // to 0 and to no assumed default.
   virtual status_t SetFromArchive(const Message & archive) override;

   virtual uint32 TypeCode() const override {return FilterTypeCode;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetValue(const T & value) {_value = value;}
   const T & GetValue() const {return _value;}
   void SetOperator(uint8 op) {_op = op;}
   uint8 GetOperator() const {return _op;}

   // Sets the mask operator (MASK_OP_*) and its operand.
   void SetMask(uint8 maskOp, const T & mask) {_maskOp = maskOp; _mask = mask;}
   uint8 GetMaskOperator() const {return _maskOp;}
   const T & GetMask() const {return _mask;}

   // A message without the item is tested as if it held (value).
   void SetAssumedDefault(const T & value) {_default = value; _assumeDefault = true;}
   void UnsetAssumedDefault() {_default = ZeroValue(); _assumeDefault = false;}
   bool IsAssumedDefaultSet() const {return _assumeDefault;}
   const T & GetAssumedDefault() const {return _default;}

protected:
   // The verdict on (item) when it is the tested value.
   bool MatchesItem(const T & item) const;

   // The verdict when the tested item is missing: the assumed default's, or false.
   bool MatchesMissingItem() const {return _assumeDefault ? MatchesItem(_default) : false;}

private:
   static T ZeroValue() {return GetNumericQueryFilterZero<T>();}

   T _value;
   T _mask;
   uint8 _op;
   uint8 _maskOp;
   bool _assumeDefault;
   T _default;
};

typedef NumericQueryFilter<bool,    B_BOOL_TYPE,   QUERY_FILTER_TYPE_BOOL>   BoolQueryFilter;
typedef NumericQueryFilter<double,  B_DOUBLE_TYPE, QUERY_FILTER_TYPE_DOUBLE> DoubleQueryFilter;
typedef NumericQueryFilter<float,   B_FLOAT_TYPE,  QUERY_FILTER_TYPE_FLOAT>  FloatQueryFilter;
typedef NumericQueryFilter<int64,   B_INT64_TYPE,  QUERY_FILTER_TYPE_INT64>  Int64QueryFilter;
typedef NumericQueryFilter<int32,   B_INT32_TYPE,  QUERY_FILTER_TYPE_INT32>  Int32QueryFilter;
typedef NumericQueryFilter<int16,   B_INT16_TYPE,  QUERY_FILTER_TYPE_INT16>  Int16QueryFilter;
typedef NumericQueryFilter<int8,    B_INT8_TYPE,   QUERY_FILTER_TYPE_INT8>   Int8QueryFilter;
typedef NumericQueryFilter<Point,   B_POINT_TYPE,  QUERY_FILTER_TYPE_POINT>  PointQueryFilter;
typedef NumericQueryFilter<Rect,    B_RECT_TYPE,   QUERY_FILTER_TYPE_RECT>   RectQueryFilter;

extern template class NumericQueryFilter<bool,   B_BOOL_TYPE,   QUERY_FILTER_TYPE_BOOL>;
extern template class NumericQueryFilter<double, B_DOUBLE_TYPE, QUERY_FILTER_TYPE_DOUBLE>;
extern template class NumericQueryFilter<float,  B_FLOAT_TYPE,  QUERY_FILTER_TYPE_FLOAT>;
extern template class NumericQueryFilter<int64,  B_INT64_TYPE,  QUERY_FILTER_TYPE_INT64>;
extern template class NumericQueryFilter<int32,  B_INT32_TYPE,  QUERY_FILTER_TYPE_INT32>;
extern template class NumericQueryFilter<int16,  B_INT16_TYPE,  QUERY_FILTER_TYPE_INT16>;
extern template class NumericQueryFilter<int8,   B_INT8_TYPE,   QUERY_FILTER_TYPE_INT8>;
extern template class NumericQueryFilter<Point,  B_POINT_TYPE,  QUERY_FILTER_TYPE_POINT>;
extern template class NumericQueryFilter<Rect,   B_RECT_TYPE,   QUERY_FILTER_TYPE_RECT>;
extern template class NumericQueryFilter<int32,  B_INT32_TYPE,  QUERY_FILTER_TYPE_CHILDCOUNT>;

// Tests the number of children of the database node that holds the message
// (0 without a node) by the int32 numeric rule; the message itself is not
// looked at. The count stands in an int32 field named by the empty string,
// so with its default empty field name and index 0 the filter tests it.
class ChildCountQueryFilter : public NumericQueryFilter<int32, B_INT32_TYPE, QUERY_FILTER_TYPE_CHILDCOUNT>
{
public:
   ChildCountQueryFilter() {/* empty */}
   ChildCountQueryFilter(uint8 op, int32 value) : NumericQueryFilter<int32, B_INT32_TYPE, QUERY_FILTER_TYPE_CHILDCOUNT>(String(), op, value, 0) {/* empty */}

   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;
};

} // namespace tessel

#endif
