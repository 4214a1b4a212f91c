#ifndef VEXA_REPDB_HEARTBEATMONITORSESSION_H
#define VEXA_REPDB_HEARTBEATMONITORSESSION_H

// The heartbeat monitor of a replicated-database transport: a session of the
// daemon's event loop that owns a thread of its own. The thread sends this
// peer's heartbeat record every 500 ms, hears the records of every peer of
// the same base port in the same system, keeps the live peers in seniority
// order, declares a peer gone after 5 s of silence, and settles the group's
// order by following one peer, the king-maker: the lowest-numbered peer that
// sees exactly the peers this thread sees. The event loop only learns of
// changes, as three messages:
//
//   "Hbcm" a peer came online   "Hbcn" a peer went offline
//   "Hbco" the ordering changed (the king-maker's record, its peer order)
//
// each with the record in the flat field "hbi". The owner can send the
// thread "hart" (recreate the socket) and "haru" with "rat" (fall silent and
// deaf until that run time).
//
// All judging happens in the thread; with one heartbeat every 500 ms per
// peer the event loop sees nothing but the changes.

#include <stdio.h>

#include <functional>

#include "tessel/dataio/PacketDataIO.h"
#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/system/Thread.h"
#include "tessel/util/Hashtable.h"
#include "vexa/repdb/HeartbeatInfo.h"

namespace vexa {

class RepDBPeer;

enum {
   HEARTBEAT_COMMAND_PEER_ONLINE   = 0x4862636D, // 'Hbcm'
   HEARTBEAT_COMMAND_PEER_OFFLINE  = 0x4862636E, // 'Hbcn'
   HEARTBEAT_COMMAND_PEER_ORDERING = 0x4862636F, // 'Hbco'
   HEARTBEAT_COMMAND_RECREATE_SOCKET = 0x68617274, // 'hart'
   HEARTBEAT_COMMAND_HEART_FAILURE = 0x68617275, // 'haru'
   HEARTBEAT_DATAGRAM = 0x7564704F,             // 'udpO': a heartbeat message on the wire
};

#define HEARTBEAT_NAME_RUN_TIME "rat"   // int64, in a HEARTBEAT_COMMAND_HEART_FAILURE

// The first four bytes of the heartbeat daemon's combined datagram.
const tessel::uint32 HEARTBEAT_COMBINED_PREFIX = 0x43487274;

const tessel::uint64 HEARTBEAT_SEND_INTERVAL_MICROS = 500000;
const tessel::uint64 HEARTBEAT_EXPIRATION_MICROS    = 5000000;
const tessel::uint32 HEARTBEAT_MAX_DATAGRAM_BYTES   = 2048;

// The record in the "hbi" field of (msg): the object itself when the message
// carries it in memory (the monitor's reports), or a pooled record read from
// the flattened bytes (a received datagram). Null when there is none or it
// does not read.
HeartbeatInfoRef GetHeartbeatInfoFromMessage(const tessel::Message & msg);

// What the monitor needs of the transport that owns it. The operations
// marked "thread" are called from the heartbeat thread while it runs.
class IHeartbeatMonitorOwner
{
public:
   virtual ~IHeartbeatMonitorOwner() {/* empty */}

   // Event loop: the peer the transport serves, or null.
   virtual RepDBPeer * GetHeartbeatPeer() const = 0;

   // Event loop: each change message of the monitor ("Hbcm", "Hbcn", "Hbco").
   virtual void MessageReceivedFromHeartbeatMonitor(const tessel::MessageRef & msg) = 0;

   // Thread: the local record the thread fills (up-time, database-valid,
   // sync time, peer order) and sends. Only the thread writes it while it runs.
   virtual HeartbeatInfo & GetLocalHeartbeatInfo() = 0;

   // Thread: whether this process announces itself at all (an observer does not).
   virtual bool IsSendingHeartbeats() const = 0;

   // Thread: the run time from which the local record lists the known peers.
   virtual tessel::uint64 GetPeerListStartTime() const = 0;

   // Thread: whether the peer's primary database (the one with the empty
   // name) is in a valid state, neither 0 nor "no state".
   virtual bool IsPrimaryDatabaseStateValid() const = 0;
};

// The thread's tables and the judging of received heartbeats. It belongs to
// the heartbeat thread alone; the session's thread body drives it, and tests
// can drive it directly.
class HeartbeatInternalThreadState
{
public:
   // How the state reports a change to the owner: what-code and record.
   typedef std::function<tessel::status_t(tessel::uint32 what, const HeartbeatInfoRef & record)> OwnerSender;

   HeartbeatInternalThreadState(tessel::uint32 localPeerID, tessel::uint32 localProcessID, const tessel::String & systemName, const tessel::String & typeName, tessel::uint16 basePort, tessel::uint64 startTime, OwnerSender sender);
   ~HeartbeatInternalThreadState();

   // Takes one accepted record in: table entry, online report, king-maker.
   // (now) is the loop time; (source) where the datagram came from.
   void HandleIncomingHeartbeat(const HeartbeatInfoRef & record, const tessel::IPAddressAndPort & source, tessel::uint64 now);

   // Decodes one datagram (a "udpO" message, or in heartbeat-daemon mode the
   // daemon's combined datagram) and handles the records in it.
   void HandleDatagram(const tessel::uint8 * data, tessel::uint32 numBytes, const tessel::IPAddressAndPort & source, tessel::uint64 now);

   // Reports each peer whose heartbeats stopped more than 5 s ago as offline.
   void CheckExpirations(tessel::uint64 now);

   // The lowest-numbered known peer whose peer order lists exactly the known
   // peers, or 0.
   tessel::uint32 GetKingMakerPeerID() const;

   // Where a newcomer ranks: before the first peer with a smaller seniority
   // key (database-valid * 2^32 + up-time).
   tessel::uint32 GetRecommendedPositionForNewPeer(const HeartbeatInfo & record) const;

   // The datagram for (record): the bare flattened record in heartbeat-daemon
   // mode, else the flattened "udpO" message; null (logged) on failure.
   tessel::ByteBufferRef CreateHeartbeatInfoBuffer(const HeartbeatInfo & record) const;

   // Writes a line to the heartbeat log file, when one is open.
   void LogToFile(tessel::uint64 now, const char * fmt, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;

   const tessel::Hashtable<tessel::uint32, HeartbeatInfoRef> & GetKnownPeers() const {return _knownPeers;}
   const tessel::Queue<tessel::uint32> & GetAdoptedOrder() const {return _adoptedOrder;}

   bool _heartbeatDaemonMode;
   bool _logConfigurationErrors;
   tessel::uint64 _lastDuplicateLogTime;
   tessel::uint64 _lastConfigErrorLogTime;
   tessel::uint64 _nextSendTime;
   tessel::uint64 _nextExpiryCheckTime;
   tessel::uint64 _aloneSince;
   tessel::uint64 _heartFailureUntil;
   FILE * _logFile;
   tessel::uint64 _logFileCloseTime;

private:
   void Report(tessel::uint32 what, const HeartbeatInfoRef & record) const;
   void AddKnownPeer(const HeartbeatInfoRef & record);

   tessel::uint32 _localPeerID;
   tessel::uint32 _localProcessID;
   tessel::String _systemName;
   tessel::String _typeName;
   tessel::uint16 _basePort;
   OwnerSender _sender;
   tessel::Hashtable<tessel::uint32, HeartbeatInfoRef> _knownPeers;    // seniority order
   tessel::OrderedKeysHashtable<tessel::uint32, tessel::Void> _peerIDs; // ascending
   tessel::Queue<tessel::uint32> _adoptedOrder;
};

class HeartbeatMonitorSession : public tessel::AbstractReflectSession, private tessel::Thread
{
public:
   HeartbeatMonitorSession(IHeartbeatMonitorOwner * owner, bool logConfigurationErrors, tessel::uint16 basePort);
   virtual ~HeartbeatMonitorSession();

   virtual const char * GetTypeName() const override {return "Heartbeat Monitor";}

   // Fails unless the owner and its peer exist or when the heartbeat socket
   // cannot be made; otherwise starts the thread.
   virtual tessel::status_t AttachedToServer() override;
   virtual void AboutToDetachFromServer() override;
   virtual void EndSession() override;

   // The thread's replies, fetched whenever it signals.
   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void * userData) override;

   // Messages for the thread ("hart", "haru").
   virtual tessel::status_t AddOutgoingMessage(const tessel::MessageRef & msg) override;

   // The heartbeat data I/O: multicast on the base port + 64, or in
   // heartbeat-daemon mode loopback to the module's heartbeat daemon.
   tessel::PacketDataIORef CreateHeartbeatMulticastUDPSocket(bool heartbeatDaemonMode) const;

protected:
   virtual tessel::ConstSocketRef CreateDefaultSocket() override;
   virtual tessel::AbstractMessageIOGatewayRef CreateGateway() override;
   virtual void InternalThreadEntry() override;

private:
   void StopThread();
   void OpenLogFile(HeartbeatInternalThreadState & state, tessel::uint64 now) const;
   void SendHeartbeat(HeartbeatInternalThreadState & state, tessel::uint64 now);

   IHeartbeatMonitorOwner * _owner;
   bool _logConfigurationErrors;
   tessel::uint16 _basePort;
   tessel::uint32 _localPeerID;
   bool _replicationEnabled;
   tessel::String _typeName;
   tessel::PacketDataIORef _dataIO;
};

} // namespace vexa

#endif
