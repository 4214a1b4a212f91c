#ifndef TESSEL_IOGATEWAY_ABSTRACTMESSAGEIOGATEWAY_H
#define TESSEL_IOGATEWAY_ABSTRACTMESSAGEIOGATEWAY_H

#include <typeinfo>

#include "tessel/dataio/PacketDataIO.h"
#include "tessel/iogateway/AbstractGatewayMessageReceiver.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/PulseNode.h"

namespace tessel {

class Mutex;

// The refusal of a message that would take an outgoing queue past its limit.
constexpr status_t B_OUTGOING_QUEUE_LIMIT("Outgoing Queue Limit");

// Turns a byte stream (or a packet stream) into a stream of Messages and back.
// Every session owns one gateway; the event loop asks HasBytesToOutput(), calls
// DoOutput() when the stream is writable and DoInput() when it is readable, and
// the gateway hands each decoded message to a receiver. Messages to send wait
// in the outgoing queue, head first.
//
// A gateway that meets a fatal stream or format error becomes hosed: it takes
// no more output and both input and output return -1 until Reset(); its owner
// then treats the connection as broken. Subclasses define the framing.
//
// A gateway is also a receiver (messages handed to it are queued for sending)
// and a pulse node (its session puts it in the pulse tree, so it can ask for
// timed callbacks, and its input loop honours the node's suggested time slice).
// One thread drives a gateway at a time; nothing in it is locked.
class AbstractMessageIOGateway : public RefCountable, public AbstractGatewayMessageReceiver, public PulseNode, private NotCopyable, private CountedObject<AbstractMessageIOGateway>
{
public:
   AbstractMessageIOGateway();

   // Releases the queue and the stream.
   virtual ~AbstractMessageIOGateway();

   // Appends (msg) to the outgoing queue. B_BAD_OBJECT when hosed,
   // B_OUT_OF_MEMORY when the queue cannot grow, B_OUTGOING_QUEUE_LIMIT when it
   // would take the queue past its byte limit (see below); the message is
   // then not queued.
   virtual status_t AddOutgoingMessage(const MessageRef & msg);

   // Whether the gateway wants its stream read now. The base: always.
   virtual bool IsReadyForInput() const {return true;}

   // True while the gateway has something to write: the event loop then waits
   // for the stream to become writable.
   virtual bool HasBytesToOutput() const = 0;

   // True while the gateway holds input it has read from the stream but not
   // yet decoded (it reads ahead): the event loop then calls DoInput() again
   // without waiting for the stream to become readable. The default: false.
   virtual bool HasBufferedInput() const {return false;}

   // The stream's stall limit (microseconds); no limit without a stream.
   virtual uint64 GetOutputStallLimit() const;

   // Shuts the stream down, if one is set.
   virtual void Shutdown();

   // Empties the outgoing queue and clears the hosed state.
   virtual void Reset();

   // Flushes the stream, if one is set.
   virtual void FlushOutput();

   // Makes (ref) the stream (null: none). A packet stream switches the
   // gateway to one frame per packet. The outgoing queue is kept.
   virtual void SetDataIO(const DataIORef & ref);

   // Runs input and output on the calling thread until IsAwaitingSynchronousReply()
   // turns false or (timeoutPeriod) microseconds (TIME_FOREVER: no limit) have
   // passed. Messages that arrive meanwhile go to (optReceiver) through the
   // Synchronous...() operations; without a receiver nothing is read.
   // B_BAD_OBJECT without a stream whose select sockets both hold descriptors;
   // B_TIMED_OUT when the time ran out; B_IO_ERROR when the stream failed while
   // a reply was still awaited.
   virtual status_t ExecuteSynchronousMessaging(AbstractGatewayMessageReceiver * optReceiver, uint64 timeoutPeriod = TIME_FOREVER);

   // Queues (msg) for sending (the status is dropped): a gateway can be the
   // receiver of another gateway.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) {(void) userData; (void) AddOutgoingMessage(msg);}

   // Writes at most (maxBytes) bytes of queued output (0xFFFFFFFF: no limit).
   // Returns the number written (0 when nothing could be written now) or -1
   // when the gateway is hosed or the stream failed. When it wrote the last
   // queued bytes and flush-on-empty is set, the stream is flushed.
   int32 DoOutput(uint32 maxBytes = 0xFFFFFFFF);

   // Reads at most (maxBytes) bytes and delivers every message completed to
   // (receiver), as one batch. Returns the number of bytes read or -1 on a
   // fatal error.
   int32 DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);

   // Whether the stream is flushed each time the outgoing queue has just been
   // emptied (true by default). Gateways that send many small messages in a
   // burst may turn it off and flush themselves.
   void SetFlushOnEmpty(bool flush) {_flushOnEmpty = flush;}
   bool GetFlushOnEmpty() const {return _flushOnEmpty;}

   // Whether messages read from a packet stream get the "_rl" field holding
   // the packet's source (true by default).
   void SetTagPacketSources(bool tag) {_tagPacketSources = tag;}
   bool GetTagPacketSources() const {return _tagPacketSources;}

   const DataIORef & GetDataIO() const {return _ioRef;}

   // The stream as a packet stream, or null for a byte stream (or none).
   PacketDataIO * GetPacketDataIO() const {return _packetIO;}

   // The packet stream's packet size limit, or 0 for a byte stream.
   uint32 GetMaximumPacketSize() const {return _packetSizeLimit;}

   Queue<MessageRef> & GetOutgoingMessageQueue() {return _outgoingMessages;}
   const Queue<MessageRef> & GetOutgoingMessageQueue() const {return _outgoingMessages;}

   bool IsHosed() const {return _hosed;}
   void SetHosed() {_hosed = true;}

   // The most bytes (by the messages' flattened sizes) the outgoing queue may
   // hold; 0xFFFFFFFF (the default) means no limit. A message that would take
   // the queue past it is refused, and from then on the queue counts as over
   // its limit (its owner then ends the connection: a peer that does not read
   // what it is sent cannot keep up). A queue of exactly the limit is kept.
   //
   // Sizes are only added up once the queue has backed up: the stream took
   // less than it was offered or could take nothing (OutgoingQueueBackedUp()),
   // or OUTGOING_QUEUE_COUNTING_THRESHOLD messages wait. A peer that keeps up costs no counting at all; the count stops
   // again once everything queued has been written.
   enum {OUTGOING_QUEUE_COUNTING_THRESHOLD = 64};
   void SetMaxOutgoingQueueBytes(uint32 maxBytes) {_maxOutgoingQueueBytes = maxBytes; _maxOutgoingQueueBytesSet = true;}
   uint32 GetMaxOutgoingQueueBytes() const {return _maxOutgoingQueueBytes;}
   bool IsMaxOutgoingQueueBytesSet() const {return _maxOutgoingQueueBytesSet;}
   bool IsOutgoingQueueOverLimit() const {return _outgoingQueueOverLimit;}

   // Called by the framing when the stream took less than it was offered,
   // and by the event loop when output waits on a stream that cannot take
   // more: the queue may now grow, so its size is watched from here on.
   void OutgoingQueueBackedUp();

   // The flattened size of every message in the outgoing queue, counted now.
   uint64 CountOutgoingQueueBytes() const;

   // How long (microseconds) a frame may take to arrive once its first byte
   // has; TIME_FOREVER (the default) means no limit. The gateway only notes
   // since when a frame has been incomplete; its owner enforces the limit.
   void SetIncompleteInputTimeLimit(uint64 micros) {_incompleteInputTimeLimit = micros; _incompleteInputTimeLimitSet = true;}
   uint64 GetIncompleteInputTimeLimit() const {return _incompleteInputTimeLimit;}
   bool IsIncompleteInputTimeLimitSet() const {return _incompleteInputTimeLimitSet;}

   // The time (GetRunTime64()) since which a received frame has been
   // incomplete, or 0 when none is.
   uint64 GetIncompleteInputSince() const {return _incompleteInputSince;}

protected:
   // For the framing: notes that a frame is incomplete (at the end of an
   // input call) or that none is. The first time of a frame is kept.
   void SetInputFrameIncomplete(bool incomplete);

   // For a framing that takes messages off the queue itself: keeps the byte
   // count of the queue in step.
   void OutgoingMessageRemoved(const MessageRef & msg);

   // For the framing: everything queued has been written; the queue's size
   // is no longer watched.
   void OutgoingQueueCaughtUp();

   // The framing's output step: see DoOutput().
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF) = 0;

   // The framing's input step: reads at most (maxBytes) bytes and passes every
   // completed message to receiver.CallMessageReceivedFromGateway(). Returns
   // the bytes read, or -1 on a fatal error.
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF) = 0;

   // Whether synchronous messaging must go on. The base: while output is queued.
   virtual bool IsAwaitingSynchronousReply() const {return HasBytesToOutput();}

   // True when the pulse node's suggested time slice for this pass is used up.
   bool IsTimeSliceUsedUp() const;

   // The paths by which messages arriving during ExecuteSynchronousMessaging()
   // reach the caller's receiver. A subclass overrides them to take its own
   // replies out of the stream.
   virtual void SynchronousMessageReceivedFromGateway(const MessageRef & msg, void * userData, AbstractGatewayMessageReceiver & r) {r.MessageReceivedFromGateway(msg, userData);}
   virtual void SynchronousAfterMessageReceivedFromGateway(const MessageRef & msg, void * userData, AbstractGatewayMessageReceiver & r) {r.AfterMessageReceivedFromGateway(msg, userData);}
   virtual void SynchronousBeginMessageReceivedFromGatewayBatch(AbstractGatewayMessageReceiver & r) {r.BeginMessageReceivedFromGatewayBatch();}
   virtual void SynchronousEndMessageReceivedFromGatewayBatch(AbstractGatewayMessageReceiver & r) {r.EndMessageReceivedFromGatewayBatch();}

private:
   friend class ScratchProxyReceiver;

   Queue<MessageRef> _outgoingMessages;
   DataIORef _ioRef;
   PacketDataIO * _packetIO;   // _ioRef's object viewed as a packet stream, or null
   uint32 _packetSizeLimit;
   bool _hosed;
   bool _flushOnEmpty;
   bool _tagPacketSources;
   uint32 _maxOutgoingQueueBytes;
   bool _maxOutgoingQueueBytesSet;
   bool _outgoingQueueOverLimit;
   bool _countingOutgoingQueue;  // whether _outgoingQueueBytes is kept (the queue has backed up)
   uint64 _outgoingQueueBytes;   // may count more than is queued (messages taken off elsewhere); recounted before it refuses
   uint64 _incompleteInputTimeLimit;
   bool _incompleteInputTimeLimitSet;
   uint64 _incompleteInputSince;
};

typedef Ref<AbstractMessageIOGateway> AbstractMessageIOGatewayRef;

// Used only inside synchronous messaging: receives what the gateway decodes
// and passes it on through the gateway's Synchronous...() operations, so the
// gateway can intercept its own replies before the real receiver sees them.
class ScratchProxyReceiver : public AbstractGatewayMessageReceiver
{
public:
   ScratchProxyReceiver(AbstractMessageIOGateway * gw, AbstractGatewayMessageReceiver * r) : _gw(gw), _r(r) {/* empty */}

   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) {_gw->SynchronousMessageReceivedFromGateway(msg, userData, *_r);}
   virtual void AfterMessageReceivedFromGateway(const MessageRef & msg, void * userData) {_gw->SynchronousAfterMessageReceivedFromGateway(msg, userData, *_r);}
   virtual void BeginMessageReceivedFromGatewayBatch() {_gw->SynchronousBeginMessageReceivedFromGatewayBatch(*_r);}
   virtual void EndMessageReceivedFromGatewayBatch() {_gw->SynchronousEndMessageReceivedFromGatewayBatch(*_r);}

private:
   AbstractMessageIOGateway * _gw;
   AbstractGatewayMessageReceiver * _r;
};

// Attached to a message (as the tag field "_mrutag") that is about to go out
// through many gateways: the first gateway that frames the message stores the
// frame here and every later one sends the very same bytes, so the message is
// flattened and compressed once however many peers receive it. Tags are never
// flattened, so this stays inside the process.
class MessageReuseTag : public RefCountable
{
public:
   MessageReuseTag() {/* empty */}

   // The frame, null until the first gateway has framed the message, and the
   // kind of gateway that framed it: another kind frames the message itself.
   // Read and written only with GetMessageReuseTagMutex() held.
   ByteBufferRef _frame;
   const std::type_info * _framerType = nullptr;
};

// The name of the tag field that holds a MessageReuseTag.
#define PR_NAME_MESSAGE_REUSE_TAG "_mrutag"

// The name of the field that carries a packet's source or destination
// (a flattened IPAddressAndPort of type B_IPADDRESSANDPORT_TYPE).
#define PR_NAME_PACKET_REMOTE_LOCATION "_rl"

// The recursive lock that guards the frame of every MessageReuseTag. Gateways
// take it (with a MutexGuard) unless the process runs in single-thread mode.
Mutex & GetMessageReuseTagMutex();

// Prepares (msg), about to be added to several gateways, so that it is framed
// only once. The message must not change after that. B_BAD_ARGUMENT for a
// null reference; success at once when it is prepared already.
status_t OptimizeMessageForTransmissionToMultipleGateways(const MessageRef & msg);

// True when (msg) is not null and carries the "_mrutag" tag field.
bool IsMessageOptimizedForTransmissionToMultipleGateways(const MessageRef & msg);

// Reads the "_rl" field of (msg) into (ret). An error when there is none or it
// does not hold a flattened address.
status_t GetPacketRemoteLocation(const Message & msg, IPAddressAndPort & ret);

// Sets the "_rl" field of (msg) to (loc), replacing any there is.
status_t SetPacketRemoteLocation(Message & msg, const IPAddressAndPort & loc);

} // namespace tessel

#endif
