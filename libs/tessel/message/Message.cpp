#include "tessel/message/Message.h"

#include <new>

#include "tessel/message/MessageDataArrays.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

namespace tessel {

using namespace tessel_message_imp;

// ---------------------------------------------------------------- pools

MessagePool & GetMessagePool()
{
   static MessagePool _pool;
   return _pool;
}

const MessageRef & GetEmptyMessageRef()
{
   static Message _emptyMessage;
   static const MessageRef _emptyMessageRef(&_emptyMessage, false);
   return _emptyMessageRef;
}

// Built during static initialisation, so that they outlive every static
// object built later that may still hold a Message.
static const bool _messageStaticsBuilt = (GetMessagePool(), GetEmptyMessageRef(), true);

MessageRef GetMessageFromPool(uint32 what)
{
   return GetMessageFromPool(GetMessagePool(), what);
}

MessageRef GetMessageFromPool(MessagePool & pool, uint32 what)
{
   MessageRef ret(pool.ObtainObject());
   if (ret) ret->what = what;
   return ret;
}

MessageRef GetMessageFromPool(const Message & copySource)
{
   return GetMessageFromPool(GetMessagePool(), copySource);
}

MessageRef GetMessageFromPool(MessagePool & pool, const Message & copySource)
{
   MessageRef ret(pool.ObtainObject());
   if (ret) *ret = copySource;
   return ret;
}

MessageRef GetMessageFromPool(const uint8 * flatBytes, uint32 numBytes)
{
   return GetMessageFromPool(GetMessagePool(), flatBytes, numBytes);
}

MessageRef GetMessageFromPool(MessagePool & pool, const uint8 * flatBytes, uint32 numBytes)
{
   MessageRef ret(pool.ObtainObject());
   if ((ret) && (ret->Unflatten(flatBytes, numBytes).IsError())) ret.Reset();   // back to the pool
   return ret;
}

MessageRef GetLightweightCopyOfMessageFromPool(const Message & copySource)
{
   return GetLightweightCopyOfMessageFromPool(GetMessagePool(), copySource);
}

MessageRef GetLightweightCopyOfMessageFromPool(MessagePool & pool, const Message & copySource)
{
   MessageRef ret(pool.ObtainObject());
   if (ret)
   {
      ret->what     = copySource.what;
      ret->_entries = copySource._entries;   // copied fields share their arrays
   }
   return ret;
}

// ---------------------------------------------------------------- copying and comparing

Message & Message::operator=(const Message & rhs)
{
   if (this == &rhs) return *this;

   _entries.Clear((rhs._entries.IsEmpty()) && (_entries.GetNumAllocatedItemSlots() >= 8));
   what = rhs.what;
   if (rhs._entries.HasItems())
   {
      _entries = rhs._entries;
      for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it) (void) it.GetValue().EnsurePrivate();
   }
   return *this;
}

Message * Message::Clone() const
{
   Message * ret = new (std::nothrow) Message(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

status_t Message::CopyFromImplementation(const Flattenable & copyFrom)
{
   const Message * msg = dynamic_cast<const Message *>(&copyFrom);
   if (msg == nullptr) return Flattenable::CopyFromImplementation(copyFrom);
   *this = *msg;
   return B_NO_ERROR;
}

bool Message::operator==(const Message & rhs) const
{
   if (this == &rhs) return true;
   return (what == rhs.what) && (GetNumNames() == rhs.GetNumNames()) && (FieldsAreSubsetOf(rhs, true));
}

bool Message::FieldsAreSubsetOf(const Message & rhs, bool deepCompare) const
{
   for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it)
   {
      const MessageField * hisField = rhs._entries.Get(it.GetKey());
      if ((hisField == nullptr) || (it.GetValue().IsEqualTo(*hisField, deepCompare) == false)) return false;
   }
   return true;
}

void Message::SwapContents(Message & other)
{
   if (&other == this) return;
   std::swap(what, other.what);
   _entries.SwapContents(other._entries);
}

// ---------------------------------------------------------------- checksum and text dump

uint32 Message::CalculateChecksum(bool includeUnflattenable) const
{
   uint32 ret = what;
   for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it)
   {
      const MessageField & field = it.GetValue();
      if ((includeUnflattenable == false) && (field.IsFlattenable() == false)) continue;

      const String & name = it.GetKey();
      const uint32 nameHash = CalculateHashCode(name.Cstr(), name.Length());
      ret += nameHash + ((nameHash == 0) ? 1 : 0) + (nameHash * field.CalculateChecksum(includeUnflattenable));
   }
   return ret;
}

void Message::AddToString(String & s, uint32 depthLimit, int indentDepth) const
{
   char whatChars[5];
   TypeCodeToChars(what, whatChars);
   AppendIndent(s, indentDepth);
   AppendFormatted(s, "Message:  what='%s' (%i/0x%x), entryCount=%i, flatSize=%u checksum=%u\n", whatChars, static_cast<int>(what), static_cast<unsigned>(what), static_cast<int>(GetNumNames()), FlattenedSize(), CalculateChecksum(false));

   for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it)
   {
      const MessageField & field = it.GetValue();
      char typeChars[5];
      TypeCodeToChars(field.TypeCode(), typeChars);

      AppendIndent(s, indentDepth);
      s += "  Entry: Name=[";
      s += it.GetKey();
      AppendFormatted(s, "], GetNumItems()=%i, TypeCode()='%s' (%i) flatSize=%u checksum=%u\n", static_cast<int>(field.GetNumItems()), typeChars, static_cast<int>(field.TypeCode()), field.FlattenedSize(), field.CalculateChecksum(false));
      field.AddToString(s, depthLimit, indentDepth);
   }
}

String Message::ToString(uint32 depthLimit, int indentDepth) const
{
   String s;
   AddToString(s, depthLimit, indentDepth);
   return s;
}

void Message::PrintToStream(FILE * stream, uint32 depthLimit, int indentDepth) const
{
   fputs(ToString(depthLimit, indentDepth).Cstr(), stream ? stream : stdout);
}

// ---------------------------------------------------------------- field information

uint32 Message::GetElementSize(uint32 typeCode)
{
   switch (typeCode)
   {
      case B_BOOL_TYPE:    return sizeof(bool);
      case B_INT8_TYPE:    return sizeof(int8);
      case B_INT16_TYPE:   return sizeof(int16);
      case B_INT32_TYPE:   return sizeof(int32);
      case B_INT64_TYPE:   return sizeof(int64);
      case B_FLOAT_TYPE:   return sizeof(float);
      case B_DOUBLE_TYPE:  return sizeof(double);
      case B_POINTER_TYPE: return sizeof(void *);
      case B_POINT_TYPE:   return sizeof(Point);
      case B_RECT_TYPE:    return sizeof(Rect);
      case B_STRING_TYPE:  return sizeof(String);
      case B_MESSAGE_TYPE: return sizeof(MessageRef);
      default:             return 0;
   }
}

const MessageField * Message::GetMessageField(const String & name, uint32 typeCode) const
{
   const MessageField * f = _entries.Get(name);
   return ((f) && ((typeCode == B_ANY_TYPE) || (f->TypeCode() == typeCode))) ? f : nullptr;
}

MessageField * Message::GetMessageField(const String & name, uint32 typeCode)
{
   return const_cast<MessageField *>(static_cast<const Message *>(this)->GetMessageField(name, typeCode));
}

const MessageField * Message::GetFieldWithItem(const String & name, uint32 typeCode, uint32 index) const
{
   const MessageField * f = GetMessageField(name, typeCode);
   return ((f) && (index < f->GetNumItems())) ? f : nullptr;
}

MessageField * Message::GetOrCreateMessageField(const String & name, uint32 typeCode)
{
   bool found = false;
   MessageField * f = _entries.GetOrPut(name, MessageField(typeCode), &found);
   return ((f) && ((found == false) || (typeCode == B_ANY_TYPE) || (f->TypeCode() == typeCode))) ? f : nullptr;
}

const MessageField * Message::GetMessageFieldAndTypeCode(const String & name, uint32 index, uint32 * typeCodeOut) const
{
   const MessageField * f = GetFieldWithItem(name, B_ANY_TYPE, index);
   if (f == nullptr) return nullptr;
   if (typeCodeOut) *typeCodeOut = f->TypeCode();
   return f;
}

status_t Message::GetInfo(const String & name, uint32 * typeOut, uint32 * countOut, bool * fixedOut) const
{
   const MessageField * f = _entries.Get(name);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   if (typeOut)  *typeOut  = f->TypeCode();
   if (countOut) *countOut = f->GetNumItems();
   if (fixedOut) *fixedOut = f->ElementsAreFixedSize();
   return B_NO_ERROR;
}

uint32 Message::GetNumValuesInName(const String & name, uint32 typeCode) const
{
   const MessageField * f = GetMessageField(name, typeCode);
   return f ? f->GetNumItems() : 0;
}

uint32 Message::GetFieldTypeForName(const String & name, uint32 fallbackTypeCode) const
{
   const MessageField * f = _entries.Get(name);
   return f ? f->TypeCode() : fallbackTypeCode;
}

uint32 Message::GetNumNames(uint32 typeCode) const
{
   if (typeCode == B_ANY_TYPE) return _entries.GetNumItems();

   uint32 ret = 0;
   for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it) if (it.GetValue().TypeCode() == typeCode) ret++;
   return ret;
}

void * Message::GetPointerToNormalizedFieldData(const String & name, uint32 * countOut, uint32 typeCode)
{
   if (countOut) *countOut = 0;
   MessageField * f = GetMessageField(name, typeCode);
   if (f == nullptr) return nullptr;

   if (countOut) *countOut = f->GetNumItems();
   AbstractDataArray * a = f->GetArray();
   if (a) a->Normalize();

   const void * ret = nullptr;
   return (f->FindDataItem(0, &ret).IsOK()) ? const_cast<void *>(ret) : nullptr;
}

void Message::SortDataInField(const String & name, uint32 from, uint32 to)
{
   MessageField * f = _entries.Get(name);
   AbstractDataArray * a = f ? f->GetArray() : nullptr;
   if (a) a->Sort(from, to);
}

status_t Message::EnsureFieldIsPrivate(const String & name)
{
   MessageField * f = _entries.Get(name);
   return f ? f->EnsurePrivate() : B_DATA_NOT_FOUND;
}

// ---------------------------------------------------------------- adding

// Appends the item to the field, or puts it first with (prepend).
static status_t InsertDataItem(MessageField & field, const void * item, uint32 numBytes, bool prepend)
{
   return prepend ? field.PrependDataItem(item, numBytes) : field.AddDataItem(item, numBytes);
}

status_t Message::AddItem(const String & name, uint32 typeCode, const void * item, uint32 numBytes, bool prepend)
{
   MessageField * f = GetOrCreateMessageField(name, typeCode);
   if (f == nullptr) return B_TYPE_MISMATCH;
   return InsertDataItem(*f, item, numBytes, prepend);
}

status_t Message::AddMessage(const String & name, const MessageRef & msg)
{
   if (!msg) return B_BAD_ARGUMENT;
   return AddItem(name, B_MESSAGE_TYPE, &msg, sizeof(msg), false);
}

status_t Message::PrependMessage(const String & name, const MessageRef & msg)
{
   if (!msg) return B_BAD_ARGUMENT;
   return AddItem(name, B_MESSAGE_TYPE, &msg, sizeof(msg), true);
}

status_t Message::AddTag(const String & name, const Ref<RefCountable> & tag)
{
   if (!tag) return B_BAD_ARGUMENT;
   return AddItem(name, B_TAG_TYPE, &tag, sizeof(tag), false);
}

status_t Message::PrependTag(const String & name, const Ref<RefCountable> & tag)
{
   if (!tag) return B_BAD_ARGUMENT;
   return AddItem(name, B_TAG_TYPE, &tag, sizeof(tag), true);
}

// True for the codes whose fields hold values rather than object references.
static bool IsValueTypeCode(uint32 typeCode)
{
   return MessageField::GetValueKindForTypeCode(typeCode) != MessageField::VALUE_KIND_REF;
}

status_t Message::AddFlatAux(const String & name, const Ref<FlatCountable> & obj, uint32 typeCode, bool prepend)
{
   // An object reference handed to a value field would be taken for a number
   // or a String, so such codes are refused.
   if ((!obj) || (IsValueTypeCode(typeCode)) || (typeCode == B_ANY_TYPE)) return B_TYPE_MISMATCH;

   if (typeCode == B_MESSAGE_TYPE)
   {
      MessageRef msg;
      if (msg.SetFromBaseRef(obj).IsError()) return B_TYPE_MISMATCH;
      return AddItem(name, typeCode, &msg, sizeof(msg), prepend);
   }
   if (typeCode == B_TAG_TYPE)
   {
      const Ref<RefCountable> tag(obj);
      return AddItem(name, typeCode, &tag, sizeof(tag), prepend);
   }
   return AddItem(name, typeCode, &obj, sizeof(obj), prepend);
}

status_t Message::AddFlatRouted(const String & name, const Ref<FlatCountable> & obj, bool prepend)
{
   if (!obj) return B_BAD_ARGUMENT;

   const uint32 typeCode = obj->TypeCode();
   if (typeCode == B_MESSAGE_TYPE)
   {
      MessageRef msg;
      if (msg.SetFromBaseRef(obj).IsError()) return B_BAD_ARGUMENT;
      return prepend ? PrependMessage(name, msg) : AddMessage(name, msg);
   }
   if ((IsValueTypeCode(typeCode)) || (typeCode == B_TAG_TYPE) || (typeCode == B_ANY_TYPE)) return B_TYPE_MISMATCH;
   return AddFlatAux(name, obj, typeCode, prepend);
}

// Storage for one value item, aligned for any of the value types.
union AlignedItem
{
   bool _bool; int8 _int8; int16 _int16; int32 _int32; int64 _int64; float _float; double _double; void * _pointer;
   uint8 _bytes[16];
};

// Item (index) of raw in-memory data of a value type, copied to aligned storage
// (the caller's bytes need not be aligned), or the type's default for null data.

static const void * GetRawValueItem(const void * data, uint32 index, uint32 typeCode, uint32 elementSize, AlignedItem & temp)
{
   if (data == nullptr)
   {
      switch (typeCode)
      {
         case B_POINT_TYPE: return &GetDefaultObjectForType<Point>();
         case B_RECT_TYPE:  return &GetDefaultObjectForType<Rect>();
         default:           memset(&temp, 0, sizeof(temp)); return &temp;
      }
   }

   memcpy(&temp, static_cast<const uint8 *>(data) + (static_cast<size_t>(index) * elementSize), elementSize);
   return &temp;
}

status_t Message::AddDataAux(const String & name, const void * data, uint32 numBytes, uint32 typeCode, bool prepend)
{
   if (numBytes == 0) return B_BAD_ARGUMENT;

   if (typeCode == B_STRING_TYPE)
   {
      const String s(static_cast<const char *>(data));
      return AddItem(name, B_STRING_TYPE, &s, sizeof(s), prepend);
   }

   const uint32 elementSize = GetElementSize(typeCode);
   if (elementSize > 0)
   {
      if ((numBytes % elementSize) != 0) return B_BAD_ARGUMENT;
      if ((typeCode == B_MESSAGE_TYPE) && (data == nullptr)) return B_BAD_ARGUMENT;

      MessageField * f = GetOrCreateMessageField(name, typeCode);
      if (f == nullptr) return B_TYPE_MISMATCH;

      const uint32 numItems = numBytes / elementSize;
      uint32 i = 0;
      if ((!prepend) && (data) && (typeCode != B_MESSAGE_TYPE) && (numItems > 2))
      {
         // Items go in one at a time until the field holds an item array,
         // then the rest in one copy.
         for (; (i < numItems) && (f->GetArray() == nullptr); i++)
         {
            AlignedItem temp;
            TRETURN_ON_ERROR(InsertDataItem(*f, GetRawValueItem(data, i, typeCode, elementSize, temp), elementSize, false));
         }
         return (i < numItems) ? f->GetArray()->AddDataItems(static_cast<const uint8 *>(data) + (static_cast<size_t>(i) * elementSize), numItems - i) : B_NO_ERROR;
      }
      for (; i < numItems; i++)
      {
         const void * item;
         AlignedItem temp;
         if (typeCode == B_MESSAGE_TYPE)
         {
            const MessageRef & msg = static_cast<const MessageRef *>(data)[i];
            if (!msg) return B_BAD_ARGUMENT;
            item = &msg;
         }
         else item = GetRawValueItem(data, i, typeCode, elementSize, temp);

         TRETURN_ON_ERROR(InsertDataItem(*f, item, elementSize, prepend));
      }
      return B_NO_ERROR;
   }

   // Tags, raw data and every other code: all the bytes become one ByteBuffer item.
   MessageField * f = GetOrCreateMessageField(name, typeCode);
   if (f == nullptr) return B_TYPE_MISMATCH;

   ByteBufferRef bb = GetByteBufferFromPool(numBytes, static_cast<const uint8 *>(data));
   if (!bb) TRETURN_OUT_OF_MEMORY;
   if (typeCode == B_TAG_TYPE)
   {
      const Ref<RefCountable> tag(bb);
      return InsertDataItem(*f, &tag, sizeof(tag), prepend);
   }
   const Ref<FlatCountable> flat(bb);
   return InsertDataItem(*f, &flat, sizeof(flat), prepend);
}

// ---------------------------------------------------------------- finding

status_t Message::FindDataItemAux(const String & name, uint32 index, uint32 typeCode, void * valueOut, uint32 valueSize) const
{
   const MessageField * f = GetMessageField(name, typeCode);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   const void * item = nullptr;
   TRETURN_ON_ERROR(f->FindDataItem(index, &item));

   // Never copy more than the stored item holds (a caller asking "ANYT" may
   // not know the field's item size).
   const uint32 elementSize = GetElementSize(f->TypeCode());
   const uint32 itemSize = (elementSize > 0) ? elementSize : static_cast<uint32>(sizeof(Ref<RefCountable>));
   memcpy(valueOut, item, std::min(valueSize, itemSize));
   return B_NO_ERROR;
}

status_t Message::FindString(const String & name, uint32 index, const char * & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_STRING_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   ret = f->GetItemAtAsString(index).Cstr();
   return B_NO_ERROR;
}

status_t Message::FindString(const String & name, uint32 index, const String ** ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_STRING_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   *ret = &f->GetItemAtAsString(index);
   return B_NO_ERROR;
}

status_t Message::FindString(const String & name, uint32 index, String & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_STRING_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   ret = f->GetItemAtAsString(index);
   return B_NO_ERROR;
}

status_t Message::FindPoint(const String & name, uint32 index, Point & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_POINT_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   ret = f->GetItemAtAsPoint(index);
   return B_NO_ERROR;
}

status_t Message::FindRect(const String & name, uint32 index, Rect & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_RECT_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   ret = f->GetItemAtAsRect(index);
   return B_NO_ERROR;
}

status_t Message::FindTag(const String & name, uint32 index, Ref<RefCountable> & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_TAG_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   ret = f->GetItemAtAsRefCountableRef(index);
   return B_NO_ERROR;
}

status_t Message::FindMessage(const String & name, uint32 index, MessageRef & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_MESSAGE_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   const Ref<RefCountable> item = f->GetItemAtAsRefCountableRef(index);
   if (!item) return B_BAD_OBJECT;
   ret.SetRef(static_cast<Message *>(item.GetObjectPointer()), item.IsCounting());
   return B_NO_ERROR;
}

status_t Message::FindMessage(const String & name, uint32 index, Message & ret) const
{
   MessageRef msg;
   TRETURN_ON_ERROR(FindMessage(name, index, msg));
   ret = *msg;
   return B_NO_ERROR;
}

status_t Message::FindFlat(const String & name, uint32 index, Ref<FlatCountable> & ret) const
{
   const MessageField * f = GetFieldWithItem(name, B_ANY_TYPE, index);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   const Ref<RefCountable> item = f->GetItemAtAsRefCountableRef(index);
   FlatCountable * flat = dynamic_cast<FlatCountable *>(item.GetObjectPointer());
   if (flat == nullptr) {ret.Reset(); return B_TYPE_MISMATCH;}
   ret.SetRef(flat, item.IsCounting());
   return B_NO_ERROR;
}

const uint8 * Message::FindFlatAux(const MessageField * field, uint32 index, uint32 & byteCountOut, const FlatCountable ** objectOut) const
{
   if (objectOut) *objectOut = nullptr;
   if ((field == nullptr) || (index >= field->GetNumItems())) return nullptr;

   const Ref<RefCountable> item = field->GetItemAtAsRefCountableRef(index);
   const RefCountable * obj = item.GetObjectPointer();
   const ByteBuffer * bb = dynamic_cast<const ByteBuffer *>(obj);
   if (bb)
   {
      byteCountOut = bb->GetNumBytes();
      return bb->GetBuffer();
   }

   const FlatCountable * flat = dynamic_cast<const FlatCountable *>(obj);
   if (flat)
   {
      if (objectOut) *objectOut = flat;
      return nullptr;
   }

   const void * p = nullptr;
   if (field->FindDataItem(index, &p).IsError()) return nullptr;
   byteCountOut = field->GetItemSize(index);
   return static_cast<const uint8 *>(p);
}

status_t Message::FindData(const String & name, uint32 typeCode, uint32 index, const void ** data, uint32 * byteCountOut) const
{
   const MessageField * f = GetMessageField(name, typeCode);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   const void * item = nullptr;
   TRETURN_ON_ERROR(f->FindDataItem(index, &item));

   uint32 numBytes;
   switch (f->TypeCode())
   {
      case B_BOOL_TYPE: case B_INT8_TYPE:   numBytes = 1;  break;
      case B_INT16_TYPE:                    numBytes = 2;  break;
      case B_INT32_TYPE: case B_FLOAT_TYPE: numBytes = 4;  break;
      case B_INT64_TYPE: case B_DOUBLE_TYPE: case B_POINTER_TYPE: case B_POINT_TYPE: case B_MESSAGE_TYPE: numBytes = 8; break;
      case B_RECT_TYPE:                     numBytes = 16; break;

      case B_STRING_TYPE:
      {
         const String * s = static_cast<const String *>(item);
         item     = s->Cstr();
         numBytes = s->Length() + 1;
      }
      break;

      default:
      {
         // An empty buffer is found like any other, with a size of 0 and a
         // pointer that is never null (an empty buffer may hold none), so
         // that callers can hand it to memcpy() and the like as it is.
         static const uint8 _noBytes = 0;
         const ByteBuffer * bb = dynamic_cast<const ByteBuffer *>(f->GetItemAtAsRefCountableRef(index).GetObjectPointer());
         if (bb == nullptr) return B_TYPE_MISMATCH;
         numBytes = bb->GetNumBytes();
         item     = (numBytes > 0) ? bb->GetBuffer() : &_noBytes;
      }
      break;
   }

   *data = item;
   if (byteCountOut) *byteCountOut = numBytes;
   return B_NO_ERROR;
}

status_t Message::FindDataPointer(const String & name, uint32 typeCode, uint32 index, void ** data, uint32 * byteCountOut)
{
   const void * p = nullptr;
   TRETURN_ON_ERROR(FindData(name, typeCode, index, &p, byteCountOut));
   *data = const_cast<void *>(p);
   return B_NO_ERROR;
}

// ---------------------------------------------------------------- replacing

status_t Message::ReplaceItem(bool addIfMissing, const String & name, uint32 index, uint32 typeCode, const void * item, uint32 numBytes)
{
   MessageField * f = GetMessageField(name, typeCode);
   if ((addIfMissing) && ((f == nullptr) || (index >= f->GetNumItems()))) return AddItem(name, typeCode, item, numBytes, false);
   if (f == nullptr) return B_DATA_NOT_FOUND;
   return f->ReplaceDataItem(index, item, numBytes);
}

status_t Message::ReplaceMessage(bool addIfMissing, const String & name, uint32 index, const MessageRef & msg)
{
   if (!msg) return B_BAD_ARGUMENT;
   return ReplaceItem(addIfMissing, name, index, B_MESSAGE_TYPE, &msg, sizeof(msg));
}

status_t Message::ReplaceTag(bool addIfMissing, const String & name, uint32 index, const Ref<RefCountable> & tag)
{
   if (!tag) return B_BAD_ARGUMENT;
   return ReplaceItem(addIfMissing, name, index, B_TAG_TYPE, &tag, sizeof(tag));
}

status_t Message::ReplaceObjectItem(MessageField & field, uint32 index, const Ref<FlatCountable> & obj)
{
   if (index >= field.GetNumItems()) return B_BAD_ARGUMENT;

   const uint32 typeCode = field.TypeCode();
   if (IsValueTypeCode(typeCode)) return B_TYPE_MISMATCH;
   if (typeCode == B_MESSAGE_TYPE)
   {
      MessageRef msg;
      if (msg.SetFromBaseRef(obj).IsError()) return B_TYPE_MISMATCH;
      return field.ReplaceDataItem(index, &msg, sizeof(msg));
   }
   if (typeCode == B_TAG_TYPE)
   {
      const Ref<RefCountable> tag(obj);
      return field.ReplaceDataItem(index, &tag, sizeof(tag));
   }
   return field.ReplaceDataItem(index, &obj, sizeof(obj));
}

status_t Message::ReplaceFlatAux(bool addIfMissing, const String & name, uint32 index, const Ref<FlatCountable> & obj, uint32 typeCode)
{
   MessageField * f = GetMessageField(name, typeCode);
   if ((addIfMissing) && ((f == nullptr) || (index >= f->GetNumItems())))
   {
      const uint32 addTypeCode = f ? f->TypeCode() : (((typeCode == B_ANY_TYPE) && (obj)) ? obj->TypeCode() : typeCode);
      return AddFlatAux(name, obj, addTypeCode, false);
   }
   if (f == nullptr) return B_DATA_NOT_FOUND;
   if (!obj) return B_BAD_ARGUMENT;
   return ReplaceObjectItem(*f, index, obj);
}

status_t Message::ReplaceFlat(bool addIfMissing, const String & name, uint32 index, const Ref<FlatCountable> & obj)
{
   if (!obj) return B_BAD_ARGUMENT;

   const uint32 typeCode = obj->TypeCode();
   MessageField * f = GetMessageField(name, typeCode);
   if ((addIfMissing == false) && (f == nullptr)) return B_BAD_ARGUMENT;
   if ((addIfMissing) && ((f == nullptr) || (index >= f->GetNumItems()))) return AddFlat(name, obj);

   if (IsValueTypeCode(typeCode)) return B_BAD_ARGUMENT;
   if (typeCode == B_MESSAGE_TYPE)
   {
      MessageRef msg;
      if (msg.SetFromBaseRef(obj).IsError()) return B_TYPE_MISMATCH;
      return ReplaceMessage(addIfMissing, name, index, msg);
   }
   if (index >= f->GetNumItems()) return B_BAD_ARGUMENT;
   return f->ReplaceFlatCountableDataItem(index, obj);
}

status_t Message::ReplaceData(bool addIfMissing, const String & name, uint32 typeCode, uint32 index, const void * data, uint32 numBytes)
{
   if (typeCode == B_STRING_TYPE) return ReplaceString(addIfMissing, name, index, String(static_cast<const char *>(data)));

   MessageField * f = GetMessageField(name, typeCode);
   if ((addIfMissing) && ((f == nullptr) || (index >= f->GetNumItems())))
   {
      const uint32 addTypeCode = f ? f->TypeCode() : typeCode;
      if (addTypeCode == B_ANY_TYPE) return B_BAD_ARGUMENT;
      return AddDataAux(name, data, numBytes, addTypeCode, false);
   }
   if (f == nullptr) return B_DATA_NOT_FOUND;

   const uint32 fieldTypeCode = f->TypeCode();
   if (fieldTypeCode == B_STRING_TYPE) return ReplaceString(addIfMissing, name, index, String(static_cast<const char *>(data)));

   const uint32 elementSize = GetElementSize(fieldTypeCode);
   if (elementSize == 0)
   {
      if (numBytes == 0) return B_TYPE_MISMATCH;
      ByteBufferRef bb = GetByteBufferFromPool(numBytes, static_cast<const uint8 *>(data));
      if (!bb) TRETURN_OUT_OF_MEMORY;
      if (fieldTypeCode == B_TAG_TYPE)
      {
         const Ref<RefCountable> tag(bb);
         return f->ReplaceDataItem(index, &tag, sizeof(tag));
      }
      const Ref<FlatCountable> flat(bb);
      return f->ReplaceDataItem(index, &flat, sizeof(flat));
   }

   if ((numBytes % elementSize) != 0) return B_BAD_ARGUMENT;
   if ((fieldTypeCode == B_MESSAGE_TYPE) && (data == nullptr)) return B_BAD_ARGUMENT;

   const uint32 numItems = numBytes / elementSize;
   for (uint32 i = 0; i < numItems; i++)
   {
      const void * item;
      AlignedItem temp;
      if (fieldTypeCode == B_MESSAGE_TYPE)
      {
         const MessageRef & msg = static_cast<const MessageRef *>(data)[i];
         if (!msg) return B_BAD_ARGUMENT;
         item = &msg;
      }
      else item = GetRawValueItem(data, i, fieldTypeCode, elementSize, temp);

      TRETURN_ON_ERROR(f->ReplaceDataItem(index + i, item, elementSize));
   }
   return B_NO_ERROR;
}

// ---------------------------------------------------------------- removing and whole fields

status_t Message::RemoveData(const String & name, uint32 index)
{
   MessageField * f = _entries.Get(name);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   const status_t ret = f->RemoveDataItem(index);
   if (f->HasItems() == false)
   {
      (void) _entries.Remove(name);
      return B_NO_ERROR;
   }
   return ret;
}

// True when the two names are the same String object or hold the same bytes.
static bool AreSameNames(const String & a, const String & b)
{
   return (&a == &b) || (a == b);
}

status_t Message::Rename(const String & oldName, const String & newName)
{
   if (AreSameNames(oldName, newName)) return B_NO_ERROR;

   const MessageField * f = _entries.Get(oldName);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   MessageField temp(*f);   // shares the array, if any
   if (_entries.Put(newName, std::move(temp)).IsError()) return B_OUT_OF_MEMORY;
   (void) _entries.Remove(oldName);
   return B_NO_ERROR;
}

status_t Message::CopyName(const String & oldName, Message & targetMessage, const String & newName) const
{
   if ((&targetMessage == this) && (AreSameNames(oldName, newName))) return B_NO_ERROR;

   const MessageField * f = _entries.Get(oldName);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   MessageField * copy = targetMessage._entries.PutAndGet(newName, MessageField(*f));
   return copy ? copy->EnsurePrivate() : B_OUT_OF_MEMORY;
}

status_t Message::ShareName(const String & oldName, Message & targetMessage, const String & newName) const
{
   if ((&targetMessage == this) && (AreSameNames(oldName, newName))) return B_NO_ERROR;

   const MessageField * f = _entries.Get(oldName);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   return (targetMessage._entries.PutAndGet(newName, MessageField(*f))) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

status_t Message::MoveName(const String & oldName, Message & targetMessage, const String & newName)
{
   if ((&targetMessage == this) && (AreSameNames(oldName, newName))) return B_NO_ERROR;

   const MessageField * f = _entries.Get(oldName);
   if (f == nullptr) return B_DATA_NOT_FOUND;

   MessageField temp(*f);   // shares the array, if any
   if (targetMessage._entries.Put(newName, std::move(temp)).IsError()) return B_OUT_OF_MEMORY;
   (void) _entries.Remove(oldName);
   return B_NO_ERROR;
}

status_t Message::SwapName(const String & name, Message & other)
{
   MessageField * mine = _entries.Get(name);
   MessageField * his  = other._entries.Get(name);
   if ((mine == nullptr) && (his == nullptr)) return B_DATA_NOT_FOUND;
   if (&other == this) return B_NO_ERROR;

   if ((mine) && (his))
   {
      MessageField temp(std::move(*mine));
      *mine = std::move(*his);
      *his  = std::move(temp);
      return B_NO_ERROR;
   }

   Message & from = mine ? *this : other;
   Message & to   = mine ? other : *this;
   MessageField temp(mine ? *mine : *his);
   if (to._entries.Put(name, std::move(temp)).IsError()) return B_OUT_OF_MEMORY;
   (void) from._entries.Remove(name);
   return B_NO_ERROR;
}

} // namespace tessel
