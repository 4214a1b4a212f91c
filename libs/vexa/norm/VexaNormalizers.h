#ifndef VEXA_NORM_VEXANORMALIZERS_H
#define VEXA_NORM_VEXANORMALIZERS_H

#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/kalvex/ValueCategory.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

// The shared normalizers: one object per kind of parameter, built on the
// first call of its getter and kept until the program ends. Faders, knobs,
// text fields and the control-surface daemon map raw values onto 0..1 and
// back through them, step values and read centre and extreme values.
//
// Every getter without arguments returns a non-counting reference that is
// never null and designates the same object on every call; holders copy,
// keep and drop it freely. The objects are immutable once handed out and
// usable from any thread; their one-time creation is safe under concurrent
// first calls. A getter taking a bool returns the coarse (false) or the fine
// (true) of two instances that differ only in their step.
//
// Raw units: Int64 times in nanoseconds, levels and gains Float decibels,
// frequencies Float hertz, rotations Float degrees, pan Float -1..+1.

namespace vexa {

// Bool inverter: false gives true and true gives false, both ways.
tessel::ConstRef<IControlPointValueNormalizer> GetNotNormalizer();
// Bool false..true.
tessel::ConstRef<IControlPointValueNormalizer> GetBoolNormalizer();
// Int64 0..682656250 ns, step 1 ms, centre at the maximum.
tessel::ConstRef<IControlPointValueNormalizer> GetAurexERDelayNormalizer();
// Int64 0..1.36 s; step 1 ms (coarse) or 0.1 ms (fine).
tessel::ConstRef<IControlPointValueNormalizer> GetDelayNormalizer(bool fine);
// Int64 -1.36 s..+1.36 s; step 1 ms (coarse) or 0.1 ms (fine).
tessel::ConstRef<IControlPointValueNormalizer> GetDelayTrimNormalizer(bool fine);
// Int64 0.2 ms..5 s, step 0.1 ms.
tessel::ConstRef<IControlPointValueNormalizer> GetDynamicsTimeNormalizer();
// Int64 0..5 s, step 0.1 ms.
tessel::ConstRef<IControlPointValueNormalizer> GetDynamicsHoldTimeNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetADCVoltageNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetExpanderRatioNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetDynamicsRatioNormalizer();
// Level curve over -90..0 dB, no rounding.
tessel::ConstRef<IControlPointValueNormalizer> GetMeterDecibelsNormalizer();
// Level curve over -90..+10 dB rounded to 3 decimals. The coarse step is
// 1 dB, or 0.1 dB when the fine-decibel-steps feature switch is on at the
// moment of creation; the fine step is always 0.1 dB.
tessel::ConstRef<IControlPointValueNormalizer> GetDecibelsNormalizer(bool fine);
// Level curve over -90..+50 dB; step 1 dB (coarse) or 0.1 dB (fine).
tessel::ConstRef<IControlPointValueNormalizer> GetMakeupGainDecibelsNormalizer(bool fine);
// Linear -90..+10 dB for encoders, step 0.1 dB.
tessel::ConstRef<IControlPointValueNormalizer> GetPU2EncoderDecibelsNormalizer();
// Linear -1..+1 in 201 positions: raw values snap to multiples of 2/201.
tessel::ConstRef<IControlPointValueNormalizer> GetPanNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetEQGainNormalizer();
// Exponential 20..20000 Hz.
tessel::ConstRef<IControlPointValueNormalizer> GetEQFrequencyNormalizer();
// Linear 20..20000 Hz.
tessel::ConstRef<IControlPointValueNormalizer> GetLinearEQFrequencyNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetEQQNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetPercentNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetNormFloatNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldRateNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldRepetitionsNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldDistanceNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldScaleNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetRotationNormalizer();
// Int32 -512..+512.
tessel::ConstRef<IControlPointValueNormalizer> GetPageGroupOffsetNormalizer();
// Int64 0.2 s..10 s, step 1 ms.
tessel::ConstRef<IControlPointValueNormalizer> GetAurexReverbTimeNormalizer();
// Int32 0..14.
tessel::ConstRef<IControlPointValueNormalizer> GetAurexReverbChannelCountNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetAurexDeltaMaxNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetAurexShapeFactorNormalizer();

// The normalizers with a class of their own (same sharing rules as above).
// PU2 fader curve over -90..+10 dB.
tessel::ConstRef<IControlPointValueNormalizer> GetPU2DecibelsNormalizer();
// Whole numbers 10..65.
tessel::ConstRef<IControlPointValueNormalizer> GetPreampGainNormalizer();
// Two positions, 16 and 26.
tessel::ConstRef<IControlPointValueNormalizer> GetOutputAnalogScaleNormalizer();
// Int32 0..2^27.
tessel::ConstRef<IControlPointValueNormalizer> GetUDPOutputRateNormalizer();
// Float -1000..+1000.
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldPositionDetailNormalizer();

// The Int32 millisecond normalizer of a wait or fade time with the given
// step, from 0 to (maximum), or to 999990 when (maximum) is negative. Equal
// arguments always give the same cached object (negative maxima are not
// merged: each is cached under the value passed). Returns a counting
// reference, or a null reference when memory ran out (nothing is cached
// then). Any thread may call it.
tessel::ConstRef<IControlPointValueNormalizer> GetWaitFadeNormalizer(unsigned int step, int maximum);

// The comparison normalizer testing a raw value for equality with (value),
// cached by the value's type and payload (its time and cue context play no
// part). Normalizing gives Bool true for an equal raw value and Bool false
// for any other; denormalizing Bool false gives an unset value, anything else
// (value) back (without context). Returns a counting reference, or a null
// reference when memory ran out. Any thread may call it.
tessel::ConstRef<IControlPointValueNormalizer> GetEqualityNormalizer(const ControlPointValue & value);

// The shared normalizer of values of (category): exactly the object that the
// category's getter above returns (the coarse instance where there are two),
// or a null reference when the category has no normalizer (among them
// Integer, SignedMilliseconds and DelayTrim, whose normalizers are reachable
// only through their own getters). Keeps no state of its own.
tessel::ConstRef<IControlPointValueNormalizer> GetNormalizerForValueCategory(ValueCategory category);

} // namespace vexa

#endif
