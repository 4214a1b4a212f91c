#ifndef TESSEL_MESSAGE_MESSAGEDATAARRAYS_H
#define TESSEL_MESSAGE_MESSAGEDATAARRAYS_H

#include "tessel/message/AbstractDataArray.h"
#include "tessel/util/ObjectPool.h"

namespace tessel {
namespace tessel_message_imp {

// The concrete item arrays of Message fields, one class per item type. Each
// comes from its own object pool (GetDataArrayPool<Class>()). The field-data
// layout that Flatten() writes and Unflatten() reads is the one of the
// Message's flattened form; every decoding check logs one debug line and
// returns a status, and nothing read from the data makes a decoder look past
// its buffer or reserve more items than the remaining bytes could describe.

// The process-wide pool of one array class (instantiated for every concrete
// class below; each pool is built during static initialisation).
template <class ArrayType> ObjectPool<ArrayType, 4096> & GetDataArrayPool();

// References to any counted objects ("MTAG"): in memory only, never flattened.
class TagDataArray : public FixedSizeDataArray<Ref<RefCountable> >
{
public:
   using AbstractDataArray::Flatten;

   virtual uint32 FlattenedSize() const override {return 0;}
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const override;
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual uint32 TypeCode() const override {return B_TAG_TYPE;}
   virtual uint32 GetItemSize(uint32) const override {return sizeof(Ref<RefCountable>);}
   virtual bool ElementsAreFixedSize() const override {return true;}
   virtual bool IsFlattenable() const override {return false;}
   virtual Ref<RefCountable> GetItemAtAsRefCountableRef(uint32 index) const override {return _data[index];}
   virtual AbstractDataArrayRef Clone() const override;
};

// Items of a fixed flattened size made of 32-bit floats (points, rectangles),
// written coordinate by coordinate in little-endian order.
template <typename ItemType, uint32 FLAT_ITEM_SIZE, uint32 ITEM_TYPE_CODE> class FixedSizeFlatObjectArray : public FixedSizeDataArray<ItemType>
{
public:
   using AbstractDataArray::Flatten;

   virtual uint32 FlattenedSize() const override {return this->_data.GetNumItems() * FLAT_ITEM_SIZE;}
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const override;
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual uint32 TypeCode() const override {return ITEM_TYPE_CODE;}
   virtual uint32 GetItemSize(uint32) const override {return FLAT_ITEM_SIZE;}
   virtual bool ElementsAreFixedSize() const override {return true;}
   virtual bool IsFlattenable() const override {return true;}

   // Appends the text of one item.
   void AppendItemText(String & s, const ItemType & item) const {DataArrayItemTraits<ItemType>::AppendText(s, item, 0, 0);}
};

class PointDataArray : public FixedSizeFlatObjectArray<Point, 8, B_POINT_TYPE>
{
public:
   virtual AbstractDataArrayRef Clone() const override;
};

class RectDataArray : public FixedSizeFlatObjectArray<Rect, 16, B_RECT_TYPE>
{
public:
   virtual AbstractDataArrayRef Clone() const override;
};

// Plain numbers (and bools and pointers): flattened as one block of
// little-endian values, decoded by reserving the whole count at once.
template <typename ItemType> class PrimitiveTypeDataArray : public FixedSizeDataArray<ItemType>
{
public:
   using AbstractDataArray::Flatten;

   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual uint32 FlattenedSize() const override {return this->_data.GetNumItems() * static_cast<uint32>(sizeof(ItemType));}
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const override;
   virtual uint32 GetItemSize(uint32) const override {return sizeof(ItemType);}
   virtual bool ElementsAreFixedSize() const override {return true;}
   virtual bool IsFlattenable() const override {return true;}

   // Copies (count) items into the flattened (little-endian) order; a plain copy
   // on little-endian hosts.
   virtual void ConvertToNetworkByteOrder(void * dst, const void * src, uint32 count) const;

   // The reverse of ConvertToNetworkByteOrder().
   virtual void ConvertFromNetworkByteOrder(void * dst, const void * src, uint32 count) const;

   // The printf format of one item.
   virtual const char * GetItemFormat() const = 0;
};

class Int8DataArray : public PrimitiveTypeDataArray<int8>
{
public:
   virtual uint32 TypeCode() const override {return B_INT8_TYPE;}
   virtual const char * GetItemFormat() const override {return "%i";}
   virtual AbstractDataArrayRef Clone() const override;
};

// One byte per item, 1 for true; any non-zero byte decodes as true.
class BoolDataArray : public PrimitiveTypeDataArray<bool>
{
public:
   using AbstractDataArray::Flatten;

   virtual uint32 TypeCode() const override {return B_BOOL_TYPE;}
   virtual const char * GetItemFormat() const override {return "%i";}
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const override;
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual void ConvertToNetworkByteOrder(void * dst, const void * src, uint32 count) const override;
   virtual void ConvertFromNetworkByteOrder(void * dst, const void * src, uint32 count) const override;
   virtual AbstractDataArrayRef Clone() const override;
};

class Int16DataArray : public PrimitiveTypeDataArray<int16>
{
public:
   virtual uint32 TypeCode() const override {return B_INT16_TYPE;}
   virtual const char * GetItemFormat() const override {return "%i";}
   virtual AbstractDataArrayRef Clone() const override;
};

class Int32DataArray : public PrimitiveTypeDataArray<int32>
{
public:
   virtual uint32 TypeCode() const override {return B_INT32_TYPE;}
   virtual const char * GetItemFormat() const override {return "%i";}
   virtual AbstractDataArrayRef Clone() const override;
};

class Int64DataArray : public PrimitiveTypeDataArray<int64>
{
public:
   virtual uint32 TypeCode() const override {return B_INT64_TYPE;}
   virtual const char * GetItemFormat() const override {return "%lli";}
   virtual AbstractDataArrayRef Clone() const override;
};

class FloatDataArray : public PrimitiveTypeDataArray<float>
{
public:
   virtual uint32 TypeCode() const override {return B_FLOAT_TYPE;}
   virtual const char * GetItemFormat() const override {return "%f";}
   virtual AbstractDataArrayRef Clone() const override;
};

class DoubleDataArray : public PrimitiveTypeDataArray<double>
{
public:
   virtual uint32 TypeCode() const override {return B_DOUBLE_TYPE;}
   virtual const char * GetItemFormat() const override {return "%lf";}
   virtual AbstractDataArrayRef Clone() const override;
};

// Untyped pointers ("PNTR"): in memory only, never flattened or decoded.
class PointerDataArray : public PrimitiveTypeDataArray<void *>
{
public:
   virtual uint32 TypeCode() const override {return B_POINTER_TYPE;}
   virtual const char * GetItemFormat() const override {return "%p";}
   virtual bool IsFlattenable() const override {return false;}
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual void ConvertToNetworkByteOrder(void * dst, const void * src, uint32 count) const override;
   virtual void ConvertFromNetworkByteOrder(void * dst, const void * src, uint32 count) const override;
   virtual AbstractDataArrayRef Clone() const override;
};

// References to flattenable objects, each flattened as a 4-byte size and the
// object's bytes (raw data preceded by the item count).
template <typename RefType, uint32 ITEM_TYPE_CODE> class FlatCountableRefDataArray : public FixedSizeDataArray<RefType>
{
public:
   using AbstractDataArray::Flatten;

   virtual uint32 TypeCode() const override {return ITEM_TYPE_CODE;}

   // True when the flattened form starts with the item count (raw data), false
   // for nested Messages.
   virtual bool FlattensItemCount() const = 0;

   virtual uint32 FlattenedSize() const override;
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const override;

   // The item's flattened size; 0 for an empty reference.
   virtual uint32 GetItemSize(uint32 index) const override;

   virtual bool ElementsAreFixedSize() const override {return false;}
   virtual bool IsFlattenable() const override {return true;}
   virtual Ref<RefCountable> GetItemAtAsRefCountableRef(uint32 index) const override;
};

// Raw data: references to flattenable objects, normally ByteBuffers, under
// the array's own type code ("RAWT" unless the field was made for another code).
// Decoded items are always ByteBuffers.
class ByteBufferDataArray : public FlatCountableRefDataArray<Ref<FlatCountable>, B_RAW_TYPE>
{
public:
   ByteBufferDataArray() : _typeCode(B_RAW_TYPE) {/* empty */}

   ByteBufferDataArray & operator=(const ByteBufferDataArray & rhs)
   {
      FixedSizeDataArray<Ref<FlatCountable> >::operator=(rhs);
      _typeCode = rhs._typeCode;
      return *this;
   }

   virtual uint32 TypeCode() const override {return _typeCode;}
   void SetTypeCode(uint32 typeCode) {_typeCode = typeCode;}

   virtual bool FlattensItemCount() const override {return true;}
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual AbstractDataArrayRef Clone() const override;

private:
   uint32 _typeCode;
};

// Nested Messages, each flattened as its size and its own flattened form.
class MessageDataArray : public FlatCountableRefDataArray<MessageRef, B_MESSAGE_TYPE>
{
public:
   virtual bool FlattensItemCount() const override {return false;}
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual AbstractDataArrayRef Clone() const override;
};

// Items of varying size (strings): a 4-byte item count, then per item a 4-byte
// size and the item's bytes.
template <typename ItemType> class VariableSizeFlatObjectArray : public FixedSizeDataArray<ItemType>
{
public:
   using AbstractDataArray::Flatten;

   virtual uint32 FlattenedSize() const override;
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const override;
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;
   virtual bool ElementsAreFixedSize() const override {return false;}
   virtual bool IsFlattenable() const override {return true;}
};

class StringDataArray : public VariableSizeFlatObjectArray<String>
{
public:
   virtual uint32 TypeCode() const override {return B_STRING_TYPE;}
   virtual uint32 GetItemSize(uint32 index) const override {return _data[index].Length() + 1;}
   virtual AbstractDataArrayRef Clone() const override;
};

} // namespace tessel_message_imp
} // namespace tessel

#endif
