#ifndef VEXA_CONTROLPOINTS_IUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_IUPDATEGATEWAY_H

#include "tessel/message/Message.h"
#include "tessel/util/RefCount.h"

namespace vexa {

class ControlPointAddress;

// Answers whether an access right is granted. (right) is the number of an
// access right of the access-policy records; (address) may be null when the
// right is not tied to a control point. Gateways answer for their window.
class IAccessPolicyProvider
{
public:
   IAccessPolicyProvider() {/* empty */}
   virtual ~IAccessPolicyProvider() {/* empty */}

   virtual bool IsAccessAllowed(int right, const ControlPointAddress * address) const = 0;
};

class IUpdateGatewaySubscriber;

// The base of both gateway families: control points (IControlPointValueUpdateGateway)
// and project-database automation. Gateways are shared through tessel::Ref;
// every call comes from the owner's thread.
//
// Downstream means towards the server (requests); upstream means towards the
// subscribers (notifications).
class IUpdateGateway : public tessel::RefCountable, public IAccessPolicyProvider
{
public:
   IUpdateGateway() {/* empty */}
   virtual ~IUpdateGateway() {/* empty */}

   // Operation batches bracket a group of requests so that a gateway can hold
   // its downstream traffic back until the outermost end. They nest and must
   // be balanced; (label) may be null and is passed on unchanged.
   virtual void BeginGatewayOperationBatch(const char * label) {(void) label;}
   virtual void EndGatewayOperationBatch(const char * label) {(void) label;}

   // Sends (msg) downstream on behalf of (subscriber).
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * subscriber) = 0;

   // Called by the gateway below around a group of notifications that belong
   // together (one received message), so that the upper gateway can pass them
   // on in one pass.
   virtual void BeginGatewayMessageReceivedBatch() {/* empty */}
   virtual void EndGatewayMessageReceivedBatch() {/* empty */}

   // Called by the owner before it lets go of the gateway: detaches every
   // subscriber and drops the cache.
   virtual void GatewayShutdown() = 0;

   virtual bool IsConnected() const = 0;

   // Unless overridden every right is granted.
   virtual bool IsAccessAllowed(int right, const ControlPointAddress * address) const override {(void) right; (void) address; return true;}
};

// The base of every subscriber interface.
class IUpdateGatewaySubscriber
{
public:
   IUpdateGatewaySubscriber() {/* empty */}
   virtual ~IUpdateGatewaySubscriber() {/* empty */}

   // A message a gateway passes on outside its own vocabulary. Unless
   // overridden, it is refused with "Error".
   virtual tessel::status_t MiscMessageReceivedFromGateway(const tessel::MessageRef & msg) {(void) msg; return tessel::B_ERROR;}
};

} // namespace vexa

#endif
