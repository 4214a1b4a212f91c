#include "vexa/controlpoints/SpatialCallbackRecords.h"

#include <cfloat>
#include <cmath>

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

namespace {

const Point NO_POSITION(FLT_MAX, FLT_MAX);

// The Message a value holds, or null.
const Message * HeldMessage(const ControlPointValue & v)
{
   return (v.GetValueType() == VALUE_TYPE_MESSAGE) ? v.GetValueMessage().GetObjectPointer() : nullptr;
}

// The four inputs of a crosspoint that follows the spatial maps.
ListAddressSet SpatialInputs(int16 bus)
{
   return ListAddressSet(ControlPointAddress(CPT_BUS, CPT_POSITION, bus),
                         ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_DIVERGENCE, bus),
                         ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_LEVEL, bus),
                         ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_PAN, bus));
}

} // namespace

// ---- MatrixLevelCallbackRecord

MatrixLevelCallbackRecord :: MatrixLevelCallbackRecord()
   : _spatial(false)
   , _trisetHintA(-1)
   , _trisetHintB(-1)
   , _busPosition(NO_POSITION)
   , _divergence(0.0f)
   , _levelGain(1.0f)
   , _pan(0.0f)
{
   // empty
}

void MatrixLevelCallbackRecord :: InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, VoxfieldWatcherTable * table)
{
   FadingValueCallbackRecord::Init(gateway, address);
   _mapA._owner = _mapB._owner = this;
   _mapA.Init(automationGateway, table);
   _mapB.Init(automationGateway, table);
   (void) Gateway()->AddMixerSubscription(ListAddressSet(ControlPointAddress(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_A, Bus()), ControlPointAddress(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_B, Bus())), this);
}

void MatrixLevelCallbackRecord :: ResetRecord()
{
   FadingDecibelValueCallbackRecord::ResetRecord();
   _mapA.Reset();
   _mapB.Reset();
   _spatial = false;
   _trisetHintA = _trisetHintB = -1;
   _busPosition = NO_POSITION;
   _divergence = 0.0f;
   _levelGain = 1.0f;
   _pan = 0.0f;
}

void MatrixLevelCallbackRecord :: SetSpatialInputsSubscribed(bool subscribe)
{
   const ListAddressSet inputs = SpatialInputs(Bus());
   if (subscribe)
   {
      if (Gateway()->AddMixerSubscription(inputs, this).IsError()) _spatial = false;   // tried again at the next companion value
   }
   else
   {
      (void) Gateway()->RemoveMixerSubscription(inputs, this);
      _busPosition = NO_POSITION;
      _divergence = 0.0f;
   }
}

void MatrixLevelCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   const int16 bus = Bus();
   ProxyVoxfieldWatcherHolder * map = (address == ControlPointAddress(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_B, bus)) ? &_mapB
                                    : ((address == ControlPointAddress(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_A, bus)) ? &_mapA : nullptr);
   if (map)
   {
      const int32 before = map->GetVoxfieldID();
      map->SetVoxfieldID(value.GetValueInt32(-1));
      // Joining a watcher that already holds its map brings no change notice,
      // so the level is recomputed for the new map here.
      if (map->GetVoxfieldID() != before) ScheduleUpdate();
   }

   FadingDecibelValueCallbackRecord::ControlPointValueUpdated(address, value);

   const Message * msg = HeldMessage(_sourceValue);
   const bool spatial = (msg != nullptr)&&(msg->GetInfo("odb").IsError());
   if (spatial != _spatial)
   {
      _spatial = spatial;
      SetSpatialInputsSubscribed(spatial);
   }

   if ((!_spatial)||(address.GetToken(0) != CPT_BUS)) return;

   if (address == ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_LEVEL, bus))
   {
      const float dB = value.GetValueFloat(1.0f);
      _levelGain = (dB <= -90.0f) ? 0.0f : std::pow(10.0f, dB / 20.0f);
   }
   else if (address == ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_PAN, bus))        _pan = value.GetValueFloat(0.0f);
   else if (address == ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_DIVERGENCE, bus)) _divergence = value.GetValueFloat(0.0f);
   else if (address == ControlPointAddress(CPT_BUS, CPT_POSITION, bus))                               _busPosition = (value.GetValueType() == VALUE_TYPE_POINT) ? value.GetValuePoint() : NO_POSITION;
   else return;

   ScheduleUpdate();
}

float MatrixLevelCallbackRecord :: SpatialLevel() const
{
   if (_busPosition == NO_POSITION) return -90.0f;

   VoxfieldWatcher * a = _mapA.GetWatcher().GetObjectPointer();
   VoxfieldWatcher * b = _mapB.GetWatcher().GetObjectPointer();
   if ((a == nullptr)&&(b == nullptr)) return -90.0f;

   const int16 kind = _address.GetToken(1), bus = _address.GetToken(3), output = _address.GetToken(4);
   float h;
   if ((a)&&(b))
   {
      const float f = (_pan < 1.0f)  ? a->GetMatrixLinearValueForPosition(_busPosition, _divergence, kind, bus, output, _trisetHintA) : 0.0f;
      const float g = (_pan > -1.0f) ? b->GetMatrixLinearValueForPosition(_busPosition, _divergence, kind, bus, output, _trisetHintB) : 0.0f;
      const float wa = static_cast<float>(0.5 - 0.5 * static_cast<double>(_pan));
      const float wb = static_cast<float>(0.5 * static_cast<double>(_pan) + 0.5);
      h = wa * f + wb * g;
   }
   else if (a) h = a->GetMatrixLinearValueForPosition(_busPosition, _divergence, kind, bus, output, _trisetHintA);
   else        h = b->GetMatrixLinearValueForPosition(_busPosition, _divergence, kind, bus, output, _trisetHintB);

   h *= _levelGain;
   if (!(h > 0.0f)) return -90.0f;   // also a NaN from an undefined pan or level
   const float dB = 20.0f * std::log(h) * 0.43429446f;
   return (dB < -90.0f) ? -90.0f : ((dB > 10.0f) ? 10.0f : dB);
}

ControlPointValue MatrixLevelCallbackRecord :: ComputeValue() const
{
   const Message * msg = HeldMessage(_sourceValue);
   if (msg == nullptr) return FadingDecibelValueCallbackRecord::ComputeValue();

   ControlPointValue ret;
   float fixed;
   ret.SetValueFloat((msg->FindFloat("odb", 0, fixed).IsOK()) ? fixed : SpatialLevel());
   return ret;
}

bool MatrixLevelCallbackRecord :: IsTimeDependent() const
{
   return (HeldMessage(_sourceValue) == nullptr) ? FadingDecibelValueCallbackRecord::IsTimeDependent() : false;
}

// ---- TrisetNameCallbackRecord

TrisetNameCallbackRecord :: TrisetNameCallbackRecord() : _trisetHint(-1)
{
   // empty
}

void TrisetNameCallbackRecord :: InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, VoxfieldWatcherTable * table)
{
   SyntheticCallbackRecord::Init(gateway, address);
   _map._owner = this;
   _map.Init(automationGateway, table);
   const int16 bus = address.GetToken(5);
   (void) Gateway()->AddMixerSubscription(ListAddressSet(ControlPointAddress(CPT_BUS, CPT_VOXFIELD, CPT_ID, address.GetToken(4), bus), ControlPointAddress(CPT_BUS, CPT_POSITION, bus)), this);
}

void TrisetNameCallbackRecord :: ResetRecord()
{
   _map.Reset();
   _trisetHint = -1;
   _position = ControlPointValue();
   SyntheticCallbackRecord::ResetRecord();
}

void TrisetNameCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   switch(address.GetToken(1))
   {
      case CPT_POSITION: _position = value;                             break;
      case CPT_VOXFIELD: _map.SetVoxfieldID(value.GetValueInt32(-1));  break;
      default:                                                          break;
   }
   ScheduleUpdate();
}

bool TrisetNameCallbackRecord :: IsReadyToCompute() const
{
   const VoxfieldWatcher * w = _map.GetWatcher().GetObjectPointer();
   return (w)&&(w->IsContentsValid())&&(_position.GetValueType() == VALUE_TYPE_POINT);
}

ControlPointValue TrisetNameCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   ret.SetValueString(_map.GetTrisetNameForPosition(_position.GetValuePoint(), _address.GetToken(5), _trisetHint));
   return ret;
}

} // namespace vexa
