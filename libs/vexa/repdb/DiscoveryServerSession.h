#ifndef VEXA_REPDB_DISCOVERYSERVERSESSION_H
#define VEXA_REPDB_DISCOVERYSERVERSESSION_H

// Finding servers and modules without knowing their addresses: a searcher
// multicasts a ping (a flattened message) to a fixed IPv6 group on UDP port
// 16000; every responder whose identity satisfies all of the ping's criteria
// answers by unicast with a pong that describes it, from which the searcher
// works out the port of the service it wants.

#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/reflector/SharedFilterSessionFactory.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "vexa/mcast/WatchNetworkInterfacesSession.h"

namespace vexa {

enum {
   DISCOVERY_PING_WHAT = 0x21506339,   // '!Pc9'
   DISCOVERY_PONG_WHAT = 0x21507235,   // '!Pr5'
};

const tessel::uint16 DISCOVERY_PORT = 16000;
const tessel::uint32 DISCOVERY_MAX_DATAGRAM_BYTES = 2048;

// Appends the discovery groups (one per chosen multicast interface, derived
// from "::bead:cede:deed:feed") on port 16000; entries already in (out) stay
// in front.
tessel::status_t GetDiscoveryMulticastAddresses(tessel::Queue<tessel::IPAddressAndPort> & out);

// The object that owns a responder and may shape or delay its answers.
class IDiscoveryServerMaster
{
public:
   virtual ~IDiscoveryServerMaster() {/* empty */}

   // The pong to send for (ping), given the default one; null sends nothing.
   virtual tessel::MessageRef GetBroadcastPongMessage(const tessel::MessageRef & ping, const tessel::MessageRef & defaultPong) const = 0;

   // How long a pong waits before it leaves; 0 sends it at once.
   virtual tessel::uint64 CalculateDiscoveryResponseDelayMicroseconds() const = 0;
};

class DiscoveryServerSession;

// Chooses the multicast interfaces again on a network change, then gives the
// responder a freshly joined socket.
class DiscoveryWatchNetworkInterfacesSession : public WatchNetworkInterfacesSession
{
public:
   explicit DiscoveryWatchNetworkInterfacesSession(DiscoveryServerSession * responder) : _responder(responder) {/* empty */}

   virtual void NetworkInterfacesChanged(const tessel::Hashtable<tessel::String, tessel::Void> & interfaceNames) override;
   virtual void EndSession() override;

private:
   DiscoveryServerSession * _responder;
};

class DiscoveryServerSession : public tessel::AbstractReflectSession
{
public:
   // One pong waiting to leave.
   struct UDPReply
   {
      UDPReply() : _sendTime(0) {/* empty */}
      UDPReply(tessel::uint64 sendTime, const tessel::IPAddressAndPort & dest, const tessel::MessageRef & pong) : _sendTime(sendTime), _destination(dest), _pong(pong) {/* empty */}

      tessel::uint64 _sendTime;   // 0: at once
      tessel::IPAddressAndPort _destination;
      tessel::MessageRef _pong;
   };

   // (typeCode) is the "dtype" answered; (master) may be null and is not owned.
   DiscoveryServerSession(tessel::uint32 typeCode, bool watchInterfaces, IDiscoveryServerMaster * master);
   virtual ~DiscoveryServerSession();

   virtual const char * GetTypeName() const override {return "UDP Broadcast";}
   virtual tessel::status_t AttachedToServer() override;
   virtual void AboutToDetachFromServer() override;
   virtual void MessageReceivedFromSession(tessel::AbstractReflectSession &, const tessel::MessageRef &, void *) override {/* empty */}
   virtual void MessageReceivedFromGateway(const tessel::MessageRef &, void *) override {/* empty */}
   virtual bool HasBytesToOutput() const override {return _sendQueue.HasItems();}
   virtual tessel::int32 DoInput(tessel::AbstractGatewayMessageReceiver & receiver, tessel::uint32 maxBytes) override;
   virtual tessel::int32 DoOutput(tessel::uint32 maxBytes) override;
   virtual tessel::ConstSocketRef CreateDefaultSocket() override;
   virtual tessel::uint64 GetPulseTime(const PulseArgs & args) override;
   virtual void Pulse(const PulseArgs & args) override;

   // Answers (ping) from (source) when its criteria match.
   virtual void HandlePing(const tessel::MessageRef & ping, const tessel::IPAddressAndPort & source);

   // Re-creates and re-joins the socket (only while attached with a gateway).
   void NetworkInterfacesChanged(const tessel::Hashtable<tessel::String, tessel::Void> & interfaceNames);

   // True when every criterion of (ping) holds for this process.
   bool DoCriteriaMatch(const tessel::Message & ping) const;

   // This responder's pong for (ping) from (source); null when it cannot be
   // built or the master refuses.
   tessel::MessageRef GetBroadcastPongMessageFor(const tessel::MessageRef & ping, const tessel::IPAddress & source) const;

   // Queues (pong) for (destination), after the master's delay.
   void ScheduleSendPong(const tessel::MessageRef & pong, const tessel::IPAddressAndPort & destination);

   tessel::uint32 GetNumQueuedPongs() const {return _sendQueue.GetNumItems() + _delayedQueue.GetNumItems();}

private:
   tessel::uint32 _typeCode;
   bool _watchInterfaces;
   IDiscoveryServerMaster * _master;
   tessel::Queue<UDPReply> _sendQueue;
   tessel::Queue<UDPReply> _delayedQueue;   // by send time, equal times in arrival order
   tessel::ByteBufferRef _receiveBuffer;
   tessel::Ref<DiscoveryWatchNetworkInterfacesSession> _watcher;
   tessel::SharedFilterSessionFactory _addressFilter;
};

} // namespace vexa

#endif
