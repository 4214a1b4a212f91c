#include "tessel/message/MessageField.h"

#include <new>
#include <typeinfo>

#include "tessel/message/Message.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/message/MessageDataArrays.h"
#include "tessel/util/ByteBuffer.h"

namespace tessel {
namespace tessel_message_imp {

uint8 MessageField::GetValueKindForTypeCode(uint32 typeCode)
{
   switch (typeCode)
   {
      case B_BOOL_TYPE:    return VALUE_KIND_BOOL;
      case B_DOUBLE_TYPE:  return VALUE_KIND_DOUBLE;
      case B_FLOAT_TYPE:   return VALUE_KIND_FLOAT;
      case B_INT8_TYPE:    return VALUE_KIND_INT8;
      case B_INT16_TYPE:   return VALUE_KIND_INT16;
      case B_INT32_TYPE:   return VALUE_KIND_INT32;
      case B_INT64_TYPE:   return VALUE_KIND_INT64;
      case B_POINTER_TYPE: return VALUE_KIND_POINTER;
      case B_POINT_TYPE:   return VALUE_KIND_POINT;
      case B_RECT_TYPE:    return VALUE_KIND_RECT;
      case B_STRING_TYPE:  return VALUE_KIND_STRING;
      default:             return VALUE_KIND_REF;
   }
}

bool MessageField::IsFixedSizeTypeCode(uint32 typeCode)
{
   return GetFlatItemSizeForTypeCode(typeCode) > 0;
}

uint32 MessageField::GetFlatItemSizeForTypeCode(uint32 typeCode)
{
   switch (typeCode)
   {
      case B_BOOL_TYPE: case B_INT8_TYPE:                                     return 1;
      case B_INT16_TYPE:                                                      return 2;
      case B_INT32_TYPE: case B_FLOAT_TYPE:                                   return 4;
      case B_INT64_TYPE: case B_DOUBLE_TYPE: case B_POINT_TYPE: case B_POINTER_TYPE: return 8;
      case B_RECT_TYPE:                                                       return 16;
      default:                                                                return 0;
   }
}

MessageField & MessageField::operator=(MessageField && rhs) noexcept
{
   if (this != &rhs)
   {
      Clear();
      _typeCode = rhs._typeCode;
      ChangeType(rhs._kind);
      switch (_kind)
      {
         case VALUE_KIND_NONE:   break;
         case VALUE_KIND_STRING: _value._string = std::move(rhs._value._string); break;
         case VALUE_KIND_REF:    _value._ref    = std::move(rhs._value._ref);    break;
         default:                CopyInlineValueFrom(rhs);                        break;
      }
      _state = rhs._state;
      rhs.Clear();
   }
   return *this;
}

MessageField & MessageField::operator=(const MessageField & rhs)
{
   if (this != &rhs)
   {
      Clear();
      _typeCode = rhs._typeCode;
      if (rhs._state != FIELD_STATE_EMPTY)
      {
         ChangeType(rhs._kind);
         CopyInlineValueFrom(rhs);
         _state = rhs._state;
      }
   }
   return *this;
}

void MessageField::CopyInlineValueFrom(const MessageField & rhs)
{
   switch (_kind)
   {
      case VALUE_KIND_BOOL:    _value._bool    = rhs._value._bool;    break;
      case VALUE_KIND_DOUBLE:  _value._double  = rhs._value._double;  break;
      case VALUE_KIND_FLOAT:   _value._float   = rhs._value._float;   break;
      case VALUE_KIND_INT8:    _value._int8    = rhs._value._int8;    break;
      case VALUE_KIND_INT16:   _value._int16   = rhs._value._int16;   break;
      case VALUE_KIND_INT32:   _value._int32   = rhs._value._int32;   break;
      case VALUE_KIND_INT64:   _value._int64   = rhs._value._int64;   break;
      case VALUE_KIND_POINTER: _value._pointer = rhs._value._pointer; break;
      case VALUE_KIND_POINT:   _value._point   = rhs._value._point;   break;
      case VALUE_KIND_RECT:    _value._rect    = rhs._value._rect;    break;
      case VALUE_KIND_STRING:  _value._string  = rhs._value._string;  break;
      case VALUE_KIND_REF:     _value._ref     = rhs._value._ref;     break;
      default:                                                        break;
   }
}

void MessageField::ChangeType(uint8 newKind)
{
   if (newKind == _kind) return;

   switch (_kind)
   {
      case VALUE_KIND_STRING: _value._string.~String();            break;
      case VALUE_KIND_REF:    _value._ref.~Ref<RefCountable>();    break;
      default:                                                     break;
   }

   _kind = newKind;
   switch (_kind)
   {
      case VALUE_KIND_POINT:  new (&_value._point) Point();              break;
      case VALUE_KIND_RECT:   new (&_value._rect) Rect();                break;
      case VALUE_KIND_STRING: new (&_value._string) String();            break;
      case VALUE_KIND_REF:    new (&_value._ref) Ref<RefCountable>();    break;
      default:                                                           break;   // plain numbers are written right after
   }
}

// ---------------------------------------------------------------- forwarding

uint32 MessageField::GetNumItems() const
{
   switch (_state)
   {
      case FIELD_STATE_INLINE: return 1;
      case FIELD_STATE_ARRAY:  return GetArray()->GetNumItems();
      default:                 return 0;
   }
}

status_t MessageField::AddDataItem(const void * item, uint32 numBytes)
{
   AbstractDataArray * a = GetArray();
   return a ? a->AddDataItem(item, numBytes) : SingleAddDataItem(item, numBytes);
}

status_t MessageField::PrependDataItem(const void * item, uint32 numBytes)
{
   AbstractDataArray * a = GetArray();
   return a ? a->PrependDataItem(item, numBytes) : SinglePrependDataItem(item, numBytes);
}

status_t MessageField::RemoveDataItem(uint32 index)
{
   AbstractDataArray * a = GetArray();
   return a ? a->RemoveDataItem(index) : SingleRemoveDataItem(index);
}

status_t MessageField::FindDataItem(uint32 index, const void ** itemOut) const
{
   const AbstractDataArray * a = GetArray();
   return a ? a->FindDataItem(index, itemOut) : SingleFindDataItem(index, itemOut);
}

status_t MessageField::ReplaceDataItem(uint32 index, const void * item, uint32 numBytes)
{
   AbstractDataArray * a = GetArray();
   return a ? a->ReplaceDataItem(index, item, numBytes) : SingleReplaceDataItem(index, item, numBytes);
}

uint32 MessageField::GetItemSize(uint32 index) const
{
   const AbstractDataArray * a = GetArray();
   return a ? a->GetItemSize(index) : SingleGetItemSize(index);
}

uint32 MessageField::FlattenedSize() const
{
   const AbstractDataArray * a = GetArray();
   return a ? a->FlattenedSize() : SingleFlattenedSize();
}

void MessageField::Flatten(uint8 * buffer) const
{
   const AbstractDataArray * a = GetArray();
   if (a) a->Flatten(buffer);
     else SingleFlatten(buffer);
}

uint32 MessageField::CalculateChecksum(bool includeUnflattenable) const
{
   const AbstractDataArray * a = GetArray();
   return a ? a->CalculateChecksum(includeUnflattenable) : SingleCalculateChecksum(includeUnflattenable);
}

bool MessageField::ElementsAreFixedSize() const
{
   const AbstractDataArray * a = GetArray();
   return a ? a->ElementsAreFixedSize() : SingleElementsAreFixedSize();
}

bool MessageField::IsFlattenable() const
{
   const AbstractDataArray * a = GetArray();
   return a ? a->IsFlattenable() : SingleIsFlattenable();
}

void MessageField::AddToString(String & s, uint32 depthLimit, int indentDepth) const
{
   const AbstractDataArray * a = GetArray();
   if (a) a->AddToString(s, depthLimit, indentDepth);
     else SingleAddToString(s, depthLimit, indentDepth);
}

// ---------------------------------------------------------------- single items

void MessageField::SingleSetValue(const void * value, uint32 /*numBytes*/)
{
   ChangeType(GetValueKindForTypeCode(_typeCode));
   switch (_kind)
   {
      case VALUE_KIND_BOOL:    _value._bool    = value ? *static_cast<const bool *>(value)   : false;   break;
      case VALUE_KIND_DOUBLE:  _value._double  = value ? *static_cast<const double *>(value) : 0.0;     break;
      case VALUE_KIND_FLOAT:   _value._float   = value ? *static_cast<const float *>(value)  : 0.0f;    break;
      case VALUE_KIND_INT8:    _value._int8    = value ? *static_cast<const int8 *>(value)   : 0;       break;
      case VALUE_KIND_INT16:   _value._int16   = value ? *static_cast<const int16 *>(value)  : 0;       break;
      case VALUE_KIND_INT32:   _value._int32   = value ? *static_cast<const int32 *>(value)  : 0;       break;
      case VALUE_KIND_INT64:   _value._int64   = value ? *static_cast<const int64 *>(value)  : 0;       break;
      case VALUE_KIND_POINTER: _value._pointer = value ? *static_cast<void * const *>(value) : nullptr; break;
      case VALUE_KIND_POINT:   _value._point   = value ? *static_cast<const Point *>(value)  : Point(); break;
      case VALUE_KIND_RECT:    _value._rect    = value ? *static_cast<const Rect *>(value)   : Rect();  break;

      case VALUE_KIND_STRING:
         if (value) _value._string = *static_cast<const String *>(value);
               else _value._string.Clear();
      break;

      case VALUE_KIND_REF:
         if (_typeCode == B_MESSAGE_TYPE) _value._ref = Ref<RefCountable>(value ? *static_cast<const MessageRef *>(value) : GetMessageFromPool());
         else if (value)
         {
            if (_typeCode == B_TAG_TYPE) _value._ref = *static_cast<const Ref<RefCountable> *>(value);
                                    else _value._ref = Ref<RefCountable>(*static_cast<const Ref<FlatCountable> *>(value));
         }
      break;

      default:
      break;
   }
   _state = FIELD_STATE_INLINE;
}

status_t MessageField::AddInlineItemToArray(AbstractDataArray & array) const
{
   switch (_kind)
   {
      case VALUE_KIND_BOOL:    return array.AddDataItem(&_value._bool,    sizeof(_value._bool));
      case VALUE_KIND_DOUBLE:  return array.AddDataItem(&_value._double,  sizeof(_value._double));
      case VALUE_KIND_FLOAT:   return array.AddDataItem(&_value._float,   sizeof(_value._float));
      case VALUE_KIND_INT8:    return array.AddDataItem(&_value._int8,    sizeof(_value._int8));
      case VALUE_KIND_INT16:   return array.AddDataItem(&_value._int16,   sizeof(_value._int16));
      case VALUE_KIND_INT32:   return array.AddDataItem(&_value._int32,   sizeof(_value._int32));
      case VALUE_KIND_INT64:   return array.AddDataItem(&_value._int64,   sizeof(_value._int64));
      case VALUE_KIND_POINTER: return array.AddDataItem(&_value._pointer, sizeof(_value._pointer));
      case VALUE_KIND_POINT:   return array.AddDataItem(&_value._point,   sizeof(_value._point));
      case VALUE_KIND_RECT:    return array.AddDataItem(&_value._rect,    sizeof(_value._rect));
      case VALUE_KIND_STRING:  return array.AddDataItem(&_value._string,  sizeof(_value._string));

      case VALUE_KIND_REF:
      {
         RefCountable * obj = _value._ref.GetObjectPointer();
         const bool counting = _value._ref.IsCounting();
         if (_typeCode == B_MESSAGE_TYPE)
         {
            const MessageRef msgRef(static_cast<Message *>(obj), counting);
            return array.AddDataItem(&msgRef, sizeof(msgRef));
         }
         if (_typeCode == B_TAG_TYPE) return array.AddDataItem(&_value._ref, sizeof(_value._ref));

         const Ref<FlatCountable> flatRef(static_cast<FlatCountable *>(obj), counting);
         return array.AddDataItem(&flatRef, sizeof(flatRef));
      }

      default:
         return B_BAD_ARGUMENT;
   }
}

status_t MessageField::SingleInsertDataItem(const void * item, uint32 numBytes, bool prepend)
{
   if (_state == FIELD_STATE_EMPTY)
   {
      SingleSetValue(item, numBytes);
      return B_NO_ERROR;
   }

   AbstractDataArrayRef array = CreateDataArray(_typeCode);
   if ((!array) || (AddInlineItemToArray(*array).IsError())) return B_OUT_OF_MEMORY;
   if ((prepend ? array->PrependDataItem(item, numBytes) : array->AddDataItem(item, numBytes)).IsError()) return B_OUT_OF_MEMORY;

   SetArray(array);
   return B_NO_ERROR;
}

void MessageField::SetArray(const AbstractDataArrayRef & array)
{
   ChangeType(VALUE_KIND_REF);
   _value._ref = Ref<RefCountable>(array);
   _state = FIELD_STATE_ARRAY;
}

status_t MessageField::SingleRemoveDataItem(uint32 index)
{
   if ((_state != FIELD_STATE_INLINE) || (index != 0)) return B_BAD_ARGUMENT;
   Clear();
   return B_NO_ERROR;
}

status_t MessageField::SingleFindDataItem(uint32 index, const void ** itemOut) const
{
   if ((_state != FIELD_STATE_INLINE) || (index != 0)) return B_BAD_ARGUMENT;
   *itemOut = &_value;
   return B_NO_ERROR;
}

status_t MessageField::SingleReplaceDataItem(uint32 index, const void * item, uint32 numBytes)
{
   if ((_state != FIELD_STATE_INLINE) || (index != 0)) return B_BAD_ARGUMENT;
   SingleSetValue(item, numBytes);
   return B_NO_ERROR;
}

const Flattenable * MessageField::GetInlineFlattenable() const
{
   if (_kind != VALUE_KIND_REF) return nullptr;

   // Nearly always a nested Message: known by its exact type, it needs no
   // search of the class graph (sizes and flattens ask this for every item).
   const RefCountable * obj = _value._ref.GetObjectPointer();
   if ((obj) && (typeid(*obj) == typeid(Message))) return static_cast<const Message *>(obj);
   return dynamic_cast<const Flattenable *>(obj);
}

uint32 MessageField::SingleGetItemSize(uint32 index) const
{
   if ((_state != FIELD_STATE_INLINE) || (index != 0)) return 0;
   if (_kind == VALUE_KIND_STRING) return _value._string.Length() + 1;
   if (_kind == VALUE_KIND_REF)
   {
      const Flattenable * f = GetInlineFlattenable();
      return f ? f->FlattenedSize() : 0;
   }
   return GetFlatItemSizeForTypeCode(_typeCode);
}

uint32 MessageField::SingleFlattenedSize() const
{
   switch (_typeCode)
   {
      case B_TAG_TYPE:     return 0;   // never written
      case B_POINTER_TYPE: return (_state == FIELD_STATE_INLINE) ? sizeof(void *) : 0;   // never written by Messages; sized as a pointer array is
      case B_STRING_TYPE:  return (_state == FIELD_STATE_INLINE) ? (_value._string.Length() + 9) : 4;
      case B_MESSAGE_TYPE: return (_state == FIELD_STATE_INLINE) ? (4 + SingleGetItemSize(0)) : 0;
      default:
         if (IsFixedSizeTypeCode(_typeCode)) return (_state == FIELD_STATE_INLINE) ? GetFlatItemSizeForTypeCode(_typeCode) : 0;
         return (_state == FIELD_STATE_INLINE) ? (8 + SingleGetItemSize(0)) : 4;
   }
}

void MessageField::SingleFlatten(uint8 * buffer) const
{
   if (_typeCode == B_TAG_TYPE) return;

   if (_state != FIELD_STATE_INLINE)
   {
      // Strings and raw data announce their (zero) item count; others write nothing.
      if (SingleFlattenedSize() == 4) WriteLittleEndianUint32(buffer, 0);
      return;
   }

   switch (_kind)
   {
      case VALUE_KIND_NONE:
      break;

      case VALUE_KIND_STRING:
      {
         const uint32 itemSize = _value._string.Length() + 1;
         WriteLittleEndianUint32(buffer, 1);
         WriteLittleEndianUint32(buffer + 4, itemSize);
         memcpy(buffer + 8, _value._string.Cstr(), itemSize);   // the characters and their NUL
      }
      break;

      case VALUE_KIND_REF:
      {
         // A null object item (only possible when no Message could be had) is
         // written as a size of 0, keeping the output as long as announced.
         const Flattenable * f = GetInlineFlattenable();
         const uint32 itemSize = f ? f->FlattenedSize() : 0;
         if (_typeCode != B_MESSAGE_TYPE) {WriteLittleEndianUint32(buffer, 1); buffer += 4;}
         WriteLittleEndianUint32(buffer, itemSize);
         if (f) f->Flatten(buffer + 4);
      }
      break;

      default:   // the value kinds: our holder is the item in memory
         FlattenFixedSizeItem(_typeCode, &_value, buffer);
      break;
   }
}

void MessageField::FlattenFixedSizeItem(uint32 typeCode, const void * item, uint8 * out)
{
   switch (typeCode)
   {
      case B_BOOL_TYPE:    out[0] = *static_cast<const bool *>(item) ? 1 : 0;              break;
      case B_INT8_TYPE:    out[0] = static_cast<uint8>(*static_cast<const int8 *>(item));   break;
      case B_INT16_TYPE:   CopyLittleEndianItems(out, item, 1, 2);                         break;
      case B_INT32_TYPE:   case B_FLOAT_TYPE:  CopyLittleEndianItems(out, item, 1, 4);     break;
      case B_INT64_TYPE:   case B_DOUBLE_TYPE: CopyLittleEndianItems(out, item, 1, 8);     break;
      case B_POINTER_TYPE: CopyLittleEndianItems(out, item, 1, sizeof(void *));            break;
      case B_POINT_TYPE:   WriteFlatItem(out, *static_cast<const Point *>(item));          break;
      case B_RECT_TYPE:    WriteFlatItem(out, *static_cast<const Rect *>(item));           break;
      default:                                                                             break;
   }
}

// Checks the header of a string or object field's data holding one item (a
// count of 1, then the item's size, then exactly that many bytes) and hands
// out the item's size. "Bad Data" when not even the count is there, "Logic
// Error" for any other disagreement.
static status_t ReadOneItemHeader(const uint8 * data, uint32 numBytes, uint32 & itemSizeOut)
{
   if (numBytes < 4) return B_BAD_DATA;
   itemSizeOut = (numBytes >= 8) ? ReadLittleEndianUint32(data + 4) : 0;
   if ((ReadLittleEndianUint32(data) != 1) || (numBytes < 8) || (numBytes - 8 != itemSizeOut)) return B_LOGIC_ERROR;
   return B_NO_ERROR;
}

status_t MessageField::SingleUnflatten(const uint8 * data, uint32 numBytes)
{
   Clear();
   const uint32 flatItemSize = GetFlatItemSizeForTypeCode(_typeCode);

   switch (_typeCode)
   {
      case B_POINTER_TYPE: case B_TAG_TYPE:
         return B_UNIMPLEMENTED;

      case B_STRING_TYPE:
      {
         uint32 itemSize;
         TRETURN_ON_ERROR(ReadOneItemHeader(data, numBytes, itemSize));

         String s;
         TRETURN_ON_ERROR(s.SetCstr(reinterpret_cast<const char *>(data + 8), itemSize));
         SingleSetValue(&s, sizeof(s));
         return B_NO_ERROR;
      }

      case B_MESSAGE_TYPE:
      {
         if ((numBytes < 4) || (numBytes - 4 != ReadLittleEndianUint32(data))) return B_BAD_DATA;

         MessageRef msg = GetMessageFromPool();
         if ((!msg) || (msg->Unflatten(data + 4, numBytes - 4).IsError())) return B_OUT_OF_MEMORY;
         SingleSetValue(&msg, sizeof(msg));
         return B_NO_ERROR;
      }

      default:
      break;
   }

   if (flatItemSize == 0)
   {
      // Raw data, and objects of any type this reader does not know.
      uint32 itemSize;
      TRETURN_ON_ERROR(ReadOneItemHeader(data, numBytes, itemSize));

      ByteBufferRef bb = GetByteBufferFromPool(itemSize, data + 8);
      if (!bb) return B_OUT_OF_MEMORY;
      const Ref<FlatCountable> flatRef(bb);
      SingleSetValue(&flatRef, sizeof(flatRef));
      return B_NO_ERROR;
   }

   if (numBytes < flatItemSize) return B_BAD_DATA;

   ChangeType(GetValueKindForTypeCode(_typeCode));
   switch (_kind)
   {
      case VALUE_KIND_BOOL:   _value._bool = (data[0] != 0);                         break;
      case VALUE_KIND_INT8:   _value._int8 = static_cast<int8>(data[0]);             break;
      case VALUE_KIND_INT16:  CopyLittleEndianItems(&_value._int16,  data, 1, 2);    break;
      case VALUE_KIND_INT32:  CopyLittleEndianItems(&_value._int32,  data, 1, 4);    break;
      case VALUE_KIND_INT64:  CopyLittleEndianItems(&_value._int64,  data, 1, 8);    break;
      case VALUE_KIND_FLOAT:  CopyLittleEndianItems(&_value._float,  data, 1, 4);    break;
      case VALUE_KIND_DOUBLE: CopyLittleEndianItems(&_value._double, data, 1, 8);    break;
      case VALUE_KIND_POINT:  ReadFlatItem(data, _value._point);                      break;
      case VALUE_KIND_RECT:   ReadFlatItem(data, _value._rect);                       break;
      default:                Clear(); return B_UNIMPLEMENTED;
   }
   _state = FIELD_STATE_INLINE;
   return B_NO_ERROR;
}

uint32 MessageField::SingleCalculateChecksum(bool includeUnflattenable) const
{
   if (_state != FIELD_STATE_INLINE) return _typeCode;

   uint32 itemChecksum = 0;
   switch (_kind)
   {
      case VALUE_KIND_BOOL:   itemChecksum = _value._bool ? 1 : 0;                               break;
      case VALUE_KIND_INT8:   itemChecksum = static_cast<uint32>(static_cast<int32>(_value._int8));  break;
      case VALUE_KIND_INT16:  itemChecksum = static_cast<uint32>(static_cast<int32>(_value._int16)); break;
      case VALUE_KIND_INT32:  itemChecksum = static_cast<uint32>(_value._int32);                 break;
      case VALUE_KIND_INT64:  itemChecksum = CalculateInt64Checksum(_value._int64);             break;
      case VALUE_KIND_FLOAT:  itemChecksum = CalculateFloatChecksum(_value._float);             break;
      case VALUE_KIND_DOUBLE: itemChecksum = CalculateDoubleChecksum(_value._double);           break;
      case VALUE_KIND_POINT:  itemChecksum = CalculatePointChecksum(_value._point);             break;
      case VALUE_KIND_RECT:   itemChecksum = CalculateRectChecksum(_value._rect);               break;
      case VALUE_KIND_STRING: itemChecksum = CalculateStringChecksum(_value._string);           break;

      case VALUE_KIND_REF:
         if (_typeCode == B_MESSAGE_TYPE)
         {
            const Message * msg = static_cast<const Message *>(_value._ref.GetObjectPointer());
            itemChecksum = msg ? msg->CalculateChecksum(includeUnflattenable) : 0;
         }
         else if (_typeCode != B_TAG_TYPE) itemChecksum = CalculateObjectChecksum(_value._ref.GetObjectPointer());
      break;

      default:   // pointers have no item term
      break;
   }
   return _typeCode + 1 + itemChecksum;
}

bool MessageField::SingleElementsAreFixedSize() const
{
   return IsFixedSizeTypeCode(_typeCode);
}

bool MessageField::SingleIsFlattenable() const
{
   return (_typeCode != B_POINTER_TYPE) && (_typeCode != B_TAG_TYPE);
}

void MessageField::SingleAddToString(String & s, uint32 depthLimit, int indentDepth) const
{
   if (_state != FIELD_STATE_INLINE) return;

   AppendIndent(s, indentDepth);
   AppendItemIndexPrefix(s, 0);
   switch (_kind)
   {
      case VALUE_KIND_BOOL:    AppendFormatted(s, "[%i]", _value._bool ? 1 : 0);                     break;
      case VALUE_KIND_INT8:    AppendFormatted(s, "[%i]", static_cast<int>(_value._int8));           break;
      case VALUE_KIND_INT16:   AppendFormatted(s, "[%i]", static_cast<int>(_value._int16));          break;
      case VALUE_KIND_INT32:   AppendFormatted(s, "[%i]", static_cast<int>(_value._int32));          break;
      case VALUE_KIND_INT64:   AppendFormatted(s, "[%lli]", static_cast<long long>(_value._int64));  break;
      case VALUE_KIND_FLOAT:   AppendFormatted(s, "[%f]", static_cast<double>(_value._float));       break;
      case VALUE_KIND_DOUBLE:  AppendFormatted(s, "[%f]", _value._double);                           break;
      case VALUE_KIND_POINTER: AppendFormatted(s, "[%p]", _value._pointer);                          break;
      case VALUE_KIND_POINT:   DataArrayItemTraits<Point>::AppendText(s, _value._point, 0, 0);       break;
      case VALUE_KIND_RECT:    DataArrayItemTraits<Rect>::AppendText(s, _value._rect, 0, 0);         break;
      case VALUE_KIND_STRING:  DataArrayItemTraits<String>::AppendText(s, _value._string, 0, 0);     break;

      case VALUE_KIND_REF:
      {
         const RefCountable * obj = _value._ref.GetObjectPointer();
         if (_typeCode == B_MESSAGE_TYPE)
         {
            AppendMessageItemText(s, static_cast<const Message *>(obj), depthLimit, indentDepth);
            return;   // the Message item brings its own line feed
         }

         const ByteBuffer * bb = (_typeCode == B_TAG_TYPE) ? nullptr : dynamic_cast<const ByteBuffer *>(obj);
         if (bb) AppendByteBufferText(s, bb->GetBuffer(), bb->GetNumBytes());
            else AppendFormatted(s, "%p", static_cast<const void *>(obj));
      }
      break;

      default:
      break;
   }
   s += '\n';
}

// ---------------------------------------------------------------- arrays and copies

template <class ArrayType> static AbstractDataArrayRef ObtainDataArray()
{
   return AbstractDataArrayRef(GetDataArrayPool<ArrayType>().ObtainObject());
}

AbstractDataArrayRef MessageField::CreateDataArray(uint32 typeCode) const
{
   switch (typeCode)
   {
      case B_BOOL_TYPE:    return ObtainDataArray<BoolDataArray>();
      case B_POINT_TYPE:   return ObtainDataArray<PointDataArray>();
      case B_INT8_TYPE:    return ObtainDataArray<Int8DataArray>();
      case B_STRING_TYPE:  return ObtainDataArray<StringDataArray>();
      case B_DOUBLE_TYPE:  return ObtainDataArray<DoubleDataArray>();
      case B_FLOAT_TYPE:   return ObtainDataArray<FloatDataArray>();
      case B_INT64_TYPE:   return ObtainDataArray<Int64DataArray>();
      case B_INT32_TYPE:   return ObtainDataArray<Int32DataArray>();
      case B_MESSAGE_TYPE: return ObtainDataArray<MessageDataArray>();
      case B_TAG_TYPE:     return ObtainDataArray<TagDataArray>();
      case B_POINTER_TYPE: return ObtainDataArray<PointerDataArray>();
      case B_RECT_TYPE:    return ObtainDataArray<RectDataArray>();
      case B_INT16_TYPE:   return ObtainDataArray<Int16DataArray>();

      default:
      {
         ByteBufferDataArray * bba = GetDataArrayPool<ByteBufferDataArray>().ObtainObject();
         if (bba) bba->SetTypeCode(typeCode);
         return AbstractDataArrayRef(bba);
      }
   }
}

status_t MessageField::EnsurePrivate()
{
   const AbstractDataArray * a = GetArray();
   if ((a == nullptr) || ((_value._ref.IsCounting()) && (a->GetReferenceCount() == 1))) return B_NO_ERROR;

   AbstractDataArrayRef clone = a->Clone();
   if (!clone) return B_OUT_OF_MEMORY;
   _value._ref = Ref<RefCountable>(clone);
   return B_NO_ERROR;
}

uint32 MessageField::GetNumItemsInFlattenedBuffer(const uint8 * data, uint32 numBytes) const
{
   const uint32 flatItemSize = GetFlatItemSizeForTypeCode(_typeCode);
   if (flatItemSize > 0) return numBytes / flatItemSize;

   if (numBytes < 4) return 0;
   const uint32 firstWord = ReadLittleEndianUint32(data);
   if (_typeCode != B_MESSAGE_TYPE) return firstWord;

   if (firstWord > numBytes - 4) return 0;
   return (firstWord == numBytes - 4) ? 1 : 2;
}

status_t MessageField::Unflatten(const uint8 * data, uint32 numBytes)
{
   Clear();

   bool singleItem;
   const uint32 flatItemSize = GetFlatItemSizeForTypeCode(_typeCode);
   if (flatItemSize > 0)                singleItem = ((numBytes / flatItemSize) == 1);
   else if (_typeCode == B_MESSAGE_TYPE) singleItem = ((numBytes >= 4) && (numBytes - 4 == ReadLittleEndianUint32(data)));
   else                                  singleItem = ((numBytes >= 4) && (ReadLittleEndianUint32(data) == 1));

   if (singleItem)
   {
      const status_t ret = SingleUnflatten(data, numBytes);
      if (ret.IsError()) Clear();
      return ret;
   }

   AbstractDataArrayRef array = CreateDataArray(_typeCode);
   if (!array) return B_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(array->Unflatten(data, numBytes));

   SetArray(array);
   return B_NO_ERROR;
}

// ---------------------------------------------------------------- comparison and item access

// Compares item 0 of two fields of (typeCode), each inline or an array of one item.
static bool AreFirstItemsEqual(uint32 typeCode, const MessageField & a, const MessageField & b)
{
   if (MessageField::GetValueKindForTypeCode(typeCode) == MessageField::VALUE_KIND_REF)
   {
      const Ref<RefCountable> ra = a.GetItemAtAsRefCountableRef(0);
      const Ref<RefCountable> rb = b.GetItemAtAsRefCountableRef(0);
      if (typeCode == B_MESSAGE_TYPE) return AreMessageItemsEqual(static_cast<const Message *>(ra.GetObjectPointer()), static_cast<const Message *>(rb.GetObjectPointer()));
      return AreFlatObjectItemsEqual(ra.GetObjectPointer(), rb.GetObjectPointer());
   }

   const void * pa = nullptr;
   const void * pb = nullptr;
   if ((a.FindDataItem(0, &pa).IsError()) || (b.FindDataItem(0, &pb).IsError())) return false;

   switch (typeCode)
   {
      case B_BOOL_TYPE:    return *static_cast<const bool *>(pa)    == *static_cast<const bool *>(pb);
      case B_INT8_TYPE:    return *static_cast<const int8 *>(pa)    == *static_cast<const int8 *>(pb);
      case B_INT16_TYPE:   return *static_cast<const int16 *>(pa)   == *static_cast<const int16 *>(pb);
      case B_INT32_TYPE:   return *static_cast<const int32 *>(pa)   == *static_cast<const int32 *>(pb);
      case B_INT64_TYPE:   return *static_cast<const int64 *>(pa)   == *static_cast<const int64 *>(pb);
      case B_POINTER_TYPE: return *static_cast<void * const *>(pa)  == *static_cast<void * const *>(pb);
      case B_FLOAT_TYPE:   return *static_cast<const float *>(pa)   == *static_cast<const float *>(pb);
      case B_DOUBLE_TYPE:  return *static_cast<const double *>(pa)  == *static_cast<const double *>(pb);
      case B_POINT_TYPE:   return *static_cast<const Point *>(pa)   == *static_cast<const Point *>(pb);
      case B_RECT_TYPE:    return *static_cast<const Rect *>(pa)    == *static_cast<const Rect *>(pb);
      case B_STRING_TYPE:  return *static_cast<const String *>(pa)  == *static_cast<const String *>(pb);
      default:             return false;
   }
}

bool MessageField::IsEqualTo(const MessageField & rhs, bool deepCompare) const
{
   if (_typeCode != rhs._typeCode) return false;

   const uint32 numItems = GetNumItems();
   if (numItems != rhs.GetNumItems()) return false;
   if ((numItems == 0) || (deepCompare == false)) return true;

   const AbstractDataArray * myArray  = GetArray();
   const AbstractDataArray * hisArray = rhs.GetArray();
   if ((myArray) && (hisArray)) return (myArray->TypeCode() == hisArray->TypeCode()) && (myArray->GetNumItems() == hisArray->GetNumItems()) && (myArray->IsEqualTo(hisArray));

   return AreFirstItemsEqual(_typeCode, *this, rhs);
}

const String & MessageField::GetItemAtAsString(uint32 index) const
{
   if ((_state == FIELD_STATE_INLINE) && (_kind == VALUE_KIND_STRING)) return _value._string;
   const StringDataArray * a = dynamic_cast<const StringDataArray *>(GetArray());
   return a ? a->GetItems()[index] : GetDefaultObjectForType<String>();
}

const Point & MessageField::GetItemAtAsPoint(uint32 index) const
{
   if ((_state == FIELD_STATE_INLINE) && (_kind == VALUE_KIND_POINT)) return _value._point;
   const PointDataArray * a = dynamic_cast<const PointDataArray *>(GetArray());
   return a ? a->GetItems()[index] : GetDefaultObjectForType<Point>();
}

const Rect & MessageField::GetItemAtAsRect(uint32 index) const
{
   if ((_state == FIELD_STATE_INLINE) && (_kind == VALUE_KIND_RECT)) return _value._rect;
   const RectDataArray * a = dynamic_cast<const RectDataArray *>(GetArray());
   return a ? a->GetItems()[index] : GetDefaultObjectForType<Rect>();
}

Ref<RefCountable> MessageField::GetItemAtAsRefCountableRef(uint32 index) const
{
   switch (_state)
   {
      case FIELD_STATE_ARRAY:  return GetArray()->GetItemAtAsRefCountableRef(index);
      case FIELD_STATE_INLINE: return (_kind == VALUE_KIND_REF) ? _value._ref : Ref<RefCountable>();
      default:                 return Ref<RefCountable>();
   }
}

status_t MessageField::ReplaceFlatCountableDataItem(uint32 index, const Ref<FlatCountable> & ref)
{
   switch (_state)
   {
      case FIELD_STATE_EMPTY:
         return B_DATA_NOT_FOUND;

      case FIELD_STATE_INLINE:
         ChangeType(VALUE_KIND_REF);
         _value._ref = Ref<RefCountable>(ref);
         return B_NO_ERROR;

      default:
      {
         AbstractDataArray * a = GetArray();
         if (dynamic_cast<ByteBufferDataArray *>(a))
         {
            if (dynamic_cast<const ByteBuffer *>(ref.GetObjectPointer()) == nullptr) return B_TYPE_MISMATCH;
            return a->ReplaceDataItem(index, &ref, sizeof(ref));
         }
         if (dynamic_cast<TagDataArray *>(a))
         {
            const Ref<RefCountable> tagRef(ref);
            return a->ReplaceDataItem(index, &tagRef, sizeof(tagRef));
         }
         return B_BAD_OBJECT;
      }
   }
}

} // namespace tessel_message_imp
} // namespace tessel
