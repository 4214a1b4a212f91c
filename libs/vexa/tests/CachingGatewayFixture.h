#ifndef VEXA_TESTS_CACHINGGATEWAYFIXTURE_H
#define VEXA_TESTS_CACHINGGATEWAYFIXTURE_H

// A caching control-point gateway over a recording downstream gateway with
// a settable clock, and a fake automation gateway: the fixture of the tests
// of computed records and of the watchers that live on such a gateway.

#include <gtest/gtest.h>

#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "FakeAutomationGateway.h"
#include "GatewayTestUtils.h"

namespace vexa_test {

// Values of the common types.
inline vexa::ControlPointValue F(float f) {vexa::ControlPointValue v; v.SetValueFloat(f); return v;}
inline vexa::ControlPointValue I32(tessel::int32 i) {vexa::ControlPointValue v; v.SetValueInt32(i); return v;}
inline vexa::ControlPointValue I64(tessel::int64 i) {vexa::ControlPointValue v; v.SetValueInt64(i); return v;}
inline vexa::ControlPointValue B(bool b) {vexa::ControlPointValue v; v.SetValueBool(b); return v;}
inline vexa::ControlPointValue S(const char * s) {vexa::ControlPointValue v; v.SetValueString(s); return v;}

// A downstream gateway whose system clock the test sets.
class ClockedRecordingGateway : public RecordingGateway
{
public:
   tessel::uint64 now = 0;
   virtual tessel::uint64 GetSystemTime() const override {return now;}
};

class CachingGatewayTest : public testing::Test
{
protected:
   typedef vexa::ControlPointAddress A;

   CachingGatewayTest() : down(new ClockedRecordingGateway), gateway(nullptr, vexa::ControlPointValueUpdateGatewayRef(down.GetObjectPointer()), &automation), s(&gateway)
   {
      down->connected = true;
      gateway.GatewayConnected();
      down->calls.clear();
   }
   ~CachingGatewayTest() {gateway.GatewayShutdown();}

   // Values from the server arrive inside a message-received batch.
   void Receive(const A & a, const vexa::ControlPointValue & v)
   {
      gateway.BeginGatewayMessageReceivedBatch();
      gateway.ControlPointsUpdated(vexa::SingleAddressSet(a), vexa::SingleValueSet(v));
      gateway.EndGatewayMessageReceivedBatch();
   }
   void Tick(tessel::int64 t)
   {
      down->now = static_cast<tessel::uint64>(t);
      Receive(A(vexa::CPT_SYSTEM, vexa::CPT_TIMEBASE), I64(t));
   }
   void Subscribe(const A & a) {ASSERT_TRUE(gateway.AddMixerSubscription(vexa::SingleAddressSet(a), &s).IsOK());}

   // A set by another client of the gateway.
   void Set(const A & a, const vexa::ControlPointValue & v)
   {
      RecordingSubscriber mover(&gateway);
      ASSERT_TRUE(gateway.SetControlPointValues(vexa::SingleAddressSet(a), vexa::SingleValueSet(v), &mover, 0).IsOK());
   }

   // The last value the subscriber got for (a).
   vexa::ControlPointValue Last(const A & a) const
   {
      for (auto it = s.updates.rbegin(); it != s.updates.rend(); ++it) if (it->address == a) return it->value;
      return vexa::ControlPointValue();
   }
   size_t CountFor(const A & a) const {size_t n = 0; for (const auto & u : s.updates) if (u.address == a) n++; return n;}

   bool SubscribedDownstream(const A & a) const
   {
      bool on = false;
      for (const GatewayCall & c : down->calls) for (const A & x : c.addresses) if (x == a) {if (c.op == "add") on = true; else if (c.op == "remove") on = false;}
      return on;
   }

   // The last value sent downstream for (a).
   vexa::ControlPointValue LastSet(const A & a) const
   {
      vexa::ControlPointValue ret;
      for (const GatewayCall & c : down->calls) if (c.op == "set") for (size_t i = 0; i < c.addresses.size(); i++) if (c.addresses[i] == a) ret = c.values[i];
      return ret;
   }

   FakeAutomationGateway automation;
   tessel::Ref<ClockedRecordingGateway> down;
   vexa::BasicControlPointValueUpdateGateway gateway;
   RecordingSubscriber s;
};

} // namespace vexa_test

#endif
