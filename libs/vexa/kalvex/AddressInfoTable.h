#ifndef VEXA_KALVEX_ADDRESSINFOTABLE_H
#define VEXA_KALVEX_ADDRESSINFOTABLE_H

#include <initializer_list>
#include <vector>

#include "vexa/kalvex/ControlPointAddressInfo.h"

namespace vexa {

// What one pattern position accepts. Token values are compared as unsigned
// 16-bit numbers, so indices (0..32767) sort below the vocabulary words
// (0x8000 and up).
class AddressPatternToken
{
public:
   enum Kind : tessel::uint8
   {
      PATTERN_TOKEN_ANY = 0,     // not examined ("n")
      PATTERN_TOKEN_WORDS,       // one of the listed tokens ("A|B")
      PATTERN_TOKEN_NOT_WORDS,   // any token but the listed ones ("not A|B")
      PATTERN_TOKEN_RANGE        // an unsigned 16-bit range ("3", "0..9", "10+", "i")
   };

   enum {MAX_PATTERN_WORDS = 8};

   // A position that is not examined.
   constexpr AddressPatternToken() : _kind(PATTERN_TOKEN_ANY), _numWords(0), _words{0, 0, 0, 0, 0, 0, 0, 0}, _low(0), _high(0xFFFF) {/* empty */}

   // A word token (negative) stands for that word; an index token (0 and up)
   // for exactly that index. This lets a row be written as its tokens.
   AddressPatternToken(int token);

   // Any of (words) (at most MAX_PATTERN_WORDS).
   static AddressPatternToken Words(std::initializer_list<tessel::int16> words);

   // Any token except (words) (at most MAX_PATTERN_WORDS).
   static AddressPatternToken NotWords(std::initializer_list<tessel::int16> words);

   // Any token from (low) to (high) inclusive, compared as unsigned 16-bit values.
   static AddressPatternToken Range(tessel::uint16 low, tessel::uint16 high);

   // True when this position accepts (token).
   bool Matches(tessel::int16 token) const;

   Kind GetKind() const {return _kind;}
   tessel::uint8 GetNumWords() const {return _numWords;}
   tessel::int16 GetWord(tessel::uint32 i) const {return _words[i];}
   tessel::uint16 GetLow() const {return _low;}
   tessel::uint16 GetHigh() const {return _high;}

   // True when some token is accepted by both.
   bool Intersects(const AddressPatternToken & other) const;

   // Some token this position accepts (for tests and diagnostics).
   tessel::int16 GetSampleToken() const;

private:
   Kind _kind;
   tessel::uint8 _numWords;
   tessel::int16 _words[MAX_PATTERN_WORDS];
   tessel::uint16 _low;
   tessel::uint16 _high;
};

// Pattern shorthands for the family tables.
inline AddressPatternToken APAny() {return AddressPatternToken();}                                          // n
inline AddressPatternToken APWords(std::initializer_list<tessel::int16> w) {return AddressPatternToken::Words(w);}    // A|B
inline AddressPatternToken APNot(std::initializer_list<tessel::int16> w) {return AddressPatternToken::NotWords(w);}   // not A|B
inline AddressPatternToken APRange(tessel::uint16 lo, tessel::uint16 hi) {return AddressPatternToken::Range(lo, hi);} // 0..9
inline AddressPatternToken APAtLeast(tessel::uint16 lo) {return AddressPatternToken::Range(lo, 0xFFFF);}             // 10+ (takes words too)
inline AddressPatternToken APIndex() {return AddressPatternToken::Range(0, 32767);}                                  // i

// A pattern: conditions on positions 0 to GetLength() - 1; later positions
// are not examined. Written as a braced list: {INPUT, APWords({A, B}), APAny(), 3}.
class AddressPattern
{
public:
   AddressPattern() : _length(0) {/* empty */}
   AddressPattern(std::initializer_list<AddressPatternToken> tokens);

   tessel::uint32 GetLength() const {return _length;}
   const AddressPatternToken & GetToken(tessel::uint32 pos) const;   // any position 0..7; past the length: not examined

   // True when (address) matches every examined position.
   bool Matches(const ControlPointAddress & address) const;

   // True when some address matches both patterns.
   bool Intersects(const AddressPattern & other) const;

   // An address that matches this pattern (for tests and diagnostics).
   ControlPointAddress GetSampleAddress() const;

private:
   tessel::uint32 _length;
   AddressPatternToken _tokens[CPA_NUM_TOKENS];
};

// The isolate column of a row: (first, second) isolate category tokens and
// the isolate index position. Shorthands: IsoNone(2) is "-/2",
// Iso(INPUT, 2) is "Input/2", Iso(BUS, AUX, 4) is "Bus+Aux/4".
struct AddressInfoIsolate
{
   tessel::int16 _category0;
   tessel::int16 _category1;
   tessel::uint8 _index;
};
inline AddressInfoIsolate IsoNone(tessel::uint8 index) {return AddressInfoIsolate{CPA_UNKNOWN_TOKEN, CPA_UNKNOWN_TOKEN, index};}
inline AddressInfoIsolate Iso(tessel::int16 cat, tessel::uint8 index) {return AddressInfoIsolate{cat, CPA_UNKNOWN_TOKEN, index};}
inline AddressInfoIsolate Iso(tessel::int16 cat0, tessel::int16 cat1, tessel::uint8 index) {return AddressInfoIsolate{cat0, cat1, index};}

// The default column of a row: the category's default, the shared unset
// value, or a constant built once when the table is built.
struct AddressInfoDefault
{
   enum Kind : tessel::uint8
   {
      DEFAULT_CATEGORY = 0,   // GetDefaultValueForCategory() of the row's category
      DEFAULT_UNSET,          // the shared unset value
      DEFAULT_FLOAT,
      DEFAULT_INT32,
      DEFAULT_INT64,
      DEFAULT_BOOL,
      DEFAULT_STRING,         // _string, a literal that lives for the program's life
      DEFAULT_MESSAGE         // a message with what-code _int and no fields
   };

   Kind _kind;
   float _float;
   tessel::int64 _int;
   const char * _string;

   bool operator==(const AddressInfoDefault & rhs) const;
   bool operator!=(const AddressInfoDefault & rhs) const {return !(*this == rhs);}
};
inline AddressInfoDefault DefCategory() {return AddressInfoDefault{AddressInfoDefault::DEFAULT_CATEGORY, 0.0f, 0, nullptr};}
inline AddressInfoDefault DefUnset() {return AddressInfoDefault{AddressInfoDefault::DEFAULT_UNSET, 0.0f, 0, nullptr};}
inline AddressInfoDefault DefFloat(float f) {return AddressInfoDefault{AddressInfoDefault::DEFAULT_FLOAT, f, 0, nullptr};}
inline AddressInfoDefault DefInt32(tessel::int32 i) {return AddressInfoDefault{AddressInfoDefault::DEFAULT_INT32, 0.0f, i, nullptr};}
inline AddressInfoDefault DefInt64(tessel::int64 i) {return AddressInfoDefault{AddressInfoDefault::DEFAULT_INT64, 0.0f, i, nullptr};}
inline AddressInfoDefault DefBool(bool b) {return AddressInfoDefault{AddressInfoDefault::DEFAULT_BOOL, 0.0f, b ? 1 : 0, nullptr};}
inline AddressInfoDefault DefString(const char * s) {return AddressInfoDefault{AddressInfoDefault::DEFAULT_STRING, 0.0f, 0, s};}
inline AddressInfoDefault DefMessage(tessel::uint32 what) {return AddressInfoDefault{AddressInfoDefault::DEFAULT_MESSAGE, 0.0f, (tessel::int64)what, nullptr};}

// One row of the metadata table: a pattern and the record it gives.
struct AddressInfoEntry
{
   AddressPattern _pattern;
   tessel::uint32 _windowType;
   CPSetPolicy _setPolicy;
   CPSynthesisPolicy _synthesisPolicy;
   tessel::uint32 _flags;
   AddressInfoIsolate _isolate;
   tessel::uint8 _numTokens;
   ValueCategory _valueCategory;
   AddressInfoDefault _default;
   const char * _family;      // which family function added the row (diagnostics)
   bool _ownRecord;           // true: never shares its record with rows of equal content
};

// Collects the rows of the family tables. Each family file defines one
// function that adds its rows; rows that differ only in their pattern share
// one record object. Rows of the whole table must be disjoint: no address
// may match two rows (the table test checks this). A row written with the
// tokens of a complete address, e.g. {CPT_INPUT, CPT_LEVEL, APAny()}, with
// the window VexaWindowTypeCode('@'), reads like the row of the table it
// comes from:
//
//    builder.Add({CPT_INPUT, CPT_LEVEL, APAny()}, VexaWindowTypeCode('@'), 0, 2, 0x8018,
//                Iso(CPT_INPUT, 2), 3, VALUE_CATEGORY_DECIBELS, DefCategory());
class AddressInfoTableBuilder
{
public:
   AddressInfoTableBuilder() : _family("") {/* empty */}

   // Adds one row, written in the column order of the tables:
   // pattern, window ('vxw?' code), set policy, synthesis policy, flags,
   // isolate, token count, category, default.
   void Add(const AddressPattern & pattern, tessel::uint32 windowType, int setPolicy, int synthesisPolicy, tessel::uint32 flags,
            const AddressInfoIsolate & isolate, int numTokens, ValueCategory valueCategory, const AddressInfoDefault & def);

   // As Add(), but the row gets a record object of its own even when another
   // row has exactly the same columns (rows added through Add() with equal
   // columns share one record object).
   void AddWithOwnRecord(const AddressPattern & pattern, tessel::uint32 windowType, int setPolicy, int synthesisPolicy, tessel::uint32 flags,
                         const AddressInfoIsolate & isolate, int numTokens, ValueCategory valueCategory, const AddressInfoDefault & def);

   // Names the family of the rows added from now on.
   void SetFamily(const char * family) {_family = family;}

   const std::vector<AddressInfoEntry> & GetEntries() const {return _entries;}

private:
   std::vector<AddressInfoEntry> _entries;
   const char * _family;
};

// The family tables. Each lives in its own source file and is called once,
// when the table is first built.
void AddChannelStripAddressInfoEntries(AddressInfoTableBuilder & builder);       // strips, delay, dynamics, EQ, channel test
void AddSendsMatrixRoutingAddressInfoEntries(AddressInfoTableBuilder & builder); // sends, matrix, listen routing, analog I/O, timing prefixes
void AddSystemAutomationAddressInfoEntries(AddressInfoTableBuilder & builder);   // system, automation, control I/O, scripts, libraries
void AddRoomAcousticsAddressInfoEntries(AddressInfoTableBuilder & builder);      // room acoustics
void AddSpatialPlaybackAddressInfoEntries(AddressInfoTableBuilder & builder);    // spatial buses and playback

// Every row of every family, in the order the families added them. Built
// with the table on first use; lives until the program exits.
const std::vector<AddressInfoEntry> & GetAddressInfoTableEntries();

} // namespace vexa

#endif
