#ifndef VEXA_AUTOMATION_PROXYAUTOMATIONUPDATEGATEWAY_H
#define VEXA_AUTOMATION_PROXYAUTOMATIONUPDATEGATEWAY_H

// Small building blocks of the automation gateway stacks: a gateway that
// forwards every call to a replaceable target (refusing while it has none),
// and a subscriber that forwards every callback to another subscriber,
// opening that subscriber's update bracket only when a callback arrives.

#include "vexa/automation/IAutomationUpdateGateway.h"

namespace vexa {

class ProxyAutomationUpdateGateway : public IAutomationUpdateGateway, public IAutomationSubscriber
{
public:
   explicit ProxyAutomationUpdateGateway(tessel::status_t refusal);

   // Registers the subscriber side with (optTarget) when it is not null.
   ProxyAutomationUpdateGateway(IAutomationUpdateGateway * optTarget, tessel::status_t refusal);

   virtual ~ProxyAutomationUpdateGateway();

   virtual void BeginGatewayOperationBatch(const char * title) override;
   virtual void EndGatewayOperationBatch(const char * title) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * subscriber) override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override;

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
   virtual tessel::uint32 GetUpdateBatchAutomationAddsCounter() const override;
   virtual void RegisterSubscriber(IAutomationSubscriber * subscriber) override;
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber * subscriber) const override;
   virtual void UnregisterSubscriber(IAutomationSubscriber * subscriber) override;

   // The gateway calls are forwarded to; null while there is no real target
   // (no link, or a link to the dummy gateway).
   IAutomationUpdateGateway * GetRealTarget() const;

   tessel::status_t GetRefusalStatus() const {return _refusal;}

private:
   const tessel::status_t _refusal;
};

class ProxyAutomationSubscriber : public IAutomationSubscriber
{
public:
   explicit ProxyAutomationSubscriber(IAutomationUpdateGateway * optGateway = nullptr, IAutomationSubscriber * optTarget = nullptr);

   // A different target starts outside any bracket; the old one gets no ending.
   void SetProxy(IAutomationSubscriber * optTarget);
   IAutomationSubscriber * GetProxy() const {return _target;}

   // Opens (true) or closes (false) the target's bracket when that changes anything.
   void SetSubscriberInBatch(bool inBatch);
   bool IsSubscriberInBatch() const {return _inBatch;}

   virtual tessel::status_t MiscMessageReceivedFromGateway(const tessel::MessageRef & msg) override;
   virtual void AutomationUpdateBatchBeginning() override {/* the bracket opens with the first forwarded callback */}
   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) override;
   virtual void AutomationNodesRequestReturned(const tessel::String & requestTag, const tessel::MessageRef & optResult) override;
   virtual void AutomationUpdateBatchEnding() override;
   virtual void AutomationGatewayConnectionStateChanged() override;
   virtual void AutomationGatewayShuttingDown() override;
   virtual void NodeIndexCleared(const tessel::String & nodePath) override;
   virtual void NodeIndexEntryInserted(const tessel::String & nodePath, tessel::uint32 position, const tessel::String & childName) override;
   virtual void NodeIndexEntryRemoved(const tessel::String & nodePath, tessel::uint32 position, const tessel::String & childName) override;
   virtual void ServerPonged(const tessel::String & tag) override;
   virtual void StatusUpdateReceived(const tessel::MessageRef & status) override;

protected:
   // The target, with its bracket opened; null when there is none.
   IAutomationSubscriber * OpenTarget();

private:
   IAutomationSubscriber * _target;
   bool _inBatch;
};

} // namespace vexa

#endif
