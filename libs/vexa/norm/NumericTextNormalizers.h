#ifndef VEXA_NORM_NUMERICTEXTNORMALIZERS_H
#define VEXA_NORM_NUMERICTEXTNORMALIZERS_H

#include "vexa/norm/StringControlPointValueNormalizer.h"

// Text normalizers of numeric values whose text is more than a number in a
// fixed format: gains with "-inf" and the rule that an unsigned level is a
// cut, loop repetitions with "Infinite", dynamics times shown in milliseconds
// but stored in nanoseconds, playback tracks with a sub-number, and 2-D
// points. The value-parse table hands out one shared instance per value
// category; text fields, subcue cells and typed commands use them.
//
// In every class NormalizeValue() turns a stored value into its text (a
// String value) and DenormalizeValue() turns typed text (a String value; any
// other type reads as empty text) into a stored value. The relative flag
// (NORMALIZER_FLAG_RELATIVE) marks text that is an amount of change. Typed
// text that holds no number where one is needed gives an unset value: a typo
// is refused rather than taken as 0.

namespace vexa {

// Float decibel levels of faders and trims: "%+.01fdB", -90 to +10 dB. Levels
// at or below -90 dB show as "-inf" (except relative amounts). Typed text
// containing i or n ("-inf", "min") gives -90 dB, z ("zero") 0 dB, x ("max")
// +10 dB; an unsigned typed number is a cut ("6" gives -6 dB). Relative
// amounts are read as signed numbers within -100..+100.
class DecibelStringNormalizer : public StringControlPointValueNormalizer
{
public:
   DecibelStringNormalizer();

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_DECIBEL_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends the first min(maxCount, 11) of 0, -5, -10, -15, -20, -25, -30,
   // -35, -45, -60 and -90 dB; B_ERROR as soon as an append fails.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual DecibelStringNormalizer * Clone() const override;
};

// Float make-up gain of a compressor: "%+.01fdB". Levels at or below -90 dB
// show as "-inf"; typed text containing i gives -90 dB; an unsigned positive
// number is a cut; absolute results lie within -90..+50 dB, relative amounts
// within -200..+200.
class MakeupGainDecibelStringNormalizer : public StringControlPointValueNormalizer
{
public:
   MakeupGainDecibelStringNormalizer();

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_MAKEUP_GAIN_DECIBEL_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual MakeupGainDecibelStringNormalizer * Clone() const override;
};

// Float repetition count of a trajectory: "%.02f", -1 to 1000, where any
// negative count means endless and shows as "Infinite". Typed text
// containing i gives -1.
class RepetitionsDisplayNormalizer : public StringControlPointValueNormalizer
{
public:
   RepetitionsDisplayNormalizer();

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_REPETITIONS_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // A key whose text contains i (either case) replaces the whole edit text
   // by "Infinite" and is consumed; any other key is declined (B_ERROR).
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   // Appends the first min(maxCount, 8) of 1, 2, 3, 4, 5, 10, 100 and -1;
   // B_ERROR as soon as an append fails.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual RepetitionsDisplayNormalizer * Clone() const override;
};

// Int64 attack, release and hold times in nanoseconds, shown and typed in
// milliseconds ("12.300ms"). Values are rounded to a multiple of the step
// (halves up) and typed times are clamped to minimum..5 s. The minimum is
// archived ("mv"); the step is fixed at construction and not archived.
class DynamicsTimeDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // A step of 0 or less means no rounding (a step of 1 ns).
   explicit DynamicsTimeDisplayNormalizer(tessel::int64 stepNanos = 100000, tessel::int64 minimumNanos = 200000);

   tessel::int64 GetStep() const {return _step;}
   tessel::int64 GetMinimum() const {return _minimum;}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_DYNAMICS_TIME_DISPLAY;}

   // "%lli.%03llims" of the Int64 value rounded to the step; the empty text
   // for a negative value or one of another type.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // Typed milliseconds to Int64 nanoseconds, rounded to the step (toward
   // zero at halves of negative amounts) and clamped to minimum..5 s, or to
   // (minimum - 5 s)..(5 s - minimum) for relative amounts.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // A typed "." is appended when the edit text has none yet; any other key
   // is declined (B_ERROR).
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual tessel::uint32 CalculateChecksum() const override;

   // The archive base, then Int64 "mv" (the minimum, only when not 0).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // The archive base, then the minimum from "mv" (0 when missing).
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual DynamicsTimeDisplayNormalizer * Clone() const override;

private:
   tessel::int64 _step;
   tessel::int64 _minimum;
};

// Int32 playback track: the track number (stored 0-based, shown 1-based) in
// the low byte and a sub-number in the bits above ("3.2" is track 3, sub 2).
// Track 0 (stored -1) means none and shows as "0".
class TLRXTrackStringNormalizer : public IControlPointValueNormalizer
{
public:
   TLRXTrackStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_TLRX_TRACK_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // Track clamped to 0..64 and sub-number to 0..63; a track of 0 or less
   // stores -1.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual TLRXTrackStringNormalizer * Clone() const override;
};

// A two-dimensional position: a Point value shows as "x, y" ("%g, %g"); the
// Bool false means no position and shows as "indeterminate". Typed text
// beginning with i gives false; otherwise one or two numbers separated by
// commas or blanks give a Point (a missing second coordinate is 0).
class PointStringNormalizer : public IControlPointValueNormalizer
{
public:
   PointStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_POINT_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual PointStringNormalizer * Clone() const override;
};

} // namespace vexa

#endif
