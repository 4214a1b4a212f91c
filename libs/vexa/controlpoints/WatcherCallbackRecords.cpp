#include "vexa/controlpoints/WatcherCallbackRecords.h"

#include <cmath>

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

namespace {

const uint64 NANOS_PER_SECOND = 1000000000ULL;
const float FLOAT_MAX = 3.4028235e38f;

bool IsSystemTimeBase(const ControlPointAddress & a) {return (a.GetToken(0) == CPT_SYSTEM)&&(a.GetToken(1) == CPT_TIMEBASE)&&(a.GetToken(2) == 0);}

// Bus Trajectory <t2> [<t3>] {bus}.
ControlPointAddress BusTrajectoryAddress(int16 bus, int16 t2, int16 t3 = 0)
{
   return (t3 != 0) ? ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, t2, t3, bus) : ControlPointAddress(CPT_BUS, CPT_TRAJECTORY, t2, bus);
}

// The time base a value carries; an empty value is a reset one.
void SetTimeBaseFromValue(TrajectoryPlaybackTimeBase & tb, const ControlPointValue & value)
{
   const Message * m = value.GetValueMessage().GetObjectPointer();
   if (m) (void) tb.SetFromArchive(*m);
     else tb.Reset();
}

// Sends (tb) as the value of Bus Trajectory TimeBase {bus}.
status_t SendTimeBase(IControlPointValueUpdateGateway * g, IControlPointValueSubscriber * sender, int16 bus, const TrajectoryPlaybackTimeBase & tb)
{
   MessageRef msg = GetMessageFromPool();
   if ((msg.GetObjectPointer() == nullptr)||(tb.SaveToArchive(*msg.GetObjectPointer()).IsError())) return B_ERROR;
   ControlPointValue v;
   v.SetValueMessage(msg);
   const ControlPointAddress a = BusTrajectoryAddress(bus, CPT_TIMEBASE);
   return g->SetControlPointValues(SingleReferenceAddressSet(a), SingleReferenceValueSet(v, 1), sender, 0);
}

uint32 TimingMode(bool timeCode) {return timeCode ? TRAJECTORY_TIMING_TIME_CODE : TRAJECTORY_TIMING_DURATION;}

float Bound(float v, float lo, float hi) {return (v < lo) ? lo : ((v > hi) ? hi : v);}

// a + b, saturated at the int64 limits.
int64 SatAdd(int64 a, int64 b) {int64 r; return __builtin_add_overflow(a, b, &r) ? ((b > 0) ? INT64_MAX : INT64_MIN) : r;}
int64 SatSub(int64 a, int64 b) {int64 r; return __builtin_sub_overflow(a, b, &r) ? ((b < 0) ? INT64_MAX : INT64_MIN) : r;}
int64 SatMul(int64 a, int64 b) {int64 r; return __builtin_mul_overflow(a, b, &r) ? (((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX) : r;}

} // namespace

// ---- BusTrajectoryPositionCallbackRecord

void BusTrajectoryPositionCallbackRecord :: InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, TrajectoryWatcherTable * table)
{
   SyntheticCallbackRecord::Init(gateway, address);
   TrajectoryWatcherHolder::Init(automationGateway, table);
   _percent = (address.GetToken(2) == CPT_POSITIONPERCENT);
   _bus     = address.GetToken(3);
   (void) Gateway()->AddMixerSubscription(ListAddressSet(BusTrajectoryAddress(_bus, CPT_TIMECODE, CPT_ENABLE), BusTrajectoryAddress(_bus, CPT_ID), BusTrajectoryAddress(_bus, CPT_TIMEBASE)), this);
}

void BusTrajectoryPositionCallbackRecord :: ResetRecord()
{
   if (_timeCode) (void) Gateway()->RemoveMixerSubscription(SingleAddressSet(ControlPointAddress(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT)), this);
   TrajectoryWatcherHolder::Reset();
   TrajectoryWatcherHolder::Init(nullptr, nullptr);
   TimeBasedSyntheticCallbackRecord::ResetRecord();
   _percent  = false;
   _timeCode = false;
   _bus      = -1;
   _timeCodeCount = ControlPointValue();
   _timeBase.Reset();
}

int64 BusTrajectoryPositionCallbackRecord :: CurrentTime() const
{
   // Between ticks the record knows no time; a clock whose duration ran out
   // must still be read at the present, not at time 0.
   return (_now > 0) ? _now : static_cast<int64>(Gateway()->GetSystemTime());
}

void BusTrajectoryPositionCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   TimeBasedSyntheticCallbackRecord::ControlPointValueUpdated(address, value);
   if (IsSystemTimeBase(address)) return;

   switch(address.GetToken(2))
   {
      case CPT_TIMECODE:
      {
         if (address.GetToken(3) != CPT_ENABLE) return;
         const bool tc = value.GetValueBool(false);
         if (tc == _timeCode) return;
         _timeCode = tc;
         _timeCodeCount = ControlPointValue();
         const ControlPointAddress count(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT);
         if (tc) (void) Gateway()->AddMixerSubscription(SingleReferenceAddressSet(count), this);
            else (void) Gateway()->RemoveMixerSubscription(SingleReferenceAddressSet(count), this);
      }
      break;

      case CPT_COUNT:    _timeCodeCount = value;                      break;
      case CPT_TIMEBASE: SetTimeBaseFromValue(_timeBase, value);      break;
      case CPT_ID:       SetTrajectoryID(value.GetValueInt32(0));     break;
      default:           return;
   }
   ScheduleUpdate();
}

ControlPointValue BusTrajectoryPositionCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   if ((!_timeBase.IsOnTrajectoryWithoutPoint())||(_timeBase.idx == INT64_MAX)) return ret;

   const uint64 T = GetHeldTrajectoryLength(TimingMode(_timeCode));
   const uint64 o = _timeCode ? ((static_cast<uint64>(static_cast<uint32>(_timeCodeCount.GetValueInt32(0))) * NANOS_PER_SECOND) / 30)
                              : static_cast<uint64>(_timeBase.GetNanosecondOffsetAtTime(CurrentTime(), T));
   const uint64 r = (T == 0) ? 0 : (o % T);
   const bool atEnd = ((o != 0)&&((_timeBase.dur == 0)||(static_cast<int64>(o) == _timeBase.dur))&&(r == 0))||((_timeCode)&&(o >= T));

   if (_percent) ret.SetValueFloat(atEnd ? 1.0f : ((T == 0) ? 0.0f : (static_cast<float>(r) / static_cast<float>(T))));
            else ret.SetValueInt64(static_cast<int64>(atEnd ? T : r));
   return ret;
}

bool BusTrajectoryPositionCallbackRecord :: IsTimeDependent() const
{
   return (!_timeCode)&&(_timeBase.IsPlayingAt(CurrentTime()));
}

bool BusTrajectoryPositionCallbackRecord :: PassSetDownstream(const ControlPointValue & value)
{
   if (_timeCode) return false;

   const uint64 T0 = GetHeldTrajectoryLength(TRAJECTORY_TIMING_DURATION);
   int64 a = 0;
   if (T0 > 0)
   {
      const int64 e = _percent ? TruncateToInt64(static_cast<double>(static_cast<float>(T0) * value.GetValueFloat(0.0f))) : value.GetValueInt64(0);
      a = (e < 0) ? 0 : ((static_cast<uint64>(e) < T0 - 1) ? e : static_cast<int64>(T0 - 1));
   }

   const int64 now = static_cast<int64>(Gateway()->GetSystemTime());
   TrajectoryPlaybackTimeBase tb = _timeBase;
   if (tb.IsMoving())
   {
      const bool goOn = tb.IsPlayingAt(now);
      tb.SetFlag(TPTB_FLAG_IS_MOVING, false);
      tb.idx = a;
      if (goOn) tb.Start(now, 1.0f, static_cast<uint64>(tb.dur), false, true);
   }
   else tb.idx = a;

   _timeBase = tb;
   (void) SendTimeBase(Gateway(), this, _bus, _timeBase);
   ScheduleUpdate();
   return false;
}

// ---- BusPositionCallbackRecord

BusPositionCallbackRecord :: BusPositionCallbackRecord() : _bus(-1), _rotation(0.0f), _timeCode(false), _matrixDirty(true)
{
   for (float & m : _matrix) m = 0.0f;
}

void BusPositionCallbackRecord :: InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, TrajectoryWatcherTable * table)
{
   SyntheticCallbackRecord::Init(gateway, address);
   TrajectoryWatcherHolder::Init(automationGateway, table);
   _bus = address.GetToken(2);
   _minimum = Point(-FLOAT_MAX, -FLOAT_MAX);
   _maximum = Point(FLOAT_MAX, FLOAT_MAX);

   const ControlPointAddress addresses[] = {
      BusTrajectoryAddress(_bus, CPT_TIMECODE, CPT_ENABLE), BusTrajectoryAddress(_bus, CPT_ID), BusTrajectoryAddress(_bus, CPT_TIMEBASE),
      BusTrajectoryAddress(_bus, CPT_ROTATION),
      BusTrajectoryAddress(_bus, CPT_OFFSET, CPT_X),  BusTrajectoryAddress(_bus, CPT_OFFSET, CPT_Y),
      BusTrajectoryAddress(_bus, CPT_SCALE, CPT_X),   BusTrajectoryAddress(_bus, CPT_SCALE, CPT_Y),
      BusTrajectoryAddress(_bus, CPT_MINIMUM, CPT_X), BusTrajectoryAddress(_bus, CPT_MINIMUM, CPT_Y),
      BusTrajectoryAddress(_bus, CPT_MAXIMUM, CPT_X), BusTrajectoryAddress(_bus, CPT_MAXIMUM, CPT_Y),
      BusTrajectoryAddress(_bus, CPT_POSITION),
   };
   (void) Gateway()->AddMixerSubscription(ListAddressSet(addresses, sizeof(addresses) / sizeof(addresses[0])), this);
}

void BusPositionCallbackRecord :: ResetRecord()
{
   TrajectoryWatcherHolder::Reset();
   TrajectoryWatcherHolder::Init(nullptr, nullptr);
   _timeBase.Reset();
   _bus      = -1;
   _offset   = Point();
   _scale    = Point();
   _minimum  = Point(-FLOAT_MAX, -FLOAT_MAX);
   _maximum  = Point(FLOAT_MAX, FLOAT_MAX);
   _rotation = 0.0f;
   _timeCode = false;
   _playbackOffset = ControlPointValue();
   _matrixDirty = true;
   SyntheticCallbackRecord::ResetRecord();
}

void BusPositionCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if ((address.GetToken(0) != CPT_BUS)||(address.GetToken(1) != CPT_TRAJECTORY)) return;
   const bool y = (address.GetToken(3) == CPT_Y);
   const float f = value.GetValueFloat(-1.0f);
   switch(address.GetToken(2))
   {
      case CPT_MINIMUM:  (y ? _minimum.y() : _minimum.x()) = f; break;
      case CPT_MAXIMUM:  (y ? _maximum.y() : _maximum.x()) = f; break;
      case CPT_OFFSET:   (y ? _offset.y()  : _offset.x())  = f; break;
      case CPT_SCALE:    (y ? _scale.y()   : _scale.x())   = f; _matrixDirty = true; break;
      case CPT_ROTATION: _rotation = static_cast<float>(static_cast<double>(value.GetValueFloat(0.0f)) * 0.017453292519943295); _matrixDirty = true; break;
      case CPT_TIMECODE: _timeCode = value.GetValueBool(false); break;
      case CPT_TIMEBASE: SetTimeBaseFromValue(_timeBase, value); break;
      case CPT_POSITION: _playbackOffset = value; break;
      case CPT_ID:       SetTrajectoryID(value.GetValueInt32(0)); break;
      default:           return;
   }
   ScheduleUpdate();
}

ControlPointValue BusPositionCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   if ((_timeBase.IsOnTrajectoryWithoutPoint())&&(_timeBase.idx != INT64_MAX)&&(_playbackOffset.GetValueType() == VALUE_TYPE_INT64))
   {
      if (_matrixDirty)
      {
         _matrixDirty = false;
         const float s = std::sin(_rotation), c = std::cos(_rotation);
         _matrix[0] = c * _scale.x(); _matrix[1] = -s * _scale.x();
         _matrix[2] = s * _scale.y(); _matrix[3] =  c * _scale.y();
      }

      const RefCountableTrajectoryWatcher * w = GetWatcher();
      Point p;
      int hint = _positionHint;
      if ((w)&&(w->GetPositionAtNanosecondOffset(TimingMode(_timeCode), static_cast<uint64>(_playbackOffset.GetValueInt64(0)), static_cast<uint64>(_timeBase.dur), p, hint).IsOK()))
      {
         const_cast<BusPositionCallbackRecord *>(this)->_positionHint = hint;
         float x = _offset.x() + (_matrix[0] * p.x() + _matrix[1] * p.y());
         float y = _offset.y() + (_matrix[2] * p.x() + _matrix[3] * p.y());
         x = (_maximum.x() < _minimum.x()) ? _maximum.x() : ((x < _minimum.x()) ? _minimum.x() : ((x < _maximum.x()) ? x : _maximum.x()));
         y = (_maximum.y() < _minimum.y()) ? _maximum.y() : ((y < _minimum.y()) ? _minimum.y() : ((y < _maximum.y()) ? y : _maximum.y()));
         ret.SetValuePoint(Point(x, y));
      }
      else
      {
         const_cast<BusPositionCallbackRecord *>(this)->_positionHint = hint;
         ret.SetValueBool(false);
      }
   }
   else if (_timeBase.HasPoint()) ret.SetValuePoint(_timeBase.pt);
   else ret.SetValueBool(false);
   return ret;
}

bool BusPositionCallbackRecord :: PassSetDownstream(const ControlPointValue & value)
{
   TrajectoryPlaybackTimeBase tb;
   const RefCountableTrajectoryWatcher * w = GetWatcher();
   tb.tid = w ? static_cast<int32>(w->GetTrajectoryID()) : -1;
   if (value.GetValueType() == VALUE_TYPE_POINT)
   {
      tb.pt = value.GetValuePoint();
      tb.SetFlag(TPTB_FLAG_HAS_POINT, true);
   }
   if (SendTimeBase(Gateway(), this, _bus, tb).IsOK())
   {
      _timeBase = tb;
      _timeBase.cTime = static_cast<int64>(Gateway()->GetSystemTime());
      ScheduleUpdate();
   }
   return false;
}

// ---- EffectiveTrajectoryParameterCallbackRecord

void EffectiveTrajectoryParameterCallbackRecord :: InitWithWatchers(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway, TrajectoryWatcherTable * table)
{
   SyntheticCallbackRecord::Init(gateway, address);
   TrajectoryWatcherHolder::Init(automationGateway, table);
   _parameter = address.GetToken(3);
   const int16 bus = address.GetToken(4);
   (void) Gateway()->AddMixerSubscription(ListAddressSet(BusTrajectoryAddress(bus, CPT_TIMECODE, CPT_ENABLE), BusTrajectoryAddress(bus, CPT_ID), BusTrajectoryAddress(bus, CPT_POSITION), BusTrajectoryAddress(bus, _parameter)), this);
}

void EffectiveTrajectoryParameterCallbackRecord :: ResetRecord()
{
   TrajectoryWatcherHolder::Reset();
   TrajectoryWatcherHolder::Init(nullptr, nullptr);
   SyntheticCallbackRecord::ResetRecord();
   _parameter = 0;
   _baseValue = _playbackOffset = ControlPointValue();
   _timeCode  = false;
}

void EffectiveTrajectoryParameterCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   const int16 t = address.GetToken(2);
   if (t == _parameter) _baseValue = value;
   else if (t == CPT_TIMECODE) _timeCode = value.GetValueBool(false);
   else if (t == CPT_POSITION) _playbackOffset = value;
   else if (t == CPT_ID) SetTrajectoryID(value.GetValueInt32(0));
   ScheduleUpdate();
}

ControlPointValue EffectiveTrajectoryParameterCallbackRecord :: ComputeValue() const
{
   const RefCountableTrajectoryWatcher * w = GetWatcher();
   if ((_playbackOffset.GetValueType() == VALUE_TYPE_INT64)&&(w))
   {
      const uint32 mode = TimingMode(_timeCode);
      float v = 0.0f;
      int hint = _positionHint;
      const status_t r = w->GetParameterAtNanosecondOffset(mode, _parameter, static_cast<uint64>(_playbackOffset.GetValueInt64(0)), w->GetTrajectoryLength(mode), v, hint);
      const_cast<EffectiveTrajectoryParameterCallbackRecord *>(this)->_positionHint = hint;
      if (r.IsOK())
      {
         if (_baseValue.GetValueType() == VALUE_TYPE_FLOAT)
         {
            v += _baseValue.GetValueFloat(0.0f);
            switch(_parameter)
            {
               case CPT_DIVERGENCE: v = Bound(v,   0.0f,  1.0f); break;
               case CPT_PAN:        v = Bound(v,  -1.0f,  1.0f); break;
               case CPT_LEVEL:      v = Bound(v, -90.0f, 10.0f); break;
               default:             break;
            }
         }
         ControlPointValue ret;
         ret.SetValueFloat(v);
         return ret;
      }
   }
   return _baseValue;
}

// ---- TLEnvelopeCallbackRecord

void TLEnvelopeCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   SyntheticCallbackRecord::Init(gateway, address);
   _track = address.GetToken(6);
   SetTapeloftDeckID(address.GetToken(4), address.GetToken(5), gateway);

   const RefCountableTapeloftDeckWatcher * w = GetWatcher();
   const int16 u = w ? static_cast<int16>(w->GetUnit()) : -1;
   const int16 d = w ? static_cast<int16>(w->GetDeck()) : -1;
   const int16 index = static_cast<int16>(static_cast<uint16>(d) * 512 + static_cast<uint16>(_track));
   (void) Gateway()->AddMixerSubscription(ListAddressSet(ControlPointAddress(CPT_TAPELOFT, CPT_DECK, CPT_POSITION, u, d),
                                                         ControlPointAddress(CPT_TAPELOFT, CPT_TRACK, CPT_DURATION, u, index),
                                                         ControlPointAddress(CPT_TAPELOFT, CPT_TRACK, CPT_LOOP, u, index)), this);
}

void TLEnvelopeCallbackRecord :: ResetRecord()
{
   SetTapeloftDeckID(-1, -1, nullptr);
   _track         = -1;
   _deckPosition  = INT64_MAX;
   _trackDuration = -1;
   _loopCount     = INT64_MAX;
   SyntheticCallbackRecord::ResetRecord();
}

void TLEnvelopeCallbackRecord :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (address.GetToken(0) != CPT_TAPELOFT) return;
   switch(address.GetToken(2))
   {
      case CPT_LOOP:     _loopCount     = value.GetValueInt64(INT64_MAX); break;
      case CPT_DURATION: _trackDuration = value.GetValueInt64(-1);        break;
      case CPT_POSITION: _deckPosition  = value.GetValueInt64(INT64_MAX); break;
      default:           return;
   }
   ScheduleUpdate();
}

int64 TLEnvelopeCallbackRecord :: GetLoopedDuration(const TapeloftDeckEntry & entry) const
{
   const bool lengthFromTrack = (entry.GetPlayLength() < 0);
   const int64 len = lengthFromTrack ? _trackDuration : entry.GetPlayLength();
   if (len == INT64_MAX) return INT64_MAX;
   if (len < 0) return -1;

   const int64 loops = (_loopCount != INT64_MAX) ? _loopCount : ((entry.GetLoops() >= 0) ? entry.GetLoops() : -1);
   const int64 s = (entry.GetLoopStart() < 0) ? 0 : ((entry.GetLoopStart() < len) ? entry.GetLoopStart() : len);
   int64 e = len;
   if (entry.GetLoopEnd() >= 0) e = (entry.GetLoopEnd() < s) ? s : ((entry.GetLoopEnd() > len) ? len : entry.GetLoopEnd());
   const int64 loopLen = (e > s) ? (e - s) : 0;
   if ((loops < 0)&&(e > s)) return INT64_MAX;

   int64 skip = 0;
   if (lengthFromTrack)
   {
      const int64 fso = entry.GetFileOffset();
      if (fso <= s) skip = fso;
      else if (e > s)
      {
         const int64 g = (entry.GetLoopEnd() < 0) ? loops : 1;
         if (SatSub(fso, s) > loopLen) skip = SatAdd(SatSub(fso, loopLen), (loops > 0) ? SatMul(g, loopLen) : 0);
                                  else skip = SatAdd(s, (loops > 0) ? SatMul(g, fso - s) : 0);
      }
   }

   const int64 L = SatSub(TapeloftDeckEntry::CalculateLoopedTrackDuration(s, entry.GetCrossFade(), loops, e - s, len - e), skip);
   return (L < 0) ? 0 : L;
}

int64 TLEnvelopeCallbackRecord :: GetPositionInEntry(const TapeloftDeckEntry ** optRetEntry, int64 * optRetLength) const
{
   const RefCountableTapeloftDeckWatcher * w = GetWatcher();
   if ((w == nullptr)||(!w->HasData())||(_deckPosition < 0)||(_deckPosition == INT64_MAX)) return -1;
   const TapeloftDeckData & deck = w->GetDeckData();
   if ((!deck._enabled)||(_track < 0)) return -1;

   const TapeloftDeckEntryRef * er = deck._entries.Get(static_cast<uint16>(_track));
   const TapeloftDeckEntry * entry = er ? er->GetObjectPointer() : nullptr;
   if ((entry == nullptr)||(!entry->IsEnabled())) return -1;

   const int64 start = SatAdd(entry->GetPlayAtTime(), deck._deckPlayOffset);
   int64 L = GetLoopedDuration(*entry);
   if (L < 0) L = 0;
   const int64 end = (L == INT64_MAX) ? INT64_MAX : SatAdd(start, L);
   if ((_deckPosition < start)||(_deckPosition > end)) return -1;

   if (optRetEntry)  *optRetEntry  = entry;
   if (optRetLength) *optRetLength = L;
   return _deckPosition - start;
}

bool TLEnvelopeCallbackRecord :: IsReadyToCompute() const {return GetPositionInEntry(nullptr, nullptr) != -1;}

void TLEnvelopeCallbackRecord :: UpdateValue()
{
   if (IsReadyToCompute()) ComputeAndPublish();
   else
   {
      // Outside the entry's window the track shows no value.
      _updatePending = false;
      PublishValue(ControlPointValue());
   }
}

ControlPointValue TLEnvelopeCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   const TapeloftDeckEntry * entry = nullptr;
   int64 L = 0;
   const int64 pos = GetPositionInEntry(&entry, &L);
   if ((pos < 0)||(entry == nullptr)) return ret;

   switch(_address.GetToken(3))
   {
      case CPT_POSITION:
         ret.SetValueInt64(pos);
      break;

      case CPT_POSITIONPERCENT:
         ret.SetValueFloat(((L <= 0)||(L == INT64_MAX)) ? 0.0f : static_cast<float>(static_cast<double>(pos) / static_cast<double>(L)));
      break;

      case CPT_LEVEL:
      {
         float gain = 0.0f;
         const TapeloftGainEnvelopeList * list = entry->GetGainEnvelopes().GetObjectPointer();
         const TapeloftGainEnvelope * env = ((list)&&(list->GetEnvelopes().HasItems())) ? list->GetEnvelopes().Head().GetObjectPointer() : nullptr;
         if ((env)&&(!env->IsSimpleGain(true, &gain))) gain = TapeloftGainEnvelopeIterator(*env, pos, *entry, _trackDuration).GetCurrentGain();
         ret.SetValueFloat(gain);
      }
      break;

      default:
      break;
   }
   return ret;
}

} // namespace vexa
