#ifndef VEXA_REPDB_REPDBDATABASE_H
#define VEXA_REPDB_REPDBDATABASE_H

// The replication state of one named database of a RepDBPeer: its state
// IDs, running checksum, transaction log, undo and redo stacks and the
// bookkeeping around them. The content lives in the peer's subclass.
//
// State n is reached by applying transaction n's do message to state n-1;
// its undo message leads back. Every database starts in state 0, made by
// transaction 0 ("Initial State"). All ones stands for "no state".
//
// Invariants: the log size equals the sum of the do and undo buffer lengths
// over the log (the log time the sum of the senior milliseconds); the tag
// index holds one entry per logged transaction; equivalence is symmetric
// among logged transactions; a transaction leaves both stacks when it leaves
// the log.

#include "vexa/repdb/RepDBPeer.h"
#include "vexa/repdb/RepDBTransaction.h"

namespace vexa {

// How long the senior holds requests behind an update barrier for juniors
// that do not report progress: a frozen junior must not block every edit.
const tessel::uint64 REPDB_UPDATE_BARRIER_TIMEOUT_MICROS = 10000000;

// At most this many new resend asks are queued at once when the senior's log
// window grows by a large step; the rest follow as the walk finds the gaps.
const tessel::uint32 REPDB_MAX_NEW_RESEND_ASKS = 9999;

// A junior out of step for longer than this resynchronises completely.
const tessel::uint64 REPDB_UNSYNCHRONIZED_LIMIT_MICROS = 60000000;

// A junior in state 0 facing this much of the senior's logged work (in ms)
// takes a complete copy instead of replaying the log.
const tessel::uint64 REPDB_BACKLOG_LIMIT_MILLIS = 6000;

class RepDBPeer::Database : public tessel::RefCountable
{
public:
   typedef RepDBTransaction DBTransaction;
   typedef tessel::Hashtable<tessel::uint64, bool> IDSet; // insertion order

   struct MessageRefAndPeerID
   {
      MessageRefAndPeerID() : _peerID(0) {/* empty */}
      MessageRefAndPeerID(const tessel::MessageRef & msg, tessel::uint32 peerID) : _msg(msg), _peerID(peerID) {/* empty */}
      tessel::MessageRef _msg;
      tessel::uint32 _peerID;
   };

   Database(RepDBPeer * peer, const tessel::String & name, tessel::uint32 maxTransactionLogSize, tessel::uint32 encoding);
   ~Database();

   // Resets the content and brings the database into state 0 with a
   // one-entry log.
   tessel::status_t ReadyToRun();

   // Logs (t) under (transactionID), replacing an entry of that ID. Returns
   // the stored copy, or null (nothing changed) on failure.
   DBTransaction * AcceptDBTransaction(tessel::uint64 transactionID, const DBTransaction & t);

   // Removes one transaction and everything that refers to it.
   void RemoveTransaction(tessel::uint64 transactionID);

   // Empties the log, both stacks and the tag index; state IDs, checksum and
   // the next transaction ID stay.
   void ClearDatabaseLog();

   // Removes (transactionID) and every entry pushed before it from (stack).
   static void RemoveTransactionFromStack(tessel::uint64 transactionID, IDSet & stack);

   // The stored form of a do or undo message in this database's encoding.
   tessel::status_t DeflateTransactionMessage(const tessel::ConstMessageRef & msg, tessel::ConstByteBufferRef & retBuf) const;

   // Adds the five-item "log" field: senior state, first and last logged
   // IDs, checksum, log time.
   tessel::status_t AddCurrentStateDataToMessage(tessel::Message & msg) const;

   void VerifyTransactionLogSize(const char * where) const;
   void VerifyIncrementalChecksum(const char * where, tessel::int64 transactionID, bool force) const;

   // Forgets outstanding resend requests of (peerID) (senior side).
   void ForgetPendingResendsOf(tessel::uint32 peerID) {(void) _pendingResends.Remove(peerID);}

   // Records that this junior wants (or no longer wants) a resend of
   // (transactionID); the ask or cancel goes out at the next junior pulse.
   // True when the wish differs from what is on order.
   bool SetTransactionResendRequested(tessel::uint64 transactionID, bool wanted);

   // Reactions to seniority changes and lost links.
   void SeniorPeerChanged(tessel::uint32 oldSeniorID, tessel::uint32 newSeniorID);
   void ClearPendingTransactionRetransmissionRequests(bool reRequest);
   void UnicastSessionWasDisconnected(tessel::uint32 peerID);

   // Called when this peer lost the senior role: held requests are given
   // back rather than dropped (see the .cpp).
   void SeniorRoleLost(tessel::uint32 newSeniorID);

   // ---- Junior synchronisation ----

   // One transaction or state-data message of a broadcast from the senior.
   tessel::status_t UpdateBroadcastReceived(tessel::uint32 senderID, const tessel::MessageRef & msg);

   // Walks the local copy through the log towards the senior state. An error
   // when a step failed; a complete copy has then been asked for.
   tessel::status_t TransitionJuniorDatabaseTowardsSeniorState();

   // Applies one do or undo message (a batch item by item), or a complete
   // content when (completeDatabase).
   tessel::status_t UpdateJuniorDatabaseAux(bool completeDatabase, const tessel::MessageRef & msg, tessel::uint32 originPeerID, const tessel::String & clientID, tessel::uint32 tag);

   // Keeps the junior's undo and redo stacks in step with the senior's.
   void UpdateJuniorUndoStacks(tessel::uint64 transactionID, tessel::uint8 type, bool forward);

   // Pending-work bit 1: walk, follow the senior's log window, and send the
   // collected resend asks and cancels in one message.
   void JuniorPulse();

   // Asks the senior for a complete copy and cuts the log to [windowMin, windowMax].
   void RequestFullDatabaseResend(tessel::uint64 windowMin, tessel::uint64 windowMax, bool rememberState);

   // Forgets the state and log and asks for a complete copy; the content
   // stays until the copy arrives.
   void ForceResyncToSeniorPeer();

   // After each broadcast: forces a resynchronisation once the database has
   // stayed out of step for more than 60 s.
   void CheckSynchronizationWarning(tessel::uint64 arrivalTime);

   // Senior side of the resend protocol.
   void RequestTransactionsReceived(tessel::uint32 juniorID, const tessel::MessageRef & msg);
   void DoResends();

   // Back to the default content (inside the peer's batch bracket).
   void ResetLocalDatabase();

   void PrintResendingState() const;
   void PrintDatabaseLog() const;
   void PrintTransactionMessage(tessel::uint64 transactionID, bool undo) const;

   // ---- Complete copies ----

   // A new REPDB_COMMAND_SET_DATABASE of the current content, prepared for
   // sending to several peers; null on failure.
   tessel::MessageRef CreateSetDatabaseMessage();

   // A copy still held by the transport when its state is at least
   // (oldestAcceptable), else a new one; (retState) is the copy's state.
   tessel::MessageRef GetOrCreateSetDatabaseMessage(tessel::uint64 oldestAcceptable, tessel::uint64 & retState);

   void RequestDatabaseReceived(tessel::uint32 juniorID);
   void SetDatabaseReceived(tessel::uint32 senderID, const tessel::MessageRef & msg);

   // ---- Undo, redo and revert on the senior (built with those features) ----
   tessel::status_t HandleSeniorRevertRequest(const tessel::String & clientID, tessel::uint32 peerID, tessel::uint32 newTagID, tessel::uint32 targetPeerID, tessel::uint32 targetTag, tessel::int32 delta);
   tessel::status_t HandleSeniorRevertRequest(const tessel::String & clientID, tessel::uint32 peerID, tessel::uint32 newTagID, tessel::uint64 targetTransactionID, tessel::int32 delta);

   // Any peer: asks the senior to bring the content back to the state that
   // request (targetTag) of peer (targetPeerID) produced, (delta) logged
   // transactions later or earlier. The request's tag, or -1 when nothing was sent.
   tessel::int32 RevertToTaggedRevision(const tessel::String & clientID, tessel::uint32 targetPeerID, tessel::uint32 targetTag, tessel::int32 delta);

   // Senior: the cheapest way through the log from the current state to the
   // target (equivalent states cost nothing), as a do and an undo batch.
   tessel::status_t SeniorGenerateRevertMessages(tessel::uint64 targetTransactionID, tessel::int32 delta, tessel::MessageRef & retDo, tessel::MessageRef & retUndo, tessel::String & retLabel, tessel::uint64 & retEffectiveTarget) const;

   // Neighbours in log order; all ones when there is none.
   tessel::uint64 GetPreviousTransactionID(tessel::uint64 transactionID) const;
   tessel::uint64 GetNextTransactionID(tessel::uint64 transactionID) const;
   void RemoveTransactionsBefore(tessel::uint64 transactionID);
   void RemoveTransactionsAfter(tessel::uint64 transactionID);

   tessel::status_t HandleSeniorUndoRedoRequest(const tessel::String & clientID, tessel::uint32 peerID, tessel::uint32 tag, tessel::uint64 transactionID, bool isRedo);

   // Any peer: asks the senior to undo or redo (whatCode: the request's
   // what-code) one labelled step. All ones as (transactionID) accepts
   // whatever state the senior is in. The request's tag, or -1 when nothing was sent.
   tessel::int32 RequestUndoRedoAux(const tessel::String & clientID, tessel::uint32 whatCode, tessel::uint64 transactionID);

   // The labels and client IDs at the top of the two stacks (left as they
   // were when no entry carries a label) and the current state.
   void GetUndoRedoInfo(tessel::String & retUndoLabel, tessel::String & retUndoClientID, tessel::String & retRedoLabel, tessel::String & retRedoClientID, tessel::uint64 & retStateID) const;
   void GetUndoRedoInfoAux(const IDSet & stack, tessel::String & retLabel, tessel::String & retClientID) const;

   // ---- Update path ----

   // Any peer: sends an update request to the senior. The request's tag, or
   // all ones when it could not be sent (the tag is then not used up).
   tessel::uint32 UploadDatabaseUpdateMessage(const tessel::MessageRef & payload, const tessel::String & clientID, const tessel::String & label, tessel::uint32 flags);

   // Senior: applies one update request as the next transaction. On failure
   // the content, the checksum and the transaction counter are as before.
   tessel::status_t HandleSeniorInjectionRequest(const tessel::MessageRef & payload, const tessel::String & clientID, const tessel::String & label, tessel::uint32 originPeerID, tessel::uint32 tag, tessel::uint32 flags);

   // Senior: makes transaction (id) current, trims the log, broadcasts it.
   tessel::status_t SeniorUpdateAccepted(tessel::uint64 id);
   void HandleSeniorUpdateFlags(const char * where, tessel::uint64 id, tessel::uint32 originPeerID, tessel::uint32 tag, tessel::uint32 flags);

   // Sends transaction (id) to every peer (toAll) or to (peerID) alone; an
   // empty transaction message when (id) is not logged.
   tessel::status_t SendUpdateMessage(tessel::uint64 id, tessel::uint32 peerID, bool toAll) const;

   // Senior: lifts the update barrier once every junior has reached the
   // current state (or the barrier has been up too long) and sends the
   // completion notices the juniors' progress allows.
   void CheckJuniorSyncStuff(tessel::uint64 now);

   // The run time at which a standing barrier gives up waiting; TIME_FOREVER
   // when no barrier is up.
   tessel::uint64 GetBarrierDeadline() const;

   // Holds a request behind the barrier.
   tessel::status_t EnqueueBehindBarrier(tessel::uint32 peerID, const tessel::MessageRef & msg);

   // Sets or lifts the barrier, noting when it was set.
   void SetUpdateBarrier(bool set);

   bool IsSynchronized() const {return _currentDatabaseState == _seniorDatabaseState;}
   const tessel::String & GetName() const {return _name;}
   const DBTransaction * GetTransaction(tessel::uint64 id) const {return _transactionLog.Get(id);}
   const tessel::Hashtable<tessel::uint64, DBTransaction> & GetTransactionLog() const {return _transactionLog;}
   const tessel::Hashtable<tessel::uint64, tessel::uint64> & GetTagIndex() const {return _tagIndex;}

   RepDBPeer * _peer;
   tessel::String _name;
   tessel::uint32 _maxTransactionLogSize;
   tessel::uint32 _transactionLogSize;
   tessel::uint32 _encoding;
   tessel::Hashtable<tessel::uint64, DBTransaction> _transactionLog; // acceptance order
   tessel::Hashtable<tessel::uint64, tessel::uint64> _tagIndex;      // originPeerID<<32|tag -> transaction ID
   IDSet _undoStack;
   IDSet _redoStack;
   tessel::uint64 _currentDatabaseState;
   tessel::uint64 _seniorDatabaseState;
   tessel::uint64 _logWindowMin;
   tessel::uint64 _logWindowMax;
   tessel::uint64 _pendingLogWindowMin;
   tessel::uint64 _pendingLogWindowMax;
   tessel::uint64 _nextTransactionID;
   tessel::uint32 _dbChecksum;
   tessel::uint32 _seniorDBChecksum;
   tessel::uint64 _transactionLogMillis;
   bool _nerfNextJuniorUpdate;
   bool _printDeflateTimes;
   tessel::Hashtable<tessel::uint32, IDSet> _pendingResends;              // senior: peer -> IDs to resend
   tessel::Hashtable<tessel::uint64, tessel::uint32> _transactionsOnOrder; // junior: ID -> senior asked
   tessel::Hashtable<tessel::uint64, bool> _pendingResendChanges;         // junior: true request, false cancel
   tessel::uint32 _waitingForFullFrom;
   tessel::int32 _nextTag;
   bool _transactionLogChanged;
   bool _synchronizationEnabled;
   bool _juniorTransitionsEnabled;
   bool _updateBarrier;
   tessel::uint64 _updateBarrierSetTime;
   bool _transactionLogEnabled;
   bool _autoRestoreOnChecksumError;
   tessel::uint64 _lastSynchronizedTime;
   tessel::uint64 _stateAtFullResendRequest;
   tessel::Queue<MessageRefAndPeerID> _barrierQueue;
   tessel::Hashtable<tessel::uint64, tessel::uint64> _pendingCompletionNotifications;

private:
   // One step of the walk; both return an error after asking for a complete copy.
   tessel::status_t StepForward(bool & changed);
   tessel::status_t StepBackward(bool & changed);
   tessel::status_t ChecksumMismatch(tessel::uint32 tally);
   tessel::status_t WalkBackTo(tessel::uint64 target, bool & changed);
   void DropLoggedAbove(tessel::uint64 stateID, bool askAgain);
   void BecameSenior();
};

} // namespace vexa

#endif
