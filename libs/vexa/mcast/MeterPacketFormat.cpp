#include "vexa/mcast/MeterPacketFormat.h"

#include <stdio.h>
#include <zlib.h>

#include "tessel/syslog/SysLog.h"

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

namespace {

struct LaidOutEntry
{
   UDPChunkInfo info;
   UDPChunkLocation location;
};

// Lays one chunk (and, when split, its further parts) into its stream.
// (retParts) receives the packet and offset of each part when not null.
status_t LayOutChunk(MeterChunkSpec spec, uint8 marker, uint8 configID, Hashtable<uint8, MeterStreamLayout> & streams, Queue<LaidOutEntry> & entries, Queue<uint8 *> * retParts, bool growForOwnEntry)
{
   if ((spec.bytesPerItem < 1)||(spec.bytesPerItem > METER_PACKET_MAX_SIZE - METER_PACKET_HEADER_SIZE - 10)) return B_BAD_ARGUMENT;

   bool found = false;
   MeterStreamLayout * s = streams.GetOrPut(spec.meterStreamID, MeterStreamLayout(), &found);
   if (s == nullptr) return B_OUT_OF_MEMORY;
   if (found == false) s->period = spec.period;   // the first chunk of a stream sets its period

   uint32 remaining = spec.numItems;
   do
   {
      ByteBuffer * last = s->packets.HasItems() ? s->packets.Tail().GetObjectPointer() : nullptr;
      if ((last == nullptr)||((METER_PACKET_MAX_SIZE - last->GetNumBytes()) < spec.bytesPerItem + 32))
      {
         ByteBufferRef p = GetByteBufferFromPool(METER_PACKET_HEADER_SIZE);
         if ((p.GetObjectPointer() == nullptr)||(s->packets.AddTail(p) == nullptr)) return B_OUT_OF_MEMORY;
         UDPPacketHeaderInfo h;
         h.configID      = configID;
         h.meterStreamID = spec.meterStreamID;
         h.packetRoleID  = (uint8) (s->packets.GetNumItems() - 1);   // beyond 256 the packet is dropped later
         h.period        = s->period;
         h.WriteTo(p->GetBuffer(), marker);
         last = p.GetObjectPointer();
      }

      const uint32 offset = last->GetNumBytes();
      const uint32 fit = (METER_PACKET_MAX_SIZE - offset - METER_CHUNK_INFO_SIZE) / spec.bytesPerItem;
      const uint32 n = (remaining < fit) ? remaining : fit;
      TRETURN_ON_ERROR(last->SetNumBytes(offset + METER_CHUNK_INFO_SIZE + (n * spec.bytesPerItem), true));
      uint8 * at = last->GetBuffer() + offset;
      const UDPChunkInfo info(spec.cat, spec.dt, spec.idx0, spec.idx1, (uint16) (n * spec.bytesPerItem));
      info.WriteTo(at);
      memset(at + METER_CHUNK_INFO_SIZE, 0, n * spec.bytesPerItem);

      LaidOutEntry * e = entries.AddTail();
      if (e == nullptr) return B_OUT_OF_MEMORY;
      e->info     = info;
      e->location = UDPChunkLocation(spec.meterStreamID, (uint8) (s->packets.GetNumItems() - 1), (uint16) offset, s->period);
      if ((retParts)&&(retParts->AddTail(at) == nullptr)) return B_OUT_OF_MEMORY;

      remaining -= n;
      spec.idx0 = (int16) (spec.idx0 + n);
      if ((remaining > 0)&&(growForOwnEntry)) remaining++;   // the additional part needs an entry too
   }
   while(remaining > 0);
   return B_NO_ERROR;
}

} // anonymous namespace

status_t LayoutMeterPackets(const Queue<MeterChunkSpec> & specs, uint32 systemID, uint8 configID, bool compressed, Hashtable<uint8, MeterStreamLayout> & retStreams)
{
   const uint8 marker = compressed ? METER_PACKET_MARKER_ZLIB : METER_PACKET_MARKER_PLAIN;
   retStreams.Clear();
   Queue<LaidOutEntry> entries;
   for (uint32 i = 0; i < specs.GetNumItems(); i++) TRETURN_ON_ERROR(LayOutChunk(specs[i], marker, configID, retStreams, entries, nullptr, false));

   MeterChunkSpec dir;
   dir.cat           = METER_DIRECTORY_CAT;
   dir.dt            = METER_DIRECTORY_DT;
   dir.numItems      = entries.GetNumItems() + 1;
   dir.bytesPerItem  = METER_DIRECTORY_ENTRY_SIZE;
   dir.meterStreamID = 0;
   dir.period        = retStreams.ContainsKey(0) ? retStreams.Get(0)->period : 1000;
   Queue<uint8 *> parts;
   TRETURN_ON_ERROR(LayOutChunk(dir, marker, configID, retStreams, entries, &parts, true));

   // Fill the directory parts with the entries, in layout order.
   uint32 next = 0, copied = 0, dirBytes = 0;
   for (uint32 i = 0; i < parts.GetNumItems(); i++)
   {
      const uint8 * cursor = parts[i];
      const UDPChunkInfo partInfo(cursor);
      uint8 * data = parts[i] + METER_CHUNK_INFO_SIZE;
      WriteLittleEndianUint16(parts[i] + 4, (uint16) next);   // idx0: number of the first entry it holds
      dirBytes += partInfo.numBytes;
      for (uint32 j = 0; (j < partInfo.numBytes / METER_DIRECTORY_ENTRY_SIZE)&&(next < entries.GetNumItems()); j++, next++)
      {
         entries[next].info.WriteTo(data + (j * METER_DIRECTORY_ENTRY_SIZE));
         entries[next].location.WriteTo(data + (j * METER_DIRECTORY_ENTRY_SIZE) + METER_CHUNK_INFO_SIZE);
         copied += METER_DIRECTORY_ENTRY_SIZE;
      }
   }
   if (copied != dirBytes) LogTime(TESSEL_LOG_CRITICALERROR, "SetupMulticastMeteringPacketStructure:  INTERNAL ERROR, CONFIG FILL SIZE DIDN'T MATCH DIRECTORY SIZE!\n");

   for (HashtableIterator<uint8, MeterStreamLayout> iter(retStreams); iter.HasData(); iter++)
   {
      Queue<ByteBufferRef> & packets = iter.GetValue().packets;
      if (packets.GetNumItems() > 256)
      {
         LogTime(TESSEL_LOG_ERROR, "Too many (%u) multicast packets specified, truncating to 256.\n", packets.GetNumItems());
         packets.TruncateToLength(256);
      }
      for (uint32 i = 0; i < packets.GetNumItems(); i++)
      {
         uint8 * b = packets[i]->GetBuffer();
         WriteLittleEndianUint32(&b[2], systemID);
         b[9] = (uint8) packets.GetNumItems();
      }
   }
   return B_NO_ERROR;
}

} // namespace vexa
