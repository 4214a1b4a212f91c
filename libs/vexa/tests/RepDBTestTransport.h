#ifndef VEXA_TESTS_REPDBTESTTRANSPORT_H
#define VEXA_TESTS_REPDBTESTTRANSPORT_H

// An in-process transport for several replicated-database peers in one test
// program. Messages are queued on a shared hub and delivered only when the
// test pumps it, so self-addressed unicasts arrive on a later pass, order per
// destination is kept, and a broadcast never reaches its sender. Peers can be
// cut off (as if their module lost the network) and brought back.

#include <functional>
#include <random>
#include <vector>

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/repdb/RepDBPeer.h"
#include "vexa/support/ModuleIdentity.h"

namespace vexa_test {

class RepDBTestHub;

class RepDBTestTransport : public vexa::IDBNetworkInterface
{
public:
   RepDBTestTransport(RepDBTestHub & hub, tessel::uint32 peerID, const tessel::String & moduleName, const tessel::String & hostName)
      : _hub(hub), _peerID(peerID), _moduleName(moduleName), _hostName(hostName), _peer(nullptr), _connected(true), _seniorChanges(0) {/* empty */}

   virtual tessel::status_t SendUnicastMessage(tessel::uint32 peerID, const tessel::MessageRef & msg) override;
   virtual tessel::status_t SendBroadcastMessage(const tessel::MessageRef & msg, bool evenIfNotAttached) override;
   virtual const tessel::String * GetPeerHostName(tessel::uint32 peerID) const override;
   virtual const tessel::String * GetPeerModuleName(tessel::uint32 peerID) const override;
   virtual void LocalSeniorPeerStatusChanged() override {_seniorChanges++;}
   virtual tessel::status_t ScheduleHeartbeatFailure(tessel::uint64) override {return tessel::B_UNIMPLEMENTED;}
   virtual tessel::MessageRef FindLatestExistingSetDatabaseMessage(const tessel::String & dbName) const override;
   virtual bool IsReadyForTextCommands() const override {return (_peer) && (_peer->IsReadyForTextCommands());}
   virtual bool TextCommandReceived(const tessel::String & text) override {return (_peer) && (_peer->TextCommandReceived(text));}

   bool SendsHeartbeats() const {return GetSendHeartbeats();}

   RepDBTestHub & _hub;
   tessel::uint32 _peerID;
   tessel::String _moduleName;
   tessel::String _hostName;
   vexa::RepDBPeer * _peer;
   bool _connected;
   tessel::uint32 _seniorChanges;
};

class RepDBTestHub
{
public:
   struct Packet {tessel::uint32 from; tessel::uint32 to; tessel::MessageRef msg; bool evenIfNotAttached; bool broadcast;};

   void Add(RepDBTestTransport * t) {_transports.push_back(t);}

   RepDBTestTransport * Find(tessel::uint32 peerID) const
   {
      for (RepDBTestTransport * t : _transports) if (t->_peerID == peerID) return t;
      return nullptr;
   }

   // Tells every connected peer about every connected participating peer,
   // ordered by ascending peer ID (the heartbeat monitor's job).
   void AnnounceAll()
   {
      for (RepDBTestTransport * rx : _transports)
      {
         if ((!rx->_connected) || (rx->_peer == nullptr)) continue;
         for (RepDBTestTransport * tx : _transports)
            if ((tx->_connected) && (tx->SendsHeartbeats())) rx->_peer->PeerOnlineStatusChanged(tx->_peerID, true, tx->_moduleName, 0, 0x801);
      }
   }

   // Tells everyone (still connected) that (peerID) is gone, and cuts it off.
   void Disconnect(tessel::uint32 peerID)
   {
      RepDBTestTransport * gone = Find(peerID);
      gone->_connected = false;
      for (RepDBTestTransport * rx : _transports)
         if ((rx->_connected) && (rx->_peer)) rx->_peer->PeerOnlineStatusChanged(peerID, false, gone->_moduleName, 0, 0x801);
   }

   // Brings a cut-off peer back: it and the connected peers hear of each
   // other again, as their heartbeats would tell them.
   void Reconnect(tessel::uint32 peerID)
   {
      RepDBTestTransport * back = Find(peerID);
      back->_connected = true;
      for (RepDBTestTransport * other : _transports)
      {
         if ((other == back) || (!other->_connected)) continue;
         if ((other->_peer) && (back->SendsHeartbeats())) other->_peer->PeerOnlineStatusChanged(peerID, true, back->_moduleName, 0, 0x801);
         if ((back->_peer) && (other->SendsHeartbeats())) back->_peer->PeerOnlineStatusChanged(other->_peerID, true, other->_moduleName, 0, 0x801);
      }
   }

   // Cuts (peerID) off from the others in both directions: each side sees
   // the other go offline, as with a broken network cable.
   void Isolate(tessel::uint32 peerID)
   {
      RepDBTestTransport * cut = Find(peerID);
      Disconnect(peerID);
      if (cut->_peer == nullptr) return;
      for (RepDBTestTransport * other : _transports)
         if ((other != cut) && (other->SendsHeartbeats())) cut->_peer->PeerOnlineStatusChanged(other->_peerID, false, other->_moduleName, 0, 0x801);
   }

   // Delivers queued packets until none are left (at most maxRounds passes).
   // Packets for which (_drop) answers true are lost; with (_reorderBroadcasts)
   // neighbouring broadcasts may swap places, as multicast datagrams can.
   tessel::uint32 Pump(tessel::uint32 maxRounds = 100)
   {
      tessel::uint32 delivered = 0;
      for (tessel::uint32 round = 0; (round < maxRounds) && (!_queue.empty()); round++)
      {
         std::vector<Packet> batch;
         batch.swap(_queue);
         if (_reorderBroadcasts)
         {
            for (size_t i = 1; i < batch.size(); i++)
               if ((batch[i].broadcast) && (batch[i - 1].broadcast) && (_random() % 2 == 0)) std::swap(batch[i], batch[i - 1]);
         }
         for (const Packet & p : batch)
         {
            RepDBTestTransport * rx = Find(p.to);
            RepDBTestTransport * tx = Find(p.from);
            if ((rx == nullptr) || (rx->_peer == nullptr) || (tx == nullptr)) continue;
            if ((p.from != p.to) && ((!rx->_connected) || (!tx->_connected))) continue;   // a cut-off peer still hears itself
            if ((_drop) && (_drop(p))) continue;
            if ((!p.evenIfNotAttached) && (!rx->_peer->IsAttached()) && (p.to != p.from)) continue;
            rx->_peer->BeginBatch();
            rx->_peer->MessageReceivedFromPeer(p.from, p.msg);
            rx->_peer->EndBatch();
            delivered++;
         }
      }
      return delivered;
   }

   std::vector<RepDBTestTransport *> _transports;
   std::vector<Packet> _queue;
   std::function<bool(const Packet &)> _drop;
   bool _reorderBroadcasts = false;
   std::mt19937 _random{27};
};

inline tessel::status_t RepDBTestTransport::SendUnicastMessage(tessel::uint32 peerID, const tessel::MessageRef & msg)
{
   if (!msg) return tessel::B_BAD_ARGUMENT;
   if ((_peer) && (!_peer->IsReplicationEnabled()) && (peerID != _peerID)) return tessel::B_NO_ERROR;
   if (_hub.Find(peerID) == nullptr) return tessel::B_DATA_NOT_FOUND;
   _hub._queue.push_back(RepDBTestHub::Packet{_peerID, peerID, msg, true, false});
   return tessel::B_NO_ERROR;
}

inline tessel::status_t RepDBTestTransport::SendBroadcastMessage(const tessel::MessageRef & msg, bool evenIfNotAttached)
{
   if (!msg) return tessel::B_BAD_ARGUMENT;
   if ((_peer) && (!_peer->IsReplicationEnabled())) return tessel::B_NO_ERROR;
   for (RepDBTestTransport * t : _hub._transports)
      if (t != this) _hub._queue.push_back(RepDBTestHub::Packet{_peerID, t->_peerID, msg, evenIfNotAttached, true});
   return tessel::B_NO_ERROR;
}

inline const tessel::String * RepDBTestTransport::GetPeerHostName(tessel::uint32 peerID) const
{
   const RepDBTestTransport * t = _hub.Find(peerID);
   return ((t) && (t->_hostName.HasChars())) ? &t->_hostName : nullptr;
}

inline const tessel::String * RepDBTestTransport::GetPeerModuleName(tessel::uint32 peerID) const
{
   const RepDBTestTransport * t = _hub.Find(peerID);
   return t ? &t->_moduleName : nullptr;
}

// The newest complete copy of (dbName) still queued from this transport.
inline tessel::MessageRef RepDBTestTransport::FindLatestExistingSetDatabaseMessage(const tessel::String & dbName) const
{
   tessel::MessageRef best;
   tessel::uint64 bestState = 0;
   for (const RepDBTestHub::Packet & p : _hub._queue) if (p.from == _peerID) vexa::ConsiderOutgoingMessageForSharing(best, p.msg, dbName, bestState);
   return best;
}

// Fills the process-wide identity so that a peer can be constructed with
// (serial) as its peer ID.
inline void SetTestIdentity(tessel::uint32 serial, const char * moduleName)
{
   vexa::SetLocalSerialNumber(serial);
   vexa::SetLocalModuleType(0x801);
   vexa::SetLocalSystemType(vexa::SYSTEM_TYPE_VIRTUAL);
   vexa::SetLocalSystemName("TestSystem");
   vexa::SetLocalModuleName(moduleName);
   vexa::SetLocalPerModulePortBankAllocated(true);
}

} // namespace vexa_test

#endif
