#ifndef VEXA_NORM_VEXADISPLAYNORMALIZERS_H
#define VEXA_NORM_VEXADISPLAYNORMALIZERS_H

#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

// Display normalizers: the normalizers whose normalized form is the text a
// text field, table cell, tool tip or menu shows for a stored value, and
// whose denormalization parses what an operator types back into a stored
// value of the parameter's own type, clamped to the parameter's range. Text
// fields also hand each typed key to them first (HandleTypedText), and
// preset menus ask them for their presets (EnumeratePossibleValues).
//
// Every class of the family produces String values from NormalizeValue and
// reads the String payload of what DenormalizeValue is given (any other type
// reads as empty text). Typed numbers are read as atof/atoi/atol read them:
// leading blanks skipped, an optional sign, the longest numeric prefix, the
// rest ignored. Typed text that holds no number where one is wanted gives an
// unset value, never 0, so that a typo cannot set a parameter; only where an
// empty field is itself a real value (no wait, no delay, time zero) does the
// empty text read as 0.
//
// This header holds what the whole family shares (the span clamp, the
// decimal-point typing rule, number reading), the decibels class, and the
// getters of every member of the family. The getters return shared
// instances as non-counting references (they live until the program ends)
// and cached or new instances as counting references. The caches of the
// parameterised getters have no lock: call those from the GUI thread only.

namespace vexa {

// Clamps (value) to the range [lo, hi] by value comparison: below lo gives
// lo, above hi gives hi, otherwise (value). With NORMALIZER_FLAG_RELATIVE set
// in (flags) the range is [lo - hi, hi - lo] instead.
ControlPointValue ClampToDisplaySpan(const ControlPointValue & value, const ControlPointValue & lo, const ControlPointValue & hi, tessel::uint32 flags);

// The decimal-point typing rule: a typed text other than "." is not handled
// (B_ERROR), nor is "." when (editText) already holds a '.'; otherwise '.'
// is appended to (editText) and B_NO_ERROR is returned.
tessel::status_t HandleDecimalPointTypedText(tessel::String & editText, const tessel::String & typedText);

// The leading decimal number of (text) as atof() reads it (leading white
// space, optional sign, digits, fraction, exponent; the rest ignored), 0 when
// there is none. Only decimal notation counts: "inf", "nan" and hexadecimal
// read as 0, so typed text can never produce a non-finite level.
double ReadDisplayFloat(const char * text);

// The leading decimal integer of (text) as atoi()/atol() read it, 0 when there
// is none; numbers beyond the type's range saturate instead of wrapping.
tessel::int32 ReadDisplayInt32(const char * text);
tessel::int64 ReadDisplayInt64(const char * text);

// Shows Float decibel levels through a printf format for one double (such as
// "%+.01fdB") and parses typed levels back. Levels at or below -90 dB show
// as minus infinity when the text is for display; a level typed without a
// plus sign is a cut (6 and -6 both give -6 dB), typed levels are clamped
// to -90 dB .. the maximum, and text without a level gives an unset value. Instances come from
// GetDecibelsDisplayNormalizer(), GetMakeupGainDisplayNormalizer() and
// GetMeterLevelsDisplayNormalizer().
class DecibelsDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // Empty format (every value shows as empty text), maximum 10 dB.
   DecibelsDisplayNormalizer();

   // A format that is not exactly one double conversion (flags, width and
   // precision allowed) among literal text and "%%" is replaced by the empty
   // format, so that a format can never read an argument it was not given.
   explicit DecibelsDisplayNormalizer(const tessel::String & format, float maxDecibels = 10.0f);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_DECIBELS_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual tessel::uint32 CalculateChecksum() const override;

   // Appends the first (maxCount) (at most 11) of the levels 0, -5, -10, -15,
   // -20, -25, -30, -35, -45, -60 and -90 dB.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

   // The text shown for minus infinity: "-" and U+221E in UTF-8.
   tessel::String GetInfinityString() const;

   // True when (format) holds exactly one conversion for a double (flags,
   // width and precision allowed, no length modifier) besides literal text
   // and "%%".
   static bool IsValidDoubleFormat(const tessel::String & format);

private:
   static const char _infinityUTF8[];

   tessel::String _format;
   float _maxDecibels;
};

// ---- Getters of the family

// The decibels display normalizer for the format "%+.0<precision>f<suffix>"
// (a null suffix counts as empty) with a maximum of 10 dB, one cached
// instance per format text. Null when the new instance cannot be cached.
tessel::ConstRef<IControlPointValueNormalizer> GetDecibelsDisplayNormalizer(unsigned int precision, const char * suffix);
// Decibels "%+.01fdB" up to +50 dB.
tessel::ConstRef<IControlPointValueNormalizer> GetMakeupGainDisplayNormalizer();
// Decibels "%+.01fdB" up to 0 dB.
tessel::ConstRef<IControlPointValueNormalizer> GetMeterLevelsDisplayNormalizer();

tessel::ConstRef<IControlPointValueNormalizer> GetEQGainDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetAurexERDelayDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetWaitFadeDisplayNormalizer(bool flag);
// Cached per digit count.
tessel::ConstRef<IControlPointValueNormalizer> GetNDigitFloatDisplayNormalizer(unsigned int digits);
// The same object as GetNDigitFloatDisplayNormalizer(0).
tessel::ConstRef<IControlPointValueNormalizer> GetEQFrequencyDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetMegabytesDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetPreampGainDisplayNormalizer(const char * suffix);
tessel::ConstRef<IControlPointValueNormalizer> GetOutputAnalogScaleDisplayNormalizer(const char * suffix);
tessel::ConstRef<IControlPointValueNormalizer> GetUDPOutputRateDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetCueListEntryIDChordDisplayNormalizer();
// A string normalizer "%.03f" over Float -1000..+1000.
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldPositionDetailDisplayNormalizer();

// Time code (milliseconds, MIDI time code, 30-fps frame counts, nanoseconds
// in one of the nine SMPTE formats 0..8).
tessel::ConstRef<IControlPointValueNormalizer> GetTimeCodeMillisecondsNormalizer(bool omitLeadingZeros);
tessel::ConstRef<IControlPointValueNormalizer> GetMTCDisplayNormalizer(bool showTime, bool showFormat);
tessel::ConstRef<IControlPointValueNormalizer> GetMTCCountDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetNanosecondSMPTEDisplayNormalizer(unsigned int format);

// Pan with the markers L, R and C (channels) or A, B and C (spatial).
tessel::ConstRef<IControlPointValueNormalizer> GetPanDisplayNormalizer();
tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldPanDisplayNormalizer();
// Int64 nanosecond delays in (units) 0 s, 1 ms, 2 us, 3 ns, 4 m, 5 ft,
// 6 ms with one decimal; cached per arguments; null when out of memory.
tessel::ConstRef<IControlPointValueNormalizer> GetDelayDisplayNormalizer(unsigned int units, bool showUnits, bool isTrim);
// Delay in seconds over 0.2 s .. 10 s.
tessel::ConstRef<IControlPointValueNormalizer> GetAurexReverbTimeDisplayNormalizer();

// Shared for a null prefix, else cached per prefix.
tessel::ConstRef<IControlPointValueNormalizer> GetIndexDisplayNormalizer(const char * prefix);
tessel::ConstRef<IControlPointValueNormalizer> GetEQTypeDisplayNormalizer(unsigned int verbosity);
tessel::ConstRef<IControlPointValueNormalizer> GetChannelPositionNormalizer(unsigned int style);

} // namespace vexa

#endif
