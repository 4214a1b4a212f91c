// The flattened form of a Message: the writer (FlattenedSize(), Flatten()) and
// the reader (Unflatten()), which never trusts the bytes it is given.

#include <typeinfo>

#include "tessel/message/Message.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/syslog/SysLog.h"

namespace tessel {

using namespace tessel_message_imp;

// The first word of every flattened Message.
static const uint32 MESSAGE_PROTOCOL_VERSION = 0x504D3030;   // '00MP' read little-endian

// Nested Messages are decoded recursively; hostile data could otherwise nest
// deep enough to exhaust the stack. Real archives nest a handful of levels.
static const uint32 MAX_MESSAGE_DECODE_DEPTH = MAX_MESSAGE_NESTING_DEPTH;
static thread_local uint32 _messageDecodeDepth = 0;

// What the innermost MessageDecodeLimits scope allows: fields and Messages
// still to be decoded, and the deepest nesting.
static thread_local uint32 _messageDecodeFieldsLeft = 0xFFFFFFFF;
static thread_local uint32 _messageDecodeMaxDepth = MAX_MESSAGE_DECODE_DEPTH;

MessageDecodeLimits::MessageDecodeLimits(uint32 maxFields, uint32 maxDepth)
   : _oldFieldsLeft(_messageDecodeFieldsLeft)
   , _oldMaxDepth(_messageDecodeMaxDepth)
{
   if (maxFields < _messageDecodeFieldsLeft) _messageDecodeFieldsLeft = maxFields;
   if (maxDepth < _messageDecodeMaxDepth) _messageDecodeMaxDepth = maxDepth;
}

MessageDecodeLimits::~MessageDecodeLimits()
{
   _messageDecodeFieldsLeft = _oldFieldsLeft;
   _messageDecodeMaxDepth   = _oldMaxDepth;
}

uint32 Message::FlattenedSize() const
{
   uint32 ret = 12;
   for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it)
   {
      const MessageField & field = it.GetValue();
      if (field.IsFlattenable()) ret += 13 + it.GetKey().Length() + field.FlattenedSize();
   }
   return ret;
}

// Where the latest Message::Flatten() on this thread stopped writing: a
// message writes its nested messages first and fills their size words in
// afterwards, so no level measures its whole subtree again.
static thread_local uint8 * _flattenEnd = nullptr;

void Message::Flatten(uint8 * buffer) const
{
   WriteLittleEndianUint32(buffer, MESSAGE_PROTOCOL_VERSION);
   WriteLittleEndianUint32(buffer + 4, what);

   uint32 numWritten = 0;
   uint8 * out = buffer + 12;
   for (FieldTable::IteratorType it(_entries, HTIT_FLAG_NOREGISTER); it.HasData(); ++it)
   {
      const MessageField & field = it.GetValue();
      if (field.IsFlattenable() == false) continue;

      const String & name = it.GetKey();
      const uint32 nameSize = name.Length() + 1;
      WriteLittleEndianUint32(out, nameSize);
      memcpy(out + 4, name.Cstr(), nameSize);   // the characters and their NUL
      out += 4 + nameSize;

      uint32 dataSize;
      WriteLittleEndianUint32(out, field.TypeCode());
      if (field.TypeCode() == B_MESSAGE_TYPE)
      {
         // Each item: its size word, then its flattened form.
         uint8 * p = out + 8;
         const uint32 numItems = field.GetNumItems();
         for (uint32 i = 0; i < numItems; i++)
         {
            const Ref<RefCountable> item = field.GetItemAtAsRefCountableRef(i);
            const RefCountable * obj = item.GetObjectPointer();
            const Message * m = obj ? ((typeid(*obj) == typeid(Message)) ? static_cast<const Message *>(obj) : dynamic_cast<const Message *>(obj)) : nullptr;
            uint32 itemSize = 0;
            if (m)
            {
               m->Flatten(p + 4);
               itemSize = static_cast<uint32>(_flattenEnd - (p + 4));
            }
            else if (const Flattenable * f = obj ? dynamic_cast<const Flattenable *>(obj) : nullptr)
            {
               itemSize = f->FlattenedSize();
               f->Flatten(p + 4);
            }
            WriteLittleEndianUint32(p, itemSize);
            p += 4 + itemSize;
         }
         dataSize = static_cast<uint32>(p - (out + 8));
      }
      else
      {
         dataSize = field.FlattenedSize();
         field.Flatten(out + 8);
      }
      WriteLittleEndianUint32(out + 4, dataSize);
      out += 8 + dataSize;
      numWritten++;
   }
   WriteLittleEndianUint32(buffer + 8, numWritten);
   _flattenEnd = out;
}

status_t Message::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _entries.Clear(true);

   if (_messageDecodeDepth >= _messageDecodeMaxDepth)
   {
      LogTime(TESSEL_LOG_DEBUG, "Message %p:  Messages nested too deeply! (inputBufferBytes=%u, maxDepth=%u)\n", static_cast<void *>(this), numBytes, _messageDecodeMaxDepth);
      return B_BAD_DATA;
   }

   if (numBytes < 4)
   {
      LogTime(TESSEL_LOG_DEBUG, "Message %p:  Couldn't read message protocol version! (inputBufferBytes=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, B_BAD_ARGUMENT.GetDescription());
      return B_BAD_ARGUMENT;
   }

   const uint32 protocolVersion = ReadLittleEndianUint32(buffer);
   if (protocolVersion != MESSAGE_PROTOCOL_VERSION)
   {
      LogTime(TESSEL_LOG_DEBUG, "Message %p:  Unexpected message protocol version %u (inputBufferBytes=%u)\n", static_cast<void *>(this), protocolVersion, numBytes);
      return B_BAD_DATA;
   }

   if (numBytes < 8)
   {
      LogTime(TESSEL_LOG_DEBUG, "Message %p:  Couldn't read what-code! (inputBufferBytes=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, B_BAD_ARGUMENT.GetDescription());
      return B_BAD_ARGUMENT;
   }
   what = ReadLittleEndianUint32(buffer + 4);

   if (numBytes < 12)
   {
      LogTime(TESSEL_LOG_DEBUG, "Message %p:  Couldn't read number-of-entries! (inputBufferBytes=%u, what=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, what, B_BAD_ARGUMENT.GetDescription());
      return B_BAD_ARGUMENT;
   }

   // Every field takes at least 12 bytes, so a larger count cannot be genuine
   // and must not size the table.
   const uint32 numEntries = ReadLittleEndianUint32(buffer + 8);
   const uint32 maxPossibleEntries = numBytes / 12;
   if (numEntries > maxPossibleEntries)
   {
      LogTime(TESSEL_LOG_DEBUG, "Message %p:  Entries-count is larger than the input buffer could possibly represent! (inputBufferBytes=%u, what=%u numEntries=%u, maxPossibleEntries=%u)\n", static_cast<void *>(this), numBytes, what, numEntries, maxPossibleEntries);
      return B_BAD_DATA;
   }

   if (_messageDecodeFieldsLeft != 0xFFFFFFFF)
   {
      if ((_messageDecodeFieldsLeft == 0) || (numEntries > _messageDecodeFieldsLeft - 1))
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Too many fields! (inputBufferBytes=%u, what=%u numEntries=%u, fieldsLeft=%u)\n", static_cast<void *>(this), numBytes, what, numEntries, _messageDecodeFieldsLeft);
         _messageDecodeFieldsLeft = 0;   // the rest of this decode fails too
         return B_BAD_DATA;
      }
      _messageDecodeFieldsLeft -= (numEntries + 1);
   }

   TRETURN_ON_ERROR(_entries.EnsureSize(numEntries));
   if (numEntries == 0) return B_NO_ERROR;

   _messageDecodeDepth++;
   const status_t ret = UnflattenFields(buffer, numBytes, numEntries);
   _messageDecodeDepth--;
   return ret;
}

status_t Message::UnflattenFields(const uint8 * buffer, uint32 numBytes, uint32 numEntries)
{
   uint32 offset = 12;   // every check below compares against the bytes left, so nothing wraps
   for (uint32 i = 0; i < numEntries; i++)
   {
      if (numBytes - offset < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Error reading entry name length! (inputBufferBytes=%u, what=%u i=%u/%u) ret=[%s]\n", static_cast<void *>(this), numBytes, what, i, numEntries, B_BAD_ARGUMENT.GetDescription());
         return B_BAD_ARGUMENT;
      }
      const uint32 nameLength = ReadLittleEndianUint32(buffer + offset);
      offset += 4;

      if (nameLength > numBytes - offset)
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Entry name length too long! (inputBufferBytes=%u, what=%u i=%u/%u nameLength=%u/%u)\n", static_cast<void *>(this), numBytes, what, i, numEntries, nameLength, numBytes - offset);
         return B_BAD_DATA;
      }

      String name;
      const status_t nameRet = name.SetCstr(reinterpret_cast<const char *>(buffer + offset), nameLength);
      if (nameRet.IsError())
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Unable to unflatten entry name! (inputBufferBytes=%u, what=%u i=%u/%u nameLength=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, what, i, numEntries, nameLength, nameRet.GetDescription());
         return nameRet;
      }
      offset += nameLength;

      if (numBytes - offset < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Unable to read entry type code! (inputBufferBytes=%u, what=%u i=%u/%u entryName=[%s] ret=[%s])\n", static_cast<void *>(this), numBytes, what, i, numEntries, name.Cstr(), B_BAD_ARGUMENT.GetDescription());
         return B_BAD_ARGUMENT;
      }
      const uint32 typeCode = ReadLittleEndianUint32(buffer + offset);
      offset += 4;

      if (numBytes - offset < 4)
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Unable to read data length! (inputBufferBytes=%u, what=%u i=%u/%u tc=%u entryName=[%s]) ret=[%s]\n", static_cast<void *>(this), numBytes, what, i, numEntries, typeCode, name.Cstr(), B_BAD_ARGUMENT.GetDescription());
         return B_BAD_ARGUMENT;
      }
      const uint32 dataLength = ReadLittleEndianUint32(buffer + offset);
      offset += 4;

      if (dataLength > numBytes - offset)
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Data length is too long! (inputBufferBytes=%u, what=%u i=%u/%u tc=%u eLength=%u/%u entryName=[%s])\n", static_cast<void *>(this), numBytes, what, i, numEntries, typeCode, dataLength, numBytes - offset, name.Cstr());
         return B_BAD_DATA;
      }

      MessageField * field = GetOrCreateMessageField(name, typeCode);
      if (field == nullptr)
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Unable to create data field object!  (inputBufferBytes=%u, what=%u i=%u/%u tc=%u entryName=[%s])\n", static_cast<void *>(this), numBytes, what, i, numEntries, typeCode, name.Cstr());
         return B_BAD_DATA;
      }

      const status_t fieldRet = field->Unflatten(buffer + offset, dataLength);
      if (fieldRet.IsError())
      {
         LogTime(TESSEL_LOG_DEBUG, "Message %p:  Unable to unflatten data field object!  (inputBufferBytes=%u, what=%u i=%u/%u tc=%u entryName=[%s] eLength=%u) ret=[%s]\n", static_cast<void *>(this), numBytes, what, i, numEntries, typeCode, name.Cstr(), dataLength, fieldRet.GetDescription());
         _entries.Clear();
         return fieldRet;
      }
      offset += dataLength;
   }
   return B_NO_ERROR;
}

} // namespace tessel
