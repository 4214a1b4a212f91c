#include "vexa/repdb/RepDBDatabase.h"

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/util/Queue.h"
#include "vexa/settings/DebugFlags.h"

using namespace tessel;

namespace vexa {

static uint64 TagKey(uint32 originPeerID, uint32 tag) {return (((uint64) originPeerID) << 32) | tag;}

static bool GetDefaultAutoRestore()
{
   static const bool _autoRestore = !IsDebugFlagEnabled("disable_repdb_autorestore");
   return _autoRestore;
}

RepDBPeer::Database::Database(RepDBPeer * peer, const String & name, uint32 maxTransactionLogSize, uint32 encoding)
   : _peer(peer), _name(name), _maxTransactionLogSize(maxTransactionLogSize), _transactionLogSize(0), _encoding(encoding)
   , _currentDatabaseState(0), _seniorDatabaseState(REPDB_NO_STATE), _logWindowMin(0), _logWindowMax(0)
   , _pendingLogWindowMin(0), _pendingLogWindowMax(0), _nextTransactionID(0), _dbChecksum(0), _seniorDBChecksum(0)
   , _transactionLogMillis(0), _nerfNextJuniorUpdate(false), _printDeflateTimes(false), _waitingForFullFrom(0), _nextTag(1)
   , _transactionLogChanged(false), _synchronizationEnabled(true), _juniorTransitionsEnabled(true), _updateBarrier(false)
   , _updateBarrierSetTime(0), _transactionLogEnabled(true), _autoRestoreOnChecksumError(GetDefaultAutoRestore()), _lastSynchronizedTime(GetRunTime64())
   , _stateAtFullResendRequest(REPDB_NO_STATE)
{
   // empty
}

RepDBPeer::Database::~Database()
{
   // empty
}

status_t RepDBPeer::Database::ReadyToRun()
{
   const uint64 before = GetRunTime64();
   _peer->BeginBatch();
   _peer->ResetLocalDatabase(_name, _dbChecksum);
   _peer->EndBatch();
   VerifyIncrementalChecksum("After ResetLocalDatabase", -1, false);
   const uint64 after = GetRunTime64();

   DBTransaction initial(REPDB_TRANSACTION_INITIAL_STATE, String(), "Initial State", 0, 0, 0);
   DBTransaction * stored = AcceptDBTransaction(0, initial);
   if (stored == nullptr) return B_OUT_OF_MEMORY;

   const uint64 millis = (after > before) ? ((after - before) / 1000) : 0;
   stored->SetSeniorOperationResults(0, _dbChecksum, (uint16) ((millis > 65535) ? 65535 : millis), ConstByteBufferRef(), ConstByteBufferRef(), _transactionLogSize, _transactionLogMillis, REPDB_ENCODING_PLAIN);
   VerifyTransactionLogSize("ReadyToRun");
   return B_NO_ERROR;
}

RepDBPeer::Database::DBTransaction * RepDBPeer::Database::AcceptDBTransaction(uint64 transactionID, const DBTransaction & t)
{
   DBTransaction * stored = _transactionLog.PutAndGet(transactionID, t);
   if (stored == nullptr) return nullptr;
   if (_tagIndex.Put(TagKey(t._originPeerID, t._tag), transactionID).IsError())
   {
      (void) _transactionLog.Remove(transactionID);
      return nullptr;
   }
   if (const DBTransaction::StateIDSet * equivs = stored->GetEquivalentStateIDs())
   {
      for (auto iter = equivs->GetIterator(); iter.HasData(); iter++)
      {
         DBTransaction * other = (iter.GetKey() == transactionID) ? nullptr : _transactionLog.Get(iter.GetKey());
         if (other) (void) other->PutEquivalentStateID(transactionID);
      }
   }
   if (transactionID >= _nextTransactionID) _nextTransactionID = transactionID + 1;
   _peer->SetTransactionLogsChanged();
   _transactionLogChanged = true;
   return stored;
}

void RepDBPeer::Database::RemoveTransaction(uint64 transactionID)
{
   DBTransaction * t = _transactionLog.Get(transactionID);
   if (t == nullptr) return;

   if ((t->_label.HasChars()) && (t->_undoBuffer) && (t->_undoBuffer->GetNumBytes() > 0)) _peer->LabelledUndoMessageUpdated(_name, transactionID, t->_label, ConstByteBufferRef());

   // The hook may have changed the log; look the record up again.
   t = _transactionLog.Get(transactionID);
   if (t == nullptr) return;

   _transactionLogSize   -= t->GetBufferBytes();
   _transactionLogMillis -= t->_seniorMillis;
   if (const DBTransaction::StateIDSet * equivs = t->GetEquivalentStateIDs())
   {
      for (auto iter = equivs->GetIterator(); iter.HasData(); iter++)
      {
         DBTransaction * other = _transactionLog.Get(iter.GetKey());
         if ((other) && (other != t)) (void) other->RemoveEquivalentStateID(transactionID);
      }
   }
   const uint64 * tagTarget = _tagIndex.Get(TagKey(t->_originPeerID, t->_tag));
   if ((tagTarget) && (*tagTarget == transactionID)) (void) _tagIndex.Remove(TagKey(t->_originPeerID, t->_tag));
   (void) _transactionLog.Remove(transactionID);

   RemoveTransactionFromStack(transactionID, _undoStack);
   RemoveTransactionFromStack(transactionID, _redoStack);
   SetTransactionResendRequested(transactionID, false);
   VerifyTransactionLogSize("RemoveTransaction");
   _peer->SetTransactionLogsChanged();
   _transactionLogChanged = true;
}

void RepDBPeer::Database::ClearDatabaseLog()
{
   _undoStack.Clear();
   _redoStack.Clear();
   while (_transactionLog.HasItems())
   {
      const uint64 id = *_transactionLog.GetFirstKey();
      const DBTransaction * t = _transactionLog.Get(id);
      if ((t->_label.HasChars()) && (t->_undoBuffer) && (t->_undoBuffer->GetNumBytes() > 0))
      {
         const String label = t->_label;
         _peer->LabelledUndoMessageUpdated(_name, id, label, ConstByteBufferRef());
      }
      (void) _transactionLog.Remove(id);
   }
   _tagIndex.Clear();
   _transactionLogSize   = 0;
   _transactionLogMillis = 0;
   _peer->SetTransactionLogsChanged();
   _transactionLogChanged = true;
}

void RepDBPeer::Database::RemoveTransactionFromStack(uint64 transactionID, IDSet & stack)
{
   if (!stack.ContainsKey(transactionID)) return;
   while (stack.HasItems())
   {
      const uint64 id = *stack.GetFirstKey();
      (void) stack.Remove(id);
      if (id == transactionID) break;
   }
}

status_t RepDBPeer::Database::DeflateTransactionMessage(const ConstMessageRef & msg, ConstByteBufferRef & retBuf) const
{
   return DeflateRepDBMessage(msg, _encoding, retBuf, _printDeflateTimes ? &_name : nullptr);
}

status_t RepDBPeer::Database::AddCurrentStateDataToMessage(Message & msg) const
{
   const uint64 first = _transactionLog.HasItems() ? *_transactionLog.GetFirstKey() : 0;
   const uint64 last  = _transactionLog.HasItems() ? *_transactionLog.GetLastKey()  : 0;
   const int64 items[5] = {(int64) _seniorDatabaseState, (int64) first, (int64) last, (int64) _dbChecksum, (int64) _transactionLogMillis};
   for (int64 item : items)
   {
      const status_t ret = msg.AddInt64(REPDB_NAME_LOG_STATE, item);
      if (ret.IsError()) return ret;
   }
   return B_NO_ERROR;
}

void RepDBPeer::Database::VerifyTransactionLogSize(const char * where) const
{
   if (!_peer->IsDatabaseStateDebuggingEnabled()) return;
   uint64 size = 0, millis = 0;
   for (auto iter = _transactionLog.GetIterator(); iter.HasData(); iter++)
   {
      size   += iter.GetValue().GetBufferBytes();
      millis += iter.GetValue()._seniorMillis;
   }
   if (size != _transactionLogSize) LogTime(TESSEL_LOG_ERROR, "[%s]: %s: Log Transaction size discrepancy:  incremental size is %u, recalculated size is %u\n", _name.Cstr(), where, _transactionLogSize, (uint32) size);
   if (millis != _transactionLogMillis) LogTime(TESSEL_LOG_ERROR, "[%s]: %s: Log Transaction eTime discrepancy:  incremental eTime is %llumS, recalculated eTime is %llumS\n", _name.Cstr(), where, (unsigned long long) _transactionLogMillis, (unsigned long long) millis);
}

void RepDBPeer::Database::VerifyIncrementalChecksum(const char * where, int64 transactionID, bool force) const
{
   if ((!force) && ((_peer->GetLocalPeerID() == 0) || (!_peer->IsDatabaseStateDebuggingEnabled()))) return;
   const uint32 calculated = _peer->CalculateChecksum(_name);
   if (calculated != _dbChecksum) LogTime(TESSEL_LOG_ERROR, "%s (%s) tid=%lli:  Incremental checksum %u does not match calculated checksum %u.\n", where, _name.Cstr(), (long long) transactionID, _dbChecksum, calculated);
                             else LogTime(TESSEL_LOG_TRACE, "%s (%s) tid=%lli:  Incremental checksum %u matches calculated checksum %u.\n", where, _name.Cstr(), (long long) transactionID, _dbChecksum, calculated);
}

bool RepDBPeer::Database::SetTransactionResendRequested(uint64 transactionID, bool wanted)
{
   const bool onOrder = _transactionsOnOrder.ContainsKey(transactionID);
   if (wanted != onOrder)
   {
      (void) _pendingResendChanges.Put(transactionID, wanted);
      return true;
   }
   (void) _pendingResendChanges.Remove(transactionID);
   return false;
}

void RepDBPeer::Database::ClearPendingTransactionRetransmissionRequests(bool reRequest)
{
   if (_transactionsOnOrder.HasItems())
   {
      LogTime(TESSEL_LOG_DEBUG, "Database [%s]:  Dropping %u old retransmission requests.\n", _name.Cstr(), _transactionsOnOrder.GetNumItems());
      _transactionsOnOrder.Clear();
      _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
   }
   _pendingResendChanges.Clear();
   if ((reRequest) && (_pendingLogWindowMax >= _pendingLogWindowMin))
   {
      uint32 count = 0;
      for (uint64 id = _pendingLogWindowMin; id <= _pendingLogWindowMax; id++)
      {
         if ((!_transactionLog.ContainsKey(id)) && (SetTransactionResendRequested(id, true))) count++;
         if ((id == REPDB_NO_STATE) || (_pendingResendChanges.GetNumItems() > REPDB_MAX_NEW_RESEND_ASKS)) break;
      }
      if (count > 0)
      {
         _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
         LogTime(TESSEL_LOG_DEBUG, "Database [%s]:  ClearPendingTransactionRetransmissionRequests is re-requesting %u transactions from the senior %s peer.\n", _name.Cstr(), count, _peer->GetPeerTypeName().Cstr());
      }
   }
}

void RepDBPeer::Database::SeniorPeerChanged(uint32 oldSeniorID, uint32 newSeniorID)
{
   const uint32 localID = _peer->GetLocalPeerID();
   _waitingForFullFrom = 0;
   if ((newSeniorID != 0) && (newSeniorID != localID))
   {
      // Transactions logged here but not applied may come from a former
      // senior that the new one never heard of; the new senior numbers its
      // own transactions from its state on, so the same IDs may return with
      // other content. Keep only what this copy has applied, and ask the new
      // senior for nothing beyond it until it announces its own window.
      DropLoggedAbove(_currentDatabaseState, false);
      if (_pendingLogWindowMax > _currentDatabaseState) _pendingLogWindowMax = _currentDatabaseState;
      if (_logWindowMax > _currentDatabaseState) _logWindowMax = _currentDatabaseState;
   }
   ClearPendingTransactionRetransmissionRequests((newSeniorID != 0) && (newSeniorID != localID));

   if (localID == 0)
   {
      if ((oldSeniorID == 0) && (newSeniorID != 0))
      {
         LogTime(TESSEL_LOG_DEBUG, "Observer of database [%s]:  Senior %s peer %s has finally shown up, resyncing to senior peer.\n", _name.Cstr(), _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(newSeniorID).Cstr());
         (void) _peer->ForceResyncToSeniorPeer(_name);
      }
      else if ((oldSeniorID != 0) && (newSeniorID == 0))
      {
         LogTime(TESSEL_LOG_DEBUG, "Observer of database [%s]:  Senior %s peer %s has gone away leaving no heir, resetting this peer's local database to default!\n", _name.Cstr(), _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(oldSeniorID).Cstr());
         ResetLocalDatabase();
         _currentDatabaseState = 0;
      }
   }

   if (_peer->IAmTheSeniorPeer())
   {
      if (newSeniorID == localID) BecameSenior();
      _seniorDatabaseState = _currentDatabaseState;
      _seniorDBChecksum    = _dbChecksum;
   }
   else
   {
      _seniorDatabaseState = REPDB_NO_STATE;
      _seniorDBChecksum    = 0;
   }
}

void RepDBPeer::Database::BecameSenior()
{
   // From now on this copy numbers the transactions. What it logged without
   // applying was never part of its state: drop it, and go on from the
   // state it has. Juniors that hold other content under those IDs notice
   // the difference when the new transactions arrive.
   _transactionLog.SortByKey();
   DropLoggedAbove(_currentDatabaseState, false);
   _nextTransactionID = _currentDatabaseState + 1;
   _logWindowMax = _currentDatabaseState;
   _logWindowMin = _transactionLog.HasItems() ? *_transactionLog.GetFirstKey() : (_currentDatabaseState + 1);
   _pendingResends.Clear();
}

void RepDBPeer::Database::DropLoggedAbove(uint64 stateID, bool askAgain)
{
   Queue<uint64> stale;
   for (auto iter = _transactionLog.GetIterator(); iter.HasData(); iter++) if (iter.GetKey() > stateID) (void) stale.AddTail(iter.GetKey());
   if (stale.IsEmpty()) return;
   LogTime(TESSEL_LOG_DEBUG, "Database [%s]:  Dropping %u logged transactions above state #%llu.\n", _name.Cstr(), stale.GetNumItems(), (unsigned long long) stateID);
   for (uint32 i = 0; i < stale.GetNumItems(); i++) RemoveTransaction(stale[i]);
   if ((askAgain) && (stateID < _pendingLogWindowMax))
   {
      bool asked = false;
      for (uint64 id = stateID + 1; (id <= _pendingLogWindowMax) && (_pendingResendChanges.GetNumItems() <= REPDB_MAX_NEW_RESEND_ASKS); id++)
         if ((!_transactionLog.ContainsKey(id)) && (SetTransactionResendRequested(id, true))) asked = true;
      if (asked) _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
   }
}

void RepDBPeer::Database::UnicastSessionWasDisconnected(uint32 peerID)
{
   if ((_waitingForFullFrom != 0) && (_waitingForFullFrom == peerID))
   {
      LogTime(TESSEL_LOG_DEBUG, "Database [%s]:  Unicast connection to peer %s closed, stopped waiting for full database resend.\n", _name.Cstr(), _peer->GetPeerModuleName(peerID).Cstr());
      _waitingForFullFrom = 0;
      _peer->SetPendingWork(REPDB_WORK_JUNIOR_PULSE);
   }
   if ((_peer->IsAttached()) && (_peer->GetPeerTable().HasItems()) && (!_peer->IAmTheSeniorPeer()) && (peerID == _peer->GetSeniorPeerID()))
   {
      LogTime(TESSEL_LOG_DEBUG, "Database [%s]:  Lost unicast connection to the senior %s peer (%s), dumping %u pending receive requests.\n", _name.Cstr(), _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(peerID).Cstr(), _transactionsOnOrder.GetNumItems());
      ClearPendingTransactionRetransmissionRequests(true);
   }
}

void RepDBPeer::Database::SeniorRoleLost(uint32 newSeniorID)
{
   // Requests held behind the update barrier were accepted for handling but
   // never applied. Dropping them would lose edits their senders believe
   // are on their way, so they go to the new senior, marked with their
   // original sender; without a new senior they are refused with a log line
   // naming each one.
   SetUpdateBarrier(false);
   while (_barrierQueue.HasItems())
   {
      MessageRefAndPeerID held;
      (void) _barrierQueue.RemoveHead(held);
      if (!held._msg) continue;
      bool forwarded = false;
      if ((newSeniorID != 0) && (newSeniorID != _peer->GetLocalPeerID()))
      {
         MessageRef copy = GetMessageFromPool(*held._msg);
         if ((copy) && ((held._peerID == _peer->GetLocalPeerID()) || (copy->ReplaceInt32(true, REPDB_NAME_ORIGIN_PEER, 0, (int32) held._peerID).IsOK())))
            forwarded = _peer->GetNetworkInterface().SendUnicastMessage(newSeniorID, copy).IsOK();
      }
      if (forwarded) LogTime(TESSEL_LOG_WARNING, "[%s]: Forwarded a held request (type %u) from %s to the new senior %s peer %s.\n", _name.Cstr(), held._msg->what, _peer->GetPeerModuleName(held._peerID).Cstr(), _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(newSeniorID).Cstr());
                else LogTime(TESSEL_LOG_ERROR, "[%s]: Refused a held request (type %u) from %s: this process is no longer the senior %s peer and no new senior could take it.\n", _name.Cstr(), held._msg->what, _peer->GetPeerModuleName(held._peerID).Cstr(), _peer->GetPeerTypeName().Cstr());
   }
   _lastSynchronizedTime = GetRunTime64();
}

static uint16 MillisSince(uint64 start, uint64 end)
{
   const uint64 ms = (end > start) ? ((end - start) / 1000) : 0;
   return (uint16) ((ms > 65535) ? 65535 : ms);
}

uint32 RepDBPeer::Database::UploadDatabaseUpdateMessage(const MessageRef & payload, const String & clientID, const String & label, uint32 flags)
{
   const uint32 failed = 0xFFFFFFFF;
   if (_nextTag < 0) _nextTag = 0;
   _peer->IncrementTally(20);
   if ((!payload) || (!_peer->IsAttached()) || (_peer->GetPeerTable().IsEmpty())) return failed;

   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_UPDATE_REQUEST);
   if (!msg) return failed;
   if ((msg->AddInt32(REPDB_NAME_TAG, _nextTag).IsError()) || (msg->AddMessage(REPDB_NAME_PAYLOAD, payload).IsError())) return failed;
   if ((_name.HasChars()) && (msg->AddString(REPDB_NAME_DATABASE, _name).IsError())) return failed;
   if ((clientID.HasChars()) && (msg->AddString(REPDB_NAME_CLIENT_ID, clientID).IsError())) return failed;
   if ((label.HasChars()) && (msg->AddString(REPDB_NAME_LABEL, label).IsError())) return failed;
   if ((flags != 0) && (msg->AddInt32(REPDB_NAME_FLAGS, (int32) flags).IsError())) return failed;

   if (_peer->GetNetworkInterface().SendUnicastMessage(*_peer->GetPeerTable().GetFirstKey(), msg).IsError()) return failed;
   const uint32 tag = (uint32) _nextTag;
   _nextTag = (_nextTag == 0x7FFFFFFF) ? 0 : (_nextTag + 1);
   return tag;
}

status_t RepDBPeer::Database::HandleSeniorInjectionRequest(const MessageRef & payload, const String & clientID, const String & label, uint32 originPeerID, uint32 tag, uint32 flags)
{
   MessageRef doMsg = GetMessageFromPool(0);
   MessageRef undoMsg = GetMessageFromPool(0);
   if ((!doMsg) || (!undoMsg)) TRETURN_OUT_OF_MEMORY;

   const uint64 id = _nextTransactionID;
   const bool undoStackHadIt = _undoStack.ContainsKey(id);
   if (_undoStack.Put(id, true).IsError()) TRETURN_OUT_OF_MEMORY;

   const uint64 creationDate = label.HasChars() ? GetCurrentTime64(TIME_TYPE_LOCAL) : 0;
   DBTransaction * t = AcceptDBTransaction(id, DBTransaction(REPDB_TRANSACTION_UPDATE, clientID, label, originPeerID, tag, creationDate));
   if (t == nullptr)
   {
      if (!undoStackHadIt) (void) _undoStack.Remove(id);
      TRETURN_OUT_OF_MEMORY;
   }

   const uint32 checksumBefore = _dbChecksum;
   const uint64 start = GetRunTime64();
   String newLabel = t->_label;
   status_t ret = _peer->UpdateSeniorDatabase(_name, _dbChecksum, payload, doMsg, undoMsg, originPeerID, clientID, tag, newLabel);
   const uint64 afterCall = GetRunTime64();

   ConstByteBufferRef doBuf, undoBuf;
   if (ret.IsOK()) ret = DeflateTransactionMessage(doMsg, doBuf);
   if (ret.IsOK()) ret = DeflateTransactionMessage(undoMsg, undoBuf);

   if (ret.IsError())
   {
      // Take the transaction back. The content must be as before too: a
      // change the juniors never see would make this copy differ from
      // theirs under the same state ID.
      if ((_dbChecksum != checksumBefore) && (undoMsg) && ((undoMsg->what != 0) || (undoMsg->GetNumNames() > 0)))
      {
         if (_peer->UpdateJuniorDatabase(_name, _dbChecksum, undoMsg, originPeerID, clientID, tag).IsError()) LogTime(TESSEL_LOG_ERROR, "[%s]: Could not take back a failed update with its undo message.\n", _name.Cstr());
      }
      if (_dbChecksum != checksumBefore)
      {
         // The subclass changed its content and could not undo it. Keep the
         // checksum true to the content, so that every junior notices the
         // difference at the next transaction and fetches a complete copy.
         _dbChecksum = _peer->CalculateChecksum(_name);
         LogTime(TESSEL_LOG_CRITICALERROR, "[%s]: A failed update changed the senior database and could not be taken back (checksum %u, was %u).\n", _name.Cstr(), _dbChecksum, checksumBefore);
      }
      (void) _undoStack.Remove(id);
      if (undoStackHadIt) (void) _undoStack.Put(id, true);
      RemoveTransaction(id);
      _nextTransactionID = id;
      return ret;
   }

   t = _transactionLog.Get(id);
   _peer->MaximizeTally(60, (GetRunTime64() - start) / 1000);
   t->_label = newLabel;
   t->SetSeniorOperationResults(checksumBefore, _dbChecksum, MillisSince(start, afterCall), doBuf, undoBuf, _transactionLogSize, _transactionLogMillis, _encoding);
   _redoStack.Clear();
   if (undoBuf->GetNumBytes() == 0) _undoStack.Clear();

   (void) SeniorUpdateAccepted(id);
   HandleSeniorUpdateFlags("After UpdateSeniorDatabase", id, originPeerID, tag, flags);
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::SeniorUpdateAccepted(uint64 id)
{
   _logWindowMax = _seniorDatabaseState = _currentDatabaseState = id;
   _seniorDBChecksum = _dbChecksum;

   while ((_transactionLogSize > _maxTransactionLogSize) && (_transactionLog.GetNumItems() >= 3))
   {
      const uint64 first = *_transactionLog.GetFirstKey();
      RemoveTransaction(first);
      _logWindowMin = first + 1;
   }

   if ((_transactionLog.HasItems()) && (!_peer->IsReplicationEnabled()))
   {
      const DBTransaction * last = _transactionLog.GetLastValue();
      if ((last->_label.HasChars()) && ((!last->_undoBuffer) || (last->_undoBuffer->GetNumBytes() == 0)))
      {
         while (_transactionLog.HasItems())
         {
            const uint64 first = *_transactionLog.GetFirstKey();
            RemoveTransaction(first);
            _logWindowMin = first + 1;
         }
      }
   }

   const DBTransaction * t = _transactionLog.Get(id);
   if ((t) && (t->_label.HasChars()) && (t->_undoBuffer) && (t->_undoBuffer->GetNumBytes() > 0))
   {
      const String label = t->_label;
      const ConstByteBufferRef undo = t->_undoBuffer;
      _peer->LabelledUndoMessageUpdated(_name, id, label, undo);
   }
   VerifyTransactionLogSize("After trim");
   return SendUpdateMessage(id, 0, true);
}

status_t RepDBPeer::Database::SendUpdateMessage(uint64 id, uint32 peerID, bool toAll) const
{
   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_UPDATE_BROADCAST);
   if (!msg) return B_OUT_OF_MEMORY;
   const DBTransaction * t = _transactionLog.Get(id);
   MessageRef tmsg = t ? t->CreateArchiveMessage() : GetMessageFromPool(0);
   if (!tmsg) return B_OUT_OF_MEMORY;
   status_t ret;
   if ((ret = msg->AddMessage(_name, tmsg)).IsError()) return ret;
   if ((ret = tmsg->AddInt64(REPDB_NAME_TRANSACTION_ID, (int64) id)).IsError()) return ret;
   if ((ret = AddCurrentStateDataToMessage(*tmsg)).IsError()) return ret;

   if (toAll)
   {
      if ((ret = _peer->GetNetworkInterface().SendBroadcastMessage(msg, false)).IsError()) return ret;
      LogTime(TESSEL_LOG_TRACE, "   Sending Transaction #%llu to all peers.\n", (unsigned long long) id);
      _peer->IncrementTally(8);
   }
   else
   {
      if ((ret = _peer->GetNetworkInterface().SendUnicastMessage(peerID, msg)).IsError()) return ret;
      LogTime(TESSEL_LOG_TRACE, "   Sending Transaction #%llu to %s\n", (unsigned long long) id, _peer->GetPeerModuleName(peerID).Cstr());
      _peer->IncrementTally(9);
   }
   return B_NO_ERROR;
}

void RepDBPeer::Database::HandleSeniorUpdateFlags(const char * where, uint64 id, uint32 originPeerID, uint32 tag, uint32 flags)
{
   VerifyIncrementalChecksum(where, (int64) id, false);
   VerifyTransactionLogSize(where);
   if (flags & REPDB_UPDATE_FLAG_BARRIER)
   {
      SetUpdateBarrier(true);
      _peer->SetPendingWork(REPDB_WORK_CHECK_JUNIOR_SYNC);
   }
   if (flags & REPDB_UPDATE_FLAG_NOTIFY_JUNIORS_COMPLETE)
   {
      if (!_pendingCompletionNotifications.ContainsKey(id)) (void) _pendingCompletionNotifications.Put(id, TagKey(originPeerID, tag));
      _peer->SetPendingWork(REPDB_WORK_CHECK_JUNIOR_SYNC);
   }
   if (flags & REPDB_UPDATE_FLAG_NOTIFY_SENIOR_COMPLETE) (void) _peer->SendCompletionNotificationMessageToOriginatingPeer(originPeerID, REPDB_COMMAND_SENIOR_UPDATE_COMPLETE, _name, tag);
}

void RepDBPeer::Database::SetUpdateBarrier(bool set)
{
   if ((set) && (!_updateBarrier)) _updateBarrierSetTime = GetRunTime64();
   _updateBarrier = set;
}

uint64 RepDBPeer::Database::GetBarrierDeadline() const
{
   return _updateBarrier ? (_updateBarrierSetTime + REPDB_UPDATE_BARRIER_TIMEOUT_MICROS) : TIME_FOREVER;
}

status_t RepDBPeer::Database::EnqueueBehindBarrier(uint32 peerID, const MessageRef & msg)
{
   return (_barrierQueue.AddTail(MessageRefAndPeerID(msg, peerID)) != nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

void RepDBPeer::Database::CheckJuniorSyncStuff(uint64 now)
{
   if ((!_updateBarrier) && (_pendingCompletionNotifications.IsEmpty())) return;

   uint64 lowest = REPDB_NO_STATE;
   for (auto iter = _peer->GetPeerTable().GetIterator(); iter.HasData(); iter++)
   {
      if ((iter.GetKey() == _peer->GetLocalPeerID()) || (!iter.GetValue()) || (!iter.GetValue()->_stateReport)) continue;
      int64 state;
      if ((iter.GetValue()->_stateReport->FindInt64(_name, 0, state).IsOK()) && ((uint64) state < lowest)) lowest = (uint64) state;
   }

   if (_updateBarrier)
   {
      bool lift = (lowest >= _currentDatabaseState);
      if ((!lift) && (now >= GetBarrierDeadline()))
      {
         LogTime(TESSEL_LOG_WARNING, "[%s]: Lifting the update barrier after %llu ms: the slowest junior is still at state %llu of %llu.\n", _name.Cstr(), (unsigned long long) (REPDB_UPDATE_BARRIER_TIMEOUT_MICROS / 1000), (unsigned long long) lowest, (unsigned long long) _currentDatabaseState);
         lift = true;
      }
      if (lift)
      {
         SetUpdateBarrier(false);
         while ((!_updateBarrier) && (_barrierQueue.HasItems()))
         {
            MessageRefAndPeerID held;
            (void) _barrierQueue.RemoveHead(held);
            _peer->MessageReceivedFromPeer(held._peerID, held._msg);
         }
      }
   }

   while (_pendingCompletionNotifications.HasItems())
   {
      const uint64 id = *_pendingCompletionNotifications.GetFirstKey();
      if (id > lowest) break;
      const uint64 who = *_pendingCompletionNotifications.GetFirstValue();
      (void) _pendingCompletionNotifications.RemoveFirst();
      (void) _peer->SendCompletionNotificationMessageToOriginatingPeer((uint32) (who >> 32), REPDB_COMMAND_JUNIOR_UPDATES_COMPLETE, _name, (uint32) who);
   }
}

} // namespace vexa
