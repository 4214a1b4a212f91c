#include <string.h>

#include "tessel/iogateway/PacketTunnelIOGateway.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

using tessel_message_imp::ReadLittleEndianUint32;
using tessel_message_imp::WriteLittleEndianUint32;

// Scratch and reassembly buffers above this size are released after use;
// smaller ones are kept for the next buffer.
static const uint32 KEEP_BUFFER_LIMIT = 20480;

PacketTunnelIOGateway :: PacketTunnelIOGateway(const AbstractMessageIOGatewayRef & slaveGateway, uint32 mtu, uint32 magic)
   : ProxyIOGateway(slaveGateway)
   , _magicNumber(magic)
   , _mtu((mtu < MINIMUM_MTU + 1) ? static_cast<uint32>(MINIMUM_MTU) : mtu)
   , _passMiscData(false)
   , _sourceTag(0)
   , _outputDatagramBytes(0)
   , _nextMessageID(0)
   , _headBufferOffset(0)
   , _maxIncomingMessageBytes(DEFAULT_MAX_INCOMING_MESSAGE_BYTES)
   , _maxSenders(DEFAULT_MAX_SENDERS)
   , _senderIdleMicros(DEFAULT_SENDER_IDLE_MICROS)
{
   // empty
}

bool PacketTunnelIOGateway :: HasBytesToOutput() const
{
   return (_outgoingBuffers.HasItems()) || (GetOutgoingMessageQueue().HasItems());
}

int32 PacketTunnelIOGateway :: DoOutputImplementation(uint32 maxBytes)
{
   if (_outputDatagram.SetNumBytes(_mtu, true).IsError()) return -1;
   if (maxBytes == 0) return 0;

   uint32 written = 0;
   bool firstPass = true;
   while (written < maxBytes)
   {
      if ((!firstPass) && (IsTimeSliceUsedUp())) break;
      firstPass = false;

      while (_outputDatagramBytes + FRAGMENT_HEADER_SIZE < _mtu)
      {
         if (!HasBytesToOutput()) break;
         if (_outgoingBuffers.IsEmpty())
         {
            GenerateOutgoingByteBuffers(_outgoingBuffers);
            if (_outgoingBuffers.IsEmpty()) break;
            _headBufferOffset = 0;
         }

         const ByteBufferRef & head = _outgoingBuffers.Head();
         const uint32 total     = head ? head->GetNumBytes() : 0;
         const uint32 room      = _mtu - _outputDatagramBytes - FRAGMENT_HEADER_SIZE;
         const uint32 remaining = total - _headBufferOffset;
         const uint32 chunk     = (room < remaining) ? room : remaining;

         uint8 * out = _outputDatagram.GetBuffer() + _outputDatagramBytes;
         WriteLittleEndianUint32(out,      _magicNumber);
         WriteLittleEndianUint32(out + 4,  _sourceTag);
         WriteLittleEndianUint32(out + 8,  _nextMessageID);
         WriteLittleEndianUint32(out + 12, _headBufferOffset);
         WriteLittleEndianUint32(out + 16, chunk);
         WriteLittleEndianUint32(out + 20, total);
         if (chunk > 0) memcpy(out + FRAGMENT_HEADER_SIZE, head->GetBuffer() + _headBufferOffset, chunk);
         _outputDatagramBytes += FRAGMENT_HEADER_SIZE + chunk;
         _headBufferOffset    += chunk;

         if (_headBufferOffset >= total)
         {
            (void) _outgoingBuffers.RemoveHead();
            _nextMessageID++;
            _headBufferOffset = 0;
            if (_outgoingBuffers.IsEmpty()) GetScratchBuffer().Clear(GetScratchBuffer().GetNumBytesAllocated() > KEEP_BUFFER_LIMIT);
         }
      }

      if (_outputDatagramBytes == 0) break;

      const DataIORef & io = GetDataIO();
      if (!io) return -1;
      const int32 r = io->Write(_outputDatagram.GetBuffer(), _outputDatagramBytes);
      if (r < 0) return -1;
      if (r == 0) break;   // the datagram waits for the next call
      if (static_cast<uint32>(r) != _outputDatagramBytes) LogTime(TESSEL_LOG_ERROR, "PacketTunnelIOGateway::DoOutput():  Short write!  (%i/%u bytes)\n", r, _outputDatagramBytes);
      _outputDatagramBytes = 0;
      written += static_cast<uint32>(r);
   }
   return static_cast<int32>(written);
}

PacketTunnelIOGateway::ReceiveState * PacketTunnelIOGateway :: MakeReceiveState(const IPAddressAndPort & sender, uint64 now)
{
   if (_receiveStates.GetNumItems() >= _maxSenders)
   {
      // Records are kept in order of last use, so the idle ones lead.
      while ((_receiveStates.HasItems()) && (now - _receiveStates.GetFirstValue()->_lastHeard >= _senderIdleMicros)) (void) _receiveStates.RemoveFirst();
      if (_receiveStates.GetNumItems() >= _maxSenders) (void) _receiveStates.RemoveFirst();
   }
   return _receiveStates.PutAndGet(sender, ReceiveState());
}

void PacketTunnelIOGateway :: HandleFragment(AbstractGatewayMessageReceiver & receiver, const IPAddressAndPort & sender, uint32 messageID, uint32 offset, const uint8 * chunk, uint32 chunkLength, uint32 totalLength, uint64 now)
{
   ReceiveState * rs = _receiveStates.Get(sender);
   if (rs == nullptr)
   {
      if (offset != 0) return;
      rs = MakeReceiveState(sender, now);
      if (rs == nullptr) return;
   }
   else (void) _receiveStates.MoveToBack(sender);

   if ((offset == 0) || (messageID != rs->_messageID) || (!rs->_buffer))
   {
      // (Re)start. The buffer grows with the bytes that actually arrive, so a
      // forged total length costs nothing until its data comes.
      rs->_messageID     = messageID;
      rs->_totalLength   = totalLength;
      rs->_receivedBytes = 0;
      if (!rs->_buffer) rs->_buffer = GetByteBufferFromPool();
      if (!rs->_buffer) {(void) _receiveStates.Remove(sender); return;}
      rs->_buffer->Clear(false);
   }
   rs->_lastHeard = now;

   ByteBuffer & buf = *rs->_buffer;
   if ((messageID == rs->_messageID) && (totalLength == rs->_totalLength) && (offset == rs->_receivedBytes) && (static_cast<uint64>(offset) + chunkLength <= totalLength))
   {
      if ((chunkLength > 0) && (buf.AppendBytes(chunk, chunkLength, false).IsError()))
      {
         (void) _receiveStates.Remove(sender);   // out of memory: this buffer is lost
         return;
      }
      rs->_receivedBytes += chunkLength;
      if (rs->_receivedBytes == totalLength)
      {
         const ByteBufferRef whole = rs->_buffer;   // the receiver may cause this record to go away
         HandleIncomingByteBuffer(receiver, whole, sender);
         ReceiveState * again = _receiveStates.Get(sender);
         if ((again) && (again->_buffer == whole)) again->_receivedBytes = 0;
         whole->Clear(totalLength > KEEP_BUFFER_LIMIT);
      }
   }
   else
   {
      LogTime(TESSEL_LOG_DEBUG, "Unknown fragment (%u/%u/%u/%u) received from %s, ignoring it.\n", messageID, offset, chunkLength, totalLength, sender.ToString().Cstr());
      rs->_receivedBytes = 0;
      rs->_totalLength   = 0xFFFFFFFF;   // nothing matches until the next first fragment
      buf.Clear(buf.GetNumBytesAllocated() > KEEP_BUFFER_LIMIT);
   }
}

int32 PacketTunnelIOGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   if (_inputDatagram.SetNumBytes(_mtu, false).IsError()) return -1;
   if (maxBytes == 0) return 0;

   uint32 readBytes = 0;
   bool firstPass = true;
   while (readBytes < maxBytes)
   {
      if ((!firstPass) && (IsTimeSliceUsedUp())) break;
      firstPass = false;

      const DataIORef & io = GetDataIO();
      if (!io) return -1;
      const int32 r = io->Read(_inputDatagram.GetBuffer(), _mtu);
      if (r < 0) return -1;
      if (r == 0) break;

      const uint32 len = static_cast<uint32>(r);
      PacketDataIO * pio = GetPacketDataIO();
      const IPAddressAndPort sender = pio ? pio->GetLastPacketSource() : IPAddressAndPort();
      const uint8 * bytes = _inputDatagram.GetBuffer();
      const uint64 now = GetRunTime64();

      if ((_passMiscData) && ((len < FRAGMENT_HEADER_SIZE) || (ReadLittleEndianUint32(bytes) != _magicNumber)))
      {
         HandleIncomingByteBuffer(receiver, bytes, len, sender);
      }
      else
      {
         uint32 offset = 0;
         while (len - offset >= FRAGMENT_HEADER_SIZE)
         {
            const uint8 * f = bytes + offset;
            const uint32 magic       = ReadLittleEndianUint32(f);
            const uint32 tag         = ReadLittleEndianUint32(f + 4);
            const uint32 messageID   = ReadLittleEndianUint32(f + 8);
            const uint32 fragOffset  = ReadLittleEndianUint32(f + 12);
            const uint32 chunkLength = ReadLittleEndianUint32(f + 16);
            const uint32 totalLength = ReadLittleEndianUint32(f + 20);
            if ((magic != _magicNumber) || ((_sourceTag != 0) && (tag == _sourceTag)) || (chunkLength > len - offset - FRAGMENT_HEADER_SIZE) || (totalLength > _maxIncomingMessageBytes)) break;

            HandleFragment(receiver, sender, messageID, fragOffset, f + FRAGMENT_HEADER_SIZE, chunkLength, totalLength, now);
            offset += FRAGMENT_HEADER_SIZE + chunkLength;
         }
      }
      readBytes += len;
   }
   return static_cast<int32>(readBytes);
}

} // namespace tessel
