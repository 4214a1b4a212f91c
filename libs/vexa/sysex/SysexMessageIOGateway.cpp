#include "vexa/sysex/SysexMessageIOGateway.h"

#include <new>

#include "tessel/system/TimeUtilityFunctions.h"

namespace vexa {

using namespace tessel;

SysexMessageIOGateway :: SysexMessageIOGateway()
   : RawDataMessageIOGateway(0, 0xFFFFFFFF)
   , _maxSenders(DEFAULT_MAX_SENDERS)
   , _senderIdleMicros(DEFAULT_SENDER_IDLE_MICROS)
{
   // empty
}

SysexMessageIOGateway :: ~SysexMessageIOGateway()
{
   // empty
}

void SysexMessageIOGateway :: Reset()
{
   RawDataMessageIOGateway::Reset();
   _parsers.Clear();
}

IPAddressAndPort SysexMessageIOGateway :: GetMIDISourceKey() const
{
   const PacketDataIO * pio = GetPacketDataIO();
   return pio ? pio->GetLastPacketSource() : IPAddressAndPort();
}

MIDIParser * SysexMessageIOGateway :: GetParserFor(const IPAddressAndPort & key, uint64 now)
{
   SenderParser * sp = _parsers.Get(key);
   if (sp)
   {
      (void) _parsers.MoveToBack(key);
      sp->_lastUsed = now;
      return sp->_parser.GetObjectPointer();
   }

   // The table is kept in order of last use: idle senders lead.
   while ((_parsers.HasItems()) && (now - _parsers.GetFirstValue()->_lastUsed >= _senderIdleMicros)) (void) _parsers.RemoveFirst();
   if (_parsers.GetNumItems() >= _maxSenders) (void) _parsers.RemoveFirst();

   SenderParser newParser;
   newParser._parser.SetRef(new (std::nothrow) MIDIParser(MIDIParser::DEFAULT_MAX_SYSEX_BYTES));
   newParser._lastUsed = now;
   if (!newParser._parser) return nullptr;
   sp = _parsers.PutAndGet(key, newParser);
   return sp ? sp->_parser.GetObjectPointer() : nullptr;
}

int32 SysexMessageIOGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   const DataIORef & io = GetDataIO();
   if (!io) return -1;
   const int32 r = io->Read(_readBuffer, (maxBytes < MAX_READ_BYTES) ? maxBytes : static_cast<uint32>(MAX_READ_BYTES));
   if (r <= 0) return r;

   const uint64 timestamp = static_cast<uint64>(-1);   // the streams cannot tell when the bytes arrived
   MIDIParser * parser = GetParserFor(GetMIDISourceKey(), GetRunTime64());
   if (parser == nullptr) {TWARN_OUT_OF_MEMORY; return -1;}
   const MIDIParserRef hold(parser);   // a hook that resets the gateway must not pull it away mid-read

   bool batchBegun = false;
   MIDIMessage msg;
   for (int32 i = 0; i < r; i++)
   {
      const MIDIParser::ParseResult pr = parser->Parse(_readBuffer[i], msg);
      if (pr == MIDIParser::PARSE_NOTHING) continue;
      if (!batchBegun)
      {
         batchBegun = true;
         BeginMIDIMessageReceivedBatch(receiver);
      }
      if (pr == MIDIParser::PARSE_SYSEX) MIDISysExReceived(receiver, &parser->GetSystemExclusive(), timestamp);
                                    else MIDIMessageReceived(receiver, msg, timestamp);
   }
   if (batchBegun) EndMIDIMessageReceivedBatch(receiver);
   return r;
}

} // namespace vexa
