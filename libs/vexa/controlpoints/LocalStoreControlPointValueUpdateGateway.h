#ifndef VEXA_CONTROLPOINTS_LOCALSTORECONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_LOCALSTORECONTROLPOINTVALUEUPDATEGATEWAY_H

#include "tessel/util/Hashtable.h"
#include "vexa/controlpoints/IControlPointValueLookup.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"

namespace vexa {

// A gateway that is itself the home of the values: it keeps every value set
// through it, answers subscriptions and requests from its table at once and
// applies sets, adds and copies to it. Upstream it reports only values that
// change as a side effect of an operation (a copy's destinations, or what a
// derived class records), never the values its callers set themselves; a
// batch reports them once, at its outermost end. Nothing is ever removed
// from the store. The helper daemon's host gateway derives from it.
// Runs on its owner's event-loop thread; no locks.
class LocalStoreControlPointValueUpdateGateway : public ProxyControlPointValueUpdateGateway, public IControlPointValueLookup
{
public:
   LocalStoreControlPointValueUpdateGateway();
   virtual ~LocalStoreControlPointValueUpdateGateway();

   virtual void BeginGatewayOperationBatch(const char * name) override;
   virtual void EndGatewayOperationBatch(const char * name) override;
   virtual bool IsConnected() const override {return true;}

   // Answers at once with the stored values (the parameter's default where
   // none is stored); the subscription itself is not recorded.
   virtual tessel::status_t AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, tessel::uint32 flags) override;

   // Adds to the stored values, clamped by the limits in force (a shorter
   // limit set keeps its last limit). An address with nothing stored starts
   // from its parameter's default value.
   virtual tessel::status_t AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator) override;

   // Answered before it returns: "Bad Object" without an upstream gateway,
   // "Bad Argument" for a null set.
   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const ControlPointAddressSetRef & addresses, tessel::uint32 flags, IControlPointValueSubscriber * subscriber) override;

   // Writes the source values over the destinations (the source repeating
   // when it is shorter) and reports them upstream in one call.
   virtual tessel::status_t CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination) override;

   virtual const ControlPointValue * GetSubscribedLocalValue(const ControlPointAddress & address) const override {return GetLocalControlPoint(address);}
   virtual const ControlPointValue * GetValueForAddress(const ControlPointAddress & address, ControlPointValue & scratch) const override;

   // The stored value of (address), or null.
   virtual const ControlPointValue * GetLocalControlPoint(const ControlPointAddress & address) const {return _store.Get(address);}

   // Stores one value; with (sideEffect) it is also reported upstream at the
   // next report. "Error" when the store refuses it, "Out of Memory" when the
   // side-effect table does.
   virtual tessel::status_t SetLocalControlPoint(const ControlPointAddress & address, const ControlPointValue & value, bool sideEffect);

   // Reports the side-effect values upstream in one call, then forgets them.
   void FlushSideEffectValues();

private:
   tessel::Hashtable<ControlPointAddress, ControlPointValue> _store;
   tessel::Hashtable<ControlPointAddress, ControlPointValue> _sideEffectValues;
   tessel::uint32 _batchDepth;
};

} // namespace vexa

#endif
