#ifndef VEXA_AUTOMATION_IAUTOMATIONUPDATEGATEWAY_H
#define VEXA_AUTOMATION_IAUTOMATIONUPDATEGATEWAY_H

// The project-database flavour of the client-side gateways, and the callbacks
// it makes to its users. Gateways are stacked in layers: each layer offers
// IAutomationUpdateGateway to the one above and is an IAutomationSubscriber
// of the one below. Everything runs on the thread that owns the stack; no
// operation locks anything.
//
// A subscriber registers with its gateway before it subscribes; its node
// callbacks of one update batch are bracketed by AutomationUpdateBatchBeginning()
// and AutomationUpdateBatchEnding(). Code that holds no gateway uses
// GetDummyAutomationGateway(), which is never connected and refuses everything.

#include "tessel/regex/QueryFilter.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/IUpdateGateway.h"

namespace vexa {

class IAutomationSubscriber;

typedef tessel::ConstRef<tessel::QueryFilter> ConstQueryFilterRef;

class IAutomationUpdateGateway : public IUpdateGateway
{
public:
   IAutomationUpdateGateway() {/* empty */}
   virtual ~IAutomationUpdateGateway() {/* empty */}

   // From now on (subscriber) receives the nodes whose path matches (path)
   // (relative to the project root, wildcards allowed) and that (optFilter)
   // accepts; unless (quietly), their current contents first.
   virtual tessel::status_t AddAutomationSubscription(const tessel::String & path, const ConstQueryFilterRef & optFilter, IAutomationSubscriber * subscriber, bool quietly) = 0;
   virtual tessel::status_t RemoveAutomationSubscription(const tessel::String & path, const ConstQueryFilterRef & optFilter, IAutomationSubscriber * subscriber) = 0;
   virtual tessel::status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber * optSubscriber) = 0;
   virtual tessel::status_t RequestAutomationNodeValues(const tessel::String & path, const ConstQueryFilterRef & optFilter) = 0;
   virtual tessel::status_t RequestAutomationNodeSubtrees(const tessel::Queue<tessel::String> & paths, const tessel::Queue<ConstQueryFilterRef> & filters, const tessel::String & requestTag, tessel::uint32 maxDepth, IAutomationSubscriber * subscriber) = 0;
   virtual tessel::status_t CancelAutomationNodeSubtreesRequest(const tessel::String & requestTag, IAutomationSubscriber * subscriber) = 0;
   virtual tessel::status_t UploadAutomationNodeValues(const tessel::String & basePath, const tessel::MessageRef & values) = 0;
   virtual tessel::status_t UploadAutomationNodeValue(const tessel::String & nodePath, const tessel::MessageRef & optValue, IAutomationSubscriber * subscriber, tessel::uint32 flags, const char * optInsertBefore, const char * optNodeKey) = 0;
   virtual tessel::status_t UpdateLastInsertedNodes(const tessel::MessageRef & values) = 0;
   virtual tessel::status_t MoveIndexEntry(const tessel::String & nodePath, const char * optMoveBefore) = 0;

   // Answered by ServerPonged(tag) on (subscriber) once the server has
   // handled every earlier request of this client.
   virtual tessel::status_t PingServer(const tessel::String & tag, bool databaseMark, IAutomationSubscriber * subscriber) = 0;
   virtual tessel::status_t SetSubscriberStatusSubscriptionString(const tessel::String & pattern, IAutomationSubscriber * subscriber) = 0;
   virtual tessel::uint32 GetUpdateBatchAutomationAddsCounter() const = 0;

   // Registering twice has no further effect; unregistering withdraws all of
   // the subscriber's subscriptions and requests.
   virtual void RegisterSubscriber(IAutomationSubscriber * subscriber) = 0;
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber * subscriber) const = 0;
   virtual void UnregisterSubscriber(IAutomationSubscriber * subscriber) = 0;

   // The subscribers on whose behalf the next AddAutomationSubscription() is
   // made, written by the layer above just before that call.
   void SetSubscriptionSourceText(const tessel::String & text) {_subscriptionSource = text;}
   const tessel::String & GetSubscriptionSourceText() const {return _subscriptionSource;}

private:
   tessel::String _subscriptionSource;
};

// The callbacks of an automation gateway to its users; each does nothing by default.
class IAutomationSubscriber : public IUpdateGatewaySubscriber
{
public:
   // Registers with (optGateway) when one is given.
   explicit IAutomationSubscriber(IAutomationUpdateGateway * optGateway = nullptr);

   // Unregisters from the linked gateway.
   virtual ~IAutomationSubscriber();

   // Called by the gateway around the node callbacks of one update batch.
   virtual void AutomationUpdateBatchBeginning() {/* empty */}

   // The node at (nodePath) now holds (optArchive); a null reference: the
   // node was removed or no longer passes the subscription's filter.
   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) {(void) nodePath; (void) optArchive;}

   // The answer to this subscriber's subtree request (requestTag).
   virtual void AutomationNodesRequestReturned(const tessel::String & requestTag, const tessel::MessageRef & optResult) {(void) requestTag; (void) optResult;}

   virtual void AutomationUpdateBatchEnding() {/* empty */}

   // The gateway's IsConnected() may have changed.
   virtual void AutomationGatewayConnectionStateChanged() {/* empty */}

   // The gateway is going away; by default the link is dropped (without
   // unregistering), so that the dummy gateway is used from then on.
   virtual void AutomationGatewayShuttingDown() {_gateway = nullptr;}

   virtual void NodeIndexCleared(const tessel::String & nodePath) {(void) nodePath;}
   virtual void NodeIndexEntryInserted(const tessel::String & nodePath, tessel::uint32 position, const tessel::String & childName) {(void) nodePath; (void) position; (void) childName;}
   virtual void NodeIndexEntryRemoved(const tessel::String & nodePath, tessel::uint32 position, const tessel::String & childName) {(void) nodePath; (void) position; (void) childName;}

   // The answer to this subscriber's PingServer(tag).
   virtual void ServerPonged(const tessel::String & tag) {(void) tag;}

   virtual void StatusUpdateReceived(const tessel::MessageRef & status) {(void) status;}
   virtual void AccessPoliciesChanged() {/* empty */}

   // Unregisters from the linked gateway and registers with (optGateway).
   void SetAutomationGateway(IAutomationUpdateGateway * optGateway);

   // The linked gateway, or the dummy gateway when there is none; never null.
   IAutomationUpdateGateway * GetAutomationGateway() const;

   // Called by a gateway that goes away without a shutdown: clears the link
   // when it names (gateway), without calling back into it.
   void DetachFromAutomationGateway(const IAutomationUpdateGateway * gateway) {if (_gateway == gateway) _gateway = nullptr;}

private:
   IAutomationSubscriber(const IAutomationSubscriber &) = delete;
   IAutomationSubscriber & operator=(const IAutomationSubscriber &) = delete;

   IAutomationUpdateGateway * _gateway;
};

// Subscriber tags. A gateway names a subscriber on the wire by a serial
// number it handed out at registration, written as the 16 letters of
// PointerToASCII(); a tag that comes back is looked up among the gateway's own
// serials, so nothing a peer sends is ever used as an address.

// A serial never handed out before in this process (never 0).
tessel::uint64 NewAutomationSubscriberSerial();

// The 16-letter tag of (serial).
tessel::String AutomationSubscriberTag(tessel::uint64 serial);

// The serial in the first 16 letters of (tag); 0 when there is none.
tessel::uint64 AutomationSubscriberSerialFromTag(const tessel::String & tag);

// Splits "TAG:rest" at its first ":": the serial of TAG (0 when none) and
// the rest. False for an empty text or one without ":".
bool SplitAutomationTag(const tessel::String & tagged, tessel::uint64 & retSerial, tessel::String & retRest);

// The process-wide gateway with nothing behind it: never connected,
// registers nobody, refuses every operation with "Error", never calls back.
IAutomationUpdateGateway * GetDummyAutomationGateway();

} // namespace vexa

#endif
