#ifndef TESSEL_UTIL_STRINGTOKENIZER_H
#define TESSEL_UTIL_STRINGTOKENIZER_H

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// Splits a C string into tokens at separator characters: node paths at "/",
// argument lists, lines at "\r\n", lists at ";" and ",".
//
// A separator listed once is collapsing: runs of it are skipped and never
// make empty tokens (wanted for white space). A separator listed twice is
// splitting: each one ends a token, so two in a row give an empty token
// (wanted for commas). With the default separators ",,\t\r\n " the text
// "a,,b c" gives "a", "", "b" and "c". An optional escape character makes the
// byte after it literal and is itself removed from the token.
//
// Tokens are NUL-terminated in place and returned as pointers into the
// buffer being tokenized. By default that is the tokenizer's own copy of the
// text (inside the object for texts under 128 bytes, so short texts cost no
// allocation); the in-place form works directly in the caller's buffer.
// The tokenizer only moves forward; once it returns null it keeps doing so.
class StringTokenizer
{
public:
   // Tokenizes a private copy of sourceText (null counts as ""). separators
   // as for SetBitChords(). An escapeChar of 0 means no escaping.
   StringTokenizer(const char * sourceText = nullptr, const char * separators = nullptr, char escapeChar = '\0');

   // Tokenizes sourceText in place: the caller's buffer is modified and must
   // outlive the tokens. The bool only selects this form.
   StringTokenizer(bool inPlace, char * sourceText, const char * separators = nullptr, char escapeChar = '\0');

   // The copy continues exactly where rhs stands, on its own copy of the text.
   StringTokenizer(const StringTokenizer & rhs);
   StringTokenizer & operator=(const StringTokenizer & rhs);

   ~StringTokenizer() {DeletePrivateBufferIfNecessary();}

   // Fills both separator sets: a byte that occurs once in separators is
   // collapsing, a byte that occurs two or more times is splitting. Null
   // means the default ",,\t\r\n "; "" means no separators at all.
   void SetBitChords(const char * separators);

   // Returns the next token, or null when the text is used up.
   char * GetNextToken();

   // Skips collapsing separators and returns the rest of the text as it now
   // stands (escapes not removed), or null when nothing else is left. The
   // rest is not consumed: GetNextToken() continues from the same place.
   char * GetRemainderOfString();

   // Copies up to tokenLimit further tokens into a new queue.
   Queue<String> Split(uint32 tokenLimit = 0xFFFFFFFF);

   // The inverse of splitting: the tokens joined by separatorChar. With
   // includeEmptyStrings false, empty tokens are left out entirely. With an
   // escapeChar other than 0, separators inside tokens are escaped.
   static String Join(const Queue<String> & tokens, bool includeEmptyStrings, char separatorChar, char escapeChar = '\0');

private:
   enum {INLINE_BUFFER_SIZE = 128};

   void DefaultInitialize();
   void CopyDataToPrivateBuffer(const StringTokenizer & rhs);
   void SetPointersAnalogousTo(char * newBuffer, const StringTokenizer & rhs);
   void DeletePrivateBufferIfNecessary();
   char * AllocatePrivateBuffer(uint32 numBytes);
   void SkipCollapsingSeparators();

   bool IsCollapsing(char c) const {return IsBitSet(_collapsingSeparators, c);}
   bool IsSplitting(char c) const {return IsBitSet(_splittingSeparators, c);}
   static bool IsBitSet(const uint64 * bits, char c) {const uint8 b = (uint8) c; return (bits[b / 64] & (((uint64) 1) << (b % 64))) != 0;}
   static void SetBit(uint64 * bits, char c) {const uint8 b = (uint8) c; bits[b / 64] |= (((uint64) 1) << (b % 64));}

   bool _bufferAllocatedOnHeap;
   bool _prevSepWasSplitting;   // the last token ended at a splitting separator
   char _escapeChar;
   char _prevChar;              // last byte scanned; _escapeChar+1 after each token
   uint32 _bufLen;              // strlen+1 of the private copy; 0 when in place
   char * _tokenizeMe;          // start of the text being tokenized
   char * _nextToRead;
   char * _nextToWrite;         // trails _nextToRead by the escapes removed so far
   char _smallStringBuf[INLINE_BUFFER_SIZE];
   uint64 _collapsingSeparators[4];
   uint64 _splittingSeparators[4];
};

} // namespace tessel

#endif
