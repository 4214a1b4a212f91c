#ifndef VEXA_REPDB_TCPUDPNETWORKINTERFACE_H
#define VEXA_REPDB_TCPUDPNETWORKINTERFACE_H

// The network transport of a replicated-database peer: broadcasts go out as
// multicast UDP through a packet tunnel run by a network thread of its own,
// unicasts over TCP sessions opened on demand, and the heartbeat session
// tells it which peers exist. It runs on the daemon's event-loop thread.

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/system/MessageTransceiverThread.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/mcast/WatchNetworkInterfacesSession.h"
#include "vexa/repdb/HeartbeatMonitorSession.h"
#include "vexa/repdb/IDBNetworkInterface.h"
#include "vexa/repdb/RepDBPeer.h"

namespace vexa {

enum {
   UDP_COMMAND_PEERMSG              = 0x7564704D, // 'udpM': "pay", "pid"
   UDP_COMMAND_PEERMSG_EVEN_IF_NOT_ATTACHED = 0x7564704E, // 'udpN'
   UDP_COMMAND_HEARTBEAT            = 0x7564704F, // 'udpO': "hbi", first on every outgoing unicast session
   UDP_COMMAND_WAKEUP               = 0x75647050, // 'udpP': the multicast thread has events
   UDP_COMMAND_RAW_NEXT             = 0x75647051, // 'udpQ': the next unicast message is a bare peer message
   UDP_COMMAND_PEERS_INFO_REQUEST   = 0x63726462, // 'crdb'
};

#define UDP_NAME_PAYLOAD     "pay"
#define UDP_NAME_PEER_ID     "pid"
#define UDP_NAME_REPLY_ADDR  "ipap"

// Module serial numbers (and so announced peer IDs) stay below this; from
// here to 0xFFFFFFFE are the IDs handed to senders that announce none.
const tessel::uint32 FIRST_DYNAMIC_PEER_ID = 0xFFFF7FFF;
const tessel::uint32 LAST_DYNAMIC_PEER_ID  = 0xFFFFFFFE;

const tessel::uint32 REPDB_MAX_DATAGRAM_BYTES = 1388;

// The tunnel's magic number for (basePort) under (portKey).
tessel::uint32 GetRepDBMulticastMagic(tessel::uint16 basePort, tessel::uint32 portKey);

class TCPUDPNetworkInterface;

// Plain message gateway that remembers the message being written, so that a
// complete-database copy still in transit can be shared with another peer.
class UnicastMessageIOGateway : public tessel::MessageIOGateway
{
public:
   UnicastMessageIOGateway() : tessel::MessageIOGateway(tessel::MESSAGE_STREAM_ENCODING_DEFAULT) {/* empty */}
   const tessel::MessageRef & GetMessageInTransmission() const {return _inTransmission;}

protected:
   virtual tessel::status_t PopNextOutgoingMessage(tessel::MessageRef & ret) override;
   virtual tessel::int32 DoOutputImplementation(tessel::uint32 maxBytes = 0xFFFFFFFF) override;

private:
   tessel::MessageRef _inTransmission;
};

// One TCP link to another peer: outgoing (peer known from the start, our
// heartbeat record sent first) or accepted (anonymous until its record arrives).
class UnicastSession : public tessel::AbstractReflectSession
{
public:
   UnicastSession(TCPUDPNetworkInterface * iface, tessel::uint32 peerID);

   virtual const char * GetTypeName() const override {return "Unicast";}
   virtual tessel::status_t AttachedToServer() override;
   virtual void AboutToDetachFromServer() override;
   virtual tessel::AbstractMessageIOGatewayRef CreateGateway() override;
   virtual void MessageReceivedFromSession(tessel::AbstractReflectSession & from, const tessel::MessageRef & msg, void * userData) override;
   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void * userData) override;
   virtual void BeginMessageReceivedFromGatewayBatch() override;
   virtual void EndMessageReceivedFromGatewayBatch() override;

   tessel::uint32 GetPeerID() const {return _peerID;}
   const tessel::String & GetPeerModuleName() const {return _peerModuleName;}
   void ForgetInterface() {_interface = nullptr;}

private:
   void ApplyRateLimit(const char * flagName, bool input);

   TCPUDPNetworkInterface * _interface;
   tessel::uint32 _peerID;
   tessel::String _peerModuleName;
   bool _rawNext;
};

class UnicastSessionFactory : public tessel::ReflectSessionFactory
{
public:
   explicit UnicastSessionFactory(TCPUDPNetworkInterface * iface) : _interface(iface) {/* empty */}
   virtual tessel::AbstractReflectSessionRef CreateSession(const tessel::String & clientAddress, const tessel::IPAddressAndPort & factoryInfo) override;
   virtual bool IsReadyToAcceptSessions() const override;
   void ForgetInterface() {_interface = nullptr;}

private:
   TCPUDPNetworkInterface * _interface;
};

class TCPUDPWatchNetworkInterfacesSession : public WatchNetworkInterfacesSession
{
public:
   explicit TCPUDPWatchNetworkInterfacesSession(TCPUDPNetworkInterface * iface) : _interface(iface) {/* empty */}
   virtual void NetworkInterfacesChanged(const tessel::Hashtable<tessel::String, tessel::Void> & interfaceNames) override;
   void ForgetInterface() {_interface = nullptr;}

private:
   TCPUDPNetworkInterface * _interface;
};

class TCPUDPNetworkInterface : public tessel::AbstractReflectSession, public IDBNetworkInterface, public IHeartbeatMonitorOwner
{
public:
   TCPUDPNetworkInterface(tessel::uint16 basePort, tessel::uint32 maxDatagramSize = REPDB_MAX_DATAGRAM_BYTES);
   virtual ~TCPUDPNetworkInterface();

   // The subclass makes its peer on this interface and adds it to the server.
   virtual tessel::Ref<RepDBPeer> CreateAndAttachPeer() = 0;

   virtual const char * GetTypeName() const override {return "TCP/UDP RepDB Interface";}

   // ---- IDBNetworkInterface ----
   virtual tessel::status_t SendUnicastMessage(tessel::uint32 peerID, const tessel::MessageRef & msg) override;
   virtual tessel::status_t SendBroadcastMessage(const tessel::MessageRef & msg, bool evenIfNotAttached) override;
   virtual const tessel::String * GetPeerHostName(tessel::uint32 peerID) const override;
   virtual const tessel::String * GetPeerModuleName(tessel::uint32 peerID) const override;
   virtual void LocalSeniorPeerStatusChanged() override;
   virtual tessel::status_t ScheduleHeartbeatFailure(tessel::uint64 untilTime) override;
   virtual bool TextCommandReceived(const tessel::String & text) override;
   virtual bool IsReadyForTextCommands() const override {return _peer ? _peer->IsReadyForTextCommands() : false;}
   virtual tessel::MessageRef FindLatestExistingSetDatabaseMessage(const tessel::String & dbName) const override;

   // ---- session ----
   virtual tessel::status_t AttachedToServer() override;
   virtual void AboutToDetachFromServer() override;
   virtual tessel::uint64 GetPulseTime(const tessel::PulseNode::PulseArgs & args) override;
   virtual void Pulse(const tessel::PulseNode::PulseArgs & args) override;
   virtual bool ClientConnectionClosed() override;
   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void * userData) override;
   virtual void BeginMessageReceivedFromGatewayBatch() override {if (_peer) _peer->BeginBatch();}
   virtual void EndMessageReceivedFromGatewayBatch() override {if (_peer) _peer->EndBatch();}
   virtual tessel::status_t AddOutgoingMessage(const tessel::MessageRef & msg) override;

   tessel::status_t RecreateMulticastUDPSockets();
   tessel::status_t RecreateMulticastThread();
   void NetworkInterfacesChanged(const tessel::Hashtable<tessel::String, tessel::Void> & changedInterfaces);
   virtual void MessageReceivedFromHeartbeatMonitor(const tessel::MessageRef & msg) override;
   void CheckForVersionMismatch(tessel::uint32 peerID) const;

   // ---- unicast sessions ----
   tessel::status_t PutUnicastSession(tessel::uint32 peerID, UnicastSession * session);
   void RemoveUnicastSession(UnicastSession * session);
   tessel::uint32 GetUnusedDynamicPeerID();
   void UnicastSessionWasDisconnected(tessel::uint32 peerID) {if ((peerID != 0) && (_peer)) _peer->UnicastSessionWasDisconnected(peerID);}
   void UnicastMessageReceived(tessel::uint32 peerID, const tessel::MessageRef & msg) {if (_peer) _peer->MessageReceivedFromPeer(peerID, msg);}

   // Whether an accepted session from (clientAddress) may speak as (peerID):
   // the peer must be known by its heartbeats, from that same address.
   bool IsPeerIDBoundToAddress(tessel::uint32 peerID, const tessel::String & clientAddress) const;

   // ---- IHeartbeatMonitorOwner ----
   virtual RepDBPeer * GetHeartbeatPeer() const override {return _peer;}
   virtual HeartbeatInfo & GetLocalHeartbeatInfo() override {return _localRecord;}
   virtual bool IsSendingHeartbeats() const override {return GetSendHeartbeats();}
   virtual tessel::uint64 GetPeerListStartTime() const override {return _peerListStartTime;}
   virtual bool IsPrimaryDatabaseStateValid() const override;

   RepDBPeer * GetPeer() const {return _peer;}
   const tessel::MessageRef & GetHeartbeatMessage() const {return _heartbeatMessage;}
   const tessel::Hashtable<tessel::uint32, HeartbeatInfoRef> & GetKnownPeers() const {return _knownPeers;}
   tessel::uint16 GetUnicastPort() const {return _unicastPort;}
   tessel::uint32 GetDeafness() const {return _deafness;}
   void SetLogConfigurationErrors(bool log) {_logConfigurationErrors = log;}

private:
   bool IsAttachedAndSenior() const;
   void HandleMulticastMessage(const tessel::MessageRef & msg);
   void AnswerPeersInfoRequest(const tessel::Message & msg);
   void EndUnicastSessionOf(tessel::uint32 peerID);

   RepDBPeer * _peer;
   tessel::Ref<RepDBPeer> _peerRef;
   tessel::uint16 _basePort;
   tessel::uint32 _maxDatagramSize;
   tessel::Ref<TCPUDPWatchNetworkInterfacesSession> _watcher;
   tessel::uint16 _unicastPort;
   tessel::MessageRef _heartbeatMessage;
   HeartbeatInfo _localRecord;
   tessel::uint64 _peerListStartTime;
   tessel::uint64 _attachCompletionTime;
   bool _logConfigurationErrors;
   tessel::String _hostName;
   tessel::uint64 _primaryMAC;
   tessel::Hashtable<tessel::uint32, HeartbeatInfoRef> _knownPeers;
   tessel::Hashtable<tessel::uint32, HeartbeatInfoRef> _everyPeerSeen;
   tessel::uint32 _nextDynamicPeerID;
   tessel::Queue<tessel::MessageRef> _selfQueue;
   tessel::Hashtable<UnicastSession *, tessel::uint32> _sessionToPeer;
   tessel::Hashtable<tessel::uint32, UnicastSession *> _peerToSession;
   tessel::Ref<UnicastSessionFactory> _acceptFactory;
   tessel::Ref<HeartbeatMonitorSession> _heartbeatSession;
   tessel::MessageTransceiverThread _multicastThread;
   tessel::ConstSocketRef _replySocket;
   tessel::uint32 _deafness;
};

} // namespace vexa

#endif
