// Reverting to a tagged revision: the senior finds the cheapest way through
// its transaction log from the current state to the target and applies it as
// one new transaction that every junior follows.

#include <map>
#include <set>
#include <vector>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/repdb/RepDBPeer.h"

using namespace tessel;

namespace vexa {

static const uint64 NONE = (uint64) -1;

int32 RepDBPeer::RevertToTaggedRevision(const String & dbName, const String & clientID, uint32 targetPeerID, uint32 targetTag, int32 delta)
{
   Database * db = GetDatabase(dbName);
   return db ? db->RevertToTaggedRevision(clientID, targetPeerID, targetTag, delta) : -1;
}

int32 RepDBPeer::Database::RevertToTaggedRevision(const String & clientID, uint32 targetPeerID, uint32 targetTag, int32 delta)
{
   if (_nextTag < 0) _nextTag = 0;
   _peer->IncrementTally(21);
   MessageRef msg = GetMessageFromPool(REPDB_COMMAND_REVERT_REQUEST);
   if ((!msg) || (!_peer->IsAttached()) || (_peer->GetPeerTable().IsEmpty())) return -1;
   if ((_name.HasChars()) && (msg->AddString(REPDB_NAME_DATABASE, _name).IsError())) return -1;
   if ((clientID.HasChars()) && (msg->AddString(REPDB_NAME_CLIENT_ID, clientID).IsError())) return -1;
   if ((msg->AddInt32(REPDB_NAME_TAG, _nextTag).IsError()) || (msg->AddInt32(REPDB_NAME_TAG, (int32) targetTag).IsError()) || (msg->AddInt32(REPDB_NAME_TAG, delta).IsError()) || (msg->AddInt32(REPDB_NAME_TAG, (int32) targetPeerID).IsError())) return -1;
   if (_peer->GetNetworkInterface().SendUnicastMessage(*_peer->GetPeerTable().GetFirstKey(), msg).IsError()) return -1;
   const int32 tag = _nextTag;
   _nextTag = (_nextTag == 0x7FFFFFFF) ? 0 : (_nextTag + 1);
   return tag;
}

uint64 RepDBPeer::Database::GetPreviousTransactionID(uint64 id) const
{
   if (!_transactionLog.ContainsKey(id)) return NONE;
   auto i = _transactionLog.GetIteratorAt(id, HTIT_FLAG_BACKWARDS);
   if (i.HasData()) i++;
   return i.HasData() ? i.GetKey() : NONE;
}

uint64 RepDBPeer::Database::GetNextTransactionID(uint64 id) const
{
   if (!_transactionLog.ContainsKey(id)) return NONE;
   auto i = _transactionLog.GetIteratorAt(id);
   if (i.HasData()) i++;
   return i.HasData() ? i.GetKey() : NONE;
}

void RepDBPeer::Database::RemoveTransactionsBefore(uint64 id)
{
   while ((_transactionLog.HasItems()) && (*_transactionLog.GetFirstKey() < id)) RemoveTransaction(*_transactionLog.GetFirstKey());
}

void RepDBPeer::Database::RemoveTransactionsAfter(uint64 id)
{
   while ((_transactionLog.HasItems()) && (*_transactionLog.GetLastKey() > id)) RemoveTransaction(*_transactionLog.GetLastKey());
}

static uint64 StoredSize(const ConstByteBufferRef & b) {return b ? b->GetNumBytes() : 0;}

status_t RepDBPeer::Database::SeniorGenerateRevertMessages(uint64 target, int32 delta, MessageRef & retDo, MessageRef & retUndo, String & retLabel, uint64 & retEffective) const
{
   if (!_transactionLog.ContainsKey(target)) return B_ERROR;
   for (int32 i = 0; i < ((delta < 0) ? -delta : delta); i++)
   {
      target = (delta < 0) ? GetPreviousTransactionID(target) : GetNextTransactionID(target);
      if (target == NONE) return B_ERROR;
   }
   if (_transactionLog.IsEmpty()) return B_ERROR;
   const uint64 start = *_transactionLog.GetLastKey();

   // Shortest path over the logged states: forward costs the next
   // transaction's do bytes, backward this one's undo bytes, and an
   // equivalent state nothing.
   std::map<uint64, uint64> dist, pathPrev;
   std::set<std::pair<uint64, uint64> > queue;   // (dist, id)
   dist[start] = 0;
   queue.insert(std::make_pair(0, start));
   auto relax = [&](uint64 from, uint64 cost, uint64 to) {
      if ((to == NONE) || (!_transactionLog.ContainsKey(to))) return;
      auto d = dist.find(to);
      if ((d != dist.end()) && (cost >= d->second)) return;
      if (d != dist.end()) queue.erase(std::make_pair(d->second, to));
      dist[to] = cost;
      pathPrev[to] = from;
      queue.insert(std::make_pair(cost, to));
   };
   while (!queue.empty())
   {
      const uint64 du = queue.begin()->first, u = queue.begin()->second;
      queue.erase(queue.begin());
      if (u == target) break;
      const DBTransaction * t = _transactionLog.Get(u);
      if (const DBTransaction::StateIDSet * eq = t->GetEquivalentStateIDs()) for (auto i = eq->GetIterator(); i.HasData(); i++) relax(u, du, i.GetKey());
      const uint64 next = GetNextTransactionID(u);
      if (next != NONE) relax(u, du + StoredSize(_transactionLog.Get(next)->_doBuffer), next);
      relax(u, du + StoredSize(t->_undoBuffer), GetPreviousTransactionID(u));
   }
   if ((target != start) && (!pathPrev.count(target))) return B_ERROR;   // no way there

   MessageRef doBatch = GetMessageFromPool(REPDB_COMMAND_BATCH), undoBatch = GetMessageFromPool(REPDB_COMMAND_BATCH);
   if ((!doBatch) || (!undoBatch)) TRETURN_OUT_OF_MEMORY;

   // Steps from the target back to the start; the do batch gets each step in
   // front, so it lists them start to target, and the undo batch target to start.
   uint32 guard = 0;
   for (uint64 n = target; n != start; n = pathPrev[n])
   {
      if (++guard > _transactionLog.GetNumItems() + 1) {LogTime(TESSEL_LOG_CRITICALERROR, "Path traversal contains a loop!  This should never happen!\n"); return B_ERROR;}
      const uint64 p = pathPrev[n];
      const DBTransaction * tp = _transactionLog.Get(p);
      if (tp == nullptr) {LogTime(TESSEL_LOG_CRITICALERROR, "Error, could not find prevKey %llu in the transaction log!  This should never happen!\n", (unsigned long long) p); return B_ERROR;}
      if ((tp->GetEquivalentStateIDs()) && (tp->GetEquivalentStateIDs()->ContainsKey(n))) continue;
      MessageRef fwd, back;
      if (n == GetPreviousTransactionID(p)) {fwd = tp->GetInflatedUndoMessage(); back = tp->GetInflatedDoMessage();}
      else if (n == GetNextTransactionID(p))
      {
         const DBTransaction * tn = _transactionLog.Get(n);
         fwd = tn->GetInflatedDoMessage();
         back = tn->GetInflatedUndoMessage();
      }
      else {LogTime(TESSEL_LOG_CRITICALERROR, "Error, could not find transition from state %llu to state %llu!  This should never happen!\n", (unsigned long long) p, (unsigned long long) n); return B_ERROR;}
      if ((!fwd) || (!back)) return B_ERROR;
      TRETURN_ON_ERROR(doBatch->PrependMessage(REPDB_NAME_PAYLOAD, fwd));
      TRETURN_ON_ERROR(undoBatch->AddMessage(REPDB_NAME_PAYLOAD, back));
   }

   auto single = [](MessageRef & b) {MessageRef only; if ((b->GetNumNames() == 1) && (b->GetNumValuesInName(REPDB_NAME_PAYLOAD) == 1) && (b->FindMessage(REPDB_NAME_PAYLOAD, 0, only).IsOK())) b = only;};
   single(doBatch);
   single(undoBatch);
   retDo = doBatch;
   retUndo = undoBatch;
   retLabel = _transactionLog.Get(target)->_label;
   retEffective = target;
   return B_NO_ERROR;
}

status_t RepDBPeer::Database::HandleSeniorRevertRequest(const String & clientID, uint32 peerID, uint32 newTagID, uint32 targetPeerID, uint32 targetTag, int32 delta)
{
   const uint64 * id = _tagIndex.Get((((uint64) targetPeerID) << 32) | targetTag);
   return id ? HandleSeniorRevertRequest(clientID, peerID, newTagID, *id, delta) : B_ERROR;
}

// The messages of a batch (or the one message), in order.
static void BatchItems(const MessageRef & m, std::vector<MessageRef> & ret)
{
   if (m->what != REPDB_COMMAND_BATCH) {ret.push_back(m); return;}
   MessageRef item;
   for (uint32 i = 0; m->FindMessage(REPDB_NAME_PAYLOAD, i, item).IsOK(); i++) ret.push_back(item);
}

status_t RepDBPeer::Database::HandleSeniorRevertRequest(const String & clientID, uint32 peerID, uint32 newTagID, uint64 target, int32 delta)
{
   MessageRef doMsg, undoMsg;
   String label;
   uint64 effective = target;
   TRETURN_ON_ERROR(SeniorGenerateRevertMessages(target, delta, doMsg, undoMsg, label, effective));

   const uint64 n = _nextTransactionID;
   const bool undoStackHadIt = _undoStack.ContainsKey(n);
   if (_undoStack.Put(n, true).IsError()) TRETURN_OUT_OF_MEMORY;
   DBTransaction * t = AcceptDBTransaction(n, DBTransaction(REPDB_TRANSACTION_UPDATE, clientID, label, peerID, newTagID, label.HasChars() ? GetCurrentTime64(TIME_TYPE_LOCAL) : 0));
   if (t == nullptr)
   {
      if (!undoStackHadIt) (void) _undoStack.Remove(n);
      TRETURN_OUT_OF_MEMORY;
   }

   const uint32 checksumBefore = _dbChecksum;
   const uint64 startTime = GetRunTime64();

   // Applied item by item, so that a failure part-way can be taken back with
   // the inverses of the items already applied: a revert happens whole or not at all.
   std::vector<MessageRef> doItems, undoItems;
   BatchItems(doMsg, doItems);
   BatchItems(undoMsg, undoItems);
   size_t applied = 0;
   status_t ret;
   for (; (applied < doItems.size()) && (ret.IsOK()); applied++) ret = UpdateJuniorDatabaseAux(false, doItems[applied], peerID, clientID, newTagID);
   if (ret.IsError()) applied--;
   const uint64 spent = GetRunTime64() - startTime;

   ConstByteBufferRef doBuf, undoBuf;
   if (ret.IsOK()) ret = DeflateTransactionMessage(doMsg, doBuf);
   if (ret.IsOK()) ret = DeflateTransactionMessage(undoMsg, undoBuf);
   if (ret.IsError())
   {
      // undoItems lists the inverses target-to-start: item i of the do batch
      // is undone by item (size - 1 - i).
      bool restored = (undoItems.size() == doItems.size());
      for (size_t i = applied; (restored) && (i-- > 0);) if (UpdateJuniorDatabaseAux(false, undoItems[undoItems.size() - 1 - i], peerID, clientID, newTagID).IsError()) restored = false;
      if ((!restored) || (_dbChecksum != checksumBefore))
      {
         _dbChecksum = _peer->CalculateChecksum(_name);
         LogTime(TESSEL_LOG_CRITICALERROR, "[%s]: A failed revert could not be taken back completely (checksum %u, was %u).\n", _name.Cstr(), _dbChecksum, checksumBefore);
      }
      (void) _undoStack.Remove(n);
      if (undoStackHadIt) (void) _undoStack.Put(n, true);
      RemoveTransaction(n);
      _nextTransactionID = n;
      LogTime(TESSEL_LOG_CRITICALERROR, "HandleSeniorRevertRequest:  UpdateJuniorDatabaseAux() Failed!\n");
      return ret;
   }

   t = _transactionLog.Get(n);
   t->SetSeniorOperationResults(checksumBefore, _dbChecksum, (uint16) ((spent / 1000 > 65535) ? 65535 : (spent / 1000)), doBuf, undoBuf, _transactionLogSize, _transactionLogMillis, _encoding);
   _redoStack.Clear();

   // The new state counts as the same as the target only when the content
   // really matches it; otherwise a later revert could jump to the target
   // through this state for free and land on the wrong content.
   const DBTransaction * targ = _transactionLog.Get(effective);
   const bool matches = (targ) && (targ->_checksumAfter == _dbChecksum);
   if ((targ) && (!matches) && (_waitingForFullFrom == 0) && (_peer->GetLocalPeerID() != 0))
   {
      LogTime(TESSEL_LOG_ERROR, "HandleSeniorRevertRequest(%s):  Checksum mismatch after transition %llu->%llu.  DBTrans #%lli (%s) specified %u, db changed to %u.\n", _name.Cstr(), (unsigned long long) _currentDatabaseState, (unsigned long long) effective, (long long) effective, targ->_label.Cstr(), targ->_checksumAfter, _dbChecksum);
   }
   if (matches) (void) t->PutEquivalentStateID(effective);

   (void) SeniorUpdateAccepted(n);
   VerifyIncrementalChecksum("After RevertToTaggedRevision", (int64) effective, false);
   return B_NO_ERROR;
}

} // namespace vexa
