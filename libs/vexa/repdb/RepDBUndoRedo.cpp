// Undo and redo of labelled steps, requested by any peer and carried out by
// the senior as new transactions that every junior follows.

#include <vector>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/repdb/RepDBPeer.h"

using namespace tessel;

namespace vexa {

int32 RepDBPeer::RequestUndo(const String & dbName, const String & clientID, uint64 transactionID)
{
   Database * db = GetDatabase(dbName);
   return db ? db->RequestUndoRedoAux(clientID, REPDB_COMMAND_UNDO_REQUEST, transactionID) : -1;
}

int32 RepDBPeer::RequestRedo(const String & dbName, const String & clientID, uint64 transactionID)
{
   Database * db = GetDatabase(dbName);
   return db ? db->RequestUndoRedoAux(clientID, REPDB_COMMAND_REDO_REQUEST, transactionID) : -1;
}

status_t RepDBPeer::GetUndoRedoInfo(const String & dbName, String & retUndoLabel, String & retUndoClientID, String & retRedoLabel, String & retRedoClientID, uint64 & retStateID) const
{
   const Database * db = GetDatabase(dbName);
   if (db == nullptr) return B_ERROR;
   db->GetUndoRedoInfo(retUndoLabel, retUndoClientID, retRedoLabel, retRedoClientID, retStateID);
   return B_NO_ERROR;
}

void RepDBPeer::Database::GetUndoRedoInfo(String & retUndoLabel, String & retUndoClientID, String & retRedoLabel, String & retRedoClientID, uint64 & retStateID) const
{
   GetUndoRedoInfoAux(_undoStack, retUndoLabel, retUndoClientID);
   GetUndoRedoInfoAux(_redoStack, retRedoLabel, retRedoClientID);
   retStateID = _currentDatabaseState;
}

void RepDBPeer::Database::GetUndoRedoInfoAux(const IDSet & stack, String & retLabel, String & retClientID) const
{
   for (auto i = stack.GetIterator(HTIT_FLAG_BACKWARDS); i.HasData(); i++)
   {
      const DBTransaction * t = _transactionLog.Get(i.GetKey());
      if ((t) && (t->_label.HasChars()))
      {
         retLabel    = t->_label;
         retClientID = t->_clientID;
         return;
      }
   }
}

int32 RepDBPeer::Database::RequestUndoRedoAux(const String & clientID, uint32 whatCode, uint64 transactionID)
{
   if (_nextTag < 0) _nextTag = 0;
   MessageRef msg = GetMessageFromPool(whatCode);
   if ((!msg) || (!_peer->IsAttached()) || (_peer->GetPeerTable().IsEmpty())) return -1;
   if ((_name.HasChars()) && (msg->AddString(REPDB_NAME_DATABASE, _name).IsError())) return -1;
   if ((clientID.HasChars()) && (msg->AddString(REPDB_NAME_CLIENT_ID, clientID).IsError())) return -1;
   if ((transactionID != (uint64) -1) && (msg->AddInt64(REPDB_NAME_TRANSACTION_ID, (int64) transactionID).IsError())) return -1;
   if (msg->AddInt32(REPDB_NAME_TAG, _nextTag).IsError()) return -1;
   if (_peer->GetNetworkInterface().SendUnicastMessage(*_peer->GetPeerTable().GetFirstKey(), msg).IsError()) return -1;
   const int32 tag = _nextTag;
   _nextTag = (_nextTag == 0x7FFFFFFF) ? 0 : (_nextTag + 1);
   return tag;
}

// The whole step (every unlabelled transaction above the labelled one, and
// that one) is reversed or nothing is: the group is checked first, applied
// without broadcasting, taken back entirely when any part fails, and only
// then accepted and broadcast transaction by transaction.
status_t RepDBPeer::Database::HandleSeniorUndoRedoRequest(const String & clientID, uint32 peerID, uint32 tag, uint64 transactionID, bool isRedo)
{
   if ((transactionID != (uint64) -1) && (transactionID != _currentDatabaseState)) return B_ERROR;   // the requester's view is out of date

   IDSet & source = isRedo ? _redoStack : _undoStack;
   IDSet & target = isRedo ? _undoStack : _redoStack;
   if (source.IsEmpty()) return B_ERROR;

   struct Step
   {
      uint64 _reversedID;
      uint64 _newID;
      MessageRef _undoMsg;
      MessageRef _doMsg;     // takes the step back when a later one fails
      bool _complete;
   };
   std::vector<Step> steps;

   // 1. Collect and check the group before anything changes.
   for (auto i = source.GetIterator(HTIT_FLAG_BACKWARDS); i.HasData(); i++)
   {
      const DBTransaction * r = _transactionLog.Get(i.GetKey());
      if (r == nullptr) return B_ERROR;
      Step s;
      s._reversedID = i.GetKey();
      s._newID      = 0;
      s._undoMsg    = r->GetInflatedUndoMessage();
      s._doMsg      = r->GetInflatedDoMessage();
      s._complete   = (r->_type == REPDB_TRANSACTION_FULL_CONTENT);
      if ((!s._undoMsg) || (!s._doMsg)) return B_ERROR;
      steps.push_back(s);
      if (r->_label.HasChars()) break;
   }

   const uint64 firstNewID    = _nextTransactionID;
   const uint32 checksumStart = _dbChecksum;

   // Takes back the steps applied so far (the last one first).
   auto rollBack = [&](size_t numApplied) {
      bool restored = true;
      for (size_t j = numApplied; j-- > 0;)
      {
         Step & s = steps[j];
         if (UpdateJuniorDatabaseAux(s._complete, s._doMsg, peerID, clientID, tag).IsError()) restored = false;
         (void) target.Remove(s._newID);
         RemoveTransaction(s._newID);
         (void) source.Put(s._reversedID, true);
      }
      _nextTransactionID = firstNewID;
      if ((!restored) || (_dbChecksum != checksumStart))
      {
         _dbChecksum = _peer->CalculateChecksum(_name);
         LogTime(TESSEL_LOG_CRITICALERROR, "[%s]: A failed %s could not be taken back completely (checksum %u, was %u).\n", _name.Cstr(), isRedo ? "redo" : "undo", _dbChecksum, checksumStart);
      }
   };

   // 2. Apply every step, without broadcasting.
   for (size_t j = 0; j < steps.size(); j++)
   {
      Step & s = steps[j];
      const DBTransaction * r = _transactionLog.Get(s._reversedID);
      if (r == nullptr) {rollBack(j); return B_ERROR;}
      const String label = r->_label;
      const ConstByteBufferRef rDo = r->_doBuffer, rUndo = r->_undoBuffer;
      const uint32 rEncoding = r->_encoding;

      const uint64 n = _nextTransactionID;
      if (target.Put(n, true).IsError()) {rollBack(j); return B_OUT_OF_MEMORY;}
      DBTransaction * t = AcceptDBTransaction(n, DBTransaction(isRedo ? REPDB_TRANSACTION_REDO : REPDB_TRANSACTION_UNDO, clientID, label, peerID, tag, label.HasChars() ? GetCurrentTime64(TIME_TYPE_LOCAL) : 0));
      if (t == nullptr) {(void) target.Remove(n); rollBack(j); return B_OUT_OF_MEMORY;}

      const uint32 checksumBefore = _dbChecksum;
      const uint64 start = GetRunTime64();
      if (UpdateJuniorDatabaseAux(s._complete, s._undoMsg, peerID, clientID, tag).IsError())
      {
         (void) target.Remove(n);
         RemoveTransaction(n);
         _nextTransactionID = n;
         rollBack(j);
         return B_ERROR;
      }
      const uint64 spent = GetRunTime64() - start;
      t = _transactionLog.Get(n);
      t->SetSeniorOperationResults(checksumBefore, _dbChecksum, (uint16) ((spent / 1000 > 65535) ? 65535 : (spent / 1000)), rUndo, rDo, _transactionLogSize, _transactionLogMillis, rEncoding);
      s._newID = n;
      (void) source.Remove(s._reversedID);
   }

   // 3. Accept and broadcast, in order.
   const char * where = isRedo ? "AfterHandleSeniorRedoRequest" : "After HandleSeniorUndoRequest";
   for (const Step & s : steps)
   {
      (void) SeniorUpdateAccepted(s._newID);
      VerifyIncrementalChecksum(where, (int64) s._newID, false);
      VerifyTransactionLogSize(where);
   }
   return B_NO_ERROR;
}

} // namespace vexa
