#include "tessel/message/MessageDataArrays.h"

#include "tessel/message/Message.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"

namespace tessel {
namespace tessel_message_imp {

template <class ArrayType> ObjectPool<ArrayType, 4096> & GetDataArrayPool()
{
   static ObjectPool<ArrayType, 4096> _pool;
   return _pool;
}

template ObjectPool<TagDataArray, 4096>        & GetDataArrayPool<TagDataArray>();
template ObjectPool<PointDataArray, 4096>      & GetDataArrayPool<PointDataArray>();
template ObjectPool<RectDataArray, 4096>       & GetDataArrayPool<RectDataArray>();
template ObjectPool<Int8DataArray, 4096>       & GetDataArrayPool<Int8DataArray>();
template ObjectPool<BoolDataArray, 4096>       & GetDataArrayPool<BoolDataArray>();
template ObjectPool<Int16DataArray, 4096>      & GetDataArrayPool<Int16DataArray>();
template ObjectPool<Int32DataArray, 4096>      & GetDataArrayPool<Int32DataArray>();
template ObjectPool<Int64DataArray, 4096>      & GetDataArrayPool<Int64DataArray>();
template ObjectPool<FloatDataArray, 4096>      & GetDataArrayPool<FloatDataArray>();
template ObjectPool<DoubleDataArray, 4096>     & GetDataArrayPool<DoubleDataArray>();
template ObjectPool<PointerDataArray, 4096>    & GetDataArrayPool<PointerDataArray>();
template ObjectPool<ByteBufferDataArray, 4096> & GetDataArrayPool<ByteBufferDataArray>();
template ObjectPool<MessageDataArray, 4096>    & GetDataArrayPool<MessageDataArray>();
template ObjectPool<StringDataArray, 4096>     & GetDataArrayPool<StringDataArray>();

// The pools are built during static initialisation (after the byte-buffer pool,
// which items refer to), so that they are destroyed only after every static
// object built later, such as a long-lived Message, has let go of its arrays.
static const bool _dataArrayPoolsBuilt = (GetByteBufferPool(),
   GetDataArrayPool<TagDataArray>(), GetDataArrayPool<PointDataArray>(), GetDataArrayPool<RectDataArray>(),
   GetDataArrayPool<Int8DataArray>(), GetDataArrayPool<BoolDataArray>(), GetDataArrayPool<Int16DataArray>(),
   GetDataArrayPool<Int32DataArray>(), GetDataArrayPool<Int64DataArray>(), GetDataArrayPool<FloatDataArray>(),
   GetDataArrayPool<DoubleDataArray>(), GetDataArrayPool<PointerDataArray>(), GetDataArrayPool<ByteBufferDataArray>(),
   GetDataArrayPool<MessageDataArray>(), GetDataArrayPool<StringDataArray>(), true);

// A new array of src's class from that class's pool, holding copies of src's items.
template <class ArrayType> static AbstractDataArrayRef CloneFromPool(const ArrayType & src)
{
   ArrayType * clone = GetDataArrayPool<ArrayType>().ObtainObject();
   if (clone == nullptr) return AbstractDataArrayRef();

   AbstractDataArrayRef ret(clone);
   if (clone->CopyItemsFrom(src).IsError()) return AbstractDataArrayRef();   // the clone goes back to its pool
   return ret;
}

AbstractDataArrayRef TagDataArray::Clone()     const {return CloneFromPool(*this);}
AbstractDataArrayRef PointDataArray::Clone()   const {return CloneFromPool(*this);}
AbstractDataArrayRef RectDataArray::Clone()    const {return CloneFromPool(*this);}
AbstractDataArrayRef Int8DataArray::Clone()    const {return CloneFromPool(*this);}
AbstractDataArrayRef BoolDataArray::Clone()    const {return CloneFromPool(*this);}
AbstractDataArrayRef Int16DataArray::Clone()   const {return CloneFromPool(*this);}
AbstractDataArrayRef Int32DataArray::Clone()   const {return CloneFromPool(*this);}
AbstractDataArrayRef Int64DataArray::Clone()   const {return CloneFromPool(*this);}
AbstractDataArrayRef FloatDataArray::Clone()   const {return CloneFromPool(*this);}
AbstractDataArrayRef DoubleDataArray::Clone()  const {return CloneFromPool(*this);}
AbstractDataArrayRef PointerDataArray::Clone() const {return CloneFromPool(*this);}
AbstractDataArrayRef MessageDataArray::Clone() const {return CloneFromPool(*this);}
AbstractDataArrayRef StringDataArray::Clone()  const {return CloneFromPool(*this);}

AbstractDataArrayRef ByteBufferDataArray::Clone() const
{
   AbstractDataArrayRef ret = CloneFromPool(*this);
   if (ret) static_cast<ByteBufferDataArray *>(ret.GetObjectPointer())->SetTypeCode(_typeCode);
   return ret;
}

// ---------------------------------------------------------------- tags

void TagDataArray::Flatten(uint8 *, uint32) const
{
   TASSERT(false, "Message::TagDataArray:Flatten()  This method should never be called!");
}

status_t TagDataArray::Unflatten(const uint8 *, uint32)
{
   _data.Clear();
   return B_UNIMPLEMENTED;
}

// ---------------------------------------------------------------- points and rectangles

template <typename ItemType, uint32 FLAT_ITEM_SIZE, uint32 ITEM_TYPE_CODE>
void FixedSizeFlatObjectArray<ItemType, FLAT_ITEM_SIZE, ITEM_TYPE_CODE>::Flatten(uint8 * buffer, uint32 maxItems) const
{
   const uint32 numItems = std::min(this->_data.GetNumItems(), maxItems);
   for (uint32 i = 0; i < numItems; i++) WriteFlatItem(buffer + (i * FLAT_ITEM_SIZE), this->_data[i]);
}

template <typename ItemType, uint32 FLAT_ITEM_SIZE, uint32 ITEM_TYPE_CODE>
status_t FixedSizeFlatObjectArray<ItemType, FLAT_ITEM_SIZE, ITEM_TYPE_CODE>::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   this->_data.Clear();
   if ((numBytes % FLAT_ITEM_SIZE) != 0)
   {
      LogTime(TESSEL_LOG_DEBUG, "FixedSizeDataArray %p:  Unexpected numBytes %u/%u\n", static_cast<void *>(this), numBytes, FLAT_ITEM_SIZE);
      return B_BAD_ARGUMENT;
   }

   const uint32 numItems = numBytes / FLAT_ITEM_SIZE;
   (void) this->_data.EnsureSize(numItems);   // a failure shows below, item by item
   for (uint32 i = 0; i < numItems; i++)
   {
      ItemType item;
      ReadFlatItem(buffer + (i * FLAT_ITEM_SIZE), item);
      if (this->_data.AddTail(item) == nullptr)
      {
         LogTime(TESSEL_LOG_DEBUG, "FixedSizeDataArray %p:  Error unflattening item %u/%u [%s]\n", static_cast<void *>(this), i, numItems, B_OUT_OF_MEMORY.GetDescription());
         return B_OUT_OF_MEMORY;
      }
   }
   return B_NO_ERROR;
}

template class FixedSizeFlatObjectArray<Point, 8, B_POINT_TYPE>;
template class FixedSizeFlatObjectArray<Rect, 16, B_RECT_TYPE>;

// ---------------------------------------------------------------- numbers, bools and pointers

template <typename ItemType> void PrimitiveTypeDataArray<ItemType>::ConvertToNetworkByteOrder(void * dst, const void * src, uint32 count) const
{
   CopyLittleEndianItems(dst, src, count, sizeof(ItemType));
}

template <typename ItemType> void PrimitiveTypeDataArray<ItemType>::ConvertFromNetworkByteOrder(void * dst, const void * src, uint32 count) const
{
   CopyLittleEndianItems(dst, src, count, sizeof(ItemType));
}

template <typename ItemType> void PrimitiveTypeDataArray<ItemType>::Flatten(uint8 * buffer, uint32 maxItems) const
{
   // The queue is a ring: its items lie in at most two runs of storage.
   uint32 numLeft = std::min(this->_data.GetNumItems(), maxItems);
   for (uint32 run = 0; (run < 2) && (numLeft > 0); run++)
   {
      uint32 runLength = 0;
      const ItemType * items = this->_data.GetArrayPointer(run, runLength);
      if (items == nullptr) break;

      const uint32 numToWrite = std::min(runLength, numLeft);
      ConvertToNetworkByteOrder(buffer, items, numToWrite);
      buffer  += numToWrite * sizeof(ItemType);
      numLeft -= numToWrite;
   }
}

template <typename ItemType> status_t PrimitiveTypeDataArray<ItemType>::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   this->_data.Clear();
   if ((numBytes % sizeof(ItemType)) != 0)
   {
      LogTime(TESSEL_LOG_DEBUG, "PrimitiveTypeDataArray %p:  Unexpected numBytes %u/%u\n", static_cast<void *>(this), numBytes, static_cast<uint32>(sizeof(ItemType)));
      return B_BAD_ARGUMENT;
   }

   const uint32 numItems = numBytes / static_cast<uint32>(sizeof(ItemType));
   if (numItems == 0) return B_NO_ERROR;

   TRETURN_ON_ERROR(this->_data.SetNumItemsForOverwrite(numItems));   // every item is copied in below
   this->_data.Normalize();
   ConvertFromNetworkByteOrder(&this->_data[0], buffer, numItems);
   return B_NO_ERROR;
}

template class PrimitiveTypeDataArray<int8>;
template class PrimitiveTypeDataArray<bool>;
template class PrimitiveTypeDataArray<int16>;
template class PrimitiveTypeDataArray<int32>;
template class PrimitiveTypeDataArray<int64>;
template class PrimitiveTypeDataArray<float>;
template class PrimitiveTypeDataArray<double>;
template class PrimitiveTypeDataArray<void *>;

void BoolDataArray::Flatten(uint8 * buffer, uint32 maxItems) const
{
   const uint32 numItems = std::min(_data.GetNumItems(), maxItems);
   for (uint32 i = 0; i < numItems; i++) buffer[i] = _data[i] ? 1 : 0;
}

status_t BoolDataArray::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _data.Clear();
   TRETURN_ON_ERROR(_data.EnsureSize(numBytes));
   for (uint32 i = 0; i < numBytes; i++) if (_data.AddTail(buffer[i] != 0) == nullptr) return B_OUT_OF_MEMORY;
   return B_NO_ERROR;
}

void BoolDataArray::ConvertToNetworkByteOrder(void *, const void *, uint32) const
{
   TASSERT(false, "BoolDataArray::ConvertToNetworkByteOrder should never be called");
}

void BoolDataArray::ConvertFromNetworkByteOrder(void *, const void *, uint32) const
{
   TASSERT(false, "BoolDataArray::ConvertFromNetworkByteOrder should never be called");
}

status_t PointerDataArray::Unflatten(const uint8 *, uint32)
{
   _data.Clear();
   return B_UNIMPLEMENTED;
}

void PointerDataArray::ConvertToNetworkByteOrder(void *, const void *, uint32) const
{
   TASSERT(false, "PointerDataArray::ConvertToNetworkByteOrder should never be called");
}

void PointerDataArray::ConvertFromNetworkByteOrder(void *, const void *, uint32) const
{
   TASSERT(false, "PointerDataArray::ConvertFromNetworkByteOrder should never be called");
}

// ---------------------------------------------------------------- object references

template <typename RefType, uint32 ITEM_TYPE_CODE> uint32 FlatCountableRefDataArray<RefType, ITEM_TYPE_CODE>::GetItemSize(uint32 index) const
{
   const auto * obj = this->_data[index].GetObjectPointer();
   return obj ? obj->FlattenedSize() : 0;
}

template <typename RefType, uint32 ITEM_TYPE_CODE> Ref<RefCountable> FlatCountableRefDataArray<RefType, ITEM_TYPE_CODE>::GetItemAtAsRefCountableRef(uint32 index) const
{
   return Ref<RefCountable>(this->_data[index]);
}

template <typename RefType, uint32 ITEM_TYPE_CODE> uint32 FlatCountableRefDataArray<RefType, ITEM_TYPE_CODE>::FlattenedSize() const
{
   const uint32 numItems = this->_data.GetNumItems();
   uint32 ret = 4 * (numItems + (FlattensItemCount() ? 1 : 0));
   for (uint32 i = 0; i < numItems; i++) ret += GetItemSize(i);
   return ret;
}

// An empty reference is written as a size word of 0 with no bytes, which keeps
// the output exactly FlattenedSize() long (raw data reads it back as an empty buffer).
template <typename RefType, uint32 ITEM_TYPE_CODE> void FlatCountableRefDataArray<RefType, ITEM_TYPE_CODE>::Flatten(uint8 * buffer, uint32 maxItems) const
{
   const uint32 numItems = std::min(this->_data.GetNumItems(), maxItems);
   if (FlattensItemCount()) {WriteLittleEndianUint32(buffer, numItems); buffer += 4;}
   for (uint32 i = 0; i < numItems; i++)
   {
      const auto * obj = this->_data[i].GetObjectPointer();
      const uint32 itemSize = obj ? obj->FlattenedSize() : 0;
      WriteLittleEndianUint32(buffer, itemSize);
      buffer += 4;
      if (obj) {obj->Flatten(buffer); buffer += itemSize;}
   }
}

template class FlatCountableRefDataArray<Ref<FlatCountable>, B_RAW_TYPE>;
template class FlatCountableRefDataArray<MessageRef, B_MESSAGE_TYPE>;

status_t ByteBufferDataArray::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _data.Clear();
   if (numBytes < 4)
   {
      LogTime(TESSEL_LOG_DEBUG, "ByteBufferDataArray %p:  Error reading numItems (numBytes=%u) [%s]\n", static_cast<void *>(this), numBytes, B_BAD_ARGUMENT.GetDescription());
      return B_BAD_ARGUMENT;
   }

   const uint32 numItems = ReadLittleEndianUint32(buffer);
   if (numItems == 0) return B_NO_ERROR;

   // Every item needs at least its size word, whatever count the data claims.
   (void) _data.EnsureSize(std::min(numItems, (numBytes - 4) / 4));

   uint32 readOffset = 4;
   for (uint32 i = 0; i < numItems; i++)
   {
      if (numBytes - readOffset < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "ByteBufferDataArray %p:  Error reading item size (i=%u/%u, readOffset=%u, numBytes=%u) ret=[%s]\n", static_cast<void *>(this), i, numItems, readOffset, numBytes, B_BAD_ARGUMENT.GetDescription());
         return B_BAD_ARGUMENT;
      }
      const uint32 itemSize = ReadLittleEndianUint32(buffer + readOffset);
      if (itemSize > numBytes - readOffset - 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "ByteBufferDataArray %p:  Item size too large (i=%u/%u, readOffset=%u, numBytes=%u, readFs=%u)\n", static_cast<void *>(this), i, numItems, readOffset, numBytes, itemSize);
         return B_BAD_DATA;
      }
      readOffset += 4;

      ByteBufferRef bb = GetByteBufferFromPool(itemSize, buffer + readOffset);
      if (!bb) return B_OUT_OF_MEMORY;
      if (_data.AddTail(Ref<FlatCountable>(bb)) == nullptr) return B_OUT_OF_MEMORY;
      readOffset += itemSize;
   }
   return B_NO_ERROR;
}

status_t MessageDataArray::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _data.Clear();

   uint32 readOffset = 0;
   while (readOffset < numBytes)
   {
      if (numBytes - readOffset < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageDataArray %p:  Read of sub-message size failed (readOffset=%u, numBytes=%u) ret=[%s]\n", static_cast<void *>(this), readOffset, numBytes, B_BAD_ARGUMENT.GetDescription());
         return B_BAD_ARGUMENT;
      }
      const uint32 msgSize = ReadLittleEndianUint32(buffer + readOffset);
      if (msgSize > numBytes - readOffset - 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageDataArray %p:  Sub-message size too large (readOffset=%u, numBytes=%u, readFs=%u)\n", static_cast<void *>(this), readOffset, numBytes, msgSize);
         return B_BAD_DATA;
      }

      MessageRef msg = GetMessageFromPool();
      if (!msg) TRETURN_OUT_OF_MEMORY;

      const status_t ret = msg->Unflatten(buffer + readOffset + 4, msgSize);
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageDataArray %p:  Sub-message unflatten failed (readOffset=%u, numBytes=%u, readFs=%u) ret=[%s]\n", static_cast<void *>(this), readOffset, numBytes, msgSize, ret.GetDescription());
         return ret;
      }
      TRETURN_ON_ERROR(AddDataItem(&msg, sizeof(msg)));
      readOffset += 4 + msgSize;
   }
   return B_NO_ERROR;
}

// ---------------------------------------------------------------- strings

template <typename ItemType> uint32 VariableSizeFlatObjectArray<ItemType>::FlattenedSize() const
{
   const uint32 numItems = this->_data.GetNumItems();
   uint32 ret = 4 + (numItems * 4);
   for (uint32 i = 0; i < numItems; i++) ret += this->_data[i].Length() + 1;
   return ret;
}

template <typename ItemType> void VariableSizeFlatObjectArray<ItemType>::Flatten(uint8 * buffer, uint32 maxItems) const
{
   const uint32 numItems = std::min(this->_data.GetNumItems(), maxItems);
   WriteLittleEndianUint32(buffer, numItems);
   buffer += 4;
   for (uint32 i = 0; i < numItems; i++)
   {
      const ItemType & s = this->_data[i];
      const uint32 itemSize = s.Length() + 1;
      WriteLittleEndianUint32(buffer, itemSize);
      memcpy(buffer + 4, s.Cstr(), itemSize);   // the characters and their NUL
      buffer += 4 + itemSize;
   }
}

template <typename ItemType> status_t VariableSizeFlatObjectArray<ItemType>::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   this->_data.Clear();
   if (numBytes < 4)
   {
      LogTime(TESSEL_LOG_DEBUG, "VariableSizeFlatObjectArray %p:  Read of numElements failed (inputBufferBytes=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, B_BAD_ARGUMENT.GetDescription());
      return B_BAD_ARGUMENT;
   }

   const uint32 numItems = ReadLittleEndianUint32(buffer);

   // Every item needs at least its size word, whatever count the data claims.
   (void) this->_data.EnsureSize(std::min(numItems, (numBytes - 4) / 4));

   uint32 readOffset = 4;
   for (uint32 i = 0; i < numItems; i++)
   {
      if (numBytes - readOffset < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "VariableSizeFlatObjectArray %p:  Read of element size failed (inputBufferBytes=%u, i=%u/%u) ret=[%s]\n", static_cast<void *>(this), numBytes, i, numItems, B_BAD_ARGUMENT.GetDescription());
         return B_BAD_ARGUMENT;
      }
      const uint32 itemSize = ReadLittleEndianUint32(buffer + readOffset);
      if (itemSize == 0)
      {
         LogTime(TESSEL_LOG_DEBUG, "VariableSizeFlatObjectArray %p:  Element size was zero! (inputBufferBytes=%u, i=%u/%u)\n", static_cast<void *>(this), numBytes, i, numItems);
         return B_BAD_DATA;
      }
      if (itemSize > numBytes - readOffset - 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "VariableSizeFlatObjectArray %p:  Element size was too large! (inputBufferBytes=%u, i=%u/%u, readOffset=%u, elementSize=%u)\n", static_cast<void *>(this), numBytes, i, numItems, readOffset, itemSize);
         return B_BAD_DATA;
      }

      ItemType item;
      status_t ret = item.SetCstr(reinterpret_cast<const char *>(buffer + readOffset + 4), itemSize);
      if ((ret.IsOK()) && (this->_data.AddTail(std::move(item)) == nullptr)) ret = B_OUT_OF_MEMORY;
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_DEBUG, "VariableSizeFlatObjectArray %p:  Error unflattening element! (inputBufferBytes=%u, i=%u/%u, readOffset=%u, elementSize=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, i, numItems, readOffset, itemSize, ret.GetDescription());
         return ret;
      }
      readOffset += 4 + itemSize;
   }
   return B_NO_ERROR;
}

template class VariableSizeFlatObjectArray<String>;

} // namespace tessel_message_imp
} // namespace tessel
