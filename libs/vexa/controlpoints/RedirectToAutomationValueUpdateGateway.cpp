#include "vexa/controlpoints/RedirectToAutomationValueUpdateGateway.h"

#include "tessel/reflector/StorageReflectConstants.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MixerMessageCodes.h"
#include "vexa/controlpoints/RelativeChangeWalk.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

RedirectToAutomationValueUpdateGateway :: RedirectToAutomationValueUpdateGateway(const String & label, const IAccessPolicyProvider * provider, IAutomationUpdateGateway * automationGateway)
   : IAutomationSubscriber(automationGateway)
   , _receivedBatchDepth(0)
   , _operationBatchDepth(0)
   , _enabled(true)
   , _automationConnected(automationGateway ? automationGateway->IsConnected() : false)
   , _connected(false)
   , _localUpdateDepth(0)
   , _accessPolicyProvider(provider)
   , _uploadLabel(label)
{
   // empty
}

RedirectToAutomationValueUpdateGateway :: ~RedirectToAutomationValueUpdateGateway()
{
   ClearPendingControlPointValuesRequests(false);

   // A subscriber still registered here must not call back into a destroyed
   // gateway from its own destructor.
   for (HashtableIterator<IControlPointValueSubscriber *, PendingRequestsRef> iter(_subscribers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      IControlPointValueSubscriber * s = iter.GetKey();
      if (s->GetGateway() == static_cast<IControlPointValueUpdateGateway *>(this)) s->ClearGateway();
   }

   _dirtyList.Forget();
   ClearCallbacksTable(_parked);
   ClearCallbacksTable(_subscribed);
}

status_t RedirectToAutomationValueUpdateGateway :: SetRedirect(const ControlPointAddress & address, const String & nodePath)
{
   TRETURN_ON_ERROR(_redirectMap.Put(address, nodePath));
   return _reverseRedirectMap.Put(nodePath, address);
}

bool RedirectToAutomationValueUpdateGateway :: IsAccessAllowed(int right, const ControlPointAddress * address) const
{
   return _accessPolicyProvider ? _accessPolicyProvider->IsAccessAllowed(right, address) : true;
}

// ---- Records and the dirty list

void RedirectToAutomationValueUpdateGateway :: ReleaseRecord(const CallbackRecordRef & r)
{
   _dirtyList.Unlink(r.GetObjectPointer());
   r->ResetRecord();
}

void RedirectToAutomationValueUpdateGateway :: ClearCallbacksTable(RecordTable & table)
{
   CallbackRecordRef r;
   while(table.RemoveFirst(nullptr, &r).IsOK()) ReleaseRecord(r);
}

bool RedirectToAutomationValueUpdateGateway :: ParkOrReset(const CallbackRecordRef & r)
{
   _dirtyList.Unlink(r.GetObjectPointer());
   if (_parked.Put(r->GetAddress(), r).IsOK()) return true;
   r->ResetRecord();
   return false;
}

void RedirectToAutomationValueUpdateGateway :: Announce(CallbackRecord & r, IControlPointValueSubscriber * originator)
{
   r.CallbackRecordControlPointValueUpdated(originator, &_batchNotified, &_toTell);
}

// ---- Batches

void RedirectToAutomationValueUpdateGateway :: BeginGatewayOperationBatch(const char * label)
{
   if (_operationBatchDepth++ == 0) GetAutomationGateway()->BeginGatewayOperationBatch(label);
}

void RedirectToAutomationValueUpdateGateway :: EndGatewayOperationBatch(const char * label)
{
   if (_operationBatchDepth == 0) return;   // unbalanced end
   if (_operationBatchDepth == 1)
   {
      // Records nobody took back within the batch give up their nodes now.
      if ((_connected)&&(_parked.HasItems())) (void) AutomationGatewayRemoveMixerSubscription(TableAddressSet<CallbackRecordRef>(_parked));
      ClearCallbacksTable(_parked);
      FlushBatchUpdateSubscribers();
   }
   if (--_operationBatchDepth == 0) GetAutomationGateway()->EndGatewayOperationBatch(label);
}

void RedirectToAutomationValueUpdateGateway :: EndGatewayMessageReceivedBatch()
{
   if (_receivedBatchDepth == 0) return;   // unbalanced end
   if (--_receivedBatchDepth == 0) FlushControlPointUpdates();
}

void RedirectToAutomationValueUpdateGateway :: FlushBatchUpdateSubscribers()
{
   IControlPointValueSubscriber * s;
   while(_toTell.RemoveFirst(&s).IsOK()) s->ControlPointValueUpdateBatchCompleted();
}

void RedirectToAutomationValueUpdateGateway :: FlushControlPointUpdates()
{
   BeginGatewayOperationBatch(nullptr);
   const bool batch = _batchNotified.HasItems();
   ClearChangedAddressesList(true, batch ? &_batchNotified : nullptr, batch ? &_toTell : nullptr);
   FlushBatchUpdateSubscribers();
   EndGatewayOperationBatch(nullptr);
}

void RedirectToAutomationValueUpdateGateway :: ClearChangedAddressesList(bool notify, const SubscriberSet * batchGroup, SubscriberSet * batchPending)
{
   BeginGatewayOperationBatch(nullptr);
   while(const CallbackRecordRef r = _dirtyList.PopHead())
   {
      if (notify) r->CallbackRecordControlPointValueUpdated(nullptr, batchGroup, batchPending);
   }
   EndGatewayOperationBatch(nullptr);
}

// ---- Registry

void RedirectToAutomationValueUpdateGateway :: RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications)
{
   if (subscriber == nullptr) return;
   if ((!_subscribers.ContainsKey(subscriber))&&(_subscribers.Put(subscriber, PendingRequestsRef()).IsError())) return;

   if (batchNotifications) (void) _batchNotified.PutWithDefault(subscriber);
   else
   {
      (void) _batchNotified.Remove(subscriber);
      (void) _toTell.Remove(subscriber);
   }
}

void RedirectToAutomationValueUpdateGateway :: UnregisterSubscriber(IControlPointValueSubscriber * subscriber)
{
   if (subscriber == nullptr) return;
   (void) RemoveAllMixerSubscriptions(subscriber);
   (void) _batchNotified.Remove(subscriber);
   (void) _toTell.Remove(subscriber);
   (void) _subscribers.Remove(subscriber);   // its pending requests go unanswered
}

void RedirectToAutomationValueUpdateGateway :: CallAccessPoliciesChangedOnAllSubscribers()
{
   for (HashtableIterator<IControlPointValueSubscriber *, PendingRequestsRef> iter(_subscribers); iter.HasData(); iter++) iter.GetKey()->AccessPoliciesChanged();
}

void RedirectToAutomationValueUpdateGateway :: TellSubscribersMixerGatewayConnectionStateChanged()
{
   BeginGatewayOperationBatch(nullptr);
   for (HashtableIterator<IControlPointValueSubscriber *, PendingRequestsRef> iter(_subscribers); iter.HasData(); iter++) iter.GetKey()->MixerGatewayConnectionStateChanged();
   EndGatewayOperationBatch(nullptr);
}

// ---- Connection and shutdown

void RedirectToAutomationValueUpdateGateway :: AutomationGatewayConnectionStateChanged()
{
   if (GetAutomationGateway()->IsConnected()) GatewayConnected();
                                         else GatewayDisconnected();
}

void RedirectToAutomationValueUpdateGateway :: UpdateConnected()
{
   const bool wanted = (_enabled)&&(_automationConnected);
   if (wanted == _connected) return;

   BeginGatewayOperationBatch(nullptr);
   if (wanted)
   {
      _connected = true;
      TellSubscribersMixerGatewayConnectionStateChanged();
      (void) AutomationGatewayAddMixerSubscription(TableAddressSet<CallbackRecordRef>(_subscribed));
      (void) AutomationGatewayAddMixerSubscription(TableAddressSet<CallbackRecordRef>(_parked));   // given up when released
   }
   else
   {
      _nodeCounts.Clear();
      (void) GetAutomationGateway()->RemoveAllAutomationSubscriptions(this);
      SetControlsToBlank();
      ClearPendingControlPointValuesRequests(true);
      _connected = false;
      TellSubscribersMixerGatewayConnectionStateChanged();
   }
   EndGatewayOperationBatch(nullptr);
}

void RedirectToAutomationValueUpdateGateway :: GatewayShutdown()
{
   ClearSubscriptionsTable();

   Queue<IControlPointValueSubscriber *> registered;
   for (HashtableIterator<IControlPointValueSubscriber *, PendingRequestsRef> iter(_subscribers); iter.HasData(); iter++) (void) registered.AddTail(iter.GetKey());
   for (uint32 i=0; i<registered.GetNumItems(); i++)
   {
      IControlPointValueSubscriber * s = registered[i];
      UnregisterSubscriber(s);
      if (s->GetGateway() == static_cast<IControlPointValueUpdateGateway *>(this)) s->ClearGateway();
   }
}

void RedirectToAutomationValueUpdateGateway :: ClearSubscriptionsTable()
{
   ClearChangedAddressesList(false, nullptr, nullptr);
   ClearCallbacksTable(_subscribed);
}

void RedirectToAutomationValueUpdateGateway :: SetControlsToBlank()
{
   for (HashtableIterator<ControlPointAddress, CallbackRecordRef> iter(_subscribed); iter.HasData(); iter++)
   {
      const CallbackRecordRef r = iter.GetValue();
      r->SetValue(ControlPointValue());
      Announce(*r, nullptr);
   }
   FlushBatchUpdateSubscribers();
}

void RedirectToAutomationValueUpdateGateway :: ClearCachedValues(const IControlPointAddressSet & addresses)
{
   ControlPointAddressSetIterator it;
   if (addresses.GetIterator(it).IsError()) return;
   const ControlPointAddress * a;
   while((a = it.GetNextAddress()) != nullptr)
   {
      CallbackRecordRef r;
      if (_subscribed.Get(*a, r).IsOK()) r->SetValue(ControlPointValue());
   }
}

// ---- Subscriptions

status_t RedirectToAutomationValueUpdateGateway :: AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber)
{
   ControlPointAddressSetIterator it;
   if (addresses.GetIterator(it).IsError()) return B_ERROR;

   // Only the addresses that got a new record here get a node subscription,
   // so that every node count matches the records that use it; a parked
   // record still holds its node.
   Hashtable<ControlPointAddress, Void> newAddresses;
   const ControlPointAddress * a;
   while((a = it.GetNextAddress()) != nullptr)
   {
      CallbackRecordRef r;
      if (_subscribed.Get(*a, r).IsError())
      {
         const bool parked = _parked.Remove(*a, r).IsOK();
         if (parked == false)
         {
            r = GetCallbackRecordFromPool(*a, nullptr, nullptr, true);
            if (r.GetObjectPointer() == nullptr) break;
            const ControlPointValue * cached = _cachedValues.Get(*a);
            if (cached) r->SetValue(*cached);
         }
         if ((_subscribed.Put(*a, r).IsError())||((parked == false)&&(newAddresses.PutWithDefault(*a).IsError())))
         {
            (void) _subscribed.Remove(*a);
            if ((parked == false)||(ParkOrReset(r) == false)) ReleaseRecord(r);
            break;
         }
      }
      (void) r->AddMixerSubscriber(subscriber, &_batchNotified, &_toTell);
   }

   if (_operationBatchDepth == 0)
   {
      BeginGatewayOperationBatch(nullptr);
      FlushBatchUpdateSubscribers();
      EndGatewayOperationBatch(nullptr);
   }

   return ((_connected)&&(newAddresses.HasItems())) ? AutomationGatewayAddMixerSubscription(TableAddressSet<Void>(newAddresses)) : B_NO_ERROR;
}

status_t RedirectToAutomationValueUpdateGateway :: RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber)
{
   ControlPointAddressSetIterator it;
   if (addresses.GetIterator(it).IsError()) return B_ERROR;

   // Only the records released here give up their node subscriptions: an
   // address of the set that was never subscribed must not take a count from
   // another address on the same node. A parked record keeps its node until
   // the batch ends, so a subscription moved between widgets costs nothing.
   Hashtable<ControlPointAddress, Void> removed;
   const ControlPointAddress * a;
   while((a = it.GetNextAddress()) != nullptr)
   {
      CallbackRecordRef r;
      if (_subscribed.Get(*a, r).IsError()) continue;
      (void) r->RemoveMixerSubscriber(subscriber);
      if (r->HasSubscribers()) continue;

      (void) _subscribed.Remove(*a);
      if ((_operationBatchDepth > 0)&&(ParkOrReset(r))) continue;
      ReleaseRecord(r);
      (void) removed.PutWithDefault(*a);
   }
   return ((_connected)&&(removed.HasItems())) ? AutomationGatewayRemoveMixerSubscription(TableAddressSet<Void>(removed)) : B_NO_ERROR;
}

status_t RedirectToAutomationValueUpdateGateway :: RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber)
{
   status_t ret;
   BeginGatewayOperationBatch(nullptr);
   if (subscriber)
   {
      // Our own batch is open: the records left without subscribers are
      // parked and give up their nodes when the outermost batch ends.
      Queue<CallbackRecordRef> released;
      for (HashtableIterator<ControlPointAddress, CallbackRecordRef> iter(_subscribed); iter.HasData(); iter++)
      {
         const CallbackRecordRef r = iter.GetValue();
         if (r->HasSubscriber(subscriber) == false) continue;
         r->RemoveAllSubscriptionsOf(subscriber);
         if (r->HasSubscribers()) continue;
         (void) _subscribed.Remove(iter.GetKey());
         if ((ParkOrReset(r) == false)&&(released.AddTail(r) == nullptr)) ret = B_OUT_OF_MEMORY;
      }
      if ((_connected)&&(released.HasItems())) ret = AutomationGatewayRemoveMixerSubscription(CallbackRecordListAddressSet(&released));
      for (uint32 i=0; i<released.GetNumItems(); i++) ReleaseRecord(released[i]);
   }
   else
   {
      ClearChangedAddressesList(false, nullptr, nullptr);
      ClearCallbacksTable(_subscribed);
      ret = AutomationGatewayRemoveAllMixerSubscriptions();
   }
   EndGatewayOperationBatch(nullptr);
   return ret;
}

// ---- Node subscriptions

template <typename F> status_t RedirectToAutomationValueUpdateGateway :: ForEachAddressInBatch(const IControlPointAddressSet & addresses, F && fn)
{
   ControlPointAddressSetIterator it;
   if (addresses.GetIterator(it).IsError()) return B_ERROR;

   status_t ret;
   BeginGatewayOperationBatch(nullptr);
   const ControlPointAddress * a;
   while(((a = it.GetNextAddress()) != nullptr)&&((ret = fn(*a)).IsOK())) {/* empty */}
   EndGatewayOperationBatch(nullptr);
   return ret;
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewayAddMixerSubscription(const IControlPointAddressSet & addresses)
{
   return ForEachAddressInBatch(addresses, [this](const ControlPointAddress & a) -> status_t
   {
      return AutomationGatewayAddMixerSubscriptionAux(a).IsOK() ? B_NO_ERROR : B_ERROR;
   });
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewayAddMixerSubscriptionAux(const ControlPointAddress & address)
{
   const String * path = _redirectMap.Get(address);
   if (path == nullptr) return B_NO_ERROR;   // served locally only

   uint32 * count = _nodeCounts.GetOrPut(*path, 0);
   if (count == nullptr) return B_OUT_OF_MEMORY;
   if (*count > 0) {(*count)++; return B_NO_ERROR;}

   const status_t ret = GetAutomationGateway()->AddAutomationSubscription(*path, ConstQueryFilterRef(), this, false);
   if (ret.IsOK()) *count = 1;
              else (void) _nodeCounts.Remove(*path);
   return ret;
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewayRemoveMixerSubscription(const IControlPointAddressSet & addresses)
{
   return ForEachAddressInBatch(addresses, [this](const ControlPointAddress & a) -> status_t
   {
      const String * path = _redirectMap.Get(a);
      uint32 * count = path ? _nodeCounts.Get(*path) : nullptr;
      if (count == nullptr) return B_NO_ERROR;
      if (*count > 1) {(*count)--; return B_NO_ERROR;}

      const String p = *path;
      (void) _nodeCounts.Remove(p);
      return GetAutomationGateway()->RemoveAutomationSubscription(p, ConstQueryFilterRef(), this);
   });
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewayRemoveAllMixerSubscriptions()
{
   _nodeCounts.Clear();
   return GetAutomationGateway()->RemoveAllAutomationSubscriptions(this);
}

status_t RedirectToAutomationValueUpdateGateway :: ResubscribeAutomation()
{
   (void) GetAutomationGateway()->RemoveAllAutomationSubscriptions(this);
   _nodeCounts.Clear();

   status_t ret;
   BeginGatewayOperationBatch(nullptr);
   for (HashtableIterator<ControlPointAddress, String> iter(_redirectMap); iter.HasData(); iter++)
   {
      if (AutomationGatewayAddMixerSubscriptionAux(iter.GetKey()).IsError()) ret = B_ERROR;
   }
   EndGatewayOperationBatch(nullptr);
   return ret;
}

// ---- Values

status_t RedirectToAutomationValueUpdateGateway :: SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, uint32 flags)
{
   const status_t ret = _connected ? AutomationGatewaySetControlPointValues(addresses, values) : B_ERROR;

   // A value that never reached its node is not shown either, or the screen
   // would disagree with the project.
   if ((ret.IsOK())&&((flags & VX_SET_FLAG_NO_LOCAL_UPDATE) == 0)) UpdateSubscribers(addresses, values, originator);
   return ret;
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewaySetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values)
{
   // Node path -> value, in the order of each path's first value.
   Hashtable<String, ControlPointValue> uploads;
   status_t ret = ForEachAddressValuePair(addresses, values, [&](const ControlPointAddress & a, const ControlPointValue & v) -> status_t
   {
      const String * path = _redirectMap.Get(a);
      if (path == nullptr) return B_NO_ERROR;

      // A node holds an integer; uploading "no message" would delete it.
      if (v.GetValueType() != VALUE_TYPE_INT32) return B_BAD_ARGUMENT;
      return uploads.Put(*path, v).IsOK() ? B_NO_ERROR : B_OUT_OF_MEMORY;
   });
   if ((ret.IsError())||(uploads.IsEmpty())) return ret;

   BeginGatewayOperationBatch(_uploadLabel.HasChars() ? _uploadLabel.Cstr() : nullptr);
   for (HashtableIterator<String, ControlPointValue> iter(uploads); iter.HasData(); iter++)
   {
      MessageRef m = GetMessageFromPool(static_cast<uint32>(iter.GetValue().GetValueInt32(0)));
      if (m.GetObjectPointer() == nullptr) {ret = B_OUT_OF_MEMORY; break;}
      if ((ret = GetAutomationGateway()->UploadAutomationNodeValue(iter.GetKey(), m, nullptr, 0, nullptr, nullptr)).IsError()) break;
   }
   EndGatewayOperationBatch(nullptr);
   return ret;
}

void RedirectToAutomationValueUpdateGateway :: UpdateSubscribers(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator)
{
   BeginGatewayOperationBatch(nullptr);
   if (originator) _localUpdateDepth++;
   (void) ForEachAddressValuePair(addresses, values, [&](const ControlPointAddress & a, const ControlPointValue & v) -> status_t
   {
      UpdateSubscribers(a, v, originator);
      return B_NO_ERROR;
   });
   FlushBatchUpdateSubscribers();
   if (originator) _localUpdateDepth--;
   EndGatewayOperationBatch(nullptr);
}

void RedirectToAutomationValueUpdateGateway :: UpdateSubscribers(const ControlPointAddress & address, const ControlPointValue & value, IControlPointValueSubscriber * originator)
{
   CallbackRecordRef r;
   if ((_subscribed.Get(address, r).IsError())||(r->GetValue() == value)) return;

   if (originator) _localUpdateDepth++;
   r->SetValue(value);
   Announce(*r, originator);
   if (originator) _localUpdateDepth--;
}

void RedirectToAutomationValueUpdateGateway :: UpdateSubscribersRelative(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator)
{
   BeginGatewayOperationBatch(nullptr);
   RelativeChangeWalk walk(addresses, deltas, minimums, maximums);
   while(walk.Next())
   {
      CallbackRecordRef r;
      if (_subscribed.Get(walk.GetAddress(), r).IsError()) continue;
      r->SetValue(walk.Apply(r->GetValue()));
      Announce(*r, originator);
   }
   FlushBatchUpdateSubscribers();
   EndGatewayOperationBatch(nullptr);
}

const ControlPointValue * RedirectToAutomationValueUpdateGateway :: GetSubscribedLocalValue(const ControlPointAddress & address) const
{
   const CallbackRecordRef * r = _subscribed.Get(address);
   return r ? &(*r)->GetValue() : nullptr;
}

// ---- Received values

void RedirectToAutomationValueUpdateGateway :: ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values)
{
   BeginGatewayOperationBatch(nullptr);
   (void) ForEachAddressValuePair(addresses, values, [&](const ControlPointAddress & a, const ControlPointValue & v) -> status_t
   {
      ControlPointUpdated(a, v);
      return B_NO_ERROR;
   });
   EndGatewayOperationBatch(nullptr);

   // Outside a received batch nobody would flush them.
   if (_receivedBatchDepth == 0) FlushControlPointUpdates();
}

void RedirectToAutomationValueUpdateGateway :: ControlPointUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   CallbackRecordRef r;
   if (_subscribed.Get(address, r).IsError()) return;
   r->SetValue(value);
   _dirtyList.Link(r.GetObjectPointer());
}

static ControlPointValue NodeValue(const Message * optNode)
{
   ControlPointValue v;
   if (optNode) v.SetValueInt32(static_cast<int32>(optNode->what));
   return v;
}

void RedirectToAutomationValueUpdateGateway :: AutomationEntryUpdated(const String & nodePath, const MessageRef & optArchive)
{
   const ControlPointAddress * a = _reverseRedirectMap.Get(nodePath);
   if (a) ControlPointValueUpdated(*a, NodeValue(optArchive.GetObjectPointer()));
}

void RedirectToAutomationValueUpdateGateway :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   CallbackRecordRef r;
   if ((_subscribed.Get(address, r).IsError())||(r->GetValue() == value)) return;
   r->SetValue(value);
   Announce(*r, nullptr);
}

// ---- Value requests

status_t RedirectToAutomationValueUpdateGateway :: RequestControlPointValues(const String & key, const ControlPointAddressSetRef & addresses, uint32 flags, IControlPointValueSubscriber * subscriber)
{
   (void) flags;
   PendingRequestsRef * entry = subscriber ? _subscribers.Get(subscriber) : nullptr;
   if ((entry == nullptr)||(!_connected)) return B_ERROR;

   if (entry->GetObjectPointer() == nullptr)
   {
      PendingRequests * p = new (std::nothrow) PendingRequests;
      if (p == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
      entry->SetRef(p);
   }

   const ControlPointAddressSetRef asked = addresses.GetObjectPointer() ? addresses : ControlPointAddressSetRef(new (std::nothrow) ListAddressSet());
   if ((asked.GetObjectPointer() == nullptr)||((*entry)->_requests.Put(key, asked).IsError()))
   {
      if ((*entry)->_requests.IsEmpty()) entry->Reset();
      return B_ERROR;
   }

   const status_t ret = AutomationGatewayRequestControlPointValues(PointerToASCII(subscriber) + ":" + key, asked);
   if (ret.IsError())
   {
      PendingRequestsRef * again = _subscribers.Get(subscriber);   // the answer may have come already
      if ((again)&&(again->GetObjectPointer()))
      {
         (void) (*again)->_requests.Remove(key);
         if ((*again)->_requests.IsEmpty()) again->Reset();
      }
   }
   return ret;
}

status_t RedirectToAutomationValueUpdateGateway :: CancelControlPointValuesRequest(const String & key, IControlPointValueSubscriber * subscriber)
{
   PendingRequestsRef * entry = subscriber ? _subscribers.Get(subscriber) : nullptr;
   if ((entry == nullptr)||(entry->GetObjectPointer() == nullptr)||((*entry)->_requests.Remove(key).IsError())) return B_ERROR;
   if ((*entry)->_requests.IsEmpty()) entry->Reset();
   return AutomationGatewayCancelControlPointValuesRequest(PointerToASCII(subscriber) + ":" + key);
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewayRequestControlPointValues(const String & tag, const ControlPointAddressSetRef & addresses)
{
   ControlPointAddressSetIterator it;
   if ((addresses.GetObjectPointer() == nullptr)||(addresses->GetIterator(it).IsError())) return B_ERROR;

   Hashtable<String, Void> unique;
   Queue<String> paths;
   const ControlPointAddress * a;
   while((a = it.GetNextAddress()) != nullptr)
   {
      const String * path = _redirectMap.Get(*a);
      if ((path)&&(!unique.ContainsKey(*path))&&((unique.PutWithDefault(*path).IsError())||(paths.AddTail(*path) == nullptr))) return B_OUT_OF_MEMORY;
   }

   // Nothing lives in the database: the local values are the whole answer.
   if (paths.IsEmpty())
   {
      AutomationNodesRequestReturned(tag, MessageRef());
      return B_NO_ERROR;
   }
   return GetAutomationGateway()->RequestAutomationNodeSubtrees(paths, Queue<ConstQueryFilterRef>(), tag, 0, this);
}

status_t RedirectToAutomationValueUpdateGateway :: AutomationGatewayCancelControlPointValuesRequest(const String & tag)
{
   (void) GetAutomationGateway()->CancelAutomationNodeSubtreesRequest(tag, this);
   return B_NO_ERROR;
}

void RedirectToAutomationValueUpdateGateway :: AutomationNodesRequestReturned(const String & tag, const MessageRef & optResult)
{
   const int32 colon = tag.IndexOf(':');
   if (colon < 0) return;
   IControlPointValueSubscriber * s = static_cast<IControlPointValueSubscriber *>(ASCIIToPointer(tag.Substring(0, colon)));
   const PendingRequestsRef * entry = s ? _subscribers.Get(s) : nullptr;
   const ControlPointAddressSetRef * asked = ((entry)&&(entry->GetObjectPointer())) ? (*entry)->_requests.Get(tag.Substring(colon+1)) : nullptr;
   if (asked == nullptr) return;   // cancelled, or answered with nulls on a disconnection

   // Each asked address gets its node's value (unset when the node is
   // missing) or, without a node, the value subscribed here.
   Ref<ListAddressSet> retAddresses(new (std::nothrow) ListAddressSet());
   Ref<ListValueSet> retValues(new (std::nothrow) ListValueSet());
   ControlPointAddressSetIterator it;
   if ((retAddresses.GetObjectPointer() == nullptr)||(retValues.GetObjectPointer() == nullptr)||((*asked)->GetIterator(it).IsError())) return;

   const ControlPointAddress * a;
   while((a = it.GetNextAddress()) != nullptr)
   {
      ControlPointValue v;
      const String * path = _redirectMap.Get(*a);
      if (path)
      {
         MessageRef node, data;
         if ((optResult.GetObjectPointer())&&(optResult->FindMessage(*path, 0, node).IsOK())&&(node->FindMessage(SAVED_DATA_FIELD, 0, data).IsOK())) v = NodeValue(data.GetObjectPointer());
      }
      else
      {
         const ControlPointValue * local = GetSubscribedLocalValue(*a);
         if (local) v = *local;
      }
      if ((retAddresses->GetAddresses().AddTail(*a) == nullptr)||(retValues->GetValues().AddTail(v) == nullptr)) return;
   }
   ControlPointValuesRequestReturned(tag, ControlPointAddressSetRef(retAddresses.GetObjectPointer()), ControlPointValueSetRef(retValues.GetObjectPointer()));
}

void RedirectToAutomationValueUpdateGateway :: ControlPointValuesRequestReturned(const String & tag, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values)
{
   FlushControlPointUpdates();

   const int32 colon = tag.IndexOf(':');
   if (colon < 0) return;

   IControlPointValueSubscriber * s = static_cast<IControlPointValueSubscriber *>(ASCIIToPointer(tag.Substring(0, colon)));
   PendingRequestsRef * entry = s ? _subscribers.Get(s) : nullptr;
   const String id = tag.Substring(colon+1);
   if ((entry == nullptr)||(entry->GetObjectPointer() == nullptr)||((*entry)->_requests.Remove(id).IsError())) return;
   if ((*entry)->_requests.IsEmpty()) entry->Reset();

   BeginGatewayOperationBatch(nullptr);
   s->ControlPointValuesRequestResultsReturned(id, addresses, values);
   EndGatewayOperationBatch(nullptr);
}

void RedirectToAutomationValueUpdateGateway :: ClearPendingControlPointValuesRequests(bool notify)
{
   for (HashtableIterator<IControlPointValueSubscriber *, PendingRequestsRef> iter(_subscribers); iter.HasData(); iter++)
   {
      const PendingRequestsRef old = iter.GetValue();
      if (old.GetObjectPointer() == nullptr) continue;
      iter.GetValue().Reset();
      if (notify) for (HashtableIterator<String, ControlPointAddressSetRef> k(old->_requests, HTIT_FLAG_NOREGISTER); k.HasData(); k++) iter.GetKey()->ControlPointValuesRequestResultsReturned(k.GetKey(), ControlPointAddressSetRef(), ControlPointValueSetRef());
   }
}

} // namespace vexa
