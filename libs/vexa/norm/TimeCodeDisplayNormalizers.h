#ifndef VEXA_NORM_TIMECODEDISPLAYNORMALIZERS_H
#define VEXA_NORM_TIMECODEDISPLAYNORMALIZERS_H

#include "vexa/norm/VexaDisplayNormalizers.h"

// Display normalizers for the four stored forms of a time: Int32
// milliseconds (time-code offsets), Int32 packed MIDI time code (a
// frame-accurate time and its SMPTE format in one word), Int32 frame counts
// at 30 frames per second, and Int64 nanoseconds shown in one of the nine
// SMPTE formats. Each turns its form into time-code text and parses typed
// time code back: missing fields count 0 and out-of-range fields are clamped
// or reduced, but text that holds no digit at all gives an unset value
// (an emptied milliseconds or nanoseconds field is the time zero). The shared
// instances come from the getters in VexaDisplayNormalizers.h.

namespace vexa {

// Int32 milliseconds as "h:mm:ss.mmm", optionally without the leading zero
// fields (5250 shows 5.250). Typed text counts its fields from the hours:
// "1:30" is an hour and a half.
class TimeCodeMillisecondsDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   explicit TimeCodeMillisecondsDisplayNormalizer(bool omitLeadingZeros = false) : _omitLeadingZeros(omitLeadingZeros) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_TIMECODE_MS_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual IControlPointValueNormalizer * Clone() const override;

private:
   bool _omitLeadingZeros;
};

// Packed MIDI time code words (value category 40) as "hh:mm:ss.ff" (with ';'
// separators for drop-frame counting) and/or the short name of the frame
// rate. Typed text may name its rate after the time ("00:00:10.05 25fps") and
// ask for drop-frame counting with the word "drop".
class MTCDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   explicit MTCDisplayNormalizer(bool showTime = true, bool showFormat = true);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_MTC_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual IControlPointValueNormalizer * Clone() const override;

private:
   bool _showTime;
   bool _showFormat;
};

// Int32 frame counts at 30 frames per second (value category 69), negative
// counts allowed, as "[-]hh:mm:ss.ff" (hours not reduced modulo 24).
class MTCCountDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   MTCCountDisplayNormalizer();

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_MTC_COUNT_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual IControlPointValueNormalizer * Clone() const override;
};

// Int64 nanoseconds (value category 30) as time code of one SMPTE format:
// "[-]hh:mm:ss:ff.hh" for the frame formats 3 to 8 (';' separators for the
// drop-frame formats 6 and 8), "[-]hh:mm:ss.nnnnn" for 0 to 2. The largest
// Int64 means "no time" and shows as empty text. Typed text is right-aligned
// ("5" is five seconds) and may start with its own format in parentheses:
// "(25fps) 00:00:01:12.00".
class NanosecondSMPTEDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // (smpteFormat) is a format code 0..8; any other code acts as 0.
   explicit NanosecondSMPTEDisplayNormalizer(tessel::int32 smpteFormat = 7);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // Takes a typed key by its first character: '.' unless the edit text
   // already has one, a blank, a digit, ':' and ';' are appended; anything
   // else (and an empty key) is left to the field (B_ERROR).
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   virtual tessel::uint32 CalculateChecksum() const override;
   virtual IControlPointValueNormalizer * Clone() const override;

   // Sets the format code (0..8; any other code is taken as 0). Only before
   // the normalizer is shared.
   void SetSMPTEFormat(tessel::int32 smpteFormat);

private:
   tessel::int32 _smpteFormat;
};

// The text the shared nanosecond normalizer of (format) shows for
// (nanoseconds), for non-display uses (flags 0). A format of 9 or more (read
// unsigned) means format 0.
tessel::String NanosecondSMPTEToString(long long nanoseconds, int format);

// The nanoseconds the shared normalizer of (format) parses from (text); 0
// when it gives no Int64. A format of 9 or more (read unsigned) means 0.
long long StringToNanosecondSMPTE(const tessel::String & text, int format);

} // namespace vexa

#endif
