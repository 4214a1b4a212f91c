#ifndef VEXA_AUTOMATION_REDUCERAUTOMATIONUPDATEGATEWAY_H
#define VEXA_AUTOMATION_REDUCERAUTOMATIONUPDATEGATEWAY_H

// The middle layer of a gateway stack. While an operation batch is open it
// holds subscription changes back and merges identical subscriptions (same
// path text, same filter object) into one, whose source list names every
// subscriber that asked, so that the server sees each distinct subscription
// of a batch once. Outside a batch every call passes straight through. It
// has exactly one subscriber: the layer above.

#include "vexa/automation/ProxyAutomationUpdateGateway.h"

namespace vexa {

class ReducerAutomationUpdateGateway : public IAutomationUpdateGateway, public ProxyAutomationSubscriber
{
public:
   explicit ReducerAutomationUpdateGateway(IAutomationUpdateGateway * optBelow = nullptr);
   virtual ~ReducerAutomationUpdateGateway();

   struct SubscriptionEntry
   {
      enum {OP_ADD = 0, OP_REMOVE, OP_REMOVE_ALL};

      SubscriptionEntry() : _op(OP_ADD), _quiet(true) {/* empty */}
      SubscriptionEntry(const tessel::String & path, const ConstQueryFilterRef & filter, tessel::int32 op) : _path(path), _filter(filter), _op(op), _quiet(true) {/* empty */}

      tessel::String _path;
      tessel::String _sources;
      ConstQueryFilterRef _filter;
      tessel::int32 _op;
      bool _quiet;
   };

   virtual void BeginGatewayOperationBatch(const char * title) override;
   virtual void EndGatewayOperationBatch(const char * title) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * subscriber) override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override {return GetAutomationGateway()->IsConnected();}

   virtual tessel::status_t AddAutomationSubscription(const tessel::String & path, const ConstQueryFilterRef & optFilter, IAutomationSubscriber * subscriber, bool quietly) override;
   virtual tessel::status_t RemoveAutomationSubscription(const tessel::String & path, const ConstQueryFilterRef & optFilter, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber * optSubscriber) override;
   virtual tessel::status_t RequestAutomationNodeValues(const tessel::String & path, const ConstQueryFilterRef & optFilter) override;
   virtual tessel::status_t RequestAutomationNodeSubtrees(const tessel::Queue<tessel::String> & paths, const tessel::Queue<ConstQueryFilterRef> & filters, const tessel::String & requestTag, tessel::uint32 maxDepth, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t CancelAutomationNodeSubtreesRequest(const tessel::String & requestTag, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t UploadAutomationNodeValues(const tessel::String & basePath, const tessel::MessageRef & values) override;
   virtual tessel::status_t UploadAutomationNodeValue(const tessel::String & nodePath, const tessel::MessageRef & optValue, IAutomationSubscriber * subscriber, tessel::uint32 flags, const char * optInsertBefore, const char * optNodeKey) override;
   virtual tessel::status_t UpdateLastInsertedNodes(const tessel::MessageRef & values) override;
   virtual tessel::status_t MoveIndexEntry(const tessel::String & nodePath, const char * optMoveBefore) override;
   virtual tessel::status_t PingServer(const tessel::String & tag, bool databaseMark, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t SetSubscriberStatusSubscriptionString(const tessel::String & pattern, IAutomationSubscriber * subscriber) override;
   virtual tessel::uint32 GetUpdateBatchAutomationAddsCounter() const override {return GetAutomationGateway()->GetUpdateBatchAutomationAddsCounter();}
   virtual void RegisterSubscriber(IAutomationSubscriber * subscriber) override;
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber * subscriber) const override {return (subscriber != nullptr)&&(subscriber == GetProxy());}
   virtual void UnregisterSubscriber(IAutomationSubscriber * subscriber) override;

   // Callbacks from below whose tags this layer wrapped.
   virtual void AutomationNodesRequestReturned(const tessel::String & requestTag, const tessel::MessageRef & optResult) override;
   virtual void ServerPonged(const tessel::String & tag) override;

   // Sends every held-back subscription change below, oldest first.
   tessel::status_t FlushPendingSubscriptions();

   const tessel::Queue<SubscriptionEntry> & GetPendingSubscriptions() const {return _pending;}

private:
   bool IsUpper(const IAutomationSubscriber * sub) const {return (sub != nullptr)&&(sub == GetProxy());}
   tessel::String Wrap(const tessel::String & tag) const {return AutomationSubscriberTag(_upperSerial) + ":" + tag;}
   bool Unwrap(const tessel::String & tagged, tessel::String & retRest) const;
   IAutomationSubscriber * Self() {return this;}

   tessel::uint32 _depth;
   tessel::Queue<SubscriptionEntry> _pending;
   tessel::uint64 _upperSerial;
};

} // namespace vexa

#endif
