#ifndef VEXA_REPDB_REPDBPEER_H
#define VEXA_REPDB_REPDBPEER_H

// The base of every daemon's replicated-database peer. It owns the daemon's
// named databases (their replication state, not their content), the table of
// the peers of the same daemon kind, the choice of the senior peer, and a
// timer-driven work loop. The content belongs to the subclass, reached only
// through the pure virtual operations below. The peer talks to other peers
// only through its IDBNetworkInterface, and runs entirely on the daemon's
// event-loop thread: it holds no locks.
//
// A participating peer's ID is the local module serial number; an observer
// (participation flag clear) has ID 0, never becomes senior and sends no
// heartbeats.

#include "tessel/message/Message.h"
#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/repdb/IDBNetworkInterface.h"
#include "vexa/repdb/RepDBMessages.h"
#include "vexa/support/ITextCommandReceiver.h"

namespace vexa {

// Indices of the peer's protocol event tallies.
enum {
   REPDB_TALLY_ANOTHER_PEER_ONLINE   = 16,
   REPDB_TALLY_ANOTHER_PEER_OFFLINE  = 17,
   REPDB_TALLY_BECAME_SENIOR         = 18,
   REPDB_TALLY_LOST_SENIOR           = 19,
   REPDB_TALLY_DELAYED_ENQUEUED      = 24,
   REPDB_TALLY_DELAYED_PROCESSED     = 25,
   REPDB_TALLY_BATCH_RECEIVED        = 51,
   REPDB_TALLY_UNKNOWN_MESSAGE       = 52,
   REPDB_TALLY_STATE_BROADCAST       = 53,
   REPDB_TALLY_TALLIES_CLEARED       = 55,
   NUM_REPDB_EVENT_TALLIES           = 62
};

// Pending-work bits, done in the next pulse.
enum {
   REPDB_WORK_JUNIOR_PULSE        = 0x01,
   REPDB_WORK_SEND_STATE_REPORT   = 0x02,
   REPDB_WORK_CHECK_JUNIOR_SYNC   = 0x04,
   REPDB_WORK_CHECK_ALL_SYNCED    = 0x08,
};

// What-code of the peers' information message.
enum {REPDB_PEERS_INFO = 0x72726462}; // 'rrdb'

// How often the senior announces its databases' state.
const tessel::uint64 REPDB_STATE_BROADCAST_INTERVAL_MICROS = 250000;

class RepDBPeer : public tessel::StorageReflectSession, public ITextCommandReceiver
{
public:
   class Database;
   typedef tessel::Ref<Database> DatabaseRef;

   // One peer as the peer table knows it.
   class NeighborInfo : public tessel::RefCountable
   {
   public:
      NeighborInfo() : _peerID(0), _portKey(0), _moduleType(0) {/* empty */}
      NeighborInfo(tessel::uint32 peerID, tessel::uint32 portKey, tessel::uint32 moduleType, const tessel::String & moduleName) : _peerID(peerID), _portKey(portKey), _moduleType(moduleType), _moduleName(moduleName) {/* empty */}

      tessel::uint32 _peerID;
      tessel::uint32 _portKey;
      tessel::uint32 _moduleType;
      tessel::String _moduleName;
      tessel::MessageRef _stateReport; // one int64 field per database: that peer's current state ID
   };
   typedef tessel::Ref<NeighborInfo> NeighborInfoRef;

   // A senior-bound request held back during a delay.
   struct DelayedMessageRef
   {
      DelayedMessageRef() : _peerID(0) {/* empty */}
      DelayedMessageRef(tessel::uint32 peerID, const tessel::MessageRef & msg) : _peerID(peerID), _msg(msg) {/* empty */}
      tessel::uint32 _peerID;
      tessel::MessageRef _msg;
   };

   struct ScheduledTextCommand
   {
      ScheduledTextCommand() : _runTime(0) {/* empty */}
      ScheduledTextCommand(tessel::uint64 runTime, const tessel::String & text) : _runTime(runTime), _text(text) {/* empty */}
      tessel::uint64 _runTime;
      tessel::String _text;
   };

   // Reads the local identity; ends the process with exit code 10 when the
   // serial number, module type, system type, system name or module name is
   // not known (a peer without an identity would corrupt the peer set).
   RepDBPeer(const tessel::String & typeName, IDBNetworkInterface & transport, bool participating);
   virtual ~RepDBPeer();

   RepDBPeer(const RepDBPeer &) = delete;
   RepDBPeer & operator=(const RepDBPeer &) = delete;

   virtual const char * GetTypeName() const override {return "RepDBPeer";}

   // Registers a database; fails for an existing name or when it cannot be
   // brought into its initial state. Subclasses call it from AboutToAttachToSystem().
   tessel::status_t PutDatabase(const tessel::String & name, tessel::uint32 maxLogBytes, tessel::uint32 encoding);

   // Queries by database name (fallbacks for unknown names as noted).
   bool AreAllDatabasesSynchronized() const;
   bool IsDatabaseSynchronized(const tessel::String & name) const;                 // false when unknown (true on the senior)
   tessel::uint64 GetCurrentDatabaseStateID(const tessel::String & name) const;    // all ones when unknown
   tessel::uint64 GetSeniorDatabaseStateID(const tessel::String & name) const;     // all ones when unknown
   const tessel::Hashtable<tessel::uint64, bool> & GetUndoStack(const tessel::String & name) const;
   const tessel::Hashtable<tessel::uint64, bool> & GetRedoStack(const tessel::String & name) const;
   tessel::status_t GetTransactionInfo(const tessel::String & name, tessel::uint64 transactionID, const tessel::String * & retLabel, const tessel::String * & retClientID, tessel::uint64 & retCreationTime) const;
   Database * GetDatabase(const tessel::String & name) const;
   const tessel::Hashtable<tessel::String, DatabaseRef> & GetDatabases() const {return _databases;}

   // Sends an update request for database (dbName) to the senior. Returns
   // the request's tag (echoed by completion notices), or all ones when the
   // request could not be sent. (flags) is a combination of REPDB_UPDATE_FLAG_*.
   tessel::uint32 UploadDatabaseUpdateMessage(const tessel::String & dbName, const tessel::MessageRef & payload, const tessel::String & clientID, const tessel::String & label, tessel::uint32 flags);

   // Ask the senior to undo or redo the latest labelled step of (dbName).
   // The request's tag, or -1 when nothing was sent.
   tessel::int32 RevertToTaggedRevision(const tessel::String & dbName, const tessel::String & clientID, tessel::uint32 targetPeerID, tessel::uint32 targetTag, tessel::int32 delta);
   tessel::int32 RequestUndo(const tessel::String & dbName, const tessel::String & clientID, tessel::uint64 transactionID = (tessel::uint64) -1);
   tessel::int32 RequestRedo(const tessel::String & dbName, const tessel::String & clientID, tessel::uint64 transactionID = (tessel::uint64) -1);
   tessel::status_t GetUndoRedoInfo(const tessel::String & dbName, tessel::String & retUndoLabel, tessel::String & retUndoClientID, tessel::String & retRedoLabel, tessel::String & retRedoClientID, tessel::uint64 & retStateID) const;

   // Asks the senior to hold requests back for (micros) microseconds.
   tessel::status_t UploadDatabaseProcessingDelay(tessel::uint64 micros);

   tessel::status_t SendCompletionNotificationMessageToOriginatingPeer(tessel::uint32 peerID, tessel::uint32 whatCode, const tessel::String & dbName, tessel::uint32 tag);

   // Hands (msg) to the transport for every peer in the table (this process
   // only with includeSelf); send errors are ignored.
   void SendUnicastMessageToAllPeers(bool includeSelf, const tessel::MessageRef & msg);

   // The name log lines use for a peer: its module name, or
   // "name (#serial)" when the transport knows none or the debug flag
   // "show_peer_serial_numbers" is set.
   tessel::String GetPeerModuleName(tessel::uint32 peerID) const;

   tessel::MessageRef GetPeersInfoMessage() const;

   // True when no peer ahead of this one in the seniority order runs on this
   // computer: host-wide duties go to one process per computer.
   bool IAmTheMostSeniorPeerOnThisHost() const;

   // The senior test: attached, participating, and first in the peer table.
   bool IAmTheSeniorPeer() const;
   tessel::uint32 GetSeniorPeerID() const {return _currentSeniorPeerID;}
   tessel::uint32 GetLocalPeerID() const {return _localPeerInfo._peerID;}
   bool IsAttached() const {return _attached;}
   const tessel::String & GetPeerTypeName() const {return _typeName;}
   const tessel::Hashtable<tessel::uint32, NeighborInfoRef> & GetPeerTable() const {return _peers;}
   IDBNetworkInterface & GetNetworkInterface() const {return _transport;}

   tessel::uint64 GetEventTally(tessel::uint32 index) const {return (index < NUM_REPDB_EVENT_TALLIES) ? _tallies[index] : 0;}
   const char * GetEventDescription(tessel::uint32 index) const;
   void ClearEventTallies();
   void IncrementTally(tessel::uint32 index) {if (index < NUM_REPDB_EVENT_TALLIES) _tallies[index]++;}
   void MaximizeTally(tessel::uint32 index, tessel::uint64 value) {if ((index < NUM_REPDB_EVENT_TALLIES) && (value > _tallies[index])) _tallies[index] = value;}

   // Marks work for the next pulse.
   void SetPendingWork(tessel::uint32 bits);
   tessel::uint32 GetPendingWork() const {return _pendingWork;}

   // Calls TransactionLogChanged() for each database whose log changed
   // (every database when forced).
   void FlushTransactionLogsChanged(bool force);
   void SetTransactionLogsChanged() {_transactionLogsChanged = true;}

   // Junior side: walks every synchronised database towards the senior state.
   tessel::status_t TransitionJuniorDatabasesTowardsSeniorState();

   // Forgets the database's state and asks the senior for a complete copy;
   // refused on the senior and for an unknown name. Without a name: every
   // database (an error when any failed).
   tessel::status_t ForceResyncToSeniorPeer(const tessel::String & name);
   tessel::status_t ForceResyncToSeniorPeer();

   tessel::status_t SetJuniorTransitionsEnabled(const tessel::String & name, bool enabled);
   bool GetJuniorTransitionsEnabled(const tessel::String & name) const;

   // Logs where the local copy of (dbName) differs from the senior's complete
   // copy (seniorDB), at most (maxDiffs) differences. Changes nothing.
   void DefaultLogDiffs(const tessel::String & dbName, const tessel::Message & seniorDB, tessel::uint32 maxDiffs) const;

   bool IsJuniorDebuggingEnabled() const {return _debugJunior;}
   void SetJuniorDebuggingEnabled(bool e) {_debugJunior = e;}
   bool IsForcedResyncOnTimeoutEnabled() const {return _forcedResyncOnTimeout;}
   void SetForcedResyncOnTimeoutEnabled(bool e) {_forcedResyncOnTimeout = e;}

   // Attached, with a first peer-table entry: a senior is known.
   bool IsSeniorKnown() const;

   bool IsDatabaseStateDebuggingEnabled() const {return _debugState;}
   void SetDatabaseStateDebuggingEnabled(bool e) {_debugState = e;}

   // Batch bracket: BatchBegins() runs when the outermost batch begins,
   // BatchEnds() when it ends.
   void BeginBatch() {if (_batchDepth++ == 0) BatchBegins();}
   void EndBatch() {if (_batchDepth == 1) BatchEnds(); if (_batchDepth > 0) _batchDepth--;}
   bool IsInBatch() const {return _batchDepth > 0;}

   // Holds a senior-bound request while a delay is in force.
   tessel::status_t MaybeEnqueueDelayedMessage(tessel::uint32 peerID, const tessel::MessageRef & msg);

   void ScheduleTextCommand(tessel::uint64 runTime, const tessel::String & text) {(void) _scheduledTextCommands.AddTail(ScheduledTextCommand(runTime, text));}

   virtual tessel::uint64 GetPulseTime(const tessel::PulseNode::PulseArgs & args) override;
   virtual void Pulse(const tessel::PulseNode::PulseArgs & args) override;

   // ---- Operations the transport calls ----
   virtual bool IsReplicationEnabled() const;
   virtual tessel::status_t AboutToAttachToSystem() = 0;
   virtual tessel::status_t AttachToSystemCompleted();
   virtual void NetworkInterfacesChanged(const tessel::Hashtable<tessel::String, tessel::Void> & interfaceNames) {(void) interfaceNames;}
   virtual void MessageReceivedFromPeer(tessel::uint32 peerID, const tessel::MessageRef & msg);
   virtual void PeerOnlineStatusChanged(tessel::uint32 peerID, bool isOnline, const tessel::String & peerName, tessel::uint32 portKey, tessel::uint32 moduleType);
   virtual void PeersOrderingChanged(const tessel::Queue<tessel::uint32> & order);
   virtual void PeersOrderingUpdated() {/* empty */}
   virtual void SeniorPeerChanged(tessel::uint32 oldSeniorID, tessel::uint32 newSeniorID) {(void) oldSeniorID; (void) newSeniorID;}
   virtual void MySeniorPeerStatusChanged() {/* empty */}
   virtual void UnicastSessionWasDisconnected(tessel::uint32 peerID);

   // ---- The subclass's content ----
   virtual tessel::uint32 CalculateChecksum(const tessel::String & dbName) const = 0;
   virtual void PrintDatabase(const tessel::String & dbName, const tessel::String & argument) const = 0;
   virtual void LabelledUndoMessageUpdated(const tessel::String & dbName, tessel::uint64 transactionID, const tessel::String & label, const tessel::ConstByteBufferRef & undoData) {(void) dbName; (void) transactionID; (void) label; (void) undoData;}
   virtual bool TextCommandReceived(const tessel::String & command) override;
   virtual bool IsReadyForTextCommands() const override {return _attached;}
   virtual bool AreJuniorTransitionsAllowedForDatabase(const tessel::String & dbName) const {(void) dbName; return true;}
   virtual void BatchBegins() {/* empty */}
   virtual void BatchEnds();
   virtual void ResetLocalDatabase(const tessel::String & dbName, tessel::uint32 & retChecksum) = 0;
   virtual tessel::status_t UpdateSeniorDatabase(const tessel::String & dbName, tessel::uint32 & checksum, const tessel::MessageRef & request, tessel::MessageRef & retDoMessage, tessel::MessageRef & retUndoMessage, tessel::uint32 originPeerID, const tessel::String & clientID, tessel::uint32 tag, tessel::String & label) = 0;
   virtual tessel::status_t UpdateJuniorDatabase(const tessel::String & dbName, tessel::uint32 & checksum, const tessel::ConstMessageRef & doOrUndoMessage, tessel::uint32 originPeerID, const tessel::String & clientID, tessel::uint32 tag) = 0;
   virtual tessel::status_t SetLocalDatabaseFromMessage(const tessel::String & dbName, tessel::uint32 & retChecksum, const tessel::MessageRef & dbMessage, bool logDifferences) = 0;
   virtual tessel::status_t SaveLocalDatabaseToMessage(const tessel::String & dbName, tessel::MessageRef & retMessage) const = 0;
   virtual void DatabasesSynchronizationStatusChanged(bool allSynchronized) {(void) allSynchronized;}
   virtual void TransactionLogChanged(const tessel::String & dbName) {(void) dbName;}
   virtual void SeniorUpdateCompleteNotificationReceived(const tessel::String & dbName, tessel::uint32 tag) {(void) dbName; (void) tag;}
   virtual void JuniorUpdatesCompleteNotificationReceived(const tessel::String & dbName, tessel::uint32 tag) {(void) dbName; (void) tag;}
   virtual void PrintDoMessage(const tessel::String & dbName, const tessel::Message & doMessage) const;

   // ---- Diagnostics ----
   void PrintProtocolStatistics() const;
   tessel::uint32 GetNotSynchedChord() const;   // bit i: the i-th database is not in the senior state
   void VerifyAllLocalDatabases() const;

protected:
   // Re-derives the senior and reacts to a change.
   void UpdateCurrentSeniorPeer();
   void DoPostPeerOrderingChecks();

public:
   // The seniority order of the peer table: peers in the last ordering by
   // their position, then the others by ascending peer ID.
   int ComparePeers(tessel::uint32 a, tessel::uint32 b) const;

private:
   void SortPeerTable();
   void SendStateReportToSenior();
   // Both return true when the message was held for a delay.
   bool HandleUpdateRequest(tessel::uint32 peerID, const tessel::MessageRef & msg);
   bool HandleDelayRequest(tessel::uint32 peerID, const tessel::MessageRef & msg);
   void BroadcastStateData();
   void HandleUpdateBroadcast(tessel::uint32 peerID, const tessel::MessageRef & msg);
   void HandleSetDatabase(tessel::uint32 peerID, const tessel::MessageRef & msg);
   bool HandleRevertRequest(tessel::uint32 peerID, const tessel::MessageRef & msg);
   bool HandleUndoRedoRequest(tessel::uint32 peerID, const tessel::MessageRef & msg, bool isRedo);
   Database * AdmitSeniorRequest(tessel::uint32 peerID, const tessel::MessageRef & msg, const char * requestName, tessel::uint32 refusedTally, tessel::int32 receivedTally, bool & retHeld, tessel::String & retDbName);
   // The database named by the message's "dbn" (missing: the empty name);
   // an unknown one is logged with (unknownFormat) by participating peers.
   Database * FindDatabaseFor(const tessel::Message & msg, tessel::String & retName, const char * unknownFormat) const;
   void DefaultLogDiffsAux(const tessel::String & dbName, const tessel::String & path, const tessel::Message & senior, const tessel::Message & junior, tessel::uint32 & remaining, tessel::uint32 & visited) const;

   NeighborInfo _localPeerInfo;
   IDBNetworkInterface & _transport;
   tessel::Hashtable<tessel::uint32, NeighborInfoRef> _peers;  // seniority order; first = senior
   tessel::Queue<tessel::uint32> _lastPeersOrdering;
   tessel::uint64 _nextStateBroadcastTime;
   tessel::Hashtable<tessel::String, DatabaseRef> _databases; // registration order
   bool _transactionLogsChanged;
   bool _allSynchronized;
   tessel::uint64 _tallies[NUM_REPDB_EVENT_TALLIES];
   tessel::uint32 _pendingWork;
   tessel::String _interactiveDatabase;
   bool _debugState;
   bool _debugJunior;
   bool _attached;
   tessel::uint32 _currentSeniorPeerID;
   bool _iAmSenior;
   bool _forcedResyncOnTimeout;
   tessel::uint64 _lastMultipleSeniorWarningTime;
   tessel::Queue<DelayedMessageRef> _delayedMessages;
   tessel::uint64 _delayUntil;
   tessel::String _typeName;
   tessel::Queue<ScheduledTextCommand> _scheduledTextCommands;
   tessel::uint32 _batchDepth;
};

// Used by a transport to reuse a complete-database message it already holds
// for another peer: takes (msg) into (retBest) when it is a
// REPDB_COMMAND_SET_DATABASE for (dbName) whose state is at least
// (retBestStateID) and that is already prepared for several links.
// True for the replication commands that only print or check (and change
// nothing): the only ones taken from other peers.
bool IsReplicationDiagnosticCommand(const tessel::String & text);

void ConsiderOutgoingMessageForSharing(tessel::MessageRef & retBest, const tessel::MessageRef & msg, const tessel::String & dbName, tessel::uint64 & retBestStateID);

} // namespace vexa

#include "vexa/repdb/RepDBDatabase.h"

#endif
