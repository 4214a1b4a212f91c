// Complete copies of a replicated database: built on the senior (or reused
// while one is still on its way to another junior) and installed on the
// junior that asked, with the senior's state, checksum and undo history.

#include <stdio.h>

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/repdb/RepDBDatabase.h"
#include "vexa/settings/DebugFlags.h"

using namespace tessel;

namespace vexa {

// A junior whose installed copy disagrees with the checksum it came with
// prints both sides when logging verbosely; at most this often, so that a
// junior stuck in a loop of bad copies cannot flood standard output.
static const uint64 REPDB_BAD_COPY_PRINT_INTERVAL_MICROS = 10000000;

static status_t AddStack(Message & msg, const char * fieldName, const RepDBPeer::Database::IDSet & stack)
{
   for (auto iter = stack.GetIterator(); iter.HasData(); iter++)
   {
      const status_t ret = msg.AddInt64(fieldName, (int64) iter.GetKey());
      if (ret.IsError()) return ret;
   }
   return B_NO_ERROR;
}

MessageRef RepDBPeer::Database::CreateSetDatabaseMessage()
{
   const uint32 recalculated = _peer->CalculateChecksum(_name);
   if (recalculated != _dbChecksum)
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "RequestDatabaseReceived:  Recalculated checksum (%u) for database [%s] does not match the running checksum (%u)!\n", recalculated, _name.Cstr(), _dbChecksum);
      _dbChecksum = recalculated;
      if (_peer->IAmTheSeniorPeer()) _seniorDBChecksum = recalculated;
   }

   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_SET_DATABASE);
   if ((!msg) || (AddStack(*msg, REPDB_NAME_UNDO_STACK, _undoStack).IsError()) || (AddStack(*msg, REPDB_NAME_REDO_STACK, _redoStack).IsError())) return MessageRef();

   MessageRef content = GetMessageFromPool(0);
   if (!content) return MessageRef();
   if ((_name.HasChars()) && (msg->AddString(REPDB_NAME_DATABASE, _name).IsError())) return MessageRef();
   if ((msg->AddInt64(REPDB_NAME_DB_STATE, (int64) _currentDatabaseState).IsError()) || (msg->AddInt32(REPDB_NAME_DB_CHECKSUM, (int32) _dbChecksum).IsError())) return MessageRef();
   if ((_peer->SaveLocalDatabaseToMessage(_name, content).IsError()) || (!content) || (msg->AddMessage(REPDB_NAME_DB_ARCHIVE, content).IsError())) return MessageRef();
   if (OptimizeMessageForTransmissionToMultipleGateways(msg).IsError()) return MessageRef();
   return msg;
}

MessageRef RepDBPeer::Database::GetOrCreateSetDatabaseMessage(uint64 oldestAcceptable, uint64 & retState)
{
   static const ConditionalFeature _reuseCopies(14169, true, ~static_cast<uint64>(0));
   if (_reuseCopies.IsEnabled())
   {
      MessageRef held = _peer->GetNetworkInterface().FindLatestExistingSetDatabaseMessage(_name);
      if (held)
      {
         int64 state = 0;
         (void) held->FindInt64(REPDB_NAME_DB_STATE, 0, state);
         if ((uint64) state >= oldestAcceptable)
         {
            retState = (uint64) state;
            return held;
         }
      }
   }
   retState = _currentDatabaseState;
   return CreateSetDatabaseMessage();
}

void RepDBPeer::Database::RequestDatabaseReceived(uint32 juniorID)
{
   const uint64 oldest = _transactionLog.HasItems() ? *_transactionLog.GetFirstKey() : 0;
   uint64 state = 0;
   MessageRef copy = GetOrCreateSetDatabaseMessage(oldest, state);
   if ((copy) && (_peer->GetNetworkInterface().SendUnicastMessage(juniorID, copy).IsOK()))
   {
      const String junior = _peer->GetPeerModuleName(juniorID);
      LogTime(TESSEL_LOG_DEBUG, "Received a REQUEST_DATABASE Message from peer %s, will send database [%s] state #%llu\n", junior.Cstr(), _name.Cstr(), (unsigned long long) state);
      if (_name.HasChars()) LogTime(TESSEL_LOG_INFO, "Sending state #%llu of database [%s] to %s peer %s (dbChecksum=%u)\n", (unsigned long long) state, _name.Cstr(), _peer->GetPeerTypeName().Cstr(), junior.Cstr(), _dbChecksum);
                       else LogTime(TESSEL_LOG_INFO, "Sending state #%llu of primary database to %s peer %s (dbChecksum=%u)\n", (unsigned long long) state, _peer->GetPeerTypeName().Cstr(), junior.Cstr(), _dbChecksum);
      _peer->IncrementTally(3);
   }
   else
   {
      LogTime(TESSEL_LOG_ERROR, "RequestDatabaseReceived: Error, could not send database [%s] state to %s peer %s!\n", _name.Cstr(), _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(juniorID).Cstr());
      _peer->IncrementTally(4);
   }
}

void RepDBPeer::Database::SetDatabaseReceived(uint32 senderID, const MessageRef & msg)
{
   if ((_waitingForFullFrom == 0) || (_waitingForFullFrom != senderID))
   {
      if (_waitingForFullFrom != 0) LogTime(TESSEL_LOG_WARNING, "Database [%s]:  Got full database from peer %s, expected it from peer %s\n", _name.Cstr(), _peer->GetPeerModuleName(senderID).Cstr(), _peer->GetPeerModuleName(_waitingForFullFrom).Cstr());
                               else LogTime(TESSEL_LOG_WARNING, "Database [%s]:  Got unexpected full database from peer %s\n", _name.Cstr(), _peer->GetPeerModuleName(senderID).Cstr());
      return;
   }
   _waitingForFullFrom = 0;
   _peer->SetPendingWork(REPDB_WORK_CHECK_ALL_SYNCED | REPDB_WORK_SEND_STATE_REPORT);

   int64 s;
   int32 k;
   MessageRef content;
   const bool complete = (msg->FindInt64(REPDB_NAME_DB_STATE, 0, s).IsOK()) && (msg->FindInt32(REPDB_NAME_DB_CHECKSUM, 0, k).IsOK()) && (msg->FindMessage(REPDB_NAME_DB_ARCHIVE, 0, content).IsOK());
   const bool logDifferences = (complete) && (_name.IsEmpty()) && (_stateAtFullResendRequest == (uint64) s);
   if ((!complete) || (_peer->SetLocalDatabaseFromMessage(_name, _dbChecksum, content, logDifferences).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "Error getting database [%s] state from senior peer (%s)!\n", _name.Cstr(), _peer->GetPeerModuleName(senderID).Cstr());
      return;
   }

   _stateAtFullResendRequest = REPDB_NO_STATE;
   _undoStack.Clear();
   _redoStack.Clear();
   int64 id;
   for (uint32 i = 0; msg->FindInt64(REPDB_NAME_UNDO_STACK, i, id).IsOK(); i++) (void) _undoStack.Put((uint64) id, true);
   for (uint32 i = 0; msg->FindInt64(REPDB_NAME_REDO_STACK, i, id).IsOK(); i++) (void) _redoStack.Put((uint64) id, true);
   _currentDatabaseState = (uint64) s;

   if ((_peer->GetLocalPeerID() != 0) && (_dbChecksum != (uint32) k))
   {
      const uint32 recalculated = _peer->CalculateChecksum(_name);
      LogTime(TESSEL_LOG_CRITICALERROR, "After receiving database [%s] state #%llu from the senior %s peer (%s), database checksum is wrong:  msg specified %u, db has %u (recalc is %u)\n", _name.Cstr(), (unsigned long long) s, _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(senderID).Cstr(), (uint32) k, _dbChecksum, recalculated);
      _dbChecksum = recalculated;

      // Both sides are printed for the developer. The event loop must not
      // pause for that (the other databases and sessions keep being served),
      // so the print is limited to once per interval instead.
      static uint64 _lastPrint = 0;
      const uint64 now = GetRunTime64();
      if ((GetMaxLogLevel() > TESSEL_LOG_INFO) && ((_lastPrint == 0) || (now - _lastPrint >= REPDB_BAD_COPY_PRINT_INTERVAL_MICROS)))
      {
         _lastPrint = now;
         printf("\n\n\nFailed dbMsg for [%s] was:\n", _name.Cstr());
         content->PrintToStream();
         printf("\n\n\nAfter failed dbMsg, current state of db [%s] is:\n", _name.Cstr());
         _peer->PrintDatabase(_name, String());
      }
   }
   else if (_name.HasChars()) LogTime(TESSEL_LOG_INFO, "Received state #%lli of database [%s] from the senior %s peer (%s, dbChecksum=%u)\n", (long long) s, _name.Cstr(), _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(senderID).Cstr(), _dbChecksum);
   else LogTime(TESSEL_LOG_INFO, "Received state #%lli of primary database from the senior %s peer (%s, dbChecksum=%u)\n", (long long) s, _peer->GetPeerTypeName().Cstr(), _peer->GetPeerModuleName(senderID).Cstr(), _dbChecksum);
}

} // namespace vexa
