#include <algorithm>
#include <new>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Mutex.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/zlib/ZLibCodec.h"

namespace tessel {

// Frames of up to this many bytes are read into the reused scratch buffer.
static constexpr uint32 SCRATCH_RECEIVE_BUFFER_SIZE = 2048;

// Room made for a larger frame when its header arrives; the buffer then grows
// as the body's bytes come in. A header alone cannot commit more than this.
static constexpr uint32 FIRST_RECEIVE_CHUNK_SIZE = 64 * 1024;

// One receive asks the stream for up to this many bytes, so a run of small
// frames costs one system call rather than two per frame.
static constexpr uint32 READ_AHEAD_SIZE = 16 * 1024;

// One gathered write sends at most this many frames and (past its first
// frame) this many bytes.
static constexpr uint32 MAX_GATHERED_FRAMES = 64;
static constexpr uint32 MAX_GATHERED_BYTES  = 256 * 1024;

// The field of the synchronous ping and its echo that holds the ping's id.
static const char * const PR_NAME_SYNC_PING_ID = "_miosp";

static inline uint32 ReadLE32(const uint8 * p)
{
   return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

static inline void WriteLE32(uint8 * p, uint32 v)
{
   p[0] = static_cast<uint8>(v);
   p[1] = static_cast<uint8>(v >> 8);
   p[2] = static_cast<uint8>(v >> 16);
   p[3] = static_cast<uint8>(v >> 24);
}

static inline bool IsCompressedEncoding(int32 encoding)
{
   return (encoding >= MESSAGE_STREAM_ENCODING_ZLIB_1) && (encoding <= MESSAGE_STREAM_ENCODING_ZLIB_9);
}

// The largest value the subtraction can give without going below zero.
static inline uint32 SubtractClamped(uint32 a, uint32 b) {return (b >= a) ? 0 : (a - b);}

MessageIOGateway :: MessageIOGateway(int32 outgoingEncoding)
   : _sendBufferOffset(0)
   , _receiveBufferOffset(0)
   , _gatheredBytes(0)
   , _readAheadStart(0)
   , _readAheadEnd(0)
   , _receiveFrameSize(0)
   , _maxIncomingMessageSize(0xFFFFFFFF)
   , _maxIncomingMessageFields(0xFFFFFFFF)
   , _maxIncomingMessageDepth(0xFFFFFFFF)
   , _maxIncomingMessagesPerCall(0xFFFFFFFF)
   , _maxIncomingMessageSizeSet(false)
   , _maxIncomingMessageFieldsSet(false)
   , _maxIncomingMessageDepthSet(false)
   , _maxIncomingMessagesPerCallSet(false)
   , _outgoingEncoding(outgoingEncoding)
   , _aboutToFlattenCallback(nullptr)
   , _aboutToFlattenCallbackData(nullptr)
   , _flattenedCallback(nullptr)
   , _flattenedCallbackData(nullptr)
   , _unflattenedCallback(nullptr)
   , _unflattenedCallbackData(nullptr)
   , _sendCodec(nullptr)
   , _recvCodec(nullptr)
   , _nextBlockIndependent(false)
   , _sendOnlyDepth(0)
   , _syncPingCounter(0)
   , _pendingSyncPingID(-1)
{
   // empty
}

MessageIOGateway :: ~MessageIOGateway()
{
   delete _sendCodec;
   delete _recvCodec;
}

bool MessageIOGateway :: HasBytesToOutput() const
{
   return (!IsHosed()) && ((_sendBuffer) || (_gatheredFrames.HasItems()) || (GetOutgoingMessageQueue().HasItems()));
}

bool MessageIOGateway :: HasBufferedInput() const
{
   return (!IsHosed()) && (_readAheadEnd > _readAheadStart);
}

void MessageIOGateway :: Reset()
{
   AbstractMessageIOGateway::Reset();

   delete _sendCodec;
   _sendCodec = nullptr;
   delete _recvCodec;
   _recvCodec = nullptr;
   _nextBlockIndependent = false;

   _sendBuffer.Reset();
   _sendBufferOffset = 0;
   _gatheredFrames.Clear();
   _gatheredBytes = 0;
   _receiveBuffer.Reset();
   _receiveBufferOffset = 0;
   _receiveFrameSize = 0;
   _readAheadStart = _readAheadEnd = 0;
}

ZLibCodec * MessageIOGateway :: GetCodec(int32 encoding, ZLibCodec * & codec) const
{
   if (!IsCompressedEncoding(encoding)) return nullptr;

   const int level = encoding - MESSAGE_STREAM_ENCODING_PLAIN;
   if ((codec) && (codec->GetCompressionLevel() == level)) return codec;

   delete codec;
   codec = new (std::nothrow) ZLibCodec(level);
   if (codec == nullptr) TWARN_OUT_OF_MEMORY;
   return codec;
}

int32 MessageIOGateway :: GetBodySize(const uint8 * header) const
{
   const int32 encoding = static_cast<int32>(ReadLE32(header + 4));
   if ((encoding < MESSAGE_STREAM_ENCODING_PLAIN) || (encoding > MESSAGE_STREAM_ENCODING_ZLIB_9)) return -1;
   return static_cast<int32>(ReadLE32(header));
}

ByteBufferRef MessageIOGateway :: FlattenHeaderAndMessage(const MessageRef & msg) const
{
   if (!msg) return ByteBufferRef();

   const uint32 hs      = GetHeaderSize();
   const uint32 msgSize = msg->FlattenedSize();
   if (msgSize > 0x7FFFFFFF - hs) return ByteBufferRef();   // the body size word could not hold it

   ByteBufferRef frame = GetByteBufferFromPool(hs + msgSize);
   if (!frame) return ByteBufferRef();
   msg->Flatten(frame->GetBuffer() + hs);

   int32 encoding = MESSAGE_STREAM_ENCODING_PLAIN;
   if ((frame->GetNumBytes() >= MESSAGE_STREAM_MIN_COMPRESSED_FRAME_SIZE) && (IsCompressedEncoding(_outgoingEncoding)))
   {
      ZLibCodec * codec = GetCodec(_outgoingEncoding, _sendCodec);
      if (codec)
      {
         const bool independent = (AreOutgoingBlocksIndependent()) || (_nextBlockIndependent);
         ByteBufferRef compressed = codec->Deflate(frame->GetBuffer() + hs, msgSize, independent, hs, 0);
         if (!compressed) return ByteBufferRef();
         _nextBlockIndependent = false;
         frame    = compressed;
         encoding = MESSAGE_STREAM_ENCODING_PLAIN + codec->GetCompressionLevel();
      }
   }

   uint8 * header = frame->GetBuffer();
   WriteLE32(header,     frame->GetNumBytes() - hs);
   WriteLE32(header + 4, static_cast<uint32>(encoding));
   return frame;
}

ByteBufferRef MessageIOGateway :: FlattenHeaderAndMessageAux(const MessageRef & msg) const
{
   // Looked up for every frame: the name is made once, not per lookup.
   static const String tagName(PR_NAME_MESSAGE_REUSE_TAG);
   Ref<RefCountable> tagRef;
   MessageReuseTag * tag = ((msg) && (msg->FindTag(tagName, 0, tagRef).IsOK())) ? dynamic_cast<MessageReuseTag *>(tagRef.GetObjectPointer()) : nullptr;
   if (tag == nullptr) return FlattenHeaderAndMessage(msg);

   MutexGuard guard(GetMessageReuseTagMutex());
   if ((tag->_frame) && (tag->_framerType != &typeid(*this))) return FlattenHeaderAndMessage(msg);
   if (tag->_frame)
   {
      // The frame's compressed body (if any) began a new zlib stream at our
      // peer, which has thereby lost our own stream: restart it too.
      if ((tag->_frame->GetNumBytes() >= 8) && (IsCompressedEncoding(static_cast<int32>(ReadLE32(tag->_frame->GetBuffer() + 4))))) _nextBlockIndependent = true;
   }
   else
   {
      // Every gateway's peer must be able to expand the shared frame, so its
      // compressed body, if any, must not depend on this gateway's stream.
      const bool wasIndependent = _nextBlockIndependent;
      _nextBlockIndependent = true;
      tag->_frame = FlattenHeaderAndMessage(msg);
      tag->_framerType = &typeid(*this);
      if (_nextBlockIndependent) _nextBlockIndependent = wasIndependent;   // not compressed after all
   }
   return tag->_frame;
}

bool MessageIOGateway :: UnflattenBody(Message & msg, const uint8 * bytes, uint32 numBytes) const
{
   const MessageDecodeLimits limits(_maxIncomingMessageFields, _maxIncomingMessageDepth);
   const status_t ret = msg.Unflatten(bytes, numBytes);
   if (ret.IsOK()) return true;

   LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  Error unflattening message body of %u bytes [%s]\n", static_cast<const void *>(this), numBytes, ret.GetDescription());
   return false;
}

MessageRef MessageIOGateway :: UnflattenHeaderAndMessage(const ConstByteBufferRef & frame) const
{
   if (!frame) return MessageRef();

   const uint32 hs       = GetHeaderSize();
   const uint8 * bytes   = frame->GetBuffer();
   const uint32 numBytes = frame->GetNumBytes();
   if (numBytes < hs)
   {
      LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  Unexpected lhb size %u, expected at least %u\n", static_cast<const void *>(this), numBytes, hs);
      return MessageRef();
   }

   const uint32 bodySize = ReadLE32(bytes);
   if (static_cast<uint64>(hs) + bodySize != numBytes)
   {
      LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  Unexpected lhb size %u, expected %i\n", static_cast<const void *>(this), bodySize, static_cast<int32>(numBytes - hs));
      return MessageRef();
   }

   MessageRef msg = GetMessageFromPool();
   if (!msg) return MessageRef();

   const uint8 * body = bytes + hs;
   const int32 encoding = static_cast<int32>(ReadLE32(bytes + 4));
   if (IsCompressedEncoding(encoding))
   {
      ZLibCodec * codec = GetCodec(encoding, _recvCodec);

      // The expanded size comes from the peer too: check it against our limit
      // before the codec allocates room for it.
      const int32 rawSize = codec ? codec->GetInflatedSize(body, bodySize) : -1;
      if ((rawSize >= 0) && (static_cast<uint32>(rawSize) > _maxIncomingMessageSize))
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  inflated size %i is out of range, limit is %u\n", static_cast<const void *>(this), rawSize, _maxIncomingMessageSize);
         return MessageRef();
      }

      ByteBufferRef expanded = codec ? codec->Inflate(body, bodySize) : ByteBufferRef();
      if (!expanded)
      {
         LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  Error inflating compressed byte buffer!\n", static_cast<const void *>(this));
         return MessageRef();
      }
      return UnflattenBody(*msg, expanded->GetBuffer(), expanded->GetNumBytes()) ? msg : MessageRef();
   }
   return UnflattenBody(*msg, body, bodySize) ? msg : MessageRef();
}

status_t MessageIOGateway :: PopNextOutgoingMessage(MessageRef & retMsg)
{
   if (GetOutgoingMessageQueue().RemoveHead(retMsg).IsError()) return B_DATA_NOT_FOUND;
   OutgoingMessageRemoved(retMsg);
   return B_NO_ERROR;
}

ByteBufferRef MessageIOGateway :: GetScratchReceiveBuffer()
{
   if ((!_scratchReceiveBuffer) || (_scratchReceiveBuffer->SetNumBytes(SCRATCH_RECEIVE_BUFFER_SIZE, false).IsError())) _scratchReceiveBuffer = GetByteBufferFromPool(SCRATCH_RECEIVE_BUFFER_SIZE);
   return _scratchReceiveBuffer;
}

void MessageIOGateway :: ForgetScratchReceiveBufferIfSubclassIsStillUsingIt()
{
   if ((_scratchReceiveBuffer) && (_scratchReceiveBuffer->GetReferenceCount() > 1)) _scratchReceiveBuffer.Reset();
}

status_t MessageIOGateway :: SendMoreData(int32 & sentBytes, uint32 & maxBytes)
{
   const uint32 frameSize = _sendBuffer->GetNumBytes();
   const uint32 want      = std::min(maxBytes, SubtractClamped(frameSize, _sendBufferOffset));
   const int32 wrote      = GetDataIO() ? GetDataIO()->Write(_sendBuffer->GetBuffer() + _sendBufferOffset, want) : -1;
   if (wrote < 0)
   {
      SetHosed();
      return B_ERROR;
   }

   _sendBufferOffset += wrote;
   sentBytes         += wrote;
   maxBytes          -= wrote;
   return (static_cast<uint32>(wrote) < want) ? B_ERROR : B_NO_ERROR;
}

status_t MessageIOGateway :: GrowReceiveBuffer(uint32 targetSize)
{
   const uint32 oldSize = _receiveBuffer->GetNumBytes();
   const uint32 newSize = (oldSize >= targetSize / 2) ? targetSize : std::max(oldSize * 2, GetHeaderSize());
   if ((_receiveBuffer->GetReferenceCount() > 1) || (_receiveBuffer == _scratchReceiveBuffer))
   {
      ByteBufferRef bigger = GetByteBufferFromPool(newSize);
      if (!bigger) TRETURN_OUT_OF_MEMORY;
      memcpy(bigger->GetBuffer(), _receiveBuffer->GetBuffer(), std::min(_receiveBufferOffset, oldSize));
      _receiveBuffer = bigger;
      return B_NO_ERROR;
   }
   return _receiveBuffer->SetNumBytes(newSize, true);
}

int32 MessageIOGateway :: ReadStream(uint8 * dest, uint32 want, uint32 budget)
{
   uint32 got = 0;
   while (got < want)
   {
      const uint32 held = _readAheadEnd - _readAheadStart;
      if (held > 0)
      {
         const uint32 n = std::min(held, want - got);
         memcpy(dest + got, _readAhead->GetBuffer() + _readAheadStart, n);
         _readAheadStart += n;
         got += n;
         continue;
      }

      DataIO * io = GetDataIO().GetObjectPointer();
      if (io == nullptr) return -1;

      const uint32 rest = want - got;
      if ((!_readAhead) && (rest < READ_AHEAD_SIZE)) _readAhead = GetByteBufferFromPool(READ_AHEAD_SIZE);
      if ((rest >= READ_AHEAD_SIZE) || (!_readAhead) || (_readAhead->GetNumBytes() < READ_AHEAD_SIZE))
      {
         // A large piece goes straight to its place.
         const int32 r = io->Read(dest + got, rest);
         if (r < 0) return (got > 0) ? static_cast<int32>(got) : -1;
         got += r;
         if (static_cast<uint32>(r) < rest) break;
         continue;
      }

      // Ask for what the frame needs, and as much beyond it as the buffer
      // holds and this call's byte budget allows.
      const uint32 ask = std::max(rest, std::min(READ_AHEAD_SIZE, SubtractClamped(budget, got)));
      _readAheadStart = _readAheadEnd = 0;
      const int32 r = io->Read(_readAhead->GetBuffer(), ask);
      if (r < 0) return (got > 0) ? static_cast<int32>(got) : -1;
      if (r == 0) break;
      _readAheadEnd = static_cast<uint32>(r);
   }
   return static_cast<int32>(got);
}

status_t MessageIOGateway :: ReceiveMoreData(int32 & readBytes, uint32 & maxBytes, uint32 targetSize)
{
   while (true)
   {
      if ((maxBytes > 0) && (_receiveBufferOffset < targetSize) && (_receiveBufferOffset >= _receiveBuffer->GetNumBytes()) && (GrowReceiveBuffer(targetSize).IsError()))
      {
         SetHosed();
         return B_ERROR;
      }

      const uint32 room = std::min(targetSize, _receiveBuffer->GetNumBytes());
      const uint32 want = std::min(maxBytes, SubtractClamped(room, _receiveBufferOffset));
      const int32 got   = ReadStream(_receiveBuffer->GetBuffer() + _receiveBufferOffset, want, maxBytes);
      if (got < 0)
      {
         // Between frames this is an ordinary hang-up; inside one, the frame is lost.
         if (_receiveBufferOffset > 0) LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  Stream ended %u bytes into a frame of %u bytes\n", static_cast<const void *>(this), _receiveBufferOffset, targetSize);
         SetHosed();
         return B_ERROR;
      }

      _receiveBufferOffset += got;
      readBytes            += got;
      maxBytes             -= got;
      if (static_cast<uint32>(got) < want) return B_ERROR;
      if ((want == 0) || (maxBytes == 0) || (_receiveBufferOffset >= targetSize)) return B_NO_ERROR;
   }
}

status_t MessageIOGateway :: FlattenNextOutgoingFrame(ByteBufferRef & retFrame)
{
   MessageRef msg;
   while (true)
   {
      if (PopNextOutgoingMessage(msg).IsError()) return B_DATA_NOT_FOUND;
      if (!msg) continue;
      if ((_aboutToFlattenCallback) && (_aboutToFlattenCallback(msg, _aboutToFlattenCallbackData).IsError())) continue;
      break;
   }

   // On a packet stream "_rl" picks the datagram's destination and is
   // not transmitted; it is put back afterwards, so the message leaves
   // the gateway as it came.
   bool movedDest = false;
   if (GetPacketDataIO())
   {
      IPAddressAndPort dest;
      if ((GetPacketRemoteLocation(*msg, dest).IsOK()) && (msg->MoveName(PR_NAME_PACKET_REMOTE_LOCATION, _scratchPacketMessage).IsOK()))
      {
         _nextPacketDest = dest;
         movedDest = true;
      }
      else _nextPacketDest = IPAddressAndPort();
   }

   retFrame = FlattenHeaderAndMessageAux(msg);
   if (movedDest) (void) _scratchPacketMessage.MoveName(PR_NAME_PACKET_REMOTE_LOCATION, *msg);
   if (!retFrame) return B_ERROR;
   if (_flattenedCallback) (void) _flattenedCallback(msg, _flattenedCallbackData);
   return B_NO_ERROR;
}

int32 MessageIOGateway :: DoOutputImplementation(uint32 maxBytes)
{
   if (maxBytes == 0) return 0;
   if (GetPacketDataIO()) return DoPacketOutput(maxBytes);

   int32 sentBytes = 0;
   while ((!IsHosed()) && (maxBytes > 0))
   {
      // Frame what is queued, ahead of the stream, until one write's worth
      // (or this call's budget) is pending.
      const uint32 wanted = std::min(maxBytes, MAX_GATHERED_BYTES);
      while ((_gatheredFrames.GetNumItems() + 1 < MAX_GATHERED_FRAMES) && ((!_sendBuffer) || (SubtractClamped(_sendBuffer->GetNumBytes(), _sendBufferOffset) + _gatheredBytes < wanted)))
      {
         ByteBufferRef frame;
         const status_t ret = FlattenNextOutgoingFrame(frame);
         if (ret == B_DATA_NOT_FOUND) break;
         if (ret.IsError())
         {
            SetHosed();
            return -1;
         }
         if (_sendBuffer)
         {
            if (_gatheredFrames.AddTail(frame) == nullptr)
            {
               SetHosed();
               return -1;
            }
            _gatheredBytes += frame->GetNumBytes();
         }
         else
         {
            _sendBuffer = frame;
            _sendBufferOffset = 0;
         }
      }
      if (!_sendBuffer) break;

      // Everything pending goes out with one write, up to the budget.
      struct iovec pieces[MAX_GATHERED_FRAMES];
      uint32 numPieces = 0;
      uint32 asked     = 0;
      for (uint32 i = 0; (i <= _gatheredFrames.GetNumItems()) && (asked < maxBytes); i++)
      {
         const ByteBuffer * b = (i == 0) ? _sendBuffer.GetObjectPointer() : _gatheredFrames[i - 1].GetObjectPointer();
         const uint32 skip = (i == 0) ? _sendBufferOffset : 0;
         const uint32 len  = std::min(SubtractClamped(b->GetNumBytes(), skip), maxBytes - asked);
         if (len == 0) continue;
         pieces[numPieces].iov_base = const_cast<uint8 *>(b->GetBuffer() + skip);
         pieces[numPieces].iov_len  = len;
         numPieces++;
         asked += len;
      }

      const int32 wrote = (asked == 0) ? 0 : (GetDataIO() ? GetDataIO()->WriteGathered(pieces, numPieces) : -1);
      if (wrote < 0)
      {
         SetHosed();
         break;
      }

      sentBytes += wrote;
      maxBytes  -= static_cast<uint32>(wrote);
      ConsumeSentBytes(static_cast<uint32>(wrote));
      if (static_cast<uint32>(wrote) < asked)
      {
         OutgoingQueueBackedUp();
         break;
      }
      if (asked == 0) break;
   }
   if ((!_sendBuffer) && (GetOutgoingMessageQueue().IsEmpty())) OutgoingQueueCaughtUp();
   return IsHosed() ? -1 : sentBytes;
}

void MessageIOGateway :: ConsumeSentBytes(uint32 numBytes)
{
   while ((numBytes > 0) && (_sendBuffer))
   {
      const uint32 left = SubtractClamped(_sendBuffer->GetNumBytes(), _sendBufferOffset);
      const uint32 n    = std::min(left, numBytes);
      _sendBufferOffset += n;
      numBytes          -= n;
      if (_sendBufferOffset < _sendBuffer->GetNumBytes()) break;

      _sendBuffer.Reset();
      _sendBufferOffset = 0;
      if (_gatheredFrames.RemoveHead(_sendBuffer).IsOK()) _gatheredBytes = SubtractClamped(_gatheredBytes, _sendBuffer->GetNumBytes());
   }
   while ((_sendBuffer) && (_sendBufferOffset >= _sendBuffer->GetNumBytes()))
   {
      // Empty frames take no bytes of the stream.
      _sendBuffer.Reset();
      _sendBufferOffset = 0;
      if (_gatheredFrames.RemoveHead(_sendBuffer).IsOK()) _gatheredBytes = SubtractClamped(_gatheredBytes, _sendBuffer->GetNumBytes());
   }
}

int32 MessageIOGateway :: DoPacketOutput(uint32 maxBytes)
{
   PacketDataIO * pio = GetPacketDataIO();
   int32 sentBytes = 0;
   while (!IsHosed())
   {
      if (!_sendBuffer)
      {
         const status_t ret = FlattenNextOutgoingFrame(_sendBuffer);
         if (ret == B_DATA_NOT_FOUND) return sentBytes;
         if (ret.IsError())
         {
            SetHosed();
            return -1;
         }
         _sendBufferOffset = 0;
      }

      const uint8 * bytes    = _sendBuffer->GetBuffer();
      const uint32 numBytes  = _sendBuffer->GetNumBytes();
      const bool toDefault   = ((!_nextPacketDest.GetIPAddress().IsValid()) || (_nextPacketDest.GetPort() == 0));
      const int32 wrote      = toDefault ? pio->Write(bytes, numBytes) : pio->WriteTo(bytes, numBytes, _nextPacketDest);
      if (wrote == 0) break;   // the frame stays pending for the next call
      if (wrote < 0)
      {
         SetHosed();
         break;
      }
      sentBytes += wrote;
      maxBytes = SubtractClamped(maxBytes, static_cast<uint32>(wrote));
      _sendBuffer.Reset();

      if (maxBytes == 0) break;
   }
   return IsHosed() ? -1 : sentBytes;
}

void MessageIOGateway :: DeliverMessage(AbstractGatewayMessageReceiver & receiver, const MessageRef & msg)
{
   receiver.CallMessageReceivedFromGateway(msg, nullptr);
}

int32 MessageIOGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   if (maxBytes == 0) return 0;
   if (GetPacketDataIO()) return DoPacketInput(receiver, maxBytes);

   const uint32 hs = GetHeaderSize();
   int32 readBytes = 0;
   uint32 numDelivered = 0;
   for (bool firstPass = true; !IsHosed(); firstPass = false)
   {
      if ((!firstPass) && (IsTimeSliceUsedUp())) break;
      if (numDelivered >= _maxIncomingMessagesPerCall) break;

      if (!_receiveBuffer)
      {
         ByteBufferRef buf = GetScratchReceiveBuffer();
         if ((!buf) || (buf->GetNumBytes() < hs)) buf = GetByteBufferFromPool(hs);
         if (!buf)
         {
            SetHosed();
            break;
         }
         _receiveBuffer = buf;
         _receiveBufferOffset = 0;
      }

      if (_receiveBufferOffset < hs)
      {
         if ((ReceiveMoreData(readBytes, maxBytes, hs).IsError()) || (_receiveBufferOffset < hs)) break;

         // The header is complete: check the body size before making room for it.
         const int32 bodySize = GetBodySize(_receiveBuffer->GetBuffer());
         if ((bodySize < 0) || (static_cast<uint32>(bodySize) > _maxIncomingMessageSize))
         {
            LogTime(TESSEL_LOG_DEBUG, "MessageIOGateway %p:  bodySize %i is out of range, limit is %u\n", static_cast<const void *>(this), bodySize, _maxIncomingMessageSize);
            SetHosed();
            break;
         }

         // Only a first chunk of a large frame is made room for now: the
         // header is all the peer has sent, and it may never send the rest.
         _receiveFrameSize = hs + static_cast<uint32>(bodySize);
         const uint32 firstRoom = std::min(_receiveFrameSize, std::max(FIRST_RECEIVE_CHUNK_SIZE, hs));
         if (_receiveBuffer->GetNumBytesAllocated() < firstRoom)
         {
            ByteBufferRef bigger = GetByteBufferFromPool(firstRoom);
            if (!bigger)
            {
               SetHosed();
               break;
            }
            memcpy(bigger->GetBuffer(), _receiveBuffer->GetBuffer(), hs);
            _receiveBuffer = bigger;
         }
         else if (_receiveBuffer->SetNumBytes(firstRoom, true).IsError())
         {
            SetHosed();
            break;
         }
      }

      const uint32 frameSize = _receiveFrameSize;
      if (_receiveBufferOffset < frameSize)
      {
         if (maxBytes == 0) break;
         if ((ReceiveMoreData(readBytes, maxBytes, frameSize).IsError()) || (_receiveBufferOffset < frameSize)) break;
      }

      MessageRef msg = UnflattenHeaderAndMessage(_receiveBuffer);
      _receiveBuffer.Reset();
      _receiveBufferOffset = 0;
      SetInputFrameIncomplete(false);
      ForgetScratchReceiveBufferIfSubclassIsStillUsingIt();
      if (!msg)
      {
         SetHosed();
         break;
      }

      if (_unflattenedCallback) (void) _unflattenedCallback(msg, _unflattenedCallbackData);
      DeliverMessage(receiver, msg);
      numDelivered++;

      if (maxBytes == 0) break;
   }
   if (IsHosed()) return -1;

   // A frame of which some bytes (the header's included) have come notes
   // since when, so a peer that starts frames and never ends them is found.
   SetInputFrameIncomplete((_receiveBuffer) && (_receiveBufferOffset > 0));
   return readBytes;
}

int32 MessageIOGateway :: DoPacketInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   PacketDataIO * pio = GetPacketDataIO();
   const uint32 packetSizeLimit = GetMaximumPacketSize();
   int32 readBytes = 0;
   for (bool firstPass = true; !IsHosed(); firstPass = false)
   {
      if ((!firstPass) && (IsTimeSliceUsedUp())) break;

      ByteBufferRef buf = GetScratchReceiveBuffer();
      if ((!buf) || (buf->GetNumBytes() < packetSizeLimit)) buf = GetByteBufferFromPool(packetSizeLimit);
      if (!buf)
      {
         SetHosed();
         break;
      }

      IPAddressAndPort source;
      const int32 got = pio->ReadFrom(buf->GetBuffer(), packetSizeLimit, source);
      if (got < 0)
      {
         SetHosed();
         break;
      }
      if (got == 0) break;

      readBytes += got;
      maxBytes = SubtractClamped(maxBytes, static_cast<uint32>(got));

      // A datagram that does not decode is dropped; the next one may be fine.
      MessageRef msg = (buf->SetNumBytes(static_cast<uint32>(got), true).IsOK()) ? UnflattenHeaderAndMessage(buf) : MessageRef();
      buf.Reset();
      ForgetScratchReceiveBufferIfSubclassIsStillUsingIt();

      if (msg)
      {
         if (GetTagPacketSources())
         {
            if ((!source.GetIPAddress().IsValid()) || (source.GetPort() == 0)) (void) msg->RemoveName(PR_NAME_PACKET_REMOTE_LOCATION);
                                                                          else (void) SetPacketRemoteLocation(*msg, source);
         }
         if ((_unflattenedCallback == nullptr) || (_unflattenedCallback(msg, _unflattenedCallbackData).IsOK())) DeliverMessage(receiver, msg);
      }

      if (maxBytes == 0) break;
   }
   return IsHosed() ? -1 : readBytes;
}

MessageRef MessageIOGateway :: CreateSynchronousPingMessage(uint32 syncPingID) const
{
   MessageRef ping = GetMessageFromPool(MESSAGE_STREAM_PING_WHAT);
   return ((ping) && (ping->AddInt32(PR_NAME_SYNC_PING_ID, static_cast<int32>(syncPingID)).IsOK())) ? ping : MessageRef();
}

bool MessageIOGateway :: IsSynchronousPongMessage(const MessageRef & msg, uint32 syncPingID) const
{
   if ((!msg) || (msg->what != MESSAGE_STREAM_PONG_WHAT)) return false;
   int32 id;
   if (msg->FindInt32(PR_NAME_SYNC_PING_ID, 0, id).IsError()) id = -1;
   return id == static_cast<int32>(syncPingID);
}

bool MessageIOGateway :: IsAwaitingSynchronousReply() const
{
   return (_sendOnlyDepth > 0) ? HasBytesToOutput() : (_pendingSyncPingID >= 0);
}

void MessageIOGateway :: SynchronousMessageReceivedFromGateway(const MessageRef & msg, void * userData, AbstractGatewayMessageReceiver & r)
{
   if ((_pendingSyncPingID >= 0) && (IsSynchronousPongMessage(msg, static_cast<uint32>(_pendingSyncPingID)))) _pendingSyncPingID = -1;
   else AbstractMessageIOGateway::SynchronousMessageReceivedFromGateway(msg, userData, r);
}

status_t MessageIOGateway :: ExecuteSynchronousMessaging(AbstractGatewayMessageReceiver * optReceiver, uint64 timeoutPeriod)
{
   const DataIORef & io = GetDataIO();
   if ((!io) || (GetFileDescriptorOf(io->GetReadSelectSocket()) < 0) || (GetFileDescriptorOf(io->GetWriteSelectSocket()) < 0)) return B_BAD_OBJECT;

   MessageRef ping = CreateSynchronousPingMessage(static_cast<uint32>(_syncPingCounter));
   if (!ping) return status_t("CreateSynchronousPingMessage() failed");
   TRETURN_ON_ERROR(AddOutgoingMessage(ping));

   _pendingSyncPingID = _syncPingCounter;
   _syncPingCounter = (_syncPingCounter == 0x7FFFFFFF) ? 0 : (_syncPingCounter + 1);
   return AbstractMessageIOGateway::ExecuteSynchronousMessaging(optReceiver, timeoutPeriod);
}

// Connects to (target) within (timeoutPeriod) and returns the socket (null on
// failure); (retRemaining) receives what is left of the time limit.
static ConstSocketRef ConnectForSynchronousCall(const IPAddressAndPort & target, uint64 timeoutPeriod, uint64 & retRemaining)
{
   const uint64 startTime = GetRunTime64();
   ConstSocketRef sock = Connect(target, nullptr, nullptr, true, timeoutPeriod);
   if (timeoutPeriod == TIME_FOREVER) retRemaining = TIME_FOREVER;
   else
   {
      const uint64 elapsed = GetRunTime64() - startTime;
      retRemaining = (elapsed >= timeoutPeriod) ? 0 : (timeoutPeriod - elapsed);
   }
   return sock;
}

MessageRef MessageIOGateway :: ExecuteSynchronousMessageRPCCall(const Message & requestMessage, const IPAddressAndPort & targetIAP, uint64 timeoutPeriod)
{
   uint64 remaining;
   ConstSocketRef sock = ConnectForSynchronousCall(targetIAP, timeoutPeriod, remaining);
   if (!sock) return MessageRef();

   DataIORef tempIO(new (std::nothrow) TCPSocketDataIO(sock, false));
   if (!tempIO)
   {
      TWARN_OUT_OF_MEMORY;
      return MessageRef();
   }

   const DataIORef oldIO = GetDataIO();
   SetDataIO(tempIO);

   // The caller's own message is queued (not a copy), through a handle that
   // does not own it; whatever of it is left in the queue is taken out again
   // below, so no handle to it outlives this call.
   const MessageRef request(const_cast<Message *>(&requestMessage), false);
   MessageRef ret;
   QueueGatewayMessageReceiver replies;
   if ((AddOutgoingMessage(request).IsOK()) && (ExecuteSynchronousMessaging(&replies, remaining).IsOK()))
   {
      ret = replies.GetMessages().HasItems() ? replies.GetMessages().Head() : GetMessageFromPool();
   }
   (void) GetOutgoingMessageQueue().RemoveAllInstancesOf(request);

   SetDataIO(oldIO);
   return ret;
}

status_t MessageIOGateway :: ExecuteSynchronousMessageSend(const Message & message, const IPAddressAndPort & targetIAP, uint64 timeoutPeriod)
{
   uint64 remaining;
   ConstSocketRef sock = ConnectForSynchronousCall(targetIAP, timeoutPeriod, remaining);
   if (!sock) return B_ERROR;

   DataIORef tempIO(new (std::nothrow) TCPSocketDataIO(sock, false));
   if (!tempIO) TRETURN_OUT_OF_MEMORY;

   const DataIORef oldIO = GetDataIO();
   SetDataIO(tempIO);

   const MessageRef msg(const_cast<Message *>(&message), false);   // see ExecuteSynchronousMessageRPCCall()
   status_t ret;
   if (AddOutgoingMessage(msg).IsOK())
   {
      QueueGatewayMessageReceiver replies;   // replies are not wanted here
      _sendOnlyDepth++;
      ret = ExecuteSynchronousMessaging(&replies, remaining);
      _sendOnlyDepth--;
   }
   else ret = B_ERROR;
   (void) GetOutgoingMessageQueue().RemoveAllInstancesOf(msg);

   SetDataIO(oldIO);
   return ret;
}

status_t CountedMessageIOGateway :: AddOutgoingMessage(const MessageRef & msg)
{
   TRETURN_ON_ERROR(MessageIOGateway::AddOutgoingMessage(msg));
   const uint32 msgSize = msg ? msg->FlattenedSize() : 0;
   _outgoingByteCount = (GetOutgoingMessageQueue().GetNumItems() == 1) ? msgSize : (_outgoingByteCount + msgSize);
   return B_NO_ERROR;
}

status_t CountedMessageIOGateway :: PopNextOutgoingMessage(MessageRef & retMsg)
{
   TRETURN_ON_ERROR(MessageIOGateway::PopNextOutgoingMessage(retMsg));
   const uint32 msgSize = retMsg ? retMsg->FlattenedSize() : 0;
   _outgoingByteCount = GetOutgoingMessageQueue().IsEmpty() ? 0 : SubtractClamped(_outgoingByteCount, msgSize);
   return B_NO_ERROR;
}

void CountedMessageIOGateway :: Reset()
{
   MessageIOGateway::Reset();
   _outgoingByteCount = 0;
}

} // namespace tessel
