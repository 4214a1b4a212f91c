#include <new>

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/system/Mutex.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

namespace tessel {

AbstractMessageIOGateway :: AbstractMessageIOGateway()
   : _packetIO(nullptr)
   , _packetSizeLimit(0)
   , _hosed(false)
   , _flushOnEmpty(true)
   , _tagPacketSources(true)
   , _maxOutgoingQueueBytes(0xFFFFFFFF)
   , _maxOutgoingQueueBytesSet(false)
   , _outgoingQueueOverLimit(false)
   , _countingOutgoingQueue(false)
   , _outgoingQueueBytes(0)
   , _incompleteInputTimeLimit(TIME_FOREVER)
   , _incompleteInputTimeLimitSet(false)
   , _incompleteInputSince(0)
{
   // empty
}

AbstractMessageIOGateway :: ~AbstractMessageIOGateway()
{
   // empty
}

status_t AbstractMessageIOGateway :: AddOutgoingMessage(const MessageRef & msg)
{
   if (_hosed) return B_BAD_OBJECT;
   if (_maxOutgoingQueueBytes != 0xFFFFFFFF)
   {
      if (_outgoingQueueOverLimit) return B_OUTGOING_QUEUE_LIMIT;
      if ((!_countingOutgoingQueue) && (_outgoingMessages.GetNumItems() >= OUTGOING_QUEUE_COUNTING_THRESHOLD)) OutgoingQueueBackedUp();
      if (_countingOutgoingQueue)
      {
         const uint64 size = msg ? msg->FlattenedSize() : 0;
         if (_outgoingQueueBytes + size > _maxOutgoingQueueBytes)
         {
            _outgoingQueueBytes = CountOutgoingQueueBytes();   // the running count may be stale
            if (_outgoingQueueBytes + size > _maxOutgoingQueueBytes)
            {
               _outgoingQueueOverLimit = true;
               return B_OUTGOING_QUEUE_LIMIT;
            }
         }
         if (_outgoingMessages.AddTail(msg) == nullptr) return B_OUT_OF_MEMORY;
         _outgoingQueueBytes += size;
         return B_NO_ERROR;
      }
   }
   return _outgoingMessages.AddTail(msg) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

void AbstractMessageIOGateway :: SetInputFrameIncomplete(bool incomplete)
{
   if (!incomplete) _incompleteInputSince = 0;
   else if (_incompleteInputSince == 0) _incompleteInputSince = GetRunTime64();
}

uint64 AbstractMessageIOGateway :: CountOutgoingQueueBytes() const
{
   uint64 ret = 0;
   for (uint32 i = 0; i < _outgoingMessages.GetNumItems(); i++)
   {
      const Message * m = _outgoingMessages[i].GetObjectPointer();
      if (m) ret += m->FlattenedSize();
   }
   return ret;
}

void AbstractMessageIOGateway :: OutgoingMessageRemoved(const MessageRef & msg)
{
   if (!_countingOutgoingQueue) return;
   if (_outgoingMessages.IsEmpty()) _outgoingQueueBytes = 0;
   else if (msg)
   {
      const uint64 size = msg->FlattenedSize();
      _outgoingQueueBytes = (size >= _outgoingQueueBytes) ? 0 : (_outgoingQueueBytes - size);
   }
}

void AbstractMessageIOGateway :: OutgoingQueueCaughtUp()
{
   _countingOutgoingQueue = false;
   _outgoingQueueBytes = 0;
}

void AbstractMessageIOGateway :: OutgoingQueueBackedUp()
{
   if ((_countingOutgoingQueue) || (_maxOutgoingQueueBytes == 0xFFFFFFFF)) return;
   _countingOutgoingQueue = true;
   _outgoingQueueBytes = CountOutgoingQueueBytes();
   if (_outgoingQueueBytes > _maxOutgoingQueueBytes) _outgoingQueueOverLimit = true;
}

uint64 AbstractMessageIOGateway :: GetOutputStallLimit() const
{
   return _ioRef ? _ioRef->GetOutputStallLimit() : TIME_FOREVER;
}

void AbstractMessageIOGateway :: Shutdown()
{
   if (_ioRef) _ioRef->Shutdown();
}

void AbstractMessageIOGateway :: Reset()
{
   _outgoingMessages.Clear();
   _hosed = false;
   _outgoingQueueOverLimit = false;
   _countingOutgoingQueue = false;
   _outgoingQueueBytes = 0;
   _incompleteInputSince = 0;
}

void AbstractMessageIOGateway :: FlushOutput()
{
   if (_ioRef) _ioRef->FlushOutput();
}

void AbstractMessageIOGateway :: SetDataIO(const DataIORef & ref)
{
   _ioRef = ref;
   _packetIO = dynamic_cast<PacketDataIO *>(ref.GetObjectPointer());
   _packetSizeLimit = _packetIO ? _packetIO->GetPacketSizeLimit() : 0;
}

int32 AbstractMessageIOGateway :: DoOutput(uint32 maxBytes)
{
   const int32 ret = DoOutputImplementation(maxBytes);
   if ((ret > 0) && (_flushOnEmpty) && (!HasBytesToOutput())) FlushOutput();
   return ret;
}

int32 AbstractMessageIOGateway :: DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   receiver.InputCallBegins();
   const int32 ret = DoInputImplementation(receiver, maxBytes);
   receiver.InputCallEnds();
   return ret;
}

status_t AbstractMessageIOGateway :: ExecuteSynchronousMessaging(AbstractGatewayMessageReceiver * optReceiver, uint64 timeoutPeriod)
{
   if (!_ioRef) return B_BAD_OBJECT;
   const int readFD  = GetFileDescriptorOf(_ioRef->GetReadSelectSocket());
   const int writeFD = GetFileDescriptorOf(_ioRef->GetWriteSelectSocket());
   if ((readFD < 0) || (writeFD < 0)) return B_BAD_OBJECT;

   ScratchProxyReceiver scratchReceiver(this, optReceiver);
   const uint64 startTime = GetRunTime64();
   const uint64 endTime   = (timeoutPeriod > TIME_FOREVER - startTime) ? TIME_FOREVER : (startTime + timeoutPeriod);

   SocketMultiplexer multiplexer;
   while (true)
   {
      if (!IsAwaitingSynchronousReply()) return B_NO_ERROR;
      if (GetRunTime64() >= endTime) return B_TIMED_OUT;

      if ((optReceiver) && (multiplexer.AddReadSocket(readFD).IsError())) break;
      const bool wantsOutput = HasBytesToOutput();
      if ((wantsOutput) && (multiplexer.AddWriteSocket(writeFD).IsError())) break;
      const bool buffered = ((optReceiver) && (HasBufferedInput()));
      if (multiplexer.WaitForEvents(buffered ? 0 : endTime) < 0) break;

      if ((wantsOutput) && (multiplexer.IsWriteReady(writeFD)))
      {
         const int32 wrote = DoOutputImplementation();
         if (wrote < 0) break;
         if ((wrote > 0) && (_flushOnEmpty) && (!HasBytesToOutput())) FlushOutput();
      }

      if ((optReceiver) && ((buffered) || (multiplexer.IsReadReady(readFD))))
      {
         scratchReceiver.InputCallBegins();
         const int32 readBytes = DoInputImplementation(scratchReceiver);
         scratchReceiver.InputCallEnds();
         if (readBytes < 0) break;
      }
   }
   return IsAwaitingSynchronousReply() ? B_IO_ERROR : B_NO_ERROR;
}

bool AbstractMessageIOGateway :: IsTimeSliceUsedUp() const
{
   if (!IsSuggestedMaximumTimeSliceSet()) return false;
   const uint64 slice = GetSuggestedMaximumTimeSlice();
   const uint64 start = GetCycleStartTime();
   return (slice <= TIME_FOREVER - start) && (GetRunTime64() >= start + slice);
}

Mutex & GetMessageReuseTagMutex()
{
   // Never destroyed: gateways in other threads may still frame while statics go away.
   static Mutex * _tagMutex = new Mutex;
   return *_tagMutex;
}

bool IsMessageOptimizedForTransmissionToMultipleGateways(const MessageRef & msg)
{
   return (msg) && (msg->GetMessageField(PR_NAME_MESSAGE_REUSE_TAG, B_TAG_TYPE) != nullptr);
}

status_t OptimizeMessageForTransmissionToMultipleGateways(const MessageRef & msg)
{
   if (!msg) return B_BAD_ARGUMENT;
   if (IsMessageOptimizedForTransmissionToMultipleGateways(msg)) return B_NO_ERROR;

   MessageReuseTag * tag = new (std::nothrow) MessageReuseTag;
   if (tag == nullptr) TRETURN_OUT_OF_MEMORY;
   return msg->AddTag(PR_NAME_MESSAGE_REUSE_TAG, Ref<RefCountable>(tag));
}

status_t GetPacketRemoteLocation(const Message & msg, IPAddressAndPort & ret)
{
   const void * data;
   uint32 numBytes;
   TRETURN_ON_ERROR(msg.FindData(PR_NAME_PACKET_REMOTE_LOCATION, B_IPADDRESSANDPORT_TYPE, 0, &data, &numBytes));
   return ret.Unflatten(static_cast<const uint8 *>(data), numBytes);
}

status_t SetPacketRemoteLocation(Message & msg, const IPAddressAndPort & loc)
{
   uint8 flat[IPAddressAndPort::FLATTENED_SIZE];
   loc.Flatten(flat);
   (void) msg.RemoveName(PR_NAME_PACKET_REMOTE_LOCATION);
   return msg.AddData(PR_NAME_PACKET_REMOTE_LOCATION, B_IPADDRESSANDPORT_TYPE, flat, sizeof(flat));
}

} // namespace tessel
