#ifndef TESSEL_IOGATEWAY_ABSTRACTGATEWAYMESSAGERECEIVER_H
#define TESSEL_IOGATEWAY_ABSTRACTGATEWAYMESSAGERECEIVER_H

#include "tessel/message/Message.h"
#include "tessel/util/Queue.h"

namespace tessel {

// The receiving side of a gateway: whatever a gateway decodes is handed to one
// of these (a session, a queue, or another gateway, which then sends it).
//
// Messages arrive in batches: all messages decoded during one input call (or
// during nested input calls on the same receiver) form one batch, opened by
// BeginMessageReceivedFromGatewayBatch() before the first of them and closed
// by EndMessageReceivedFromGatewayBatch() when the outermost call returns. A
// receiver that has work to do once per batch (a flush, a redraw) does it there.
class AbstractGatewayMessageReceiver
{
public:
   AbstractGatewayMessageReceiver() : _inBatch(false), _inputDepth(0) {/* empty */}
   virtual ~AbstractGatewayMessageReceiver() {/* empty */}

   // Called by a gateway for each message it decoded. (userData) is null for
   // every gateway of the system.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) = 0;

   // Called right after MessageReceivedFromGateway(), with the same arguments.
   virtual void AfterMessageReceivedFromGateway(const MessageRef & msg, void * userData) {(void) msg; (void) userData;}

   // Called before the first message of a batch.
   virtual void BeginMessageReceivedFromGatewayBatch() {/* empty */}

   // Called when the input call that opened the batch has returned.
   virtual void EndMessageReceivedFromGatewayBatch() {/* empty */}

   // Called by a gateway for each decoded message: opens the batch if an input
   // call is running and none is open yet, then delivers the message and calls
   // AfterMessageReceivedFromGateway().
   void CallMessageReceivedFromGateway(const MessageRef & msg, void * userData = nullptr)
   {
      if ((_inputDepth > 0) && (!_inBatch))
      {
         _inBatch = true;
         BeginMessageReceivedFromGatewayBatch();
      }
      MessageReceivedFromGateway(msg, userData);
      AfterMessageReceivedFromGateway(msg, userData);
   }

   // Bracket every input call made for this receiver (gateways and sessions
   // call these around DoInputImplementation()). The end of the outermost call
   // closes an open batch.
   void InputCallBegins() {_inputDepth++;}
   void InputCallEnds()
   {
      if ((_inputDepth > 0) && (--_inputDepth == 0) && (_inBatch))
      {
         _inBatch = false;   // cleared first, so input started from the callback opens a new batch
         EndMessageReceivedFromGatewayBatch();
      }
   }

   bool IsInBatch() const {return _inBatch;}
   uint32 GetInputDepth() const {return _inputDepth;}

private:
   bool _inBatch;
   uint32 _inputDepth;
};

// A receiver that keeps every message it is given, in order, for its owner to
// read afterwards (the synchronous calls collect replies in one). The first
// three messages need no heap allocation.
class QueueGatewayMessageReceiver : public AbstractGatewayMessageReceiver
{
public:
   QueueGatewayMessageReceiver() {/* empty */}

   // Appends (msg); a queue that cannot grow drops it.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) {(void) userData; (void) _messageQueue.AddTail(msg);}

   Queue<MessageRef> & GetMessages() {return _messageQueue;}
   const Queue<MessageRef> & GetMessages() const {return _messageQueue;}

private:
   Queue<MessageRef> _messageQueue;
};

} // namespace tessel

#endif
