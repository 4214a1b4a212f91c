#include "vexa/automation/IAutomationUpdateGateway.h"

namespace vexa {

using namespace tessel;

IAutomationSubscriber :: IAutomationSubscriber(IAutomationUpdateGateway * optGateway) : _gateway(optGateway)
{
   if (_gateway) _gateway->RegisterSubscriber(this);
}

IAutomationSubscriber :: ~IAutomationSubscriber()
{
   if (_gateway) _gateway->UnregisterSubscriber(this);
   _gateway = nullptr;
}

void IAutomationSubscriber :: SetAutomationGateway(IAutomationUpdateGateway * optGateway)
{
   if (optGateway == _gateway) return;
   if (_gateway) _gateway->UnregisterSubscriber(this);
   _gateway = optGateway;
   if (_gateway) _gateway->RegisterSubscriber(this);
}

IAutomationUpdateGateway * IAutomationSubscriber :: GetAutomationGateway() const
{
   return _gateway ? _gateway : GetDummyAutomationGateway();
}

namespace {

class DummyAutomationGateway : public IAutomationUpdateGateway
{
public:
   virtual status_t SendMessageToGateway(const MessageRef &, IUpdateGatewaySubscriber *) override {return B_ERROR;}
   virtual void GatewayShutdown() override {/* empty */}
   virtual bool IsConnected() const override {return false;}

   virtual status_t AddAutomationSubscription(const String &, const ConstQueryFilterRef &, IAutomationSubscriber *, bool) override {return B_ERROR;}
   virtual status_t RemoveAutomationSubscription(const String &, const ConstQueryFilterRef &, IAutomationSubscriber *) override {return B_ERROR;}
   virtual status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber *) override {return B_ERROR;}
   virtual status_t RequestAutomationNodeValues(const String &, const ConstQueryFilterRef &) override {return B_ERROR;}
   virtual status_t RequestAutomationNodeSubtrees(const Queue<String> &, const Queue<ConstQueryFilterRef> &, const String &, uint32, IAutomationSubscriber *) override {return B_ERROR;}
   virtual status_t CancelAutomationNodeSubtreesRequest(const String &, IAutomationSubscriber *) override {return B_ERROR;}
   virtual status_t UploadAutomationNodeValues(const String &, const MessageRef &) override {return B_ERROR;}
   virtual status_t UploadAutomationNodeValue(const String &, const MessageRef &, IAutomationSubscriber *, uint32, const char *, const char *) override {return B_ERROR;}
   virtual status_t UpdateLastInsertedNodes(const MessageRef &) override {return B_ERROR;}
   virtual status_t MoveIndexEntry(const String &, const char *) override {return B_ERROR;}
   virtual status_t PingServer(const String &, bool, IAutomationSubscriber *) override {return B_ERROR;}
   virtual status_t SetSubscriberStatusSubscriptionString(const String &, IAutomationSubscriber *) override {return B_ERROR;}
   virtual uint32 GetUpdateBatchAutomationAddsCounter() const override {return 0;}
   virtual void RegisterSubscriber(IAutomationSubscriber *) override {/* empty */}
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber *) const override {return false;}
   virtual void UnregisterSubscriber(IAutomationSubscriber *) override {/* empty */}
};

}

IAutomationUpdateGateway * GetDummyAutomationGateway()
{
   // Never destroyed: subscribers may still point at it while static objects go away.
   static DummyAutomationGateway * _dummy = new DummyAutomationGateway;
   return _dummy;
}

} // namespace vexa
