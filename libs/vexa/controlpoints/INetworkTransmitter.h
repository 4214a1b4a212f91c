#ifndef VEXA_CONTROLPOINTS_INETWORKTRANSMITTER_H
#define VEXA_CONTROLPOINTS_INETWORKTRANSMITTER_H

#include "tessel/message/Message.h"
#include "tessel/util/String.h"

namespace vexa {

class IControlPointAddressSet;
class IControlPointValueSet;

// The owner of a message link, as a network gateway sees it: a window's link
// to its helper daemon or to the subscription server, a daemon's client
// session. (context) is the value the gateway was given at construction,
// passed back unchanged so that one owner can serve several links.
class INetworkTransmitter
{
public:
   INetworkTransmitter() {/* empty */}
   virtual ~INetworkTransmitter() {/* empty */}

   // A gateway starts and ends an operation batch.
   virtual void BeginNetworkSendBatch(void * context) {(void) context;}

   // Sends one message on the link.
   virtual tessel::status_t SendMessageToNetwork(const tessel::MessageRef & msg, void * context) = 0;

   virtual void EndNetworkSendBatch(void * context) {(void) context;}

   // True when the link has no output waiting.
   virtual bool IsOutputQueueEmpty(void * context) const = 0;

   virtual void CurrentBatchNameChanged(const tessel::String & name) {(void) name;}

   // Pending data appeared: the owner arranges a later call of the
   // gateway's GeneratePendingData(), normally once its output queue drained.
   virtual void NetworkDataPending(void * context) {(void) context;}

   // The undo key for a set-type command, empty for none. Any set may be null.
   virtual tessel::String GenerateUndoKeyForSet(tessel::uint32 code, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, const IControlPointAddressSet * targets, const tessel::String & batchName) = 0;
};

// What the owner of a link tells the gateway that reads it; called on the
// link owner's thread.
class INetworkReceiver
{
public:
   INetworkReceiver() {/* empty */}
   virtual ~INetworkReceiver() {/* empty */}

   // Bracket the messages of one read, so that the gateway can pass them on as one batch.
   virtual void BeginNetworkReceiveBatch(void * context) = 0;
   virtual tessel::status_t MessageReceivedFromNetwork(const tessel::MessageRef & msg, void * context) = 0;
   virtual void EndNetworkReceiveBatch(void * context) = 0;

   virtual void ConnectedToNetwork(void * context) = 0;
   virtual void DisconnectedFromNetwork(void * context) = 0;
};

// A gateway that holds data back until the link can take it.
class INetworkDataGenerator
{
public:
   INetworkDataGenerator() {/* empty */}
   virtual ~INetworkDataGenerator() {/* empty */}

   virtual bool HasPendingData() const = 0;

   // Called by the link owner (after NetworkDataPending) to send what is held back.
   virtual void GeneratePendingData() = 0;
};

} // namespace vexa

#endif
