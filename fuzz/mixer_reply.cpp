// Feeds arbitrary replies of the subscription server to a complete gateway,
// as its link owner does with every message that arrives: the first byte
// picks the what-code (vxr1, vxr2, vxr5 or another), the rest is a flattened
// Message. The gateway has subscribers on a few addresses, an outstanding
// request and an event pattern, so that decoded sets, keys and event names
// travel all the way to the subscribers. Besides crashes, sanitizer reports
// and leaks, it checks that an unknown what-code is refused and that a
// gateway shut down afterwards holds nothing.

#include <cstdio>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/CompleteControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MixerMessageCodes.h"

using namespace tessel;
using namespace vexa;

namespace {

class NullTransmitter : public INetworkTransmitter
{
public:
   virtual status_t SendMessageToNetwork(const MessageRef &, void *) override {return B_NO_ERROR;}
   virtual bool IsOutputQueueEmpty(void *) const override {return true;}
   virtual String GenerateUndoKeyForSet(uint32, const IControlPointAddressSet *, const IControlPointValueSet *, const IControlPointAddressSet *, const String &) override {return String();}
};

class Widget : public IControlPointValueSubscriber
{
public:
   explicit Widget(IControlPointValueUpdateGateway * g) : IControlPointValueSubscriber(g, true) {/* empty */}
   virtual void ControlPointValueUpdated(const ControlPointAddress &, const ControlPointValue & v) override {_sum += v.HashCode();}
   virtual void ControlPointValuesRequestResultsReturned(const String & key, const ControlPointAddressSetRef & a, const ControlPointValueSetRef &) override {_sum += key.Length() + (a.GetObjectPointer() ? a->GetSize() : 0);}
   virtual void EventOccurred(const String & name) override {_sum += name.Length();}
   uint32 _sum = 0;
};

void Check(bool cond, const char * what)
{
   if (!cond)
   {
      fprintf(stderr, "invariant failed: %s\n", what);
      abort();
   }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size < 1) return 0;

   static const uint32 codes[] = {VXR_VALUES_UPDATED, VXR_REQUEST_RESULTS, VXR_EVENTS_OCCURRED, VXT_ADD_SUBSCRIPTION};
   const uint32 what = codes[data[0] % 4];
   MessageRef msg = GetMessageFromPool(data + 1, static_cast<uint32>(size - 1));
   if (msg.GetObjectPointer() == nullptr) return 0;
   msg->what = what;

   NullTransmitter transmitter;
   {
      CompleteControlPointValueUpdateGateway gateway(nullptr, nullptr, &transmitter, nullptr, 100);
      gateway.ConnectedToNetwork(nullptr);
      Widget widget(&gateway);
      (void) gateway.AddMixerSubscription(ListAddressSet(ControlPointAddress(-32700, 0), ControlPointAddress(-32700, 1), ControlPointAddress(-32690, 1, 2)), &widget);
      (void) gateway.RequestControlPointValues("k", ControlPointAddressSetRef(new ListAddressSet(ControlPointAddress(-32700, 0))), 0, &widget);
      (void) gateway.AddEventSubscription("*", &widget);

      gateway.BeginNetworkReceiveBatch(nullptr);
      const status_t ret = gateway.MessageReceivedFromNetwork(msg, nullptr);
      gateway.EndNetworkReceiveBatch(nullptr);
      Check((what != VXT_ADD_SUBSCRIPTION) == ret.IsOK(), "replies are taken, anything else refused");

      gateway.GatewayShutdown();
      Check(gateway.GetNumCallbackRecords() == 0, "shutdown drops every record");
      Check(widget.GetGateway() == nullptr, "shutdown detaches the subscribers");
   }
   return 0;
}
