#include <new>

#include "tessel/iogateway/RawDataMessageIOGateway.h"
#include "tessel/syslog/SysLog.h"

namespace tessel {

RawDataMessageIOGateway :: RawDataMessageIOGateway(uint32 minChunkSize, uint32 maxChunkSize)
   : _outItemData(nullptr)
   , _outItemLength(-1)
   , _outItemIndex(-1)
   , _outItemOffset(-1)
   , _chunkData(nullptr)
   , _chunkLength(0)
   , _chunkOffset(0)
   , _readBuffer(nullptr)
   , _readBufferSize(0)
   , _readBufferMade(false)
   , _minChunkBytes(minChunkSize)
   , _maxChunkBytes(maxChunkSize)
{
   // empty
}

RawDataMessageIOGateway :: ~RawDataMessageIOGateway()
{
   delete [] _readBuffer;
}

bool RawDataMessageIOGateway :: HasBytesToOutput() const
{
   return (_outMessage) || (GetOutgoingMessageQueue().HasItems());
}

void RawDataMessageIOGateway :: Reset()
{
   AbstractMessageIOGateway::Reset();
   _outMessage.Reset();
   _chunkMessage.Reset();
}

MessageRef RawDataMessageIOGateway :: PopNextOutgoingMessage()
{
   MessageRef ret;
   (void) GetOutgoingMessageQueue().RemoveHead(ret);
   return ret;
}

int32 RawDataMessageIOGateway :: DoOutputImplementation(uint32 maxBytes)
{
   int32 totalWritten = 0;
   while (true)
   {
      if (!_outMessage)
      {
         _outMessage = PopNextOutgoingMessage();
         _outItemLength = _outItemIndex = _outItemOffset = -1;
         if (!_outMessage) return totalWritten;
      }

      if ((_outItemOffset < 0) || (_outItemOffset >= _outItemLength))
      {
         const void * data;
         uint32 numBytes;
         if (_outMessage->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, static_cast<uint32>(++_outItemIndex), &data, &numBytes).IsError())
         {
            _outMessage.Reset();   // all items written (or none there)
            continue;
         }
         _outItemData   = static_cast<const uint8 *>(data);
         _outItemLength = static_cast<int32>((numBytes > 0x7FFFFFFF) ? 0x7FFFFFFF : numBytes);
         _outItemOffset = 0;
      }
      if (_outItemLength == 0) {_outItemOffset = -1; continue;}   // an empty item never holds the queue

      PacketDataIO * pio = GetPacketDataIO();
      const uint32 packetLimit = GetMaximumPacketSize();
      if ((pio) && (packetLimit > 0))
      {
         const uint32 n = static_cast<uint32>(_outItemLength);
         if (n > packetLimit)
         {
            LogTime(TESSEL_LOG_ERROR, "RawDataMessageIOGateway %p:  Refusing to send a %u-byte datagram, the limit is %u bytes.\n", static_cast<const void *>(this), n, packetLimit);
            return -1;
         }

         IPAddressAndPort dest;
         const int32 r = (GetPacketRemoteLocation(*_outMessage, dest).IsOK()) ? pio->WriteTo(_outItemData, n, dest) : pio->Write(_outItemData, n);
         if (r < 0) return -1;
         if (r == 0) return totalWritten;
         _outItemOffset = _outItemLength;
         totalWritten += r;
         maxBytes = (static_cast<uint32>(r) >= maxBytes) ? 0 : (maxBytes - r);
      }
      else
      {
         const DataIORef & io = GetDataIO();
         if (!io) return -1;
         if (maxBytes == 0) return totalWritten;

         const uint32 remaining = static_cast<uint32>(_outItemLength - _outItemOffset);
         const int32 r = io->Write(_outItemData + _outItemOffset, (remaining < maxBytes) ? remaining : maxBytes);
         if (r < 0) return -1;
         if (r == 0) return totalWritten;
         _outItemOffset += r;
         totalWritten += r;
         maxBytes -= static_cast<uint32>(r);
      }
   }
}

int32 RawDataMessageIOGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   PacketDataIO * pio = GetPacketDataIO();
   const uint32 packetLimit = GetMaximumPacketSize();
   if ((pio) && (packetLimit > 0))
   {
      int32 totalRead = 0;
      while (maxBytes > 0)
      {
         ByteBufferRef buf = GetByteBufferFromPool(packetLimit);
         if ((!buf) || (buf->GetNumBytes() != packetLimit)) return -1;

         IPAddressAndPort source;
         const int32 r = pio->ReadFrom(buf->GetBuffer(), packetLimit, source);
         if (r < 0) return -1;
         if (r == 0) return totalRead;
         (void) buf->SetNumBytes(static_cast<uint32>(r), true);

         MessageRef msg = GetMessageFromPool(PR_COMMAND_RAW_DATA);
         if ((msg) && (msg->AddFlat(PR_NAME_DATA_CHUNKS, buf).IsOK()) && ((!GetTagPacketSources()) || (SetPacketRemoteLocation(*msg, source).IsOK())))
         {
            maxBytes = (static_cast<uint32>(r) >= maxBytes) ? 0 : (maxBytes - r);
            receiver.CallMessageReceivedFromGateway(msg, nullptr);
            totalRead += r;
         }
      }
      return totalRead;
   }

   if (_minChunkBytes > 0)
   {
      int32 totalRead = 0;
      while (true)
      {
         if (!_chunkMessage)
         {
            _chunkMessage = GetMessageFromPool(PR_COMMAND_RAW_DATA);
            if (!_chunkMessage) return totalRead;
            void * data;
            uint32 numBytes;
            if ((_chunkMessage->AddData(PR_NAME_DATA_CHUNKS, B_RAW_TYPE, nullptr, _minChunkBytes).IsError()) || (_chunkMessage->FindDataPointer(PR_NAME_DATA_CHUNKS, B_RAW_TYPE, 0, &data, &numBytes).IsError()))
            {
               _chunkMessage.Reset();
               return -1;
            }
            _chunkData   = static_cast<uint8 *>(data);
            _chunkLength = numBytes;
            _chunkOffset = 0;
         }

         const DataIORef & io = GetDataIO();
         if (!io) return -1;
         const uint32 want = _chunkLength - _chunkOffset;
         const int32 r = io->Read(_chunkData + _chunkOffset, (want < maxBytes) ? want : maxBytes);
         if (r < 0) return -1;
         if (r == 0) return totalRead;
         _chunkOffset += static_cast<uint32>(r);
         totalRead += r;
         maxBytes = (static_cast<uint32>(r) >= maxBytes) ? 0 : (maxBytes - r);
         if (_chunkOffset < _chunkLength) return totalRead;

         MessageRef msg = _chunkMessage;
         _chunkMessage.Reset();
         receiver.CallMessageReceivedFromGateway(msg, nullptr);
         if ((maxBytes == 0) || (IsTimeSliceUsedUp())) return totalRead;
      }
   }

   if (!_readBufferMade)
   {
      _readBufferSize = (_maxChunkBytes < 8192) ? _maxChunkBytes : 8192;
      _readBuffer = (_readBufferSize > 0) ? new (std::nothrow) uint8[_readBufferSize] : nullptr;
      if ((_readBufferSize > 0) && (_readBuffer == nullptr)) {TWARN_OUT_OF_MEMORY; return -1;}
      _readBufferMade = true;
   }

   const DataIORef & io = GetDataIO();
   if (!io) return -1;
   const int32 r = io->Read(_readBuffer, (_readBufferSize < maxBytes) ? _readBufferSize : maxBytes);
   if (r <= 0) return r;

   MessageRef msg = GetMessageFromPool(PR_COMMAND_RAW_DATA);
   if ((msg) && (msg->AddData(PR_NAME_DATA_CHUNKS, B_RAW_TYPE, _readBuffer, static_cast<uint32>(r)).IsOK())) receiver.CallMessageReceivedFromGateway(msg, nullptr);
   return r;
}

CountedRawDataMessageIOGateway :: CountedRawDataMessageIOGateway(uint32 minChunkSize, uint32 maxChunkSize)
   : RawDataMessageIOGateway(minChunkSize, maxChunkSize)
   , _queuedRawBytes(0)
{
   // empty
}

uint32 CountedRawDataMessageIOGateway :: GetNumRawBytesInMessage(const MessageRef & msg)
{
   if (!msg) return 0;
   uint32 total = 0;
   const void * data;
   uint32 numBytes;
   for (uint32 i = 0; msg->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, i, &data, &numBytes).IsOK(); i++) total += numBytes;
   return total;
}

status_t CountedRawDataMessageIOGateway :: AddOutgoingMessage(const MessageRef & msg)
{
   TRETURN_ON_ERROR(RawDataMessageIOGateway::AddOutgoingMessage(msg));
   const uint32 count = GetNumRawBytesInMessage(msg);
   _queuedRawBytes = (GetOutgoingMessageQueue().GetNumItems() == 1) ? count : (_queuedRawBytes + count);
   return B_NO_ERROR;
}

MessageRef CountedRawDataMessageIOGateway :: PopNextOutgoingMessage()
{
   MessageRef ret = RawDataMessageIOGateway::PopNextOutgoingMessage();
   if (GetOutgoingMessageQueue().HasItems())
   {
      const uint32 count = GetNumRawBytesInMessage(ret);
      _queuedRawBytes = (count >= _queuedRawBytes) ? 0 : (_queuedRawBytes - count);
   }
   else _queuedRawBytes = 0;
   return ret;
}

void CountedRawDataMessageIOGateway :: Reset()
{
   RawDataMessageIOGateway::Reset();
   _queuedRawBytes = 0;
}

} // namespace tessel
