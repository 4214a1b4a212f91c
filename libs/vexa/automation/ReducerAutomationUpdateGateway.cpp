#include "vexa/automation/ReducerAutomationUpdateGateway.h"

namespace vexa {

using namespace tessel;

ReducerAutomationUpdateGateway :: ReducerAutomationUpdateGateway(IAutomationUpdateGateway * optBelow)
   : ProxyAutomationSubscriber(optBelow, nullptr)
   , _depth(0)
   , _upperSerial(0)
{
   // empty
}

ReducerAutomationUpdateGateway :: ~ReducerAutomationUpdateGateway()
{
   IAutomationSubscriber * upper = GetProxy();
   if (upper) upper->DetachFromAutomationGateway(this);
   SetAutomationGateway(nullptr);
}

void ReducerAutomationUpdateGateway :: RegisterSubscriber(IAutomationSubscriber * sub)
{
   if (GetProxy()) UnregisterSubscriber(GetProxy());
   SetProxy(sub);
   _upperSerial = sub ? NewAutomationSubscriberSerial() : 0;
}

void ReducerAutomationUpdateGateway :: UnregisterSubscriber(IAutomationSubscriber * sub)
{
   if (IsUpper(sub) == false) return;
   (void) RemoveAllAutomationSubscriptions(sub);
   SetProxy(nullptr);
   _upperSerial = 0;
}

void ReducerAutomationUpdateGateway :: BeginGatewayOperationBatch(const char * title)
{
   if (_depth++ == 0) GetAutomationGateway()->BeginGatewayOperationBatch(title);
}

void ReducerAutomationUpdateGateway :: EndGatewayOperationBatch(const char * title)
{
   if (_depth == 0) return;   // unbalanced end
   if (--_depth > 0) return;
   (void) FlushPendingSubscriptions();
   GetAutomationGateway()->EndGatewayOperationBatch(title);
}

status_t ReducerAutomationUpdateGateway :: FlushPendingSubscriptions()
{
   status_t ret;
   IAutomationUpdateGateway * below = GetAutomationGateway();
   for (uint32 i = 0; i < _pending.GetNumItems(); i++)
   {
      const SubscriptionEntry e = _pending[i];
      status_t r;
      switch(e._op)
      {
         case SubscriptionEntry::OP_ADD:
            below->SetSubscriptionSourceText(e._sources);
            r = below->AddAutomationSubscription(e._path, e._filter, Self(), e._quiet);
         break;
         case SubscriptionEntry::OP_REMOVE:     r = below->RemoveAutomationSubscription(e._path, e._filter, Self()); break;
         case SubscriptionEntry::OP_REMOVE_ALL: r = below->RemoveAllAutomationSubscriptions(Self());                 break;
         default:                               r = B_ERROR;                                                         break;
      }
      if (r.IsError()) ret = r;
   }
   _pending.Clear();
   return ret;
}

status_t ReducerAutomationUpdateGateway :: AddAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub, bool quietly)
{
   if (IsUpper(sub) == false) return B_ERROR;
   if (_depth == 0)
   {
      GetAutomationGateway()->SetSubscriptionSourceText(GetSubscriptionSourceText());
      return GetAutomationGateway()->AddAutomationSubscription(path, filter, Self(), quietly);
   }

   // Merge into an identical add of the trailing run of pending adds.
   SubscriptionEntry * merge = nullptr;
   for (int32 i = static_cast<int32>(_pending.GetNumItems()) - 1; i >= 0; i--)
   {
      SubscriptionEntry & e = _pending[i];
      if (e._op != SubscriptionEntry::OP_ADD) break;
      if ((e._path == path)&&(e._filter.GetObjectPointer() == filter.GetObjectPointer())) {merge = &e; break;}
   }
   if (merge == nullptr)
   {
      merge = _pending.AddTail(SubscriptionEntry(path, filter, SubscriptionEntry::OP_ADD));
      if (merge == nullptr) return B_ERROR;
   }
   if (merge->_sources.HasChars()) merge->_sources += ',';
   merge->_sources += GetSubscriptionSourceText();
   if (quietly == false) merge->_quiet = false;
   return B_NO_ERROR;
}

status_t ReducerAutomationUpdateGateway :: RemoveAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub)
{
   if (IsUpper(sub) == false) return B_ERROR;
   if (_depth == 0) return GetAutomationGateway()->RemoveAutomationSubscription(path, filter, Self());
   return _pending.AddTail(SubscriptionEntry(path, filter, SubscriptionEntry::OP_REMOVE)) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

status_t ReducerAutomationUpdateGateway :: RemoveAllAutomationSubscriptions(IAutomationSubscriber * sub)
{
   if (IsUpper(sub) == false) return B_ERROR;
   if (_depth == 0) return GetAutomationGateway()->RemoveAllAutomationSubscriptions(Self());
   _pending.Clear();
   return _pending.AddTail(SubscriptionEntry(String(), ConstQueryFilterRef(), SubscriptionEntry::OP_REMOVE_ALL)) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

status_t ReducerAutomationUpdateGateway :: RequestAutomationNodeSubtrees(const Queue<String> & paths, const Queue<ConstQueryFilterRef> & filters, const String & tag, uint32 maxDepth, IAutomationSubscriber * sub)
{
   if ((IsUpper(sub) == false)||(FlushPendingSubscriptions().IsError())) return B_ERROR;
   return GetAutomationGateway()->RequestAutomationNodeSubtrees(paths, filters, Wrap(tag), maxDepth, Self());
}

status_t ReducerAutomationUpdateGateway :: CancelAutomationNodeSubtreesRequest(const String & tag, IAutomationSubscriber * sub)
{
   if ((IsUpper(sub) == false)||(FlushPendingSubscriptions().IsError())) return B_ERROR;
   return GetAutomationGateway()->CancelAutomationNodeSubtreesRequest(Wrap(tag), Self());
}

status_t ReducerAutomationUpdateGateway :: PingServer(const String & tag, bool databaseMark, IAutomationSubscriber * sub)
{
   if ((IsUpper(sub) == false)||(FlushPendingSubscriptions().IsError())) return B_ERROR;
   return GetAutomationGateway()->PingServer(Wrap(tag), databaseMark, Self());
}

status_t ReducerAutomationUpdateGateway :: SetSubscriberStatusSubscriptionString(const String & pattern, IAutomationSubscriber * sub)
{
   return IsUpper(sub) ? GetAutomationGateway()->SetSubscriberStatusSubscriptionString(pattern, Self()) : B_ERROR;
}

status_t ReducerAutomationUpdateGateway :: RequestAutomationNodeValues(const String & path, const ConstQueryFilterRef & filter)
{
   return FlushPendingSubscriptions().IsOK() ? GetAutomationGateway()->RequestAutomationNodeValues(path, filter) : B_ERROR;
}

status_t ReducerAutomationUpdateGateway :: UploadAutomationNodeValues(const String & basePath, const MessageRef & values)
{
   return FlushPendingSubscriptions().IsOK() ? GetAutomationGateway()->UploadAutomationNodeValues(basePath, values) : B_ERROR;
}

status_t ReducerAutomationUpdateGateway :: UploadAutomationNodeValue(const String & path, const MessageRef & value, IAutomationSubscriber * sub, uint32 flags, const char * before, const char * key)
{
   return FlushPendingSubscriptions().IsOK() ? GetAutomationGateway()->UploadAutomationNodeValue(path, value, sub, flags, before, key) : B_ERROR;
}

status_t ReducerAutomationUpdateGateway :: UpdateLastInsertedNodes(const MessageRef & values)
{
   return FlushPendingSubscriptions().IsOK() ? GetAutomationGateway()->UpdateLastInsertedNodes(values) : B_ERROR;
}

status_t ReducerAutomationUpdateGateway :: MoveIndexEntry(const String & path, const char * before)
{
   return FlushPendingSubscriptions().IsOK() ? GetAutomationGateway()->MoveIndexEntry(path, before) : B_ERROR;
}

status_t ReducerAutomationUpdateGateway :: SendMessageToGateway(const MessageRef & msg, IUpdateGatewaySubscriber * sub)
{
   return FlushPendingSubscriptions().IsOK() ? GetAutomationGateway()->SendMessageToGateway(msg, sub) : B_ERROR;
}

void ReducerAutomationUpdateGateway :: GatewayShutdown()
{
   SetAutomationGateway(nullptr);
   IAutomationSubscriber * upper = GetProxy();
   if (upper)
   {
      upper->AutomationGatewayShuttingDown();
      SetProxy(nullptr);
      _upperSerial = 0;
   }
}

bool ReducerAutomationUpdateGateway :: Unwrap(const String & tagged, String & retRest) const
{
   uint64 serial;
   return (GetProxy())&&(SplitAutomationTag(tagged, serial, retRest))&&(serial == _upperSerial);
}

void ReducerAutomationUpdateGateway :: AutomationNodesRequestReturned(const String & tag, const MessageRef & msg)
{
   String rest;
   if (Unwrap(tag, rest)) ProxyAutomationSubscriber::AutomationNodesRequestReturned(rest, msg);
}

void ReducerAutomationUpdateGateway :: ServerPonged(const String & tag)
{
   String rest;
   if (Unwrap(tag, rest)) ProxyAutomationSubscriber::ServerPonged(rest);
}

} // namespace vexa
