#include "tessel/message/AbstractDataArray.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"

namespace tessel {
namespace tessel_message_imp {

void AppendFormatted(String & s, const char * fmt, ...)
{
   char stackBuf[256];
   va_list args;
   va_start(args, fmt);
   const int len = vsnprintf(stackBuf, sizeof(stackBuf), fmt, args);
   va_end(args);
   if (len < 0) return;

   if (static_cast<size_t>(len) < sizeof(stackBuf)) {s += stackBuf; return;}

   char * heapBuf = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
   if (heapBuf == nullptr) {TWARN_OUT_OF_MEMORY; return;}
   va_start(args, fmt);
   (void) vsnprintf(heapBuf, static_cast<size_t>(len) + 1, fmt, args);
   va_end(args);
   s += heapBuf;
   free(heapBuf);
}

void AppendIndent(String & s, int count)
{
   for (int i = 0; i < count; i++) s += ' ';
}

void AppendItemIndexPrefix(String & s, uint32 index)
{
   AppendFormatted(s, "    %u. ", index);
}

void TypeCodeToChars(uint32 code, char out[5])
{
   for (uint32 i = 0; i < 4; i++)
   {
      const uint8 c = static_cast<uint8>(code >> (8 * (3 - i)));
      out[i] = ((c >= 0x20) && (c <= 0x7E)) ? static_cast<char>(c) : '?';
   }
   out[4] = '\0';
}

uint32 CalculateFloatChecksum(float value)
{
   if (value == 0.0f) value = 0.0f;   // -0.0 hashes as +0.0
   uint8 bytes[sizeof(float)];
   WriteLittleEndianFloat(bytes, value);
   return CalculateHashCode(bytes, sizeof(bytes));
}

uint32 CalculateDoubleChecksum(double value)
{
   if (value == 0.0) value = 0.0;   // -0.0 hashes as +0.0
   uint8 bytes[sizeof(double)];
   CopyLittleEndianItems(bytes, &value, 1, sizeof(value));
   return CalculateHashCode(bytes, sizeof(bytes));
}

uint32 CalculateInt64Checksum(int64 value)
{
   uint8 bytes[sizeof(int64)];
   CopyLittleEndianItems(bytes, &value, 1, sizeof(value));
   return CalculateHashCode(bytes, sizeof(bytes));
}

uint32 CalculateStringChecksum(const String & s)
{
   return CalculateHashCode(s.Cstr(), s.Length());
}

uint32 CalculatePointChecksum(const Point & p)
{
   return CalculateFloatChecksum(p.x()) + (3 * CalculateFloatChecksum(p.y()));
}

uint32 CalculateRectChecksum(const Rect & r)
{
   return CalculateFloatChecksum(r.left()) + (3 * CalculateFloatChecksum(r.top())) + (5 * CalculateFloatChecksum(r.right())) + (7 * CalculateFloatChecksum(r.bottom()));
}

uint32 CalculateObjectChecksum(const RefCountable * object)
{
   const ByteBuffer * bb = dynamic_cast<const ByteBuffer *>(object);
   return bb ? CalculateHashCode(bb->GetBuffer(), bb->GetNumBytes()) : 0;
}

void AppendByteBufferText(String & s, const uint8 * bytes, uint32 numBytes)
{
   AppendFormatted(s, "[flattenedSize=%u] ", numBytes);
   if (numBytes == 0) return;

   static const uint32 MAX_BYTES_SHOWN = 10;
   const uint32 numShown = (numBytes < MAX_BYTES_SHOWN) ? numBytes : MAX_BYTES_SHOWN;
   s += '[';
   for (uint32 i = 0; i < numShown; i++)
   {
      if (i > 0) s += ' ';
      AppendFormatted(s, "%02x", static_cast<unsigned>(bytes[i]));
   }
   s += ']';
}

void AppendFlatObjectText(String & s, const FlatCountable * object)
{
   if (object == nullptr) {s += "[NULL]"; return;}

   const ByteBuffer * bb = dynamic_cast<const ByteBuffer *>(object);
   if (bb) {AppendByteBufferText(s, bb->GetBuffer(), bb->GetNumBytes()); return;}

   ByteBuffer temp;
   if (object->FlattenToByteBuffer(temp).IsOK()) AppendByteBufferText(s, temp.GetBuffer(), temp.GetNumBytes());
}

void AppendMessageItemText(String & s, const Message * msg, uint32 depthLimit, int indent)
{
   if (msg == nullptr) {s += "[NULL]\n"; return;}

   char whatChars[5];
   TypeCodeToChars(msg->what, whatChars);
   AppendFormatted(s, "[what='%s' (%i/0x%x), flattenedSize=%u, numFields=%u]\n", whatChars, static_cast<int>(msg->what), static_cast<unsigned>(msg->what), msg->FlattenedSize(), msg->GetNumNames());
   if (depthLimit > 0) msg->AddToString(s, depthLimit - 1, indent + 3);
}

bool AreFlatObjectItemsEqual(const RefCountable * a, const RefCountable * b)
{
   if (a == b) return true;
   if ((a == nullptr) || (b == nullptr)) return false;

   const ByteBuffer * ba = dynamic_cast<const ByteBuffer *>(a);
   const ByteBuffer * bb = dynamic_cast<const ByteBuffer *>(b);
   if ((ba == nullptr) || (bb == nullptr)) return false;
   return (ba->GetNumBytes() == bb->GetNumBytes()) && ((ba->GetNumBytes() == 0) || (memcmp(ba->GetBuffer(), bb->GetBuffer(), ba->GetNumBytes()) == 0));
}

bool AreMessageItemsEqual(const Message * a, const Message * b)
{
   if (a == b) return true;
   if ((a == nullptr) || (b == nullptr)) return false;
   return *a == *b;
}

uint32 DataArrayItemTraits<MessageRef>::Checksum(const MessageRef & v, bool includeUnflattenable)
{
   const Message * m = v.GetObjectPointer();
   return m ? m->CalculateChecksum(includeUnflattenable) : 0;
}

} // namespace tessel_message_imp
} // namespace tessel
