#include "vexa/norm/ComparisonControlPointValueNormalizer.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"

namespace vexa {

using namespace tessel;

static const char * const COMPARISON_VALUES_FIELD   = "cc_v";
static const char * const COMPARISON_OPERATOR_FIELD = "cc_op";
static const char * const EQUALITY_VALUE_FIELD      = "eq_v";

static const uint32 FLATTENED_VALUE_TYPE_CODE = CONTROL_POINT_VALUE_TYPE_CODE;

bool ComparisonControlPointValueNormalizer :: Holds(const ControlPointValue & raw) const
{
   switch(_operator)
   {
      case COMPARISON_OP_EQUAL:            return (raw == _compareValue);
      case COMPARISON_OP_LESS:             return (raw < _compareValue);
      case COMPARISON_OP_LESS_OR_EQUAL:    return !(raw > _compareValue);
      case COMPARISON_OP_GREATER:          return (raw > _compareValue);
      case COMPARISON_OP_GREATER_OR_EQUAL: return !(raw < _compareValue);
      case COMPARISON_OP_NOT_EQUAL:        return (raw != _compareValue);
      default:                             return false;
   }
}

ControlPointValue ComparisonControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != _compareValue.GetValueType()) return Holds(raw.CoercedToType(_compareValue.GetValueType())) ? _trueNormalizedValue : _falseNormalizedValue;
   return Holds(raw) ? _trueNormalizedValue : _falseNormalizedValue;
}

ControlPointValue ComparisonControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   return ((normalized.GetValueType() == _falseNormalizedValue.GetValueType()) && (normalized == _falseNormalizedValue)) ? _falseRawValue : _trueRawValue;
}

uint32 ComparisonControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum()
        + _compareValue.CalculateChecksum() + _trueRawValue.CalculateChecksum() + _falseRawValue.CalculateChecksum()
        + _trueNormalizedValue.CalculateChecksum() + _falseNormalizedValue.CalculateChecksum()
        + static_cast<uint32>(_operator);
}

status_t ComparisonControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));

   const ControlPointValue * values[] = {&_compareValue, &_trueRawValue, &_falseRawValue, &_trueNormalizedValue, &_falseNormalizedValue};
   if (AddNormalizerValuesField(archive, COMPARISON_VALUES_FIELD, values, TARRAYITEMS(values)).IsError()) return B_ERROR;
   if ((_operator != COMPARISON_OP_EQUAL) && (archive.AddInt32(COMPARISON_OPERATOR_FIELD, _operator).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

status_t ComparisonControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   ControlPointValue * values[] = {&_compareValue, &_trueRawValue, &_falseRawValue, &_trueNormalizedValue, &_falseNormalizedValue};
   GetNormalizerValuesField(archive, COMPARISON_VALUES_FIELD, values, TARRAYITEMS(values));
   if (archive.FindInt32(COMPARISON_OPERATOR_FIELD, 0, _operator).IsError()) _operator = COMPARISON_OP_EQUAL;
   return B_NO_ERROR;
}

ComparisonControlPointValueNormalizer * ComparisonControlPointValueNormalizer :: Clone() const
{
   ComparisonControlPointValueNormalizer * ret = new (std::nothrow) ComparisonControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Equality

ControlPointValue EqualityControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   ControlPointValue ret;
   ret.SetValueBool(raw == _referenceValue);
   return ret;
}

ControlPointValue EqualityControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   return normalized.GetValueBool(false) ? _referenceValue : ControlPointValue();
}

uint32 EqualityControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + _referenceValue.CalculateChecksum();
}

status_t EqualityControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));

   const uint32 numBytes = _referenceValue.FlattenedSize();
   ByteBufferRef buf = GetByteBufferFromPool(numBytes);
   if (!buf) TRETURN_OUT_OF_MEMORY;
   _referenceValue.Flatten(buf->GetBuffer());
   return archive.AddData(EQUALITY_VALUE_FIELD, FLATTENED_VALUE_TYPE_CODE, buf->GetBuffer(), numBytes).IsOK() ? B_NO_ERROR : B_ERROR;
}

status_t EqualityControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   // A missing, wrongly typed or damaged field leaves no reference value.
   const void * data = nullptr;
   uint32 numBytes = 0;
   if ((archive.FindData(EQUALITY_VALUE_FIELD, FLATTENED_VALUE_TYPE_CODE, 0, &data, &numBytes).IsError()) || (_referenceValue.Unflatten(static_cast<const uint8 *>(data), numBytes).IsError())) _referenceValue.ChangeType(VALUE_TYPE_UNSET);
   return B_NO_ERROR;
}

EqualityControlPointValueNormalizer * EqualityControlPointValueNormalizer :: Clone() const
{
   EqualityControlPointValueNormalizer * ret = new (std::nothrow) EqualityControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
