#include "tessel/reflector/StorageReflectSession.h"

#include <new>

#include "tessel/syslog/SysLog.h"

namespace tessel {

namespace {

// The name of the central-state field that points to the shared data.
const char SRS_SHARED_DATA_FIELD[] = "srs_shared";

// The old and new filter of one subscription path being refiltered.
struct ChangeFilterArgs
{
   ConstQueryFilterRef _oldFilter;
   ConstQueryFilterRef _newFilter;
};

MessageRef CastAwayConst(const ConstMessageRef & ref)
{
   return MessageRef(const_cast<Message *>(ref.GetObjectPointer()));
}

// A private copy of an update message that others share (or that gateways may
// already have framed): without the reuse tag, whose frame holds the old bytes.
MessageRef CopyUpdateMessage(const Message & msg)
{
   MessageRef copy = GetMessageFromPool(msg);
   if (copy) (void) copy->RemoveName(PR_NAME_MESSAGE_REUSE_TAG);
        else TWARN_OUT_OF_MEMORY;
   return copy;
}

} // namespace

StorageReflectSession::StorageSharedData * StorageReflectSession::InitSharedData()
{
   Message & centralState = GetCentralState();

   void * existing = nullptr;
   if ((centralState.FindPointer(SRS_SHARED_DATA_FIELD, 0, existing).IsOK()) && (existing)) return static_cast<StorageSharedData *>(existing);

   const MessageRef rootData = GetMessageFromPool();
   if (!rootData) return nullptr;
   const DataNodeRef root = GetNewDataNode("", rootData);
   if (!root) return nullptr;

   StorageSharedData * shared = new (std::nothrow) StorageSharedData(root);
   if (shared == nullptr)
   {
      TWARN_OUT_OF_MEMORY;
      return nullptr;
   }
   if (centralState.ReplacePointer(true, SRS_SHARED_DATA_FIELD, 0, shared).IsError())
   {
      delete shared;
      return nullptr;
   }
   return shared;
}

status_t StorageReflectSession::AttachedToServer()
{
   TRETURN_ON_ERROR(DumbReflectSession::AttachedToServer());

   _storageShared = InitSharedData();
   if (_storageShared == nullptr) return B_OUT_OF_MEMORY;

   DataNode * root = _storageShared->_root.GetObjectPointer();
   const String & hostName = GetHostName();
   DataNodeRef hostNode = root->GetChild(hostName);
   if (!hostNode)
   {
      const MessageRef hostData = GetMessageFromPool();
      hostNode = hostData ? GetNewDataNode(hostName, hostData) : DataNodeRef();
      if ((!hostNode) || (root->PutChild(hostNode, this, this).IsError()))
      {
         Cleanup();
         TRETURN_OUT_OF_MEMORY;
      }
   }
   hostNode = root->GetChild(hostName);
   if (!hostNode)
   {
      Cleanup();
      TRETURN_OUT_OF_MEMORY;
   }

   const String & sessionID = GetSessionIDString();
   if (hostNode->HasChild(sessionID)) LogTime(TESSEL_LOG_WARNING, "WARNING:  Non-unique session id [%s] being overwritten!\n", sessionID.Cstr());

   String rootPath("/");
   rootPath += hostName;
   rootPath += '/';
   rootPath += sessionID;
   SetSessionRootPath(rootPath);

   const MessageRef homeData = GetMessageFromPool();
   DataNodeRef homeNode = homeData ? GetNewDataNode(sessionID, homeData) : DataNodeRef();
   if (!homeNode)
   {
      Cleanup();
      TRETURN_OUT_OF_MEMORY;
   }

   ComputePrivileges();
   if (_subscriptionPaths.GetEntries().HasItems()) ListAsSubscriber();
   _homeNode = homeNode;
   const status_t ret = hostNode->PutChild(_homeNode, this, this);
   if (ret.IsError())
   {
      Cleanup();
      return ret;
   }

   PushSubscriptionMessages();

   int32 nodeLimit;
   if (GetCentralState().FindInt32(SRS_NAME_MAX_NODES_PER_SESSION, 0, nodeLimit).IsOK()) _nodeLimit = static_cast<uint32>(nodeLimit);
   return B_NO_ERROR;
}

void StorageReflectSession::AboutToDetachFromServer()
{
   Cleanup();
   DumbReflectSession::AboutToDetachFromServer();
}

void StorageReflectSession::Cleanup()
{
   if (_storageShared)
   {
      const DataNodeRef root = _storageShared->_root;
      if (root)
      {
         const DataNodeRef hostNode = root->GetChild(GetHostName());
         if (hostNode)
         {
            (void) hostNode->RemoveChild(GetSessionIDString(), this, true, nullptr);
            if (hostNode->GetNumChildren() == 0) (void) root->RemoveChild(hostNode->GetNodeName(), this, true, nullptr);
         }
         PushSubscriptionMessages();
      }
      (void) _storageShared->_subscribingSessions.Remove(this);
      if (_listedForUpdates)
      {
         (void) _storageShared->_sessionsWithUpdates.RemoveFirstInstanceOf(this);
         _listedForUpdates = false;
      }

      if ((root) && (root->GetNumChildren() > 0))
      {
         // Other sessions remain: take this one out of every table it is in,
         // and make sure no cached table naming it is handed out again.
         int32 delta = -2147483647;
         (void) _subscriptionPaths.DoTraversal(DoSubscribeRefCallbackFunc, this, *root, false, &delta);
         _storageShared->_tablePool.DropTablesWithKey(GetSessionIDNumber());
      }
      else
      {
         (void) GetCentralState().RemoveName(SRS_SHARED_DATA_FIELD);
         delete _storageShared;
      }
      _storageShared = nullptr;
   }

   _homeNode.Reset();
   _pendingDataUpdate.Reset();
   _pendingIndexUpdate.Reset();
}

ConstSubscriberTableRef StorageReflectSession::GetDataNodeSubscribersTableFromPool(const ConstSubscriberTableRef & table, uint32 sessionID, int32 delta)
{
   if ((delta == 0) || (_storageShared == nullptr)) return table;

   uint32 oldCount = 0;
   if (table)
   {
      const uint32 * v = table->GetTable().Get(sessionID);
      if (v) oldCount = *v;
   }

   uint32 newCount;
   if (delta > 0) newCount = oldCount + static_cast<uint32>(delta);
   else
   {
      const uint32 magnitude = static_cast<uint32>(-static_cast<int64>(delta));
      newCount = (magnitude < oldCount) ? (oldCount - magnitude) : 0;
   }
   return _storageShared->_tablePool.GetAmendedTable(table, sessionID, (newCount > 0) ? &newCount : nullptr, 0xFFFFFFFF);
}

int32 StorageReflectSession::DoSubscribeRefCallback(DataNode & node, void * userData)
{
   node.SetSubscribers(GetDataNodeSubscribersTableFromPool(node.GetSubscribers(), GetSessionIDNumber(), *static_cast<const int32 *>(userData)));
   return static_cast<int32>(node.GetDepth());
}

void StorageReflectSession::NotifySubscribersOfNewNode(DataNode & node)
{
   if (GetOwner() == nullptr) return;
   if ((_storageShared) && (_storageShared->_subscribingSessionsIncomplete == false))
   {
      for (HashtableIterator<StorageReflectSession *, Void> iter(_storageShared->_subscribingSessions, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const StorageReflectSession * s = iter.GetKey();
         const uint32 count = s->_subscriptionPaths.GetMatchCount(node, nullptr, 0);
         if (count > 0) node.SetSubscribers(GetDataNodeSubscribersTableFromPool(node.GetSubscribers(), s->GetSessionIDNumber(), static_cast<int32>(count)));
      }
      return;
   }
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      const StorageReflectSession * s = dynamic_cast<const StorageReflectSession *>(iter.GetValue().GetObjectPointer());
      if (s == nullptr) continue;
      const uint32 count = s->_subscriptionPaths.GetMatchCount(node, nullptr, 0);
      if (count > 0) node.SetSubscribers(GetDataNodeSubscribersTableFromPool(node.GetSubscribers(), s->GetSessionIDNumber(), static_cast<int32>(count)));
   }
}

void StorageReflectSession::NodeCreated(DataNode & node)
{
   const uint32 count = _subscriptionPaths.GetMatchCount(node, nullptr, 0);
   if (count > 0) node.SetSubscribers(GetDataNodeSubscribersTableFromPool(node.GetSubscribers(), GetSessionIDNumber(), static_cast<int32>(count)));
}

void StorageReflectSession::NotifySubscribersThatNodeChanged(DataNode & node, const MessageRef & oldData, NodeChangeFlags flags)
{
   // A reference of our own keeps the table unchanged while we walk it.
   const ConstSubscriberTableRef subscribers = node.GetSubscribers();
   if ((!subscribers) || (GetOwner() == nullptr)) return;

   // Subscribers that get the same change share one update (see UpdateMemo).
   // The memo is this notification's own; a change notified from inside it
   // gets another one.
   StorageSharedData * shared = _storageShared;
   StorageSharedData::UpdateMemo memo;
   StorageSharedData::UpdateMemo * outerMemo = shared ? shared->_activeUpdateMemo : nullptr;
   if (shared) shared->_activeUpdateMemo = &memo;

   const bool toSelf = IsForwardingFlagSet(DUMB_REFLECT_FLAG_REFLECT_TO_SELF);
   for (HashtableIterator<uint32, uint32> iter(subscribers->GetTable(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const AbstractReflectSessionRef sessionRef = GetSession(iter.GetKey());
      StorageReflectSession * s = dynamic_cast<StorageReflectSession *>(sessionRef.GetObjectPointer());
      if ((s) && ((s != this) || (toSelf))) s->NodeChanged(node, oldData, flags);
   }

   if (shared) shared->_activeUpdateMemo = outerMemo;
}

void StorageReflectSession::NotifySubscribersThatNodeIndexChanged(DataNode & node, char op, uint32 index, const String & key)
{
   const ConstSubscriberTableRef subscribers = node.GetSubscribers();
   if ((!subscribers) || (GetOwner() == nullptr)) return;

   for (HashtableIterator<uint32, uint32> iter(subscribers->GetTable(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const AbstractReflectSessionRef sessionRef = GetSession(iter.GetKey());
      StorageReflectSession * s = dynamic_cast<StorageReflectSession *>(sessionRef.GetObjectPointer());
      if (s) s->NodeIndexChanged(node, op, index, key);
   }
}

void StorageReflectSession::NodeChanged(DataNode & node, const MessageRef & oldData, NodeChangeFlags flags)
{
   if (!_subscriptionsOn) return;

   ConstMessageRef current(node.GetData());
   if (_subscriptionPaths.GetNumFilters() > 0)
   {
      ConstMessageRef old(oldData);
      const bool matchedBefore = _subscriptionPaths.MatchesNode(node, old, 0);
      if (flags.IsBitSet(NODE_CHANGE_FLAG_REMOVAL))
      {
         if (!matchedBefore) return;
      }
      else if (!_subscriptionPaths.MatchesNode(node, current, 0))
      {
         // The node leaves the filtered view.
         if ((oldData) && (matchedBefore)) flags.SetBit(NODE_CHANGE_FLAG_REMOVAL);
                                      else return;
      }
   }
   NodeChangedAux(node, current, flags);
}

status_t StorageReflectSession::MakePendingDataUpdatePrivate()
{
   if ((!_pendingDataUpdate) || (_pendingDataUpdate->GetReferenceCount() <= 1)) return B_NO_ERROR;
   const MessageRef copy = CopyUpdateMessage(*_pendingDataUpdate);
   if (!copy) return B_OUT_OF_MEMORY;
   _pendingDataUpdate = copy;
   return B_NO_ERROR;
}

void StorageReflectSession::NodeChangedAux(DataNode & node, const ConstMessageRef & nodeData, NodeChangeFlags flags)
{
   StorageSharedData::UpdateMemo * memo = ((_storageShared) && (!flags.AreAnyBitsSet())) ? _storageShared->_activeUpdateMemo : nullptr;
   if (memo)
   {
      // A plain change, being told to every subscriber in turn.
      if ((memo->_after) && (memo->_sessionType == &typeid(*this)) && (memo->_before == _pendingDataUpdate))
      {
         // A subscriber before us had the same pending update and has just
         // written this change into it (or into its own copy of it).
         _pendingDataUpdate = memo->_after;
      }
      else
      {
         if ((memo->_nodePath.IsEmpty()) && (node.GetNodePath(memo->_nodePath).IsError())) return;

         // Written into a copy when others share our pending update; one
         // reference is ours and one is (before)'s.
         const MessageRef before = _pendingDataUpdate;
         if (!before) _pendingDataUpdate = GetMessageFromPool(SRS_RESULT_NODE_DATA);
         else if (before->GetReferenceCount() > 2) _pendingDataUpdate = CopyUpdateMessage(*before);
         if (!_pendingDataUpdate)
         {
            if (!before) TWARN_OUT_OF_MEMORY;
            _pendingDataUpdate = before;
            return;
         }
         UpdateSubscriptionMessage(*_pendingDataUpdate, memo->_nodePath, CastAwayConst(nodeData));

         memo->_sessionType = &typeid(*this);
         memo->_before      = before;
         memo->_after       = _pendingDataUpdate;
      }
      MarkUpdatesPending();
      if (_pendingDataUpdate->GetNumNames() >= _maxItemsPerUpdate) PushSubscriptionMessages();
      return;
   }

   // At most twice: a removal behind a pending change of the same node first
   // sends that change.
   for (uint32 attempt = 0; attempt < 2; attempt++)
   {
      if (!_pendingDataUpdate)
      {
         _pendingDataUpdate = GetMessageFromPool(SRS_RESULT_NODE_DATA);
         if (!_pendingDataUpdate) {TWARN_OUT_OF_MEMORY; return;}
      }
      MarkUpdatesPending();

      String nodePath;
      if ((node.GetNodePath(nodePath).IsOK()) && (MakePendingDataUpdatePrivate().IsOK()))
      {
         if (flags.IsBitSet(NODE_CHANGE_FLAG_REMOVAL))
         {
            if ((attempt == 0) && (_pendingDataUpdate->GetMessageField(nodePath, B_MESSAGE_TYPE) != nullptr))
            {
               const Message * before = _pendingDataUpdate.GetObjectPointer();
               PushSubscriptionMessages();
               if (_pendingDataUpdate.GetObjectPointer() != before) continue;
            }
            UpdateSubscriptionMessage(*_pendingDataUpdate, nodePath, MessageRef());
         }
         else
         {
            if ((flags.IsBitSet(NODE_CHANGE_FLAG_REPLACE_PENDING)) && (RemovePendingUpdate(*_pendingDataUpdate, nodePath).IsError()))
            {
               // The older value may already be queued for sending: take it
               // out of the newest queued update that still holds it.
               AbstractMessageIOGateway * gw = GetGateway().GetObjectPointer();
               if (gw)
               {
                  Queue<MessageRef> & queue = gw->GetOutgoingMessageQueue();
                  for (int32 i = static_cast<int32>(queue.GetNumItems()) - 1; i >= 0; i--)
                  {
                     Message * m = queue[i].GetObjectPointer();
                     if ((m == nullptr) || (m->what != SRS_RESULT_NODE_DATA) || (m->GetMessageField(nodePath, B_ANY_TYPE) == nullptr)) continue;

                     // Other subscribers' queues may hold the same update,
                     // and their gateways may have framed it already: change
                     // a copy of our own.
                     if ((queue[i]->GetReferenceCount() > 1) || (IsMessageOptimizedForTransmissionToMultipleGateways(queue[i])))
                     {
                        const MessageRef copy = CopyUpdateMessage(*m);
                        if ((!copy) || (queue.ReplaceItemAt(static_cast<uint32>(i), copy).IsError())) break;
                        m = copy.GetObjectPointer();
                     }
                     if (RemovePendingUpdate(*m, nodePath).IsOK())
                     {
                        if (m->GetNumNames() == 0) (void) queue.RemoveItemAt(i);
                        break;
                     }
                  }
               }
            }
            UpdateSubscriptionMessage(*_pendingDataUpdate, nodePath, CastAwayConst(nodeData));
         }
      }
      break;
   }

   if ((_pendingDataUpdate) && (_pendingDataUpdate->GetNumNames() >= _maxItemsPerUpdate)) PushSubscriptionMessages();
}

void StorageReflectSession::NodeIndexChanged(DataNode & node, char op, uint32 index, const String & key)
{
   if (!_subscriptionsOn) return;

   if (!_pendingIndexUpdate)
   {
      _pendingIndexUpdate = GetMessageFromPool(SRS_RESULT_INDEX_CHANGES);
      if (!_pendingIndexUpdate) {TWARN_OUT_OF_MEMORY; return;}
   }

   String nodePath;
   if (node.GetNodePath(nodePath).IsError()) {TWARN_OUT_OF_MEMORY; return;}

   MarkUpdatesPending();
   UpdateSubscriptionIndexMessage(*_pendingIndexUpdate, nodePath, op, index, key);
}

void StorageReflectSession::UpdateSubscriptionMessage(Message & subscriptionMessage, const String & nodePath, const MessageRef & optMessageData)
{
   if (optMessageData) (void) subscriptionMessage.AddMessage(nodePath, optMessageData);
                  else (void) subscriptionMessage.AddString(SRS_NAME_REMOVED_DATAITEMS, nodePath);
}

status_t StorageReflectSession::RemovePendingUpdate(Message & subscriptionMessage, const String & nodePath)
{
   return subscriptionMessage.RemoveName(nodePath);
}

void StorageReflectSession::UpdateSubscriptionIndexMessage(Message & subscriptionIndexMessage, const String & nodePath, char op, uint32 index, const String & key)
{
   char prefix[24];
   snprintf(prefix, sizeof(prefix), "%c%u:", op, static_cast<unsigned>(index));
   String entry(prefix);
   entry += key;
   (void) subscriptionIndexMessage.AddString(nodePath, entry);
}

void StorageReflectSession::MarkUpdatesPending()
{
   if ((_storageShared == nullptr) || (_listedForUpdates)) return;
   if (_storageShared->_sessionsWithUpdates.AddTail(this)) _listedForUpdates = true;
                                                      else _storageShared->_updatesPending = true;   // the next push visits every session
}

void StorageReflectSession::PushOwnSubscriptionMessages()
{
   // An update shared by several subscribers is framed once for all. The
   // references a running notification's memo holds are not subscribers'.
   if (_pendingDataUpdate)
   {
      uint32 holders = _pendingDataUpdate->GetReferenceCount();
      const StorageSharedData::UpdateMemo * memo = _storageShared ? _storageShared->_activeUpdateMemo : nullptr;
      if (memo)
      {
         if (memo->_before == _pendingDataUpdate) holders--;
         if (memo->_after  == _pendingDataUpdate) holders--;
      }
      if (holders > 1) (void) OptimizeMessageForTransmissionToMultipleGateways(_pendingDataUpdate);
   }
   PushSubscriptionMessage(_pendingDataUpdate);
   PushSubscriptionMessage(_pendingIndexUpdate);
}

void StorageReflectSession::PushSubscriptionMessages()
{
   if ((_storageShared == nullptr) || (GetOwner() == nullptr)) return;

   // Sending can produce new updates; go round until none are left.
   StorageSharedData * shared = _storageShared;
   while (true)
   {
      StorageReflectSession * s;
      if (shared->_sessionsWithUpdates.RemoveHead(s).IsOK())
      {
         s->_listedForUpdates = false;
         s->PushOwnSubscriptionMessages();
      }
      else if (shared->_updatesPending)
      {
         shared->_updatesPending = false;
         for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
         {
            StorageReflectSession * t = dynamic_cast<StorageReflectSession *>(iter.GetValue().GetObjectPointer());
            if (t) t->PushOwnSubscriptionMessages();
         }
      }
      else break;
   }
}

void StorageReflectSession::PushSubscriptionMessage(MessageRef & msgRef)
{
   while (msgRef)
   {
      const MessageRef msg = msgRef;
      msgRef.Reset();
      MessageReceivedFromSession(*this, msg, nullptr);
   }
}

void StorageReflectSession::AddSubscription(const String & path, const ConstQueryFilterRef & filter)
{
   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;

   const PathMatcherEntry * existing = _subscriptionPaths.GetEntries().Get(path);
   if (existing)
   {
      const ConstQueryFilterRef oldFilter = existing->GetFilter();
      if ((root) && (_subscriptionsOn) && ((oldFilter) || (filter)))
      {
         NodePathMatcher pathOnly;
         if (pathOnly.PutPathString(path, ConstQueryFilterRef()).IsOK())
         {
            ChangeFilterArgs args = {oldFilter, filter};
            (void) pathOnly.DoTraversal(ChangeQueryFilterCallbackFunc, this, *root, false, &args);
         }
      }
      (void) _subscriptionPaths.SetFilterForEntry(path, filter);
   }
   else if ((_subscriptionPaths.PutPathString(path, filter).IsOK()) && (root))
   {
      ListAsSubscriber();
      NodePathMatcher pathOnly;
      if (pathOnly.PutPathString(path, ConstQueryFilterRef()).IsOK())
      {
         int32 delta = 1;
         (void) pathOnly.DoTraversal(DoSubscribeRefCallbackFunc, this, *root, false, &delta);
      }
   }
}

void StorageReflectSession::ListAsSubscriber()
{
   if ((_storageShared) && (_storageShared->_subscribingSessions.PutWithDefault(this).IsError())) _storageShared->_subscribingSessionsIncomplete = true;
}

void StorageReflectSession::RemoveSubscription(const String & path)
{
   if (_subscriptionPaths.RemovePathString(path).IsError()) return;

   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
   if (root == nullptr) return;

   NodePathMatcher pathOnly;
   if (pathOnly.PutPathString(path, ConstQueryFilterRef()).IsOK())
   {
      int32 delta = -1;
      (void) pathOnly.DoTraversal(DoSubscribeRefCallbackFunc, this, *root, false, &delta);
   }
}

int32 StorageReflectSession::ChangeQueryFilterCallback(DataNode & node, void * userData)
{
   const ChangeFilterArgs & args = *static_cast<const ChangeFilterArgs *>(userData);

   ConstMessageRef before(node.GetData());
   ConstMessageRef now(node.GetData());
   const bool matchedBefore = (!before) || (!args._oldFilter) || (args._oldFilter->Matches(before, &node));
   const bool matchesNow    = (!now)    || (!args._newFilter) || (args._newFilter->Matches(now, &node));
   if (matchedBefore != matchesNow)
   {
      NodeChangeFlags flags;
      if (matchedBefore) flags.SetBit(NODE_CHANGE_FLAG_REMOVAL);
      NodeChangedAux(node, now, flags);
   }
   return static_cast<int32>(node.GetDepth());
}

} // namespace tessel
