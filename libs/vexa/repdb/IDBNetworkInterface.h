#ifndef VEXA_REPDB_IDBNETWORKINTERFACE_H
#define VEXA_REPDB_IDBNETWORKINTERFACE_H

// The only way a replicated-database peer reaches the other peers of its
// kind. The peer is handed a transport at construction (the transport
// outlives it) and never touches the network itself.
//
// What every transport keeps:
// - Unicast messages to one peer arrive in the order they were sent. A
//   message addressed to the local peer's own ID is queued and handed back
//   to the local peer on a later event-loop pass, never from inside the call.
// - Broadcasts reach every other peer of the kind, never the sender itself;
//   receivers that have not completed their attachment drop them unless
//   (evenIfNotAttached) is set.
// - While the peer's replication is switched off, sends succeed without
//   sending anything. An error means the message could not even be queued;
//   success does not promise delivery.
// - The transport never changes a message it is given, and calls its peer
//   only from the event-loop thread.

#include "tessel/message/Message.h"
#include "tessel/util/String.h"
#include "vexa/support/ITextCommandReceiver.h"

namespace vexa {

class IDBNetworkInterface : public ITextCommandReceiver
{
public:
   IDBNetworkInterface() : _sendHeartbeats(true) {/* empty */}
   virtual ~IDBNetworkInterface() {/* empty */}

   // Delivers (msg) to the one peer with ID (peerID), in call order for that peer.
   virtual tessel::status_t SendUnicastMessage(tessel::uint32 peerID, const tessel::MessageRef & msg) = 0;

   // Delivers (msg) to every other peer of the same kind.
   virtual tessel::status_t SendBroadcastMessage(const tessel::MessageRef & msg, bool evenIfNotAttached) = 0;

   // The host name the transport knows for (peerID), or null.
   virtual const tessel::String * GetPeerHostName(tessel::uint32 peerID) const = 0;

   // Called by the peer whenever it gains or loses the senior role.
   virtual void LocalSeniorPeerStatusChanged() = 0;

   // False keeps this process invisible to the other peers (an observer),
   // while it still learns about them.
   void SetSendHeartbeats(bool send) {_sendHeartbeats = send;}

   // Stops sending and receiving heartbeats until run time (untilTime), in
   // microseconds. An error when the transport cannot do that.
   virtual tessel::status_t ScheduleHeartbeatFailure(tessel::uint64 untilTime) = 0;

   // The module name the transport knows for (peerID), or null.
   virtual const tessel::String * GetPeerModuleName(tessel::uint32 peerID) const = 0;

   // A complete-database message for (dbName) that the transport still holds
   // for sending, the one with the latest state, or a null reference.
   virtual tessel::MessageRef FindLatestExistingSetDatabaseMessage(const tessel::String & dbName) const = 0;

protected:
   bool GetSendHeartbeats() const {return _sendHeartbeats;}

private:
   bool _sendHeartbeats;
};

} // namespace vexa

#endif
