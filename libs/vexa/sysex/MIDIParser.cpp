#include "vexa/sysex/MIDIParser.h"

namespace vexa {

using namespace tessel;

MIDIParser :: MIDIParser(uint32 maxSysExBytes)
   : _maxSysExBytes(maxSysExBytes)
{
   Reset();
}

void MIDIParser :: Reset()
{
   _runningStatus = 0;
   _numData = 0;
   _data[0] = _data[1] = 0;
   _inSysEx = false;
   _sysExOverflow = false;
   _sysex._bytes.Clear(false);
}

uint8 MIDIParser :: DataBytesFor(uint8 status)
{
   switch (status & 0xF0)
   {
      case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
      case 0xC0: case 0xD0:                                  return 1;
      default: break;
   }
   switch (status)
   {
      case 0xF1: case 0xF3: return 1;   // time-code quarter frame, song select
      case 0xF2:            return 2;   // song position
      default:              return 0;
   }
}

MIDIParser::ParseResult MIDIParser :: Parse(uint8 b, MIDIMessage & retMsg)
{
   if (b >= 0xF8)
   {
      // Real-time: complete at once, wherever it falls.
      retMsg = MIDIMessage();
      retMsg.status = b;
      return PARSE_MESSAGE;
   }

   if (b & 0x80)
   {
      const bool wasInSysEx = _inSysEx;
      _inSysEx = false;
      _numData = 0;
      if (b == 0xF7)
      {
         if ((!wasInSysEx) || (_sysExOverflow)) return PARSE_NOTHING;
         return PARSE_SYSEX;
      }
      if (b == 0xF0)
      {
         _runningStatus = 0;
         _inSysEx = true;
         _sysExOverflow = false;
         _sysex._bytes.Clear(false);
         return PARSE_NOTHING;
      }
      if ((b == 0xF4) || (b == 0xF5)) {_runningStatus = 0; return PARSE_NOTHING;}   // undefined

      _runningStatus = b;
      if (DataBytesFor(b) == 0)
      {
         // Tune request: complete with no data; system common ends running status.
         _runningStatus = 0;
         retMsg = MIDIMessage();
         retMsg.status = b;
         return PARSE_MESSAGE;
      }
      return PARSE_NOTHING;
   }

   if (_inSysEx)
   {
      if (_sysex._bytes.GetNumBytes() >= _maxSysExBytes) _sysExOverflow = true;
      else if (_sysex._bytes.AppendBytes(&b, 1, true).IsError()) _sysExOverflow = true;
      return PARSE_NOTHING;
   }

   if (_runningStatus == 0) return PARSE_NOTHING;   // stray data byte
   _data[_numData++] = b;
   const uint8 need = DataBytesFor(_runningStatus);
   if (_numData < need) return PARSE_NOTHING;

   retMsg = MIDIMessage();
   retMsg.status = _runningStatus;
   retMsg.numDataBytes = need;
   retMsg.data1 = _data[0];
   retMsg.data2 = (need > 1) ? _data[1] : 0;
   _numData = 0;
   if (_runningStatus >= 0xF0) _runningStatus = 0;   // system common messages do not run
   return PARSE_MESSAGE;
}

} // namespace vexa
