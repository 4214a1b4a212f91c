#include "tessel/regex/NumericQueryFilter.h"

#include <type_traits>

#include "tessel/message/Message.h"

namespace tessel {

namespace {

// Integers combine bitwise; the complementing operators invert all bits.
template <typename T> T MaskValue(uint8 maskOp, T v, T m)
{
   static_assert(std::is_integral<T>::value, "bitwise masks are for integers");
   switch(maskOp)
   {
      case MASK_OP_AND:  return static_cast<T>(v & m);
      case MASK_OP_OR:   return static_cast<T>(v | m);
      case MASK_OP_XOR:  return static_cast<T>(v ^ m);
      case MASK_OP_NAND: return static_cast<T>(~(v & m));
      case MASK_OP_NOR:  return static_cast<T>(~(v | m));
      case MASK_OP_XNOR: return static_cast<T>(~(v ^ m));
      default:           return v;
   }
}

// Truth values combine logically.
bool MaskValue(uint8 maskOp, bool b, bool k)
{
   switch(maskOp)
   {
      case MASK_OP_AND:  return b && k;
      case MASK_OP_OR:   return b || k;
      case MASK_OP_XOR:  return b != k;
      case MASK_OP_NAND: return !(b && k);
      case MASK_OP_NOR:  return !(b || k);
      case MASK_OP_XNOR: return b == k;
      default:           return b;
   }
}

// Floating-point and geometric values have no bitwise form: any mask
// operator makes the tested value zero.
float  MaskValue(uint8 maskOp, float v, float)   {return (maskOp == MASK_OP_NONE) ? v : 0.0f;}
double MaskValue(uint8 maskOp, double v, double) {return (maskOp == MASK_OP_NONE) ? v : 0.0;}
Point  MaskValue(uint8 maskOp, const Point & v, const Point &) {return (maskOp == MASK_OP_NONE) ? v : Point();}
Rect   MaskValue(uint8 maskOp, const Rect & v, const Rect &)   {return (maskOp == MASK_OP_NONE) ? v : Rect(0.0f, 0.0f, 0.0f, 0.0f);}

template <typename T> bool CompareValues(uint8 op, const T & a, const T & b)
{
   switch(op)
   {
      case QUERY_OP_EQUAL:            return a == b;
      case QUERY_OP_LESS:             return a < b;
      case QUERY_OP_GREATER:          return a > b;
      case QUERY_OP_LESS_OR_EQUAL:    return a <= b;
      case QUERY_OP_GREATER_OR_EQUAL: return a >= b;
      case QUERY_OP_NOT_EQUAL:        return a != b;
      default:                        return false;
   }
}

// Lexicographic order of (ax, ay) against (bx, by), x first. The x values
// are tied when neither is below the other, so a NaN x defers to y.
bool ComparePairs(uint8 op, float ax, float ay, float bx, float by)
{
   const bool xTied = (!(ax < bx)) && (!(ax > bx));
   switch(op)
   {
      case QUERY_OP_EQUAL:            return (ax == bx) && (ay == by);
      case QUERY_OP_LESS:             return (ax < bx) || ((xTied) && (ay < by));
      case QUERY_OP_GREATER:          return (ax > bx) || ((xTied) && (ay > by));
      case QUERY_OP_LESS_OR_EQUAL:    return (ax < bx) || ((xTied) && (!(ay > by)));
      case QUERY_OP_GREATER_OR_EQUAL: return (ax > bx) || ((xTied) && (!(ay < by)));
      case QUERY_OP_NOT_EQUAL:        return !((ax == bx) && (ay == by));
      default:                        return false;
   }
}

bool CompareValues(uint8 op, const Point & a, const Point & b) {return ComparePairs(op, a.x(), a.y(), b.x(), b.y());}

// A rectangle compares by its (left, top) corner only.
bool CompareValues(uint8 op, const Rect & a, const Rect & b) {return ComparePairs(op, a.left(), a.top(), b.left(), b.top());}

// Copies one item of exactly sizeof(T) bytes out of a message, whose
// in-memory items need not be aligned for T.
template <typename T> bool ReadItem(const void * data, uint32 numBytes, T & out)
{
   if ((data == nullptr) || (numBytes != sizeof(T))) return false;
   memcpy(&out, data, sizeof(T));
   return true;
}

// A bool is read through its byte, so that a byte other than 0 or 1 counts
// as true instead of making an invalid bool.
bool ReadItem(const void * data, uint32 numBytes, bool & out)
{
   if ((data == nullptr) || (numBytes != 1)) return false;
   out = (*static_cast<const uint8 *>(data) != 0);
   return true;
}

// Item (index) of (fieldName) as one value of (typeCode): FindData()'s error
// when there is no such item, B_BAD_DATA when it does not hold exactly one T.
template <typename T> status_t FindItem(const Message & msg, const String & fieldName, uint32 typeCode, uint32 index, T & out)
{
   const void * data;
   uint32 numBytes = 0;
   TRETURN_ON_ERROR(msg.FindData(fieldName, typeCode, index, &data, &numBytes));
   return ReadItem(data, numBytes, out) ? B_NO_ERROR : B_BAD_DATA;
}

} // namespace

template <typename T, uint32 DataTypeCode, uint32 FilterTypeCode>
status_t NumericQueryFilter<T, DataTypeCode, FilterTypeCode>::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(ValueQueryFilter::SaveToArchive(archive));
   if (_op != QUERY_OP_EQUAL) TRETURN_ON_ERROR(archive.AddInt8("op", static_cast<int8>(_op)));
   if (_maskOp != MASK_OP_NONE) TRETURN_ON_ERROR(archive.AddInt8("mop", static_cast<int8>(_maskOp)));
   TRETURN_ON_ERROR(archive.AddData("val", DataTypeCode, &_value, sizeof(T)));
   TRETURN_ON_ERROR(archive.AddData("msk", DataTypeCode, &_mask, sizeof(T)));
   if (_assumeDefault) TRETURN_ON_ERROR(archive.AddData("val", DataTypeCode, &_default, sizeof(T)));
   return B_NO_ERROR;
}

template <typename T, uint32 DataTypeCode, uint32 FilterTypeCode>
status_t NumericQueryFilter<T, DataTypeCode, FilterTypeCode>::SetFromArchive(const Message & archive)
{
   _assumeDefault = false;
   TRETURN_ON_ERROR(ValueQueryFilter::SetFromArchive(archive));

   T value;
   TRETURN_ON_ERROR(FindItem(archive, "val", DataTypeCode, 0, value));

   int8 op;
   _op = archive.FindInt8("op", 0, op).IsOK() ? static_cast<uint8>(op) : static_cast<uint8>(QUERY_OP_EQUAL);
   _value = value;
   _maskOp = archive.FindInt8("mop", 0, op).IsOK() ? static_cast<uint8>(op) : static_cast<uint8>(MASK_OP_NONE);

   T mask;
   _mask = FindItem(archive, "msk", DataTypeCode, 0, mask).IsOK() ? mask : ZeroValue();

   T def;
   if (FindItem(archive, "val", DataTypeCode, 1, def).IsOK())
   {
      _default = def;
      _assumeDefault = true;
   }
   else _default = ZeroValue();

   return B_NO_ERROR;
}

template <typename T, uint32 DataTypeCode, uint32 FilterTypeCode>
bool NumericQueryFilter<T, DataTypeCode, FilterTypeCode>::MatchesItem(const T & item) const
{
   return CompareValues(_op, MaskValue(_maskOp, item, _mask), _value);
}

template <typename T, uint32 DataTypeCode, uint32 FilterTypeCode>
bool NumericQueryFilter<T, DataTypeCode, FilterTypeCode>::Matches(ConstRef<Message> & msg, const DataNode * /*node*/) const
{
   const Message * m = msg.GetObjectPointer();
   T item;
   if ((m) && (FindItem(*m, GetFieldName(), DataTypeCode, GetIndex(), item).IsOK())) return MatchesItem(item);
   return MatchesMissingItem();
}

bool ChildCountQueryFilter::Matches(ConstRef<Message> & /*msg*/, const DataNode * node) const
{
   // The count is the only item of an int32 field named "", so any other
   // field name or index finds nothing.
   if ((GetFieldName().IsEmpty()) && (GetIndex() == 0)) return MatchesItem(static_cast<int32>(node ? GetDataNodeChildCount(node) : 0));
   return MatchesMissingItem();
}

template class NumericQueryFilter<bool,   B_BOOL_TYPE,   QUERY_FILTER_TYPE_BOOL>;
template class NumericQueryFilter<double, B_DOUBLE_TYPE, QUERY_FILTER_TYPE_DOUBLE>;
template class NumericQueryFilter<float,  B_FLOAT_TYPE,  QUERY_FILTER_TYPE_FLOAT>;
template class NumericQueryFilter<int64,  B_INT64_TYPE,  QUERY_FILTER_TYPE_INT64>;
template class NumericQueryFilter<int32,  B_INT32_TYPE,  QUERY_FILTER_TYPE_INT32>;
template class NumericQueryFilter<int16,  B_INT16_TYPE,  QUERY_FILTER_TYPE_INT16>;
template class NumericQueryFilter<int8,   B_INT8_TYPE,   QUERY_FILTER_TYPE_INT8>;
template class NumericQueryFilter<Point,  B_POINT_TYPE,  QUERY_FILTER_TYPE_POINT>;
template class NumericQueryFilter<Rect,   B_RECT_TYPE,   QUERY_FILTER_TYPE_RECT>;
template class NumericQueryFilter<int32,  B_INT32_TYPE,  QUERY_FILTER_TYPE_CHILDCOUNT>;

} // namespace tessel
