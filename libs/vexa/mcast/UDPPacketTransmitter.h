#ifndef VEXA_MCAST_UDPPACKETTRANSMITTER_H
#define VEXA_MCAST_UDPPACKETTRANSMITTER_H

// The sending half of metering: builds the meter packets of the mixer state
// and multicasts them. The owner declares once per metering configuration
// which runs of values ("chunks") it publishes; the transmitter places them
// into packets of numbered streams, writes the directory into stream 0 and
// hands back one fill record per placed chunk, which points straight at the
// chunk's data bytes inside its packet. The owner writes current values
// through those pointers and calls Tick() on every tick of its metering
// clock; streams that are due send every packet to every chosen interface.
// Values are never interpreted or copied here: a send costs one sendto() per
// packet and destination (plus zlib when compression is on), and nothing is
// allocated once the configuration is sealed.
//
// Packet buffers hold 1388 bytes from the start so they never move while
// fill records point into them; a stream is limited to 256 packets, and a
// chunk that would need a 257th fails AddMeteringChunk().
//
// One thread at a time; the owner keeps Tick() away while it rebuilds.

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/Socket.h"
#include "tessel/util/String.h"

namespace vexa {

// Where the owner writes one chunk's values: the chunk's tokens and indices
// and a pointer to its first data byte inside the packet buffer.
struct MeterDataFillRecord
{
   tessel::int16 cat = 0;
   tessel::int16 type = 0;
   tessel::int16 idx0 = 0;
   tessel::int16 idx1 = 0;
   tessel::uint8 * ptr = nullptr;
   tessel::uint32 numItems = 0;

   // "cat=%s type=%s idx0=%i idx1=%i numItems=%u ptr=%p".
   tessel::String ToString() const;
};

class UDPPacketTransmitter
{
public:
   enum {MAX_PACKETS_PER_STREAM = 256};

   // (microsPerTick): the owner's tick interval (not 0; the mixer state uses 50000).
   explicit UDPPacketTransmitter(tessel::uint64 microsPerTick);
   ~UDPPacketTransmitter();

   // Base group and port, and the system key written into every packet.
   void SetMulticastTarget(const tessel::IPAddressAndPort & target, tessel::uint32 systemKey);
   // Multicast hop limit of every stream's socket (1 at first).
   void SetHopLimit(tessel::uint8 hopLimit);

   // Places a chunk of (numItems) items of (bytesPerItem) bytes (1 to 1356)
   // on stream (streamID), creating the stream (with (role) and
   // (ticksPerSend)) on first use, and appends its fill record(s). A chunk
   // too large for the room left is split over packets with consecutive idx0.
   // B_BAD_ARGUMENT for an item size out of range; B_ERROR when the stream
   // cannot be set up, a 257th packet would be needed, a buffer cannot be had
   // or would move; B_OUT_OF_MEMORY when a fill record cannot be appended.
   tessel::status_t AddMeteringChunk(tessel::uint8 role, tessel::uint8 streamID, tessel::int16 cat, tessel::int16 type, tessel::int16 idx0, tessel::uint32 numItems, tessel::int16 idx1, tessel::uint32 bytesPerItem, tessel::Queue<MeterDataFillRecord> & fillRecords, tessel::uint32 ticksPerSend);

   // Writes the directory into stream 0 and seals the packet sets.
   tessel::status_t FinishedAddingMeteringChunks();

   // Counts one tick for the streams of (role); those due send. (now) is the
   // network-synchronised time in nanoseconds.
   void Tick(tessel::uint64 now, tessel::uint8 role);

   // Drops every stream and the directory; the next configuration gets the
   // next config ID (255 is followed by 1).
   void Clear();

   void PrintToStream() const;

   tessel::uint8 GetConfigID() const {return _configID;}
   tessel::uint32 GetNumStreams() const {return _streams.GetNumItems();}
   // The packets of stream (streamID), in role order (null when there is no such stream).
   const tessel::Queue<tessel::ByteBufferRef> * GetStreamPackets(tessel::uint8 streamID) const;
   // Sequence counter of stream (streamID) (0 when none).
   tessel::uint16 GetStreamSequenceNumber(tessel::uint8 streamID) const;

   // Compression of the payloads ('Z' packets); off unless the conditional
   // feature is enabled. Takes effect for packets made afterwards.
   void SetCompressionEnabled(bool enabled) {_compress = enabled;}
   bool IsCompressionEnabled() const {return _compress;}

private:
   class MulticastMeterStream;

   tessel::status_t PlaceChunk(MulticastMeterStream & stream, tessel::int16 cat, tessel::int16 type, tessel::int16 idx0, tessel::uint32 numItems, tessel::int16 idx1, tessel::uint32 bytesPerItem, tessel::Queue<MeterDataFillRecord> & fillRecords);
   void RetargetStream(MulticastMeterStream & stream);
   void ApplyHopLimit(MulticastMeterStream & stream);

   tessel::Hashtable<tessel::uint8, MulticastMeterStream *> _streams;
   tessel::IPAddressAndPort _target;
   tessel::uint32 _systemKey;
   tessel::uint8 _configID;
   tessel::uint64 _microsPerTick;
   tessel::ByteBuffer _directory;
   tessel::uint8 _hopLimit;
   bool _compress;
};

} // namespace vexa

#endif
