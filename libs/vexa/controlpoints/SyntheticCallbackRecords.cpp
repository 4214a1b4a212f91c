#include "vexa/controlpoints/SyntheticCallbackRecords.h"

#include <cstdio>

#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/util/IndexSequences.h"
#include "vexa/util/SharedUtilities.h"
#include "vexa/util/TapeloftTimeBase.h"
#include "vexa/util/TimeCode.h"

namespace vexa {

using namespace tessel;

namespace {

int _rescheduleRequests = -1;  // -1: not read yet

const ControlPointAddress _systemTimeBaseAddress(CPT_SYSTEM, CPT_TIMEBASE);

bool IsSystemTimeBase(const ControlPointAddress & a) {return (a.GetToken(0) == CPT_SYSTEM)&&(a.GetToken(1) == CPT_TIMEBASE);}

BasicControlPointValueUpdateGateway * AsBasicGateway(IControlPointValueUpdateGateway * g) {return dynamic_cast<BasicControlPointValueUpdateGateway *>(g);}

} // namespace

// ---- SyntheticCallbackRecord

bool SyntheticCallbackRecord :: IsRescheduleRequestsEnabled()
{
   if (_rescheduleRequests < 0) _rescheduleRequests = IsDebugFlagEnabled("enable_reschedule_requests") ? 1 : 0;
   return _rescheduleRequests > 0;
}

void SyntheticCallbackRecord :: SetRescheduleRequestsEnabled(bool enabled) {_rescheduleRequests = enabled ? 1 : 0;}

IControlPointValueUpdateGateway * SyntheticCallbackRecord :: Gateway() const {return _gateway ? _gateway : GetDummyMixerGateway();}

void SyntheticCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   _address = address;
   if (gateway != _gateway)
   {
      if (_gateway) _gateway->UnregisterSubscriber(this);
      _gateway = gateway;
      if (_gateway) _gateway->RegisterSubscriber(this, true);
   }
}

SyntheticCallbackRecord & SyntheticCallbackRecord :: operator=(const SyntheticCallbackRecord & rhs)
{
   if (this == &rhs) return *this;
   CallbackRecord::operator=(rhs);
   IControlPointValueUpdateGateway * g = rhs.GetGateway();
   if (g != _gateway)
   {
      if (_gateway) _gateway->UnregisterSubscriber(this);
      _gateway = g;
      if (_gateway) _gateway->RegisterSubscriber(this, true);
   }
   _updatePending = rhs._updatePending;
   return *this;
}

void SyntheticCallbackRecord :: ResetRecord()
{
   if (_gateway) _gateway->UnregisterSubscriber(this);
   _gateway = nullptr;
   CallbackRecord::ResetRecord();
   _updatePending = false;
}

void SyntheticCallbackRecord :: UpdateValue()
{
   if (IsReadyToCompute()) ComputeAndPublish();
}

void SyntheticCallbackRecord :: ScheduleUpdate()
{
   if (!IsRescheduleRequestsEnabled()) {_updatePending = true; return;}
   if (_updatePending) return;
   _updatePending = true;
   BasicControlPointValueUpdateGateway * bg = AsBasicGateway(Gateway());
   if (bg) bg->NoteBatchCompletionOwed(this);
}

void SyntheticCallbackRecord :: PublishValue(const ControlPointValue & v)
{
   if ((v == _value)&&(v.GetTimeStamp() == _value.GetTimeStamp())&&(v.GetCueList() == _value.GetCueList())&&(v.GetSubcue() == _value.GetSubcue())) return;
   _value = v;
   BasicControlPointValueUpdateGateway * bg = AsBasicGateway(Gateway());
   if (bg) bg->PutCallbackRecordIntoDirtyList(*this);
}

void SyntheticCallbackRecord :: SubscribeInput(const ControlPointAddress & a)
{
   (void) Gateway()->AddMixerSubscription(SingleReferenceAddressSet(a), this);
}

void SyntheticCallbackRecord :: SetDownstream(const ControlPointAddress & a, const ControlPointValue & v)
{
   (void) Gateway()->SetControlPointValues(SingleReferenceAddressSet(a), SingleReferenceValueSet(v, 1), this, 0);
}

// ---- TimeBasedSyntheticCallbackRecord

void TimeBasedSyntheticCallbackRecord :: ResetRecord()
{
   SyntheticCallbackRecord::ResetRecord();
   _ticking = false;
   _now = 0;
}

void TimeBasedSyntheticCallbackRecord :: UpdateValue()
{
   const bool dependent = IsTimeDependent();
   if (dependent == _ticking)
   {
      if (IsReadyToCompute()) ComputeAndPublish();
      return;
   }

   const SingleReferenceAddressSet timeBase(_systemTimeBaseAddress);
   IControlPointValueUpdateGateway * g = Gateway();
   if (dependent)
   {
      _ticking = true;
      _now = static_cast<int64>(g->GetSystemTime());
      if (g->AddMixerSubscription(timeBase, this).IsOK())
      {
         if (IsReadyToCompute()) ComputeAndPublish();
      }
      else
      {
         // Computed once with the time just read; the next update tries again.
         _ticking = false;
         if (IsReadyToCompute()) ComputeAndPublish();
         _now = 0;
      }
   }
   else
   {
      (void) g->RemoveMixerSubscription(timeBase, this);
      _ticking = false;
      if (IsReadyToCompute()) ComputeAndPublish();
      _now = 0;
   }
}

void TimeBasedSyntheticCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (IsSystemTimeBase(address))
   {
      _now = value.GetValueInt64(0);
      ScheduleUpdate();
   }
}

// ---- SystemTimeBaseCallbackRecord

void SystemTimeBaseCallbackRecord :: Init(BasicControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   _address = address;
   if (gateway == nullptr) return;
   _gateway = gateway;
   gateway->RegisterSubscriber(this, false);
   gateway->AdjustNumberOfTimeBasedCallbackRecords(+1);
}

void SystemTimeBaseCallbackRecord :: ResetRecord()
{
   BasicControlPointValueUpdateGateway * bg = AsBasicGateway(_gateway ? _gateway : GetDummyMixerGateway());
   if (bg) bg->AdjustNumberOfTimeBasedCallbackRecords(-1);
   if (_gateway) _gateway->UnregisterSubscriber(this);
   _gateway = nullptr;
   CallbackRecord::ResetRecord();
}

// ---- FadingValueCallbackRecord

void FadingValueCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   TimeBasedSyntheticCallbackRecord::Init(gateway, address);
   _sourceAddress = ControlPointAddress(CPT_TIMEBASE);
   for (uint32 i = 0; i < 7; i++) _sourceAddress.SetToken(i + 1, address.GetToken(i));
   SubscribeInput(_sourceAddress);
}

void FadingValueCallbackRecord :: ResetRecord()
{
   TimeBasedSyntheticCallbackRecord::ResetRecord();
   _sourceValue = ControlPointValue();
}

bool FadingValueCallbackRecord :: PassSetDownstream(const ControlPointValue & value)
{
   _sourceValue = value;
   SetDownstream(_sourceAddress, value);
   ScheduleUpdate();
   return false;
}

void FadingValueCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   TimeBasedSyntheticCallbackRecord::ControlPointValueUpdated(address, value);
   if (address == _sourceAddress)
   {
      _sourceValue = value;
      ScheduleUpdate();
   }
}

bool FadingValueCallbackRecord :: IsTimeDependent() const
{
   if (_sourceValue.GetValueType() != VALUE_TYPE_VLIST) return false;
   bool inProgress = false;
   (void) _sourceValue.GetInterpolatedTrajectoryValue(_now, inProgress, GetInterpolationNormalizer());
   return inProgress;
}

ControlPointValue FadingValueCallbackRecord :: ComputeValue() const
{
   if (_sourceValue.GetValueType() != VALUE_TYPE_VLIST) return _sourceValue;
   bool inProgress = false;
   return _sourceValue.GetInterpolatedTrajectoryValue(_now, inProgress, GetInterpolationNormalizer());
}

const IControlPointValueNormalizer * FadingDecibelValueCallbackRecord :: GetInterpolationNormalizer() const
{
   static const ConstRef<IControlPointValueNormalizer> _db = GetDecibelsNormalizer(false);
   return _db.GetObjectPointer();
}

// ---- DeckPositionCallbackRecord

void DeckPositionCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   TimeBasedSyntheticCallbackRecord::Init(gateway, address);
   _timeBaseAddress = _durationAddress = address;
   _timeBaseAddress.SetToken(2, CPT_TIMEBASE);
   _durationAddress.SetToken(2, CPT_DURATION);
   _percent = (address.GetToken(2) == CPT_POSITIONPERCENT);
   _duration = INT64_MAX;
   if (_percent) SubscribeInput(_durationAddress);
   SubscribeInput(_timeBaseAddress);
}

void DeckPositionCallbackRecord :: ResetRecord()
{
   TimeBasedSyntheticCallbackRecord::ResetRecord();
   _timeBaseValue = ControlPointValue();
}

void DeckPositionCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   TimeBasedSyntheticCallbackRecord::ControlPointValueUpdated(address, value);
   if (address == _timeBaseAddress)
   {
      _timeBaseValue = value;
      ScheduleUpdate();
      if (GetMaxLogLevel() >= TESSEL_LOG_TRACE) printf("DeckPosCR:  a=[%s] dtbv=[%s]\n", address.ToString(true).Cstr(), value.ToString().Cstr());
   }
   else if ((_percent)&&(address == _durationAddress))
   {
      _duration = value.GetValueInt64(INT64_MAX);
      ScheduleUpdate();
   }
}

ControlPointValue DeckPositionCallbackRecord :: ComputeValue() const
{
   int64 t; bool flag;
   DecodeTapeloftTimeBase(_timeBaseValue.GetValueInt64(INT64_MAX), t, flag);

   ControlPointValue ret;
   if (t <= 0) ret.SetValueInt64(-t);
   else if (t != INT64_MAX) ret.SetValueInt64(_now - t);
   if (GetMaxLogLevel() >= TESSEL_LOG_TRACE) printf("DeckPosCalc:  nowNanos=%lli dtb=%lli ret=%s\n", (long long) _now, (long long) t, ret.ToString().Cstr());

   if (_percent)
   {
      const int64 pos = ret.GetValueInt64(0);
      ret.SetValueFloat(((_duration == 0)||(_duration == INT64_MAX)) ? 0.0f : static_cast<float>(static_cast<double>(pos) / static_cast<double>(_duration)));
   }
   return ret;
}

bool DeckPositionCallbackRecord :: IsTimeDependent() const {return _timeBaseValue.GetValueInt64(0) > 0;}

bool DeckPositionCallbackRecord :: PassSetDownstream(const ControlPointValue & value)
{
   int64 p;
   if (_percent) p = (_duration == INT64_MAX) ? 0 : TruncateToInt64(static_cast<double>(_duration) * static_cast<double>(value.GetValueFloat(0.0f)));
   else p = value.GetValueInt64(INT64_MAX);
   if (p < 0) p = 0;

   const int64 now = static_cast<int64>(Gateway()->GetSystemTime());
   int64 t; bool flag;
   DecodeTapeloftTimeBase(_timeBaseValue.GetValueInt64(INT64_MAX), t, flag);
   const int64 newTime = ((t >= 1)&&(t <= INT64_MAX - 1)) ? (now - p) : -p;

   _timeBaseValue.SetValueInt64(EncodeTapeloftTimeBase(newTime, flag));
   SetDownstream(_timeBaseAddress, _timeBaseValue);
   return false;
}

// ---- AfterEventCallbackRecord

void AfterEventCallbackRecord :: InitWithEvent(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, const ControlPointAddress & eventAddress, int64 windowStart, int64 windowEnd)
{
   SyntheticCallbackRecord::Init(gateway, address);
   _eventAddress = eventAddress;
   _windowStart  = windowStart;
   _windowEnd    = windowEnd;
   _eventValue.SetValueInt64(INT64_MAX);
   SubscribeInput(_eventAddress);
}

void AfterEventCallbackRecord :: ResetRecord()
{
   TimeBasedSyntheticCallbackRecord::ResetRecord();
   _eventValue = ControlPointValue();
}

void AfterEventCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   TimeBasedSyntheticCallbackRecord::ControlPointValueUpdated(address, value);
   if (address == _eventAddress)
   {
      _eventValue = value;
      ScheduleUpdate();
   }
}

ControlPointValue AfterEventCallbackRecord :: ComputeValue() const
{
   const int64 t = EventTime();
   ControlPointValue ret;
   if (t == INT64_MAX) ret.SetValueBool(false);
   else
   {
      int64 d;
      ret.SetValueBool((!__builtin_sub_overflow(_now, t, &d))&&(_windowStart <= d)&&(d <= _windowEnd));
   }
   return ret;
}

bool AfterEventCallbackRecord :: IsTimeDependent() const
{
   // Ticks through the window's last instant (which still shows true) so
   // that the tick after it publishes false; stopping at the last instant
   // would leave the flag on for good.
   const int64 t = EventTime();
   int64 end;
   return (t != INT64_MAX)&&((__builtin_add_overflow(t, _windowEnd, &end))||(_now <= end));
}

// ---- AutomationActiveDurationCallbackRecord

void AutomationActiveDurationCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   TimeBasedSyntheticCallbackRecord::Init(gateway, address);
   if (address.GetToken(0) == 0) return;
   _endTimeAddress = address;
   for (uint32 i = 0; i < 8; i++) if (address.GetToken(i) == CPT_DURATION) {_endTimeAddress.SetToken(i, CPT_TIMEBASE); break;}
   SubscribeInput(_endTimeAddress);
}

void AutomationActiveDurationCallbackRecord :: ResetRecord()
{
   TimeBasedSyntheticCallbackRecord::ResetRecord();
   _endTime = ControlPointValue();
   _done = false;
}

void AutomationActiveDurationCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (IsSystemTimeBase(address))
   {
      _now = value.GetValueInt64(0);
      ScheduleUpdate();
      if (value.GetValueType() == VALUE_TYPE_INT64) _done = ((_now <= 0)||(_endTime.GetValueType() != VALUE_TYPE_INT64)||(_endTime.GetValueInt64(0) <= _now));
   }
   else if (address == _endTimeAddress)
   {
      _endTime = value;
      _done = false;
      ScheduleUpdate();
   }
}

ControlPointValue AutomationActiveDurationCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   int64 left = 0;
   if ((_now > 0)&&(_endTime.GetValueType() == VALUE_TYPE_INT64))
   {
      left = _endTime.GetValueInt64(0) - _now;
      if (left < 0) left = 0;
   }
   ret.SetValueInt64(left);
   return ret;
}

bool AutomationActiveDurationCallbackRecord :: IsTimeDependent() const {return (!_done)&&(_endTime.GetValueInt64(0) > 0);}

// ---- PollingCallbackRecord

void PollingCallbackRecord :: InitWithPeriod(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, int64 period)
{
   SyntheticCallbackRecord::Init(gateway, address);
   _requestPending = false;
   _lastReplyTime  = 0;
   _period         = period;
   _polledValue    = ControlPointValue();
   _pollAddresses.SetRef(new (std::nothrow) SingleAddressSet(address));
   if (_pollAddresses.GetObjectPointer() == nullptr) TWARN_OUT_OF_MEMORY;
   UpdateValue();
}

void PollingCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   TimeBasedSyntheticCallbackRecord::ControlPointValueUpdated(address, value);
   if (!IsSystemTimeBase(address)) return;

   IControlPointValueUpdateGateway * g = Gateway();
   if ((!_requestPending)&&(g->IsConnected())&&(_now - _lastReplyTime >= _period))
   {
      _requestPending = g->RequestControlPointValues("poll", _pollAddresses, 0, this).IsOK();
   }
}

void PollingCallbackRecord :: ControlPointValuesRequestResultsReturned(const String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values)
{
   if (key != "poll") return;
   _requestPending = false;
   _lastReplyTime  = static_cast<int64>(Gateway()->GetSystemTime());
   if ((addresses.GetObjectPointer())&&(values.GetObjectPointer()))
   {
      ControlPointValueSetIterator iter;
      if (values->GetIterator(iter).IsOK())
      {
         const ControlPointValue * v = iter.GetNextValue();
         if (v)
         {
            _polledValue = *v;
            ScheduleUpdate();
         }
      }
   }
}

// ---- AddressInfoCallbackRecord

void AddressInfoCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   SyntheticCallbackRecord::Init(gateway, address);
   UpdateValue();
}

ControlPointValue AddressInfoCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   MessageRef msg = GetMessageFromPool();
   if ((msg.GetObjectPointer())&&(GetAddressInfo(_address).SaveToArchive(*msg.GetObjectPointer()).IsOK())) ret.SetValueMessage(msg);
                                                                     else ret.SetValueMessage(MessageRef());
   return ret;
}

// ---- TestIndexCallbackRecord

static const ControlPointAddress _testTypeAddress(CPT_SYSTEM, CPT_ACTIVE, CPT_CHANNEL, CPT_TEST, CPT_TYPE);

TestIndexCallbackRecord :: TestIndexCallbackRecord() {ResetInputs();}

void TestIndexCallbackRecord :: ResetInputs()
{
   _testType   = CPT_UNKNOWN;
   _testStatus = -1;
   _testOffset = -1;
   _channelSequence.Clear();
}

void TestIndexCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   SyntheticCallbackRecord::Init(gateway, address);
   const int16 cat = address.GetToken(0);
   _statusAddress     = ControlPointAddress(cat, CPT_CHANNEL, CPT_TEST, CPT_STATUS);
   _offsetAddress     = ControlPointAddress(cat, CPT_CHANNEL, CPT_TEST, CPT_ACTIVE, CPT_OFFSET);
   _channelSetAddress = ControlPointAddress(cat, CPT_CHANNEL, CPT_TEST, CPT_CHANNEL, CPT_SET);
   ResetInputs();

   (void) Gateway()->AddMixerSubscription(ListAddressSet(_testTypeAddress, _statusAddress, _offsetAddress, _channelSetAddress), this);
}

void TestIndexCallbackRecord :: ResetRecord()
{
   SyntheticCallbackRecord::ResetRecord();
   ResetInputs();
}

void TestIndexCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (address == _testTypeAddress) _testType = static_cast<int16>(value.GetValueInt32(-1));
   else if (address == _statusAddress) _testStatus = value.GetValueInt32(-1);
   else if (address == _offsetAddress) _testOffset = value.GetValueInt32(-1);
   else if (address == _channelSetAddress) _channelSequence = ParseIndexSequenceFromString(value.GetValueString(), 1, nullptr);
   else return;
   ScheduleUpdate();
}

ControlPointValue TestIndexCallbackRecord :: ComputeValue() const
{
   int32 ret = -1;
   if ((_testType == _address.GetToken(0))&&((_testStatus == 2)||(_testStatus == 3))&&(_testOffset >= 0)&&(static_cast<uint32>(_testOffset) < _channelSequence.GetNumItems())) ret = _channelSequence[_testOffset];
   ControlPointValue v;
   v.SetValueInt32(ret);
   return v;
}

// ---- PointDetailCallbackRecord

void PointDetailCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   SyntheticCallbackRecord::Init(gateway, address);
   _pointAddress = ControlPointAddress(address.GetToken(0), address.GetToken(1), address.GetToken(3));
   _point        = Point();
   _havePoint    = false;
   _selectY      = (address.GetToken(2) == CPT_Y) ? 1 : 0;
   SubscribeInput(_pointAddress);
}

void PointDetailCallbackRecord :: ResetRecord()
{
   SyntheticCallbackRecord::ResetRecord();
   _point     = Point();
   _havePoint = false;
}

void PointDetailCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (address != _pointAddress) return;
   if (value.GetValueType() == VALUE_TYPE_POINT)
   {
      _point     = value.GetValuePoint();
      _havePoint = true;
      ScheduleUpdate();
   }
   else _havePoint = false;
}

ControlPointValue PointDetailCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   if (_havePoint) ret.SetValueFloat(_selectY ? _point.y() : _point.x());
   return ret;
}

bool PointDetailCallbackRecord :: PassSetDownstream(const ControlPointValue & value)
{
   if (value.GetValueType() != VALUE_TYPE_FLOAT) return false;
   if (!_havePoint) {_point = Point(); _havePoint = true;}

   const float f = value.GetValueFloat(0.0f);
   const Point p = _selectY ? Point(_point.x(), f) : Point(f, _point.y());
   ControlPointValue pv;
   pv.SetValuePoint(p);
   if (Gateway()->SetControlPointValues(SingleReferenceAddressSet(_pointAddress), SingleReferenceValueSet(pv, 1), this, 0).IsOK()) _point = p;
   return true;
}

// ---- MTCCountCallbackRecord

void MTCCountCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   SyntheticCallbackRecord::Init(gateway, address);
   _mtcValue = 0;
   SubscribeInput(ControlPointAddress(CPT_SYSTEM, CPT_TIMECODE));
}

void MTCCountCallbackRecord :: ResetRecord()
{
   SyntheticCallbackRecord::ResetRecord();
   _mtcValue = 0;
}

void MTCCountCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (address != ControlPointAddress(CPT_SYSTEM, CPT_TIMECODE)) return;
   _mtcValue = value.GetValueInt32(0);
   ScheduleUpdate();
}

ControlPointValue MTCCountCallbackRecord :: ComputeValue() const
{
   ControlPointValue v;
   v.SetValueInt32(GetFrameCountFromMTCValue(static_cast<uint32>(_mtcValue), nullptr));
   return v;
}

} // namespace vexa
