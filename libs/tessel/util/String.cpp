#include "tessel/util/String.h"

#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <strings.h>

namespace tessel {

static const uint32 SMALL_BUFFER_SIZE = SMALL_TESSEL_STRING_LENGTH + 1;
static const uint32 NO_LIMIT = 0xFFFFFFFF;

static inline bool IsAsciiDigit(char c) {return (c >= '0') && (c <= '9');}
static inline char ToLowerChar(char c) {return (char) tolower((unsigned char) c);}
static inline char ToUpperChar(char c) {return (char) toupper((unsigned char) c);}

// First occurrence of the sLen bytes at s within the textLen bytes at text.
// The length is given, so each search stops at the first match instead of
// first measuring the rest of the text.
static inline const char * FindBytes(const char * text, uint32 textLen, const char * s, uint32 sLen)
{
   return (const char *) memmem(text, textLen, s, sLen);
}

// True when c equals the target in either case.
static inline bool EqualsIgnoreCase(char c, char lowerTarget, char upperTarget) {return (c == lowerTarget) || (c == upperTarget);}

// Buffer size for a String that already holds text or a heap block and must
// hold numBytes. Computed in 64 bits: near the 32-bit limit the page rule
// would otherwise wrap around to a size smaller than asked for.
static uint32 GetGrownBufferSize(uint32 numBytes)
{
   if (numBytes <= 31) return numBytes + 7;

   const uint64 target = 2 * ((uint64) numBytes - 1);
   uint64 p = 1;
   while (p < target) p <<= 1;
   if (p < 4084) return (uint32) p;

   const uint64 n = (((uint64) numBytes + 12) / 4096 + 1) * 4096 - 12;
   return (n > NO_LIMIT) ? NO_LIMIT : (uint32) n;
}

String & String::operator=(String && rhs) noexcept
{
   if (this != &rhs)
   {
      if (IsHeapBuffer()) free(_strData._bigBuffer);
      StealFrom(rhs);
   }
   return *this;
}

void String::StealFrom(String & rhs)
{
   _strData   = rhs._strData;
   _bufferLen = rhs._bufferLen;
   _length    = rhs._length;
   rhs.ResetToEmptyInline();
}

void String::SwapContents(String & other) noexcept
{
   std::swap(_strData,   other._strData);
   std::swap(_bufferLen, other._bufferLen);
   std::swap(_length,    other._length);
}

void String::ClearAndFlush()
{
   if (IsHeapBuffer()) free(_strData._bigBuffer);
   ResetToEmptyInline();
}

status_t String::EnsureBufferSize(uint32 numBytes, bool keepContent, bool mayShrink)
{
   if (mayShrink ? (_bufferLen == numBytes) : (_bufferLen >= numBytes)) return B_NO_ERROR;
   if ((mayShrink) && (numBytes == 0)) {ClearAndFlush(); return B_NO_ERROR;}

   const bool firstAllocation = ((_length == 0) && (IsHeapBuffer() == false));
   const uint32 n = ((mayShrink) || (firstAllocation)) ? numBytes : GetGrownBufferSize(numBytes);

   if ((n <= SMALL_BUFFER_SIZE) && (mayShrink))
   {
      if (keepContent == false) {ClearAndFlush(); return B_NO_ERROR;}

      const uint32 newLength = std::min(_length, n - 1);
      if (IsHeapBuffer())
      {
         char * oldBuffer = _strData._bigBuffer;
         memcpy(_strData._smallBuffer, oldBuffer, newLength);
         free(oldBuffer);
         _bufferLen = SMALL_BUFFER_SIZE;
      }
      _length = newLength;
      _strData._smallBuffer[newLength] = '\0';
      return B_NO_ERROR;
   }

   char * newBuffer;
   if (keepContent)
   {
      if (IsHeapBuffer()) newBuffer = (char *) realloc(_strData._bigBuffer, n);
      else
      {
         newBuffer = (char *) malloc(n);
         if (newBuffer) memcpy(newBuffer, _strData._smallBuffer, std::min(_length + 1, n));
      }
      if (newBuffer == nullptr) TRETURN_OUT_OF_MEMORY;
   }
   else
   {
      newBuffer = (char *) malloc(n);
      if (newBuffer == nullptr) TRETURN_OUT_OF_MEMORY;
      newBuffer[0] = '\0';
      if (IsHeapBuffer()) free(_strData._bigBuffer);
      _length = 0;  // the old characters are gone; never report stale bytes
   }

   _strData._bigBuffer = newBuffer;
   _bufferLen = n;
   if (_length > n - 1) _length = n - 1;
   newBuffer[_length] = '\0';
   return B_NO_ERROR;
}

void String::AdoptBuffer(char * newBuffer, uint32 bufferLen, uint32 length)
{
   if (IsHeapBuffer()) free(_strData._bigBuffer);
   _strData._bigBuffer = newBuffer;
   _bufferLen = bufferLen;
   _length    = length;
}

status_t String::SetCstr(const char * str, uint32 maxLength)
{
   if (str == nullptr) str = "";
   const size_t len = strnlen(str, maxLength);
   if (len == 0) {Clear(); return B_NO_ERROR;}
   if (len >= NO_LIMIT) TRETURN_OUT_OF_MEMORY;

   // When str lies inside our own buffer it is shorter than that buffer, so
   // no new buffer is made and the move below sees intact source bytes.
   TRETURN_ON_ERROR(EnsureBufferSize((uint32) len + 1, false));
   char * buf = GetBuffer();
   memmove(buf, str, len);
   buf[len] = '\0';
   _length = (uint32) len;
   return B_NO_ERROR;
}

status_t String::SetFromString(const String & str, uint32 beginIndex, uint32 endIndex)
{
   endIndex = std::min(endIndex, str._length);
   if (beginIndex >= endIndex) {ClearAndFlush(); return B_NO_ERROR;}
   return SetCstr(str.Cstr() + beginIndex, endIndex - beginIndex);
}

uint32 String::HashCode() const
{
   return CalculateHashCode(Cstr(), _length, 0);
}

bool String::StartsWith(const char * s) const
{
   if (s == nullptr) return true;
   return strncmp(Cstr(), s, strlen(s)) == 0;
}

bool String::EndsWith(const char * s) const
{
   if (s == nullptr) return true;
   const size_t sLen = strlen(s);
   return (sLen <= _length) && (memcmp(Cstr() + _length - sLen, s, sLen) == 0);
}

bool String::EndsWithIgnoreCase(const char * s) const
{
   if (s == nullptr) return true;
   const size_t sLen = strlen(s);
   return (sLen <= _length) && (strcasecmp(Cstr() + _length - sLen, s) == 0);
}

// ---------------------------------------------------------------------------
// In-place editing

status_t String::AppendBytesSlow(const char * bytes, uint32 numBytes)
{
   if (numBytes == 0) return B_NO_ERROR;
   const uint64 newLength = (uint64) _length + numBytes;
   if (newLength >= NO_LIMIT) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(EnsureBufferSize((uint32) newLength + 1, true));
   AppendBytesUnchecked(bytes, numBytes);
   return B_NO_ERROR;
}

String & String::operator+=(const String & s)
{
   if (&s == this)
   {
      const uint32 oldLength = _length;
      if ((oldLength > 0) && ((uint64) oldLength * 2 < NO_LIMIT) && (EnsureBufferSize(oldLength * 2 + 1, true).IsOK()))
      {
         // re-read the buffer after the possible move to a bigger block
         char * buf = GetBuffer();
         memcpy(buf + oldLength, buf, oldLength);
         _length = oldLength * 2;
         buf[_length] = '\0';
      }
   }
   else (void) AppendBytes(s.Cstr(), s._length);
   return *this;
}

String & String::operator+=(const char * s)
{
   if (s == nullptr) return *this;

   const size_t sLen = strlen(s);
   if (sLen < _bufferLen - _length) {AppendBytesUnchecked(s, (uint32) sLen); return *this;}
   if (sLen >= NO_LIMIT) {TWARN_OUT_OF_MEMORY; return *this;}

   const uintptr_t p     = (uintptr_t) s;
   const uintptr_t begin = (uintptr_t) Cstr();
   if ((p >= begin) && (p <= begin + _length))
   {
      // Growing could free the block that s points into: append a copy.
      const String temp(s);
      (void) AppendBytes(temp.Cstr(), temp._length);
   }
   else (void) AppendBytes(s, (uint32) sLen);
   return *this;
}

String & String::operator+=(char c)
{
   if (c != '\0') (void) AppendBytes(&c, 1);
   return *this;
}

String & String::operator-=(char c)
{
   const int32 idx = LastIndexOf(c);
   if (idx >= 0)
   {
      char * buf = GetBuffer();
      memmove(buf + idx, buf + idx + 1, _length - idx);  // the NUL moves too
      _length--;
   }
   return *this;
}

void String::RemoveLastOccurrence(const char * s, uint32 sLen)
{
   if ((sLen == 0) || (sLen > _length)) return;

   char * buf = GetBuffer();
   if ((sLen == _length) && (memcmp(buf, s, sLen) == 0)) {Clear(); return;}

   for (int64 i = _length - sLen; i >= 0; i--)
   {
      if (memcmp(buf + i, s, sLen) == 0)
      {
         memmove(buf + i, buf + i + sLen, _length - (i + sLen) + 1);
         _length -= sLen;
         return;
      }
   }
}

String & String::operator-=(const String & s)
{
   if (&s == this) Clear();
   else RemoveLastOccurrence(s.Cstr(), s._length);
   return *this;
}

String & String::operator-=(const char * s)
{
   if (s) RemoveLastOccurrence(s, (uint32) strlen(s));
   return *this;
}

String & String::operator<<(int value)
{
   char buf[32];
   const int n = snprintf(buf, sizeof(buf), "%d", value);
   (void) AppendBytes(buf, (uint32) n);
   return *this;
}

String & String::operator<<(float value)
{
   char buf[64];
   const int n = snprintf(buf, sizeof(buf), "%.2f", (double) value);
   (void) AppendBytes(buf, (uint32) std::min(n, (int) sizeof(buf) - 1));
   return *this;
}

String & String::operator<<(bool value)
{
   return (*this += (value ? "true" : "false"));
}

void String::Reverse()
{
   char * buf = GetBuffer();
   std::reverse(buf, buf + _length);
}

// ---------------------------------------------------------------------------
// Searching and counting

int32 String::IndexOf(char c, uint32 startIndex) const
{
   if (startIndex >= _length) return -1;
   const char * buf = Cstr();
   const char * p = (const char *) memchr(buf + startIndex, c, _length - startIndex);
   return p ? (int32) (p - buf) : -1;
}

int32 String::IndexOfAux(const char * s, uint32 sLen, uint32 startIndex) const
{
   if ((startIndex >= _length) || (sLen > _length - startIndex)) return -1;
   if (sLen == 0) return (int32) startIndex;
   const char * buf = Cstr();
   const char * p = FindBytes(buf + startIndex, _length - startIndex, s, sLen);
   return p ? (int32) (p - buf) : -1;
}

int32 String::IndexOfIgnoreCase(char c, uint32 startIndex) const
{
   if (startIndex >= _length) return -1;
   const char lower = ToLowerChar(c);
   const char upper = ToUpperChar(c);
   if (lower == upper) return IndexOf(c, startIndex);

   const char * buf = Cstr();
   for (uint32 i = startIndex; i < _length; i++) if (EqualsIgnoreCase(buf[i], lower, upper)) return (int32) i;
   return -1;
}

int32 String::IndexOfIgnoreCaseAux(const char * s, uint32 sLen, uint32 startIndex) const
{
   if ((startIndex >= _length) || (sLen > _length - startIndex)) return -1;
   const char * buf = Cstr();
   const char * p = StrcasestrEx(buf + startIndex, _length - startIndex, s, sLen, false);
   return p ? (int32) (p - buf) : -1;
}

int32 String::LastIndexOf(char c) const
{
   return (_length > 0) ? LastIndexOf(c, _length - 1) : -1;
}

int32 String::LastIndexOf(char c, uint32 startIndex) const
{
   if (startIndex >= _length) return -1;
   const char * buf = Cstr();
   for (int64 i = startIndex; i >= 0; i--) if (buf[i] == c) return (int32) i;
   return -1;
}

int32 String::LastIndexOfAux(const char * s, uint32 sLen, uint32 startIndex) const
{
   if (sLen == 0) return ((int32) _length) - 1;
   if ((startIndex >= _length) || (sLen > _length)) return -1;

   // Start indices above Length()-sLen cannot match, so they are not tried.
   const char * buf = Cstr();
   for (int64 i = std::min(startIndex, _length - sLen); i >= 0; i--) if (memcmp(buf + i, s, sLen) == 0) return (int32) i;
   return -1;
}

int32 String::LastIndexOfIgnoreCase(char c, uint32 startIndex) const
{
   if (startIndex >= _length) return -1;
   const char lower = ToLowerChar(c);
   const char upper = ToUpperChar(c);
   const char * buf = Cstr();
   for (int64 i = ((int64) _length) - 1; i >= startIndex; i--) if (EqualsIgnoreCase(buf[i], lower, upper)) return (int32) i;
   return -1;
}

int32 String::LastIndexOfIgnoreCaseAux(const char * s, uint32 sLen, uint32 startIndex) const
{
   if ((startIndex >= _length) || (sLen > _length - startIndex)) return -1;
   if (sLen == 0) return (int32) _length;
   const char * buf = Cstr();
   const char * p = StrcasestrEx(buf + startIndex, _length - startIndex, s, sLen, true);
   return p ? (int32) (p - buf) : -1;
}

uint32 String::GetNumInstancesOf(char c, uint32 startIndex) const
{
   uint32 count = 0;
   const char * buf = Cstr();
   for (uint32 i = startIndex; i < _length; i++) if (buf[i] == c) count++;
   return count;
}

// Non-overlapping occurrences of s from startIndex on, at most maxCount.
static uint32 CountOccurrences(const char * text, uint32 textLen, const char * s, uint32 sLen, uint32 startIndex, uint32 maxCount)
{
   if ((sLen == 0) || (startIndex >= textLen)) return 0;
   uint32 count = 0;
   const char * p = text + startIndex;
   const char * end = text + textLen;
   while ((count < maxCount) && ((p = FindBytes(p, (uint32) (end - p), s, sLen)) != nullptr))
   {
      count++;
      p += sLen;
   }
   return count;
}

uint32 String::GetNumInstancesOfAux(const char * s, uint32 sLen, uint32 startIndex) const
{
   return CountOccurrences(Cstr(), _length, s, sLen, startIndex, NO_LIMIT);
}

// ---------------------------------------------------------------------------
// Replacement

uint32 String::Replace(char oldPart, char newPart, uint32 maxCount, uint32 startIndex)
{
   if ((oldPart == newPart) || (startIndex >= _length)) return 0;

   uint32 count = 0;
   char * buf = GetBuffer();
   for (uint32 i = startIndex; (i < _length) && (count < maxCount); i++)
   {
      if (buf[i] == oldPart)
      {
         buf[i] = newPart;
         count++;
      }
   }
   return count;
}

int32 String::Replace(const String & oldPart, const String & newPart, uint32 maxCount, uint32 startIndex)
{
   if ((maxCount == 0) || (startIndex >= _length) || (oldPart._length == 0)) return 0;

   if ((&oldPart == &newPart) || (oldPart == newPart)) return (int32) CountOccurrences(Cstr(), _length, oldPart.Cstr(), oldPart._length, startIndex, maxCount);

   if (&oldPart == this)
   {
      if (startIndex > 0) return 0;
      return SetCstr(newPart.Cstr(), newPart._length).IsOK() ? 1 : -1;
   }

   if (&newPart == this)
   {
      const String newCopy(newPart);
      return Replace(oldPart, newCopy, maxCount, startIndex);
   }

   const char * oldText = oldPart.Cstr();
   const char * newText = newPart.Cstr();
   const uint32 oldLen  = oldPart._length;
   const uint32 newLen  = newPart._length;

   if (newLen > oldLen)
   {
      const uint32 count = CountOccurrences(Cstr(), _length, oldText, oldLen, startIndex, maxCount);
      if (count == 0) return 0;

      const uint64 resultLength = (uint64) _length + (uint64) (newLen - oldLen) * count;
      if (resultLength >= NO_LIMIT) {TWARN_OUT_OF_MEMORY; return -1;}
      const uint32 resultBufferLen = (uint32) resultLength + 1;

      // A result that fits inline is built on the stack: a heap block of 8
      // bytes or fewer would be taken for the inline buffer.
      char smallResult[SMALL_BUFFER_SIZE];
      const bool fitsInline = (resultBufferLen <= SMALL_BUFFER_SIZE);
      char * out = fitsInline ? smallResult : (char *) malloc(resultBufferLen);
      if (out == nullptr) {TWARN_OUT_OF_MEMORY; return -1;}

      const char * src = Cstr();
      memcpy(out, src, startIndex);
      uint32 readPos = startIndex, writePos = startIndex;
      for (uint32 i = 0; i < count; i++)
      {
         const uint32 found = (uint32) (FindBytes(src + readPos, _length - readPos, oldText, oldLen) - src);
         memcpy(out + writePos, src + readPos, found - readPos);
         writePos += found - readPos;
         memcpy(out + writePos, newText, newLen);
         writePos += newLen;
         readPos = found + oldLen;
      }
      memcpy(out + writePos, src + readPos, _length - readPos + 1);

      if (fitsInline)
      {
         // the current buffer (inline or heap) is at least 8 bytes
         memcpy(GetBuffer(), smallResult, resultBufferLen);
         _length = (uint32) resultLength;
      }
      else AdoptBuffer(out, resultBufferLen, (uint32) resultLength);
      return (int32) count;
   }

   // Not longer: rewrite in place. The search always runs ahead of the
   // writing, over bytes that are still as they were before the call.
   char * buf = GetBuffer();
   uint32 readPos = startIndex, writePos = startIndex, count = 0;
   while (count < maxCount)
   {
      const char * p = FindBytes(buf + readPos, _length - readPos, oldText, oldLen);
      if (p == nullptr) break;

      const uint32 found = (uint32) (p - buf);
      if (writePos != readPos) memmove(buf + writePos, buf + readPos, found - readPos);
      writePos += found - readPos;
      memcpy(buf + writePos, newText, newLen);
      writePos += newLen;
      readPos = found + oldLen;
      count++;
   }
   if (writePos != readPos)
   {
      memmove(buf + writePos, buf + readPos, _length - readPos + 1);
      _length -= (readPos - writePos);
   }
   return (int32) count;
}

String String::WithReplacements(char oldPart, char newPart, uint32 maxCount, uint32 startIndex) const
{
   String ret(*this);
   (void) ret.Replace(oldPart, newPart, maxCount, startIndex);
   return ret;
}

String String::WithReplacements(const String & oldPart, const String & newPart, uint32 maxCount, uint32 startIndex) const
{
   String ret(*this);
   (void) ret.Replace(oldPart, newPart, maxCount, startIndex);
   return ret;
}

String String::WithReplacements(const Hashtable<String, String, MethodHashFunctor<String> > & replacementTable, uint32 maxCount) const
{
   if ((maxCount == 0) || (replacementTable.IsEmpty()) || (_length == 0)) return *this;

   // One slot per position: the address of the key whose occurrence covers
   // it, with bit 0 set on the occurrence's first position. An occurrence
   // whose first position a later key takes over is gone: the positions it
   // still claims are copied as plain text, never dropped.
   uintptr_t * claims = (uintptr_t *) calloc(_length, sizeof(uintptr_t));
   if (claims == nullptr) {TWARN_OUT_OF_MEMORY; return *this;}

   const char * buf = Cstr();
   int64 growth = 0;
   uint32 remaining = maxCount;
   for (HashtableIterator<String, String> iter(replacementTable, HTIT_FLAG_NOREGISTER); (iter.HasData()) && (remaining > 0); iter++)
   {
      const String & key = iter.GetKey();
      const uint32 keyLen = key._length;
      if (keyLen == 0) continue;

      const int64 delta = (int64) iter.GetValue()._length - keyLen;
      uint32 pos = 0;
      while ((remaining > 0) && (_length - pos >= keyLen))
      {
         const char * p = FindBytes(buf + pos, _length - pos, key.Cstr(), keyLen);
         if (p == nullptr) break;

         const uint32 found = (uint32) (p - buf);
         pos = found + keyLen;
         if (claims[found]) continue;

         claims[found] = ((uintptr_t) &key) | 1;
         for (uint32 i = found + 1; i < pos; i++) claims[i] = (uintptr_t) &key;
         growth += delta;
         if (remaining != NO_LIMIT) remaining--;
      }
   }

   String ret;
   const int64 reserve = std::max((int64) 1, std::min((int64) NO_LIMIT - 1, (int64) _length + growth + 1));
   if (ret.EnsureBufferSize((uint32) reserve, false).IsError()) {free(claims); return *this;}

   uint32 i = 0;
   while (i < _length)
   {
      if (claims[i] & 1)
      {
         const String * key = (const String *) (claims[i] & ~((uintptr_t) 1));
         const String * value = replacementTable.Get(*key);
         if (value) ret += *value;
         i += key->_length;
      }
      else (void) ret.AppendBytes(buf + i++, 1);
   }
   free(claims);
   return ret;
}

// ---------------------------------------------------------------------------
// Escaping and case

String String::WithCharsEscaped(const char * escapeSet, char escapeChar) const
{
   if (escapeChar == '\0') return *this;  // a NUL escape would end the text early

   uint64 bits[4] = {0, 0, 0, 0};
   if (escapeSet) for (const char * p = escapeSet; *p; p++) bits[((uint8) *p) / 64] |= (((uint64) 1) << (((uint8) *p) % 64));
   const auto inSet = [&bits](char c) -> bool {return (bits[((uint8) c) / 64] & (((uint64) 1) << (((uint8) c) % 64))) != 0;};

   const char * buf = Cstr();
   uint32 numToEscape = 0;
   for (uint32 i = 0; i < _length; i++) if ((inSet(buf[i])) || ((escapeChar != '\0') && (buf[i] == escapeChar))) numToEscape++;
   if (numToEscape == 0) return *this;

   String ret;
   if (ret.EnsureBufferSize(_length + numToEscape + 1, false).IsError()) return ret;

   bool prevWasEscape = false;
   char prev = '\0';
   for (uint32 i = 0; i < _length; i++)
   {
      const char c = buf[i];
      if (prevWasEscape) ret.AppendBytesUnchecked(&c, 1);
      else if (inSet(c))
      {
         const char pair[2] = {escapeChar, c};
         ret.AppendBytesUnchecked(pair, 2);
      }
      else if ((c == escapeChar) && (buf[i + 1] != escapeChar) && (inSet(buf[i + 1]) == false))
      {
         const char pair[2] = {escapeChar, escapeChar};
         ret.AppendBytesUnchecked(pair, 2);
      }
      else ret.AppendBytesUnchecked(&c, 1);

      prevWasEscape = ((c == escapeChar) && (prev != escapeChar));
      prev = c;
   }
   return ret;
}

String String::ToLowerCase() const
{
   String ret(*this);
   char * buf = ret.GetBuffer();
   for (uint32 i = 0; i < ret._length; i++) buf[i] = ToLowerChar(buf[i]);
   return ret;
}

String String::ToUpperCase() const
{
   String ret(*this);
   char * buf = ret.GetBuffer();
   for (uint32 i = 0; i < ret._length; i++) buf[i] = ToUpperChar(buf[i]);
   return ret;
}

static inline bool IsAsciiAlphanumeric(char c) {return ((c >= 'a') && (c <= 'z')) || ((c >= 'A') && (c <= 'Z')) || IsAsciiDigit(c);}

String String::ToMixedCase() const
{
   String ret(*this);
   const char * src = Cstr();
   char * dst = ret.GetBuffer();
   for (uint32 i = 0; i < ret._length; i++) dst[i] = ((i > 0) && (IsAsciiAlphanumeric(src[i - 1]))) ? ToLowerChar(src[i]) : ToUpperChar(src[i]);
   return ret;
}

// ---------------------------------------------------------------------------
// Trimming, widening, indenting, joining

static inline bool IsTrimmable(char c) {return (c == ' ') || (c == '\t') || (c == '\n') || (c == '\r');}

String String::Trim() const
{
   const char * buf = Cstr();
   uint32 begin = 0, end = _length;
   while ((begin < end) && (IsTrimmable(buf[begin]))) begin++;
   while ((end > begin) && (IsTrimmable(buf[end - 1]))) end--;
   return ((begin == 0) && (end == _length)) ? *this : String(*this, begin, end);
}

String String::PrependOrAppend(const char * str, uint32 strLen, uint32 count, bool atEnd) const
{
   if ((count == 0) || (strLen == 0)) return *this;

   const uint64 total = (uint64) _length + (uint64) strLen * count;
   if (total >= NO_LIMIT) {TWARN_OUT_OF_MEMORY; return *this;}

   String ret;
   if (ret.EnsureBufferSize((uint32) total + 1, false).IsError()) return ret;
   if (atEnd) ret.AppendBytesUnchecked(Cstr(), _length);
   for (uint32 i = 0; i < count; i++) ret.AppendBytesUnchecked(str, strLen);
   if (atEnd == false) ret.AppendBytesUnchecked(Cstr(), _length);
   return ret;
}

String String::Prepend(const String & str, uint32 count) const {return PrependOrAppend(str.Cstr(), str._length, count, false);}
String String::Prepend(const char * str, uint32 count) const {return PrependOrAppend(str ? str : "", str ? (uint32) strlen(str) : 0, count, false);}
String String::Append(const String & str, uint32 count) const {return PrependOrAppend(str.Cstr(), str._length, count, true);}
String String::Append(const char * str, uint32 count) const {return PrependOrAppend(str ? str : "", str ? (uint32) strlen(str) : 0, count, true);}

String String::AppendWordAux(const char * word, uint32 wordLen, const char * separator) const
{
   if (wordLen == 0) return *this;
   if (_length == 0) return String(word, wordLen);
   if (separator == nullptr) separator = "";

   const uint32 sepLen = (uint32) strlen(separator);
   const bool sepPresent = (strncmp(word, separator, sepLen) == 0) || (EndsWith(separator));
   const uint64 total = (uint64) _length + (sepPresent ? 0 : sepLen) + wordLen;
   if (total >= NO_LIMIT) {TWARN_OUT_OF_MEMORY; return *this;}

   String ret;
   if (ret.EnsureBufferSize((uint32) total + 1, false).IsError()) return ret;
   ret.AppendBytesUnchecked(Cstr(), _length);
   if (sepPresent == false) ret.AppendBytesUnchecked(separator, sepLen);
   ret.AppendBytesUnchecked(word, wordLen);
   return ret;
}

String String::AppendWord(const char * word, const char * separator) const {return AppendWordAux(word ? word : "", word ? (uint32) strlen(word) : 0, separator);}
String String::AppendWord(const String & word, const char * separator) const {return AppendWordAux(word.Cstr(), word._length, separator);}

String String::Pad(uint32 minLength, bool padAtEnd, char padChar) const
{
   if (_length >= minLength) return *this;
   return PrependOrAppend(&padChar, 1, minLength - _length, padAtEnd);
}

static inline bool IsLineBreak(char c) {return (c == '\r') || (c == '\n');}

String String::Indent(uint32 indentCount, char indentChar) const
{
   if ((indentCount == 0) || (indentChar == '\0') || (_length == 0)) return *this;

   const char * buf = Cstr();
   uint64 numIndents = IsLineBreak(buf[0]) ? 1 : 0;
   for (uint32 i = 0; i < _length; i++) if ((IsLineBreak(buf[i]) == false) && ((i == 0) || (IsLineBreak(buf[i - 1])))) numIndents++;

   const uint64 total = (uint64) _length + numIndents * indentCount;
   if (total >= NO_LIMIT) {TWARN_OUT_OF_MEMORY; return *this;}

   String ret;
   if (ret.EnsureBufferSize((uint32) total + 1, false).IsError()) return ret;
   char * out = ret.GetBuffer();
   uint32 w = 0;
   const auto putIndent = [&]() {memset(out + w, indentChar, indentCount); w += indentCount;};

   if (IsLineBreak(buf[0])) putIndent();
   for (uint32 i = 0; i < _length; i++)
   {
      if ((IsLineBreak(buf[i]) == false) && ((i == 0) || (IsLineBreak(buf[i - 1])))) putIndent();
      out[w++] = buf[i];
   }
   out[w] = '\0';
   ret._length = w;
   return ret;
}

// ---------------------------------------------------------------------------
// Prefix and suffix removal

static inline uint32 RemovalLimit(uint32 maxRemovals) {return (maxRemovals == 0) ? NO_LIMIT : maxRemovals;}

String String::WithoutSuffix(char c, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const char * buf = Cstr();
   uint32 end = _length, removed = 0;
   while ((end > 0) && (removed < limit) && (buf[end - 1] == c)) {end--; removed++;}
   return (end == _length) ? *this : String(*this, 0, end);
}

String String::WithoutSuffix(const String & suffix, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const uint32 sLen  = suffix._length;
   if (sLen == 0) return *this;
   const char * buf = Cstr();
   uint32 end = _length, removed = 0;
   while ((end >= sLen) && (removed < limit) && (memcmp(buf + end - sLen, suffix.Cstr(), sLen) == 0)) {end -= sLen; removed++;}
   return (end == _length) ? *this : String(*this, 0, end);
}

String String::WithoutPrefix(char c, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const char * buf = Cstr();
   uint32 begin = 0, removed = 0;
   while ((begin < _length) && (removed < limit) && (buf[begin] == c)) {begin++; removed++;}
   return (begin == 0) ? *this : String(*this, begin);
}

String String::WithoutPrefix(const String & prefix, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const uint32 pLen  = prefix._length;
   if (pLen == 0) return *this;
   const char * buf = Cstr();
   uint32 begin = 0, removed = 0;
   while ((_length - begin >= pLen) && (removed < limit) && (memcmp(buf + begin, prefix.Cstr(), pLen) == 0)) {begin += pLen; removed++;}
   return (begin == 0) ? *this : String(*this, begin);
}

String String::WithoutSuffixIgnoreCase(char c, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const char lower = ToLowerChar(c), upper = ToUpperChar(c);
   const char * buf = Cstr();
   uint32 end = _length, removed = 0;
   while ((end > 0) && (removed < limit) && (EqualsIgnoreCase(buf[end - 1], lower, upper))) {end--; removed++;}
   return (end == _length) ? *this : String(*this, 0, end);
}

String String::WithoutSuffixIgnoreCase(const String & suffix, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const uint32 sLen  = suffix._length;
   if (sLen == 0) return *this;
   const char * buf = Cstr();
   uint32 end = _length, removed = 0;
   while ((end >= sLen) && (removed < limit) && (strncasecmp(buf + end - sLen, suffix.Cstr(), sLen) == 0)) {end -= sLen; removed++;}
   return (end == _length) ? *this : String(*this, 0, end);
}

String String::WithoutPrefixIgnoreCase(char c, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const char lower = ToLowerChar(c), upper = ToUpperChar(c);
   const char * buf = Cstr();
   uint32 begin = 0, removed = 0;
   while ((begin < _length) && (removed < limit) && (EqualsIgnoreCase(buf[begin], lower, upper))) {begin++; removed++;}
   return (begin == 0) ? *this : String(*this, begin);
}

String String::WithoutPrefixIgnoreCase(const String & prefix, uint32 maxRemovals) const
{
   const uint32 limit = RemovalLimit(maxRemovals);
   const uint32 pLen  = prefix._length;
   if (pLen == 0) return *this;
   const char * buf = Cstr();
   uint32 begin = 0, removed = 0;
   while ((_length - begin >= pLen) && (removed < limit) && (strncasecmp(buf + begin, prefix.Cstr(), pLen) == 0)) {begin += pLen; removed++;}
   return (begin == 0) ? *this : String(*this, begin);
}

// ---------------------------------------------------------------------------
// Argument substitution

String String::ArgAux(const char * text) const
{
   const char * buf = Cstr();
   bool found = false;
   int32 lowest = 0;
   for (uint32 i = 0; i < _length; i++)
   {
      if ((buf[i] == '%') && (IsAsciiDigit(buf[i + 1])))
      {
         const int32 n = (int32) strtol(buf + i + 1, nullptr, 10);
         if ((found == false) || (n < lowest)) {lowest = n; found = true;}
      }
   }
   if (found == false) return *this;

   char tag[32];
   snprintf(tag, sizeof(tag), "%%%i", lowest);
   String ret(*this);
   (void) ret.Replace(String(tag), String(text));
   return ret;
}

#if defined(__GNUC__)
# pragma GCC diagnostic push
# pragma GCC diagnostic ignored "-Wformat-nonliteral"
# pragma GCC diagnostic ignored "-Wformat-security"
#endif

// Formats one value into a bounded buffer; a null format gives "".
template <uint32 BufSize, typename... Args> static String FormatAndSubstitute(const String & s, const char * fmt, Args... args)
{
   char buf[BufSize];
   buf[0] = '\0';
   if (fmt) snprintf(buf, sizeof(buf), fmt, args...);
   return s.Arg(buf);
}

String String::Arg(bool value, const char * fmt) const
{
   if ((fmt) && (strstr(fmt, "%s"))) return ArgAux(value ? "true" : "false");
   return FormatAndSubstitute<256>(*this, fmt, (int) value);
}

String String::Arg(char value, const char * fmt) const               {return FormatAndSubstitute<256>(*this, fmt, (int) value);}
String String::Arg(unsigned char value, const char * fmt) const      {return FormatAndSubstitute<256>(*this, fmt, (unsigned int) value);}
String String::Arg(short value, const char * fmt) const              {return FormatAndSubstitute<256>(*this, fmt, (int) value);}
String String::Arg(unsigned short value, const char * fmt) const     {return FormatAndSubstitute<256>(*this, fmt, (unsigned int) value);}
String String::Arg(int value, const char * fmt) const                {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(unsigned int value, const char * fmt) const       {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(long value, const char * fmt) const               {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(unsigned long value, const char * fmt) const      {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(long long value, const char * fmt) const          {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(unsigned long long value, const char * fmt) const {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(float value, const char * fmt) const              {return FormatAndSubstitute<256>(*this, fmt, (double) value);}
String String::Arg(double value, const char * fmt) const             {return FormatAndSubstitute<256>(*this, fmt, value);}
String String::Arg(const void * ptr) const                           {return FormatAndSubstitute<128>(*this, "%p", ptr);}
String String::Arg(const Point & p, const char * fmt) const          {return FormatAndSubstitute<512>(*this, fmt, (double) p.x(), (double) p.y());}

String String::Arg(const Rect & r, const char * fmt) const
{
   return FormatAndSubstitute<512>(*this, fmt, (double) r.left(), (double) r.top(), (double) r.right(), (double) r.bottom());
}

String String::Arg(double value, uint32 minDecimals, uint32 maxDecimals) const
{
   static const uint32 MAX_TEXT_LENGTH = 255;

   char buf[MAX_TEXT_LENGTH + 1];
   if (maxDecimals == NO_LIMIT) snprintf(buf, sizeof(buf), "%f", value);
   else
   {
      char fmt[32];
      snprintf(fmt, sizeof(fmt), "%%.0%uf", maxDecimals);
      snprintf(buf, sizeof(buf), fmt, value);
   }

   uint32 len = (uint32) strlen(buf);
   if (strchr(buf, '.')) while ((len > 0) && (buf[len - 1] == '0')) buf[--len] = '\0';

   if (minDecimals > 0)
   {
      if ((strchr(buf, '.') == nullptr) && (len < MAX_TEXT_LENGTH)) {buf[len++] = '.'; buf[len] = '\0';}
      const char * dot = strrchr(buf, '.');
      if (dot)
      {
         uint32 numDecimals = (uint32) (len - (dot - buf) - 1);
         while ((numDecimals < minDecimals) && (len < MAX_TEXT_LENGTH)) {buf[len++] = '0'; numDecimals++;}
         buf[len] = '\0';
      }
   }
   else if ((len > 0) && (buf[len - 1] == '.')) buf[--len] = '\0';

   return ArgAux(buf);
}

#if defined(__GNUC__)
# pragma GCC diagnostic pop
#endif

// ---------------------------------------------------------------------------
// Numeric suffixes and distance

static uint32 GetNumericSuffixStart(const char * buf, uint32 length)
{
   uint32 i = length;
   while ((i > 0) && (IsAsciiDigit(buf[i - 1]))) i--;
   return i;
}

uint32 String::ParseNumericSuffix(uint32 defaultValue) const
{
   const char * buf = Cstr();
   const uint32 start = GetNumericSuffixStart(buf, _length);
   return (start < _length) ? (uint32) strtol(buf + start, nullptr, 10) : defaultValue;
}

String String::WithoutNumericSuffix(uint32 * suffixValueOut) const
{
   const char * buf = Cstr();
   const uint32 start = GetNumericSuffixStart(buf, _length);
   if (suffixValueOut) *suffixValueOut = (start < _length) ? (uint32) strtol(buf + start, nullptr, 10) : 0;
   return (start < _length) ? String(*this, 0, start) : *this;
}

uint32 String::GetDistanceToAux(const char * other, uint32 otherLen, uint32 maxResult) const
{
   const char * shortText = Cstr();
   const char * longText  = other;
   uint32 shortLen = _length, longLen = otherLen;
   if (shortLen > longLen) {std::swap(shortText, longText); std::swap(shortLen, longLen);}
   if (shortLen == 0) return std::min(longLen, maxResult);

   uint32 stackRow[256];
   const uint32 numCells = shortLen + 1;
   uint32 * row = (numCells <= TARRAYITEMS(stackRow)) ? stackRow : (uint32 *) malloc(sizeof(uint32) * (size_t) numCells);
   if (row == nullptr) {TWARN_OUT_OF_MEMORY; return maxResult;}

   for (uint32 j = 0; j < numCells; j++) row[j] = j;

   uint32 result = NO_LIMIT;
   for (uint32 i = 1; i <= longLen; i++)
   {
      uint32 diagonal = row[0];
      row[0] = i;
      uint32 rowMin = row[0];
      const char c = longText[i - 1];
      for (uint32 j = 1; j < numCells; j++)
      {
         const uint32 above = row[j];
         const uint32 substitution = diagonal + ((shortText[j - 1] == c) ? 0 : 1);
         row[j] = std::min(std::min(above, row[j - 1]) + 1, substitution);
         diagonal = above;
         rowMin = std::min(rowMin, row[j]);
      }
      if (rowMin >= maxResult) {result = maxResult; break;}  // no later row can get below the cap
   }
   if (result == NO_LIMIT) result = std::min(row[shortLen], maxResult);

   if (row != stackRow) free(row);
   return result;
}

uint32 String::GetDistanceTo(const String & other, uint32 maxResult) const {return GetDistanceToAux(other.Cstr(), other._length, maxResult);}
uint32 String::GetDistanceTo(const char * other, uint32 maxResult) const {return GetDistanceToAux(other ? other : "", other ? (uint32) strlen(other) : 0, maxResult);}

// ---------------------------------------------------------------------------
// Concatenation

static String Concatenate(const char * a, size_t aLen, const char * b, size_t bLen)
{
   String ret;
   if (aLen + bLen >= NO_LIMIT) {TWARN_OUT_OF_MEMORY; return ret;}
   if (ret.EnsureBufferSize((uint32) (aLen + bLen + 1), false).IsError()) return ret;
   (void) ret.SetCstr(a, (uint32) aLen);
   ret += String(b, (uint32) bLen);
   return ret;
}

String operator+(const String & lhs, const String & rhs) {return Concatenate(lhs.Cstr(), lhs.Length(), rhs.Cstr(), rhs.Length());}
String operator+(const String & lhs, const char * rhs) {return Concatenate(lhs.Cstr(), lhs.Length(), rhs ? rhs : "", rhs ? strlen(rhs) : 0);}
String operator+(const char * lhs, const String & rhs) {return Concatenate(lhs ? lhs : "", lhs ? strlen(lhs) : 0, rhs.Cstr(), rhs.Length());}
String operator+(const String & lhs, char rhs) {return Concatenate(lhs.Cstr(), lhs.Length(), &rhs, (rhs != '\0') ? 1 : 0);}

// ---------------------------------------------------------------------------
// Free search and comparison functions

const char * StrcasestrEx(const char * haystack, uint32 haystackLength, const char * needle, uint32 needleLength, bool backwards)
{
   if ((haystack == nullptr) || (needle == nullptr) || (needleLength > haystackLength)) return nullptr;

   const uint32 lastStart = haystackLength - needleLength;
   if (backwards)
   {
      for (int64 i = lastStart; i >= 0; i--) if (strncasecmp(haystack + i, needle, needleLength) == 0) return haystack + i;
   }
   else
   {
      for (uint32 i = 0; i <= lastStart; i++) if (strncasecmp(haystack + i, needle, needleLength) == 0) return haystack + i;
   }
   return nullptr;
}

const char * Strcasestr(const char * haystack, const char * needle)
{
   return strcasestr(haystack, needle);
}

// Digit runs where either starts with '0': the first differing digit decides,
// and a run that ends first is smaller.
static int CompareDigitRunsLeftAligned(const char * a, const char * b)
{
   for (;; a++, b++)
   {
      const bool aDigit = IsAsciiDigit(*a), bDigit = IsAsciiDigit(*b);
      if ((aDigit == false) && (bDigit == false)) return 0;
      if (aDigit == false) return -1;
      if (bDigit == false) return +1;
      if (*a < *b) return -1;
      if (*a > *b) return +1;
   }
}

// Digit runs compared as numbers: the shorter run is smaller, and between
// runs of equal length the first differing digit decides.
static int CompareDigitRunsRightAligned(const char * a, const char * b)
{
   int bias = 0;
   for (;; a++, b++)
   {
      const bool aDigit = IsAsciiDigit(*a), bDigit = IsAsciiDigit(*b);
      if ((aDigit == false) && (bDigit == false)) return bias;
      if (aDigit == false) return -1;
      if (bDigit == false) return +1;
      if (bias == 0)
      {
         if (*a < *b) bias = -1;
         else if (*a > *b) bias = +1;
      }
   }
}

static int NumericAwareCompare(const char * a, const char * b, bool foldCase)
{
   if (a == nullptr) a = "";
   if (b == nullptr) b = "";

   const char * pa = a;
   const char * pb = b;
   while (true)
   {
      while (isspace((unsigned char) *pa)) pa++;
      while (isspace((unsigned char) *pb)) pb++;

      char ca = *pa, cb = *pb;
      if ((IsAsciiDigit(ca)) && (IsAsciiDigit(cb)))
      {
         const int r = ((ca == '0') || (cb == '0')) ? CompareDigitRunsLeftAligned(pa, pb) : CompareDigitRunsRightAligned(pa, pb);
         if (r != 0) return r;

         // Tied runs are digit-for-digit identical, so both can be passed at once.
         while (IsAsciiDigit(*pa)) {pa++; pb++;}
         continue;
      }

      if ((ca == '\0') && (cb == '\0')) return strcmp(a, b);

      if (foldCase) {ca = ToUpperChar(ca); cb = ToUpperChar(cb);}
      if ((int8) ca < (int8) cb) return -1;
      if ((int8) ca > (int8) cb) return +1;
      pa++;
      pb++;
   }
}

int NumericAwareStrcmp(const char * a, const char * b) {return NumericAwareCompare(a, b, false);}
int NumericAwareStrcasecmp(const char * a, const char * b) {return NumericAwareCompare(a, b, true);}

// ---------------------------------------------------------------------------
// CoreFoundation conversion

#ifdef __APPLE__
status_t String::SetFromCFStringRef(const CFStringRef & ref)
{
   if (ref == NULL) {Clear(); return B_NO_ERROR;}

   const CFIndex maxBytes = CFStringGetMaximumSizeForEncoding(CFStringGetLength(ref), kCFStringEncodingUTF8) + 1;
   char stackBuffer[256];
   char * buffer = ((maxBytes >= 0) && (maxBytes <= (CFIndex) sizeof(stackBuffer))) ? stackBuffer : (char *) malloc((size_t) maxBytes);
   if (buffer == nullptr) TRETURN_OUT_OF_MEMORY;

   const status_t ret = CFStringGetCString(ref, buffer, maxBytes, kCFStringEncodingUTF8) ? SetCstr(buffer) : status_t("CFStringGetCString() failed");
   if (buffer != stackBuffer) free(buffer);
   return ret;
}

CFStringRef String::ToCFStringRef() const
{
   return CFStringCreateWithCString(kCFAllocatorDefault, Cstr(), kCFStringEncodingUTF8);
}
#endif

} // namespace tessel
