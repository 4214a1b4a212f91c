#ifndef VEXA_CONTROLPOINTS_WATCHERCALLBACKRECORDS_H
#define VEXA_CONTROLPOINTS_WATCHERCALLBACKRECORDS_H

// Computed records that read project data through shared watchers: a bus's
// place on its trajectory, the bus position, the trajectory's effective
// level/pan/divergence, and a deck track's position and envelope level.

#include "vexa/automation/TapeloftDeckWatcher.h"
#include "vexa/automation/TrajectoryPlaybackTimeBase.h"
#include "vexa/automation/TrajectoryWatcher.h"
#include "vexa/controlpoints/SyntheticCallbackRecords.h"

namespace vexa {

// Bus Trajectory Position / PositionPercent {bus}: how far the bus is along
// its trajectory, from the bus's playback time base (or, in time-code mode,
// from System TimeCode Count); ticks while the trajectory plays.
class BusTrajectoryPositionCallbackRecord : public TimeBasedSyntheticCallbackRecord, public TrajectoryWatcherHolder
{
public:
   BusTrajectoryPositionCallbackRecord() : _percent(false), _timeCode(false), _bus(-1) {/* empty */}

   virtual void ResetRecord() override;
   virtual bool PassSetDownstream(const ControlPointValue & value) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsTimeDependent() const override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, TrajectoryWatcherTable * table);
   virtual void WatchedDataChanged() {UpdateValue();}
   virtual void TrajectoryDataUpdated() override {WatchedDataChanged();}

   const TrajectoryPlaybackTimeBase & GetTimeBase() const {return _timeBase;}

private:
   tessel::int64 CurrentTime() const;

   bool _percent;
   bool _timeCode;
   tessel::int16 _bus;
   ControlPointValue _timeCodeCount;
   TrajectoryPlaybackTimeBase _timeBase;
};

// Bus Position {bus}: the bus's point on the maps, from its trajectory at the
// playback offset (placed by the trajectory transform) or its fixed point.
class BusPositionCallbackRecord : public SyntheticCallbackRecord, public TrajectoryWatcherHolder
{
public:
   BusPositionCallbackRecord();

   virtual void ResetRecord() override;
   virtual bool PassSetDownstream(const ControlPointValue & value) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual void InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, TrajectoryWatcherTable * table);
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void WatchedDataChanged() {UpdateValue();}
   virtual void TrajectoryDataUpdated() override {WatchedDataChanged();}

private:
   tessel::int16 _bus;
   tessel::Point _offset;
   tessel::Point _scale;
   tessel::Point _minimum;
   tessel::Point _maximum;
   float _rotation;
   bool _timeCode;
   ControlPointValue _playbackOffset;
   mutable bool _matrixDirty;
   mutable float _matrix[4];
   TrajectoryPlaybackTimeBase _timeBase;
};

// Bus Trajectory Active Level / Pan / Divergence {bus}: the base value plus
// the trajectory's parameter at the playback offset, bounded.
class EffectiveTrajectoryParameterCallbackRecord : public SyntheticCallbackRecord, public TrajectoryWatcherHolder
{
public:
   EffectiveTrajectoryParameterCallbackRecord() : _parameter(0), _timeCode(false) {/* empty */}

   virtual void ResetRecord() override;
   virtual ControlPointValue ComputeValue() const override;
   virtual void InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, TrajectoryWatcherTable * table);
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void WatchedDataChanged() {UpdateValue();}
   virtual void TrajectoryDataUpdated() override {WatchedDataChanged();}

private:
   tessel::int16 _parameter;
   ControlPointValue _baseValue;
   ControlPointValue _playbackOffset;
   bool _timeCode;
};

// Tapeloft Deck Track Position / PositionPercent / Level {unit} {deck} {track}:
// the place inside one track entry of the deck, from the deck position and
// the deck's loaded data; unset while the deck is outside the entry.
class TLEnvelopeCallbackRecord : public SyntheticCallbackRecord, public TapeloftDeckWatcherHolder
{
public:
   TLEnvelopeCallbackRecord() : _track(-1), _deckPosition(INT64_MAX), _trackDuration(-1), _loopCount(INT64_MAX) {/* empty */}

   virtual void ResetRecord() override;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;
   virtual bool IsReadyToCompute() const override;
   virtual void UpdateValue() override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void WatchedDataChanged() {UpdateValue();}
   virtual void TapeloftDeckDataUpdated() override {WatchedDataChanged();}

   // The entry's duration with its loops (INT64_MAX: endless; -1: unknown).
   tessel::int64 GetLoopedDuration(const TapeloftDeckEntry & entry) const;

private:
   // The position inside the entry (-1: none) and the entry and its looped duration.
   tessel::int64 GetPositionInEntry(const TapeloftDeckEntry ** optRetEntry, tessel::int64 * optRetLength) const;

   tessel::int16 _track;
   tessel::int64 _deckPosition;
   tessel::int64 _trackDuration;
   tessel::int64 _loopCount;
};

} // namespace vexa

#endif
