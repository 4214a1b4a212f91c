#ifndef VEXA_MCAST_UDPPACKETRECEIVER_H
#define VEXA_MCAST_UDPPACKETRECEIVER_H

// The receiving end of the meter packets: decides which streams, and which
// packets of each, are worth receiving, keeps one socket object per joined
// stream, drops repeats and stale sequence numbers, learns the layout from
// the directory in stream 0, follows the senders' clocks, notices silent
// streams, and hands every chunk of every fresh packet to its subclass.
// Runs on one thread and takes no locks.

#include "tessel/util/BitChord.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/mcast/MeterPacketFormat.h"
#include "vexa/mcast/MeterSocketObjects.h"

namespace vexa {

typedef tessel::BitChord<256, struct MeterPacketRolesTag> MeterPacketRoleChord;

// Most entries kept in the tables that the network fills (directory entries,
// latest packets, throttle countdowns): a hostile sender cannot grow them
// without end. A real directory has far fewer entries.
constexpr tessel::uint32 METER_MAX_LEARNED_ENTRIES = 65536;

// Set by "debug_meters": print every datagram taken, and want every chunk.
extern bool _debugMeters;

// The packet key: stream in bits 0-7, config 8-15, role 16-23, set size 24-31.
inline tessel::uint32 GetMeterPacketKey(const UDPPacketHeaderInfo & h) {return ((tessel::uint32) h.meterStreamID) | (((tessel::uint32) h.configID) << 8) | (((tessel::uint32) h.packetRoleID) << 16) | (((tessel::uint32) h.packetSetSize) << 24);}

// Prints what it is given, for "debug_meters" "dump".
class DebugPacketChunkTarget : public IUDPPacketChunkTarget
{
public:
   virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const tessel::uint8 * data) override;
   virtual void UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location) override;
};

class UDPPacketReceiver : public IUDPPacketReceiver, public IUDPPacketChunkTarget
{
public:
   UDPPacketReceiver(const tessel::IPAddressAndPort & baseGroup, tessel::uint32 systemKey, IMulticastUDPSocketProvider & provider);
   virtual ~UDPPacketReceiver();

   virtual void BeginUDPPacketReceivedBatch() override {/* empty */}
   virtual void MulticastUDPPacketReceived(const ReceivedMeterData & data) override;
   virtual void EndUDPPacketReceivedBatch(IMulticastUDPSocketObject * socket) override;
   virtual void CheckForStaleUDPStreams() override;

   // Whether the subclass wants the chunk; the location is informational.
   virtual bool IsInterestedInChunk(const UDPChunkInfo & info, const UDPChunkLocation & location) const = 0;

   // Whether the subclass wants any meter data now.
   virtual bool IsMeteringWanted() const {return true;}

   // Records one directory entry.
   virtual void UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location) override;

   // Called after the receiver has reset itself for a new sender configuration.
   virtual void MeteringConfigIDChanged() {/* empty */}

   // Called at the end of each batch with the chosen sender clock.
   virtual void UDPPacketSystemClockUpdated(tessel::uint64 sysClock) {(void) sysClock;}

   // Recomputes the joined streams and wanted packets if an update is pending.
   void EnsureListenerSetUpdated();

   void SetFastSystemClockUpdatesRequired(bool required);
   bool AreFastSystemClockUpdatesRequired() const {return _fastClockUpdates;}

   // Joins, retunes or (with a null or empty chord) leaves a stream.
   tessel::status_t SetMulticastReceiverPageRoleIDsChord(tessel::uint8 meterStreamID, const MeterPacketRoleChord * chord);

   tessel::status_t AddDesiredChunkLocation(const UDPChunkLocation & location);

   void StashLameDuckSocketObject(tessel::uint8 meterStreamID);

   tessel::String ToString() const;

   const tessel::IPAddressAndPort & GetBaseGroup() const {return _baseGroup;}
   tessel::uint32 GetSystemKey() const {return _systemKey;}
   bool IsActive() const {return _active;}
   tessel::uint32 GetNumJoinedStreams() const {return _socketObjects.GetNumItems();}
   const MeterPacketRoleChord * GetStreamChord(tessel::uint8 stream) const {return _streamChords.Get(stream);}
   tessel::uint32 GetNumChunkLocations() const {return _chunkLocations.GetNumItems();}

protected:
   struct SenderClock
   {
      tessel::uint64 sysClock = 0;
      tessel::uint64 arrivalTime = 0;
      tessel::uint16 period = 0;
   };
   struct SenderClockOrder
   {
      int Compare(const SenderClock & a, const SenderClock & b, void *) const
      {
         if (a.period != b.period) return (a.period < b.period) ? -1 : 1;
         if (a.sysClock != b.sysClock) return (a.sysClock > b.sysClock) ? -1 : 1;
         return 0;
      }
   };

   tessel::IPAddressAndPort _baseGroup;
   tessel::uint32 _systemKey;
   bool _active;
   bool _fastClockUpdates;
   tessel::Hashtable<tessel::uint8, MulticastUDPSocketObjectRef> _socketObjects;
   tessel::Hashtable<tessel::uint8, MeterPacketRoleChord> _streamChords;
   tessel::Hashtable<tessel::uint32, ReceivedMeterData> _batchPackets;
   tessel::Hashtable<tessel::uint32, ReceivedMeterData> _latestPackets;
   tessel::Queue<MulticastUDPSocketObjectRef> _lameDucks;
   tessel::OrderedValuesHashtable<tessel::IPAddressAndPort, SenderClock, SenderClockOrder> _senderClocks;
   tessel::uint8 _configID;
   IMulticastUDPSocketProvider & _provider;
   tessel::Hashtable<UDPChunkInfo, UDPChunkLocation> _chunkLocations;
   tessel::uint8 _directorySetSize;
   MeterPacketRoleChord _directorySeen;
   MeterPacketRoleChord _directoryExpected;
   tessel::uint32 _inOp;
   bool _updatePending;
   UDPPacketParser _parser;
   tessel::Hashtable<tessel::uint8, MeterPacketRoleChord> _newChords;
   tessel::uint16 _maxPeriod;
   tessel::Hashtable<tessel::uint32, tessel::uint32> _throttleCounters;
};

} // namespace vexa

#endif
