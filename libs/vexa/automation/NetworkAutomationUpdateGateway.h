#ifndef VEXA_AUTOMATION_NETWORKAUTOMATIONUPDATEGATEWAY_H
#define VEXA_AUTOMATION_NETWORKAUTOMATIONUPDATEGATEWAY_H

// The bottom layer of a client's automation gateway stack: turns gateway
// operations into node-database and project-database commands on a server
// link (an INetworkTransmitter), and the server's results into callbacks for
// its one subscriber. It remembers no subscriptions and no requests.

#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/controlpoints/INetworkTransmitter.h"

namespace vexa {

class NetworkAutomationUpdateGateway : public IAutomationUpdateGateway, public INetworkReceiver
{
public:
   // (rawPaths): paths travel unchanged instead of below the project node;
   // (sendBatchEndMarkers): titled batches are followed by a marker whose
   // answer tells the transmitter when the server has applied them.
   NetworkAutomationUpdateGateway(bool rawPaths, bool sendBatchEndMarkers, INetworkTransmitter * optTransmitter, void * cookie);
   virtual ~NetworkAutomationUpdateGateway();

   virtual void BeginGatewayOperationBatch(const char * title) override;
   virtual void EndGatewayOperationBatch(const char * title) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * subscriber) override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override {return _connected;}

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
   virtual tessel::uint32 GetUpdateBatchAutomationAddsCounter() const override {return _addsCounter;}
   virtual void RegisterSubscriber(IAutomationSubscriber * subscriber) override;
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber *) const override {return false;}
   virtual void UnregisterSubscriber(IAutomationSubscriber * subscriber) override;

   // INetworkReceiver
   virtual void BeginNetworkReceiveBatch(void * cookie) override;
   virtual tessel::status_t MessageReceivedFromNetwork(const tessel::MessageRef & msg, void * cookie) override;
   virtual void EndNetworkReceiveBatch(void * cookie) override;
   virtual void ConnectedToNetwork(void * cookie) override;
   virtual void DisconnectedFromNetwork(void * cookie) override;

   void SetSubscriberInBatch(bool inBatch);

   // "sgproj/" + path, or (raw paths) the path unchanged.
   tessel::String DecoratePath(const tessel::String & path) const;

   // A server path ("/host/session/sgproj/default/cues/5") made relative to
   // the project node ("default/cues/5"); unchanged with raw paths.
   tessel::status_t ConvertPathToUserSpace(tessel::String & path) const;

   IAutomationSubscriber * GetSubscriber() const {return _subscriber;}

   // The titles of sent batches the server has not confirmed yet, oldest first.
   const tessel::Queue<tessel::String> & GetPendingBatchTitles() const {return _pendingTitles;}

   // What became of the last outermost batch that collected anything: an
   // error when it could not be sent (the link was down) and was dropped.
   tessel::status_t GetLastBatchResult() const {return _lastBatchResult;}

private:
   tessel::status_t RemoveAutomationSubscriptionAux(const tessel::String & pattern);
   tessel::status_t SendSubSource(const tessel::String & text);
   tessel::String TagFor(const tessel::String & tag) const {return AutomationSubscriberTag(_subscriberSerial) + ":" + tag;}
   bool IsOurs(const IAutomationSubscriber * sub) const {return (sub != nullptr)&&(sub == _subscriber);}
   bool UntagForSubscriber(const tessel::String & tagged, tessel::String & retRest) const;
   IAutomationSubscriber * OpenSubscriber();

   bool _connected;
   bool _subscriberInBatch;
   const bool _rawPaths;
   INetworkTransmitter * _transmitter;
   void * _cookie;
   tessel::uint32 _batchDepth;
   tessel::MessageRef _batchMessage;
   tessel::String _batchTitle;
   IAutomationSubscriber * _subscriber;
   tessel::uint64 _subscriberSerial;
   tessel::MessageRef _batchEndMarker;
   tessel::Queue<tessel::String> _pendingTitles;
   tessel::uint32 _addsCounter;
   tessel::status_t _lastBatchResult;
};

} // namespace vexa

#endif
