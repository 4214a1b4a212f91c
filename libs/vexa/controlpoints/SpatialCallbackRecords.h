#ifndef VEXA_CONTROLPOINTS_SPATIALCALLBACKRECORDS_H
#define VEXA_CONTROLPOINTS_SPATIALCALLBACKRECORDS_H

#include "tessel/util/Point.h"
#include "vexa/automation/VoxfieldWatcher.h"
#include "vexa/controlpoints/SyntheticCallbackRecords.h"

namespace vexa {

// A map holder that passes the map's change notices on to its owner (a record).
class ProxyVoxfieldWatcherHolder : public VoxfieldWatcherHolder
{
public:
   ProxyVoxfieldWatcherHolder() : _owner(nullptr) {/* empty */}

   virtual void VoxfieldContentsChanged() override {if (_owner) _owner->VoxfieldContentsChanged();}

   IVoxfieldChangeWatcher * _owner;
};

// A crosspoint level from a spatial bus to an output or aux send (Bus Output
// Level and Bus Aux Level). Shown like any fading level, except while the
// server says that the crosspoint follows the bus's spatial maps (the
// companion value is a Message without "odb"): then the level is computed
// from the bus position on its maps A and B, mixed by the bus's trajectory
// pan and scaled by its trajectory level.
class MatrixLevelCallbackRecord : public FadingDecibelValueCallbackRecord, public IVoxfieldChangeWatcher
{
public:
   MatrixLevelCallbackRecord();

   virtual void ResetRecord() override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsTimeDependent() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

   virtual void InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, VoxfieldWatcherTable * table);
   virtual void WatchedDataChanged() {UpdateValue();}
   virtual void VoxfieldContentsChanged() override {WatchedDataChanged();}

   bool IsSpatial() const {return _spatial;}
   const ProxyVoxfieldWatcherHolder & GetMapA() const {return _mapA;}
   const ProxyVoxfieldWatcherHolder & GetMapB() const {return _mapB;}

private:
   // The bus index, as the record's fourth token.
   tessel::int16 Bus() const {return _address.GetToken(3);}
   void SetSpatialInputsSubscribed(bool subscribe);
   float SpatialLevel() const;

   bool _spatial;
   mutable tessel::int32 _trisetHintA;
   mutable tessel::int32 _trisetHintB;
   tessel::Point _busPosition;
   float _divergence;
   float _levelGain;
   float _pan;
   ProxyVoxfieldWatcherHolder _mapA;
   ProxyVoxfieldWatcherHolder _mapB;
};

// The name of the triset that holds a bus on its map A or B (Bus Active
// Triset Name A/B {bus}); computed once the map is complete and the bus
// position known. The address is also subscribed downstream.
class TrisetNameCallbackRecord : public SyntheticCallbackRecord, public IVoxfieldChangeWatcher
{
public:
   TrisetNameCallbackRecord();

   virtual void ResetRecord() override;
   virtual bool NeedsDownstreamSubscription() const override {return true;}
   virtual bool PassSetDownstream(const ControlPointValue &) override {return true;}
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsReadyToCompute() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

   virtual void InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, VoxfieldWatcherTable * table);
   virtual void WatchedDataChanged() {UpdateValue();}
   virtual void VoxfieldContentsChanged() override {WatchedDataChanged();}

   const ProxyVoxfieldWatcherHolder & GetMap() const {return _map;}

private:
   mutable tessel::int32 _trisetHint;
   ControlPointValue _position;
   ProxyVoxfieldWatcherHolder _map;
};

} // namespace vexa

#endif
