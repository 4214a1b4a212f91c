#ifndef TESSEL_IOGATEWAY_SLIPFRAMEDDATAMESSAGEIOGATEWAY_H
#define TESSEL_IOGATEWAY_SLIPFRAMEDDATAMESSAGEIOGATEWAY_H

#include "tessel/iogateway/RawDataMessageIOGateway.h"

namespace tessel {

// SLIP framing (RFC 1055) over the raw-data gateway: each outgoing "rd" item
// is sent as END, the item with END and ESC escaped, END; each frame received
// becomes one "rd" item of an "rddc" Message. Frames completed during one
// input call arrive together as one Message, in order; empty frames (END END)
// are ignored, a partial frame carries over to the next call, and Reset()
// discards it.
//
// A received frame longer than the frame limit (64 KiB unless set) is a
// protocol error: the bytes so far are dropped, the rest up to the next END
// is skipped and the input call reports -1, so the session ends instead of
// buffering without bound.
class SLIPFramedDataMessageIOGateway : public RawDataMessageIOGateway, private CountedObject<SLIPFramedDataMessageIOGateway>
{
public:
   enum {
      SLIP_END     = 0xC0,
      SLIP_ESC     = 0xDB,
      SLIP_ESC_END = 0xDC,
      SLIP_ESC_ESC = 0xDD,
      SLIP_DEFAULT_MAX_FRAME_BYTES = 65536
   };

   SLIPFramedDataMessageIOGateway();

   // Empties the outgoing queue and forgets the partial frame and the escape
   // state. A Message whose writing has begun goes on being written.
   virtual void Reset();

   // Largest decoded frame accepted, in bytes.
   void SetMaxFrameBytes(uint32 maxBytes) {_maxFrameBytes = maxBytes;}
   uint32 GetMaxFrameBytes() const {return _maxFrameBytes;}

   // The receiver side that the raw input delivers to: decodes the bytes.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData);

protected:
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);
   // The next queued Message with every "rd" item replaced by its frame.
   virtual MessageRef PopNextOutgoingMessage();

private:
   void AddPendingByte(uint8 b);
   void FinishFrame(uint32 whatCode);

   ByteBufferRef _pendingBuffer;
   MessageRef _pendingMessage;
   bool _lastByteWasEscape;
   bool _overflowed;     // skipping the rest of an oversized frame
   bool _sawOverflow;    // an oversized frame was met during this input call
   uint32 _maxFrameBytes;
};

typedef Ref<SLIPFramedDataMessageIOGateway> SLIPFramedDataMessageIOGatewayRef;

} // namespace tessel

#endif
