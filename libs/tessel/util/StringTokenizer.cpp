#include "tessel/util/StringTokenizer.h"

namespace tessel {

// Where a tokenizer without text points. Nothing is ever written to it: a
// tokenizer only writes at or behind a scan position that is before a NUL.
static char _emptyText[1] = {'\0'};

static const char * const DEFAULT_SEPARATORS = ",,\t\r\n ";

StringTokenizer::StringTokenizer(const char * sourceText, const char * separators, char escapeChar)
{
   DefaultInitialize();
   SetBitChords(separators);
   _escapeChar = escapeChar;
   _prevChar   = (char) (escapeChar + 1);

   if (sourceText == nullptr) sourceText = "";
   const size_t numBytes = strlen(sourceText) + 1;
   char * buffer = (numBytes < 0xFFFFFFFF) ? AllocatePrivateBuffer((uint32) numBytes) : nullptr;
   if (buffer == nullptr)
   {
      if (numBytes >= 0xFFFFFFFF) TWARN_OUT_OF_MEMORY;
      DefaultInitialize();
      return;
   }
   memcpy(buffer, sourceText, numBytes);
   _bufLen = (uint32) numBytes;
   _tokenizeMe = _nextToRead = _nextToWrite = buffer;
}

StringTokenizer::StringTokenizer(bool /*inPlace*/, char * sourceText, const char * separators, char escapeChar)
{
   DefaultInitialize();
   SetBitChords(separators);
   _escapeChar = escapeChar;
   _prevChar   = (char) (escapeChar + 1);
   if (sourceText) _tokenizeMe = _nextToRead = _nextToWrite = sourceText;
}

StringTokenizer::StringTokenizer(const StringTokenizer & rhs)
{
   DefaultInitialize();
   CopyDataToPrivateBuffer(rhs);
}

StringTokenizer & StringTokenizer::operator=(const StringTokenizer & rhs)
{
   if (this != &rhs)
   {
      DeletePrivateBufferIfNecessary();
      DefaultInitialize();
      CopyDataToPrivateBuffer(rhs);
   }
   return *this;
}

void StringTokenizer::DefaultInitialize()
{
   _bufferAllocatedOnHeap = false;
   _prevSepWasSplitting   = false;
   _escapeChar  = '\0';
   _prevChar    = 1;
   _bufLen      = 0;
   _tokenizeMe  = _nextToRead = _nextToWrite = _emptyText;
   _smallStringBuf[0] = '\0';
   SetBitChords(nullptr);
}

char * StringTokenizer::AllocatePrivateBuffer(uint32 numBytes)
{
   if (numBytes <= sizeof(_smallStringBuf)) return _smallStringBuf;

   char * buffer = (char *) malloc(numBytes);
   if (buffer == nullptr) {TWARN_OUT_OF_MEMORY; return nullptr;}
   _bufferAllocatedOnHeap = true;
   return buffer;
}

void StringTokenizer::DeletePrivateBufferIfNecessary()
{
   if (_bufferAllocatedOnHeap)
   {
      free(_tokenizeMe);
      _bufferAllocatedOnHeap = false;
      _tokenizeMe = _nextToRead = _nextToWrite = _emptyText;
   }
}

void StringTokenizer::CopyDataToPrivateBuffer(const StringTokenizer & rhs)
{
   // A source that works in place keeps no length of its buffer, and the
   // part before its scan position is already cut into tokens; the copy
   // takes the rest of the text, from the scan position on.
   const char * copyFrom = (rhs._bufLen > 0) ? rhs._tokenizeMe : rhs._nextToRead;
   const size_t numBytes = (rhs._bufLen > 0) ? rhs._bufLen : strlen(rhs._nextToRead) + 1;

   char * buffer = AllocatePrivateBuffer((uint32) numBytes);
   if (buffer == nullptr) {DefaultInitialize(); return;}
   memcpy(buffer, copyFrom, numBytes);

   memcpy(_collapsingSeparators, rhs._collapsingSeparators, sizeof(_collapsingSeparators));
   memcpy(_splittingSeparators,  rhs._splittingSeparators,  sizeof(_splittingSeparators));
   _prevSepWasSplitting = rhs._prevSepWasSplitting;
   _escapeChar = rhs._escapeChar;
   _prevChar   = rhs._prevChar;
   _bufLen     = (uint32) numBytes;

   if (rhs._bufLen > 0) SetPointersAnalogousTo(buffer, rhs);
   else _tokenizeMe = _nextToRead = _nextToWrite = buffer;
}

void StringTokenizer::SetPointersAnalogousTo(char * newBuffer, const StringTokenizer & rhs)
{
   _tokenizeMe  = newBuffer;
   _nextToRead  = newBuffer + (rhs._nextToRead  - rhs._tokenizeMe);
   _nextToWrite = newBuffer + (rhs._nextToWrite - rhs._tokenizeMe);
}

void StringTokenizer::SetBitChords(const char * separators)
{
   if (separators == nullptr) separators = DEFAULT_SEPARATORS;

   uint64 seenOnce[4] = {0, 0, 0, 0};
   memset(_collapsingSeparators, 0, sizeof(_collapsingSeparators));
   memset(_splittingSeparators,  0, sizeof(_splittingSeparators));
   for (const char * p = separators; *p; p++)
   {
      if (IsBitSet(seenOnce, *p)) SetBit(_splittingSeparators, *p);
      else SetBit(seenOnce, *p);
   }
   for (int i = 0; i < 4; i++) _collapsingSeparators[i] = seenOnce[i] & ~_splittingSeparators[i];
}

void StringTokenizer::SkipCollapsingSeparators()
{
   while ((*_nextToRead != '\0') && (IsCollapsing(*_nextToRead)) && (_prevChar != _escapeChar))
   {
      const char c = *_nextToRead++;
      _prevChar = c;
      *_nextToWrite = c;
      if (c != _escapeChar) _nextToWrite++;
   }
}

char * StringTokenizer::GetNextToken()
{
   SkipCollapsingSeparators();

   if (*_nextToRead == '\0')
   {
      if (_prevSepWasSplitting == false) return nullptr;
      _prevSepWasSplitting = false;
      return _nextToRead;  // the empty token after a final splitting separator
   }

   _prevSepWasSplitting = false;
   char * token = _nextToRead;
   while (*_nextToRead != '\0')
   {
      const char c = *_nextToRead;
      if (_prevChar == _escapeChar)
      {
         // An escaped byte is literal, and an escaped escape escapes nothing.
         _prevChar = (char) (_escapeChar + 1);
         *_nextToWrite++ = c;
         _nextToRead++;
      }
      else if ((IsSplitting(c)) || (IsCollapsing(c)))
      {
         _prevSepWasSplitting = IsSplitting(c);
         *_nextToRead  = '\0';
         *_nextToWrite = '\0';
         _nextToWrite  = ++_nextToRead;
         _prevChar = (char) (_escapeChar + 1);
         return token;
      }
      else
      {
         _prevChar = c;
         *_nextToWrite = c;
         _nextToRead++;
         if (c != _escapeChar) _nextToWrite++;
      }
   }

   if (_nextToWrite < _nextToRead) *_nextToWrite = '\0';
   return token;
}

char * StringTokenizer::GetRemainderOfString()
{
   SkipCollapsingSeparators();
   return (*_nextToRead != '\0') ? _nextToRead : nullptr;
}

Queue<String> StringTokenizer::Split(uint32 tokenLimit)
{
   Queue<String> ret;
   for (uint32 i = 0; i < tokenLimit; i++)
   {
      const char * token = GetNextToken();
      if (token == nullptr) break;
      if (ret.AddTail(String(token)) == nullptr) break;
   }
   return ret;
}

String StringTokenizer::Join(const Queue<String> & tokens, bool includeEmptyStrings, char separatorChar, char escapeChar)
{
   const char escapeSet[2] = {separatorChar, '\0'};
   String ret;
   for (uint32 i = 0; i < tokens.GetNumItems(); i++)
   {
      const String & token = tokens[i];
      if (includeEmptyStrings)
      {
         if (i > 0) ret += separatorChar;
      }
      else
      {
         if (token.IsEmpty()) continue;
         if (ret.HasChars()) ret += separatorChar;
      }

      if (escapeChar != '\0') ret += token.WithCharsEscaped(escapeSet, escapeChar);
      else ret += token;
   }
   return ret;
}

} // namespace tessel
