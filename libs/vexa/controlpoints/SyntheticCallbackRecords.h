#ifndef VEXA_CONTROLPOINTS_SYNTHETICCALLBACKRECORDS_H
#define VEXA_CONTROLPOINTS_SYNTHETICCALLBACKRECORDS_H

#include "tessel/util/Point.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/CallbackRecord.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SingleAddressSet.h"

namespace vexa {

class IControlPointValueNormalizer;

// A record whose value is computed in the client from other control points
// (its inputs) or from the passing of time. It subscribes its inputs on its
// own gateway through its subscriber side; input changes only mark it
// pending, and it recomputes once at the end of the gateway's batch. A
// computed value that did not change is not sent.
class SyntheticCallbackRecord : public CallbackRecord, public IControlPointValueSubscriber
{
public:
   SyntheticCallbackRecord() : _updatePending(false) {/* empty */}
   virtual ~SyntheticCallbackRecord() {/* empty */}

   // Pooled records are reset by assignment from a new record; the
   // subscriber side follows (rhs)'s gateway registration.
   SyntheticCallbackRecord & operator=(const SyntheticCallbackRecord & rhs);

   virtual void ResetRecord() override;
   virtual bool NeedsDownstreamSubscription() const override {return false;}
   virtual bool PassSetDownstream(const ControlPointValue &) override {return false;}

   // Takes the address and registers with (gateway) for batch-end notices.
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address);

   virtual void FlushPendingUpdate() {if (_updatePending) UpdateValue();}
   virtual ControlPointValue ComputeValue() const = 0;
   virtual bool IsReadyToCompute() const {return true;}
   virtual void UpdateValue();

   virtual void ControlPointValueUpdateBatchCompleted() override {FlushPendingUpdate();}

   bool IsUpdatePending() const {return _updatePending;}

   // Whether a record asks its gateway for a batch-end notice itself when it
   // becomes pending (read once from the debug flag "enable_reschedule_requests").
   static bool IsRescheduleRequestsEnabled();
   static void SetRescheduleRequestsEnabled(bool enabled);

protected:
   // The gateway the record is registered with, or the do-nothing gateway.
   IControlPointValueUpdateGateway * Gateway() const;

   void ScheduleUpdate();
   void PublishValue(const ControlPointValue & v);
   void ComputeAndPublish() {_updatePending = false; PublishValue(ComputeValue());}

   // One-address subscription helpers (results are not looked at).
   void SubscribeInput(const ControlPointAddress & a);
   void SetDownstream(const ControlPointAddress & a, const ControlPointValue & v);

   bool _updatePending;
};

// A synthetic record whose value may move with time: while IsTimeDependent()
// says so it subscribes System TimeBase and recomputes on every tick.
class TimeBasedSyntheticCallbackRecord : public SyntheticCallbackRecord
{
public:
   TimeBasedSyntheticCallbackRecord() : _ticking(false), _now(0) {/* empty */}

   virtual void ResetRecord() override;
   virtual bool IsReadyToCompute() const override {return (!_ticking)||(_now > 0);}
   virtual void UpdateValue() override;
   virtual bool IsTimeDependent() const = 0;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

   bool IsTicking() const {return _ticking;}
   tessel::int64 GetNow() const {return _now;}

protected:
   bool _ticking;
   tessel::int64 _now;
};

// The record of System TimeBase: computes nothing, but while it exists its
// gateway asks for fast system-clock updates.
class SystemTimeBaseCallbackRecord : public CallbackRecord, public IControlPointValueSubscriber
{
public:
   void Init(BasicControlPointValueUpdateGateway * gateway, const ControlPointAddress & address);
   virtual void ResetRecord() override;
};

// A fadable parameter shown from its companion point (TimeBase followed by
// the parameter's address), which holds either a plain value or a fade (a
// list of timed values) that is interpolated at the current system time.
class FadingValueCallbackRecord : public TimeBasedSyntheticCallbackRecord
{
public:
   virtual void ResetRecord() override;
   virtual bool PassSetDownstream(const ControlPointValue & value) override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsTimeDependent() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual const IControlPointValueNormalizer * GetInterpolationNormalizer() const {return nullptr;}

   const ControlPointAddress & GetSourceAddress() const {return _sourceAddress;}

protected:
   ControlPointAddress _sourceAddress;
   ControlPointValue _sourceValue;
};

// A fading level: interpolated on the fader's decibel scale.
class FadingDecibelValueCallbackRecord : public FadingValueCallbackRecord
{
public:
   virtual const IControlPointValueNormalizer * GetInterpolationNormalizer() const override;
};

// A deck's play position (ns) or its fraction of the deck's duration,
// computed from the deck's encoded time base; ticks while the deck plays.
class DeckPositionCallbackRecord : public TimeBasedSyntheticCallbackRecord
{
public:
   DeckPositionCallbackRecord() : _percent(false), _duration(INT64_MAX) {/* empty */}

   virtual void ResetRecord() override;
   virtual bool PassSetDownstream(const ControlPointValue & value) override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsTimeDependent() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

private:
   bool _percent;
   tessel::int64 _duration;
   ControlPointAddress _durationAddress;
   ControlPointAddress _timeBaseAddress;
   ControlPointValue _timeBaseValue;
};

// True from _windowStart to _windowEnd after the time held by an event address.
class AfterEventCallbackRecord : public TimeBasedSyntheticCallbackRecord
{
public:
   AfterEventCallbackRecord() : _windowStart(0), _windowEnd(0) {/* empty */}

   virtual void ResetRecord() override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsTimeDependent() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void InitWithEvent(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, const ControlPointAddress & eventAddress, tessel::int64 windowStart, tessel::int64 windowEnd);

private:
   tessel::int64 EventTime() const {return _eventValue.GetValueInt64(INT64_MAX);}

   ControlPointAddress _eventAddress;
   ControlPointValue _eventValue;
   tessel::int64 _windowStart;
   tessel::int64 _windowEnd;
};

// The time (ns) left until the end time held by the sibling TimeBase address.
class AutomationActiveDurationCallbackRecord : public TimeBasedSyntheticCallbackRecord
{
public:
   AutomationActiveDurationCallbackRecord() : _done(false) {/* empty */}

   virtual void ResetRecord() override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsTimeDependent() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

private:
   ControlPointAddress _endTimeAddress;
   ControlPointValue _endTime;
   bool _done;
};

// The record's own address, fetched from downstream by a request every _period.
class PollingCallbackRecord : public TimeBasedSyntheticCallbackRecord
{
public:
   PollingCallbackRecord() : _requestPending(false), _lastReplyTime(0), _period(0) {/* empty */}

   virtual ControlPointValue ComputeValue() const override {return _polledValue;}
   virtual bool IsTimeDependent() const override {return true;}
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void InitWithPeriod(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, tessel::int64 period);
   virtual void ControlPointValuesRequestResultsReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) override;
   virtual void MixerGatewayConnectionStateChanged() override {_requestPending = false; _lastReplyTime = 0;}

   bool IsRequestPending() const {return _requestPending;}

private:
   bool _requestPending;
   tessel::int64 _lastReplyTime;
   tessel::int64 _period;
   tessel::Ref<SingleAddressSet> _pollAddresses;
   ControlPointValue _polledValue;
};

// The archived metadata of the record's own address (Info {address}).
class AddressInfoCallbackRecord : public SyntheticCallbackRecord
{
public:
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
};

// The channel index under test for the record's category, or -1.
class TestIndexCallbackRecord : public SyntheticCallbackRecord
{
public:
   TestIndexCallbackRecord();

   virtual void ResetRecord() override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

private:
   void ResetInputs();

   ControlPointAddress _statusAddress;
   ControlPointAddress _offsetAddress;
   ControlPointAddress _channelSetAddress;
   tessel::int16 _testType;
   tessel::int32 _testStatus;
   tessel::int32 _testOffset;
   tessel::Queue<tessel::int16> _channelSequence;
};

// One coordinate (X or Y) of Bus Position {bus}; a set of it moves the bus
// along that coordinate.
class PointDetailCallbackRecord : public SyntheticCallbackRecord
{
public:
   PointDetailCallbackRecord() : _selectY(0), _havePoint(false) {/* empty */}

   virtual void ResetRecord() override;
   virtual bool PassSetDownstream(const ControlPointValue & value) override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

private:
   ControlPointAddress _pointAddress;
   tessel::int32 _selectY;
   tessel::Point _point;
   bool _havePoint;
};

// The frame count of System TimeCode.
class MTCCountCallbackRecord : public SyntheticCallbackRecord
{
public:
   MTCCountCallbackRecord() : _mtcValue(0) {/* empty */}

   virtual void ResetRecord() override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

private:
   tessel::int32 _mtcValue;
};

} // namespace vexa

#endif
