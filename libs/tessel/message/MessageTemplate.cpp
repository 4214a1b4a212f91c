#include "tessel/message/MessageTemplate.h"

#include <algorithm>

#include "tessel/message/MessageByteOrder.h"
#include "tessel/message/MessageDataArrays.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

namespace tessel {

using namespace tessel_message_imp;

namespace {

// Item (index) of a "MSGG" field, or null for an empty reference or an index
// past the end. (array) is the field's Message array, or null when the field
// has none.
const Message * GetSubMessage(const MessageField & field, const MessageDataArray * array, uint32 index)
{
   if (array) return (index < array->GetNumItems()) ? array->GetItems()[index].GetObjectPointer() : nullptr;
   if ((index != 0) || (field.GetNumItems() == 0)) return nullptr;

   // The field holds the reference, so the pointer outlives this temporary handle.
   return static_cast<const Message *>(field.GetItemAtAsRefCountableRef(0).GetObjectPointer());
}

const MessageDataArray * GetMessageArray(const MessageField * field)
{
   return field ? dynamic_cast<const MessageDataArray *>(field->GetArray()) : nullptr;
}

// The template's sub-message (index); a template that somehow holds an empty
// reference there acts as an empty Message.
const Message & GetTemplateSubMessage(const MessageField & templateField, const MessageDataArray * templateArray, uint32 index)
{
   const Message * sub = GetSubMessage(templateField, templateArray, index);
   return sub ? *sub : *GetEmptyMessageRef();
}

// The payload's sub-message (index) when it has a non-empty one, else the template's.
const Message & GetPayloadSubMessage(const MessageField * payloadField, const MessageDataArray * payloadArray, const Message & templateSub, uint32 index)
{
   const Message * sub = payloadField ? GetSubMessage(*payloadField, payloadArray, index) : nullptr;
   return sub ? *sub : templateSub;
}

// (payload)'s field that matches a template field: same name and same type code.
const MessageField * GetPayloadField(const Message & payload, const String & name, uint32 typeCode)
{
   const MessageField * f = payload.GetMessageField(name, B_ANY_TYPE);
   return ((f) && (f->TypeCode() == typeCode)) ? f : nullptr;
}

// Writes one item of a fixed-size type in its flattened layout.
void WriteFixedSizeItem(uint32 typeCode, const void * item, uint8 * out)
{
   switch (typeCode)
   {
      case B_BOOL_TYPE:   out[0] = *static_cast<const bool *>(item) ? 1 : 0;                 break;
      case B_INT8_TYPE:   out[0] = static_cast<uint8>(*static_cast<const int8 *>(item));      break;
      case B_INT16_TYPE:  CopyLittleEndianItems(out, item, 1, 2);                            break;
      case B_INT32_TYPE:  case B_FLOAT_TYPE:  CopyLittleEndianItems(out, item, 1, 4);        break;
      case B_INT64_TYPE:  case B_DOUBLE_TYPE: CopyLittleEndianItems(out, item, 1, 8);        break;

      case B_POINT_TYPE:
      {
         const Point & p = *static_cast<const Point *>(item);
         WriteLittleEndianFloat(out,     p.x());
         WriteLittleEndianFloat(out + 4, p.y());
      }
      break;

      case B_RECT_TYPE:
      {
         const Rect & r = *static_cast<const Rect *>(item);
         WriteLittleEndianFloat(out,      r.left());
         WriteLittleEndianFloat(out + 4,  r.top());
         WriteLittleEndianFloat(out + 8,  r.right());
         WriteLittleEndianFloat(out + 12, r.bottom());
      }
      break;

      default:
      break;
   }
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
         if (source.FindDataItem(i, &item).IsOK()) WriteFixedSizeItem(typeCode, item, out);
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
      const String & name = it.GetFieldName();
      const MessageField * field = msg.GetMessageField(name, B_ANY_TYPE);
      if ((field) && (field->IsFlattenable()) && (callback(name, *field) == false)) return false;
   }
   return true;
}

uint8 * FlattenAgainstTemplate(const Message & payload, const Message & templateMsg, uint8 * out);

} // namespace

// ---------------------------------------------------------------- building templates

MessageRef CreateMessageTemplate(const Message & source)
{
   MessageRef ret = GetMessageFromPool(source.what);
   if (!ret) return ret;

   Message & tmpl = *ret;
   ByteBufferRef emptyBuffer;   // one empty buffer stands in for every byte-buffer item
   const bool ok = ForEachFlattenableField(source, [&](const String & name, const MessageField & field) -> bool
   {
      const uint32 typeCode = field.TypeCode();
      const uint32 numItems = field.GetNumItems();

      if (typeCode == B_MESSAGE_TYPE)
      {
         const MessageDataArray * array = GetMessageArray(&field);
         for (uint32 i = 0; i < numItems; i++)
         {
            // An empty reference in the source gets an empty template.
            const Message * sub = GetSubMessage(field, array, i);
            const MessageRef subTemplate = sub ? CreateMessageTemplate(*sub) : GetMessageFromPool();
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
         const uint32 elementSize = Message::GetElementSize(typeCode);
         if ((elementSize == 0) || (numItems > (0xFFFFFFFF / elementSize))) return false;
         return tmpl.AddData(name, typeCode, nullptr, numItems * elementSize).IsOK();
      }

      // Raw data and other objects: a private copy with its byte buffers blanked.
      if (source.CopyName(name, tmpl).IsError()) return false;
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

uint64 TemplateHashCode64(const Message & msg)
{
   uint32 fieldCounter = 0;
   const uint64 ret = TemplateHashCode64Aux(msg, fieldCounter);
   return (ret == 0) ? 1 : ret;
}

uint64 TemplateHashCode64Aux(const Message & msg, uint32 & fieldCounter)
{
   uint64 sum = 0;
   (void) ForEachFlattenableField(msg, [&](const String & name, const MessageField & field) -> bool
   {
      fieldCounter++;
      const uint64 nameHash = CalculateHashCode64(name.Cstr(), name.Length(), 0);
      const uint32 typeCode = field.TypeCode();
      const uint32 numItems = field.GetNumItems();
      sum += static_cast<uint64>(fieldCounter) * (nameHash + (static_cast<uint64>(numItems) * typeCode));

      if (typeCode == B_MESSAGE_TYPE)
      {
         const MessageDataArray * array = GetMessageArray(&field);
         for (uint32 i = 0; i < numItems; i++)
         {
            const Message * sub = GetSubMessage(field, array, i);
            if (sub == nullptr) break;
            sum += TemplateHashCode64Aux(*sub, fieldCounter);
         }
      }
      return true;
   });
   return sum;
}

// ---------------------------------------------------------------- writing

uint32 TemplatedFlattenedSize(const Message & payload, const Message & templateMsg)
{
   uint32 ret = 4;   // the what-code
   (void) ForEachFlattenableField(templateMsg, [&](const String & name, const MessageField & field) -> bool
   {
      ret += tessel_message_imp::TemplatedFlattenedSize(field, GetPayloadField(payload, name, field.TypeCode()));
      return true;
   });
   return ret;
}

void TemplatedFlatten(const Message & payload, const Message & templateMsg, uint8 * buffer)
{
   (void) FlattenAgainstTemplate(payload, templateMsg, buffer);
}

namespace {

// Writes the templated form and returns the position after it.
uint8 * FlattenAgainstTemplate(const Message & payload, const Message & templateMsg, uint8 * out)
{
   WriteLittleEndianUint32(out, payload.what);
   out += 4;
   (void) ForEachFlattenableField(templateMsg, [&](const String & name, const MessageField & field) -> bool
   {
      tessel_message_imp::TemplatedFlatten(field, GetPayloadField(payload, name, field.TypeCode()), out);
      return true;
   });
   return out;
}

} // namespace

namespace tessel_message_imp {

uint32 TemplatedFlattenedSize(const MessageField & templateField, const MessageField * payloadField)
{
   const uint32 typeCode = templateField.TypeCode();
   const uint32 numItems = templateField.GetNumItems();

   if (typeCode == B_MESSAGE_TYPE)
   {
      const MessageDataArray * templateArray = GetMessageArray(&templateField);
      const MessageDataArray * payloadArray  = GetMessageArray(payloadField);
      uint32 ret = 4;
      for (uint32 i = 0; i < numItems; i++)
      {
         const Message & templateSub = GetTemplateSubMessage(templateField, templateArray, i);
         ret += 4 + tessel::TemplatedFlattenedSize(GetPayloadSubMessage(payloadField, payloadArray, templateSub, i), templateSub);
      }
      return ret;
   }

   if ((payloadField == nullptr) || (templateField.ElementsAreFixedSize())) return templateField.FlattenedSize();

   const uint32 numPayloadItems = payloadField->GetNumItems();
   uint32 ret = 4 + (4 * numItems);
   for (uint32 i = 0; i < numItems; i++) ret += (i < numPayloadItems) ? payloadField->GetItemSize(i) : templateField.GetItemSize(i);
   return ret;
}

void TemplatedFlatten(const MessageField & templateField, const MessageField * payloadField, uint8 * & out)
{
   const uint32 typeCode = templateField.TypeCode();
   const uint32 numItems = templateField.GetNumItems();

   if (typeCode == B_MESSAGE_TYPE)
   {
      const MessageDataArray * templateArray = GetMessageArray(&templateField);
      const MessageDataArray * payloadArray  = GetMessageArray(payloadField);
      WriteLittleEndianUint32(out, numItems);
      out += 4;
      for (uint32 i = 0; i < numItems; i++)
      {
         // The sub-message is written first and its size filled in behind it,
         // which spares a second walk of it for its size.
         const Message & templateSub = GetTemplateSubMessage(templateField, templateArray, i);
         uint8 * subEnd = FlattenAgainstTemplate(GetPayloadSubMessage(payloadField, payloadArray, templateSub, i), templateSub, out + 4);
         WriteLittleEndianUint32(out, static_cast<uint32>(subEnd - (out + 4)));
         out = subEnd;
      }
      return;
   }

   if (payloadField == nullptr)
   {
      templateField.Flatten(out);
      out += templateField.FlattenedSize();
      return;
   }

   const uint32 numPayloadItems = payloadField->GetNumItems();
   const AbstractDataArray * payloadArray = payloadField->GetArray();
   if ((numPayloadItems >= numItems) && (payloadArray))
   {
      payloadArray->Flatten(out, numItems);
      out += TemplatedFlattenedSize(templateField, payloadField);
   }
   else if ((numPayloadItems == numItems) && (numItems == 1))
   {
      payloadField->Flatten(out);   // one inline item against one
      out += payloadField->FlattenedSize();
   }
   else out = WriteMergedItems(templateField, *payloadField, out);
}

// ---------------------------------------------------------------- reading

status_t TemplatedUnflatten(const MessageField & templateField, Message & target, const String & fieldName, const uint8 * & in, uint32 & bytesLeft)
{
   const uint32 typeCode = templateField.TypeCode();
   MessageField * field = target.GetOrCreateMessageField(fieldName, typeCode);
   if (field == nullptr) TRETURN_OUT_OF_MEMORY;

   const char * name = fieldName.Cstr();
   if (templateField.ElementsAreFixedSize())
   {
      const uint32 dataSize = templateField.FlattenedSize();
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

   const uint32 numItems = templateField.GetNumItems();
   const uint32 count = ReadLittleEndianUint32(in);
   if (count != numItems)
   {
      LogTime(TESSEL_LOG_DEBUG, "MessageField::TemplatedUnflatten():  number-of-items-field [%s] has wrong value (%u/%u)\n", name, count, numItems);
      return B_BAD_DATA;
   }

   const bool isMessageField = (typeCode == B_MESSAGE_TYPE);
   const MessageDataArray * templateArray = isMessageField ? GetMessageArray(&templateField) : nullptr;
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

         const status_t ret = tessel::TemplatedUnflatten(*sub, GetTemplateSubMessage(templateField, templateArray, i), dataStart + used + 4, itemSize);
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

status_t TemplatedUnflatten(Message & target, const Message & templateMsg, const uint8 * buffer, uint32 numBytes)
{
   if (&target == &templateMsg)
   {
      LogTime(TESSEL_LOG_ERROR, "TemplatedUnflatten:  Can't unflatten a Message using itself as its own template!\n");
      return B_BAD_DATA;
   }

   target.Clear();
   if (numBytes < 4)
   {
      LogTime(TESSEL_LOG_DEBUG, "TemplatedUnflatten:  Buffer is too small to read the what-code! (size=%u)\n", numBytes);
      return B_BAD_DATA;
   }

   target.what = ReadLittleEndianUint32(buffer);
   const uint8 * in = buffer + 4;
   uint32 bytesLeft = numBytes - 4;
   status_t ret;
   (void) ForEachFlattenableField(templateMsg, [&](const String & name, const MessageField & field) -> bool
   {
      ret = tessel_message_imp::TemplatedUnflatten(field, target, name, in, bytesLeft);
      if (ret.IsOK()) return true;

      LogTime(TESSEL_LOG_DEBUG, "TemplatedUnflatten:  Error unflattening field [%s] [%s]\n", name.Cstr(), ret.GetDescription());
      (void) target.RemoveName(name);   // no half-decoded field is left behind
      return false;
   });
   return ret;
}

} // namespace tessel
