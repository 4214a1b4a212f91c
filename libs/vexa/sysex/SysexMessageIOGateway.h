#ifndef VEXA_SYSEX_SYSEXMESSAGEIOGATEWAY_H
#define VEXA_SYSEX_SYSEXMESSAGEIOGATEWAY_H

#include "tessel/iogateway/RawDataMessageIOGateway.h"
#include "vexa/sysex/MIDIParser.h"

namespace vexa {

// Turns a raw MIDI byte stream (a serial line, a TCP stream, or UDP
// datagrams from several senders) into MIDI and system-exclusive messages,
// handed to hooks that a derived gateway implements. One parser per sender
// (address and port of the datagram; a byte stream has one), so interleaved
// senders cannot corrupt each other's messages. Output is the raw-data
// gateway's: outgoing raw bytes are written as they are.
//
// Senders are strangers: the parser table holds at most 64 senders unless
// set; a sender silent for 60 s is forgotten, and a new sender beyond the
// cap takes the place of the one heard from longest ago.
//
// Each read takes at most 4096 bytes; every message it completes carries
// the same timestamp (all bits set: the streams here cannot tell a
// receive time).
class SysexMessageIOGateway : public tessel::RawDataMessageIOGateway
{
public:
   enum {
      MAX_READ_BYTES = 4096,
      DEFAULT_MAX_SENDERS = 64
   };
   static constexpr tessel::uint64 DEFAULT_SENDER_IDLE_MICROS = 60000000;

   SysexMessageIOGateway();
   virtual ~SysexMessageIOGateway();

   // Empties the outgoing queue and forgets every parser (and so every
   // partial message).
   virtual void Reset();

   // The sender of the last datagram read, or the invalid address with port
   // 0 for a byte stream (or no stream).
   virtual tessel::IPAddressAndPort GetMIDISourceKey() const;

   void SetMaxSenders(tessel::uint32 maxSenders) {_maxSenders = (maxSenders > 0) ? maxSenders : 1;}
   void SetSenderIdleTime(tessel::uint64 micros) {_senderIdleMicros = micros;}
   tessel::uint32 GetNumSenders() const {return _parsers.GetNumItems();}

protected:
   // Bytes consumed, 0 when none were available, -1 on a read error or when
   // memory runs out.
   virtual tessel::int32 DoInputImplementation(tessel::AbstractGatewayMessageReceiver & receiver, tessel::uint32 maxBytes = 0xFFFFFFFF);

   // Before the first message a read completes, and after its last.
   virtual void BeginMIDIMessageReceivedBatch(tessel::AbstractGatewayMessageReceiver & receiver) {(void) receiver;}
   virtual void MIDIMessageReceived(tessel::AbstractGatewayMessageReceiver & receiver, const MIDIMessage & msg, tessel::uint64 timestamp) = 0;
   // (sysex) is never null and valid only during the call.
   virtual void MIDISysExReceived(tessel::AbstractGatewayMessageReceiver & receiver, const MIDISystemExclusive * sysex, tessel::uint64 timestamp) = 0;
   virtual void EndMIDIMessageReceivedBatch(tessel::AbstractGatewayMessageReceiver & receiver) {(void) receiver;}

private:
   struct SenderParser
   {
      MIDIParserRef _parser;
      tessel::uint64 _lastUsed = 0;
   };

   MIDIParser * GetParserFor(const tessel::IPAddressAndPort & key, tessel::uint64 now);

   tessel::Hashtable<tessel::IPAddressAndPort, SenderParser> _parsers;   // in order of last use
   tessel::uint32 _maxSenders;
   tessel::uint64 _senderIdleMicros;
   tessel::uint8 _readBuffer[MAX_READ_BYTES];
};

} // namespace vexa

#endif
