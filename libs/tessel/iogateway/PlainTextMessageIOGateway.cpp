#include <algorithm>

#include "tessel/iogateway/PlainTextMessageIOGateway.h"

namespace tessel {

// Room of the input buffer on the stack; one byte is kept for the closing zero.
static constexpr uint32 TEXT_INPUT_BUFFER_SIZE = 2048;

// The most steps (lines or messages) one output call takes, so a long queue of
// short lines cannot hold the event loop.
static constexpr uint32 MAX_OUTPUT_STEPS_PER_CALL = 1024;

PlainTextMessageIOGateway :: PlainTextMessageIOGateway()
   : _eolString("\r\n")
   , _currentSendLineIndex(-1)
   , _currentSendOffset(-1)
   , _prevCharWasCarriageReturn(false)
   , _flushPartialIncomingLines(false)
{
   // empty
}

PlainTextMessageIOGateway :: ~PlainTextMessageIOGateway()
{
   // empty
}

bool PlainTextMessageIOGateway :: HasBytesToOutput() const
{
   return (_currentSendingMessage) || (GetOutgoingMessageQueue().HasItems());
}

void PlainTextMessageIOGateway :: Reset()
{
   AbstractMessageIOGateway::Reset();
   _currentSendingMessage.Reset();
   _currentSendLine.Clear();
   _currentSendLineIndex = -1;
   _currentSendOffset = -1;
   _incomingText.Clear();
   _prevCharWasCarriageReturn = false;
}

MessageRef PlainTextMessageIOGateway :: AddIncomingText(MessageRef & msg, const char * text)
{
   if (!msg) msg = GetMessageFromPool(SRS_COMMAND_TEXT_LINES);
   if (msg)
   {
      if (_incomingText.HasChars())
      {
         _incomingText += text;
         (void) msg->AddString(PR_NAME_TEXT_LINE, _incomingText);
         _incomingText.Clear();
      }
      else (void) msg->AddString(PR_NAME_TEXT_LINE, text);
   }
   return msg;
}

void PlainTextMessageIOGateway :: FlushInput(AbstractGatewayMessageReceiver & receiver)
{
   if (_incomingText.IsEmpty()) return;

   MessageRef msg = GetMessageFromPool(SRS_COMMAND_TEXT_LINES);
   if (msg)
   {
      (void) msg->AddString(PR_NAME_TEXT_LINE, _incomingText);
      _incomingText.Clear();
      receiver.CallMessageReceivedFromGateway(msg, nullptr);
   }
}

MessageRef PlainTextMessageIOGateway :: SplitIntoLines(char * buf, uint32 numBytes, bool isPacket, bool & prevCharWasCR)
{
   buf[numBytes] = '\0';

   MessageRef msg;
   uint32 lineStart = 0;
   for (uint32 i = 0; i < numBytes; i++)
   {
      const char c = buf[i];
      if ((c == '\r') || (c == '\n'))
      {
         buf[i] = '\0';
         const bool secondHalfOfCRLF = ((c == '\n') && (prevCharWasCR));
         prevCharWasCR = (c == '\r');
         if (!secondHalfOfCRLF) (void) AddIncomingText(msg, &buf[lineStart]);
         lineStart = i + 1;
      }
      else prevCharWasCR = false;
   }

   if (lineStart < numBytes)
   {
      if ((isPacket) || (_flushPartialIncomingLines)) (void) AddIncomingText(msg, &buf[lineStart]);
                                                 else _incomingText += &buf[lineStart];
   }
   return msg;
}

int32 PlainTextMessageIOGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   if (GetMaximumPacketSize() > 0) return DoPacketInput(receiver, maxBytes);

   char buf[TEXT_INPUT_BUFFER_SIZE];
   const DataIORef & io = GetDataIO();
   const int32 got = io ? io->Read(buf, std::min(maxBytes, TEXT_INPUT_BUFFER_SIZE - 1)) : -1;
   if (got < 0)
   {
      FlushInput(receiver);   // the stream is gone: what we have of the last line is all there will be
      return -1;
   }
   if (got == 0)
   {
      if (_flushPartialIncomingLines) FlushInput(receiver);
      return 0;
   }

   uint32 numBytes = static_cast<uint32>(got);
   FilterInputBuffer(buf, numBytes, TEXT_INPUT_BUFFER_SIZE - 1);
   if (numBytes > TEXT_INPUT_BUFFER_SIZE - 1) numBytes = TEXT_INPUT_BUFFER_SIZE - 1;   // a filter may not grow past the room it was given

   MessageRef msg = SplitIntoLines(buf, numBytes, false, _prevCharWasCarriageReturn);
   if (msg) receiver.CallMessageReceivedFromGateway(msg, nullptr);
   return static_cast<int32>(numBytes);
}

int32 PlainTextMessageIOGateway :: DoPacketInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   PacketDataIO * pio = GetPacketDataIO();
   const uint32 packetSizeLimit = GetMaximumPacketSize();

   char stackBuf[TEXT_INPUT_BUFFER_SIZE];
   char * buf = stackBuf;
   uint32 capacity = TEXT_INPUT_BUFFER_SIZE;
   ByteBufferRef bigBuf;
   if (packetSizeLimit > TEXT_INPUT_BUFFER_SIZE)
   {
      bigBuf = GetByteBufferFromPool(packetSizeLimit);
      if (!bigBuf) return -1;
      buf = reinterpret_cast<char *>(bigBuf->GetBuffer());
      capacity = packetSizeLimit;
   }

   int32 readBytes = 0;
   while (maxBytes > 0)
   {
      IPAddressAndPort source;
      const int32 got = pio->ReadFrom(buf, std::min(maxBytes, capacity - 1), source);
      if (got == 0) break;
      if (got < 0) return (readBytes > 0) ? readBytes : -1;

      readBytes += got;
      maxBytes = (static_cast<uint32>(got) >= maxBytes) ? 0 : (maxBytes - got);

      uint32 numBytes = static_cast<uint32>(got);
      FilterInputBuffer(buf, numBytes, capacity - 1);
      if (numBytes > capacity - 1) numBytes = capacity - 1;

      bool prevCharWasCR = false;   // every datagram stands alone
      MessageRef msg = SplitIntoLines(buf, numBytes, true, prevCharWasCR);
      if (msg)
      {
         if (GetTagPacketSources()) (void) SetPacketRemoteLocation(*msg, source);
         receiver.CallMessageReceivedFromGateway(msg, nullptr);
      }
   }
   return readBytes;
}

int32 PlainTextMessageIOGateway :: DoOutputImplementation(uint32 maxBytes)
{
   if (GetMaximumPacketSize() > 0) return DoPacketOutput(maxBytes);

   int32 sentBytes = 0;
   for (uint32 step = 0; step < MAX_OUTPUT_STEPS_PER_CALL; step++)
   {
      if (!_currentSendingMessage)
      {
         if (GetOutgoingMessageQueue().RemoveHead(_currentSendingMessage).IsError())
         {
            _currentSendLineIndex = -1;
            _currentSendOffset = -1;
            return sentBytes;
         }
         _currentSendLineIndex = -1;
         _currentSendOffset = -1;
         if (!_currentSendingMessage) continue;
      }

      if ((_currentSendOffset < 0) || (static_cast<uint32>(_currentSendOffset) >= _currentSendLine.Length()))
      {
         const String * line;
         if (_currentSendingMessage->FindString(PR_NAME_TEXT_LINE, static_cast<uint32>(++_currentSendLineIndex), &line).IsError())
         {
            _currentSendingMessage.Reset();   // all its lines are written
            continue;
         }
         _currentSendLine = *line;
         _currentSendLine += _eolString;
         _currentSendOffset = 0;
      }

      if (maxBytes == 0) break;

      const DataIORef & io = GetDataIO();
      if (!io) return -1;
      const uint32 want  = std::min(maxBytes, _currentSendLine.Length() - static_cast<uint32>(_currentSendOffset));
      const int32 wrote = io->Write(_currentSendLine.Cstr() + _currentSendOffset, want);
      if (wrote < 0) return -1;
      if (wrote == 0) break;

      _currentSendOffset += wrote;
      sentBytes += wrote;
      maxBytes -= static_cast<uint32>(wrote);
   }
   return sentBytes;
}

int32 PlainTextMessageIOGateway :: DoPacketOutput(uint32 maxBytes)
{
   PacketDataIO * pio = GetPacketDataIO();
   Queue<MessageRef> & queue = GetOutgoingMessageQueue();
   const uint32 eolLen = _eolString.Length();

   int32 sentBytes = 0;
   while ((static_cast<uint32>(sentBytes) < maxBytes) && (queue.HasItems()))
   {
      MessageRef msg;
      (void) queue.RemoveHead(msg);
      if (!msg) continue;

      uint64 packetSize = 0;
      const String * line;
      uint32 numLines = 0;
      for (; msg->FindString(PR_NAME_TEXT_LINE, numLines, &line).IsOK(); numLines++) packetSize += line->Length() + eolLen;
      if (numLines == 0) continue;   // nothing to send
      if (packetSize > 0x7FFFFFFE) continue;   // cannot be one datagram

      ByteBufferRef packet = GetByteBufferFromPool(static_cast<uint32>(packetSize) + 1);
      if (!packet)
      {
         (void) queue.AddHead(msg);   // try again on the next call
         break;
      }

      char * out = reinterpret_cast<char *>(packet->GetBuffer());
      for (uint32 i = 0; i < numLines; i++)
      {
         (void) msg->FindString(PR_NAME_TEXT_LINE, i, &line);
         memcpy(out, line->Cstr(), line->Length());
         out += line->Length();
         memcpy(out, _eolString.Cstr(), eolLen);
         out += eolLen;
      }
      *out = '\0';

      IPAddressAndPort dest;
      const int32 wrote = (GetPacketRemoteLocation(*msg, dest).IsOK()) ? pio->WriteTo(packet->GetBuffer(), static_cast<uint32>(packetSize), dest) : pio->Write(packet->GetBuffer(), static_cast<uint32>(packetSize));
      if (wrote == 0)
      {
         (void) queue.AddHead(msg);
         break;
      }
      if (wrote < 0) return (sentBytes > 0) ? sentBytes : -1;
      sentBytes += wrote;
   }
   return sentBytes;
}

void TelnetPlainTextMessageIOGateway :: FilterInputBuffer(char * buf, uint32 & bufLen, uint32 /*bufSize*/)
{
   // Telnet command bytes: interpret-as-command, begin and end of subnegotiation.
   enum {TELNET_SE = 240, TELNET_SB = 250, TELNET_IAC = 255};

   uint32 kept = 0;
   for (uint32 i = 0; i < bufLen; i++)
   {
      const uint8 c = static_cast<uint8>(buf[i]);
      if (c == TELNET_SE)
      {
         _inSubnegotiation = false;
         _commandBytesLeft = 0;
         continue;
      }
      if (c == TELNET_IAC)
      {
         _commandBytesLeft = 2;   // the command byte and its option byte follow
         continue;
      }
      if (c == TELNET_SB) _inSubnegotiation = true;

      if (_commandBytesLeft > 0)
      {
         _commandBytesLeft--;
         continue;
      }
      if ((_inSubnegotiation) || (c & 0x80)) continue;

      buf[kept++] = static_cast<char>(c);
   }
   bufLen = kept;
}

} // namespace tessel
