#include "vexa/osc/OSCPacketWriter.h"

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/osc/OSCByteOrder.h"

using namespace tessel;

namespace vexa {

const char * OSC_errorMessage = "";

namespace {

const char * const TEXT_OVERFLOW                 = "buffer overflow";
const char * const TEXT_EXPECTED_MORE            = "According to the type tag I expected more arguments.";
const char * const TEXT_EXPECTED_DIFFERENT       = "According to the type tag I expected an argument of a different type.";
const char * const TEXT_EXPECTED_NO_MORE         = "According to the type tag I did not expect any more arguments.";

// Placeholders that stand in an element's byte count until it ends.
constexpr uint32 MESSAGE_SIZE_PLACEHOLDER = 0xBBBBBBBB;
constexpr uint32 BUNDLE_SIZE_PLACEHOLDER  = 0xAAAAAAAA;

constexpr int32 BUNDLE_HEADER_SIZE = 16;   // "#bundle", its zero, the time tag

int32 Fail(int32 code, const char * text)
{
   OSC_errorMessage = text;
   return code;
}

int64 FreeSpace(const OSCbuf * buf) {return static_cast<int64>(buf->capacity) - (buf->writePos - buf->packetStart);}

bool HasRoom(const OSCbuf * buf, int64 numBytes) {return FreeSpace(buf) >= numBytes;}

int64 PaddedSize(int64 numBytes) {return (numBytes + 3) & ~static_cast<int64>(3);}

// Fails with code 9 when the type tags of the message in progress still name
// an argument that carries data.
int32 CheckPendingTypeTags(const OSCbuf * buf)
{
   if (buf->nextTypeTag == nullptr) return 0;
   const char * p = buf->nextTypeTag;
   while (IsZeroLengthOSCArgType(*p)) p++;
   return (*p == '\0') ? 0 : Fail(OSC_ERR_TYPE_TAG_MISMATCH, TEXT_EXPECTED_MORE);
}

// Finds the letter the next argument must carry, without moving past it.
// Returns 0 and sets (retPos) to it when it equals (letter).
int32 CheckTypeTag(const OSCbuf * buf, char letter, char *& retPos)
{
   retPos = buf->nextTypeTag;
   if (retPos == nullptr) return 0;
   while (IsZeroLengthOSCArgType(*retPos)) retPos++;
   if (*retPos == letter) return 0;
   return Fail(OSC_ERR_TYPE_TAG_MISMATCH, (*retPos == '\0') ? TEXT_EXPECTED_NO_MORE : TEXT_EXPECTED_DIFFERENT);
}

void AcceptTypeTag(OSCbuf * buf, char * pos)
{
   if (pos) buf->nextTypeTag = pos + 1;
   buf->firstArgUntyped = 0;
}

int32 CheckMessageOpen(const OSCbuf * buf)
{
   return ((buf->state == OSC_STATE_SINGLE_MESSAGE) || (buf->state == OSC_STATE_BUNDLED_MESSAGE)) ? 0 : Fail(OSC_ERR_NO_OPEN_MESSAGE, "No message is open for this argument");
}

// Fills in a size-count word with the bytes written after it.
void FillSizeCount(OSCbuf * buf, char * slot) {WriteOSCUint32(slot, static_cast<uint32>(buf->writePos - (slot + 4)));}

void CloseMessageInProgress(OSCbuf * buf)
{
   if (buf->state == OSC_STATE_BUNDLED_MESSAGE)
   {
      FillSizeCount(buf, buf->messageSizeSlot);
      buf->messageSizeSlot = nullptr;
      buf->state = OSC_STATE_BUNDLE_OPEN;
   }
}

void WriteUint32(OSCbuf * buf, uint32 v)
{
   WriteOSCUint32(buf->writePos, v);
   buf->writePos += 4;
}

void WriteUint64(OSCbuf * buf, uint64 v)
{
   WriteOSCUint64(reinterpret_cast<uint8 *>(buf->writePos), v);
   buf->writePos += 8;
}

// Writes (numBytes) bytes and zero padding up to a multiple of 4.
void WritePadded(OSCbuf * buf, const void * bytes, int64 numBytes)
{
   if (numBytes > 0) memcpy(buf->writePos, bytes, static_cast<size_t>(numBytes));
   const int64 padded = PaddedSize(numBytes);
   memset(buf->writePos + numBytes, 0, static_cast<size_t>(padded - numBytes));
   buf->writePos += padded;
}

void WritePaddedString(OSCbuf * buf, const char * s) {WritePadded(buf, s, static_cast<int64>(strlen(s)) + 1);}

int32 CloseOneBundle(OSCbuf * buf)
{
   CloseMessageInProgress(buf);
   if (buf->nestingDepth == 1) buf->state = OSC_STATE_DONE;
   else
   {
      FillSizeCount(buf, buf->bundleSizeSlots[buf->nestingDepth]);
      buf->bundleSizeSlots[buf->nestingDepth] = nullptr;
      buf->state = OSC_STATE_BUNDLE_OPEN;
   }
   buf->nestingDepth--;
   buf->nextTypeTag = nullptr;
   buf->firstArgUntyped = 0;
   return 0;
}

// A fixed-size argument: room first, then the type.
int32 WriteFixedArg(OSCbuf * buf, char letter, const void * bigEndianBytes, int32 numBytes)
{
   if (CheckMessageOpen(buf) != 0) return OSC_ERR_NO_OPEN_MESSAGE;
   if (HasRoom(buf, numBytes) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
   char * tag;
   if (CheckTypeTag(buf, letter, tag) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;
   memcpy(buf->writePos, bigEndianBytes, static_cast<size_t>(numBytes));
   buf->writePos += numBytes;
   AcceptTypeTag(buf, tag);
   return 0;
}

} // namespace

void OSC_initBuffer(OSCbuf * buf, int32 size, char * area)
{
   buf->packetStart = area;
   buf->capacity = (size > 0) ? size : 0;
   for (int32 i = 0; i < OSC_MAX_BUNDLE_NESTING; i++) buf->bundleSizeSlots[i] = nullptr;
   OSC_resetBuffer(buf);
}

void OSC_resetBuffer(OSCbuf * buf)
{
   buf->writePos = buf->packetStart;
   buf->state = OSC_STATE_EMPTY;
   buf->messageSizeSlot = nullptr;
   buf->nestingDepth = 0;
   buf->bundleSizeSlots[0] = nullptr;
   buf->outermostTimeTagSlot = nullptr;
   buf->nextTypeTag = nullptr;
   buf->firstArgUntyped = 0;
}

bool OSC_isBufferEmpty(const OSCbuf * buf) {return buf->writePos == buf->packetStart;}

int32 OSC_freeSpaceInBuffer(const OSCbuf * buf) {return static_cast<int32>(FreeSpace(buf));}

bool OSC_isBufferDone(const OSCbuf * buf) {return (buf->state == OSC_STATE_SINGLE_MESSAGE) || (buf->state == OSC_STATE_DONE);}

char * OSC_getPacket(const OSCbuf * buf) {return buf->packetStart;}

int32 OSC_packetSize(const OSCbuf * buf) {return static_cast<int32>(buf->writePos - buf->packetStart);}

int32 OSC_openBundle(OSCbuf * buf, OSCTimeTag tt)
{
   if (buf->state == OSC_STATE_DONE) return Fail(OSC_ERR_BUNDLE_AFTER_DONE, "This packet is finished; can not open a new bundle");
   if (buf->state == OSC_STATE_SINGLE_MESSAGE) return Fail(OSC_ERR_BUNDLE_IN_MESSAGE, "Can not open a bundle in a one-message packet");
   if (buf->nestingDepth >= OSC_MAX_BUNDLE_NESTING - 1) return Fail(OSC_ERR_NESTED_TOO_DEEPLY, "Bundles nested too deeply; change MAX_BUNDLE_NESTING in OpenSoundControl");
   if (CheckPendingTypeTags(buf) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;

   const bool nested = (buf->state != OSC_STATE_EMPTY);
   if (HasRoom(buf, nested ? (BUNDLE_HEADER_SIZE + 4) : BUNDLE_HEADER_SIZE) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);

   CloseMessageInProgress(buf);
   if (nested)
   {
      buf->bundleSizeSlots[buf->nestingDepth + 1] = buf->writePos;
      WriteUint32(buf, BUNDLE_SIZE_PLACEHOLDER);
   }
   memcpy(buf->writePos, "#bundle", 8);   // with its zero byte
   buf->writePos += 8;
   if (nested == false) buf->outermostTimeTagSlot = buf->writePos;
   WriteUint64(buf, tt);

   buf->nestingDepth++;
   buf->state = OSC_STATE_BUNDLE_OPEN;
   buf->nextTypeTag = nullptr;
   buf->firstArgUntyped = 0;
   return 0;
}

int32 ChangeOutermostTimestamp(OSCbuf * buf, OSCTimeTag tt)
{
   if (buf->outermostTimeTagSlot == nullptr) return Fail(OSC_ERR_BUFFER_OVERFLOW, "No outermost timestamp to change.");
   WriteOSCUint64(reinterpret_cast<uint8 *>(buf->outermostTimeTagSlot), tt);
   return 0;
}

int32 OSC_closeBundle(OSCbuf * buf)
{
   if (buf->nestingDepth <= 0) return Fail(OSC_ERR_CLOSE_WITHOUT_BUNDLE, "Can not close bundle; no bundle is open!");
   if (CheckPendingTypeTags(buf) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;
   return CloseOneBundle(buf);
}

int32 OSC_closeAllBundles(OSCbuf * buf)
{
   if (buf->nestingDepth <= 0) return Fail(OSC_ERR_CLOSE_ALL_WITHOUT_BUNDLE, "Can not close all bundles; no bundle is open!");
   if (CheckPendingTypeTags(buf) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;
   while (buf->nestingDepth > 0) (void) CloseOneBundle(buf);
   return 0;
}

int32 OSC_writeAddress(OSCbuf * buf, const char * address)
{
   if (buf->state == OSC_STATE_DONE) return Fail(OSC_ERR_ADDRESS_AFTER_DONE, "This packet is finished; can not write another address");
   if (buf->state == OSC_STATE_SINGLE_MESSAGE) return Fail(OSC_ERR_SECOND_ADDRESS, "This packet is not a bundle, so you can not write another address");
   if (CheckPendingTypeTags(buf) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;

   const int64 addressSize = PaddedSize(static_cast<int64>(strlen(address)) + 1);
   if (buf->state == OSC_STATE_EMPTY)
   {
      if (HasRoom(buf, addressSize) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
      buf->state = OSC_STATE_SINGLE_MESSAGE;
   }
   else
   {
      if (HasRoom(buf, addressSize + 4) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
      CloseMessageInProgress(buf);
      buf->messageSizeSlot = buf->writePos;
      WriteUint32(buf, MESSAGE_SIZE_PLACEHOLDER);
      buf->state = OSC_STATE_BUNDLED_MESSAGE;
   }
   WritePaddedString(buf, address);
   buf->nextTypeTag = nullptr;
   buf->firstArgUntyped = 1;
   return 0;
}

int32 OSC_writeAddressAndTypes(OSCbuf * buf, const char * address, const char * types)
{
   if (CheckPendingTypeTags(buf) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;
   const int32 ret = OSC_writeAddress(buf, address);
   if (ret != 0) return ret;

   if (HasRoom(buf, OSC_effectiveStringLength(types)) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
   char * copy = buf->writePos;
   WritePaddedString(buf, types);
   buf->nextTypeTag = (copy[0] != '\0') ? (copy + 1) : copy;
   buf->firstArgUntyped = 0;
   return 0;
}

int32 OSC_writeIntArg(OSCbuf * buf, int32 arg)
{
   uint8 bytes[4];
   WriteOSCUint32(bytes, static_cast<uint32>(arg));
   return WriteFixedArg(buf, 'i', bytes, sizeof(bytes));
}

int32 OSC_writeInt64Arg(OSCbuf * buf, int64 arg)
{
   uint8 bytes[8];
   WriteOSCUint64(bytes, static_cast<uint64>(arg));
   return WriteFixedArg(buf, 'h', bytes, sizeof(bytes));
}

int32 OSC_writeFloatArg(OSCbuf * buf, float arg)
{
   uint8 bytes[4];
   WriteOSCFloat(bytes, arg);
   return WriteFixedArg(buf, 'f', bytes, sizeof(bytes));
}

int32 OSC_writeFloatArgs(OSCbuf * buf, int32 numFloats, const float * args)
{
   if (CheckMessageOpen(buf) != 0) return OSC_ERR_NO_OPEN_MESSAGE;
   if ((numFloats < 0) || (HasRoom(buf, 4 * static_cast<int64>(numFloats)) == false)) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
   for (int32 i = 0; i < numFloats; i++)
   {
      const int32 ret = OSC_writeFloatArg(buf, args[i]);
      if (ret != 0) return ret;
   }
   return 0;
}

int32 OSC_writePointArg(OSCbuf * buf, const Point & arg)
{
   uint8 bytes[8];
   WriteOSCFloat(bytes, arg.x());
   WriteOSCFloat(bytes + 4, arg.y());
   return WriteFixedArg(buf, 'P', bytes, sizeof(bytes));
}

int32 OSC_writeStringArg(OSCbuf * buf, const char * arg)
{
   if (CheckMessageOpen(buf) != 0) return OSC_ERR_NO_OPEN_MESSAGE;
   char * tag;
   if (CheckTypeTag(buf, 's', tag) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;

   const int64 length = static_cast<int64>(strlen(arg));
   const bool escapeComma = (buf->firstArgUntyped != 0) && (arg[0] == ',');
   const int64 extra = escapeComma ? 1 : 0;
   if (HasRoom(buf, PaddedSize(length + extra + 1)) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);

   if (escapeComma) *buf->writePos = ',';
   memcpy(buf->writePos + extra, arg, static_cast<size_t>(length) + 1);
   const int64 padded = PaddedSize(length + extra + 1);
   memset(buf->writePos + extra + length + 1, 0, static_cast<size_t>(padded - (extra + length + 1)));
   buf->writePos += padded;
   AcceptTypeTag(buf, tag);
   return 0;
}

int32 OSC_writeBlobArg(OSCbuf * buf, int32 numBytes, const void * bytes, char typeLetter)
{
   if (CheckMessageOpen(buf) != 0) return OSC_ERR_NO_OPEN_MESSAGE;
   if (numBytes < 0) return Fail(OSC_ERR_BAD_BLOB_SIZE, "Blob byte count is negative");

   char * tag = nullptr;
   if (typeLetter == '\0')
   {
      if (CheckPendingTypeTags(buf) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;
   }
   else if (CheckTypeTag(buf, typeLetter, tag) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;

   if (HasRoom(buf, 4 + PaddedSize(numBytes)) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
   WriteUint32(buf, static_cast<uint32>(numBytes));
   WritePadded(buf, bytes, numBytes);
   AcceptTypeTag(buf, tag);
   return 0;
}

int32 OSC_writeAddressArg(OSCbuf * buf, const ControlPointAddress & arg)
{
   if (CheckMessageOpen(buf) != 0) return OSC_ERR_NO_OPEN_MESSAGE;
   char * tag;
   if (CheckTypeTag(buf, 'A', tag) != 0) return OSC_ERR_TYPE_TAG_MISMATCH;
   if (HasRoom(buf, 2 * CPA_NUM_TOKENS) == false) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      WriteOSCUint16(reinterpret_cast<uint8 *>(buf->writePos), static_cast<uint16>(arg.GetToken(i)));
      buf->writePos += 2;
   }
   AcceptTypeTag(buf, tag);
   return 0;
}

int32 OSC_writeAllData(OSCbuf * buf, const char * address, const Queue<ControlPointValue> & values)
{
   String types(",");
   for (uint32 i = 0; i < values.GetNumItems(); i++)
   {
      const ControlPointValue & v = values[i];
      char letter;
      switch (v.GetValueType())
      {
         case VALUE_TYPE_UNSET:  letter = 'N';                                   break;
         case VALUE_TYPE_BOOL:   letter = v.GetValueBool(false) ? 'T' : 'F';     break;
         case VALUE_TYPE_FLOAT:  letter = 'f';                                   break;
         case VALUE_TYPE_INT32:  letter = 'i';                                   break;
         case VALUE_TYPE_STRING: letter = 's';                                   break;
         case VALUE_TYPE_POINT:  letter = 'P';                                   break;
         case VALUE_TYPE_INT64:  letter = 'h';                                   break;
         case VALUE_TYPE_BYTES:  letter = 'b';                                   break;
         default:                return OSC_ERR_TYPE_TAG_MISMATCH;
      }
      types += letter;
   }

   const int32 ret = OSC_writeAddressAndTypes(buf, address, types.Cstr());
   return (ret != 0) ? ret : OSC_writeArgsList(buf, values);
}

int32 OSC_writeArgsList(OSCbuf * buf, const Queue<ControlPointValue> & values)
{
   for (uint32 i = 0; i < values.GetNumItems(); i++)
   {
      const ControlPointValue & v = values[i];
      int32 ret = 0;
      switch (v.GetValueType())
      {
         case VALUE_TYPE_FLOAT:   ret = OSC_writeFloatArg(buf, v.GetValueFloat(0.0f));               break;
         case VALUE_TYPE_INT32:   ret = OSC_writeIntArg(buf, v.GetValueInt32(0));                    break;
         case VALUE_TYPE_STRING:  ret = OSC_writeStringArg(buf, v.GetValueString().Cstr());                break;
         case VALUE_TYPE_POINT:   ret = OSC_writePointArg(buf, v.GetValuePoint());                   break;
         case VALUE_TYPE_ADDRESS: ret = OSC_writeAddressArg(buf, v.GetValueAddress());               break;
         case VALUE_TYPE_INT64:   ret = OSC_writeInt64Arg(buf, v.GetValueInt64(0));                  break;
         case VALUE_TYPE_BYTES:
         {
            const ByteBuffer * bytes = v.GetValueBytes().GetObjectPointer();
            const uint32 n = bytes ? bytes->GetNumBytes() : 0;
            if (n > 0x7FFFFFFFu) return Fail(OSC_ERR_BUFFER_OVERFLOW, TEXT_OVERFLOW);
            ret = OSC_writeBlobArg(buf, static_cast<int32>(n), bytes ? bytes->GetBuffer() : nullptr, 'b');
         }
         break;
         default: break;   // travels in the type tags alone, or not at all
      }
      if (ret != 0) return ret;
   }
   return 0;
}

int32 OSC_effectiveStringLength(const char * string) {return static_cast<int32>(PaddedSize(static_cast<int64>(strlen(string)) + 1));}

bool IsZeroLengthOSCArgType(char letter) {return (letter == 'T') || (letter == 'F') || (letter == 'N') || (letter == 'I');}

} // namespace vexa
