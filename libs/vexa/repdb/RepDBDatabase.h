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

   // Marks (or unmarks) a transaction whose resend this junior wants.
   void SetTransactionResendRequested(tessel::uint64 transactionID, bool requested);

   // Reactions to seniority changes and lost links.
   void SeniorPeerChanged(tessel::uint32 oldSeniorID, tessel::uint32 newSeniorID);
   void ClearPendingTransactionRetransmissionRequests(bool reRequest);
   void UnicastSessionWasDisconnected(tessel::uint32 peerID);

   // Called when this peer lost the senior role: held requests are given
   // back rather than dropped (see the .cpp).
   void SeniorRoleLost(tessel::uint32 newSeniorID);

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
};

} // namespace vexa

#endif
