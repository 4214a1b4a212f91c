#ifndef VEXA_TESTS_GATEWAYTESTUTILS_H
#define VEXA_TESTS_GATEWAYTESTUTILS_H

// A downstream gateway that records what reaches it, and a subscriber that
// records what it is told: the two ends the caching gateway is tested between.

#include <string>
#include <vector>

#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "ControlPointSetTestUtils.h"

namespace vexa_test {

// One call that reached a RecordingGateway.
struct GatewayCall
{
   std::string op;                                  // "add", "remove", "removeAll", "set", "addValues", "request", "cancel", "copy", "addEvent", "removeEvent", "begin", "end"
   std::vector<vexa::ControlPointAddress> addresses;
   std::vector<vexa::ControlPointValue> values;
   std::vector<vexa::ControlPointAddress> destination;
   std::string key;
   tessel::uint32 flags = 0;
   const vexa::IControlPointValueSubscriber * subscriber = nullptr;
};

class RecordingGateway : public vexa::ProxyControlPointValueUpdateGateway
{
public:
   RecordingGateway() : vexa::ProxyControlPointValueUpdateGateway(tessel::B_ERROR) {/* empty */}

   bool connected = false;
   tessel::status_t result;             // what every request returns
   bool recordBatches = false;
   std::vector<GatewayCall> calls;

   std::vector<GatewayCall> CallsOf(const std::string & op) const
   {
      std::vector<GatewayCall> ret;
      for (const GatewayCall & c : calls) if (c.op == op) ret.push_back(c);
      return ret;
   }

   virtual bool IsConnected() const override {return connected;}
   virtual void BeginGatewayOperationBatch(const char *) override {if (recordBatches) Note("begin");}
   virtual void EndGatewayOperationBatch(const char *) override {if (recordBatches) Note("end");}

   virtual tessel::status_t AddMixerSubscription(const vexa::IControlPointAddressSet & a, vexa::IControlPointValueSubscriber * s) override {GatewayCall & c = Note("add", &a); c.subscriber = s; return result;}
   virtual tessel::status_t RemoveMixerSubscription(const vexa::IControlPointAddressSet & a, vexa::IControlPointValueSubscriber * s) override {GatewayCall & c = Note("remove", &a); c.subscriber = s; return result;}
   virtual tessel::status_t RemoveAllMixerSubscriptions(vexa::IControlPointValueSubscriber * s) override {Note("removeAll").subscriber = s; return result;}

   virtual tessel::status_t SetControlPointValues(const vexa::IControlPointAddressSet & a, const vexa::IControlPointValueSet & v, vexa::IControlPointValueSubscriber * o, tessel::uint32 flags) override
   {
      GatewayCall & c = Note("set", &a, &v);
      c.subscriber = o;
      c.flags = flags;
      return result;
   }

   virtual tessel::status_t AddControlPointValues(const vexa::IControlPointAddressSet & a, const vexa::IControlPointValueSet & d, const vexa::IControlPointValueSet *, const vexa::IControlPointValueSet *, vexa::IControlPointValueSubscriber * o) override
   {
      Note("addValues", &a, &d).subscriber = o;
      return result;
   }

   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const vexa::ControlPointAddressSetRef & a, tessel::uint32 flags, vexa::IControlPointValueSubscriber * s) override
   {
      GatewayCall & c = Note("request", a.GetObjectPointer());
      c.key = key.Cstr();
      c.flags = flags;
      c.subscriber = s;
      return result;
   }

   virtual tessel::status_t CancelControlPointValuesRequest(const tessel::String & key, vexa::IControlPointValueSubscriber *) override {Note("cancel").key = key.Cstr(); return result;}

   virtual tessel::status_t CopyControlPointValues(const vexa::ControlPointAddressSetRef & from, const vexa::ControlPointAddressSetRef & to) override
   {
      GatewayCall & c = Note("copy", from.GetObjectPointer());
      if (to.GetObjectPointer()) c.destination = WalkAddresses(*to);
      return result;
   }

   virtual tessel::status_t AddEventSubscription(const tessel::String & p, vexa::IControlPointValueSubscriber *) override {Note("addEvent").key = p.Cstr(); return result;}
   virtual tessel::status_t RemoveEventSubscription(const tessel::String & p, vexa::IControlPointValueSubscriber *) override {Note("removeEvent").key = p.Cstr(); return result;}

private:
   GatewayCall & Note(const char * op, const vexa::IControlPointAddressSet * a = nullptr, const vexa::IControlPointValueSet * v = nullptr)
   {
      GatewayCall c;
      c.op = op;
      if (a) c.addresses = WalkAddresses(*a);
      if (v) c.values = WalkValues(*v, static_cast<tessel::uint32>(c.addresses.size()));
      calls.push_back(c);
      return calls.back();
   }
};

// Records every callback; registers with the gateway it is given.
class RecordingSubscriber : public vexa::IControlPointValueSubscriber
{
public:
   explicit RecordingSubscriber(vexa::IControlPointValueUpdateGateway * g = nullptr, bool batch = false) : vexa::IControlPointValueSubscriber(g, batch) {/* empty */}

   struct Update
   {
      vexa::ControlPointAddress address;
      vexa::ControlPointValue value;
      bool fromLocal;
   };

   std::vector<Update> updates;
   std::vector<std::string> log;   // "value", "batch", "state", "result:<key>", "null:<key>", "event:<name>"
   std::vector<vexa::ControlPointValue> resultValues;

   virtual void ControlPointValueUpdated(const vexa::ControlPointAddress & a, const vexa::ControlPointValue & v) override
   {
      updates.push_back({a, v, _gateway ? _gateway->IsUpdateFromLocal() : false});
      log.push_back("value");
   }
   virtual void ControlPointValueUpdateBatchCompleted() override {log.push_back("batch");}
   virtual void MixerGatewayConnectionStateChanged() override {log.push_back("state");}
   virtual void EventOccurred(const tessel::String & name) override {log.push_back(std::string("event:") + name.Cstr());}
   virtual void ControlPointValuesRequestResultsReturned(const tessel::String & key, const vexa::ControlPointAddressSetRef & a, const vexa::ControlPointValueSetRef & v) override
   {
      log.push_back(std::string(a.GetObjectPointer() ? "result:" : "null:") + key.Cstr());
      if ((a.GetObjectPointer())&&(v.GetObjectPointer())) resultValues = WalkValues(*v, a->GetSize());
   }

   size_t Count(const std::string & entry) const {size_t n = 0; for (const std::string & s : log) if (s == entry) n++; return n;}
};

} // namespace vexa_test

#endif
