#include "vexa/mcast/MeterPacketFormat.h"

#include <stdio.h>
#include <zlib.h>

namespace vexa {

using namespace tessel;

void UDPPacketHeaderInfo :: WriteTo(uint8 * out, uint8 marker) const
{
   out[0] = marker;
   out[1] = METER_PACKET_TAG;
   WriteLittleEndianUint32(&out[2], systemID);
   out[6] = configID;
   out[7] = meterStreamID;
   out[8] = packetRoleID;
   out[9] = packetSetSize;
   WriteLittleEndianUint16(&out[10], packetSeqNum);
   WriteLittleEndianUint16(&out[12], period);
   WriteLittleEndianUint64(&out[14], sysClock);
}

String UDPPacketHeaderInfo :: ToString() const
{
   char buf[256];
   snprintf(buf, sizeof(buf), "UDPPacketHeaderInfo:  systemID=%u configID=%u meterStreamID=%u packetRoleID=%u packetSetSize=%u packetSeqNum=%u period=%u sysClock=%llu",
            systemID, configID, meterStreamID, packetRoleID, packetSetSize, packetSeqNum, period, (unsigned long long) sysClock);
   return buf;
}

UDPChunkInfo :: UDPChunkInfo(const uint8 * & cursor)
   : cat((int16) ReadLittleEndianUint16(cursor)), dt((int16) ReadLittleEndianUint16(cursor + 2)), idx0((int16) ReadLittleEndianUint16(cursor + 4)), idx1((int16) ReadLittleEndianUint16(cursor + 6)), numBytes(ReadLittleEndianUint16(cursor + 8))
{
   cursor += METER_CHUNK_INFO_SIZE;
}

void UDPChunkInfo :: WriteTo(uint8 * out) const
{
   WriteLittleEndianUint16(&out[0], (uint16) cat);
   WriteLittleEndianUint16(&out[2], (uint16) dt);
   WriteLittleEndianUint16(&out[4], (uint16) idx0);
   WriteLittleEndianUint16(&out[6], (uint16) idx1);
   WriteLittleEndianUint16(&out[8], numBytes);
}

String UDPChunkInfo :: ToString() const
{
   char buf[128];
   snprintf(buf, sizeof(buf), "UDPChunkInfo:  cat=%i dt=%i idx0=%i idx1=%i numBytes=%u", cat, dt, idx0, idx1, numBytes);
   return buf;
}

UDPChunkLocation :: UDPChunkLocation(const uint8 * & cursor)
   : meterStreamID(cursor[0]), packetRoleID(cursor[1]), payloadOffset(ReadLittleEndianUint16(cursor + 2)), period(ReadLittleEndianUint16(cursor + 4))
{
   cursor += METER_CHUNK_LOCATION_SIZE;
}

void UDPChunkLocation :: WriteTo(uint8 * out) const
{
   out[0] = meterStreamID;
   out[1] = packetRoleID;
   WriteLittleEndianUint16(&out[2], payloadOffset);
   WriteLittleEndianUint16(&out[4], period);
}

String UDPChunkLocation :: ToString() const
{
   char buf[128];
   snprintf(buf, sizeof(buf), "UDPChunkLocation:  meterStreamID=%u packetRoleID=%u payloadOffset=%u period=%ums", meterStreamID, packetRoleID, payloadOffset, period);
   return buf;
}

static bool IsMeterPacketStart(const uint8 * bytes, uint32 numBytes)
{
   return (bytes)&&(numBytes >= METER_PACKET_HEADER_SIZE)&&((bytes[0] == METER_PACKET_MARKER_PLAIN)||(bytes[0] == METER_PACKET_MARKER_ZLIB))&&(bytes[1] == METER_PACKET_TAG);
}

status_t ParseUDPPacketHeaderInfo(const uint8 * bytes, uint32 numBytes, UDPPacketHeaderInfo & retInfo)
{
   if (IsMeterPacketStart(bytes, numBytes) == false) return B_ERROR;
   retInfo.systemID      = ReadLittleEndianUint32(&bytes[2]);
   retInfo.configID      = bytes[6];
   retInfo.meterStreamID = bytes[7];
   retInfo.packetRoleID  = bytes[8];
   retInfo.packetSetSize = bytes[9];
   retInfo.packetSeqNum  = ReadLittleEndianUint16(&bytes[10]);
   retInfo.period        = ReadLittleEndianUint16(&bytes[12]);
   retInfo.sysClock      = ReadLittleEndianUint64(&bytes[14]);
   return B_NO_ERROR;
}

status_t UDPPacketParser :: ParsePacket(const uint8 * bytes, uint32 numBytes, IUDPPacketChunkTarget & target, bool skipData)
{
   if (IsMeterPacketStart(bytes, numBytes) == false) return B_ERROR;

   const uint8 * region = bytes + METER_PACKET_HEADER_SIZE;
   uint32 regionSize    = numBytes - METER_PACKET_HEADER_SIZE;

   if (bytes[0] == METER_PACKET_MARKER_ZLIB)
   {
      // The output limit bounds what a hostile stream can make us inflate.
      const uint64 wanted = (20 * (uint64) numBytes) + 560;
      if ((wanted > 0xFFFFFFFFu)||(_inflateBuffer.SetNumBytes((uint32) wanted, false).IsError())) return B_ERROR;

      uLongf outLen = (uLongf) _inflateBuffer.GetNumBytes();
      if (uncompress(_inflateBuffer.GetBuffer(), &outLen, region, (uLong) regionSize) == Z_OK)
      {
         region     = _inflateBuffer.GetBuffer();
         regionSize = (uint32) outLen;
      }
      else printf("UDPPacketParser::ParsePacket():  uncompress() failed!\n");   // a sender may mark a packet Z and still send it plain
   }

   const uint8 * p         = region;
   const uint8 * const end = region + regionSize;
   while(p < end)
   {
      if ((uint32)(end - p) < METER_CHUNK_INFO_SIZE) return B_ERROR;
      const UDPChunkInfo info(p);
      if (info.numBytes > (uint32)(end - p)) return B_ERROR;

      if ((info.cat == METER_DIRECTORY_CAT)&&(info.dt == METER_DIRECTORY_DT))
      {
         if ((skipData == false)&&(info.numBytes > 0)&&((info.numBytes % METER_DIRECTORY_ENTRY_SIZE) == 0))
         {
            const uint8 * e = p;
            for (uint32 i = 0; i < info.numBytes / METER_DIRECTORY_ENTRY_SIZE; i++)
            {
               const UDPChunkInfo entryInfo(e);
               const UDPChunkLocation entryLoc(e);
               target.UDPPacketChunkLocated(entryInfo, entryLoc);
            }
         }
      }
      else target.UDPPacketChunkParsed(info, skipData ? nullptr : p);

      p += info.numBytes;
   }
   return B_NO_ERROR;
}

IPAddressAndPort GetMeterStreamGroup(const IPAddressAndPort & baseGroup, uint8 streamID)
{
   const IPAddress & base = baseGroup.GetIPAddress();
   if ((base.IsValid() == false)||(baseGroup.GetPort() == 0)) return baseGroup;

   const IPAddress addr(base.GetLowBits() + streamID, base.GetHighBits(), base.GetInterfaceIndex());
   const uint16 port = (uint16) ((((uint32) baseGroup.GetPort() + streamID) % METER_STREAM_PORT_MODULUS) + METER_STREAM_PORT_BASE);
   return IPAddressAndPort(addr, port);
}

} // namespace vexa
