#ifndef VEXA_NORM_PANDELAYDISPLAYNORMALIZERS_H
#define VEXA_NORM_PANDELAYDISPLAYNORMALIZERS_H

#include "vexa/norm/VexaDisplayNormalizers.h"

// The pan and delay display normalizers. The shared and cached instances
// come from GetPanDisplayNormalizer(), GetVoxfieldPanDisplayNormalizer(),
// GetDelayDisplayNormalizer() and GetAurexReverbTimeDisplayNormalizer() in
// VexaDisplayNormalizers.h.

namespace vexa {

// Shows a Float pan position (-1 full left, 0 centre, +1 full right) as a
// side marker and a whole percentage: L35, C, R100 for channels, A35, C, B100
// for spatial pan. Typed text is a position on the right side when it holds
// the right marker (any case) or a '+', else on the left side: a bare 35 is
// L35; text without a number is the centre only when it is the centre
// marker, and otherwise gives an unset value. While editing, typing a side key ('-', '+' or a marker) moves the
// number to that side.
class PanDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // (leftRightMarkers) true: channel pan (L, R, C); false: spatial pan (A, B, C).
   explicit PanDisplayNormalizer(bool leftRightMarkers = true);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_PAN_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // A typed side key rewrites (editText) to that side (R35 with '-' becomes
   // L35), the centre marker makes it the centre marker, a digit into an
   // empty text starts a left position, and '.' is swallowed. Other keys are
   // left to the field (B_ERROR, (editText) unchanged).
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual tessel::uint32 CalculateChecksum() const override;

   // Appends all nine positions -1, -0.75, ..., 0.75, 1 whatever (maxCount) is.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

private:
   void SetMarkers(bool leftRightMarkers);
   tessel::status_t HandleTypedTextAux(tessel::String & editText, const tessel::String & typedText) const;

   bool _leftRightMarkers;
   tessel::String _leftMarker;
   tessel::String _rightMarker;
   tessel::String _centerMarker;
};

// Units of the delay display normalizer.
enum {
   DELAY_DISPLAY_UNITS_SECONDS = 0,
   DELAY_DISPLAY_UNITS_MILLISECONDS,
   DELAY_DISPLAY_UNITS_MICROSECONDS,
   DELAY_DISPLAY_UNITS_NANOSECONDS,
   DELAY_DISPLAY_UNITS_METRES,
   DELAY_DISPLAY_UNITS_FEET,
   DELAY_DISPLAY_UNITS_TENTH_MILLISECONDS,
   NUM_DELAY_DISPLAY_UNITS
};

// Shows Int64 nanosecond delays in one of seven units (distances at the
// speed of sound, 343.4 m/s), optionally followed by the unit text, and
// parses typed delays back into [minimum, maximum] (an emptied field is no
// delay; text that holds no number gives an unset value). Negative delays (trims)
// are shown only by a trim instance; others show them as empty text.
class DelayDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // Milliseconds with unit text, no trim, range 0 .. 1.36 s.
   DelayDisplayNormalizer();

   DelayDisplayNormalizer(tessel::uint32 units, bool showUnits, bool isTrim, tessel::int64 minimum, tessel::int64 maximum);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_DELAY_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // Nanoseconds take no key; the other units take a decimal point when the
   // edit text has none yet.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual tessel::uint32 CalculateChecksum() const override;
   virtual IControlPointValueNormalizer * Clone() const override;

private:
   tessel::uint32 _units;
   bool _showUnits;
   bool _isTrim;
   tessel::int64 _minimum;
   tessel::int64 _maximum;
};

} // namespace vexa

#endif
