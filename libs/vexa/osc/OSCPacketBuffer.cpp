#include "vexa/osc/OSCPacketBuffer.h"

#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/TextUtilityFunctions.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCCommandParser.h"
#include "vexa/osc/OSCPaddedString.h"

using namespace tessel;

namespace vexa {

namespace {

const char * KindSuffix(uint8 kind)
{
   switch (kind)
   {
      case OSC_CLIENT_KIND_MAPPING:  return " (mapped)";
      case OSC_CLIENT_KIND_UDP_OSC:  return " (UDP/OSC)";
      case OSC_CLIENT_KIND_UDP_TEXT: return " (UDP/TXT)";
      case OSC_CLIENT_KIND_INTERNAL: return " (UDP/INT)";
      default:                       return " ???";
   }
}

const char * KindDescription(uint8 kind)
{
   switch (kind)
   {
      case OSC_CLIENT_KIND_MAPPING:  return "OSC Mapping at %1";
      case OSC_CLIENT_KIND_UDP_OSC:  return "UDP OSC Client at %1";
      case OSC_CLIENT_KIND_UDP_TEXT: return "UDP ASCII Client at %1";
      case OSC_CLIENT_KIND_INTERNAL: return "UDP Internal Client at %1";
      default:                       return "Unknown OSC Client at %1";
   }
}

} // namespace

String OSCClientKey::ToString() const
{
   String ret = GetAddressText();
   if (_category.HasChars()) ret += String(" cat=(") + _category + ") ";
   return ret + KindSuffix(_kind);
}

String OSCClientKey::GetDescription() const {return String(KindDescription(_kind)).Arg(GetAddressText());}

uint32 OSCClientKey::FlattenedSize() const {return GetAddressText().Length() + _category.Length() + 3;}

void OSCClientKey::Flatten(uint8 * out) const
{
   const String address = GetAddressText();
   *out++ = _kind;
   memcpy(out, address.Cstr(), address.Length() + 1);
   out += address.Length() + 1;
   memcpy(out, _category.Cstr(), _category.Length() + 1);
}

status_t OSCClientKey::Unflatten(const uint8 * data, uint32 numBytes)
{
   if (numBytes == 0) return B_ERROR;
   _kind = data[0];

   const char * text = reinterpret_cast<const char *>(data + 1);
   const uint32 room = numBytes - 1;
   String address;
   TRETURN_ON_ERROR(address.SetCstr(text, room));
   _address.SetFromString(address, 0, false);

   const uint32 afterAddress = 1 + address.Length() + 1;
   if (afterAddress > numBytes) return B_ERROR;
   return _category.SetCstr(reinterpret_cast<const char *>(data + afterAddress), numBytes - afterAddress);
}

String OSCClientKey::ToKeyString() const
{
   const uint32 size = FlattenedSize();
   if (size >= OSC_MAX_FLATTENED_CLIENT_KEY_SIZE)
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "OSCClientKey::ToKeyString(): [%s] flattened size is to large!\n", ToString().Cstr());
      return String();
   }
   uint8 scratch[OSC_MAX_FLATTENED_CLIENT_KEY_SIZE];
   Flatten(scratch);
   String ret;
   return NybbleizeData(scratch, size, ret).IsOK() ? ret : String();
}

void OSCClientKey::SetFromKeyString(const String & keyString)
{
   ByteBuffer bytes;
   if ((DenybbleizeData(keyString, bytes).IsError()) || (Unflatten(bytes.GetBuffer(), bytes.GetNumBytes()).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "OSCClientKey::SetFromKeyString():  Unable to parse key string [%s]\n", keyString.Cstr());
   }
}

OSCPacketBuffer & OSCPacketBuffer::operator=(const OSCPacketBuffer & rhs)
{
   if (this != &rhs)
   {
      memcpy(_data, rhs._data, sizeof(_data));
      _numBytes  = rhs._numBytes;
      _clientKey = rhs._clientKey;
      _text      = rhs._text;
   }
   return *this;
}

status_t OSCPacketBuffer::SetNumBytes(uint32 numBytes)
{
   if (numBytes > sizeof(_data)) return B_BAD_ARGUMENT;
   _numBytes = numBytes;
   return B_NO_ERROR;
}

status_t OSCPacketBuffer::SetData(const void * bytes, uint32 numBytes)
{
   if (numBytes > sizeof(_data)) return B_BAD_ARGUMENT;
   if (numBytes > 0) memcpy(_data, bytes, numBytes);
   _numBytes = numBytes;
   return B_NO_ERROR;
}

String OSCPacketBuffer::ToDescriptionString() const
{
   if (_clientKey.GetKind() == OSC_CLIENT_KIND_UDP_TEXT) return String(reinterpret_cast<const char *>(_data), _numBytes).Trim();
   String ret;
   ToDescriptionStringAux(_data, _numBytes, ret);
   return ret;
}

void OSCPacketBuffer::ToDescriptionStringAux(const uint8 * bytes, uint32 numBytes, String & out) const
{
   const bool needsNewline = (out.HasChars()) && (out.EndsWith('\n') == false);
   if ((numBytes >= 20) && (memcmp(bytes, "#bundle", 8) == 0))
   {
      uint32 pos = 16;
      while (numBytes - pos >= 4)
      {
         const uint32 count = ReadOSCUint32(bytes + pos);
         if (count > numBytes - pos - 4) break;
         if ((out.HasChars()) && (out.EndsWith('\n') == false)) out += '\n';
         ToDescriptionStringAux(bytes + pos + 4, count, out);
         pos += 4 + count;
      }
      return;
   }

   const ListValueSetRef args = ParseOSCArgs(bytes, numBytes);
   if (!args) return;

   if (needsNewline) out += '\n';
   const char * begin = reinterpret_cast<const char *>(bytes);
   const char * end = begin + numBytes;
   out += String(begin, numBytes);
   const char * tags = OSCDataAfterAlignedString(begin, end);
   if (tags)
   {
      out += ' ';
      out += String(tags, static_cast<uint32>(end - tags));
   }
   const Queue<ControlPointValue> & values = args->GetValues();
   for (uint32 i = 0; i < values.GetNumItems(); i++)
   {
      out += ' ';
      out += values[i].SaveValueToString(true);
   }
}

ObjectPool<OSCPacketBuffer, 65536> & GetOSCPacketBufferPool()
{
   static ObjectPool<OSCPacketBuffer, 65536> _pool;
   return _pool;
}

OSCPacketBufferRef OSCAllocPacketBuffer(uint32 numBytes) {return OSCAllocPacketBuffer(numBytes, GetDefaultObjectForType<OSCClientKey>());}

OSCPacketBufferRef OSCAllocPacketBuffer(uint32 numBytes, const OSCClientKey & key)
{
   if (numBytes > OSC_PACKET_BUFFER_SIZE)
   {
      LogTime(TESSEL_LOG_ERROR, "OSC packet of %u bytes from %s refused: larger than the %u-byte packet buffer.\n", numBytes, key.ToString().Cstr(), OSC_PACKET_BUFFER_SIZE);
      return OSCPacketBufferRef();
   }
   OSCPacketBufferRef ret(GetOSCPacketBufferPool().ObtainObject());
   if (!ret)
   {
      TWARN_OUT_OF_MEMORY;
      return ret;
   }
   (void) ret->SetNumBytes(numBytes);
   ret->SetClientKey(key);
   return ret;
}

} // namespace vexa
