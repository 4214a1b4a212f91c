#ifndef VEXA_MCAST_METERPACKETFORMAT_H
#define VEXA_MCAST_METERPACKETFORMAT_H

// The wire format of the meter packets: UDP multicast datagrams of a 22-byte
// header and a region of chunks, each chunk a run of consecutive control-point
// values under one category and type token. Stream 0 also carries the
// directory that says where every chunk of the configuration travels.
// Everything here is little-endian and unaligned. Every packet is untrusted:
// lengths and counts are checked before anything is read.

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

// Codes of the meter packet family, shared by senders and receivers.
constexpr tessel::uint32 METER_PACKET_HEADER_SIZE     = 22;
constexpr tessel::uint32 METER_PACKET_MAX_SIZE        = 1388;   // uncompressed, header included
constexpr tessel::uint32 METER_CHUNK_INFO_SIZE        = 10;
constexpr tessel::uint32 METER_DIRECTORY_ENTRY_SIZE   = 16;
constexpr tessel::uint32 METER_CHUNK_LOCATION_SIZE    = 6;
constexpr tessel::uint8  METER_PACKET_MARKER_PLAIN    = 0x47;   // 'G'
constexpr tessel::uint8  METER_PACKET_MARKER_ZLIB     = 0x5A;   // 'Z'
constexpr tessel::uint8  METER_PACKET_TAG             = 0x4D;   // 'M'
constexpr tessel::int16  METER_DIRECTORY_CAT          = (tessel::int16) 0x8009;  // System
constexpr tessel::int16  METER_DIRECTORY_DT           = (tessel::int16) 0x8017;  // Config
constexpr tessel::uint32 METER_STREAM_PORT_MODULUS    = 45536;
constexpr tessel::uint32 METER_STREAM_PORT_BASE       = 20000;

// The 22-byte packet header.
struct UDPPacketHeaderInfo
{
   tessel::uint32 systemID = 0;
   tessel::uint8  configID = 0;
   tessel::uint8  meterStreamID = 0;
   tessel::uint8  packetRoleID = 0;
   tessel::uint8  packetSetSize = 0;
   tessel::uint16 packetSeqNum = 0;
   tessel::uint16 period = 0;
   tessel::uint64 sysClock = 0;

   // Writes the header's 22 bytes with the given marker ('G' or 'Z').
   void WriteTo(tessel::uint8 * out, tessel::uint8 marker = METER_PACKET_MARKER_PLAIN) const;

   tessel::String ToString() const;
};

// The 10-byte info in front of each chunk's data.
struct UDPChunkInfo
{
   UDPChunkInfo() {/* empty */}
   UDPChunkInfo(tessel::int16 c, tessel::int16 d, tessel::int16 i0, tessel::int16 i1, tessel::uint16 n) : cat(c), dt(d), idx0(i0), idx1(i1), numBytes(n) {/* empty */}

   // Reads 10 bytes at (cursor) and advances it past them; the caller has
   // checked that they are there.
   explicit UDPChunkInfo(const tessel::uint8 * & cursor);

   void WriteTo(tessel::uint8 * out) const;

   bool operator==(const UDPChunkInfo & rhs) const {return (cat == rhs.cat)&&(dt == rhs.dt)&&(idx0 == rhs.idx0)&&(idx1 == rhs.idx1)&&(numBytes == rhs.numBytes);}
   bool operator!=(const UDPChunkInfo & rhs) const {return !(*this == rhs);}
   tessel::uint32 HashCode() const {return (tessel::uint32) ((tessel::int32) cat + (tessel::int32) dt + (tessel::int32) idx0 + (tessel::int32) idx1) + numBytes;}

   tessel::String ToString() const;

   tessel::int16 cat = 0;
   tessel::int16 dt = 0;
   tessel::int16 idx0 = 0;
   tessel::int16 idx1 = 0;
   tessel::uint16 numBytes = 0;
};

// Where a chunk travels: the second 6 bytes of a directory entry.
struct UDPChunkLocation
{
   UDPChunkLocation() {/* empty */}
   UDPChunkLocation(tessel::uint8 s, tessel::uint8 r, tessel::uint16 o, tessel::uint16 p) : meterStreamID(s), packetRoleID(r), payloadOffset(o), period(p) {/* empty */}

   // Reads 6 bytes at (cursor) and advances it past them.
   explicit UDPChunkLocation(const tessel::uint8 * & cursor);

   void WriteTo(tessel::uint8 * out) const;

   bool operator==(const UDPChunkLocation & rhs) const {return (meterStreamID == rhs.meterStreamID)&&(packetRoleID == rhs.packetRoleID)&&(payloadOffset == rhs.payloadOffset)&&(period == rhs.period);}
   bool operator!=(const UDPChunkLocation & rhs) const {return !(*this == rhs);}

   tessel::String ToString() const;

   tessel::uint8  meterStreamID = 0;
   tessel::uint8  packetRoleID = 0;
   tessel::uint16 payloadOffset = 0;
   tessel::uint16 period = 0;
};

// Reads the header of a packet; fails (leaving (retInfo) untouched) for
// fewer than 22 bytes or a first two bytes other than "GM" or "ZM".
tessel::status_t ParseUDPPacketHeaderInfo(const tessel::uint8 * bytes, tessel::uint32 numBytes, UDPPacketHeaderInfo & retInfo);

// What the parser hands out.
class IUDPPacketChunkTarget
{
public:
   IUDPPacketChunkTarget() {/* empty */}
   virtual ~IUDPPacketChunkTarget() {/* empty */}

   // One ordinary chunk; (data) points at its numBytes bytes, valid only
   // during the call, or is null when the caller asked to skip data.
   virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const tessel::uint8 * data) = 0;

   // One directory entry.
   virtual void UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location) = 0;
};

// Parses whole packets. Keeps its inflation buffer between calls, so that
// once it has grown, parsing allocates nothing. One thread at a time.
class UDPPacketParser
{
public:
   UDPPacketParser() {/* empty */}
   virtual ~UDPPacketParser() {/* empty */}

   // Calls (target) once per chunk and once per directory entry, in packet
   // order. With (skipData), chunks come without data and directory chunks
   // are not reported. A truncated chunk ends parsing with an error; calls
   // made before it stand.
   virtual tessel::status_t ParsePacket(const tessel::uint8 * bytes, tessel::uint32 numBytes, IUDPPacketChunkTarget & target, bool skipData);

private:
   tessel::ByteBuffer _inflateBuffer;
};

// The group address and port of stream (streamID) of a base group: the
// address plus the stream number in its low 64 bits, the port
// ((base port + stream) mod 45536) + 20000; both unchanged when the base
// address is invalid or the base port is 0.
tessel::IPAddressAndPort GetMeterStreamGroup(const tessel::IPAddressAndPort & baseGroup, tessel::uint8 streamID);

// One chunk as a sender configures it: tokens, first index, second index,
// number of items, bytes per item (1 to 1356), and its stream and period.
struct MeterChunkSpec
{
   tessel::int16 cat = 0, dt = 0, idx0 = 0, idx1 = 0;
   tessel::uint32 numItems = 0;
   tessel::uint32 bytesPerItem = 1;
   tessel::uint8 meterStreamID = 0;
   tessel::uint16 period = 0;
};

// The packets of one stream as laid out: each a full uncompressed packet,
// data bytes zeroed, sequence number and clock 0.
struct MeterStreamLayout
{
   tessel::uint16 period = 0;
   tessel::Queue<tessel::ByteBufferRef> packets;
};

// Lays (specs) out into packets by the packing rules every sender follows,
// since receivers learn the layout only from the directory: chunks fill a
// stream's packets in order and split where they do not fit, each part gets
// a directory entry, and the directory goes last into stream 0. At most 256
// packets per stream are kept. B_BAD_ARGUMENT for an item size outside 1 to
// 1356 bytes; the error of an allocation that fails otherwise.
tessel::status_t LayoutMeterPackets(const tessel::Queue<MeterChunkSpec> & specs, tessel::uint32 systemID, tessel::uint8 configID, bool compressed, tessel::Hashtable<tessel::uint8, MeterStreamLayout> & retStreams);

} // namespace vexa

#endif
