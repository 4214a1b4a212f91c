#ifndef VEXA_UTIL_TIMECODE_H
#define VEXA_UTIL_TIMECODE_H

// Time code: conversions between hours:minutes:seconds:frames, packed frame
// counts, MIDI time code words and nanoseconds for the fixed set of formats
// below; and comma-separated text for importing and exporting tables.
//
// Format codes: 0 invalid, 1 nanoseconds (the frames field holds
// nanoseconds), 2 samples at 96 kHz, 3 24 fps, 4 25 fps, 5 29.97 fps,
// 6 29.97 fps drop frame, 7 30 fps, 8 30 fps drop frame. Formats 5 and 6 run
// 1000/999 slower than their nominal 30 frames per second.
//
// Nothing here fails: out-of-range inputs give wrapped or spilled values.

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

enum {
   SMPTE_FORMAT_INVALID = 0,
   SMPTE_FORMAT_NANOS,
   SMPTE_FORMAT_SAMPLES,
   SMPTE_FORMAT_24FPS,
   SMPTE_FORMAT_25FPS,
   SMPTE_FORMAT_2997FPS,
   SMPTE_FORMAT_2997FPS_DROP_FRAME,
   SMPTE_FORMAT_30FPS,
   SMPTE_FORMAT_30FPS_DROP_FRAME,
   NUM_SMPTE_FORMATS
};

// Packed SMPTE values: a frame count on a fixed grid of 30 frames per second
// whatever the format (hours*108000 + minutes*1800 + seconds*30 + frames);
// negative means "no time".
void UnpackSMPTE(tessel::int32 value, tessel::uint8 & hours, tessel::uint8 & minutes, tessel::uint8 & seconds, tessel::uint8 & frames);
tessel::int32 PackSMPTE(tessel::uint8 hours, tessel::uint8 minutes, tessel::uint8 seconds, tessel::uint8 frames);

// "HH:MM:SS:FF" of a packed value; empty for a negative one.
tessel::String SMPTEToString(tessel::int32 value);

// Reads four numbers (hours, minutes, seconds, frames) separated by any
// non-digits; missing numbers read as 0. -1 for a blank text.
tessel::int32 StringToSMPTE(const char * text);

// The integer frame rate used in frame arithmetic (1 for unknown codes).
tessel::uint32 GetNominalFPS(tessel::uint32 format);

// The real frame rate times 100 (2997 for the 29.97 formats; 1 for unknown codes).
tessel::uint64 GetFramesPerSecondTimesOneHundred(tessel::uint32 format);

// Nanoseconds of a time-code position; (hundredths) are hundredths of a frame.
tessel::uint64 SMPTEToNanoseconds(tessel::uint32 format, tessel::uint32 hours, tessel::uint32 minutes, tessel::uint32 seconds, tessel::uint32 frames, tessel::uint32 hundredths);

// The time-code position of (nanoseconds), rounded to the nearest hundredth of
// a frame (to the nearest sample for the samples format). Hours do not wrap.
void NanosecondsToSMPTE(tessel::uint64 nanoseconds, tessel::uint32 format, tessel::uint32 & hours, tessel::uint32 & minutes, tessel::uint32 & seconds, tessel::uint32 & frames, tessel::uint32 & hundredths);

// "30fps drop frame" (long) or "30DF" (short) and so on; "Unknown" for other codes.
const char * GetSMPTEFormatDescription(tessel::uint32 format, bool shortForm);

// The format whose name equals (text) without regard to case, else the first
// whose name begins with it (highest code first, so "" gives 8), else 0.
tessel::uint32 ParseSMPTEFormatDescription(const char * text);

// MIDI time code words: hours in bits 25-31, minutes 19-24, seconds 13-18,
// frames 8-12, format 3-7, flags 0-2 (bit 2: drop-frame display, bit 1: a
// status flag). Packing does not mask, so out-of-range fields spill over.
tessel::uint32 PackMTCValue(tessel::uint8 format, tessel::uint8 hours, tessel::uint8 minutes, tessel::uint8 seconds, tessel::uint8 frames, tessel::uint8 flags);
void UnpackMTCValue(tessel::uint32 word, tessel::uint8 & format, tessel::uint8 & hours, tessel::uint8 & minutes, tessel::uint8 & seconds, tessel::uint8 & frames, tessel::uint8 & flags);

// The packed SMPTE value of the word's time; (outFlag), when given, gets flag bit 1.
tessel::int32 GetFrameCountFromMTCValue(tessel::uint32 word, bool * outFlag = nullptr);

// The MTC word of a packed SMPTE value (hours modulo 24).
tessel::uint32 GetMTCValueFromFrameCount(tessel::uint8 format, tessel::uint32 frameCount, tessel::uint8 flags);

// CSV text: every field quoted (inner quotes doubled), fields joined by ",",
// every row ending with "\n".
tessel::String FlattenCSVData(const tessel::Queue<tessel::Queue<tessel::String> > & rows);

// Reads at most (numBytes) bytes of CSV text (stopping at a NUL byte or once
// (maxRows) rows are read). Never fails; text that ends inside quotes keeps
// what was read. Blank lines add no row.
tessel::Queue<tessel::Queue<tessel::String> > UnflattenCSVData(const char * text, tessel::uint32 maxRows, tessel::uint32 numBytes);

} // namespace vexa

#endif
