#include "vexa/repdb/TCPUDPNetworkInterface.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/PacketTunnelIOGateway.h"
#include "tessel/reflector/RateLimitSessionIOPolicy.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/mcast/MulticastUDPDataIO.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/util/ReleaseVersion.h"

using namespace tessel;

namespace vexa {

uint32 GetRepDBMulticastMagic(uint16 basePort, uint32 portKey)
{
   const uint16 p = GetPerSystemPort(basePort, portKey);
   return 0xFFFF0000 | ((~((uint32) p)) & 0xFFFF);
}

// ---- the multicast thread's worker ----

namespace {

// Passes every message up to the interface; a peers-information request gets
// the sender's address and port (replacing anything the sender put there).
class MulticastIOWorkerSession : public ThreadWorkerSession
{
public:
   MulticastIOWorkerSession(const DataIORef & io, const AbstractMessageIOGatewayRef & gw) : _io(io) {SetGateway(gw);}

   virtual DataIORef CreateDataIO(const ConstSocketRef &) override {return _io;}

   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) override
   {
      if ((msg) && (msg->what == UDP_COMMAND_PEERS_INFO_REQUEST))
      {
         const IPAddressAndPort * from = static_cast<const IPAddressAndPort *>(userData);
         if ((from == nullptr) || (msg->ReplaceString(true, UDP_NAME_REPLY_ADDR, 0, from->ToString()).IsError())) return;
      }
      ThreadWorkerSession::MessageReceivedFromGateway(msg, userData);
   }

   virtual int32 DoOutput(uint32 maxBytes) override
   {
      const int32 ret = ThreadWorkerSession::DoOutput(maxBytes);
      if (ret < 0) LogTime(TESSEL_LOG_CRITICALERROR, "MulticastIOWorkerSession:  DoOutput() returned %i (errno=%i)\n", (int) ret, errno);
      return ret;
   }

private:
   DataIORef _io;
};

// The interface's own input: a byte on the multicast thread's wake-up socket.
class WakeupGateway : public SignalMessageIOGateway
{
public:
   WakeupGateway() : _signal(GetMessageFromPool(UDP_COMMAND_WAKEUP)) {/* empty */}

protected:
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF) override
   {
      uint8 buf[256];
      const DataIORef & io = GetDataIO();
      if (!io) return -1;
      const int32 r = io->Read(buf, (maxBytes < sizeof(buf)) ? maxBytes : (uint32) sizeof(buf));
      if (r > 0) receiver.CallMessageReceivedFromGateway(_signal);
      return r;
   }

private:
   MessageRef _signal;
};

} // namespace

// ---- unicast gateway ----

status_t UnicastMessageIOGateway::PopNextOutgoingMessage(MessageRef & ret)
{
   const status_t s = MessageIOGateway::PopNextOutgoingMessage(ret);
   if (s.IsOK()) _inTransmission = ret;
   return s;
}

int32 UnicastMessageIOGateway::DoOutputImplementation(uint32 maxBytes)
{
   const int32 ret = MessageIOGateway::DoOutputImplementation(maxBytes);
   if (!HasBytesToOutput()) _inTransmission.Reset();
   return ret;
}

// ---- unicast session ----

UnicastSession::UnicastSession(TCPUDPNetworkInterface * iface, uint32 peerID) : _interface(iface), _peerID(peerID), _rawNext(false)
{
   ApplyRateLimit("repdb_limit_unicast_input_rate", true);
   ApplyRateLimit("repdb_limit_unicast_output_rate", false);
}

void UnicastSession::ApplyRateLimit(const char * flagName, bool input)
{
   String text;
   if (!IsDebugFlagEnabled(flagName, text)) return;
   const uint32 rate = (uint32) strtoul(text.Trim().Cstr(), nullptr, 10);
   if (rate == 0) return;
   AbstractSessionIOPolicyRef policy(new (std::nothrow) RateLimitSessionIOPolicy(rate, 2048));
   if (!policy) return;
   if (input) SetInputPolicy(policy); else SetOutputPolicy(policy);
   LogTime(TESSEL_LOG_INFO, "Limiting %s rate of Unicast Session [%s] to %u bytes per second.\n", input ? "input" : "output", GetSessionIDString().Cstr(), rate);
}

status_t UnicastSession::AttachedToServer()
{
   if (_interface == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(_interface->PutUnicastSession(_peerID, this));
   const status_t ret = AbstractReflectSession::AttachedToServer();
   if (ret.IsError())
   {
      _interface->RemoveUnicastSession(this);
      return ret;
   }
   if ((_peerID != 0) && (_interface->GetHeartbeatMessage())) (void) AddOutgoingMessage(_interface->GetHeartbeatMessage());
   return B_NO_ERROR;
}

void UnicastSession::AboutToDetachFromServer()
{
   if (_interface) _interface->RemoveUnicastSession(this);
   _interface = nullptr;
   _peerID = 0;
   AbstractReflectSession::AboutToDetachFromServer();
}

AbstractMessageIOGatewayRef UnicastSession::CreateGateway()
{
   return AbstractMessageIOGatewayRef(new (std::nothrow) UnicastMessageIOGateway);
}

void UnicastSession::MessageReceivedFromSession(AbstractReflectSession &, const MessageRef & msg, void *)
{
   (void) AddOutgoingMessage(msg);
}

void UnicastSession::BeginMessageReceivedFromGatewayBatch()
{
   if ((_interface) && (_interface->GetPeer())) _interface->GetPeer()->BeginBatch();
}

void UnicastSession::EndMessageReceivedFromGatewayBatch()
{
   if ((_interface) && (_interface->GetPeer())) _interface->GetPeer()->EndBatch();
}

void UnicastSession::MessageReceivedFromGateway(const MessageRef & msg, void *)
{
   if (_interface == nullptr) {EndSession(); return;}
   if (!msg) return;
   if (_rawNext)
   {
      _rawNext = false;
      if (_peerID != 0) _interface->UnicastMessageReceived(_peerID, msg);
                   else LogTime(TESSEL_LOG_ERROR, "UnicastSession got a UDP_COMMAND_PEERMSG but _peerID is not set!\n");
      return;
   }
   switch (msg->what)
   {
      case UDP_COMMAND_PEERMSG: case UDP_COMMAND_PEERMSG_EVEN_IF_NOT_ATTACHED:
         if (_peerID != 0)
         {
            MessageRef pay;
            if (msg->FindMessage(UDP_NAME_PAYLOAD, 0, pay).IsOK()) _interface->UnicastMessageReceived(_peerID, pay);
         }
         else LogTime(TESSEL_LOG_ERROR, "UnicastSession got a UDP_COMMAND_PEERMSG but _peerID is not set!\n");
      break;

      case UDP_COMMAND_RAW_NEXT: _rawNext = true; break;

      case UDP_COMMAND_HEARTBEAT:
      {
         if (_peerID != 0) {LogTime(TESSEL_LOG_ERROR, "UnicastSession got unnecessary HEARTBEAT Message, local peer ID is already set to %s\n", SerialNumberToString(_peerID).Cstr()); break;}
         HeartbeatInfoRef record = GetHeartbeatInfoFromMessage(*msg);
         if (!record) {EndSession(); break;}
         uint32 id = record->_peerID;
         if (id != 0)
         {
            // A caller may only speak as a peer whose heartbeats come from its own address.
            if (!_interface->IsPeerIDBoundToAddress(id, GetHostName()))
            {
               LogTime(TESSEL_LOG_ERROR, "UnicastSession from [%s] claims peer ID %s, which its heartbeats do not show there; closing it.\n", GetHostName().Cstr(), SerialNumberToString(id).Cstr());
               _interface->RemoveUnicastSession(this);
               _interface = nullptr;   // nothing more is taken from this caller
               EndSession();
               break;
            }
         }
         else id = _interface->GetUnusedDynamicPeerID();
         _peerModuleName = record->_moduleName;
         _peerID = id;
         if (_interface->PutUnicastSession(id, this).IsError()) {_peerID = 0; EndSession();}
      }
      break;

      default:
         LogTime(TESSEL_LOG_ERROR, "Unknown unicast Message code %u received from %s!\n", (unsigned) msg->what, SerialNumberToString(_peerID).Cstr());
         msg->PrintToStream();
      break;
   }
}

// ---- factory ----

AbstractReflectSessionRef UnicastSessionFactory::CreateSession(const String &, const IPAddressAndPort &)
{
   if (_interface == nullptr) return AbstractReflectSessionRef();
   return AbstractReflectSessionRef(new (std::nothrow) UnicastSession(_interface, 0));
}

bool UnicastSessionFactory::IsReadyToAcceptSessions() const
{
   return (_interface) && (_interface->GetPeer()) && (_interface->GetPeer()->IsAttached());
}

// ---- network watcher ----

void TCPUDPWatchNetworkInterfacesSession::NetworkInterfacesChanged(const Hashtable<String, Void> & names)
{
   WatchNetworkInterfacesSession::NetworkInterfacesChanged(names);
   if (_interface) _interface->NetworkInterfacesChanged(names);
}

// ---- the interface ----

TCPUDPNetworkInterface::TCPUDPNetworkInterface(uint16 basePort, uint32 maxDatagramSize)
   : _peer(nullptr)
   , _basePort(basePort)
   , _maxDatagramSize(maxDatagramSize)
   , _unicastPort(0)
   , _peerListStartTime(TIME_FOREVER)
   , _attachCompletionTime(TIME_FOREVER)
   , _logConfigurationErrors(false)
   , _primaryMAC(GetLocalPrimaryMAC())
   , _nextDynamicPeerID(FIRST_DYNAMIC_PEER_ID)
   , _deafness(0)
{
   char buf[256];
   if (gethostname(buf, sizeof(buf)) == 0) {buf[sizeof(buf) - 1] = '\0'; _hostName = buf;}
}

TCPUDPNetworkInterface::~TCPUDPNetworkInterface()
{
   _multicastThread.Reset();
}

bool TCPUDPNetworkInterface::IsAttachedAndSenior() const
{
   if ((_peer == nullptr) || (!_peer->IsAttached()) || (_peer->GetLocalPeerID() == 0)) return false;
   const uint32 * first = _peer->GetPeerTable().GetFirstKey();
   return (first) && (*first == _peer->GetLocalPeerID());
}

bool TCPUDPNetworkInterface::IsPrimaryDatabaseStateValid() const
{
   if (_peer == nullptr) return false;
   const uint64 s = _peer->GetCurrentDatabaseStateID("");
   return (s != 0) && (s != (uint64) -1);
}

status_t TCPUDPNetworkInterface::AttachedToServer()
{
   TRETURN_ON_ERROR(AbstractReflectSession::AttachedToServer());

   _watcher.SetRef(new (std::nothrow) TCPUDPWatchNetworkInterfacesSession(this));
   if ((!_watcher) || (AddNewSession(_watcher).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "TCPUDPNetworkInterface:  Could not add TCPUDPWatchNetworkInterfacesSession!\n");
      if (_watcher) _watcher->ForgetInterface();
      _watcher.Reset();
   }

   _peerRef = CreateAndAttachPeer();
   _peer = _peerRef.GetObjectPointer();
   if (_peer == nullptr) return B_BAD_OBJECT;

   (void) RecreateMulticastThread();

   _acceptFactory.SetRef(new (std::nothrow) UnicastSessionFactory(this));
   if (!_acceptFactory) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(PutAcceptFactory(0, _acceptFactory, invalidAddress, &_unicastPort));

   _localRecord = HeartbeatInfo(_basePort, _unicastPort, _peer->GetLocalPeerID(), GetLocalProcessID(), GetLocalPortKey(), GetLocalModuleType(), GetLocalKalvexReleaseVersion(), _primaryMAC, GetLocalSystemName(), GetLocalModuleName(), _hostName);

   _heartbeatMessage = GetMessageFromPool(UDP_COMMAND_HEARTBEAT);
   HeartbeatInfoRef recordCopy(new (std::nothrow) HeartbeatInfo(_localRecord));
   if ((!_heartbeatMessage) || (!recordCopy) || (_heartbeatMessage->AddFlat(HEARTBEAT_INFO_FIELD_NAME, recordCopy).IsError())) TRETURN_OUT_OF_MEMORY;

   _heartbeatSession.SetRef(new (std::nothrow) HeartbeatMonitorSession(this, _logConfigurationErrors, _basePort));
   if (!_heartbeatSession) TRETURN_OUT_OF_MEMORY;

   LogTime(TESSEL_LOG_DEBUG, "Connected to the server!  Local peer's ID is %s.\n", SerialNumberToString(_peer->GetLocalPeerID()).Cstr());

   TRETURN_ON_ERROR(_peer->AboutToAttachToSystem());

   const uint64 now = GetRunTime64();
   if ((_peer->IsReplicationEnabled()) && (GetLocalSystemType() != SYSTEM_TYPE_SKELETON))
   {
      _attachCompletionTime = now + 4000000;
      _peerListStartTime    = now + 2000000;
   }
   else
   {
      _attachCompletionTime = 0;
      _peerListStartTime    = TIME_FOREVER;
   }
   InvalidatePulseTime();
   return AddNewSession(_heartbeatSession);
}

void TCPUDPNetworkInterface::AboutToDetachFromServer()
{
   _multicastThread.Reset();
   if (_heartbeatSession) {_heartbeatSession->EndSession(); _heartbeatSession.Reset();}
   if (_watcher) {_watcher->ForgetInterface(); _watcher->EndSession(); _watcher.Reset();}
   if (_acceptFactory) {_acceptFactory->ForgetInterface(); _acceptFactory.Reset();}

   for (auto i = _sessionToPeer.GetIterator(); i.HasData(); i++)
   {
      UnicastSession * s = i.GetKey();
      if (i.GetValue() != 0) UnicastSessionWasDisconnected(i.GetValue());
      s->ForgetInterface();
      if (s->GetOwner() != nullptr) s->EndSession();
   }
   _sessionToPeer.Clear();
   _peerToSession.Clear();
   AbstractReflectSession::AboutToDetachFromServer();
}

uint64 TCPUDPNetworkInterface::GetPulseTime(const PulseArgs & args)
{
   if (_selfQueue.HasItems()) return 0;
   const uint64 own = AbstractReflectSession::GetPulseTime(args);
   return (own < _attachCompletionTime) ? own : _attachCompletionTime;
}

void TCPUDPNetworkInterface::Pulse(const PulseArgs & args)
{
   AbstractReflectSession::Pulse(args);
   if (_peer == nullptr)
   {
      _selfQueue.Clear();
      _attachCompletionTime = TIME_FOREVER;
      return;
   }
   if (args.GetScheduledTime() >= _attachCompletionTime)
   {
      _attachCompletionTime = TIME_FOREVER;
      if (_peer->AttachToSystemCompleted().IsError()) LogTime(TESSEL_LOG_CRITICALERROR, "TCPUDPNetwork:  AttachToSystemCompleted() failed!\n");
   }
   if (_selfQueue.HasItems())
   {
      _peer->BeginBatch();
      MessageRef m;
      while (_selfQueue.RemoveHead(m).IsOK()) _peer->MessageReceivedFromPeer(_peer->GetLocalPeerID(), m);
      _peer->EndBatch();
   }
}

bool TCPUDPNetworkInterface::ClientConnectionClosed()
{
   (void) RecreateMulticastUDPSockets();
   return false;
}

status_t TCPUDPNetworkInterface::AddOutgoingMessage(const MessageRef & msg)
{
   return _multicastThread.SendMessageToSessions(msg);
}

status_t TCPUDPNetworkInterface::RecreateMulticastUDPSockets()
{
   if (_heartbeatSession)
   {
      MessageRef m = GetMessageFromPool(HEARTBEAT_COMMAND_RECREATE_SOCKET);
      if (m) (void) _heartbeatSession->AddOutgoingMessage(m);
   }
   _replySocket.Reset();
   return RecreateMulticastThread();
}

status_t TCPUDPNetworkInterface::RecreateMulticastThread()
{
   _multicastThread.Reset();
   LogTime(TESSEL_LOG_TRACE, "TCPUDPNetworkInterface %p recreating multicast thread.\n", this);

   DataIORef io(CreateMulticastUDPDataIO("RepDB2", CreateUDPSocket(), _basePort, true, 0));
   if (!io) LogTime(TESSEL_LOG_CRITICALERROR, "TCPUDPNetworkInterface::RecreateMulticastThread():  Could not create UDP socket!\n");

   PacketTunnelIOGateway * tunnel = new (std::nothrow) PacketTunnelIOGateway(AbstractMessageIOGatewayRef(), _maxDatagramSize, GetRepDBMulticastMagic(_basePort, GetLocalPortKey()));
   if (tunnel == nullptr) TRETURN_OUT_OF_MEMORY;
   AbstractMessageIOGatewayRef tunnelRef(tunnel);
   tunnel->SetMiscDataPassThrough(true);
   if (_peer) tunnel->SetSourceTag(_peer->GetLocalPeerID());
   if (io) tunnel->SetDataIO(io);

   if (io)
   {
      ThreadWorkerSessionRef worker(new (std::nothrow) MulticastIOWorkerSession(io, tunnelRef));
      if (!worker) TRETURN_OUT_OF_MEMORY;
      if ((_multicastThread.AddNewSession(io->GetReadSelectSocket(), worker).IsError()) || (_multicastThread.StartInternalThread().IsError()))
      {
         LogTime(TESSEL_LOG_ERROR, "TCPUDPNetworkInterface::RecreateMulticastThread:  Error setting up thread!\n");
         return B_ERROR;
      }
   }
   else if (_multicastThread.StartInternalThread().IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "TCPUDPNetworkInterface::RecreateMulticastThread:  Error setting up thread!\n");
      return B_ERROR;
   }

   DataIORef wakeIO(new (std::nothrow) TCPSocketDataIO(_multicastThread.GetOwnerWakeupSocket(), false));
   AbstractMessageIOGatewayRef gw(new (std::nothrow) WakeupGateway);
   if ((!wakeIO) || (!gw)) TRETURN_OUT_OF_MEMORY;
   gw->SetDataIO(wakeIO);
   SetGateway(gw);
   return B_NO_ERROR;
}

void TCPUDPNetworkInterface::NetworkInterfacesChanged(const Hashtable<String, Void> & changed)
{
   (void) RecreateMulticastUDPSockets();
   if ((_peer) && (_peer->GetOwner() != nullptr)) _peer->NetworkInterfacesChanged(changed);
}

void TCPUDPNetworkInterface::MessageReceivedFromGateway(const MessageRef & msg, void *)
{
   if ((msg) && (msg->what == UDP_COMMAND_WAKEUP))
   {
      uint32 code;
      MessageRef event;
      while (_multicastThread.GetNextEventFromInternalThread(code, &event).IsOK())
      {
         if ((code == MTT_EVENT_MESSAGE_RECEIVED) && (event)) HandleMulticastMessage(event);
      }
      return;
   }
   HandleMulticastMessage(msg);
}

void TCPUDPNetworkInterface::AnswerPeersInfoRequest(const Message & msg)
{
   if (!IsAttachedAndSenior()) return;
   const String * ipap = nullptr;
   if (msg.FindString(UDP_NAME_REPLY_ADDR, 0, &ipap).IsError()) return;
   const IPAddressAndPort to(*ipap, 0, false);
   if ((!to.GetIPAddress().IsValid()) || (to.GetPort() == 0)) return;

   MessageRef info = _peer->GetPeersInfoMessage();
   if (!info) return;
   MessageRef deflated = DeflateMessage(info, 6, true);
   if (!deflated) return;
   ByteBufferRef flat = deflated->FlattenToByteBuffer();
   if (!flat) return;
   if (!_replySocket) _replySocket = CreateUDPSocket();
   if (_replySocket) (void) SendDataUDP(_replySocket, flat->GetBuffer(), flat->GetNumBytes(), true, to.GetIPAddress(), to.GetPort());
}

void TCPUDPNetworkInterface::HandleMulticastMessage(const MessageRef & msg)
{
   if ((!msg) || (_peer == nullptr)) return;
   if (msg->what == UDP_COMMAND_PEERS_INFO_REQUEST) {AnswerPeersInfoRequest(*msg); return;}

   int32 sender = 0;
   if (msg->FindInt32(UDP_NAME_PEER_ID, 0, sender).IsError()) return;
   const uint32 from = (uint32) sender;
   const uint32 local = _peer->GetLocalPeerID();
   if (from == local) return;

   const bool attached = _peer->IsAttached();
   if ((msg->what == UDP_COMMAND_PEERMSG_EVEN_IF_NOT_ATTACHED) || ((msg->what == UDP_COMMAND_PEERMSG) && (attached)))
   {
      int32 only = 0;
      if ((msg->FindInt32(UDP_NAME_PEER_ID, 1, only).IsOK()) && ((uint32) only != local)) return;
      MessageRef pay;
      if (msg->FindMessage(UDP_NAME_PAYLOAD, 0, pay).IsError()) return;
      if ((_deafness > 0) && ((uint32) (rand() % 100) < _deafness))
      {
         printf("TCPUDPNetworkInterface:  Simulating a dropped %s multicast packet by ignoring a %u Message from peer %s\n", _peer->GetPeerTypeName().Cstr(), (unsigned) pay->what, SerialNumberToString(from).Cstr());
         return;
      }
      _peer->MessageReceivedFromPeer(from, pay);
   }
   else if (msg->what != UDP_COMMAND_PEERMSG) LogTime(TESSEL_LOG_ERROR, "TCPUDPNetworkInterface:  Received unknown Message type %u from %s peer %s\n", (unsigned) msg->what, _peer->GetPeerTypeName().Cstr(), SerialNumberToString(from).Cstr());
}

status_t TCPUDPNetworkInterface::SendBroadcastMessage(const MessageRef & msg, bool evenIfNotAttached)
{
   if (_peer == nullptr) return B_BAD_OBJECT;
   if (!_peer->IsReplicationEnabled()) return B_NO_ERROR;
   MessageRef wrap = GetMessageFromPool(evenIfNotAttached ? UDP_COMMAND_PEERMSG_EVEN_IF_NOT_ATTACHED : UDP_COMMAND_PEERMSG);
   if (!wrap) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(wrap->AddMessage(UDP_NAME_PAYLOAD, msg));
   TRETURN_ON_ERROR(wrap->AddInt32(UDP_NAME_PEER_ID, (int32) _peer->GetLocalPeerID()));
   return AddOutgoingMessage(wrap);
}

status_t TCPUDPNetworkInterface::SendUnicastMessage(uint32 peerID, const MessageRef & msg)
{
   if (_peer == nullptr) return B_BAD_OBJECT;
   if (peerID == _peer->GetLocalPeerID())
   {
      if (_selfQueue.AddTail(msg) == nullptr) TRETURN_OUT_OF_MEMORY;
      if (_selfQueue.GetNumItems() == 1) InvalidatePulseTime();
      return B_NO_ERROR;
   }
   if (!_peer->IsReplicationEnabled()) return B_NO_ERROR;

   UnicastSession * const * ps = _peerToSession.Get(peerID);
   if (ps == nullptr)
   {
      const HeartbeatInfoRef * rec = _knownPeers.Get(peerID);
      if (rec == nullptr) return B_DATA_NOT_FOUND;
      if ((*rec)->_unicastPort == 0) return B_BAD_DATA;
      Ref<UnicastSession> s(new (std::nothrow) UnicastSession(this, peerID));
      if (!s) TRETURN_OUT_OF_MEMORY;
      const IPAddressAndPort target((*rec)->_sourceAddress.GetIPAddress(), (*rec)->_unicastPort);
      status_t ret;
      if ((ret = PutUnicastSession(peerID, s.GetObjectPointer())).IsError()) return ret;
      if ((ret = AddNewConnectSession(s, target)).IsError())
      {
         s->ForgetInterface();
         RemoveUnicastSession(s.GetObjectPointer());
         return ret;
      }
      ps = _peerToSession.Get(peerID);
   }
   if (ps == nullptr) return B_ERROR;

   static const MessageRef rawNext = GetMessageFromPool(UDP_COMMAND_RAW_NEXT);
   (*ps)->MessageReceivedFromSession(*this, rawNext, nullptr);
   (*ps)->MessageReceivedFromSession(*this, msg, nullptr);
   return B_NO_ERROR;
}

status_t TCPUDPNetworkInterface::PutUnicastSession(uint32 peerID, UnicastSession * session)
{
   UnicastSession * const * existing = _peerToSession.Get(peerID);
   if ((peerID != 0) && (existing))
   {
      if (*existing == session) return B_NO_ERROR;
      UnicastSession * old = *existing;
      RemoveUnicastSession(old);
      old->ForgetInterface();
      if (old->GetOwner() != nullptr) old->EndSession();
   }
   if (const uint32 * prev = _sessionToPeer.Get(session))
   {
      // An anonymous session learning who it is: it leaves its old slot.
      if ((*prev != 0) && (*prev != peerID)) (void) _peerToSession.Remove(*prev);
   }
   TRETURN_ON_ERROR(_sessionToPeer.Put(session, peerID));
   if (peerID == 0) return B_NO_ERROR;
   if (_peerToSession.Put(peerID, session).IsOK()) return B_NO_ERROR;

   (void) _sessionToPeer.Remove(session);
   session->ForgetInterface();
   if (session->GetOwner() != nullptr) session->EndSession();
   return B_OUT_OF_MEMORY;
}

void TCPUDPNetworkInterface::RemoveUnicastSession(UnicastSession * session)
{
   uint32 peerID = 0;
   if (_sessionToPeer.Remove(session, peerID).IsError()) return;
   UnicastSession * const * cur = _peerToSession.Get(peerID);
   if ((cur) && (*cur == session)) (void) _peerToSession.Remove(peerID);
   UnicastSessionWasDisconnected(peerID);
}

uint32 TCPUDPNetworkInterface::GetUnusedDynamicPeerID()
{
   while (_peerToSession.ContainsKey(_nextDynamicPeerID)) _nextDynamicPeerID = (_nextDynamicPeerID >= LAST_DYNAMIC_PEER_ID) ? FIRST_DYNAMIC_PEER_ID : (_nextDynamicPeerID + 1);
   return _nextDynamicPeerID;
}

static IPAddress WithoutScope(IPAddress a)
{
   a.SetInterfaceIndex(0);
   return a;
}

static bool IsOwnAddress(const IPAddress & a)
{
   Queue<IPAddress> own;
   if (GetNetworkInterfaceAddresses(own).IsError()) return false;
   for (uint32 i = 0; i < own.GetNumItems(); i++) if (WithoutScope(own[i]) == WithoutScope(a)) return true;
   return false;
}

bool TCPUDPNetworkInterface::IsPeerIDBoundToAddress(uint32 peerID, const String & clientAddress) const
{
   const HeartbeatInfoRef * rec = _knownPeers.Get(peerID);
   if (rec == nullptr) return false;
   const IPAddress from = WithoutScope(IPAddressAndPort(clientAddress, 0, false).GetIPAddress());
   const IPAddress heard = WithoutScope((*rec)->_sourceAddress.GetIPAddress());
   if (!from.IsValid()) return false;
   if (from == heard) return true;
   // A process on this very host may call from any of the host's addresses
   // (no remote sender can complete a TCP handshake from them).
   return (IsOwnAddress(from)) && (IsOwnAddress(heard));
}

void TCPUDPNetworkInterface::EndUnicastSessionOf(uint32 peerID)
{
   UnicastSession * const * ps = _peerToSession.Get(peerID);
   if (ps == nullptr) return;
   UnicastSession * s = *ps;
   RemoveUnicastSession(s);
   s->ForgetInterface();
   if (s->GetOwner() != nullptr) s->EndSession();
}

MessageRef TCPUDPNetworkInterface::FindLatestExistingSetDatabaseMessage(const String & dbName) const
{
   MessageRef best;
   uint64 bestState = 0;
   for (auto i = _sessionToPeer.GetIterator(); i.HasData(); i++)
   {
      const UnicastMessageIOGateway * gw = dynamic_cast<const UnicastMessageIOGateway *>(i.GetKey()->GetGateway().GetObjectPointer());
      if (gw == nullptr) continue;
      if (gw->GetMessageInTransmission()) ConsiderOutgoingMessageForSharing(best, gw->GetMessageInTransmission(), dbName, bestState);
      const Queue<MessageRef> & q = gw->GetOutgoingMessageQueue();
      for (uint32 j = 0; j < q.GetNumItems(); j++) ConsiderOutgoingMessageForSharing(best, q[j], dbName, bestState);
   }
   return best;
}

const String * TCPUDPNetworkInterface::GetPeerHostName(uint32 peerID) const
{
   if ((_peer) && (peerID == _peer->GetLocalPeerID())) return _hostName.HasChars() ? &_hostName : nullptr;
   const HeartbeatInfoRef * rec = _knownPeers.Get(peerID);
   return rec ? &(*rec)->_hostName : nullptr;
}

const String * TCPUDPNetworkInterface::GetPeerModuleName(uint32 peerID) const
{
   if ((_peer) && (peerID == _peer->GetLocalPeerID())) return &GetLocalModuleName();
   if (const HeartbeatInfoRef * rec = _knownPeers.Get(peerID)) return &(*rec)->_moduleName;
   if (UnicastSession * const * ps = _peerToSession.Get(peerID)) if ((*ps)->GetPeerModuleName().HasChars()) return &(*ps)->GetPeerModuleName();
   if (const HeartbeatInfoRef * rec = _everyPeerSeen.Get(peerID)) return &(*rec)->_moduleName;
   return nullptr;
}

void TCPUDPNetworkInterface::LocalSeniorPeerStatusChanged()
{
   if (IsAttachedAndSenior()) for (auto i = _knownPeers.GetIterator(); i.HasData(); i++) CheckForVersionMismatch(i.GetKey());
}

status_t TCPUDPNetworkInterface::ScheduleHeartbeatFailure(uint64 untilTime)
{
   if (!_heartbeatSession) return B_BAD_OBJECT;
   MessageRef m = GetMessageFromPool(HEARTBEAT_COMMAND_HEART_FAILURE);
   if ((!m) || (m->AddInt64(HEARTBEAT_NAME_RUN_TIME, (int64) untilTime).IsError())) TRETURN_OUT_OF_MEMORY;
   return _heartbeatSession->AddOutgoingMessage(m);
}

void TCPUDPNetworkInterface::CheckForVersionMismatch(uint32 peerID) const
{
   const HeartbeatInfoRef * rec = _knownPeers.Get(peerID);
   if ((rec == nullptr) || (AreKalvexReleaseVersionsCompatible(GetLocalKalvexReleaseVersion(), (*rec)->_releaseVersion))) return;
   char theirs[128], ours[128];
   LogTime(TESSEL_LOG_CRITICALERROR, "RepDB version mismatch:  Peer %s is running %s, this peer is running %s.\n", SerialNumberToString(peerID).Cstr(), GetKalvexReleaseVersionString((*rec)->_releaseVersion, true, theirs), GetKalvexReleaseVersionString(GetLocalKalvexReleaseVersion(), true, ours));
}

void TCPUDPNetworkInterface::MessageReceivedFromHeartbeatMonitor(const MessageRef & msg)
{
   if (!msg) return;
   HeartbeatInfoRef rec = GetHeartbeatInfoFromMessage(*msg);
   if (!rec) return;
   const uint32 id = rec->_peerID;
   switch (msg->what)
   {
      case HEARTBEAT_COMMAND_PEER_ONLINE:
         if (_knownPeers.Put(id, rec).IsOK())
         {
            (void) _everyPeerSeen.Put(id, rec);
            if (_peer) _peer->PeerOnlineStatusChanged(id, true, rec->_moduleName, rec->_portKey, rec->_moduleType);
            if (IsAttachedAndSenior()) CheckForVersionMismatch(id);
         }
      break;

      case HEARTBEAT_COMMAND_PEER_OFFLINE:
      {
         String name;
         uint32 portKey = 0, moduleType = 0;
         HeartbeatInfoRef old;
         if (_knownPeers.Remove(id, old).IsOK()) {name = old->_moduleName; portKey = old->_portKey; moduleType = old->_moduleType;}
         EndUnicastSessionOf(id);
         if ((id < FIRST_DYNAMIC_PEER_ID) && (_peer)) _peer->PeerOnlineStatusChanged(id, false, name, portKey, moduleType);
      }
      break;

      case HEARTBEAT_COMMAND_PEER_ORDERING:
         if (_peer) _peer->PeersOrderingChanged(rec->_peerOrder);
      break;

      default:
         LogTime(TESSEL_LOG_ERROR, "TCPUDPNetworkInterface received unknown message %u from Heartbeat monitor!\n", (unsigned) msg->what);
      break;
   }
}

bool TCPUDPNetworkInterface::TextCommandReceived(const String & text)
{
   if ((text.Length() >= 12) && (text.StartsWith("set deafness")))
   {
      const char * s = text.Cstr();
      while ((*s) && ((*s < '0') || (*s > '9'))) s++;
      if (*s == '\0')
      {
         LogTime(TESSEL_LOG_ERROR, "No deafness level specified!  Acceptable levels are 0%% through 99%%.\n");
         return false;
      }
      const unsigned long v = strtoul(s, nullptr, 10);
      _deafness = (uint32) ((v > 100) ? 100 : v);
      LogTime(TESSEL_LOG_WARNING, "Set Multicast Deafness level to %u%%\n", _deafness);
      return true;
   }
   return _peer ? _peer->TextCommandReceived(text) : false;
}

} // namespace vexa
