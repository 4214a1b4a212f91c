#ifndef VEXA_AUTOMATION_BASICAUTOMATIONUPDATEGATEWAY_H
#define VEXA_AUTOMATION_BASICAUTOMATIONUPDATEGATEWAY_H

// The top layer of a client's gateway stack to the project database. Any
// number of subscribers register here; their subscriptions are merged into
// one set on the single gateway below, and every update that comes up is
// fanned out to exactly the subscribers whose patterns and filters match,
// each inside its own bracket of batch callbacks. It also follows the
// connection (re-creating every subscription when the link comes up), routes
// tagged answers (free-form replies, subtree answers, pongs) back to the
// subscriber that asked, and merges the status patterns of its subscribers.

#include "tessel/regex/PathMatcher.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/util/Hashtable.h"
#include "vexa/automation/ProxyAutomationUpdateGateway.h"

namespace vexa {

class BasicAutomationUpdateGateway : public ProxyAutomationUpdateGateway
{
public:
   // (optPolicy) answers IsAccessAllowed(); (optBelow) is the gateway below,
   // which may be linked later; (flag) is kept for the creator.
   BasicAutomationUpdateGateway(const IAccessPolicyProvider * optPolicy, IAutomationUpdateGateway * optBelow, bool flag);

   // Detaches every subscriber still registered (their links would otherwise
   // point at freed memory) and unregisters from the gateway below.
   virtual ~BasicAutomationUpdateGateway();

   struct SubscriberAndQueryFilter
   {
      SubscriberAndQueryFilter() : _subscriber(nullptr) {/* empty */}
      SubscriberAndQueryFilter(IAutomationSubscriber * s, const ConstQueryFilterRef & f) : _subscriber(s), _filter(f) {/* empty */}

      IAutomationSubscriber * _subscriber;
      ConstQueryFilterRef _filter;
   };

   // A subscriber's patterns, and the nodes it has been given.
   class BasicSubscriberInfo : public tessel::PathMatcher
   {
   public:
      tessel::Hashtable<tessel::String, tessel::Void> _deliveredPaths;
   };
   typedef tessel::Ref<BasicSubscriberInfo> BasicSubscriberInfoRef;

   // IUpdateGateway
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * optSubscriber) override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override {return _connected;}
   virtual bool IsAccessAllowed(int right, const ControlPointAddress * address) const override;

   // IAutomationUpdateGateway
   virtual tessel::status_t AddAutomationSubscription(const tessel::String & path, const ConstQueryFilterRef & optFilter, IAutomationSubscriber * subscriber, bool quietly) override;
   virtual tessel::status_t RemoveAutomationSubscription(const tessel::String & path, const ConstQueryFilterRef & optFilter, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber * optSubscriber) override;
   virtual tessel::status_t RequestAutomationNodeSubtrees(const tessel::Queue<tessel::String> & paths, const tessel::Queue<ConstQueryFilterRef> & filters, const tessel::String & requestTag, tessel::uint32 maxDepth, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t CancelAutomationNodeSubtreesRequest(const tessel::String & requestTag, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t UploadAutomationNodeValue(const tessel::String & nodePath, const tessel::MessageRef & optValue, IAutomationSubscriber * subscriber, tessel::uint32 flags, const char * optInsertBefore, const char * optNodeKey) override;
   virtual tessel::status_t PingServer(const tessel::String & tag, bool databaseMark, IAutomationSubscriber * subscriber) override;
   virtual tessel::status_t SetSubscriberStatusSubscriptionString(const tessel::String & pattern, IAutomationSubscriber * subscriber) override;
   virtual void RegisterSubscriber(IAutomationSubscriber * subscriber) override;
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber * subscriber) const override;
   virtual void UnregisterSubscriber(IAutomationSubscriber * subscriber) override;

   // Callbacks from the gateway below
   virtual tessel::status_t MiscMessageReceivedFromGateway(const tessel::MessageRef & msg) override;
   virtual void AutomationUpdateBatchBeginning() override {/* brackets open per subscriber */}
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

   // Disabling takes every subscription off the server while keeping it
   // recorded; enabling re-creates them when the gateway below is connected.
   void SetEnabled(bool enabled);
   bool IsEnabled() const {return _enabled;}

   // Tells every registered subscriber that the access policies changed.
   void CallAccessPoliciesChangedOnAllSubscribers();

   // Forgets every subscription (the subscribers stay registered); sends nothing.
   void ClearSubscriptionsTable();

   bool GetConstructionFlag() const {return _flag;}

   // The tag under which (subscriber) is named to the layers below; empty
   // when it is not registered.
   tessel::String GetSubscriberTag(const IAutomationSubscriber * subscriber) const;

protected:
   void AutomationEntryUpdatedAux(const tessel::String & path, const tessel::MessageRef & optMsg, const IAutomationSubscriber * optExcluded);
   void UpdateSubscriber(IAutomationSubscriber * sub, BasicSubscriberInfo & info, const tessel::String & path, const tessel::MessageRef & optMsg);
   bool DoesPathMatch(IAutomationSubscriber * sub, const tessel::PathMatcher * optMatcher, const tessel::String & path, const tessel::Message * optMsg) const;
   void EnsureSubscriberInBatchGroup(IAutomationSubscriber * sub);
   void DoIndexNotifications(const tessel::String & path, char op, tessel::uint32 index, const tessel::String & key);
   void DoIndexNotificationAux(IAutomationSubscriber * sub, const tessel::String & path, char op, tessel::uint32 index, const tessel::String & key);
   void UpdateConnected();
   tessel::status_t UpdateWantsStatusUpdates();

private:
   struct RegistryEntry
   {
      RegistryEntry() : _serial(0) {/* empty */}
      explicit RegistryEntry(tessel::uint64 serial) : _serial(serial) {/* empty */}

      tessel::uint64 _serial;
      BasicSubscriberInfoRef _info;
   };

   IAutomationUpdateGateway * GetBelow() const;
   IAutomationSubscriber * GetSubscriberBySerial(tessel::uint64 serial) const;
   bool IsSourceAllowed(const RegistryEntry & entry) const;
   void GetCandidates(tessel::Queue<IAutomationSubscriber *> & ret) const;
   void SetSourceSet(const tessel::String & tags);

   const IAccessPolicyProvider * _policy;
   const bool _flag;
   tessel::Hashtable<IAutomationSubscriber *, RegistryEntry> _registry;
   tessel::Hashtable<tessel::uint64, IAutomationSubscriber *> _bySerial;
   tessel::Hashtable<IAutomationSubscriber *, tessel::Void> _bracket;
   tessel::Hashtable<IAutomationSubscriber *, tessel::Queue<tessel::String> > _pendingRequests;
   tessel::Hashtable<tessel::String, tessel::Queue<SubscriberAndQueryFilter> > _paths;
   bool _enabled;
   bool _connected;
   tessel::Hashtable<tessel::uint64, tessel::Void> _sources;   // serials
   tessel::Hashtable<IAutomationSubscriber *, tessel::Ref<tessel::StringMatcher> > _status;
};

} // namespace vexa

#endif
