#ifndef VEXA_TESTS_METERVALUERECORDER_H
#define VEXA_TESTS_METERVALUERECORDER_H

// A subscriber that keeps every meter value update it gets, as (third
// address token, value) pairs, for the tests that read meter packets.

#include <utility>
#include <vector>

#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"

namespace vexa_test {

class MeterValueRecorder : public vexa::IControlPointValueSubscriber
{
public:
   explicit MeterValueRecorder(vexa::IControlPointValueUpdateGateway * g) : vexa::IControlPointValueSubscriber(g, false) {/* empty */}
   virtual void ControlPointValueUpdated(const vexa::ControlPointAddress & a, const vexa::ControlPointValue & v) override {_updates.push_back(std::make_pair(a.GetToken(2), v));}
   std::vector<std::pair<tessel::int16, vexa::ControlPointValue> > _updates;
};

} // namespace vexa_test

#endif
