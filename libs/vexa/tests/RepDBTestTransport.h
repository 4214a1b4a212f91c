#ifndef VEXA_TESTS_REPDBTESTTRANSPORT_H
#define VEXA_TESTS_REPDBTESTTRANSPORT_H

// An in-process transport for several replicated-database peers in one test
// program. Messages are queued on a shared hub and delivered only when the
// test pumps it, so self-addressed unicasts arrive on a later pass, order per
// destination is kept, and a broadcast never reaches its sender. Peers can be
// cut off (as if their module lost the network) and brought back.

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
   virtual tessel::MessageRef FindLatestExistingSetDatabaseMessage(const tessel::String &) const override {return tessel::MessageRef();}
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
   struct Packet {tessel::uint32 from; tessel::uint32 to; tessel::MessageRef msg; bool evenIfNotAttached;};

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

   // Delivers queued packets until none are left (at most maxRounds passes).
   tessel::uint32 Pump(tessel::uint32 maxRounds = 100)
   {
      tessel::uint32 delivered = 0;
      for (tessel::uint32 round = 0; (round < maxRounds) && (!_queue.empty()); round++)
      {
         std::vector<Packet> batch;
         batch.swap(_queue);
         for (const Packet & p : batch)
         {
            RepDBTestTransport * rx = Find(p.to);
            RepDBTestTransport * tx = Find(p.from);
            if ((rx == nullptr) || (rx->_peer == nullptr) || (!rx->_connected) || (tx == nullptr) || (!tx->_connected)) continue;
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
};

inline tessel::status_t RepDBTestTransport::SendUnicastMessage(tessel::uint32 peerID, const tessel::MessageRef & msg)
{
   if (!msg) return tessel::B_BAD_ARGUMENT;
   if ((_peer) && (!_peer->IsReplicationEnabled()) && (peerID != _peerID)) return tessel::B_NO_ERROR;
   if (_hub.Find(peerID) == nullptr) return tessel::B_DATA_NOT_FOUND;
   _hub._queue.push_back(RepDBTestHub::Packet{_peerID, peerID, msg, true});
   return tessel::B_NO_ERROR;
}

inline tessel::status_t RepDBTestTransport::SendBroadcastMessage(const tessel::MessageRef & msg, bool evenIfNotAttached)
{
   if (!msg) return tessel::B_BAD_ARGUMENT;
   if ((_peer) && (!_peer->IsReplicationEnabled())) return tessel::B_NO_ERROR;
   for (RepDBTestTransport * t : _hub._transports)
      if (t != this) _hub._queue.push_back(RepDBTestHub::Packet{_peerID, t->_peerID, msg, evenIfNotAttached});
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
