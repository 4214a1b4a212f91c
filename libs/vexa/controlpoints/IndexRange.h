#ifndef VEXA_CONTROLPOINTS_INDEXRANGE_H
#define VEXA_CONTROLPOINTS_INDEXRANGE_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

// One inclusive run [low, high] of the values of an address token slot:
// indices (zero-based, non-negative) or category words (negative). A single
// value v is [v, v]. Text parsing always gives low <= high; other operations
// may leave an inverted range, which holds no values.
//
// Operator text is one-based when asked: internal index i is written i + 1
// and the zero index (CPA_ZERO_INDEX) is written "0". Words go through the
// default address translator, so [-32768, -32766] reads 'Minimum,Maximum,Average'
// once the vocabulary's translator is installed.
//
// Read as one 32-bit range word (archives, flat forms, hashes), low is in
// bits 0-15 and high in bits 16-31.
class IndexRange
{
public:
   constexpr IndexRange() : _low(0), _high(0) {/* empty */}
   constexpr explicit IndexRange(tessel::int16 value) : _low(value), _high(value) {/* empty */}
   constexpr IndexRange(tessel::int16 low, tessel::int16 high) : _low(low), _high(high) {/* empty */}

   tessel::int16 GetLow() const {return _low;}
   tessel::int16 GetHigh() const {return _high;}
   void SetLow(tessel::int16 low) {_low = low;}
   void SetHigh(tessel::int16 high) {_high = high;}
   void Set(tessel::int16 low, tessel::int16 high) {_low = low; _high = high;}

   bool operator==(const IndexRange & rhs) const {return (_low == rhs._low) && (_high == rhs._high);}
   bool operator!=(const IndexRange & rhs) const {return !(*this == rhs);}

   // True for [CPA_NONE_INDEX, CPA_NONE_INDEX].
   bool IsNoneRange() const {return (_low == CPA_NONE_INDEX) && (_high == CPA_NONE_INDEX);}

   // True when low <= value <= high.
   bool Contains(tessel::int16 value) const {return (_low <= value) && (value <= _high);}

   // Number of values held: high - low + 1, or 0 for an inverted range.
   tessel::uint32 GetNumValues() const {return (_high >= _low) ? static_cast<tessel::uint32>(static_cast<tessel::int32>(_high) - _low + 1) : 0;}

   // The range as one 32-bit word, and back.
   tessel::uint32 GetRangeWord() const {return static_cast<tessel::uint32>(static_cast<tessel::uint16>(_low)) | (static_cast<tessel::uint32>(static_cast<tessel::uint16>(_high)) << 16);}
   static IndexRange FromRangeWord(tessel::uint32 word) {return IndexRange(static_cast<tessel::int16>(static_cast<tessel::uint16>(word)), static_cast<tessel::int16>(static_cast<tessel::uint16>(word >> 16)));}

   // Text of the range: low's text, then "-" and high's text; a run of two
   // or more words is written as a comma list of every word instead.
   tessel::String ToString(bool oneBased) const;

   // Text of one value: its word; an unnamed negative value as the word for
   // Unknown (or "???"); otherwise the number (plus one when oneBased, the
   // zero index as "0").
   static tessel::String ValueToString(tessel::int16 value, bool oneBased);

   // Sets the range from text such as '1-8', '8-1' (the same range), '3',
   // or 'Input'. Only the first '-' after the first character splits, so a
   // leading '-' is never a range. Text that names nothing gives the Unknown
   // token; a range with one negative end becomes [Unknown, Unknown].
   void FromString(const tessel::String & text, bool oneBased);

   // The value (text) names: a word of the translator, else a leading decimal
   // number, else the text with its last character dropped, tried again; the
   // empty text is the Unknown token ('Inputs' reads as 'Input').
   static tessel::int16 ValueFromString(const tessel::String & text, bool oneBased);

   // Widens the range by (value) when it lies just outside either end; also
   // success when the value is already inside. "Error" otherwise.
   tessel::status_t Merge(tessel::int16 value);

   // Widens the range to the hull of both when they overlap or touch;
   // "Error" (range unchanged) when they do not.
   tessel::status_t Merge(const IndexRange & other);

   // Appends low..high (nothing for an inverted range). "Error" when the
   // queue cannot grow.
   tessel::status_t UnpackValues(tessel::Queue<tessel::int16> & values) const;

   // Puts low..high as keys with (value). "Error" when the table cannot grow.
   tessel::status_t UnpackValues(tessel::Hashtable<tessel::int16, void *> & values, void * value) const;

private:
   tessel::int16 _low;
   tessel::int16 _high;
};

} // namespace vexa

#endif
