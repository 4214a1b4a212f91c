#ifndef TESSEL_UTIL_STRING_H
#define TESSEL_UTIL_STRING_H

#include <cstdlib>

#include "tessel/util/TesselSupport.h"

#ifdef __APPLE__
# include <CoreFoundation/CoreFoundation.h>
#endif

// Number of characters a String keeps inside the object itself (plus the NUL).
#define SMALL_TESSEL_STRING_LENGTH 7

namespace tessel {

class Point;
class Rect;
class String;
template <class KeyType, class ValueType, class HashFunctorType> class Hashtable;
template <typename KeyType> class MethodHashFunctor;

// The byte string of the whole system: node names and paths, message field
// names, log text, command lines and file names.
//
// A String is a value: copying one copies its characters. It stores its
// length and always keeps a NUL after the characters, so Cstr() can go to
// any C library call. Texts of up to 7 characters (most field names, tokens
// and numbers) live inside the 16-byte object and never touch the heap;
// longer ones use one malloc'd block. The first heap block is exact, so
// copies of fixed text waste nothing; appends then grow the block to about
// twice the needed size up to 2048 bytes and afterwards in whole pages less
// 12 bytes, which keeps big buffers page-shaped for the allocator.
//
// No encoding is assumed and there is no locking: one thread uses a given
// String at a time. Search results are signed indices, -1 for "not found".
// A null C-string argument counts as "". Counts given as 0xFFFFFFFF mean
// "no limit".
class String
{
public:
   // The empty String; no heap use.
   String() {ResetToEmptyInline();}

   // Copies at most maxLength characters of str (stopping at its NUL); a null
   // str gives the empty String.
   String(const char * str, uint32 maxLength = 0xFFFFFFFF) {ResetToEmptyInline(); (void) SetCstr(str, maxLength);}

   // The characters of str in [beginIndex, endIndex), endIndex clamped to its length.
   String(const String & str, uint32 beginIndex, uint32 endIndex = 0xFFFFFFFF) {ResetToEmptyInline(); (void) SetFromString(str, beginIndex, endIndex);}

   // A copy with its own characters; a heap copy gets exactly Length()+1 bytes.
   String(const String & rhs)
   {
      if (rhs._length <= SMALL_TESSEL_STRING_LENGTH)
      {
         // Every buffer holds at least 8 bytes, so this never reads past one.
         memcpy(_strData._smallBuffer, rhs.Cstr(), sizeof(_strData._smallBuffer));
         _bufferLen = sizeof(_strData._smallBuffer);
         _length    = rhs._length;
      }
      else {ResetToEmptyInline(); (void) SetCstr(rhs.Cstr(), rhs._length);}
   }

   // Takes over rhs's characters (and heap block); rhs becomes empty.
   String(String && rhs) noexcept {StealFrom(rhs);}

   ~String() {if (IsHeapBuffer()) free(_strData._bigBuffer);}

   String & operator=(const String & rhs) {if (this != &rhs) (void) SetCstr(rhs.Cstr(), rhs._length); return *this;}
   String & operator=(const char * rhs) {(void) SetCstr(rhs); return *this;}
   String & operator=(String && rhs) noexcept;

   // Sets the text to at most maxLength characters of str (stopping at its
   // NUL). str may point into this String. Setting an empty text keeps the
   // current buffer. Returns B_OUT_OF_MEMORY (text unchanged) when the buffer
   // cannot grow.
   status_t SetCstr(const char * str, uint32 maxLength = 0xFFFFFFFF);

   // Sets the text to str's characters in [beginIndex, endIndex); endIndex is
   // clamped to str's length. An empty range empties this String and frees
   // its heap block. str may be this String.
   status_t SetFromString(const String & str, uint32 beginIndex = 0, uint32 endIndex = 0xFFFFFFFF);

   // Empties the text but keeps the buffer for reuse.
   void Clear() {_length = 0; GetBuffer()[0] = '\0';}

   // Empties the text and frees the heap block, if any.
   void ClearAndFlush();

   // Makes room for numBytes bytes (characters plus NUL). With keepContent
   // false the caller is about to overwrite the text, and only an empty text
   // is guaranteed afterwards when the buffer had to be replaced. With
   // mayShrink true the buffer is set to exactly numBytes (inline when that
   // is 8 or fewer). Returns B_OUT_OF_MEMORY, leaving the String untouched,
   // when the memory cannot be had.
   status_t EnsureBufferSize(uint32 numBytes, bool keepContent, bool mayShrink = false);

   // Exchanges the texts of the two Strings without copying characters.
   void SwapContents(String & other) noexcept;

   // --- access ---------------------------------------------------------

   const char * Cstr() const {return IsHeapBuffer() ? _strData._bigBuffer : _strData._smallBuffer;}
   uint32 Length() const {return _length;}
   bool IsEmpty() const {return _length == 0;}
   bool HasChars() const {return _length > 0;}

   // Bytes available for characters and NUL; 8 while the text is inline.
   uint32 GetBufferSize() const {return _bufferLen;}

   // The character at index, which must be below Length(). The writable form
   // must not be used to store a NUL.
   char operator[](uint32 index) const {TASSERT(index < _length, "String index out of range"); return Cstr()[index];}
   char & operator[](uint32 index) {TASSERT(index < _length, "String index out of range"); return GetBuffer()[index];}

   // The first or last character, or NUL when the String is empty.
   char FirstChar() const {return Cstr()[0];}
   char LastChar() const {return (_length > 0) ? Cstr()[_length - 1] : '\0';}

   // Hash of the Length() characters (the NUL is not hashed), as the
   // library's hash tables use it for String keys.
   uint32 HashCode() const;

   // The characters in [beginIndex, endIndex), endIndex clamped to Length().
   String Substring(uint32 beginIndex, uint32 endIndex = 0xFFFFFFFF) const {return String(*this, beginIndex, endIndex);}

   // --- comparison (byte-wise; equality compares lengths and bytes) ----

   bool operator==(const String & rhs) const {return (this == &rhs) || ((_length == rhs._length) && (memcmp(Cstr(), rhs.Cstr(), _length) == 0));}
   bool operator!=(const String & rhs) const {return !(*this == rhs);}
   bool operator==(const char * rhs) const {return strcmp(Cstr(), rhs ? rhs : "") == 0;}
   bool operator!=(const char * rhs) const {return !(*this == rhs);}
   bool operator<(const String & rhs) const {return CompareTo(rhs) < 0;}
   bool operator>(const String & rhs) const {return CompareTo(rhs) > 0;}
   bool operator<=(const String & rhs) const {return CompareTo(rhs) <= 0;}
   bool operator>=(const String & rhs) const {return CompareTo(rhs) >= 0;}

   // Negative, zero or positive as strcmp() orders the two texts.
   int CompareTo(const String & rhs) const {return strcmp(Cstr(), rhs.Cstr());}

   bool StartsWith(char c) const {return (_length > 0) && (Cstr()[0] == c);}
   bool StartsWith(const String & s) const {return (s._length <= _length) && (memcmp(Cstr(), s.Cstr(), s._length) == 0);}
   bool StartsWith(const char * s) const;
   bool EndsWith(char c) const {return (_length > 0) && (Cstr()[_length - 1] == c);}
   bool EndsWith(const String & s) const {return (s._length <= _length) && (memcmp(Cstr() + _length - s._length, s.Cstr(), s._length) == 0);}
   bool EndsWith(const char * s) const;

   // True when the last characters equal s ignoring case; always true for a
   // null or empty s, false when s is longer than this String.
   bool EndsWithIgnoreCase(const char * s) const;
   bool EndsWithIgnoreCase(const String & s) const {return EndsWithIgnoreCase(s.Cstr());}

   // --- in-place editing -------------------------------------------------
   // When the buffer cannot grow these leave the String unchanged.

   // Appends s; s may be this String (which then doubles).
   String & operator+=(const String & s);

   // Appends a C string; null appends nothing. s may point into this String.
   String & operator+=(const char * s);

   String & operator+=(char c);

   // Removes the last occurrence of c, if any.
   String & operator-=(char c);

   // Removes the last occurrence of s. When s is this String or equals the
   // whole text the String is emptied (buffer kept). An empty s, or one longer
   // than this String, changes nothing.
   String & operator-=(const String & s);
   String & operator-=(const char * s);

   // Append the value as "%d", as "%.2f", or as "true"/"false".
   String & operator<<(int value);
   String & operator<<(float value);
   String & operator<<(bool value);

   // Reverses the order of the characters in place.
   void Reverse();

   // Replaces up to maxCount occurrences of oldPart from startIndex on by
   // newPart; returns the number replaced (0 when the two are equal or
   // startIndex is not below Length()).
   uint32 Replace(char oldPart, char newPart, uint32 maxCount = 0xFFFFFFFF, uint32 startIndex = 0);

   // Replaces up to maxCount non-overlapping occurrences of oldPart, found
   // left to right from startIndex, by newPart. A replacement that is not
   // longer is done in place without allocating; a longer one builds the
   // result in one exactly sized block. Returns the number of replacements,
   // or -1 (String unchanged) when memory for the result cannot be had.
   int32 Replace(const String & oldPart, const String & newPart, uint32 maxCount = 0xFFFFFFFF, uint32 startIndex = 0);

   // --- searching and counting -------------------------------------------

   // First index at or after startIndex holding c (or s); -1 when none or
   // when startIndex is not below Length(). An empty s matches at startIndex.
   int32 IndexOf(char c, uint32 startIndex = 0) const;
   int32 IndexOf(const String & s, uint32 startIndex = 0) const {return IndexOfAux(s.Cstr(), s._length, startIndex);}
   int32 IndexOf(const char * s, uint32 startIndex = 0) const {return IndexOfAux(s ? s : "", s ? (uint32) strlen(s) : 0, startIndex);}

   // As IndexOf, with the characters compared ignoring case.
   int32 IndexOfIgnoreCase(char c, uint32 startIndex = 0) const;
   int32 IndexOfIgnoreCase(const String & s, uint32 startIndex = 0) const {return IndexOfIgnoreCaseAux(s.Cstr(), s._length, startIndex);}
   int32 IndexOfIgnoreCase(const char * s, uint32 startIndex = 0) const {return IndexOfIgnoreCaseAux(s ? s : "", s ? (uint32) strlen(s) : 0, startIndex);}

   // Last occurrence anywhere; -1 when none.
   int32 LastIndexOf(char c) const;
   int32 LastIndexOf(const String & s) const {return (_length > 0) ? LastIndexOf(s, _length - 1) : -1;}
   int32 LastIndexOf(const char * s) const {return (_length > 0) ? LastIndexOf(s, _length - 1) : -1;}

   // Searches backwards: startIndex is the highest start index tried, and
   // start indices startIndex down to 0 are tested. -1 when startIndex is not
   // below Length() or nothing matches. An empty s gives Length()-1.
   int32 LastIndexOf(char c, uint32 startIndex) const;
   int32 LastIndexOf(const String & s, uint32 startIndex) const {return LastIndexOfAux(s.Cstr(), s._length, startIndex);}
   int32 LastIndexOf(const char * s, uint32 startIndex) const {return LastIndexOfAux(s ? s : "", s ? (uint32) strlen(s) : 0, startIndex);}

   // Searches backwards ignoring case; here startIndex is the lowest index
   // allowed. -1 when startIndex is not below Length(), when s does not fit
   // after startIndex or nothing matches. An empty s gives Length().
   int32 LastIndexOfIgnoreCase(char c, uint32 startIndex = 0) const;
   int32 LastIndexOfIgnoreCase(const String & s, uint32 startIndex = 0) const {return LastIndexOfIgnoreCaseAux(s.Cstr(), s._length, startIndex);}
   int32 LastIndexOfIgnoreCase(const char * s, uint32 startIndex = 0) const {return LastIndexOfIgnoreCaseAux(s ? s : "", s ? (uint32) strlen(s) : 0, startIndex);}

   // Number of characters equal to c, or of non-overlapping occurrences of s,
   // from startIndex to the end; 0 for an empty s.
   uint32 GetNumInstancesOf(char c, uint32 startIndex = 0) const;
   uint32 GetNumInstancesOf(const String & s, uint32 startIndex = 0) const {return GetNumInstancesOfAux(s.Cstr(), s._length, startIndex);}
   uint32 GetNumInstancesOf(const char * s, uint32 startIndex = 0) const {return GetNumInstancesOfAux(s ? s : "", s ? (uint32) strlen(s) : 0, startIndex);}

   // --- changed copies -----------------------------------------------------
   // These leave this String untouched. When memory runs out the failure is
   // logged and the result lacks the pieces that could not be added.

   String WithReplacements(char oldPart, char newPart, uint32 maxCount = 0xFFFFFFFF, uint32 startIndex = 0) const;
   String WithReplacements(const String & oldPart, const String & newPart, uint32 maxCount = 0xFFFFFFFF, uint32 startIndex = 0) const;

   // Replaces every occurrence of each key of the table by its value, all
   // keys applied at once to the unchanged text (output is never searched
   // again). Keys earlier in the table's order win over later ones that
   // start inside their matches; empty keys are ignored. At most maxCount
   // replacements are made.
   String WithReplacements(const Hashtable<String, String, MethodHashFunctor<String> > & replacementTable, uint32 maxCount = 0xFFFFFFFF) const;

   // Puts escapeChar before each byte of escapeSet that is not already
   // escaped, and doubles a lone escapeChar that protects nothing.
   String WithCharsEscaped(const char * escapeSet, char escapeChar = '\\') const;

   String ToLowerCase() const;
   String ToUpperCase() const;

   // Upper-cases each byte that does not follow an ASCII letter or digit and
   // lower-cases the others: "hello WORLD_foo" gives "Hello World_Foo".
   String ToMixedCase() const;

   // Without leading and trailing spaces, tabs, CRs and LFs.
   String Trim() const;

   // count copies of str followed by this text, or this text followed by them.
   String Prepend(const String & str, uint32 count = 1) const;
   String Prepend(const char * str, uint32 count = 1) const;
   String Append(const String & str, uint32 count = 1) const;
   String Append(const char * str, uint32 count = 1) const;

   // Joins word onto this list with separator between them, unless either
   // side is empty or the separator is already there.
   String AppendWord(const char * word, const char * separator) const;
   String AppendWord(const String & word, const char * separator) const;

   // Widens the text to minLength with padChar at the end or the front.
   String Pad(uint32 minLength, bool padAtEnd = false, char padChar = ' ') const;

   // Puts indentCount copies of indentChar before every non-empty line.
   String Indent(uint32 indentCount, char indentChar = ' ') const;

   // Remove up to maxRemovals repetitions of a trailing or leading char or
   // text; 0 or 0xFFFFFFFF removes every repetition.
   String WithoutSuffix(char c, uint32 maxRemovals = 0) const;
   String WithoutSuffix(const String & suffix, uint32 maxRemovals = 0) const;
   String WithoutPrefix(char c, uint32 maxRemovals = 0) const;
   String WithoutPrefix(const String & prefix, uint32 maxRemovals = 0) const;
   String WithoutSuffixIgnoreCase(char c, uint32 maxRemovals = 0) const;
   String WithoutSuffixIgnoreCase(const String & suffix, uint32 maxRemovals = 0) const;
   String WithoutPrefixIgnoreCase(char c, uint32 maxRemovals = 0) const;
   String WithoutPrefixIgnoreCase(const String & prefix, uint32 maxRemovals = 0) const;

   // Placeholder substitution: each form replaces every occurrence of the
   // lowest-numbered placeholder (%1, %2, ...) by its text, so chained calls
   // fill %1, %2, %3 in turn. Without a placeholder the result is a copy.
   // The typed forms format the value with the printf-style fmt first.
   String Arg(const String & text) const {return ArgAux(text.Cstr());}
   String Arg(const char * text) const {return ArgAux(text ? text : "");}
   String Arg(bool value, const char * fmt = "%s") const;
   String Arg(char value, const char * fmt = "%c") const;
   String Arg(unsigned char value, const char * fmt = "%u") const;
   String Arg(short value, const char * fmt = "%i") const;
   String Arg(unsigned short value, const char * fmt = "%u") const;
   String Arg(int value, const char * fmt = "%i") const;
   String Arg(unsigned int value, const char * fmt = "%u") const;
   String Arg(long value, const char * fmt = "%li") const;
   String Arg(unsigned long value, const char * fmt = "%lu") const;
   String Arg(long long value, const char * fmt = "%lli") const;
   String Arg(unsigned long long value, const char * fmt = "%llu") const;
   String Arg(float value, const char * fmt = "%.02f") const;
   String Arg(double value, const char * fmt) const;
   String Arg(const Point & value, const char * fmt = "%f,%f") const;
   String Arg(const Rect & value, const char * fmt = "%f,%f,%f,%f") const;
   String Arg(const void * ptr) const;

   // The value with at most maxDecimals decimals (0xFFFFFFFF: as "%f"), then
   // trailing zeros dropped and at least minDecimals kept: 2.5 gives "2.5",
   // 3.0 gives "3".
   String Arg(double value, uint32 minDecimals = 0, uint32 maxDecimals = 0xFFFFFFFF) const;

   // The value of the ASCII digits that end the text, or defaultValue when
   // the text does not end with a digit.
   uint32 ParseNumericSuffix(uint32 defaultValue = 0) const;

   // A copy without its trailing digits; their value (0 if none) goes to
   // suffixValueOut when that is not null.
   String WithoutNumericSuffix(uint32 * suffixValueOut = nullptr) const;

   // The edit distance (single-byte insertions, deletions, substitutions),
   // capped at maxResult; the work stops early once the cap is certain.
   uint32 GetDistanceTo(const String & other, uint32 maxResult = 0xFFFFFFFF) const;
   uint32 GetDistanceTo(const char * other, uint32 maxResult = 0xFFFFFFFF) const;

#ifdef __APPLE__
   // Sets the text to the UTF-8 form of ref; a null ref empties the String.
   status_t SetFromCFStringRef(const CFStringRef & ref);

   // A new CoreFoundation string of the text; the caller releases it.
   CFStringRef ToCFStringRef() const;
#endif

private:
   bool IsHeapBuffer() const {return _bufferLen > sizeof(_strData._smallBuffer);}
   char * GetBuffer() {return IsHeapBuffer() ? _strData._bigBuffer : _strData._smallBuffer;}
   void ResetToEmptyInline() {_strData._bigBuffer = nullptr; _bufferLen = sizeof(_strData._smallBuffer); _length = 0;}
   void StealFrom(String & rhs);
   status_t AppendBytes(const char * bytes, uint32 numBytes)
   {
      if (numBytes < _bufferLen - _length) {AppendBytesUnchecked(bytes, numBytes); return B_NO_ERROR;}
      return AppendBytesSlow(bytes, numBytes);
   }
   status_t AppendBytesSlow(const char * bytes, uint32 numBytes);
   void AppendBytesUnchecked(const char * bytes, uint32 numBytes)
   {
      char * buf = GetBuffer();
      memcpy(buf + _length, bytes, numBytes);
      _length += numBytes;
      buf[_length] = '\0';
   }
   void RemoveLastOccurrence(const char * s, uint32 sLen);
   void AdoptBuffer(char * newBuffer, uint32 bufferLen, uint32 length);

   int32 IndexOfAux(const char * s, uint32 sLen, uint32 startIndex) const;
   int32 IndexOfIgnoreCaseAux(const char * s, uint32 sLen, uint32 startIndex) const;
   int32 LastIndexOfAux(const char * s, uint32 sLen, uint32 startIndex) const;
   int32 LastIndexOfIgnoreCaseAux(const char * s, uint32 sLen, uint32 startIndex) const;
   uint32 GetNumInstancesOfAux(const char * s, uint32 sLen, uint32 startIndex) const;
   String PrependOrAppend(const char * str, uint32 strLen, uint32 count, bool atEnd) const;
   String AppendWordAux(const char * word, uint32 wordLen, const char * separator) const;
   String ArgAux(const char * text) const;
   uint32 GetDistanceToAux(const char * other, uint32 otherLen, uint32 maxResult) const;

   union {
      char * _bigBuffer;
      char _smallBuffer[SMALL_TESSEL_STRING_LENGTH + 1];
   } _strData;
   uint32 _bufferLen;  // bytes for characters plus NUL; 8 means inline
   uint32 _length;     // characters before the NUL
};

String operator+(const String & lhs, const String & rhs);
String operator+(const String & lhs, const char * rhs);
String operator+(const char * lhs, const String & rhs);
String operator+(const String & lhs, char rhs);

inline bool operator==(const char * lhs, const String & rhs) {return rhs == lhs;}
inline bool operator!=(const char * lhs, const String & rhs) {return rhs != lhs;}

// Case-insensitive search for needle in the first haystackLength bytes of
// haystack, front to back or back to front. Returns a pointer into haystack
// at the first match, or null when there is none, when either pointer is null
// or the needle is longer than the haystack.
const char * StrcasestrEx(const char * haystack, uint32 haystackLength, const char * needle, uint32 needleLength, bool backwards);

// The C library's case-insensitive substring search.
const char * Strcasestr(const char * haystack, const char * needle);

// Natural-order comparison: runs of digits compare by numeric value, so
// "file9" sorts before "file10"; a run with a leading zero compares digit by
// digit ("x01" before "x1"). White space is skipped and only breaks ties, by
// strcmp(). Negative, zero or positive as for strcmp(). The second form
// folds case.
int NumericAwareStrcmp(const char * a, const char * b);
int NumericAwareStrcasecmp(const char * a, const char * b);

} // namespace tessel

#endif
