#ifndef TESSEL_DATAIO_SIMULATEDMULTICASTMEMBERS_H
#define TESSEL_DATAIO_SIMULATEDMULTICASTMEMBERS_H

// The group protocol of a simulated multicast group: members find each other
// with small control packets sent to a real multicast group, and data then
// travels by unicast to every member found. This unit owns the control-packet
// bytes, the member table and the per-destination send queues; it does no I/O
// of its own, so SimulatedMulticastDataIO's internal thread drives it and the
// tests and the fuzzer can drive it directly.
//
// Control packet (little-endian): 8-byte magic, 32-bit command, then for the
// member list up to 10 entries of 22 bytes (address low and high halves,
// 32-bit age in milliseconds, 16-bit port). A datagram shorter than 12 bytes
// or without the magic is application data.
//
// Every member heard from is kept with the run time it was last heard; one
// named only in another member's list is probed by unicast before any data is
// sent to it, so a forged list cannot aim our data stream at a third party.
// The table is capped; a member silent for 25 s is probed, after 50 s dropped.

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"

namespace tessel {

// The magic that starts every control packet (bytes 5B 06 5A 34 C8 67 F9 72).
constexpr uint64 SMDIO_CONTROL_MAGIC = 0x72F967C8345A065BULL;

// Command codes of the control packets, and the in-process data code.
enum {
   SMDIO_COMMAND_DATA    = 0x736D6464, // 'smdd': owner <-> internal thread only, never on the wire
   SMDIO_COMMAND_PROBE   = 0x736D6465, // 'smde': asks every receiver for its member list
   SMDIO_COMMAND_MEMBERS = 0x736D6466, // 'smdf': the answer, up to 10 member entries
   SMDIO_COMMAND_LEAVE   = 0x736D6467  // 'smdg': the sender leaves the group
};

enum {
   SMDIO_CONTROL_HEADER_SIZE    = 12,
   SMDIO_MEMBER_ENTRY_SIZE      = 22,
   SMDIO_MAX_ENTRIES_PER_PACKET = 10,
   SMDIO_DEFAULT_MAX_MEMBERS    = 1024
};

// Times of the group protocol, microseconds of run time.
constexpr uint64 SMDIO_PROBE_SILENCE_MICROS   = 25000000;   // unicast probe after this much silence
constexpr uint64 SMDIO_DROP_SILENCE_MICROS    = 50000000;   // dropped after this much
constexpr uint64 SMDIO_HEARTBEAT_BASE_MICROS  = 8750000;
constexpr uint64 SMDIO_HEARTBEAT_JITTER_MICROS = 2500000;

// What the table knows of one member.
struct SimulatedMulticastMember
{
   uint64 _lastHeard = 0;      // run time at which it was last heard from (directly or by report)
   bool _heardDirectly = false; // a datagram of its own has arrived from it
};

class SimulatedMulticastMembers
{
public:
   // (group) is the multicast group and port; (localAddressAndPort) is this
   // member's own unicast address (the invalid address with port 0 if unknown).
   SimulatedMulticastMembers(const IPAddressAndPort & group, const IPAddressAndPort & localAddressAndPort = IPAddressAndPort());

   void SetLocalAddressAndPort(const IPAddressAndPort & iap) {_localAddressAndPort = iap;}
   const IPAddressAndPort & GetLocalAddressAndPort() const {return _localAddressAndPort;}
   const IPAddressAndPort & GetMulticastAddress() const {return _multicastAddress;}

   // Most members kept; a new member beyond it is ignored until one leaves.
   void SetMaxMembers(uint32 maxMembers) {_maxMembers = maxMembers;}
   uint32 GetMaxMembers() const {return _maxMembers;}

   // Builds one control packet of (command) and appends it to the send queue
   // of (dest). A member list names up to ten members other than (dest) and
   // ourselves, starting after our own entry in table order; one sent to
   // ourselves is empty. B_OUT_OF_MEMORY when nothing could be queued.
   status_t EnqueueOutgoingMulticastControlCommand(uint32 command, uint64 now, const IPAddressAndPort & dest);

   // B_BAD_DATA when (bytes) is application data. Otherwise stores the
   // command in (retCommand) and succeeds; a member list's entries heard of
   // within the last 50 s are noted (at now minus their age).
   status_t ParseMulticastControlPacket(const uint8 * bytes, uint32 numBytes, uint64 now, uint32 & retCommand);

   // Adds (member) or moves its last-heard time forward (never back).
   // (directly) marks a member from which a datagram itself came; a member
   // only reported by others gets a unicast probe when it is first noted.
   void NoteHeardFromMember(const IPAddressAndPort & member, uint64 when, bool directly);

   // The reaction to a control packet of (command) from (source): a probe
   // is answered with our member list, a leave notice removes the source,
   // anything else is logged.
   void HandleControlCommand(uint32 command, const IPAddressAndPort & source, uint64 now);

   // Probes the group, probes members silent for 25 s (and those not yet
   // heard directly), drops those silent for 50 s. Returns the run time of
   // the next heartbeat (8.75 s to 11.25 s from now).
   uint64 DoHeartbeat(uint64 now);

   // Queues (datagram) once for every member heard from directly; the
   // queues share the one buffer. B_OUT_OF_MEMORY when a queue entry fails
   // (the members queued before it keep theirs).
   status_t FanOut(const ByteBufferRef & datagram);

   Hashtable<IPAddressAndPort, SimulatedMulticastMember> & GetMembers() {return _members;}
   const Hashtable<IPAddressAndPort, SimulatedMulticastMember> & GetMembers() const {return _members;}
   Hashtable<IPAddressAndPort, Queue<ByteBufferRef> > & GetOutgoingPackets() {return _outgoingPackets;}
   const Hashtable<IPAddressAndPort, Queue<ByteBufferRef> > & GetOutgoingPackets() const {return _outgoingPackets;}

private:
   IPAddressAndPort _multicastAddress;
   IPAddressAndPort _localAddressAndPort;
   uint32 _maxMembers;
   Hashtable<IPAddressAndPort, SimulatedMulticastMember> _members;
   Hashtable<IPAddressAndPort, Queue<ByteBufferRef> > _outgoingPackets;
};

} // namespace tessel

#endif
