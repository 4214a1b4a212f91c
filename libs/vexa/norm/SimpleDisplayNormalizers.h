#ifndef VEXA_NORM_SIMPLEDISPLAYNORMALIZERS_H
#define VEXA_NORM_SIMPLEDISPLAYNORMALIZERS_H

#include "vexa/norm/VexaDisplayNormalizers.h"

// The display normalizers that need no more than a number format, a range
// and a member or two: EQ gain, room-acoustics early-reflection delay, cue
// wait and fade times, floats with a fixed number of decimals, byte counts in
// megabytes, preamp gain, analog output scale, UDP output rate and the
// cue-list entry chord. Their shared and cached instances come from the
// getters in VexaDisplayNormalizers.h.
//
// Typed text that holds no number where a number is wanted gives an unset
// value rather than being taken as 0, so that a typo never sets a parameter.

namespace vexa {

// True when (text), after leading white space and an optional sign, starts
// with a decimal digit or a '.' followed by one: the text holds a number that
// ReadDisplayFloat() and friends will read.
bool StartsWithDisplayNumber(const char * text);

// Shows Float EQ gains as "%+.01f" (+3.5, -12.0) and parses typed gains
// back as a cut unless typed with a '+' (3 gives -3 dB, +3 gives +3 dB),
// clamped to -20 .. +20 dB (relative: -40 .. +40).
class EQGainDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   EQGainDisplayNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_EQ_GAIN_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // Appends all nine gains -20, -15, ..., +20 dB whatever (maxCount) is.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual IControlPointValueNormalizer * Clone() const override;
};

// Shows Int64 nanosecond early-reflection delays in milliseconds with five
// decimals (12.50000) and parses typed milliseconds back into
// 0 .. 682656250 ns (relative: -682656250 .. +682656250).
class AurexERDelayDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   AurexERDelayDisplayNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_AUREX_ER_DELAY_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // Takes a decimal point when the edit text has none yet.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual IControlPointValueNormalizer * Clone() const override;
};

// Shows Int32 cue wait and fade times in milliseconds as seconds with two
// decimals (12.34), or, for an instance made with (wholeSecondsFrom10), as
// whole seconds from 10 s on (12). Typed seconds are clamped to
// 0 .. 999.99 s (relative: -999.99 .. +999.99); an empty text gives 0.
class WaitFadeDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   explicit WaitFadeDisplayNormalizer(bool wholeSecondsFrom10 = false) : _wholeSecondsFrom10(wholeSecondsFrom10) {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_WAIT_FADE_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // Takes a decimal point when the edit text has none yet.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   // Appends the first (maxCount) (at most 8) of 0, 10, 50, 100, 200, 500,
   // 1000 and 5000 milliseconds.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

   bool IsWholeSecondsFrom10() const {return _wholeSecondsFrom10;}

private:
   static const tessel::int32 _times[8];

   bool _wholeSecondsFrom10;  // not archived: a restored instance shows hundredths
};

// Shows Float values with a fixed number of decimals ("%.02f" for two); a
// value of another type shows as -1 in that format. Display only: typed text
// gives an unset value.
class NDigitFloatDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   explicit NDigitFloatDisplayNormalizer(tessel::uint32 numDigits = 0);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_NDIGIT_FLOAT_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual IControlPointValueNormalizer * Clone() const override;

   tessel::uint32 GetNumDigits() const {return _numDigits;}
   const char * GetFormat() const {return _format;}

private:
   void SetNumDigits(tessel::uint32 numDigits);

   char _format[32];
   tessel::uint32 _numDigits;
};

// Shows Int32 byte counts in megabytes with one truncated decimal (1.5MB
// for 1572864 bytes). Display only, and never archived.
class ShowMegabytesDisplayNormalizer : public NonArchivableControlPointValueNormalizer
{
public:
   ShowMegabytesDisplayNormalizer() {/* empty */}

   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual IControlPointValueNormalizer * Clone() const override;
};

// Shows Float preamp gains in whole decibels followed by a unit text
// ("32dBu"), or "N/A" for a value of another type, and parses typed whole
// gains back into 10 .. 65 dB. A text starting with 'n' (as in "N/A") gives
// an unset value. The unit text is not archived.
class PreampGainDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // (suffix) is copied; null counts as empty.
   explicit PreampGainDisplayNormalizer(const char * suffix = "") : _suffix(suffix) {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_PREAMP_GAIN;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // A typed "." is swallowed (B_NO_ERROR, (editText) unchanged): gains are
   // whole decibels. Other keys are left to the field.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

   const tessel::String & GetSuffix() const {return _suffix;}

private:
   tessel::String _suffix;
};

// Shows the Float analog output scale (one of the two positions 16 and
// 26 dB) like the preamp gain, and parses typed levels to the nearer
// position: 20 and above give 26, anything lower 16. The unit text is not
// archived.
class OutputAnalogScaleDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // (suffix) is copied; null counts as empty.
   explicit OutputAnalogScaleDisplayNormalizer(const char * suffix = "") : _suffix(suffix) {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // A typed "-" or "." is swallowed (B_NO_ERROR, (editText) unchanged).
   // Other keys are left to the field.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

   const tessel::String & GetSuffix() const {return _suffix;}

private:
   tessel::String _suffix;
};

// Shows Int32 UDP output rates in bytes per second ("Unlimited" for -1,
// "2 MB/sec", "3 kB/sec", "1000 bytes/sec", in the largest unit that divides
// the rate) and parses typed rates back: a text with a 'u' is unlimited, an
// 'm' means megabytes and a 'k' kilobytes.
class UDPOutputRateDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   UDPOutputRateDisplayNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_UDP_OUTPUT_RATE;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // Rates beyond the Int32 range are cut to it.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual IControlPointValueNormalizer * Clone() const override;
};

// Shows an Int32 cue-list entry chord (cue-list number in the high 16 bits,
// entry number in the low 16) as "3,12", or "Unset" when negative, and parses
// two typed numbers back; a missing or negative number gives -1 (unset chord).
class CueListEntryIDChordDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   CueListEntryIDChordDisplayNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CUE_LIST_ENTRY_ID_CHORD;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // A new instance tagged with the chord's value category.
   virtual IControlPointValueNormalizer * Clone() const override;
};

} // namespace vexa

#endif
