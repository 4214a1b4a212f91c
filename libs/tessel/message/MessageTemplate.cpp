#include "tessel/message/Message.h"

#include <algorithm>

#include "tessel/message/MessageByteOrder.h"
#include "tessel/message/MessageDataArrays.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

namespace tessel {

using namespace tessel_message_imp;

namespace {

// The items of a "MSGG" field (or of no field at all), by index.
class SubMessages
{
public:
   explicit SubMessages(const MessageField * field) : _field(field), _array(field ? dynamic_cast<const MessageDataArray *>(field->GetArray()) : nullptr) {/* empty */}

   // Item (index), or null for an empty reference, an index past the end, or no field.
   const Message * Get(uint32 index) const
   {
      if (_array) return (index < _array->GetNumItems()) ? _array->GetItems()[index].GetObjectPointer() : nullptr;
      if ((_field == nullptr) || (index != 0) || (_field->GetNumItems() == 0)) return nullptr;

      // The field holds the reference, so the pointer outlives this temporary handle.
      return static_cast<const Message *>(_field->GetItemAtAsRefCountableRef(0).GetObjectPointer());
   }

   // Item (index), or (fallback) where Get() gives null.
   const Message & Get(uint32 index, const Message & fallback) const
   {
      const Message * m = Get(index);
      return m ? *m : fallback;
   }

private:
   const MessageField * _field;
   const MessageDataArray * _array;
};

// The template's sub-message (index); a template that somehow holds an empty
// reference there acts as an empty Message.
const Message & GetTemplateSubMessage(const SubMessages & templateSubs, uint32 index)
{
   return templateSubs.Get(index, *GetEmptyMessageRef());
}

// (payload)'s field that matches a template field: same name and same type code.
const MessageField * GetPayloadField(const Message & payload, const String & name, uint32 typeCode)
{
   const MessageField * f = payload.GetMessageField(name, B_ANY_TYPE);
   return ((f) && (f->TypeCode() == typeCode)) ? f : nullptr;
}

// Writes item (index) of a string or object field as the flattened form does:
// its 4-byte size, then its bytes. Returns the position after it.
uint8 * WriteVariableSizeItem(const MessageField & field, uint32 index, uint8 * out)
{
   if (field.TypeCode() == B_STRING_TYPE)
   {
      const String & s = field.GetItemAtAsString(index);
      const uint32 itemSize = s.Length() + 1;
      WriteLittleEndianUint32(out, itemSize);
      memcpy(out + 4, s.Cstr(), itemSize);   // the characters and their NUL
      return out + 4 + itemSize;
   }

   // An empty reference is written as a size of 0, as the flattened form does.
   const Ref<RefCountable> item = field.GetItemAtAsRefCountableRef(index);
   const Flattenable * flat = dynamic_cast<const Flattenable *>(item.GetObjectPointer());
   const uint32 itemSize = flat ? flat->FlattenedSize() : 0;
   WriteLittleEndianUint32(out, itemSize);
   if (flat) flat->Flatten(out + 4);
   return out + 4 + itemSize;
}

// Writes the N items of a non-message template field, the first M taken from
// the payload (M < N, or a single-item payload against N = 0). Items are
// written one by one straight from both fields, so nothing is copied or
// allocated and nothing can fail.
uint8 * WriteMergedItems(const MessageField & templateField, const MessageField & payloadField, uint8 * out)
{
   const uint32 typeCode = templateField.TypeCode();
   const uint32 numItems = templateField.GetNumItems();
   const uint32 numPayloadItems = std::min(payloadField.GetNumItems(), numItems);

   if (templateField.ElementsAreFixedSize())
   {
      const uint32 itemSize = MessageField::GetFlatItemSizeForTypeCode(typeCode);
      for (uint32 i = 0; i < numItems; i++, out += itemSize)
      {
         const MessageField & source = (i < numPayloadItems) ? payloadField : templateField;
         const void * item = nullptr;
         if (source.FindDataItem(i, &item).IsOK()) MessageField::FlattenFixedSizeItem(typeCode, item, out);
                                              else memset(out, 0, itemSize);   // keeps the following fields in place
      }
      return out;
   }

   WriteLittleEndianUint32(out, numItems);
   out += 4;
   for (uint32 i = 0; i < numItems; i++) out = WriteVariableSizeItem((i < numPayloadItems) ? payloadField : templateField, i, out);
   return out;
}

// Visits (msg)'s flattenable fields in field order: callback(name, field),
// which returns false to stop the walk. Returns false when it was stopped.
template <typename Callback> bool ForEachFlattenableField(const Message & msg, Callback && callback)
{
   for (MessageFieldNameIterator it(msg, B_ANY_TYPE, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      const MessageField & field = it.GetField();
      if ((field.IsFlattenable()) && (callback(it.GetFieldName(), field) == false)) return false;
   }
   return true;
}

// Writes (payload)'s templated form against (templateMsg) and returns the position after it.
uint8 * FlattenAgainstTemplate(const Message & payload, const Message & templateMsg, uint8 * out)
{
   WriteLittleEndianUint32(out, payload.what);
   out += 4;
   (void) ForEachFlattenableField(templateMsg, [&](const String & name, const MessageField & field) -> bool
   {
      field.TemplatedFlatten(GetPayloadField(payload, name, field.TypeCode()), out);
      return true;
   });
   return out;
}

} // namespace

// ---------------------------------------------------------------- building templates

MessageRef Message::CreateMessageTemplate() const
{
   MessageRef ret = GetMessageFromPool(what);
   if (!ret) return ret;

   Message & tmpl = *ret;
   ByteBufferRef emptyBuffer;   // one empty buffer stands in for every byte-buffer item
   const bool ok = ForEachFlattenableField(*this, [&](const String & name, const MessageField & field) -> bool
   {
      const uint32 typeCode = field.TypeCode();
      const uint32 numItems = field.GetNumItems();

      if (typeCode == B_MESSAGE_TYPE)
      {
         const SubMessages subs(&field);
         for (uint32 i = 0; i < numItems; i++)
         {
            // An empty reference in the source gets an empty template.
            const Message * sub = subs.Get(i);
            const MessageRef subTemplate = sub ? sub->CreateMessageTemplate() : GetMessageFromPool();
            if ((!subTemplate) || (tmpl.AddMessage(name, subTemplate).IsError())) return false;
         }
         return true;
      }

      if (typeCode == B_STRING_TYPE)
      {
         for (uint32 i = 0; i < numItems; i++) if (tmpl.AddString(name, GetDefaultObjectForType<String>()).IsError()) return false;
         return true;
      }

      if (field.ElementsAreFixedSize())
      {
         if (numItems == 0) return (tmpl.GetOrCreateMessageField(name, typeCode) != nullptr);

         // Data without a source gives that many default items.
         const uint32 elementSize = GetElementSize(typeCode);
         if ((elementSize == 0) || (numItems > (0xFFFFFFFF / elementSize))) return false;
         return tmpl.AddData(name, typeCode, nullptr, numItems * elementSize).IsOK();
      }

      // Raw data and other objects: a private copy with its byte buffers blanked.
      if (CopyName(name, tmpl).IsError()) return false;
      MessageField * copy = tmpl.GetMessageField(name, typeCode);
      if (copy == nullptr) return false;
      for (uint32 i = numItems; i > 0; i--)
      {
         const Ref<RefCountable> item = copy->GetItemAtAsRefCountableRef(i - 1);
         if (dynamic_cast<const ByteBuffer *>(item.GetObjectPointer()) == nullptr) continue;

         if (!emptyBuffer)
         {
            emptyBuffer = GetByteBufferFromPool(0);
            if (!emptyBuffer) return false;
         }
         if (copy->ReplaceFlatCountableDataItem(i - 1, Ref<FlatCountable>(emptyBuffer)).IsError()) return false;
      }
      return true;
   });
   return ok ? ret : MessageRef();   // a partial template goes back to the pool
}

// ---------------------------------------------------------------- template hash

uint64 Message::TemplateHashCode64() const
{
   uint32 fieldCounter = 0;
   const uint64 ret = TemplateHashCode64Aux(fieldCounter);
   return (ret == 0) ? 1 : ret;
}

uint64 Message::TemplateHashCode64Aux(uint32 & fieldCounter) const
{
   uint64 sum = 0;
   (void) ForEachFlattenableField(*this, [&](const String & name, const MessageField & field) -> bool
   {
      fieldCounter++;
      const uint64 nameHash = CalculateHashCode64(name.Cstr(), name.Length(), 0);
      const uint32 typeCode = field.TypeCode();
      const uint32 numItems = field.GetNumItems();
      sum += static_cast<uint64>(fieldCounter) * (nameHash + (static_cast<uint64>(numItems) * typeCode));

      if (typeCode == B_MESSAGE_TYPE)
      {
         const SubMessages subs(&field);
         for (uint32 i = 0; i < numItems; i++)
         {
            const Message * sub = subs.Get(i);
            if (sub == nullptr) break;
            sum += sub->TemplateHashCode64Aux(fieldCounter);
         }
      }
      return true;
   });
   return sum;
}

// ---------------------------------------------------------------- writing

uint32 Message::TemplatedFlattenedSize(const Message & templateMsg) const
{
   uint32 ret = 4;   // the what-code
   (void) ForEachFlattenableField(templateMsg, [&](const String & name, const MessageField & field) -> bool
   {
      ret += field.TemplatedFlattenedSize(GetPayloadField(*this, name, field.TypeCode()));
      return true;
   });
   return ret;
}

void Message::TemplatedFlatten(const Message & templateMsg, uint8 * buffer) const
{
   (void) FlattenAgainstTemplate(*this, templateMsg, buffer);
}

namespace tessel_message_imp {

uint32 MessageField::TemplatedFlattenedSize(const MessageField * payloadField) const
{
   const uint32 numItems = GetNumItems();

   if (_typeCode == B_MESSAGE_TYPE)
   {
      const SubMessages templateSubs(this), payloadSubs(payloadField);
      uint32 ret = 4;
      for (uint32 i = 0; i < numItems; i++)
      {
         const Message & templateSub = GetTemplateSubMessage(templateSubs, i);
         ret += 4 + payloadSubs.Get(i, templateSub).TemplatedFlattenedSize(templateSub);
      }
      return ret;
   }

   if ((payloadField == nullptr) || (ElementsAreFixedSize())) return FlattenedSize();

   const uint32 numPayloadItems = payloadField->GetNumItems();
   uint32 ret = 4 + (4 * numItems);
   for (uint32 i = 0; i < numItems; i++) ret += (i < numPayloadItems) ? payloadField->GetItemSize(i) : GetItemSize(i);
   return ret;
}

void MessageField::TemplatedFlatten(const MessageField * payloadField, uint8 * & out) const
{
   const uint32 numItems = GetNumItems();

   if (_typeCode == B_MESSAGE_TYPE)
   {
      const SubMessages templateSubs(this), payloadSubs(payloadField);
      WriteLittleEndianUint32(out, numItems);
      out += 4;
      for (uint32 i = 0; i < numItems; i++)
      {
         // The sub-message is written first and its size filled in behind it,
         // which spares a second walk of it for its size.
         const Message & templateSub = GetTemplateSubMessage(templateSubs, i);
         uint8 * subEnd = FlattenAgainstTemplate(payloadSubs.Get(i, templateSub), templateSub, out + 4);
         WriteLittleEndianUint32(out, static_cast<uint32>(subEnd - (out + 4)));
         out = subEnd;
      }
      return;
   }

   if (payloadField == nullptr)
   {
      Flatten(out);
      out += FlattenedSize();
      return;
   }

   const uint32 numPayloadItems = payloadField->GetNumItems();
   const AbstractDataArray * payloadArray = payloadField->GetArray();
   if ((numPayloadItems >= numItems) && (payloadArray))
   {
      payloadArray->Flatten(out, numItems);
      out += TemplatedFlattenedSize(payloadField);
   }
   else if ((numPayloadItems == numItems) && (numItems == 1))
   {
      payloadField->Flatten(out);   // one inline item against one
      out += payloadField->FlattenedSize();
   }
   else out = WriteMergedItems(*this, *payloadField, out);
}

// ---------------------------------------------------------------- reading

status_t MessageField::TemplatedUnflatten(Message & target, const String & fieldName, const uint8 * & in, uint32 & bytesLeft) const
{
   MessageField * field = target.GetOrCreateMessageField(fieldName, _typeCode);
   if (field == nullptr) TRETURN_OUT_OF_MEMORY;

   const char * name = fieldName.Cstr();
   if (ElementsAreFixedSize())
   {
      const uint32 dataSize = FlattenedSize();
      if (bytesLeft < dataSize)
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  Not enough bytes for field [%s] (%u/%u)\n", name, bytesLeft, dataSize);
         return B_BAD_DATA;
      }
      if (dataSize > 0) TRETURN_ON_ERROR(field->Unflatten(in, dataSize));
      in += dataSize;
      bytesLeft -= dataSize;
      return B_NO_ERROR;
   }

   if (bytesLeft < 4)
   {
      LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  Not enough bytes for number-of-items-field [%s] (%u/%u)\n", name, bytesLeft, 4);
      return B_BAD_DATA;
   }

   const uint32 numItems = GetNumItems();
   const uint32 count = ReadLittleEndianUint32(in);
   if (count != numItems)
   {
      LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  number-of-items-field [%s] has wrong value (%u/%u)\n", name, count, numItems);
      return B_BAD_DATA;
   }

   const bool isMessageField = (_typeCode == B_MESSAGE_TYPE);
   const SubMessages templateSubs(isMessageField ? this : nullptr);
   const uint8 * const dataStart = in;
   uint32 used = 4;   // every check compares against what is left, so nothing wraps
   for (uint32 i = 0; i < numItems; i++)
   {
      const uint32 left = bytesLeft - used;
      if (left < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  Not enough bytes for items-size-field %u/%u of [%s] (%u/%u)\n", i, numItems, name, left, 4);
         return B_BAD_DATA;
      }
      const uint32 itemSize = ReadLittleEndianUint32(dataStart + used);
      if (left - 4 < itemSize)
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  Not enough bytes for items-data-field %u/%u of [%s] (%u/%u)\n", i, numItems, name, left - 4, itemSize);
         return B_BAD_DATA;
      }

      if (isMessageField)
      {
         MessageRef sub = GetMessageFromPool(0);
         if (!sub) TRETURN_OUT_OF_MEMORY;

         const status_t ret = sub->TemplatedUnflatten(GetTemplateSubMessage(templateSubs, i), dataStart + used + 4, itemSize);
         if (ret.IsError())
         {
            LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  TemplatedUnflatten() of sub-Message %u/%u of [%s] failed (%s) (%u/%u)\n", i, numItems, name, ret.GetDescription(), left - 4, itemSize);
            return ret;
         }
         TRETURN_ON_ERROR(field->AddDataItem(&sub, sizeof(sub)));
      }
      used += 4 + itemSize;
   }

   if (isMessageField == false) TRETURN_ON_ERROR(field->Unflatten(dataStart, used));
   in += used;
   bytesLeft -= used;
   return B_NO_ERROR;
}

} // namespace tessel_message_imp

status_t Message::TemplatedUnflatten(const Message & templateMsg, const uint8 * buffer, uint32 numBytes)
{
   if (this == &templateMsg)
   {
      LogTime(TESSEL_LOG_ERROR, "TemplatedUnflatten:  Can't unflatten a Message using itself as its own template!\n");
      return B_BAD_DATA;
   }

   Clear();
   if (numBytes < 4)
   {
      LogTime(TESSEL_LOG_DEBUG, "TemplatedUnflatten:  Buffer is too small to read the what-code! (size=%u)\n", numBytes);
      return B_BAD_DATA;
   }

   what = ReadLittleEndianUint32(buffer);
   const uint8 * in = buffer + 4;
   uint32 bytesLeft = numBytes - 4;
   status_t ret;
   (void) ForEachFlattenableField(templateMsg, [&](const String & name, const MessageField & field) -> bool
   {
      ret = field.TemplatedUnflatten(*this, name, in, bytesLeft);
      if (ret.IsOK()) return true;

      LogTime(TESSEL_LOG_DEBUG, "TemplatedUnflatten:  Error unflattening field [%s] [%s]\n", name.Cstr(), ret.GetDescription());
      (void) RemoveName(name);   // no half-decoded field is left behind
      return false;
   });
   return ret;
}

} // namespace tessel
