#include <new>

#include "tessel/system/Mutex.h"
#include "tessel/util/Hashtable.h"
#include "vexa/norm/ComparisonControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/SharedNormalizerSetup.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

typedef LinearFloatControlPointValueNormalizer Linear;
typedef LogarithmicFloatControlPointValueNormalizer Logarithmic;
typedef ExponentialFloatControlPointValueNormalizer Exponential;

// The level curve of every shared decibel normalizer.
const float SHARED_LOG_SCALE = 80.0f;

// One millisecond and a tenth of one, in nanoseconds.
const int64 NANOS_PER_MILLI       = 1000000;
const int64 NANOS_PER_TENTH_MILLI = 100000;

const int64 MAX_DELAY_NANOS          = 1360000000;
const int64 MAX_AUREX_ER_DELAY_NANOS = 682656250;

// Pan has 201 positions from -1 to +1; raw values snap to them.
const float PAN_STEP = 2.0f / 201.0f;

// Issue-tracker case of the switch that makes the coarse decibel step 0.1 dB.
const uint32 FINE_DECIBEL_STEPS_CASE = 10961;

// Wait and fade times asked for with a negative maximum end here (ms).
const int32 DEFAULT_WAIT_FADE_MAXIMUM = 999990;

ControlPointValue F(float f) {return MakeFloatValue(f);}
ControlPointValue I32(int32 i) {return MakeInt32Value(i);}
ControlPointValue I64(int64 i) {return MakeInt64Value(i);}

// The two instances of a getter taking a bool; both are built on the first call.
template <class NormalizerType> struct CoarseAndFine
{
   NormalizerType _coarse;
   NormalizerType _fine;

   ConstRef<IControlPointValueNormalizer> Get(bool fine) const {return GetSharedNormalizerRef(fine ? _fine : _coarse);}
};

CoarseAndFine<Linear> MakeDelayPair(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, int32 category)
{
   return CoarseAndFine<Linear>{SetUpSharedNormalizer(Linear(minRaw, maxRaw, 0.0f, 1.0f), SharedFloatSettings(category).Step(I64(NANOS_PER_MILLI))),
                                SetUpSharedNormalizer(Linear(minRaw, maxRaw, 0.0f, 1.0f), SharedFloatSettings(category).Step(I64(NANOS_PER_TENTH_MILLI)))};
}

CoarseAndFine<Logarithmic> MakeDecibelsPair(float minDB, float maxDB, int32 category, float coarseStep)
{
   return CoarseAndFine<Logarithmic>{
      SetUpSharedNormalizer(Logarithmic(SHARED_LOG_SCALE, F(minDB), F(maxDB), 0.0f, 1.0f), SharedFloatSettings(category).Step(F(coarseStep)).Center(F(0.0f)).DecimalPlaces(3)),
      SetUpSharedNormalizer(Logarithmic(SHARED_LOG_SCALE, F(minDB), F(maxDB), 0.0f, 1.0f), SharedFloatSettings(category).Step(F(0.1f)).Center(F(0.0f)).DecimalPlaces(3))};
}

Linear MakeLinear(const ControlPointValue & minRaw, const ControlPointValue & maxRaw, const SharedFloatSettings & settings)
{
   return SetUpSharedNormalizer(Linear(minRaw, maxRaw, 0.0f, 1.0f), settings);
}

} // namespace

// ---- Shared instances

ConstRef<IControlPointValueNormalizer> GetNotNormalizer()
{
   static const MapControlPointValueNormalizer s_normalizer = []()
   {
      MapControlPointValueNormalizer n(true);
      n.SetValueCategory(VALUE_CATEGORY_BOOLEAN);
      (void) n.PutMapping(MakeBoolValue(false), MakeBoolValue(true));
      (void) n.PutMapping(MakeBoolValue(true), MakeBoolValue(false));
      return n;
   }();
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetBoolNormalizer()
{
   static const Linear s_normalizer = MakeLinear(MakeBoolValue(false), MakeBoolValue(true), SharedFloatSettings(VALUE_CATEGORY_BOOLEAN));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetAurexERDelayNormalizer()
{
   static const Linear s_normalizer = MakeLinear(I64(0), I64(MAX_AUREX_ER_DELAY_NANOS),
      SharedFloatSettings(VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY).Step(I64(NANOS_PER_MILLI)).Center(I64(MAX_AUREX_ER_DELAY_NANOS)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetDelayNormalizer(bool fine)
{
   static const CoarseAndFine<Linear> s_normalizers = MakeDelayPair(I64(0), I64(MAX_DELAY_NANOS), VALUE_CATEGORY_DELAY);
   return s_normalizers.Get(fine);
}

ConstRef<IControlPointValueNormalizer> GetDelayTrimNormalizer(bool fine)
{
   static const CoarseAndFine<Linear> s_normalizers = MakeDelayPair(I64(-MAX_DELAY_NANOS), I64(MAX_DELAY_NANOS), VALUE_CATEGORY_DELAY_TRIM);
   return s_normalizers.Get(fine);
}

ConstRef<IControlPointValueNormalizer> GetDynamicsTimeNormalizer()
{
   static const Linear s_normalizer = MakeLinear(I64(200000), I64(5000000000LL), SharedFloatSettings(VALUE_CATEGORY_DYNAMICS_TIME).Step(I64(NANOS_PER_TENTH_MILLI)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetDynamicsHoldTimeNormalizer()
{
   static const Linear s_normalizer = MakeLinear(I64(0), I64(5000000000LL), SharedFloatSettings(VALUE_CATEGORY_DYNAMICS_HOLD_TIME).Step(I64(NANOS_PER_TENTH_MILLI)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetADCVoltageNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(0.0f), F(5.0f), SharedFloatSettings(VALUE_CATEGORY_VOLTAGE).Step(F(0.01f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetExpanderRatioNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(0.1f), F(1.0f), SharedFloatSettings(VALUE_CATEGORY_EXPANDER_RATIO).Step(F(0.01f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetDynamicsRatioNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(1.0f), F(20.0f), SharedFloatSettings(VALUE_CATEGORY_DYNAMICS_RATIO).Step(F(0.1f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetMeterDecibelsNormalizer()
{
   static const Logarithmic s_normalizer = SetUpSharedNormalizer(Logarithmic(SHARED_LOG_SCALE, F(-90.0f), F(0.0f), 0.0f, 1.0f),
      SharedFloatSettings(VALUE_CATEGORY_DECIBELS).Step(F(1.0f)).Center(F(0.0f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetDecibelsNormalizer(bool fine)
{
   static const CoarseAndFine<Logarithmic> s_normalizers = []()
   {
      // Read once: a later change of the switch takes effect at the next start.
      const ConditionalFeature fineSteps(FINE_DECIBEL_STEPS_CASE, false, ~static_cast<uint64>(0));
      return MakeDecibelsPair(-90.0f, 10.0f, VALUE_CATEGORY_DECIBELS, fineSteps.IsEnabled() ? 0.1f : 1.0f);
   }();
   return s_normalizers.Get(fine);
}

ConstRef<IControlPointValueNormalizer> GetMakeupGainDecibelsNormalizer(bool fine)
{
   static const CoarseAndFine<Logarithmic> s_normalizers = MakeDecibelsPair(-90.0f, 50.0f, VALUE_CATEGORY_MAKEUP_GAIN, 1.0f);
   return s_normalizers.Get(fine);
}

ConstRef<IControlPointValueNormalizer> GetPU2EncoderDecibelsNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-90.0f), F(10.0f), SharedFloatSettings(VALUE_CATEGORY_DECIBELS).Step(F(0.1f)).Center(F(0.0f)).DecimalPlaces(3));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetPanNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-1.0f), F(1.0f), SharedFloatSettings(VALUE_CATEGORY_PAN).Step(F(PAN_STEP)).Quantum(F(PAN_STEP)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetEQGainNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-20.0f), F(20.0f), SharedFloatSettings(VALUE_CATEGORY_EQ_GAIN).Step(F(1.0f)).Center(F(0.0f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetEQFrequencyNormalizer()
{
   static const Exponential s_normalizer = SetUpSharedNormalizer(Exponential(F(20.0f), F(20000.0f), 0.0f, 1.0f),
      SharedFloatSettings(VALUE_CATEGORY_EQ_FREQUENCY).Step(F(10.0f)).Center(F(2000.0f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetLinearEQFrequencyNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(20.0f), F(20000.0f), SharedFloatSettings(VALUE_CATEGORY_EQ_FREQUENCY).Step(F(1.0f)).Center(F(2000.0f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetEQQNormalizer()
{
   static const Exponential s_normalizer = SetUpSharedNormalizer(Exponential(F(0.5f), F(100.0f), 0.0f, 1.0f), SharedFloatSettings(VALUE_CATEGORY_EQ_Q));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetPercentNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(0.0f), F(100.0f), SharedFloatSettings(VALUE_CATEGORY_PERCENT));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetNormFloatNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(0.0f), F(1.0f), SharedFloatSettings(VALUE_CATEGORY_NORMALIZED_FLOAT).Step(F(0.01f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetVoxfieldRateNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-100.0f), F(100.0f), SharedFloatSettings(VALUE_CATEGORY_VOXFIELD_RATE).Step(F(0.1f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetVoxfieldRepetitionsNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-1.0f), F(1000.0f), SharedFloatSettings(VALUE_CATEGORY_REPETITIONS).Step(F(1.0f)).Center(F(500.0f)).DecimalPlaces(2));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetVoxfieldDistanceNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-10000.0f), F(10000.0f), SharedFloatSettings(VALUE_CATEGORY_VOXFIELD_DISTANCE).Step(F(10.0f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetVoxfieldScaleNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-10000.0f), F(10000.0f), SharedFloatSettings(VALUE_CATEGORY_VOXFIELD_SCALE).Step(F(0.01f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetRotationNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(-360.0f), F(360.0f), SharedFloatSettings(VALUE_CATEGORY_ROTATION).Step(F(1.0f)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetPageGroupOffsetNormalizer()
{
   static const Linear s_normalizer = MakeLinear(I32(-512), I32(512), SharedFloatSettings(VALUE_CATEGORY_SIGNED_MILLISECONDS));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetAurexReverbTimeNormalizer()
{
   static const Linear s_normalizer = MakeLinear(I64(200000000), I64(10000000000LL), SharedFloatSettings(VALUE_CATEGORY_AUREX_REVERB_TIME).Step(I64(NANOS_PER_MILLI)));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetAurexReverbChannelCountNormalizer()
{
   static const Linear s_normalizer = MakeLinear(I32(0), I32(14), SharedFloatSettings(VALUE_CATEGORY_INTEGER));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetAurexDeltaMaxNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(0.7f), F(0.99f), SharedFloatSettings(VALUE_CATEGORY_AUREX_DELTA_MAX));
   return GetSharedNormalizerRef(s_normalizer);
}

ConstRef<IControlPointValueNormalizer> GetAurexShapeFactorNormalizer()
{
   static const Linear s_normalizer = MakeLinear(F(2.0f), F(20.0f), SharedFloatSettings(VALUE_CATEGORY_AUREX_SHAPE_FACTOR));
   return GetSharedNormalizerRef(s_normalizer);
}

// ---- By value category

ConstRef<IControlPointValueNormalizer> GetNormalizerForValueCategory(ValueCategory category)
{
   switch(category)
   {
      case VALUE_CATEGORY_BOOLEAN:                     return GetBoolNormalizer();
      case VALUE_CATEGORY_PAN:                         return GetPanNormalizer();
      case VALUE_CATEGORY_DYNAMICS_RATIO:              return GetDynamicsRatioNormalizer();
      case VALUE_CATEGORY_EQ_Q:                        return GetEQQNormalizer();
      case VALUE_CATEGORY_EQ_FREQUENCY:                return GetEQFrequencyNormalizer();
      case VALUE_CATEGORY_VOXFIELD_RATE:               return GetVoxfieldRateNormalizer();
      case VALUE_CATEGORY_ROTATION:                    return GetRotationNormalizer();
      case VALUE_CATEGORY_EQ_GAIN:                     return GetEQGainNormalizer();
      case VALUE_CATEGORY_DECIBELS:                    return GetDecibelsNormalizer(false);
      case VALUE_CATEGORY_NORMALIZED_FLOAT:            return GetNormFloatNormalizer();
      case VALUE_CATEGORY_WAIT_FADE_TIME:              return GetWaitFadeNormalizer(100, -1);
      case VALUE_CATEGORY_PERCENT:                     return GetPercentNormalizer();
      case VALUE_CATEGORY_AUREX_REVERB_TIME:           return GetAurexReverbTimeNormalizer();
      case VALUE_CATEGORY_AUREX_DELTA_MAX:             return GetAurexDeltaMaxNormalizer();
      case VALUE_CATEGORY_AUREX_SHAPE_FACTOR:          return GetAurexShapeFactorNormalizer();
      case VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY: return GetAurexERDelayNormalizer();
      case VALUE_CATEGORY_DELAY:                       return GetDelayNormalizer(false);
      case VALUE_CATEGORY_PREAMP_GAIN:                 return GetPreampGainNormalizer();
      case VALUE_CATEGORY_OUTPUT_ANALOG_SCALE:         return GetOutputAnalogScaleNormalizer();
      case VALUE_CATEGORY_REPETITIONS:                 return GetVoxfieldRepetitionsNormalizer();
      case VALUE_CATEGORY_VOXFIELD_PAN:                return GetPanNormalizer();
      case VALUE_CATEGORY_DYNAMICS_TIME:               return GetDynamicsTimeNormalizer();
      case VALUE_CATEGORY_MAKEUP_GAIN:                 return GetMakeupGainDecibelsNormalizer(false);
      case VALUE_CATEGORY_DYNAMICS_HOLD_TIME:          return GetDynamicsHoldTimeNormalizer();
      case VALUE_CATEGORY_VOXFIELD_DISTANCE:           return GetVoxfieldDistanceNormalizer();
      case VALUE_CATEGORY_VOXFIELD_SCALE:              return GetVoxfieldScaleNormalizer();
      case VALUE_CATEGORY_EXPANDER_RATIO:              return GetExpanderRatioNormalizer();
      case VALUE_CATEGORY_VOLTAGE:                     return GetADCVoltageNormalizer();
      case VALUE_CATEGORY_UDP_OUTPUT_RATE:             return GetUDPOutputRateNormalizer();
      case VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL:    return GetVoxfieldPositionDetailNormalizer();
      default:                                         return ConstRef<IControlPointValueNormalizer>();
   }
}

// ---- Cached parameterised normalizers

ConstRef<IControlPointValueNormalizer> GetWaitFadeNormalizer(unsigned int step, int maximum)
{
   // GetNormalizerForValueCategory() reaches this cache too, and any thread
   // may call that, so the cache is locked.
   static Mutex s_lock;
   static Hashtable<uint64, ConstRef<IControlPointValueNormalizer> > s_cache;
   MutexGuard mg(s_lock);

   // The maximum goes into the key as requested, so -1 and -5 stay apart.
   const uint64 key = (static_cast<uint64>(static_cast<uint32>(maximum)) << 32) | static_cast<uint64>(step);
   const ConstRef<IControlPointValueNormalizer> * cached = s_cache.Get(key);
   if (cached) return *cached;

   Linear * n = new (std::nothrow) Linear(I32(0), I32((maximum < 0) ? DEFAULT_WAIT_FADE_MAXIMUM : maximum), 0.0f, 1.0f);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return ConstRef<IControlPointValueNormalizer>();}
   n->SetValueCategory(VALUE_CATEGORY_WAIT_FADE_TIME);
   n->SetStepValueRaw(I32(static_cast<int32>(step)));

   const ConstRef<IControlPointValueNormalizer> ret(n);
   if (s_cache.Put(key, ret).IsError()) {TWARN_OUT_OF_MEMORY; return ConstRef<IControlPointValueNormalizer>();}
   return ret;
}

ConstRef<IControlPointValueNormalizer> GetEqualityNormalizer(const ControlPointValue & value)
{
   static Mutex s_lock;
   static Hashtable<ControlPointValue, ConstRef<IControlPointValueNormalizer> > s_cache;
   MutexGuard mg(s_lock);

   const ConstRef<IControlPointValueNormalizer> * cached = s_cache.Get(value);
   if (cached) return *cached;

   // Bool results, so that a button reading the normalized value lights
   // exactly when its parameter holds (value). True gives (value) back
   // without the context of whichever caller happened to create the entry.
   ComparisonControlPointValueNormalizer * n = new (std::nothrow) ComparisonControlPointValueNormalizer(value);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return ConstRef<IControlPointValueNormalizer>();}
   n->SetOperator(COMPARISON_OP_EQUAL);
   n->SetTrueNormalizedValue(MakeBoolValue(true));
   n->SetFalseNormalizedValue(MakeBoolValue(false));
   ControlPointValue trueRaw(value);
   trueRaw.SetContextInfo(ValueContextInfo());
   n->SetTrueRawValue(trueRaw);

   const ConstRef<IControlPointValueNormalizer> ret(n);
   if (s_cache.Put(value, ret).IsError()) {TWARN_OUT_OF_MEMORY; return ConstRef<IControlPointValueNormalizer>();}
   return ret;
}

} // namespace vexa
