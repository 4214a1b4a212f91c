#include "vexa/repdb/RepDBPeer.h"

#include <unistd.h>

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

using namespace tessel;

namespace vexa {

static const char * const _eventDescriptions[NUM_REPDB_EVENT_TALLIES] = {
   "Requested Full Database Resend",
   "Received Full Database Resend Request",
   "Received Inappropriate Full Database Resend Request",
   "Generated and Send Full Database to Peer",
   "Failed to Generate and Send Full Database to Peer",
   "Received Full Database From Senior Peer",
   "Received Full Database From Inappropriate Peer",
   "Received Transaction From Senior Peer",
   "Broadcast Transaction",
   "Unicast Transaction",
   "Sent Transaction-Resend Request",
   "Sent Transaction-Resend-Cancel Request",
   "Received Inappropriate Transaction-Resend Request",
   "Received Transaction-Resend Request",
   "Received Transaction-Cancel Request",
   "Reset Local Peer State",
   "Another Peer Came Online",
   "Another Peer Went Offline",
   "Became the Senior Peer",
   "Lost Senior-Peer Status",
   "Injected an update into the Database",
   "Injected a revert into the Database",
   "Injected an undo into the Database",
   "Injected a redo into the Database",
   "Enqueued a delayed Message",
   "Processed a delayed Message",
   "Maximum distance from current to desired DB State",
   "Reset this peer's Local Database to its Default State",
   "Successfully Transitioned the local DB Forward",
   "Successfully Transitioned the local DB Backward",
   "Failed to Transition the local DB Forward",
   "Failed to Transition the local DB Backward",
   "Successfully Updated the senior DB",
   "Failed to Updated the senior DB",
   "Successfully Reverted the senior DB",
   "Failed to Revert the senior DB",
   "Successfully Undid the senior DB",
   "Failed to Undo the senior DB",
   "Successfully Redid the senior DB",
   "Failed to Redo the senior DB",
   "Received a Database Injection Request",
   "Received a Database Delay Request",
   "Received a Database Revert Request",
   "Received a Database Undo Request",
   "Received a Database Redo Request",
   "Received an Inappropriate Database Injection Request",
   "Received an Inappropriate Database Delay Request",
   "Received an Inappropriate Database Revert Request",
   "Received an Inappropriate Database Undo Request",
   "Received an Inappropriate Database Redo Request",
   "Received an Inappropriate Transaction Broadcast",
   "Received a Batch Message",
   "Received an Unknown Message",
   "Broadcast the Transaction Log State",
   "Maximum Simultaneous Resend Requests On Order",
   "Protocol Event Counts Reset to Zero",
   "Transition Junior Forward Precondition Failed",
   "Transition Junior Forward Postcondition Failed",
   "Transition Junior Backward Precondition Failed",
   "Transition Junior Backward Postcondition Failed",
   "Maximum senior event processing time (millis)",
   "Maximum junior event processing time (millis)",
};

static const Hashtable<uint64, bool> & GetEmptyIDTable()
{
   static const Hashtable<uint64, bool> _empty;
   return _empty;
}

static void IdentityAssertion(int line, const char * text)
{
   LogTime(TESSEL_LOG_CRITICALERROR, "ASSERTION FAILED: (%s:%i) %s\n", "libs/libbrixcommon/src/repdb/RepDBPeer", line, text);
   (void) LogStackTrace(TESSEL_LOG_CRITICALERROR, 64);
   _exit(10);
}

RepDBPeer::RepDBPeer(const String & typeName, IDBNetworkInterface & transport, bool participating)
   : _localPeerInfo(participating ? GetLocalSerialNumber() : 0, GetLocalPortKey(), GetLocalModuleType(), GetLocalModuleName())
   , _transport(transport), _nextStateBroadcastTime(TIME_FOREVER), _transactionLogsChanged(false), _allSynchronized(false)
   , _pendingWork(0), _debugState(false), _debugJunior(false), _attached(false), _currentSeniorPeerID(0), _iAmSenior(false)
   , _forcedResyncOnTimeout(!IsDebugFlagEnabled("disable_forced_resync_on_timeout")), _lastMultipleSeniorWarningTime(0)
   , _delayUntil(0), _typeName(typeName), _batchDepth(0)
{
   _transport.SetSendHeartbeats(participating);
   for (uint64 & t : _tallies) t = 0;

   if (GetLocalSerialNumber() == 0)                  IdentityAssertion(__LINE__, "RepDBPeer: Local serial number is not known!");
   if (GetLocalModuleType() == 0)                    IdentityAssertion(__LINE__, "RepDBPeer: Local module type is not known!");
   if (GetLocalSystemType() == SYSTEM_TYPE_UNKNOWN)  IdentityAssertion(__LINE__, "RepDBPeer: Local system type is not known!");
   if (GetLocalSystemName().IsEmpty())               IdentityAssertion(__LINE__, "RepDBPeer: Local system name is not known!");
   if (GetLocalModuleName().IsEmpty())               IdentityAssertion(__LINE__, "RepDBPeer: Local module name is not known!");
   if (!IsLocalPerModulePortBankAllocated())         IdentityAssertion(__LINE__, "RepDBPeer: Local ports bank not allocated!");
}

RepDBPeer::~RepDBPeer()
{
   // empty
}

status_t RepDBPeer::PutDatabase(const String & name, uint32 maxLogBytes, uint32 encoding)
{
   if (_databases.ContainsKey(name)) return B_BAD_ARGUMENT;
   DatabaseRef db(new (std::nothrow) Database(this, name, maxLogBytes, encoding));
   if (!db) TRETURN_OUT_OF_MEMORY;
   if (_databases.Put(name, db).IsError()) TRETURN_OUT_OF_MEMORY;
   const status_t ret = db->ReadyToRun();
   if (ret.IsError()) (void) _databases.Remove(name);
   return ret;
}

RepDBPeer::Database * RepDBPeer::GetDatabase(const String & name) const
{
   const DatabaseRef * db = _databases.Get(name);
   return db ? db->GetObjectPointer() : nullptr;
}

bool RepDBPeer::AreAllDatabasesSynchronized() const
{
   if (IAmTheSeniorPeer()) return true;
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
      if (iter.GetValue()->_currentDatabaseState != iter.GetValue()->_seniorDatabaseState) return false;
   return true;
}

bool RepDBPeer::IsDatabaseSynchronized(const String & name) const
{
   if (IAmTheSeniorPeer()) return true;
   const Database * db = GetDatabase(name);
   return (db) && (db->_currentDatabaseState == db->_seniorDatabaseState);
}

uint64 RepDBPeer::GetCurrentDatabaseStateID(const String & name) const
{
   const Database * db = GetDatabase(name);
   return db ? db->_currentDatabaseState : REPDB_NO_STATE;
}

uint64 RepDBPeer::GetSeniorDatabaseStateID(const String & name) const
{
   const Database * db = GetDatabase(name);
   return db ? db->_seniorDatabaseState : REPDB_NO_STATE;
}

const Hashtable<uint64, bool> & RepDBPeer::GetUndoStack(const String & name) const
{
   const Database * db = GetDatabase(name);
   return db ? db->_undoStack : GetEmptyIDTable();
}

const Hashtable<uint64, bool> & RepDBPeer::GetRedoStack(const String & name) const
{
   const Database * db = GetDatabase(name);
   return db ? db->_redoStack : GetEmptyIDTable();
}

status_t RepDBPeer::GetTransactionInfo(const String & name, uint64 transactionID, const String * & retLabel, const String * & retClientID, uint64 & retCreationTime) const
{
   const Database * db = GetDatabase(name);
   const RepDBTransaction * t = db ? db->GetTransaction(transactionID) : nullptr;
   if (t == nullptr) return B_DATA_NOT_FOUND;
   retLabel        = &t->_label;
   retClientID     = &t->_clientID;
   retCreationTime = t->_creationDate;
   return B_NO_ERROR;
}

void RepDBPeer::SendUnicastMessageToAllPeers(bool includeSelf, const MessageRef & msg)
{
   if (!msg) return;
   (void) OptimizeMessageForTransmissionToMultipleGateways(msg);
   for (auto iter = _peers.GetIterator(); iter.HasData(); iter++)
      if ((includeSelf) || (iter.GetKey() != _localPeerInfo._peerID)) (void) _transport.SendUnicastMessage(iter.GetKey(), msg);
}

String RepDBPeer::GetPeerModuleName(uint32 peerID) const
{
   static const bool _showSerials = IsDebugFlagEnabled("show_peer_serial_numbers");
   const String * name = _transport.GetPeerModuleName(peerID);
   if ((name) && (!_showSerials)) return *name;
   return String("%1 (#%2)").Arg(name ? *name : String("(unknown)")).Arg(SerialNumberToString(peerID));
}

MessageRef RepDBPeer::GetPeersInfoMessage() const
{
   MessageRef ret = GetMessageFromPool(REPDB_PEERS_INFO);
   if (!ret) return ret;
   for (auto iter = _peers.GetIterator(); iter.HasData(); iter++)
   {
      const String * host = _transport.GetPeerHostName(iter.GetKey());
      if (host == nullptr) continue;
      const NeighborInfo & ni = *iter.GetValue();
      MessageRef sub = GetMessageFromPool(0);
      if ((sub) && (sub->AddInt32("ser", (int32) ni._peerID).IsOK()) && (sub->AddInt32("por", (int32) ni._portKey).IsOK())
          && (sub->AddString("sna", GetLocalSystemName()).IsOK()) && (sub->AddString("mna", ni._moduleName).IsOK())
          && (sub->AddString("hna", *host).IsOK())) (void) ret->AddMessage("pin", sub);
   }
   return ret;
}

bool RepDBPeer::IAmTheSeniorPeer() const
{
   return (_attached) && (_localPeerInfo._peerID != 0) && (_peers.HasItems()) && (*_peers.GetFirstKey() == _localPeerInfo._peerID);
}

bool RepDBPeer::IAmTheMostSeniorPeerOnThisHost() const
{
   if ((!_attached) || (_localPeerInfo._peerID == 0)) return false;
   if (_peers.GetNumItems() < 2) return true;
   const String localHost = GetLocalHostName();
   for (auto iter = _peers.GetIterator(); iter.HasData(); iter++)
   {
      if (iter.GetKey() == _localPeerInfo._peerID) return true;
      const String * host = _transport.GetPeerHostName(iter.GetKey());
      if ((host) && (*host == localHost)) return false;
   }
   return true;
}

const char * RepDBPeer::GetEventDescription(uint32 index) const
{
   return (index < NUM_REPDB_EVENT_TALLIES) ? _eventDescriptions[index] : "Unknown Event Code!";
}

void RepDBPeer::ClearEventTallies()
{
   _tallies[REPDB_TALLY_TALLIES_CLEARED]++;
   for (uint32 i = 0; i < NUM_REPDB_EVENT_TALLIES; i++) if (i != REPDB_TALLY_TALLIES_CLEARED) _tallies[i] = 0;
}

void RepDBPeer::SetPendingWork(uint32 bits)
{
   if ((_pendingWork == 0) && (bits != 0)) InvalidatePulseTime();
   _pendingWork |= bits;
}

void RepDBPeer::FlushTransactionLogsChanged(bool force)
{
   if ((!force) && (!_transactionLogsChanged)) return;
   _transactionLogsChanged = false;
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
   {
      Database & db = *iter.GetValue();
      if ((force) || (db._transactionLogChanged))
      {
         db._transactionLogChanged = false;
         TransactionLogChanged(db._name);
      }
   }
}

status_t RepDBPeer::MaybeEnqueueDelayedMessage(uint32 peerID, const MessageRef & msg)
{
   if (_delayUntil == 0) return B_ERROR;
   if (_delayedMessages.AddTail(DelayedMessageRef(peerID, msg)) == nullptr) return B_OUT_OF_MEMORY;
   IncrementTally(REPDB_TALLY_DELAYED_ENQUEUED);
   return B_NO_ERROR;
}

bool RepDBPeer::IsReplicationEnabled() const
{
   return GetLocalSystemType() != SYSTEM_TYPE_SKELETON;
}

status_t RepDBPeer::AttachToSystemCompleted()
{
   _attached = true;
   UpdateCurrentSeniorPeer();
   return B_NO_ERROR;
}

void RepDBPeer::MessageReceivedFromPeer(uint32 peerID, const MessageRef & msg)
{
   if (!msg) return;
   switch (msg->what)
   {
      case REPDB_COMMAND_BATCH:
      {
         IncrementTally(REPDB_TALLY_BATCH_RECEIVED);
         MessageRef sub;
         for (uint32 i = 0; msg->FindMessage(REPDB_NAME_PAYLOAD, i, sub).IsOK(); i++) MessageReceivedFromPeer(peerID, sub);
      }
      break;

      case REPDB_COMMAND_STATE_REPORT:
         if (IAmTheSeniorPeer())
         {
            NeighborInfoRef * ni = _peers.Get(peerID);
            if ((ni) && (*ni))
            {
               (*ni)->_stateReport = msg;
               SetPendingWork(REPDB_WORK_CHECK_JUNIOR_SYNC);
            }
         }
      break;

      case REPDB_COMMAND_TEXT_COMMAND:
      {
         String text;
         for (uint32 i = 0; msg->FindString(REPDB_NAME_TEXT, i, text).IsOK(); i++)
         {
            // Another peer may ask for diagnostics only: nothing it sends
            // changes this process, its databases or its host.
            if ((peerID != GetLocalPeerID()) && (!IsReplicationDiagnosticCommand(text)))
            {
               LogTime(TESSEL_LOG_WARNING, "Refusing command [%s] from peer %s: only diagnostic commands are taken from other peers.\n", text.Cstr(), GetPeerModuleName(peerID).Cstr());
               continue;
            }
            (void) _transport.TextCommandReceived(text);
         }
      }
      break;

      case REPDB_COMMAND_SENIOR_UPDATE_COMPLETE: case REPDB_COMMAND_JUNIOR_UPDATES_COMPLETE:
      {
         String dbName;
         (void) msg->FindString(REPDB_NAME_DATABASE, 0, dbName);
         int32 tag;
         if (msg->FindInt32(REPDB_NAME_TAG, 0, tag).IsOK())
         {
            if (msg->what == REPDB_COMMAND_SENIOR_UPDATE_COMPLETE) SeniorUpdateCompleteNotificationReceived(dbName, (uint32) tag);
                                                              else JuniorUpdatesCompleteNotificationReceived(dbName, (uint32) tag);
         }
      }
      break;

      case REPDB_COMMAND_UPDATE_REQUEST:
         if (HandleUpdateRequest(peerID, msg)) return;   // held for a delay: no final step
      break;

      case REPDB_COMMAND_DELAY_REQUEST:
         if (HandleDelayRequest(peerID, msg)) return;
      break;

      case REPDB_COMMAND_UPDATE_BROADCAST: HandleUpdateBroadcast(peerID, msg); break;

      case REPDB_COMMAND_REQUEST_TRANSACTIONS:
      {
         String dbName;
         Database * db = FindDatabaseFor(*msg, dbName, "REPDB_COMMAND_REQUEST_TRANSACTIONS:  Unknown database name [%s]\n");
         if (!IAmTheSeniorPeer())
         {
            IncrementTally(12);
            LogTime(TESSEL_LOG_WARNING, "Received a REQUEST_TRANSACTIONS Message from %s, even though this peer is not the senior %s peer!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
         }
         if (db) db->RequestTransactionsReceived(peerID, msg);
      }
      break;

      case REPDB_COMMAND_REQUEST_DATABASE:
      {
         IncrementTally(1);
         String dbName;
         Database * db = FindDatabaseFor(*msg, dbName, "REPDB_COMMAND_REQUEST_DATABASE:  Unknown database [%s]\n");
         if (!IAmTheSeniorPeer())
         {
            IncrementTally(2);
            LogTime(TESSEL_LOG_WARNING, "Received a REQUEST_DATABASE Message from peer %s, even though this peer is not the senior %s peer!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
         }
         if (db) db->RequestDatabaseReceived(peerID);
      }
      break;

      case REPDB_COMMAND_SET_DATABASE: HandleSetDatabase(peerID, msg); break;

      case REPDB_COMMAND_REVERT_REQUEST:
         if (HandleRevertRequest(peerID, msg)) return;
      break;

      case REPDB_COMMAND_UNDO_REQUEST: case REPDB_COMMAND_REDO_REQUEST:
         if (HandleUndoRedoRequest(peerID, msg, msg->what == REPDB_COMMAND_REDO_REQUEST)) return;
      break;

      default:
         IncrementTally(REPDB_TALLY_UNKNOWN_MESSAGE);
         LogTime(TESSEL_LOG_WARNING, "Received Unknown Message type %u from %s!\n", msg->what, GetPeerModuleName(peerID).Cstr());
         msg->PrintToStream();
      break;
   }
   if (!IAmTheSeniorPeer()) (void) TransitionJuniorDatabasesTowardsSeniorState();
   FlushTransactionLogsChanged(false);
}

RepDBPeer::Database * RepDBPeer::FindDatabaseFor(const Message & msg, String & retName, const char * unknownFormat) const
{
   retName.Clear();
   (void) msg.FindString(REPDB_NAME_DATABASE, 0, retName);
   Database * db = GetDatabase(retName);
   if ((db == nullptr) && (unknownFormat) && (_localPeerInfo._peerID != 0)) LogTime(TESSEL_LOG_ERROR, unknownFormat, retName.Cstr());
   return db;
}

bool RepDBPeer::IsSeniorKnown() const
{
   return (_attached) && (_peers.HasItems()) && (*_peers.GetFirstValue());
}

void RepDBPeer::HandleUpdateBroadcast(uint32 peerID, const MessageRef & msg)
{
   if (!IsSeniorKnown())
   {
      LogTime(TESSEL_LOG_TRACE, "Received a UPDATE_BROADCAST Message from peer %s, but I do not know who the senior %s peer is!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
      IncrementTally(50);
      return;
   }
   const uint32 senior = *_peers.GetFirstKey();
   if (peerID != senior)
   {
      IncrementTally(50);
      const uint64 now = GetRunTime64();
      if ((_lastMultipleSeniorWarningTime == 0) || (now - _lastMultipleSeniorWarningTime >= 5000000))
      {
         LogTime(TESSEL_LOG_WARNING, "Received a UPDATE_BROADCAST Message from %s, but the senior %s peer is %s.  Multiple senior %s peers may be present!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr(), GetPeerModuleName(senior).Cstr(), _typeName.Cstr());
         _lastMultipleSeniorWarningTime = now;
      }
      return;
   }
   if (senior == _localPeerInfo._peerID)
   {
      LogTime(TESSEL_LOG_ERROR, "Received a UPDATE_BROADCAST Message from senior peer %s, aka this peer!\n", GetPeerModuleName(peerID).Cstr());
      return;
   }

   const uint64 now = GetRunTime64();
   for (MessageFieldNameIterator fields(*msg, B_MESSAGE_TYPE); fields.HasData(); fields++)
   {
      const String & name = fields.GetFieldName();
      Database * db = GetDatabase(name);
      if (db == nullptr)
      {
         if (_localPeerInfo._peerID != 0) LogTime(TESSEL_LOG_ERROR, "REPDB_COMMAND_UPDATE_BROADCAST:  Unknown database name [%s]\n", name.Cstr());
         continue;
      }
      if (!db->_synchronizationEnabled) continue;
      MessageRef sub;
      for (uint32 i = 0; msg->FindMessage(name, i, sub).IsOK(); i++) (void) db->UpdateBroadcastReceived(peerID, sub);
      db->CheckSynchronizationWarning(now);
   }
}

void RepDBPeer::HandleSetDatabase(uint32 peerID, const MessageRef & msg)
{
   if (!IsSeniorKnown())
   {
      IncrementTally(6);
      LogTime(TESSEL_LOG_WARNING, "Received a SET_DATABASE Message from peer %s, but I do not know who the senior %s peer is!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
      return;
   }
   if (IAmTheSeniorPeer())
   {
      IncrementTally(6);
      LogTime(TESSEL_LOG_WARNING, "Received a SET_DATABASE Message from %s, but this peer is the senior %s peer!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
      return;
   }
   const uint32 senior = *_peers.GetFirstKey();
   LogTime(TESSEL_LOG_DEBUG, "Received SET_DATABASE from %s (senior peer is %s)\n", GetPeerModuleName(peerID).Cstr(), GetPeerModuleName(senior).Cstr());
   if (peerID != senior)
   {
      IncrementTally(6);
      LogTime(TESSEL_LOG_WARNING, "Received a SET_DATABASE Message from %s, but the senior %s peer is %s!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr(), GetPeerModuleName(senior).Cstr());
      return;
   }
   IncrementTally(5);
   String dbName;
   Database * db = FindDatabaseFor(*msg, dbName, "REPDB_COMMAND_SET_DATABASE:  Unknown database [%s]\n");
   if ((db) && (db->_synchronizationEnabled)) db->SetDatabaseReceived(peerID, msg);
}

bool RepDBPeer::HandleRevertRequest(uint32 peerID, const MessageRef & msg)
{
   bool held = false;
   String dbName;
   Database * db = AdmitSeniorRequest(peerID, msg, "REVERT_REQUEST", 47, 42, held, dbName);
   if (db == nullptr) return held;
   String cid;
   (void) msg->FindString(REPDB_NAME_CLIENT_ID, 0, cid);
   int32 tag[4] = {0, 0, 0, 0};
   for (uint32 i = 0; i < 4; i++) (void) msg->FindInt32(REPDB_NAME_TAG, i, tag[i]);
   if (db->HandleSeniorRevertRequest(cid, peerID, (uint32) tag[0], (uint32) tag[3], (uint32) tag[1], tag[2]).IsOK()) IncrementTally(34);
   else
   {
      IncrementTally(35);
      LogTime(TESSEL_LOG_ERROR, "Senior peer rejected REPDB_COMMAND_REVERT_REQUEST from %s (db=[%s] newTagID=%u clientID=[%s] targTag=%u targPeer=%s delta=%i\n", GetPeerModuleName(peerID).Cstr(), dbName.Cstr(), (uint32) tag[0], cid.Cstr(), (uint32) tag[1], GetPeerModuleName((uint32) tag[3]).Cstr(), tag[2]);
   }
   return false;
}

bool RepDBPeer::HandleUndoRedoRequest(uint32 peerID, const MessageRef & msg, bool isRedo)
{
   const char * which = isRedo ? "REDO" : "UNDO";
   bool held = false;
   String dbName;
   Database * db = AdmitSeniorRequest(peerID, msg, which, isRedo ? 49 : 48, -1, held, dbName);
   if (db == nullptr) return held;
   String cid;
   (void) msg->FindString(REPDB_NAME_CLIENT_ID, 0, cid);
   int32 tag = 0;
   (void) msg->FindInt32(REPDB_NAME_TAG, 0, tag);
   int64 tid = -1;
   (void) msg->FindInt64(REPDB_NAME_TRANSACTION_ID, 0, tid);
   if (db->HandleSeniorUndoRedoRequest(cid, peerID, (uint32) tag, (uint64) tid, isRedo).IsOK()) IncrementTally(isRedo ? 38 : 36);
   else
   {
      IncrementTally(isRedo ? 39 : 37);
      LogTime(TESSEL_LOG_ERROR, "Senior peer rejected REPDB_COMMAND_%s_REQUEST from %s (db=[%s] newTagID=%u clientID=[%s]\n", which, GetPeerModuleName(peerID).Cstr(), dbName.Cstr(), (uint32) tag, cid.Cstr());
   }
   return false;
}

status_t RepDBPeer::TransitionJuniorDatabasesTowardsSeniorState()
{
   status_t ret;
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
   {
      Database & db = *iter.GetValue();
      if ((db._synchronizationEnabled) && (db.TransitionJuniorDatabaseTowardsSeniorState().IsError())) ret = B_ERROR;
   }
   return ret;
}

status_t RepDBPeer::ForceResyncToSeniorPeer(const String & name)
{
   if (IAmTheSeniorPeer()) return B_BAD_OBJECT;
   Database * db = GetDatabase(name);
   if (db == nullptr) return B_DATA_NOT_FOUND;
   db->ForceResyncToSeniorPeer();
   IncrementTally(15);
   SetPendingWork(REPDB_WORK_CHECK_ALL_SYNCED);
   return B_NO_ERROR;
}

status_t RepDBPeer::ForceResyncToSeniorPeer()
{
   if (IAmTheSeniorPeer()) return B_BAD_OBJECT;
   status_t ret;
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) if (ForceResyncToSeniorPeer(iter.GetKey()).IsError()) ret = B_ERROR;
   return ret;
}

status_t RepDBPeer::SetJuniorTransitionsEnabled(const String & name, bool enabled)
{
   Database * db = GetDatabase(name);
   if (db == nullptr) return B_DATA_NOT_FOUND;
   const bool wasEnabled = db->_juniorTransitionsEnabled;
   db->_juniorTransitionsEnabled = enabled;
   if ((enabled) && (!wasEnabled)) (void) db->TransitionJuniorDatabaseTowardsSeniorState();
   return B_NO_ERROR;
}

bool RepDBPeer::GetJuniorTransitionsEnabled(const String & name) const
{
   const Database * db = GetDatabase(name);
   return (db) && (db->_juniorTransitionsEnabled);
}

// The common front of the requests only the senior handles: a non-senior
// refuses them (warning and tally), a delay holds them, an unknown database
// drops them, an update barrier queues them. Returns the database to act on,
// or null; (retHeld) tells whether the request was held for a delay.
RepDBPeer::Database * RepDBPeer::AdmitSeniorRequest(uint32 peerID, const MessageRef & msg, const char * requestName, uint32 refusedTally, int32 receivedTally, bool & retHeld, String & retDbName)
{
   retHeld = false;
   if (!IAmTheSeniorPeer())
   {
      LogTime(TESSEL_LOG_WARNING, "Received a %s Message from %s, even though this peer is not the senior %s peer!\n", requestName, GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
      IncrementTally(refusedTally);
      return nullptr;
   }
   if (MaybeEnqueueDelayedMessage(peerID, msg).IsOK())
   {
      retHeld = true;
      return nullptr;
   }
   if (receivedTally >= 0) IncrementTally((uint32) receivedTally);
   Database * db = FindDatabaseFor(*msg, retDbName, nullptr);
   if ((db) && (db->_updateBarrier))
   {
      if (db->EnqueueBehindBarrier(peerID, msg).IsError()) TWARN_OUT_OF_MEMORY;
      return nullptr;
   }
   return db;
}

bool RepDBPeer::HandleUpdateRequest(uint32 peerID, const MessageRef & msg)
{
   bool held = false;
   String dbName;
   Database * db = AdmitSeniorRequest(peerID, msg, "UPDATE_REQUEST", 45, 40, held, dbName);
   if (db == nullptr) return held;

   // A former senior hands on the requests it held with their original
   // sender; only a member of the peer set may speak for another.
   uint32 originPeerID = peerID;
   int32 opi;
   if ((msg->FindInt32(REPDB_NAME_ORIGIN_PEER, 0, opi).IsOK()) && (_peers.ContainsKey(peerID)) && (peerID != _localPeerInfo._peerID)) originPeerID = (uint32) opi;

   String cid, lab;
   (void) msg->FindString(REPDB_NAME_CLIENT_ID, 0, cid);
   (void) msg->FindString(REPDB_NAME_LABEL, 0, lab);
   int32 flg = 0;
   (void) msg->FindInt32(REPDB_NAME_FLAGS, 0, flg);
   int32 tag;
   MessageRef pay;
   const bool hasTag = msg->FindInt32(REPDB_NAME_TAG, 0, tag).IsOK();
   const bool hasPay = msg->FindMessage(REPDB_NAME_PAYLOAD, 0, pay).IsOK();
   if ((hasTag) && (hasPay) && (db->HandleSeniorInjectionRequest(pay, cid, lab, originPeerID, (uint32) tag, (uint32) flg).IsOK())) IncrementTally(32);
   else
   {
      IncrementTally(33);
      LogTime(TESSEL_LOG_ERROR, "Senior peer rejected REPDB_COMMAND_UPDATE_REQUEST from %s (db=[%s] tagID=%u clientID=[%s] label=[%s] msgWhat=%u)\n", GetPeerModuleName(originPeerID).Cstr(), dbName.Cstr(), hasTag ? (uint32) tag : 666, cid.Cstr(), lab.Cstr(), hasPay ? pay->what : 666);
   }
   return false;
}

bool RepDBPeer::HandleDelayRequest(uint32 peerID, const MessageRef & msg)
{
   if (!IAmTheSeniorPeer())
   {
      LogTime(TESSEL_LOG_WARNING, "Received a DELAY_REQUEST Message from %s, even though this peer is not the senior %s peer!\n", GetPeerModuleName(peerID).Cstr(), _typeName.Cstr());
      IncrementTally(46);
      return false;
   }
   if (MaybeEnqueueDelayedMessage(peerID, msg).IsOK()) return true;
   IncrementTally(41);
   int64 us = 0;
   (void) msg->FindInt64(REPDB_NAME_DELAY_MICROS, 0, us);
   LogTime(TESSEL_LOG_DEBUG, "Received a DELAY_REQUEST Message from %s.  Delay is %llu microseconds.\n", GetPeerModuleName(peerID).Cstr(), (unsigned long long) us);
   _delayUntil = ((_delayUntil != 0) ? _delayUntil : GetRunTime64()) + (uint64) us;
   InvalidatePulseTime();
   return false;
}

uint32 RepDBPeer::UploadDatabaseUpdateMessage(const String & dbName, const MessageRef & payload, const String & clientID, const String & label, uint32 flags)
{
   Database * db = GetDatabase(dbName);
   return db ? db->UploadDatabaseUpdateMessage(payload, clientID, label, flags) : 0xFFFFFFFF;
}

status_t RepDBPeer::UploadDatabaseProcessingDelay(uint64 micros)
{
   if ((!_attached) || (_peers.IsEmpty())) return B_BAD_OBJECT;
   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_DELAY_REQUEST);
   if (!msg) return B_OUT_OF_MEMORY;
   status_t ret;
   if ((ret = msg->AddInt64(REPDB_NAME_DELAY_MICROS, (int64) micros)).IsError()) return ret;
   return _transport.SendUnicastMessage(*_peers.GetFirstKey(), msg);
}

status_t RepDBPeer::SendCompletionNotificationMessageToOriginatingPeer(uint32 peerID, uint32 whatCode, const String & dbName, uint32 tag)
{
   MessageRef msg = GetMessageFromPool(whatCode);
   if (!msg) return B_OUT_OF_MEMORY;
   status_t ret;
   if ((ret = msg->AddInt32(REPDB_NAME_TAG, (int32) tag)).IsError()) return ret;
   if ((dbName.HasChars()) && ((ret = msg->AddString(REPDB_NAME_DATABASE, dbName)).IsError())) return ret;
   return _transport.SendUnicastMessage(peerID, msg);
}

int RepDBPeer::ComparePeers(uint32 a, uint32 b) const
{
   int32 ia = -1, ib = -1;
   for (uint32 i = 0; i < _lastPeersOrdering.GetNumItems(); i++)
   {
      if ((ia < 0) && (_lastPeersOrdering[i] == a)) ia = (int32) i;
      if ((ib < 0) && (_lastPeersOrdering[i] == b)) ib = (int32) i;
   }
   if ((ia >= 0) != (ib >= 0)) return (ia >= 0) ? -1 : 1;
   if (ia >= 0) return (ia < ib) ? -1 : ((ia > ib) ? 1 : 0);
   return (a < b) ? -1 : ((a > b) ? 1 : 0);
}


namespace {
struct PeerOrderComparator
{
   int Compare(const uint32 & a, const uint32 & b, void * cookie) const {return static_cast<const RepDBPeer *>(cookie)->ComparePeers(a, b);}
};
} // namespace

void RepDBPeer::SortPeerTable()
{
   _peers.SortByKey(PeerOrderComparator(), this);
}

void RepDBPeer::PeerOnlineStatusChanged(uint32 peerID, bool isOnline, const String & peerName, uint32 portKey, uint32 moduleType)
{
   LogTime(TESSEL_LOG_DEBUG, "%s peer Online Status changed:  peerID=%s status=%s peerName=[%s] portKey=%s\n", _typeName.Cstr(), GetPeerModuleName(peerID).Cstr(), isOnline ? "Online" : "OFFLINE", peerName.Cstr(), PortKeyToString(portKey).Cstr());
   if (isOnline)
   {
      NeighborInfoRef ni(new (std::nothrow) NeighborInfo(peerID, portKey, moduleType, peerName));
      if (!ni) TWARN_OUT_OF_MEMORY;
      else
      {
         const NeighborInfoRef * old = _peers.Get(peerID);
         const bool isNew = !((old) && (*old) && ((*old)->_portKey == portKey));
         if (_peers.Put(peerID, ni).IsError()) TWARN_OUT_OF_MEMORY;
         else
         {
            SortPeerTable();
            if (isNew)
            {
               IncrementTally(REPDB_TALLY_ANOTHER_PEER_ONLINE);
               if (IAmTheSeniorPeer()) LogTime(TESSEL_LOG_WARNING, "%s peer %s (#%s) has come online.\n", _typeName.Cstr(), peerName.Cstr(), SerialNumberToString(peerID).Cstr());
            }
         }
      }
   }
   else
   {
      (void) _peers.Remove(peerID);
      for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) iter.GetValue()->ForgetPendingResendsOf(peerID);
      IncrementTally(REPDB_TALLY_ANOTHER_PEER_OFFLINE);
      if (IAmTheSeniorPeer()) LogTime(TESSEL_LOG_CRITICALERROR, "%s peer %s (#%s) has gone OFFLINE.\n", _typeName.Cstr(), peerName.Cstr(), SerialNumberToString(peerID).Cstr());
   }
   DoPostPeerOrderingChecks();
}

void RepDBPeer::PeersOrderingChanged(const Queue<uint32> & order)
{
   _lastPeersOrdering = order;
   SortPeerTable();
   DoPostPeerOrderingChecks();
}

void RepDBPeer::DoPostPeerOrderingChecks()
{
   UpdateCurrentSeniorPeer();
   if (GetMaxLogLevel() >= TESSEL_LOG_DEBUG)
   {
      LogTime(TESSEL_LOG_DEBUG, "The pecking order is now:\n");
      uint32 pos = 0;
      for (auto iter = _peers.GetIterator(); iter.HasData(); iter++) LogTime(TESSEL_LOG_DEBUG, "   %u.  Name=[%s] %s\n", pos++, iter.GetValue()->_moduleName.Cstr(), GetPeerModuleName(iter.GetKey()).Cstr());
   }
   if (IAmTheSeniorPeer()) SetPendingWork(REPDB_WORK_CHECK_JUNIOR_SYNC);
   PeersOrderingUpdated();
}

void RepDBPeer::UpdateCurrentSeniorPeer()
{
   uint32 newSenior = 0;
   if ((_attached) && (_peers.HasItems()) && (*_peers.GetFirstValue())) newSenior = *_peers.GetFirstKey();

   const uint32 oldSenior = _currentSeniorPeerID;
   const bool seniorChanged = (newSenior != oldSenior);
   if (seniorChanged) _currentSeniorPeerID = newSenior;

   // Decide our own role before the databases react, so that they see the
   // new role when they take over the senior state.
   const bool iAmSenior = IAmTheSeniorPeer();
   const bool roleChanged = (iAmSenior != _iAmSenior);
   if (roleChanged) _iAmSenior = iAmSenior;

   if (seniorChanged)
   {
      LogTime(TESSEL_LOG_DEBUG, "The new senior peer is %s\n", GetPeerModuleName(newSenior).Cstr());
      SeniorPeerChanged(oldSenior, newSenior);
      for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) iter.GetValue()->SeniorPeerChanged(oldSenior, newSenior);
      SetPendingWork(REPDB_WORK_SEND_STATE_REPORT | REPDB_WORK_CHECK_ALL_SYNCED);
   }

   if (roleChanged)
   {
      if (iAmSenior)
      {
         if (IsReplicationEnabled()) _nextStateBroadcastTime = 0;
         LogTime(TESSEL_LOG_INFO, "This process has become the senior %s peer\n", _typeName.Cstr());
         IncrementTally(REPDB_TALLY_BECAME_SENIOR);
         SetPendingWork(REPDB_WORK_CHECK_JUNIOR_SYNC);
      }
      else
      {
         _nextStateBroadcastTime = TIME_FOREVER;
         LogTime(TESSEL_LOG_WARNING, "This process is no longer the senior %s peer\n", _typeName.Cstr());
         IncrementTally(REPDB_TALLY_LOST_SENIOR);
         for (auto iter = _peers.GetIterator(); iter.HasData(); iter++) if (iter.GetValue()) iter.GetValue()->_stateReport.Reset();
         for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) iter.GetValue()->SeniorRoleLost(newSenior);
      }
      MySeniorPeerStatusChanged();
      FlushTransactionLogsChanged(true);
      InvalidatePulseTime();
      _transport.LocalSeniorPeerStatusChanged();
      SetPendingWork(REPDB_WORK_CHECK_ALL_SYNCED);
   }
}

void RepDBPeer::UnicastSessionWasDisconnected(uint32 peerID)
{
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) iter.GetValue()->UnicastSessionWasDisconnected(peerID);
}

void RepDBPeer::BatchEnds()
{
   PushSubscriptionMessages();
}

void RepDBPeer::PrintDoMessage(const String & dbName, const Message & doMessage) const
{
   (void) dbName;
   doMessage.PrintToStream();
}

uint64 RepDBPeer::GetPulseTime(const PulseNode::PulseArgs & args)
{
   if (_pendingWork != 0) return 0;
   uint64 ret = StorageReflectSession::GetPulseTime(args);
   for (uint32 i = 0; i < _scheduledTextCommands.GetNumItems(); i++) if (_scheduledTextCommands[i]._runTime < ret) ret = _scheduledTextCommands[i]._runTime;
   if ((_delayUntil != 0) && (_delayUntil < ret)) ret = _delayUntil;
   if (_nextStateBroadcastTime < ret) ret = _nextStateBroadcastTime;
   if (IAmTheSeniorPeer()) for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) {const uint64 d = iter.GetValue()->GetBarrierDeadline(); if (d < ret) ret = d;}
   return ret;
}

void RepDBPeer::Pulse(const PulseNode::PulseArgs & args)
{
   const uint64 now = args.GetCallbackTime();

   if ((_delayUntil != 0) && (now >= _delayUntil)) _delayUntil = 0;
   if (_delayedMessages.HasItems())
   {
      Queue<DelayedMessageRef> held;
      held.SwapContents(_delayedMessages);
      while (held.HasItems())
      {
         DelayedMessageRef d;
         (void) held.RemoveHead(d);
         IncrementTally(REPDB_TALLY_DELAYED_PROCESSED);
         MessageReceivedFromPeer(d._peerID, d._msg);
      }
   }

   for (int32 i = (int32) _scheduledTextCommands.GetNumItems() - 1; i >= 0; i--)
   {
      if (_scheduledTextCommands[i]._runTime <= now)
      {
         const String text = _scheduledTextCommands[i]._text;
         (void) _scheduledTextCommands.RemoveItemAt(i);
         (void) TextCommandReceived(text);
      }
   }

   const uint32 work = _pendingWork;
   _pendingWork = 0;

   BeginBatch();
   StorageReflectSession::Pulse(args);
   if (IAmTheSeniorPeer())
   {
      if (now >= _nextStateBroadcastTime)
      {
         if (IsReplicationEnabled())
         {
            BroadcastStateData();
            _nextStateBroadcastTime = now + REPDB_STATE_BROADCAST_INTERVAL_MICROS;
         }
         else _nextStateBroadcastTime = TIME_FOREVER;
      }
      for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
      {
         Database & db = *iter.GetValue();
         if ((work & REPDB_WORK_CHECK_JUNIOR_SYNC) || (now >= db.GetBarrierDeadline())) db.CheckJuniorSyncStuff(now);
      }
   }
   else
   {
      _nextStateBroadcastTime = TIME_FOREVER;
      if (work & REPDB_WORK_JUNIOR_PULSE) for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) iter.GetValue()->JuniorPulse();
      if (work & REPDB_WORK_SEND_STATE_REPORT) SendStateReportToSenior();
   }
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++) iter.GetValue()->DoResends();

   if (work & REPDB_WORK_CHECK_ALL_SYNCED)
   {
      const bool all = AreAllDatabasesSynchronized();
      if (all != _allSynchronized)
      {
         _allSynchronized = all;
         DatabasesSynchronizationStatusChanged(all);
      }
   }
   EndBatch();
}

void RepDBPeer::BroadcastStateData()
{
   IncrementTally(REPDB_TALLY_STATE_BROADCAST);
   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_UPDATE_BROADCAST);
   if (!msg) return;
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
   {
      MessageRef sub = GetMessageFromPool(0);
      if ((sub) && (iter.GetValue()->AddCurrentStateDataToMessage(*sub).IsOK())) (void) msg->AddMessage(iter.GetKey(), sub);
   }
   (void) _transport.SendBroadcastMessage(msg, false);
}

void RepDBPeer::SendStateReportToSenior()
{
   if ((!_attached) || (_peers.IsEmpty()) || (!*_peers.GetFirstValue())) return;
   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_STATE_REPORT);
   if (!msg) return;
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
      if (msg->AddInt64(iter.GetKey(), (int64) iter.GetValue()->_currentDatabaseState).IsError()) return;
   (void) _transport.SendUnicastMessage(*_peers.GetFirstKey(), msg);
}

void ConsiderOutgoingMessageForSharing(MessageRef & retBest, const MessageRef & msg, const String & dbName, uint64 & retBestStateID)
{
   if ((!msg) || (msg->what != REPDB_COMMAND_SET_DATABASE)) return;
   int64 state = 0;
   (void) msg->FindInt64(REPDB_NAME_DB_STATE, 0, state);
   if ((uint64) state < retBestStateID) return;
   String name;
   (void) msg->FindString(REPDB_NAME_DATABASE, 0, name);
   if ((name == dbName) && (IsMessageOptimizedForTransmissionToMultipleGateways(msg)))
   {
      retBestStateID = (uint64) state;
      retBest = msg;
   }
}

} // namespace vexa
