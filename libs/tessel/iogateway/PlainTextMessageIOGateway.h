#ifndef TESSEL_IOGATEWAY_PLAINTEXTMESSAGEIOGATEWAY_H
#define TESSEL_IOGATEWAY_PLAINTEXTMESSAGEIOGATEWAY_H

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/util/String.h"

namespace tessel {

// The what-code of a message of received text lines ('ptxt').
enum {SRS_COMMAND_TEXT_LINES = 0x70747874};

// The string field that holds the lines, without their terminators.
#define PR_NAME_TEXT_LINE "tl"

// A gateway of text lines instead of binary frames: each received line becomes
// a string item of a text message, and each "tl" string of an outgoing message
// is written as one line followed by the line terminator ("\r\n" by default).
// Used for query sessions, child-process and shell sessions, standard input,
// maintenance ports and other line protocols.
//
// "\r", "\n" and "\r\n" each end a line, also when "\r\n" is split between two
// reads. All lines of one read go into one message. On a byte stream a line
// without its break is kept until the break arrives (or delivered at once with
// SetDeliverPartialLines(true)), and is delivered as a last line when the
// stream fails. Input lines are not limited in length: a peer that never sends
// a break grows the kept line until a break, a failure or Reset().
//
// On a packet stream each datagram is one message (its trailing text counts as
// a line) tagged with its source in "_rl", and each outgoing message becomes
// one datagram, sent to its "_rl" when it has one.
//
// The gateway never becomes hosed: a stream failure makes its calls return -1
// and its owner closes the session.
class PlainTextMessageIOGateway : public AbstractMessageIOGateway, private CountedObject<PlainTextMessageIOGateway>
{
public:
   PlainTextMessageIOGateway();
   virtual ~PlainTextMessageIOGateway();

   // True while a message is being written or one is queued.
   virtual bool HasBytesToOutput() const;

   // The base reset, then the message being written, the kept input line and
   // the carriage-return state are dropped.
   virtual void Reset();

   // The text written after each outgoing line.
   virtual void SetLineTerminator(const char * eol) {_eolString = eol;}
   const String & GetLineTerminator() const {return _eolString;}

   // Delivers the kept partial input line, if any, as a text message of its own.
   void FlushInput(AbstractGatewayMessageReceiver & receiver);

   // When true, the text after the last break of a read is delivered at once
   // as a line instead of being kept for the rest of the line.
   void SetDeliverPartialLines(bool deliver) {_flushPartialIncomingLines = deliver;}
   bool GetDeliverPartialLines() const {return _flushPartialIncomingLines;}

protected:
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF);
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);

   // Lets a subclass rewrite the (bufLen) received bytes at (buf) in place
   // before they are split into lines, shortening them if it likes; (bufSize)
   // is the room the buffer has. The base leaves them alone.
   virtual void FilterInputBuffer(char * buf, uint32 & bufLen, uint32 bufSize) {(void) buf; (void) bufLen; (void) bufSize;}

   // Appends the received line (text) to (msg), making a text message first
   // when (msg) is null. A kept partial line is put in front of it (and then
   // forgotten). Returns the message (null when none could be made).
   MessageRef AddIncomingText(MessageRef & msg, const char * text);

private:
   int32 DoPacketOutput(uint32 maxBytes);
   int32 DoPacketInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes);

   // Splits the (numBytes) bytes at (buf), which has a writable byte after
   // them, into lines of one message (null when no line was completed).
   MessageRef SplitIntoLines(char * buf, uint32 numBytes, bool isPacket, bool & prevCharWasCR);

   MessageRef _currentSendingMessage;
   String _currentSendLine;       // with the terminator appended
   String _eolString;
   int32 _currentSendLineIndex;   // -1 before the first line
   int32 _currentSendOffset;      // -1 when no line is in progress
   bool _prevCharWasCarriageReturn;
   String _incomingText;          // the partial line kept from earlier reads
   bool _flushPartialIncomingLines;
};

typedef Ref<PlainTextMessageIOGateway> PlainTextMessageIOGatewayRef;

// A text gateway for telnet peers: it removes the telnet protocol's command
// sequences (a 255 byte and the two bytes after it; everything from 250 to
// 240) and every byte with its high bit set from the input before it is split
// into lines. The state carries over between reads, so a command split
// between two reads is still removed. Output is plain text.
class TelnetPlainTextMessageIOGateway : public PlainTextMessageIOGateway
{
public:
   TelnetPlainTextMessageIOGateway() : _inSubnegotiation(false), _commandBytesLeft(0) {/* empty */}
   virtual ~TelnetPlainTextMessageIOGateway() {/* empty */}

protected:
   virtual void FilterInputBuffer(char * buf, uint32 & bufLen, uint32 bufSize);

private:
   bool _inSubnegotiation;
   int32 _commandBytesLeft;
};

typedef Ref<TelnetPlainTextMessageIOGateway> TelnetPlainTextMessageIOGatewayRef;

} // namespace tessel

#endif
