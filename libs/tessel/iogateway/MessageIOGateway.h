#ifndef TESSEL_IOGATEWAY_MESSAGEIOGATEWAY_H
#define TESSEL_IOGATEWAY_MESSAGEIOGATEWAY_H

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/util/IPAddress.h"

namespace tessel {

class ZLibCodec;

// Encoding words of the frame header.
enum {
   MESSAGE_STREAM_ENCODING_PLAIN   = 0x456E6330,   // "Enc0": the body is the flattened message
   MESSAGE_STREAM_ENCODING_ZLIB_1,                 // "Enc1".."Enc9": a codec block at zlib level 1..9
   MESSAGE_STREAM_ENCODING_ZLIB_2,
   MESSAGE_STREAM_ENCODING_ZLIB_3,
   MESSAGE_STREAM_ENCODING_ZLIB_4,
   MESSAGE_STREAM_ENCODING_ZLIB_5,
   MESSAGE_STREAM_ENCODING_ZLIB_6,
   MESSAGE_STREAM_ENCODING_ZLIB_7,
   MESSAGE_STREAM_ENCODING_ZLIB_8,
   MESSAGE_STREAM_ENCODING_ZLIB_9,
   MESSAGE_STREAM_ENCODING_DEFAULT = MESSAGE_STREAM_ENCODING_PLAIN
};

// Frames shorter than this (header plus plain body) are always sent plain:
// compressing them would only make them longer.
enum {MESSAGE_STREAM_MIN_COMPRESSED_FRAME_SIZE = 32};

// What-codes of the synchronous ping and its echo.
enum {
   MESSAGE_STREAM_PING_WHAT = 0x21506339,   // '!Pc9'
   MESSAGE_STREAM_PONG_WHAT = 0x21507235    // '!Pr5'
};

// Called with a message about to be framed, or just framed, or just decoded.
typedef status_t (*MessageFlattenedCallback)(const MessageRef & msg, void * userData);

// The binary framing every process of the system uses to exchange Messages.
// Each message travels as one frame: an 8-byte header (the body size as an
// int32, then the encoding word, both little-endian) followed by the body,
// the flattened message either plain or compressed into a codec block.
//
// The compressed bodies of one connection form one continuing zlib stream per
// direction (one codec per gateway and direction), so a series of similar
// messages compresses far better than independent blocks would; plain frames
// may sit between them. A change of level restarts both ends' streams.
//
// On a packet stream each datagram holds exactly one frame, and the "_rl"
// field of a message carries its destination (outgoing, not transmitted) or
// its source (incoming).
//
// One input call reads frames until the stream has no more, the byte budget is
// spent or (from the second frame on) the pulse node's suggested time slice is
// used up, so one busy connection cannot starve the others.
//
// A frame whose header is out of range (unknown encoding, negative body size,
// or a body above the maximum incoming message size) is refused before
// anything is allocated for it, and hoses a byte-stream gateway; on a packet
// stream a bad datagram is only dropped. For an accepted frame, room is made
// as its bytes arrive (a first 64 KiB, then doubling), so a header alone
// cannot make the gateway commit the memory it claims.
class MessageIOGateway : public AbstractMessageIOGateway, private CountedObject<MessageIOGateway>
{
public:
   // (outgoingEncoding) is one of MESSAGE_STREAM_ENCODING_*.
   explicit MessageIOGateway(int32 outgoingEncoding = MESSAGE_STREAM_ENCODING_DEFAULT);

   // Also deletes both codecs.
   virtual ~MessageIOGateway();

   // False when hosed; otherwise whether a frame is being written or a message is queued.
   virtual bool HasBytesToOutput() const;

   // True while bytes read ahead from the stream wait to be framed.
   virtual bool HasBufferedInput() const;

   // The base reset, then both compression streams restart and any partial
   // frame in either direction is dropped.
   virtual void Reset();

   // Queues a ping and runs synchronous messaging until its echo comes back:
   // since the peer answers in order, every reply to what was queued before
   // has then arrived (and gone to optReceiver). The echo itself is not passed
   // on. "CreateSynchronousPingMessage() failed" when no ping can be made.
   virtual status_t ExecuteSynchronousMessaging(AbstractGatewayMessageReceiver * optReceiver, uint64 timeoutPeriod = TIME_FOREVER);

   // Connects to (targetIAP) with TCP, sends (requestMessage) and returns the
   // first reply; an empty message (what-code 0) when the peer answered the
   // ping but nothing else; null on any failure or when (timeoutPeriod) runs out.
   MessageRef ExecuteSynchronousMessageRPCCall(const Message & requestMessage, const IPAddressAndPort & targetIAP, uint64 timeoutPeriod = TIME_FOREVER);

   // Connects to (targetIAP), sends (message) and returns once it has been
   // written. B_ERROR when the connection or the queueing fails; else the
   // status of the synchronous exchange.
   status_t ExecuteSynchronousMessageSend(const Message & message, const IPAddressAndPort & targetIAP, uint64 timeoutPeriod = TIME_FOREVER);

   void SetOutgoingEncoding(int32 encoding) {_outgoingEncoding = encoding;}
   int32 GetOutgoingEncoding() const {return _outgoingEncoding;}

   // The largest body a peer may send; a bigger one breaks the connection
   // before anything is allocated for it. 0xFFFFFFFF (the default) means no
   // limit. IsMaxIncomingMessageSizeSet() tells whether anyone has set it (a
   // server gives its own default only to gateways nobody has set).
   void SetMaxIncomingMessageSize(uint32 maxBytes) {_maxIncomingMessageSize = maxBytes; _maxIncomingMessageSizeSet = true;}
   uint32 GetMaxIncomingMessageSize() const {return _maxIncomingMessageSize;}
   bool IsMaxIncomingMessageSizeSet() const {return _maxIncomingMessageSizeSet;}

   // The most fields and Messages one received message may hold, and how
   // deep its Messages may nest (see MessageDecodeLimits); a message past
   // either does not decode and breaks the connection. 0xFFFFFFFF (the
   // default) leaves only the built-in nesting cap.
   void SetMaxIncomingMessageFields(uint32 maxFields) {_maxIncomingMessageFields = maxFields; _maxIncomingMessageFieldsSet = true;}
   uint32 GetMaxIncomingMessageFields() const {return _maxIncomingMessageFields;}
   bool IsMaxIncomingMessageFieldsSet() const {return _maxIncomingMessageFieldsSet;}
   void SetMaxIncomingMessageDepth(uint32 maxDepth) {_maxIncomingMessageDepth = maxDepth; _maxIncomingMessageDepthSet = true;}
   uint32 GetMaxIncomingMessageDepth() const {return _maxIncomingMessageDepth;}
   bool IsMaxIncomingMessageDepthSet() const {return _maxIncomingMessageDepthSet;}

   // The most messages one input call decodes and delivers (at least one);
   // the rest wait for the next call. 0xFFFFFFFF (the default): no limit.
   void SetMaxIncomingMessagesPerCall(uint32 maxMessages) {_maxIncomingMessagesPerCall = (maxMessages > 0) ? maxMessages : 1; _maxIncomingMessagesPerCallSet = true;}
   uint32 GetMaxIncomingMessagesPerCall() const {return _maxIncomingMessagesPerCall;}
   bool IsMaxIncomingMessagesPerCallSet() const {return _maxIncomingMessagesPerCallSet;}

   // Called before a message is framed; an error drops the message.
   void SetAboutToFlattenMessageCallback(MessageFlattenedCallback cb, void * userData) {_aboutToFlattenCallback = cb; _aboutToFlattenCallbackData = userData;}

   // Called after a message was framed; its status is ignored.
   void SetMessageFlattenedCallback(MessageFlattenedCallback cb, void * userData) {_flattenedCallback = cb; _flattenedCallbackData = userData;}

   // Called for each decoded message before delivery. On a packet stream an
   // error drops the message; on a byte stream the status is ignored.
   void SetUnflattenedMessageCallback(MessageFlattenedCallback cb, void * userData) {_unflattenedCallback = cb; _unflattenedCallbackData = userData;}

protected:
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF);
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);

   // With a send in progress (ExecuteSynchronousMessageSend()): while output is
   // queued. Otherwise: while a ping's echo is awaited.
   virtual bool IsAwaitingSynchronousReply() const;

   // Passes every message to (r) except the echo of the awaited ping, which
   // ends the wait.
   virtual void SynchronousMessageReceivedFromGateway(const MessageRef & msg, void * userData, AbstractGatewayMessageReceiver & r);

   // Builds one frame for (msg): the body plain, or compressed when the
   // outgoing encoding asks for it and the frame is at least 32 bytes. Null
   // when the message is null or no frame could be built.
   virtual ByteBufferRef FlattenHeaderAndMessage(const MessageRef & msg) const;

   // Decodes one complete frame (header included). Null, with a debug log
   // line, when the sizes disagree, the body does not expand or decode.
   virtual MessageRef UnflattenHeaderAndMessage(const ConstByteBufferRef & frame) const;

   virtual uint32 GetHeaderSize() const {return 8;}

   // The body size of the frame whose header is at (header), or -1 when the
   // encoding word is not one of ours.
   virtual int32 GetBodySize(const uint8 * header) const;

   virtual MessageRef CreateSynchronousPingMessage(uint32 syncPingID) const;
   virtual bool IsSynchronousPongMessage(const MessageRef & msg, uint32 syncPingID) const;

   // Takes the head of the outgoing queue into (retMsg). B_DATA_NOT_FOUND when empty.
   virtual status_t PopNextOutgoingMessage(MessageRef & retMsg);

   // Whether each compressed body starts a new zlib stream (false: the bodies
   // of a connection continue one stream).
   virtual bool AreOutgoingBlocksIndependent() const {return false;}

   // The frame for (msg), shared through its MessageReuseTag when it has one.
   ByteBufferRef FlattenHeaderAndMessageAux(const MessageRef & msg) const;

   // The reusable 2,048-byte buffer small frames are read into (null when no
   // buffer can be had).
   ByteBufferRef GetScratchReceiveBuffer();

   // Gives up our handle to the scratch buffer when anything else still holds
   // it, so the next frame is not read over bytes someone is using.
   void ForgetScratchReceiveBufferIfSubclassIsStillUsingIt();

   // For subclasses with framings of their own: move the next piece of the
   // send frame, or of the receive frame up to (targetSize), through the
   // stream, advancing the offset and both counters. A stream error hoses the
   // gateway. B_ERROR when fewer bytes moved than asked for (also after an
   // error), else success.
   //
   // The receive buffer need not hold (targetSize) bytes beforehand: once the
   // bytes received fill it, it doubles (up to targetSize), so the memory
   // committed to a frame follows what the peer actually sent rather than what
   // its header claimed. Failing to grow it hoses the gateway.
   status_t SendMoreData(int32 & sentBytes, uint32 & maxBytes);
   status_t ReceiveMoreData(int32 & readBytes, uint32 & maxBytes, uint32 targetSize);

   // The codec for (encoding) held in (codec): kept when its level matches,
   // else replaced by a new one. Null for an encoding without compression, or
   // when no codec can be made (logged).
   ZLibCodec * GetCodec(int32 encoding, ZLibCodec * & codec) const;

   ByteBufferRef _sendBuffer;   // the frame being written (the first of a gathered write)
   uint32 _sendBufferOffset;
   ByteBufferRef _receiveBuffer;
   uint32 _receiveBufferOffset;

private:
   int32 DoPacketOutput(uint32 maxBytes);

   // Pops the next message to send and frames it into (retFrame).
   // B_DATA_NOT_FOUND when nothing is queued; B_ERROR when it cannot be framed.
   status_t FlattenNextOutgoingFrame(ByteBufferRef & retFrame);

   // Drops (numBytes) written bytes from the front of the pending frames.
   void ConsumeSentBytes(uint32 numBytes);

   // Up to (want) bytes of the stream into (dest): first those read ahead,
   // then from the stream, reading ahead by as much as (budget) allows. The
   // count moved (short when the stream has no more now), -1 on error.
   int32 ReadStream(uint8 * dest, uint32 want, uint32 budget);

   int32 DoPacketInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes);

   // Unflattens (msg) from a frame's (plain or expanded) body; logs the reason
   // when the bytes do not decode.
   bool UnflattenBody(Message & msg, const uint8 * bytes, uint32 numBytes) const;

   // Makes the receive buffer larger (twice its size, at most (targetSize)),
   // keeping the bytes received so far; a buffer others also hold (the
   // scratch buffer, say) is left to them and replaced by a new one.
   status_t GrowReceiveBuffer(uint32 targetSize);

   void DeliverMessage(AbstractGatewayMessageReceiver & receiver, const MessageRef & msg);

   IPAddressAndPort _nextPacketDest;
   Queue<ByteBufferRef> _gatheredFrames;   // framed after _sendBuffer, for the same write
   uint32 _gatheredBytes;
   ByteBufferRef _readAhead;
   uint32 _readAheadStart;
   uint32 _readAheadEnd;
   ByteBufferRef _scratchReceiveBuffer;
   uint32 _receiveFrameSize;   // header plus body of the frame being received, once its header is in
   uint32 _maxIncomingMessageSize;
   uint32 _maxIncomingMessageFields;
   uint32 _maxIncomingMessageDepth;
   uint32 _maxIncomingMessagesPerCall;
   bool _maxIncomingMessageSizeSet;
   bool _maxIncomingMessageFieldsSet;
   bool _maxIncomingMessageDepthSet;
   bool _maxIncomingMessagesPerCallSet;
   int32 _outgoingEncoding;

   MessageFlattenedCallback _aboutToFlattenCallback;
   void * _aboutToFlattenCallbackData;
   MessageFlattenedCallback _flattenedCallback;
   void * _flattenedCallbackData;
   MessageFlattenedCallback _unflattenedCallback;
   void * _unflattenedCallbackData;

   Message _scratchPacketMessage;   // holds an outgoing message's "_rl" while it is framed

   mutable ZLibCodec * _sendCodec;
   mutable ZLibCodec * _recvCodec;

   // Set when the next compressed body must start a new zlib stream: after
   // this gateway sent a compressed frame it did not build itself (a shared
   // frame of a MessageReuseTag), its peer's decompressor has left our stream.
   mutable bool _nextBlockIndependent;

   uint32 _sendOnlyDepth;      // above 0 while ExecuteSynchronousMessageSend() runs
   int32 _syncPingCounter;
   int32 _pendingSyncPingID;   // -1 when no ping is awaited
};

typedef Ref<MessageIOGateway> MessageIOGatewayRef;

// A MessageIOGateway that keeps the total flattened size of its queued
// messages, for callers that ration what they queue.
class CountedMessageIOGateway : public MessageIOGateway
{
public:
   explicit CountedMessageIOGateway(int32 outgoingEncoding = MESSAGE_STREAM_ENCODING_DEFAULT) : MessageIOGateway(outgoingEncoding), _outgoingByteCount(0) {/* empty */}

   virtual status_t AddOutgoingMessage(const MessageRef & msg);
   virtual void Reset();

   // The sum of the flattened sizes of the queued messages.
   uint32 GetOutgoingByteCount() const {return _outgoingByteCount;}

protected:
   virtual status_t PopNextOutgoingMessage(MessageRef & retMsg);

private:
   uint32 _outgoingByteCount;
};

typedef Ref<CountedMessageIOGateway> CountedMessageIOGatewayRef;

} // namespace tessel

#endif
