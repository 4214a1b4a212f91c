#ifndef TESSEL_IOGATEWAY_RAWDATAMESSAGEIOGATEWAY_H
#define TESSEL_IOGATEWAY_RAWDATAMESSAGEIOGATEWAY_H

#include "tessel/iogateway/AbstractMessageIOGateway.h"

namespace tessel {

// What-code and field names of the raw-data Messages.
enum {PR_COMMAND_RAW_DATA = 0x72646463};   // 'rddc'
#define PR_NAME_DATA_CHUNKS "rd"

// The gateway for links whose bytes are not Tessel Messages (module and
// control-surface sockets, tunnels, MIDI ports). It frames nothing: bytes
// read become "rddc" Messages carrying them as raw items of "rd", and every
// "rd" item of an outgoing Message is written out as it is.
//
// Input runs in one of three modes. On a packet stream every datagram
// becomes one Message (its source in "_rl"); the datagram buffer itself is
// the item, so nothing is copied. With a minimum chunk size, bytes are read
// straight into the Message being filled and it is delivered when it holds
// exactly that many. Otherwise each read (at most min(maximum chunk, 8192)
// bytes, through a reused buffer) is delivered as it comes.
//
// On a packet stream each item goes out as one datagram, to "_rl" when the
// Message has one. An item larger than the stream's packet limit is refused
// with -1 and a log line rather than being cut short; an empty item is
// skipped. Subclasses transform outgoing Messages by overriding
// PopNextOutgoingMessage().
class RawDataMessageIOGateway : public AbstractMessageIOGateway, private CountedObject<RawDataMessageIOGateway>
{
public:
   RawDataMessageIOGateway(uint32 minChunkSize = 0, uint32 maxChunkSize = 0xFFFFFFFF);
   virtual ~RawDataMessageIOGateway();

   virtual bool HasBytesToOutput() const;
   // Empties the outgoing queue and drops the Messages in progress.
   virtual void Reset();

protected:
   // Writes the items of queued Messages; -1 on an I/O failure.
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF);
   // Reads and delivers as described above; -1 on an I/O failure.
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);
   // The one place where output takes its next Message (null when none).
   virtual MessageRef PopNextOutgoingMessage();

private:
   MessageRef _outMessage;
   const uint8 * _outItemData;
   int32 _outItemLength;
   int32 _outItemIndex;
   int32 _outItemOffset;

   MessageRef _chunkMessage;
   uint8 * _chunkData;
   uint32 _chunkLength;
   uint32 _chunkOffset;

   uint8 * _readBuffer;
   uint32 _readBufferSize;
   bool _readBufferMade;

   uint32 _minChunkBytes;
   uint32 _maxChunkBytes;
};

typedef Ref<RawDataMessageIOGateway> RawDataMessageIOGatewayRef;

// A raw-data gateway that keeps count of the raw bytes waiting in its
// outgoing queue (not counting the Message being written), so that a sender
// can stop reading its source while the link is behind.
class CountedRawDataMessageIOGateway : public RawDataMessageIOGateway, private CountedObject<CountedRawDataMessageIOGateway>
{
public:
   CountedRawDataMessageIOGateway(uint32 minChunkSize = 0, uint32 maxChunkSize = 0xFFFFFFFF);

   // B_BAD_OBJECT in the failed state, B_OUT_OF_MEMORY; else queued and counted.
   virtual status_t AddOutgoingMessage(const MessageRef & msg);
   virtual void Reset();

   uint32 GetQueuedRawByteCount() const {return _queuedRawBytes;}

   // The byte sizes of every "rd" item of (msg) added up (0 for null).
   static uint32 GetNumRawBytesInMessage(const MessageRef & msg);

protected:
   virtual MessageRef PopNextOutgoingMessage();

private:
   uint32 _queuedRawBytes;
};

} // namespace tessel

#endif
