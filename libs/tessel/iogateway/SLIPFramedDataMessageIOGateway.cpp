#include "tessel/iogateway/SLIPFramedDataMessageIOGateway.h"
#include "tessel/syslog/SysLog.h"

namespace tessel {

SLIPFramedDataMessageIOGateway :: SLIPFramedDataMessageIOGateway()
   : RawDataMessageIOGateway(0, 0xFFFFFFFF)
   , _lastByteWasEscape(false)
   , _overflowed(false)
   , _sawOverflow(false)
   , _maxFrameBytes(SLIP_DEFAULT_MAX_FRAME_BYTES)
{
   // empty
}

void SLIPFramedDataMessageIOGateway :: Reset()
{
   AbstractMessageIOGateway::Reset();   // not the raw gateway's: a Message being written stays
   _lastByteWasEscape = false;
   _overflowed = false;
   _pendingBuffer.Reset();
   _pendingMessage.Reset();
}

MessageRef SLIPFramedDataMessageIOGateway :: PopNextOutgoingMessage()
{
   MessageRef msg = RawDataMessageIOGateway::PopNextOutgoingMessage();
   if (!msg) return MessageRef();

   MessageRef copy = GetLightweightCopyOfMessageFromPool(*msg);
   if (!copy) return MessageRef();
   (void) copy->RemoveName(PR_NAME_DATA_CHUNKS);

   const void * data;
   uint32 numBytes;
   for (uint32 i = 0; msg->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, i, &data, &numBytes).IsOK(); i++)
   {
      const uint8 * in = static_cast<const uint8 *>(data);
      uint32 numSpecial = 0;
      for (uint32 j = 0; j < numBytes; j++) if ((in[j] == SLIP_END) || (in[j] == SLIP_ESC)) numSpecial++;

      const uint64 frameSize = 2ULL + numBytes + numSpecial;
      if (frameSize > 0xFFFFFFFFULL) return MessageRef();
      ByteBufferRef frame = GetByteBufferFromPool(static_cast<uint32>(frameSize));
      if ((!frame) || (frame->GetNumBytes() != frameSize)) return MessageRef();

      uint8 * out = frame->GetBuffer();
      *out++ = SLIP_END;
      for (uint32 j = 0; j < numBytes; j++)
      {
         switch (in[j])
         {
            case SLIP_END: *out++ = SLIP_ESC; *out++ = SLIP_ESC_END; break;
            case SLIP_ESC: *out++ = SLIP_ESC; *out++ = SLIP_ESC_ESC; break;
            default:       *out++ = in[j];                           break;
         }
      }
      *out = SLIP_END;
      if (copy->AddFlat(PR_NAME_DATA_CHUNKS, frame).IsError()) return MessageRef();
   }
   return copy;
}

int32 SLIPFramedDataMessageIOGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   _sawOverflow = false;
   const int32 ret = RawDataMessageIOGateway::DoInputImplementation(*this, maxBytes);
   if (_pendingMessage)
   {
      MessageRef msg = _pendingMessage;
      _pendingMessage.Reset();
      receiver.CallMessageReceivedFromGateway(msg, nullptr);
   }
   return _sawOverflow ? -1 : ret;
}

void SLIPFramedDataMessageIOGateway :: AddPendingByte(uint8 b)
{
   if (_overflowed) return;
   if (!_pendingBuffer)
   {
      _pendingBuffer = GetByteBufferFromPool(256);
      if (!_pendingBuffer) return;   // the byte is lost
      _pendingBuffer->Clear(false);
   }
   if (_pendingBuffer->GetNumBytes() >= _maxFrameBytes)
   {
      LogTime(TESSEL_LOG_ERROR, "SLIPFramedDataMessageIOGateway %p:  Received frame exceeds %u bytes, dropping it.\n", static_cast<const void *>(this), _maxFrameBytes);
      _pendingBuffer.Reset();
      _overflowed = _sawOverflow = true;
      return;
   }
   (void) _pendingBuffer->AppendBytes(&b, 1, true);
}

void SLIPFramedDataMessageIOGateway :: FinishFrame(uint32 whatCode)
{
   if (_overflowed) {_overflowed = false; return;}
   if ((!_pendingBuffer) || (_pendingBuffer->GetNumBytes() == 0)) return;   // empty frames are ignored

   if (!_pendingMessage) _pendingMessage = GetMessageFromPool(whatCode);
   if (_pendingMessage) (void) _pendingMessage->AddFlat(PR_NAME_DATA_CHUNKS, _pendingBuffer);
   _pendingBuffer.Reset();
}

void SLIPFramedDataMessageIOGateway :: MessageReceivedFromGateway(const MessageRef & msg, void * /*userData*/)
{
   if (!msg) return;
   const void * data;
   uint32 numBytes;
   for (uint32 i = 0; msg->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, i, &data, &numBytes).IsOK(); i++)
   {
      const uint8 * in = static_cast<const uint8 *>(data);
      for (uint32 j = 0; j < numBytes; j++)
      {
         const uint8 b = in[j];
         if (_lastByteWasEscape)
         {
            _lastByteWasEscape = false;
            AddPendingByte((b == SLIP_ESC_ESC) ? static_cast<uint8>(SLIP_ESC) : ((b == SLIP_ESC_END) ? static_cast<uint8>(SLIP_END) : b));
         }
         else if (b == SLIP_ESC) _lastByteWasEscape = true;
         else if (b == SLIP_END) FinishFrame(msg->what);
         else AddPendingByte(b);
      }
   }
}

} // namespace tessel
