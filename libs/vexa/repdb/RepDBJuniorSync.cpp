// The junior side of a replicated database: taking the senior's broadcasts
// into the log, walking the local copy towards the senior state, asking for
// missing transactions, and falling back to a complete copy when deltas
// cannot do the job. Also the senior's answer to resend requests.

#include <stdio.h>
#include <string.h>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/Queue.h"
#include "vexa/repdb/RepDBDatabase.h"

using namespace tessel;

namespace vexa {

static uint64 Distance(uint64 a, uint64 b) {return (a > b) ? (a - b) : (b - a);}

// Whether two records under one ID describe the same change. A record that
// differs came from another senior (the ID was handed out again after a
// senior change).
static bool IsSameTransaction(const RepDBTransaction & a, const RepDBTransaction & b)
{
   if ((a._type != b._type) || (a._originPeerID != b._originPeerID) || (a._tag != b._tag) || (a._checksumBefore != b._checksumBefore) || (a._checksumAfter != b._checksumAfter)) return false;
   const uint32 ad = a._doBuffer ? a._doBuffer->GetNumBytes() : 0, bd = b._doBuffer ? b._doBuffer->GetNumBytes() : 0;
   const uint32 au = a._undoBuffer ? a._undoBuffer->GetNumBytes() : 0, bu = b._undoBuffer ? b._undoBuffer->GetNumBytes() : 0;
   if ((ad != bd) || (au != bu)) return false;
   if ((ad > 0) && (memcmp(a._doBuffer->GetBuffer(), b._doBuffer->GetBuffer(), ad) != 0)) return false;
   if ((au > 0) && (memcmp(a._undoBuffer->GetBuffer(), b._undoBuffer->GetBuffer(), au) != 0)) return false;
   return true;
}

status_t RepDBPeer::Database::UpdateBroadcastReceived(uint32 senderID, const MessageRef & msg)
{
   if (!msg) return B_BAD_ARGUMENT;
   const uint64 s0 = _seniorDatabaseState, c0 = _currentDatabaseState;
   const bool juniorDebug = _peer->IsJuniorDebuggingEnabled();
   if (juniorDebug) printf("Database [%s]:  UpdateBroadcastReceived (tlogSize=%u) (onOrder=%u) (dbState=%llu/%llu)\n", _name.Cstr(), _transactionLog.GetNumItems(), _transactionsOnOrder.GetNumItems(), (unsigned long long) c0, (unsigned long long) s0);

   int64 tid;
   if (msg->FindInt64(REPDB_NAME_TRANSACTION_ID, 0, tid).IsOK())
   {
      const uint64 n = (uint64) tid;
      if (_transactionsOnOrder.ContainsKey(n)) _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
      (void) SetTransactionResendRequested(n, false);

      DBTransaction t;
      if (t.SetFromArchive(*msg).IsOK())
      {
         if (juniorDebug) printf("     Received transaction ID #%llu (%s) for db [%s]\n", (unsigned long long) n, t.ToString().Cstr(), _name.Cstr());
         _peer->IncrementTally(7);

         const DBTransaction * logged = _transactionLog.Get(n);
         if ((logged) && (n > 0) && (!IsSameTransaction(*logged, t)))
         {
            // A former senior left another transaction under this ID. Take
            // back whatever of that branch this copy applied (its own undo
            // messages fit what it did), then drop the branch.
            LogTime(TESSEL_LOG_WARNING, "Database [%s]:  Transaction #%llu from senior peer %s differs from the one logged here by a former senior; dropping that branch.\n", _name.Cstr(), (unsigned long long) n, _peer->GetPeerModuleName(senderID).Cstr());
            bool changed = false;
            const status_t back = (_currentDatabaseState >= n) ? WalkBackTo(n - 1, changed) : status_t();
            if (changed) _peer->SetPendingWork(REPDB_WORK_SEND_STATE_REPORT);
            const bool stranded = ((back.IsOK()) && (_currentDatabaseState >= n));   // the way back is not logged
            DropLoggedAbove(n - 1, false);
            if (stranded) RequestFullDatabaseResend(_pendingLogWindowMin, _pendingLogWindowMax, true);
            logged = nullptr;
         }
         if (logged == nullptr)
         {
            DBTransaction * stored = AcceptDBTransaction(n, t);
            if (stored)
            {
               _transactionLogSize   += stored->GetBufferBytes();
               _transactionLogMillis += stored->_seniorMillis;
               if ((stored->_label.HasChars()) && (stored->_undoBuffer) && (stored->_undoBuffer->GetNumBytes() > 0))
               {
                  const String label = stored->_label;
                  const ConstByteBufferRef undo = stored->_undoBuffer;
                  _peer->LabelledUndoMessageUpdated(_name, n, label, undo);
               }
            }
            else LogTime(TESSEL_LOG_ERROR, "Error accepting database update for db [%s] via UPDATE_BROADCAST Message from senior peer %s\n", _name.Cstr(), _peer->GetPeerModuleName(senderID).Cstr());
         }
         VerifyTransactionLogSize("UpdateBroadcastReceived");
      }
      else if ((c0 < n) && (!_transactionLog.ContainsKey(n)))
      {
         LogTime(TESSEL_LOG_DEBUG, "Senior peer sent a NULL transaction update #%lli, which this peer needs to become current.  Requesting a full database resend to recover.\n", (long long) n);
         ForceResyncToSeniorPeer();
      }
   }

   if (msg->GetNumValuesInName(REPDB_NAME_LOG_STATE, B_INT64_TYPE) >= 4)
   {
      int64 items[5] = {0, 0, 0, 0, 0};
      for (uint32 i = 0; i < 5; i++) (void) msg->FindInt64(REPDB_NAME_LOG_STATE, i, items[i]);
      const uint64 s = (uint64) items[0], lmax = (uint64) items[2], e = (uint64) items[4];
      uint64 lmin = (uint64) items[1];
      const uint32 k = (uint32) items[3];

      if ((_currentDatabaseState == 0) && (_waitingForFullFrom == 0) && (e >= REPDB_BACKLOG_LIMIT_MILLIS))
      {
         LogTime(TESSEL_LOG_DEBUG, "Synchronizing from senior database using partial updates would take %s; requesting full database download instead.\n", GetHumanReadableTimeIntervalString(e * 1000).Cstr());
         RequestFullDatabaseResend(lmin, lmax, true);
         return B_NO_ERROR;
      }
      if ((_peer->GetLocalPeerID() == 0) && (_currentDatabaseState > lmin)) lmin = _currentDatabaseState;
      if (juniorDebug) printf("DB [%s]: Received LogState:  NewSeniorState=%lli NewLogMin=%lli NewLogMax=%lli\n", _name.Cstr(), (long long) s, (long long) lmin, (long long) lmax);

      if ((_juniorTransitionsEnabled) && ((_currentDatabaseState < lmin) || (_currentDatabaseState > lmax + 1))) RequestFullDatabaseResend(lmin, lmax, false);

      // Under one senior its state only grows; an older state comes from a
      // broadcast that was overtaken by a newer one and must not pull the
      // known senior state back. (A new senior starts from "no state".)
      const bool overtaken = (_seniorDatabaseState != REPDB_NO_STATE) && (s < _seniorDatabaseState);
      if ((!overtaken) && ((s != _seniorDatabaseState) || (k != _seniorDBChecksum)))
      {
         if (juniorDebug) printf("Senior database state for db [%s] is now %llu/chk=%u (was %llu/chk=%u)\n", _name.Cstr(), (unsigned long long) s, k, (unsigned long long) _seniorDatabaseState, _seniorDBChecksum);
         _seniorDatabaseState = s;
         _seniorDBChecksum    = k;
      }

      if (_transactionLogEnabled) (void) TransitionJuniorDatabaseTowardsSeniorState();
      else if (s != _currentDatabaseState)
      {
         LogTime(TESSEL_LOG_DEBUG, "Transaction log disabled, requesting full DB resend to get from state %llu to senior state %llu.\n", (unsigned long long) _currentDatabaseState, (unsigned long long) s);
         RequestFullDatabaseResend(lmin, lmax, false);
      }

      if ((_autoRestoreOnChecksumError) && (IsSynchronized()) && (_dbChecksum != _seniorDBChecksum) && (_peer->GetLocalPeerID() != 0))
      {
         const uint32 senior = _peer->GetSeniorPeerID();
         if ((_peer->IsAttached()) && (senior != 0) && (_waitingForFullFrom != senior))
            LogTime(TESSEL_LOG_WARNING, "Local checksum for latest state #%llu (%u) doesn't match senior checksum (%u), requesting full DB resend.\n", (unsigned long long) _currentDatabaseState, _dbChecksum, _seniorDBChecksum);
         RequestFullDatabaseResend(lmin, lmax, true);
      }

      if ((lmin != _pendingLogWindowMin) || (lmax != _pendingLogWindowMax))
      {
         _pendingLogWindowMin = lmin;
         _pendingLogWindowMax = lmax;
         if (juniorDebug) printf("      Pending Log Window for db [%s] is now [%lli-%lli]\n", _name.Cstr(), (long long) lmin, (long long) lmax);
         _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
      }
   }

   if ((c0 == s0) != IsSynchronized()) _peer->SetPendingWork(REPDB_WORK_CHECK_ALL_SYNCED);
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::ChecksumMismatch(uint32 tally)
{
   _peer->IncrementTally(tally);
   if (_autoRestoreOnChecksumError)
   {
      RequestFullDatabaseResend(_pendingLogWindowMin, _pendingLogWindowMax, true);
      return B_BAD_DATA;
   }
   LogTime(TESSEL_LOG_WARNING, "Not automatically restoring junior database:  auto-restore-on-checksum-error is disabled for db [%s]\n", _name.Cstr());
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::StepForward(bool & changed)
{
   const bool juniorDebug = _peer->IsJuniorDebuggingEnabled();
   const bool fullPeer = (_peer->GetLocalPeerID() != 0);
   const uint64 n = _currentDatabaseState + 1;
   const DBTransaction * t = _transactionLog.Get(n);
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() C:  nextTransID=%llu, trans=[%s] waitingForFullFrom=%u iAmAFullPeer=%i _dbChecksum=%u\n", (unsigned long long) n, t ? t->ToString().Cstr() : "(null)", _waitingForFullFrom, fullPeer, _dbChecksum);
   if (t == nullptr)
   {
      if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() X:  nextTransID=%lli\n", (long long) n);
      if (!_transactionsOnOrder.ContainsKey(n))
      {
         if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() Y:  nextTransID=%lli\n", (long long) n);
         // Ask only when something newer is logged: a gap at the top of the
         // log is the broadcast still on its way.
         // Newest entries sit at the end of the log: walk it from there, so
         // that the usual case takes one step.
         bool newerLogged = false;
         for (auto iter = _transactionLog.GetIterator(HTIT_FLAG_BACKWARDS); iter.HasData(); iter++) if (iter.GetKey() > n) {newerLogged = true; break;}
         if (newerLogged)
         {
            if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() Z:  nextTransID=%lli\n", (long long) n);
            (void) SetTransactionResendRequested(n, true);
            _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
         }
      }
      return B_DATA_NOT_FOUND;   // the walk ends here, not a failure
   }

   const bool checkChecksums = (_waitingForFullFrom == 0) && (fullPeer);
   if ((checkChecksums) && (_dbChecksum != t->_checksumBefore))
   {
      LogTime(TESSEL_LOG_ERROR, "UpdateJuniorDatabase(%s):  Checksum mismatch before transition %llu->%llu.  DBTrans #%lli (%s) needs %u, db has %u (recalc shows %u)\n", _name.Cstr(), (unsigned long long) _currentDatabaseState, (unsigned long long) n, (long long) n, t->_label.Cstr(), t->_checksumBefore, _dbChecksum, _peer->CalculateChecksum(_name));
      if (ChecksumMismatch(56).IsError()) return B_BAD_DATA;
   }

   const uint8 type = t->_type;
   const uint32 checksumAfter = t->_checksumAfter, origin = t->_originPeerID, tag = t->_tag;
   const String label = t->_label, clientID = t->_clientID;
   MessageRef m = t->GetInflatedDoMessage();
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() D:  infMsg=%p\n", (void *) m.GetObjectPointer());
   if ((!m) || (UpdateJuniorDatabaseAux(type == REPDB_TRANSACTION_FULL_CONTENT, m, origin, clientID, tag).IsError()))
   {
      _peer->IncrementTally(30);
      LogTime(TESSEL_LOG_ERROR, "UpdateJuniorDatabase() forward failed for transaction %llu!\n", (unsigned long long) n);
      RequestFullDatabaseResend(_pendingLogWindowMin, _pendingLogWindowMax, true);
      return B_ERROR;
   }
   _peer->IncrementTally(28);
   _currentDatabaseState = n;
   changed = true;
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() E:  _currentDatabaseState=%llu\n", (unsigned long long) _currentDatabaseState);

   if ((checkChecksums) && (_dbChecksum != checksumAfter))
   {
      LogTime(TESSEL_LOG_ERROR, "UpdateJuniorDatabase(%s):  Checksum mismatch after transition %llu->%llu.  DBTrans #%llu (%s) specified %u, db changed to %u (recalc shows %u)\n", _name.Cstr(), (unsigned long long) (n - 1), (unsigned long long) n, (unsigned long long) n, label.Cstr(), checksumAfter, _dbChecksum, _peer->CalculateChecksum(_name));
      if (ChecksumMismatch(57).IsError()) return B_BAD_DATA;
   }
   VerifyIncrementalChecksum("After UpdateJuniorDatabase forward", (int64) n, false);
   UpdateJuniorUndoStacks(n, type, true);
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::StepBackward(bool & changed)
{
   const bool juniorDebug = _peer->IsJuniorDebuggingEnabled();
   const bool fullPeer = (_peer->GetLocalPeerID() != 0);
   const uint64 n = _currentDatabaseState;
   const DBTransaction * t = _transactionLog.Get(n);
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() F:  prevTransID=%llu, trans=[%s] waitingForFullFrom=%u iAmAFullPeer=%i _dbChecksum=%u\n", (unsigned long long) n, t ? t->ToString().Cstr() : "(null)", _waitingForFullFrom, fullPeer, _dbChecksum);
   if (t == nullptr) return B_DATA_NOT_FOUND;   // nothing to ask for going back

   const bool checkChecksums = (_waitingForFullFrom == 0) && (fullPeer);
   if ((checkChecksums) && (_dbChecksum != t->_checksumAfter))
   {
      LogTime(TESSEL_LOG_ERROR, "UpdateJuniorDatabase(%s):  Checksum mismatch before transition %llu->%llu.  DBTrans #%lli (%s) needs %u, db has %u.\n", _name.Cstr(), (unsigned long long) n, (unsigned long long) (n - 1), (long long) n, t->_label.Cstr(), t->_checksumAfter, _dbChecksum);
      if (ChecksumMismatch(58).IsError()) return B_BAD_DATA;
   }

   const uint8 type = t->_type;
   const uint32 checksumBefore = t->_checksumBefore, origin = t->_originPeerID, tag = t->_tag;
   const String label = t->_label, clientID = t->_clientID;
   MessageRef m = t->GetInflatedUndoMessage();
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() G:  infMsg=%p\n", (void *) m.GetObjectPointer());
   if ((!m) || (UpdateJuniorDatabaseAux(type == REPDB_TRANSACTION_FULL_CONTENT, m, origin, clientID, tag).IsError()))
   {
      _peer->IncrementTally(31);
      LogTime(TESSEL_LOG_ERROR, "UpdateJuniorDatabase() backward failed for transaction %llu!\n", (unsigned long long) n);
      RequestFullDatabaseResend(_pendingLogWindowMin, _pendingLogWindowMax, true);
      return B_ERROR;
   }
   _peer->IncrementTally(29);
   _currentDatabaseState = n - 1;
   changed = true;
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() H:  _currentDatabaseState=%llu\n", (unsigned long long) _currentDatabaseState);

   if ((checkChecksums) && (_dbChecksum != checksumBefore))
   {
      LogTime(TESSEL_LOG_ERROR, "UpdateJuniorDatabase(%s):  Checksum mismatch after transition %llu->%llu.  DBTrans #%lli (%s) specified %u, db changed to %u.\n", _name.Cstr(), (unsigned long long) n, (unsigned long long) (n - 1), (long long) n, label.Cstr(), checksumBefore, _dbChecksum);
      if (ChecksumMismatch(59).IsError()) return B_BAD_DATA;
   }
   VerifyIncrementalChecksum("After UpdateJuniorDatabase backward", (int64) n, false);
   UpdateJuniorUndoStacks(n, type, false);
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::WalkBackTo(uint64 target, bool & changed)
{
   while (_currentDatabaseState > target)
   {
      const status_t ret = StepBackward(changed);
      if (ret == B_DATA_NOT_FOUND) return B_NO_ERROR;
      if (ret.IsError()) return ret;
   }
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::TransitionJuniorDatabaseTowardsSeniorState()
{
   const bool juniorDebug = _peer->IsJuniorDebuggingEnabled();
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() A:  db=[%s] JTsEnabled=%i _currentDatabaseState=%llu _seniorDatabaseState=%llu _dbChecksum=%u _seniorDBChecksum=%u\n", _name.Cstr(), _juniorTransitionsEnabled, (unsigned long long) _currentDatabaseState, (unsigned long long) _seniorDatabaseState, _dbChecksum, _seniorDBChecksum);
   if (!_peer->AreJuniorTransitionsAllowedForDatabase(_name))
   {
      LogTime(TESSEL_LOG_TRACE, "Can't transition junior database [%s] toward the senior state yet, AreJuniorTransitionsAllowedForDatabase() returned false\n", _name.Cstr());
      return B_NO_ERROR;
   }
   if ((!_juniorTransitionsEnabled) || (_seniorDatabaseState == REPDB_NO_STATE)) return B_NO_ERROR;
   _peer->MaximizeTally(26, Distance(_currentDatabaseState, _seniorDatabaseState));

   const bool wasSynchronized = IsSynchronized();
   bool changed = false;
   status_t ret;
   if (_seniorDatabaseState == 0)
   {
      if (_currentDatabaseState != 0)
      {
         if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() B:  Senior state is zero, resetting local database!");
         ResetLocalDatabase();
         _peer->IncrementTally(27);
         _currentDatabaseState = 0;
         changed = true;
      }
   }
   else if (_currentDatabaseState < _seniorDatabaseState)
   {
      while (_currentDatabaseState < _seniorDatabaseState)
      {
         const status_t step = StepForward(changed);
         if (step == B_DATA_NOT_FOUND) break;
         if (step.IsError()) {ret = step; break;}
      }
   }
   else if (_currentDatabaseState > _seniorDatabaseState)
   {
      ret = WalkBackTo(_seniorDatabaseState, changed);
      // Back at the senior state after a change of senior: what this copy
      // logged above it is a branch the senior does not have. Drop it, and
      // ask for the senior's own transactions in its place.
      if ((ret.IsOK()) && (IsSynchronized())) DropLoggedAbove(_currentDatabaseState, true);
   }

   if (changed) _peer->SetPendingWork(REPDB_WORK_SEND_STATE_REPORT);
   if (juniorDebug) printf("TransitionJuniorDatabaseTowardsSeniorState() exiting, dbName=[%s] dbStateChanged=%i\n", _name.Cstr(), changed ? 1 : 0);
   if (wasSynchronized != IsSynchronized()) _peer->SetPendingWork(REPDB_WORK_CHECK_ALL_SYNCED);
   return ret;
}

status_t RepDBPeer::Database::UpdateJuniorDatabaseAux(bool completeDatabase, const MessageRef & msg, uint32 originPeerID, const String & clientID, uint32 tag)
{
   if ((!completeDatabase) && (msg->what == REPDB_COMMAND_BATCH) && (msg->GetNumValuesInName(REPDB_NAME_PAYLOAD, B_MESSAGE_TYPE) > 0))
   {
      MessageRef sub;
      for (uint32 i = 0; msg->FindMessage(REPDB_NAME_PAYLOAD, i, sub).IsOK(); i++)
      {
         const status_t ret = UpdateJuniorDatabaseAux(false, sub, originPeerID, clientID, tag);
         if (ret.IsError()) return ret;
      }
      return B_NO_ERROR;
   }

   const uint64 start = GetRunTime64();
   status_t ret;
   if (_nerfNextJuniorUpdate)
   {
      LogTime(TESSEL_LOG_WARNING, "Intentionally nerfed this transaction on db [%s] origPeerID=%u clientID=[%s] tagID=%u, expect a checksum mismatch!\n", _name.Cstr(), originPeerID, clientID.Cstr(), tag);
      _nerfNextJuniorUpdate = false;
   }
   else if (completeDatabase) ret = _peer->SetLocalDatabaseFromMessage(_name, _dbChecksum, msg, false);
   else ret = _peer->UpdateJuniorDatabase(_name, _dbChecksum, msg, originPeerID, clientID, tag);
   _peer->MaximizeTally(61, (GetRunTime64() - start) / 1000);
   return ret;
}

void RepDBPeer::Database::UpdateJuniorUndoStacks(uint64 id, uint8 type, bool forward)
{
   auto dropTop = [](IDSet & stack) {(void) stack.RemoveLast();};
   switch (type)
   {
      case REPDB_TRANSACTION_INITIAL_STATE: case REPDB_TRANSACTION_FULL_CONTENT:
         _undoStack.Clear();
         _redoStack.Clear();
      break;

      case REPDB_TRANSACTION_UPDATE:
         (void) _undoStack.Put(id, true);
         _redoStack.Clear();
      break;

      case REPDB_TRANSACTION_UNDO:
         if (forward) {(void) _redoStack.Put(id, true); dropTop(_undoStack);}
                 else {(void) _undoStack.Put(id, true); dropTop(_redoStack);}
      break;

      case REPDB_TRANSACTION_REDO:
         if (forward) {(void) _undoStack.Put(id, true); dropTop(_redoStack);}
                 else {(void) _redoStack.Put(id, true); dropTop(_undoStack);}
      break;

      default:
         LogTime(TESSEL_LOG_CRITICALERROR, "Database [%s]:  Unknown transaction type %u (tid=%llu forward=%i)\n", _name.Cstr(), type, (unsigned long long) id, forward);
      break;
   }
}

void RepDBPeer::Database::JuniorPulse()
{
   (void) TransitionJuniorDatabaseTowardsSeniorState();

   if (_pendingLogWindowMin < _logWindowMin)
   {
      LogTime(TESSEL_LOG_TRACE, "Decreasing minimum transaction ID for db [%s] from %llu to %llu.\n", _name.Cstr(), (unsigned long long) _logWindowMin, (unsigned long long) _pendingLogWindowMin);
      for (uint64 id = _pendingLogWindowMin; (id < _logWindowMin) && (_pendingResendChanges.GetNumItems() <= REPDB_MAX_NEW_RESEND_ASKS); id++) if (!_transactionLog.ContainsKey(id)) (void) SetTransactionResendRequested(id, true);
   }
   else if (_pendingLogWindowMin > _logWindowMin)
   {
      LogTime(TESSEL_LOG_TRACE, "Increasing minimum transaction ID for db [%s] from %llu to %llu.\n", _name.Cstr(), (unsigned long long) _logWindowMin, (unsigned long long) _pendingLogWindowMin);
      while ((_transactionLog.HasItems()) && (*_transactionLog.GetFirstKey() < _pendingLogWindowMin)) RemoveTransaction(*_transactionLog.GetFirstKey());
   }
   _logWindowMin = _pendingLogWindowMin;

   if (_pendingLogWindowMax < _logWindowMax)
   {
      LogTime(TESSEL_LOG_TRACE, "Decreasing maximum transaction ID for db [%s] from %llu to %llu.\n", _name.Cstr(), (unsigned long long) _logWindowMax, (unsigned long long) _pendingLogWindowMax);
      while ((_transactionLog.HasItems()) && (*_transactionLog.GetLastKey() > _pendingLogWindowMax)) RemoveTransaction(*_transactionLog.GetLastKey());
   }
   else if (_pendingLogWindowMax > _logWindowMax)
   {
      LogTime(TESSEL_LOG_TRACE, "Increasing maximum transaction ID for db [%s] from %llu to %llu.\n", _name.Cstr(), (unsigned long long) _logWindowMax, (unsigned long long) _pendingLogWindowMax);
      for (uint64 id = _logWindowMax + 1; (id <= _pendingLogWindowMax) && (_pendingResendChanges.GetNumItems() <= REPDB_MAX_NEW_RESEND_ASKS); id++) if (!_transactionLog.ContainsKey(id)) (void) SetTransactionResendRequested(id, true);
   }
   _logWindowMax = _pendingLogWindowMax;

   const uint32 senior = _peer->GetSeniorPeerID();
   if ((!_peer->IsAttached()) || (senior == 0)) return;   // the changes wait for a senior

   MessageRef req;
   bool failed = false;
   for (auto iter = _pendingResendChanges.GetIterator(); iter.HasData(); iter++)
   {
      const uint64 id = iter.GetKey();
      const bool wanted = iter.GetValue();
      if (wanted == _transactionsOnOrder.ContainsKey(id)) continue;
      LogTime(TESSEL_LOG_TRACE, "%s transaction ID %llu of database [%s] from senior peer %s.\n", wanted ? "Requesting" : "Cancelling", (unsigned long long) id, _name.Cstr(), _peer->GetPeerModuleName(senior).Cstr());
      if ((!req) && (!failed))
      {
         req = GetMessageFromPool(REPDB_COMMAND_REQUEST_TRANSACTIONS);
         if (!req) {failed = true; LogTime(TESSEL_LOG_ERROR, "Error creating resend-request message for senior peer!\n");}
      }
      if ((req) && (req->AddInt64(wanted ? REPDB_NAME_TRANSACTION_ID : REPDB_NAME_CANCEL_IDS, (int64) id).IsError())) LogTime(TESSEL_LOG_ERROR, "Error creating resend-request message for senior peer!\n");
      _peer->IncrementTally(wanted ? 10 : 11);
      if (wanted) (void) _transactionsOnOrder.Put(id, senior);
             else (void) _transactionsOnOrder.Remove(id);
   }
   _peer->MaximizeTally(54, _transactionsOnOrder.GetNumItems());
   _pendingResendChanges.Clear();

   if (req)
   {
      if (((_name.HasChars()) && (req->AddString(REPDB_NAME_DATABASE, _name).IsError())) || (_peer->GetNetworkInterface().SendUnicastMessage(senior, req).IsError()))
         LogTime(TESSEL_LOG_ERROR, "Error sending resend-request message to senior peer for db [%s]!\n", _name.Cstr());
   }
}

void RepDBPeer::Database::RequestFullDatabaseResend(uint64 windowMin, uint64 windowMax, bool rememberState)
{
   const uint32 senior = _peer->GetSeniorPeerID();
   if ((!_peer->IsAttached()) || (senior == 0))
   {
      LogTime(TESSEL_LOG_ERROR, "Could not request full database resend, I do not know who the senior %s peer is!\n", _peer->GetPeerTypeName().Cstr());
      return;
   }
   if (_waitingForFullFrom == senior) return;

   _peer->IncrementTally(0);
   LogTime(TESSEL_LOG_DEBUG, "Transaction log [%llu-%llu] can not recover from database [%s] state #%llu, requesting full database resend from senior peer %s.\n", (unsigned long long) windowMin, (unsigned long long) windowMax, _name.Cstr(), (unsigned long long) _currentDatabaseState, _peer->GetPeerModuleName(senior).Cstr());

   MessageRef req = GetMessageFromPool(REPDB_COMMAND_REQUEST_DATABASE);
   if (req)
   {
      const bool built = (_name.IsEmpty()) || (req->AddString(REPDB_NAME_DATABASE, _name).IsOK());
      _waitingForFullFrom = ((built) && (_peer->GetNetworkInterface().SendUnicastMessage(senior, req).IsOK())) ? senior : 0;
   }

   while ((_transactionLog.HasItems()) && (*_transactionLog.GetFirstKey() < windowMin)) RemoveTransaction(*_transactionLog.GetFirstKey());
   while ((_transactionLog.HasItems()) && (*_transactionLog.GetLastKey() > windowMax)) RemoveTransaction(*_transactionLog.GetLastKey());

   Queue<uint64> onOrder;
   for (auto iter = _transactionsOnOrder.GetIterator(); iter.HasData(); iter++) (void) onOrder.AddTail(iter.GetKey());
   for (uint32 i = 0; i < onOrder.GetNumItems(); i++)
   {
      const uint64 id = onOrder[i];
      (void) SetTransactionResendRequested(id, (id >= windowMin) && (id <= windowMax) && (!_transactionLog.ContainsKey(id)));
   }
   for (uint64 id = windowMin; (id <= windowMax) && (_pendingResendChanges.GetNumItems() <= REPDB_MAX_NEW_RESEND_ASKS); id++)
   {
      if (!_transactionLog.ContainsKey(id)) (void) SetTransactionResendRequested(id, true);
      if (id == REPDB_NO_STATE) break;
   }

   _logWindowMin = _pendingLogWindowMin = windowMin;
   _logWindowMax = _pendingLogWindowMax = windowMax;
   _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
   if (rememberState) _stateAtFullResendRequest = _currentDatabaseState;
}

void RepDBPeer::Database::ForceResyncToSeniorPeer()
{
   _currentDatabaseState = 0;
   ClearDatabaseLog();
   if (_transactionsOnOrder.HasItems())
   {
      LogTime(TESSEL_LOG_DEBUG, "Database [%s]:  Dropping %u old retransmission requests.\n", _name.Cstr(), _transactionsOnOrder.GetNumItems());
      _transactionsOnOrder.Clear();
      _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
   }
   _pendingResendChanges.Clear();
   RequestFullDatabaseResend(_pendingLogWindowMin, _pendingLogWindowMax, true);
}

void RepDBPeer::Database::CheckSynchronizationWarning(uint64 t)
{
   if (IsSynchronized())
   {
      _lastSynchronizedTime = t;
      return;
   }
   if (t - _lastSynchronizedTime <= REPDB_UNSYNCHRONIZED_LIMIT_MICROS) return;
   _lastSynchronizedTime = t;
   if (_peer->IAmTheSeniorPeer()) return;
   if (_peer->IsForcedResyncOnTimeoutEnabled())
   {
      LogTime(TESSEL_LOG_ERROR, "Database [%s] has remained unsynchronized for more than 60 seconds, forcing a full resynchronization\n", _name.Cstr());
      (void) _peer->ForceResyncToSeniorPeer(_name);
   }
   else LogTime(TESSEL_LOG_CRITICALERROR, "Database [%s] has remained unsynchronized for more than 60 seconds, but forced resynchronization is disabled.\n", _name.Cstr());
}

void RepDBPeer::Database::RequestTransactionsReceived(uint32 juniorID, const MessageRef & msg)
{
   uint32 requests = 0, cancels = 0;
   int64 id;
   if (msg->GetNumValuesInName(REPDB_NAME_TRANSACTION_ID, B_INT64_TYPE) > 0)
   {
      // A junior never has more than about REPDB_MAX_NEW_RESEND_ASKS on
      // order; a longer list would make this senior send one message per
      // item, so the excess is refused.
      IDSet * set = _pendingResends.GetOrPut(juniorID);
      bool refused = false;
      for (uint32 i = 0; (set) && (msg->FindInt64(REPDB_NAME_TRANSACTION_ID, i, id).IsOK()); i++)
      {
         if ((set->GetNumItems() > REPDB_MAX_NEW_RESEND_ASKS) && (!set->ContainsKey((uint64) id))) {refused = true; continue;}
         (void) set->Put((uint64) id, true);
         _peer->IncrementTally(13);
         requests++;
      }
      if (refused) LogTime(TESSEL_LOG_WARNING, "Database [%s]:  Peer %s asked for more than %u transaction resends at once; the rest are ignored.\n", _name.Cstr(), _peer->GetPeerModuleName(juniorID).Cstr(), REPDB_MAX_NEW_RESEND_ASKS + 1);
   }
   if (IDSet * set = _pendingResends.Get(juniorID))
   {
      for (uint32 i = 0; msg->FindInt64(REPDB_NAME_CANCEL_IDS, i, id).IsOK(); i++)
      {
         (void) set->Remove((uint64) id);
         _peer->IncrementTally(14);
         cancels++;
      }
      if (set->IsEmpty()) (void) _pendingResends.Remove(juniorID);
   }
   LogTime(TESSEL_LOG_DEBUG, "Received REQUEST_TRANSACTIONS for db [%s] from peer %s (senior=%s, me=%s, requests=%u, cancels=%u)\n", _name.Cstr(), _peer->GetPeerModuleName(juniorID).Cstr(), _peer->GetPeerModuleName(_peer->GetSeniorPeerID()).Cstr(), _peer->GetPeerModuleName(_peer->GetLocalPeerID()).Cstr(), requests, cancels);
   _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
}

void RepDBPeer::Database::DoResends()
{
   if (_pendingResends.IsEmpty()) return;
   for (auto iter = _pendingResends.GetIterator(); iter.HasData(); iter++)
   {
      for (auto ids = iter.GetValue().GetIterator(); ids.HasData(); ids++)
      {
         if (SendUpdateMessage(ids.GetKey(), iter.GetKey(), false).IsError())
            LogTime(TESSEL_LOG_DEBUG, "Error resending transaction #%llu of db [%s] to %s!\n", (unsigned long long) ids.GetKey(), _name.Cstr(), _peer->GetPeerModuleName(iter.GetKey()).Cstr());
      }
   }
   _pendingResends.Clear();
}

void RepDBPeer::Database::ResetLocalDatabase()
{
   _peer->BeginBatch();
   _peer->ResetLocalDatabase(_name, _dbChecksum);
   _peer->EndBatch();
}

void RepDBPeer::Database::PrintResendingState() const
{
   uint32 sends = 0;
   for (auto iter = _pendingResends.GetIterator(); iter.HasData(); iter++) sends += iter.GetValue().GetNumItems();
   const String fullWait = (_waitingForFullFrom != 0) ? _peer->GetPeerModuleName(_waitingForFullFrom) : String("nobody");
   printf("Database [%s] has %u pending sends to %u peers, %u pending receives (fullWait on %s).  JuniorSync is %s.   Log has %u items (%u/%u bytes, %llumS) in it.  Min=%llu max=%llu current=%llu senior=%llu (seniorChk=%u myChk=%u)\n",
          _name.Cstr(), sends, _pendingResends.GetNumItems(), _transactionsOnOrder.GetNumItems(), fullWait.Cstr(), _juniorTransitionsEnabled ? "enabled" : "DISABLED",
          _transactionLog.GetNumItems(), _transactionLogSize, _maxTransactionLogSize, (unsigned long long) _transactionLogMillis,
          (unsigned long long) _logWindowMin, (unsigned long long) _logWindowMax, (unsigned long long) _currentDatabaseState, (unsigned long long) _seniorDatabaseState, _seniorDBChecksum, _dbChecksum);
}

} // namespace vexa
