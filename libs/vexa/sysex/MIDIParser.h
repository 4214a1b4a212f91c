#ifndef VEXA_SYSEX_MIDIPARSER_H
#define VEXA_SYSEX_MIDIPARSER_H

// A byte-at-a-time parser of a raw MIDI stream: channel messages with
// running status, system common and real-time messages, and system-exclusive
// messages collected up to a size limit. Real-time bytes (0xF8 to 0xFF) are
// complete messages wherever they appear, even inside another message, and
// leave the state alone. A status byte in the middle of a system-exclusive
// message ends it unfinished (discarded); a system-exclusive message longer
// than the limit is discarded when its end byte comes. Stray data bytes with
// no status to apply to are ignored.

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/RefCount.h"

namespace vexa {

// One complete non-exclusive MIDI message: status and up to two data bytes.
struct MIDIMessage
{
   tessel::uint8 status = 0;
   tessel::uint8 data1 = 0;
   tessel::uint8 data2 = 0;
   tessel::uint8 numDataBytes = 0;

   bool IsChannelMessage() const {return (status >= 0x80) && (status < 0xF0);}
   tessel::uint8 GetChannel() const {return (tessel::uint8) (status & 0x0F);}
   bool operator==(const MIDIMessage & rhs) const {return (status == rhs.status) && (numDataBytes == rhs.numDataBytes) && ((numDataBytes < 1) || (data1 == rhs.data1)) && ((numDataBytes < 2) || (data2 == rhs.data2));}
};

// The body of a system-exclusive message, without the 0xF0 and 0xF7 bytes.
class MIDISystemExclusive
{
public:
   const tessel::uint8 * GetBytes() const {return _bytes.GetBuffer();}
   tessel::uint32 GetLength() const {return _bytes.GetNumBytes();}

private:
   friend class MIDIParser;
   tessel::ByteBuffer _bytes;
};

class MIDIParser : public tessel::RefCountable
{
public:
   enum {DEFAULT_MAX_SYSEX_BYTES = 16384};
   enum ParseResult {PARSE_NOTHING = 0, PARSE_MESSAGE, PARSE_SYSEX};

   explicit MIDIParser(tessel::uint32 maxSysExBytes = DEFAULT_MAX_SYSEX_BYTES);

   // Feeds one byte. PARSE_MESSAGE when it completed (retMsg); PARSE_SYSEX
   // when it completed a system-exclusive message (GetSystemExclusive()).
   ParseResult Parse(tessel::uint8 byte, MIDIMessage & retMsg);

   const MIDISystemExclusive & GetSystemExclusive() const {return _sysex;}

   // Forgets running status and any partial message.
   void Reset();

private:
   static tessel::uint8 DataBytesFor(tessel::uint8 status);

   tessel::uint32 _maxSysExBytes;
   tessel::uint8 _runningStatus;   // 0: none
   tessel::uint8 _data[2];
   tessel::uint8 _numData;
   bool _inSysEx;
   bool _sysExOverflow;
   MIDISystemExclusive _sysex;
};

typedef tessel::Ref<MIDIParser> MIDIParserRef;

} // namespace vexa

#endif
