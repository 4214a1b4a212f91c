#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTADDRESS_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTADDRESS_H

#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"

namespace vexa {

class IAddressProtocolTranslator;

// Number of token slots in every address.
constexpr tessel::uint32 CPA_NUM_TOKENS = 8;

// Category tokens (vocabulary words) occupy the bottom of the int16 range:
// the word at vocabulary position k is CPA_FIRST_CATEGORY_TOKEN + k.
constexpr tessel::int16 CPA_FIRST_CATEGORY_TOKEN = -32768;
constexpr tessel::int16 CPA_LAST_CATEGORY_TOKEN  = -32598;

// Index values with a fixed meaning.
constexpr tessel::int16 CPA_ZERO_INDEX    = 32765;   // the index one-based text writes as "0"
constexpr tessel::int16 CPA_NONE_INDEX    = 32766;   // "no index at all"
constexpr tessel::int16 CPA_UNKNOWN_TOKEN = -32765;  // the vocabulary word "Unknown"

// True for a token that names a vocabulary word; everything else is an index.
constexpr bool IsCategoryToken(tessel::int16 token) {return (token >= CPA_FIRST_CATEGORY_TOKEN) && (token <= CPA_LAST_CATEGORY_TOKEN);}

// The name of one control point of the mixer (a parameter, a meter, a cue-list
// player...): eight int16 tokens. Category tokens name vocabulary words, index
// tokens say which channel, bus or band is meant (zero-based).
//
// Addresses are stored with their category tokens first (Input Level 3 is
// held as C0 C1 I0), while operators read and type them with each word
// followed by its index; ToUserFriendly() and FromUserFriendly() convert
// between the two orders. The address ends at its last nonzero token, so a
// trailing index 0 is not part of its length or its text.
//
// A plain 16-byte value: copied by value, compared slot by slot, used as a
// hash-table key, never allocating.
class ControlPointAddress
{
public:
   // The null address: all eight tokens 0.
   constexpr ControlPointAddress() : _tokens{0, 0, 0, 0, 0, 0, 0, 0} {/* empty */}

   // The tokens in slot order; slots not given are 0.
   constexpr explicit ControlPointAddress(tessel::int16 t0, tessel::int16 t1 = 0, tessel::int16 t2 = 0, tessel::int16 t3 = 0,
                                          tessel::int16 t4 = 0, tessel::int16 t5 = 0, tessel::int16 t6 = 0, tessel::int16 t7 = 0)
      : _tokens{t0, t1, t2, t3, t4, t5, t6, t7} {/* empty */}

   // The token in a slot (0 to 7).
   tessel::int16 GetToken(tessel::uint32 slot) const {return _tokens[slot];}
   void SetToken(tessel::uint32 slot, tessel::int16 token) {_tokens[slot] = token;}

   // All eight tokens, slot 0 first.
   const tessel::int16 * GetTokens() const {return _tokens;}

   bool operator==(const ControlPointAddress & rhs) const {return memcmp(_tokens, rhs._tokens, sizeof(_tokens)) == 0;}
   bool operator!=(const ControlPointAddress & rhs) const {return !(*this == rhs);}

   // One more than the highest slot holding a nonzero token; 0 for the null address.
   tessel::uint32 GetLength() const;

   // Number of leading category tokens (0 to 8).
   tessel::uint8 GetNumCategoryTokens() const;

   // True when both addresses have the same number n of leading category
   // tokens and the same tokens in slots 0 to n - 1 (true when n is 0).
   bool CategoryMatches(const ControlPointAddress & other) const;

   // The n-th index token (from 0) in slot order over all eight slots, zero
   // tokens included; (fallback) when there are n or fewer.
   tessel::int16 GetNthIndexValue(tessel::uint8 n, tessel::int16 fallback) const;

   // The slot of that token, or -1.
   tessel::int16 GetNthIndexSlot(tessel::uint8 n) const;

   // This address with each slot in which (delta) is nonzero replaced by
   // that token times (count), truncated to 16 bits.
   ControlPointAddress GetDeltaOverlay(const ControlPointAddress & delta, tessel::uint32 count) const;

   // Sum of the eight sign-extended tokens, wrapping at 32 bits.
   tessel::uint32 CalculateChecksum() const;

   // Hash of the 16 token bytes in flat order (each token little-endian);
   // the key hash of every table keyed by addresses.
   tessel::uint32 HashCode() const;

   // (token) in slot 0, the old slots 0 to 6 after it (slot 7 drops out).
   ControlPointAddress WithPrefix(tessel::int16 token) const;

   // The first GetLength() tokens of (prefix), then this address, cut after slot 7.
   ControlPointAddress WithPrefix(const ControlPointAddress & prefix) const;

   // (token) written into slot GetLength(); unchanged when slot 7 is in use.
   ControlPointAddress WithSuffix(tessel::int16 token) const;

   // Slots 0 to 7 - L of (suffix) copied into slots L to 7, L being this
   // address's length; unchanged when slot 7 is in use.
   ControlPointAddress WithSuffix(const ControlPointAddress & suffix) const;

   // (token) inserted at (position), later slots moving up (slot 7 drops
   // out); unchanged when position is above 7.
   ControlPointAddress WithInsertion(tessel::uint32 position, tessel::int16 token) const;

   // Slot 0 removed when it holds (token); otherwise unchanged.
   ControlPointAddress WithoutPrefix(tessel::int16 token) const;

   // The lowest slot holding (token) removed; unchanged when none does.
   ControlPointAddress WithoutInfix(tessel::int16 token) const;

   // The index tokens of all slots (zeros included), then the category tokens.
   ControlPointAddress MakeIndicesPrimary() const;

   // Stored order to display order: each category word followed by its index,
   // except that a leading prefix word (Minimum, Maximum...) is followed by
   // the word it modifies. Only the first (numTokens) slots take part, all of
   // the address's length when numTokens is negative.
   ControlPointAddress ToUserFriendly(int numTokens) const;

   // Display order back to stored order: category tokens first, then the others.
   ControlPointAddress FromUserFriendly(int numTokens) const;

   // The order of sorted address sets: -1, 0 or 1. Addresses of one family
   // (same leading category tokens) sort by the slot after their first index,
   // then by the first index; anything else compares slot by slot.
   int SmartCompare(const ControlPointAddress & other) const;

   // Orders as an operator reads: per slot, words by strcmp before numbers,
   // numbers by value. Negative, 0 or positive.
   int UserFriendlyCompare(const ControlPointAddress & other) const;

   // UserFriendlyCompare() of the two MakeIndicesPrimary() forms.
   int IndicesFirstUserFriendlyCompare(const ControlPointAddress & other) const;

   // Text through (translator), or the default translator when it is null.
   tessel::String ToString(bool oneBased, const IAddressProtocolTranslator * translator = nullptr) const;

   // Parses text through (translator) or the default one. On failure ("Error")
   // this address keeps its tokens.
   tessel::status_t FromString(const tessel::String & text, bool oneBased, const IAddressProtocolTranslator * translator = nullptr);

   // Prints "CPA <pointer>: <text>" to standard output.
   void PrintToStream(bool oneBased, const IAddressProtocolTranslator * translator = nullptr) const;

   // The shared translator that knows no words: tokens print as numbers.
   static const IAddressProtocolTranslator * GetNullTranslator();

   // The translator used wherever none is given. It points at the null
   // translator until the program's main function installs the vocabulary's
   // translator, before other threads start; afterwards it is only read.
   static const IAddressProtocolTranslator * _defaultTranslator;

private:
   tessel::int16 _tokens[CPA_NUM_TOKENS];
};

static_assert(sizeof(ControlPointAddress) == 16, "an address is exactly its eight tokens");

// Turns tokens into text and back. Subclasses supply the word lookups; the
// address conversions are common to all of them. Translators hold no mutable
// state, so any thread may use one.
class IAddressProtocolTranslator
{
public:
   constexpr IAddressProtocolTranslator() {/* empty */}
   virtual ~IAddressProtocolTranslator() {/* empty */}

   // The word for (token); an error when the token has no word.
   virtual tessel::status_t ConvertTokenToString(tessel::int16 token, tessel::String & retString) const = 0;

   // The token for a word; an error when (text) is no word.
   virtual tessel::status_t ConvertStringToToken(const tessel::String & text, tessel::int16 & retToken) const = 0;

   // The address as words and numbers separated by single spaces; a token
   // without a word prints as a number (plus one when oneBased, the zero
   // index as "0"). The null address gives the empty text.
   virtual tessel::String ConvertAddressToString(bool oneBased, const ControlPointAddress & address) const;

   // Reads up to eight words (comma, space, tab, CR, LF separate them; more
   // words are ignored). Each must be a word of this translator or start with
   // '-' or a digit; otherwise "Error" and (retAddress) is untouched. Numbers
   // are truncated to 16 bits; one-based "0" is the zero index.
   virtual tessel::status_t ConvertStringToAddress(bool oneBased, const tessel::String & text, ControlPointAddress & retAddress) const;

   // A display text for (token); the base returns (fallback).
   virtual const char * GetStringForSemanticToken(tessel::int16 token, const char * fallback) const;
};

// The translator without a vocabulary: both word lookups always fail.
class NullAddressProtocolTranslator : public IAddressProtocolTranslator
{
public:
   constexpr NullAddressProtocolTranslator() {/* empty */}

   virtual tessel::status_t ConvertTokenToString(tessel::int16 token, tessel::String & retString) const override;
   virtual tessel::status_t ConvertStringToToken(const tessel::String & text, tessel::int16 & retToken) const override;
};

// The shared null address.
const ControlPointAddress & GetNullAddress();

// The shared address with token 1 in slot i and 0 elsewhere; i must be 0 to 7
// (a larger i gives the null address).
const ControlPointAddress & GetDeltaOneAddress(tessel::uint32 i);

// i when (a) is delta-one address i, else -1.
tessel::int32 GetDeltaOneIndex(const ControlPointAddress & a);

} // namespace vexa

#endif
