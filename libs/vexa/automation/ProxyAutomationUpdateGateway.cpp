#include "vexa/automation/ProxyAutomationUpdateGateway.h"

namespace vexa {

using namespace tessel;

ProxyAutomationUpdateGateway :: ProxyAutomationUpdateGateway(status_t refusal) : _refusal(refusal)
{
   // empty
}

ProxyAutomationUpdateGateway :: ProxyAutomationUpdateGateway(IAutomationUpdateGateway * optTarget, status_t refusal) : IAutomationSubscriber(optTarget), _refusal(refusal)
{
   // empty
}

ProxyAutomationUpdateGateway :: ~ProxyAutomationUpdateGateway()
{
   SetAutomationGateway(nullptr);
}

IAutomationUpdateGateway * ProxyAutomationUpdateGateway :: GetRealTarget() const
{
   IAutomationUpdateGateway * t = GetAutomationGateway();
   return (t == GetDummyAutomationGateway()) ? nullptr : t;
}

void ProxyAutomationUpdateGateway :: BeginGatewayOperationBatch(const char * title) {IAutomationUpdateGateway * t = GetRealTarget(); if (t) t->BeginGatewayOperationBatch(title);}
void ProxyAutomationUpdateGateway :: EndGatewayOperationBatch(const char * title)   {IAutomationUpdateGateway * t = GetRealTarget(); if (t) t->EndGatewayOperationBatch(title);}
status_t ProxyAutomationUpdateGateway :: SendMessageToGateway(const MessageRef & msg, IUpdateGatewaySubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->SendMessageToGateway(msg, sub) : _refusal;}
void ProxyAutomationUpdateGateway :: GatewayShutdown() {IAutomationUpdateGateway * t = GetRealTarget(); if (t) t->GatewayShutdown();}
bool ProxyAutomationUpdateGateway :: IsConnected() const {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->IsConnected() : false;}

status_t ProxyAutomationUpdateGateway :: AddAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub, bool quietly)
{
   IAutomationUpdateGateway * t = GetRealTarget();
   if (t == nullptr) return _refusal;
   t->SetSubscriptionSourceText(GetSubscriptionSourceText());
   return t->AddAutomationSubscription(path, filter, sub, quietly);
}

status_t ProxyAutomationUpdateGateway :: RemoveAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->RemoveAutomationSubscription(path, filter, sub) : _refusal;}
status_t ProxyAutomationUpdateGateway :: RemoveAllAutomationSubscriptions(IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->RemoveAllAutomationSubscriptions(sub) : _refusal;}
status_t ProxyAutomationUpdateGateway :: RequestAutomationNodeValues(const String & path, const ConstQueryFilterRef & filter) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->RequestAutomationNodeValues(path, filter) : _refusal;}
status_t ProxyAutomationUpdateGateway :: RequestAutomationNodeSubtrees(const Queue<String> & paths, const Queue<ConstQueryFilterRef> & filters, const String & tag, uint32 maxDepth, IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->RequestAutomationNodeSubtrees(paths, filters, tag, maxDepth, sub) : _refusal;}
status_t ProxyAutomationUpdateGateway :: CancelAutomationNodeSubtreesRequest(const String & tag, IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->CancelAutomationNodeSubtreesRequest(tag, sub) : _refusal;}
status_t ProxyAutomationUpdateGateway :: UploadAutomationNodeValues(const String & basePath, const MessageRef & values) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->UploadAutomationNodeValues(basePath, values) : _refusal;}
status_t ProxyAutomationUpdateGateway :: UploadAutomationNodeValue(const String & path, const MessageRef & value, IAutomationSubscriber * sub, uint32 flags, const char * before, const char * key) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->UploadAutomationNodeValue(path, value, sub, flags, before, key) : _refusal;}
status_t ProxyAutomationUpdateGateway :: UpdateLastInsertedNodes(const MessageRef & values) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->UpdateLastInsertedNodes(values) : _refusal;}
status_t ProxyAutomationUpdateGateway :: MoveIndexEntry(const String & path, const char * before) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->MoveIndexEntry(path, before) : _refusal;}
status_t ProxyAutomationUpdateGateway :: PingServer(const String & tag, bool mark, IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->PingServer(tag, mark, sub) : _refusal;}
status_t ProxyAutomationUpdateGateway :: SetSubscriberStatusSubscriptionString(const String & pattern, IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->SetSubscriberStatusSubscriptionString(pattern, sub) : _refusal;}
uint32 ProxyAutomationUpdateGateway :: GetUpdateBatchAutomationAddsCounter() const {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->GetUpdateBatchAutomationAddsCounter() : 0;}
void ProxyAutomationUpdateGateway :: RegisterSubscriber(IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); if (t) t->RegisterSubscriber(sub);}
bool ProxyAutomationUpdateGateway :: IsRegisteredSubscriber(const IAutomationSubscriber * sub) const {IAutomationUpdateGateway * t = GetRealTarget(); return t ? t->IsRegisteredSubscriber(sub) : false;}
void ProxyAutomationUpdateGateway :: UnregisterSubscriber(IAutomationSubscriber * sub) {IAutomationUpdateGateway * t = GetRealTarget(); if (t) t->UnregisterSubscriber(sub);}

ProxyAutomationSubscriber :: ProxyAutomationSubscriber(IAutomationUpdateGateway * optGateway, IAutomationSubscriber * optTarget) : IAutomationSubscriber(optGateway), _target(optTarget), _inBatch(false)
{
   // empty
}

void ProxyAutomationSubscriber :: SetProxy(IAutomationSubscriber * optTarget)
{
   if (optTarget == _target) return;
   _target  = optTarget;
   _inBatch = false;
}

void ProxyAutomationSubscriber :: SetSubscriberInBatch(bool inBatch)
{
   if (inBatch == _inBatch) return;
   _inBatch = inBatch;
   if (_target)
   {
      if (inBatch) _target->AutomationUpdateBatchBeginning();
              else _target->AutomationUpdateBatchEnding();
   }
}

IAutomationSubscriber * ProxyAutomationSubscriber :: OpenTarget()
{
   if (_target == nullptr) return nullptr;
   SetSubscriberInBatch(true);
   return _target;
}

status_t ProxyAutomationSubscriber :: MiscMessageReceivedFromGateway(const MessageRef & msg)
{
   IAutomationSubscriber * t = OpenTarget();
   return t ? t->MiscMessageReceivedFromGateway(msg) : B_ERROR;
}

void ProxyAutomationSubscriber :: AutomationEntryUpdated(const String & path, const MessageRef & msg) {IAutomationSubscriber * t = OpenTarget(); if (t) t->AutomationEntryUpdated(path, msg);}
void ProxyAutomationSubscriber :: AutomationNodesRequestReturned(const String & tag, const MessageRef & msg) {IAutomationSubscriber * t = OpenTarget(); if (t) t->AutomationNodesRequestReturned(tag, msg);}
void ProxyAutomationSubscriber :: NodeIndexCleared(const String & path) {IAutomationSubscriber * t = OpenTarget(); if (t) t->NodeIndexCleared(path);}
void ProxyAutomationSubscriber :: NodeIndexEntryInserted(const String & path, uint32 pos, const String & name) {IAutomationSubscriber * t = OpenTarget(); if (t) t->NodeIndexEntryInserted(path, pos, name);}
void ProxyAutomationSubscriber :: NodeIndexEntryRemoved(const String & path, uint32 pos, const String & name) {IAutomationSubscriber * t = OpenTarget(); if (t) t->NodeIndexEntryRemoved(path, pos, name);}
void ProxyAutomationSubscriber :: ServerPonged(const String & tag) {IAutomationSubscriber * t = OpenTarget(); if (t) t->ServerPonged(tag);}
void ProxyAutomationSubscriber :: StatusUpdateReceived(const MessageRef & msg) {IAutomationSubscriber * t = OpenTarget(); if (t) t->StatusUpdateReceived(msg);}

void ProxyAutomationSubscriber :: AutomationUpdateBatchEnding()
{
   if (_inBatch == false) return;
   _inBatch = false;
   if (_target) _target->AutomationUpdateBatchEnding();
}

void ProxyAutomationSubscriber :: AutomationGatewayConnectionStateChanged() {if (_target) _target->AutomationGatewayConnectionStateChanged();}
void ProxyAutomationSubscriber :: AutomationGatewayShuttingDown() {if (_target) _target->AutomationGatewayShuttingDown();}

} // namespace vexa
