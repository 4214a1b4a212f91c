#ifndef TESSEL_UTIL_BITCHORD_H
#define TESSEL_UTIL_BITCHORD_H

#include <cstring>

#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// Type code of a bit chord stored in a Message field ('BTCH').
enum {B_BITCHORD_TYPE = 0x42544348};

// A fixed set of NumBits flag bits, packed into 32-bit words. The tag type
// only keeps chords of different meanings apart at compile time (a set of
// store flags cannot be passed where node-change flags are expected); it is
// never instantiated. Bits are named by their index (0 to NumBits - 1);
// indices beyond the set are ignored on writes and read as clear.
//
// In a Message a chord is one item of a 'BTCH' field: a little-endian uint32
// bit count followed by as many little-endian uint32 words as those bits
// need.
template <uint32 NumBits, typename TagType> class BitChord
{
public:
   enum {NUM_BITS = NumBits, NUM_WORDS = (NumBits + 31) / 32};

   // All bits clear.
   BitChord() {ClearAllBits();}

   // The listed bits set, the others clear.
   template <typename... Bits> explicit BitChord(uint32 bit, Bits... moreBits) {ClearAllBits(); SetBits(bit, moreBits...);}

   // A chord whose bits are the low NumBits bits of (word) (at most 32).
   static BitChord FromWord(uint32 word)
   {
      BitChord ret;
      for (uint32 i = 0; (i < NumBits) && (i < 32); i++) if (word & (1u << i)) ret.SetBit(i);
      return ret;
   }

   bool IsBitSet(uint32 bit) const {return (bit < NumBits) && ((_words[bit / 32] & (1u << (bit % 32))) != 0);}
   void SetBit(uint32 bit, bool value = true)
   {
      if (bit >= NumBits) return;
      if (value) _words[bit / 32] |=  (1u << (bit % 32));
            else _words[bit / 32] &= ~(1u << (bit % 32));
   }
   void ClearBit(uint32 bit) {SetBit(bit, false);}
   void ClearAllBits() {memset(_words, 0, sizeof(_words));}

   // A copy of this chord with (bit) set or cleared.
   BitChord WithBit(uint32 bit) const {BitChord ret(*this); ret.SetBit(bit); return ret;}
   BitChord WithoutBit(uint32 bit) const {BitChord ret(*this); ret.ClearBit(bit); return ret;}

   bool AreAnyBitsSet() const {for (uint32 i = 0; i < NUM_WORDS; i++) if (_words[i]) return true; return false;}

   // Word (idx) of the chord (bits 32*idx and up), 0 beyond the last word.
   uint32 GetWord(uint32 idx) const {return (idx < NUM_WORDS) ? _words[idx] : 0;}

   bool operator==(const BitChord & rhs) const {return memcmp(_words, rhs._words, sizeof(_words)) == 0;}
   bool operator!=(const BitChord & rhs) const {return !(*this == rhs);}

   // Appends this chord as one item of the 'BTCH' field (name) of (msg), a
   // Message (a template parameter only so that this header needs none).
   template <class MessageType> status_t AddToMessage(MessageType & msg, const String & name) const
   {
      uint8 buf[4 * (NUM_WORDS + 1)];
      WriteWord(buf, NumBits);
      for (uint32 i = 0; i < NUM_WORDS; i++) WriteWord(&buf[4 * (i + 1)], _words[i]);
      return msg.AddData(name, B_BITCHORD_TYPE, buf, sizeof(buf));
   }

   // Reads item (index) of the field (name) of (msg) into this chord: only
   // the first NumBits bits are taken and bits beyond the stored count are
   // cleared. B_DATA_NOT_FOUND when the field or item is missing,
   // B_TYPE_MISMATCH when the field has another type, B_BAD_DATA when the
   // item is shorter than the bit count it announces. The chord is left
   // unchanged on error.
   template <class MessageType> status_t SetFromMessage(const MessageType & msg, const String & name, uint32 index = 0)
   {
      uint32 fieldType;
      if (msg.GetInfo(name, &fieldType).IsError()) return B_DATA_NOT_FOUND;
      if (fieldType != B_BITCHORD_TYPE) return B_TYPE_MISMATCH;

      const void * data;
      uint32 numBytes = 0;
      TRETURN_ON_ERROR(msg.FindData(name, B_BITCHORD_TYPE, index, &data, &numBytes));
      if (numBytes < 4) return B_BAD_DATA;

      const uint8 * bytes = static_cast<const uint8 *>(data);
      const uint32 storedBits = ReadWord(bytes);
      const uint32 usedBits  = (storedBits < NumBits) ? storedBits : NumBits;
      const uint32 usedWords = (usedBits + 31) / 32;
      if (usedWords > (numBytes - 4) / 4) return B_BAD_DATA;

      BitChord result;
      for (uint32 i = 0; i < usedWords; i++) result._words[i] = ReadWord(&bytes[4 * (i + 1)]);
      for (uint32 b = usedBits; b < NumBits; b++) result.ClearBit(b);
      *this = result;
      return B_NO_ERROR;
   }

private:
   template <typename... Bits> void SetBits(uint32 bit, Bits... moreBits) {SetBit(bit); SetBits(moreBits...);}
   void SetBits() {/* empty */}

   static void WriteWord(uint8 * p, uint32 w) {p[0] = (uint8)(w); p[1] = (uint8)(w >> 8); p[2] = (uint8)(w >> 16); p[3] = (uint8)(w >> 24);}
   static uint32 ReadWord(const uint8 * p) {return ((uint32)p[0]) | (((uint32)p[1]) << 8) | (((uint32)p[2]) << 16) | (((uint32)p[3]) << 24);}

   uint32 _words[NUM_WORDS];
};

} // namespace tessel

#endif
