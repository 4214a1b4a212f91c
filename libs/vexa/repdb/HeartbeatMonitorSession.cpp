#include "vexa/repdb/HeartbeatMonitorSession.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/MessageTransceiverThread.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/mcast/MulticastUDPDataIO.h"
#include "vexa/repdb/RepDBPeer.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

using namespace tessel;

namespace vexa {

// The heartbeat daemon of a module listens on this base port (per module).
static const uint16 HEARTBEAT_DAEMON_BASE_PORT = 18007;
// Heartbeats go to the multicast groups of this port when no daemon combines them.
static const uint16 HEARTBEAT_DAEMON_MODE_LISTEN_PORT = 17010;
// Offset of the heartbeat port from a database kind's base port.
static const uint16 HEARTBEAT_PORT_OFFSET = 64;
// Configuration errors are logged at most this often.
static const uint64 CONFIG_ERROR_LOG_INTERVAL_MICROS = 60000000;
// The duplicate-serial-number line at most this often.
static const uint64 DUPLICATE_LOG_INTERVAL_MICROS = 5000000;
// A heartbeat log file closes this long after the thread started, unless its flag says otherwise.
static const uint64 DEFAULT_LOG_FILE_PERIOD_MICROS = 180000000;

static uint32 ReadLE32(const uint8 * p) {return ((uint32) p[0]) | (((uint32) p[1]) << 8) | (((uint32) p[2]) << 16) | (((uint32) p[3]) << 24);}

HeartbeatInfoRef GetHeartbeatInfoFromMessage(const Message & msg)
{
   Ref<FlatCountable> obj;
   if (msg.FindFlat(HEARTBEAT_INFO_FIELD_NAME, 0, obj).IsOK())
   {
      HeartbeatInfo * info = dynamic_cast<HeartbeatInfo *>(obj.GetObjectPointer());
      if (info) return HeartbeatInfoRef(info);
   }
   const void * flat = nullptr;
   uint32 numBytes = 0;
   if (msg.FindData(HEARTBEAT_INFO_FIELD_NAME, HEARTBEAT_INFO_TYPE_CODE, 0, &flat, &numBytes).IsError()) return HeartbeatInfoRef();
   HeartbeatInfoRef rec = GetHeartbeatInfoFromPool();
   return ((rec) && (rec->Unflatten(static_cast<const uint8 *>(flat), numBytes).IsOK())) ? rec : HeartbeatInfoRef();
}

HeartbeatInternalThreadState::HeartbeatInternalThreadState(uint32 localPeerID, uint32 localProcessID, const String & systemName, const String & typeName, uint16 basePort, uint64 startTime, OwnerSender sender)
   : _heartbeatDaemonMode(false), _logConfigurationErrors(false), _lastDuplicateLogTime(0)
   , _lastConfigErrorLogTime((startTime > 50000000) ? (startTime - 50000000) : 0)
   , _nextSendTime(TIME_FOREVER), _nextExpiryCheckTime(TIME_FOREVER), _aloneSince(startTime), _heartFailureUntil(0)
   , _logFile(nullptr), _logFileCloseTime(startTime + DEFAULT_LOG_FILE_PERIOD_MICROS)
   , _localPeerID(localPeerID), _localProcessID(localProcessID), _systemName(systemName), _typeName(typeName), _basePort(basePort), _sender(sender)
{
   // empty
}

HeartbeatInternalThreadState::~HeartbeatInternalThreadState()
{
   if (_logFile) fclose(_logFile);
}

void HeartbeatInternalThreadState::LogToFile(uint64 now, const char * fmt, ...)
{
   if (_logFile == nullptr) return;
   const String when = GetHumanReadableTimeString(GetCurrentTime64(TIME_TYPE_LOCAL), TIME_TYPE_LOCAL);
   fprintf(_logFile, "[%s] ", when.Cstr());
   va_list args;
   va_start(args, fmt);
   vfprintf(_logFile, fmt, args);
   va_end(args);
   fflush(_logFile);
   if (now >= _logFileCloseTime)
   {
      fprintf(_logFile, "[%s] Heartbeat logging period is over!  Closing the heartbeat log file now...\n", when.Cstr());
      fclose(_logFile);
      _logFile = nullptr;
   }
}

void HeartbeatInternalThreadState::Report(uint32 what, const HeartbeatInfoRef & record) const
{
   if (_sender) (void) _sender(what, record);
}

uint32 HeartbeatInternalThreadState::GetKingMakerPeerID() const
{
   for (auto iter = _peerIDs.GetIterator(); iter.HasData(); iter++)
   {
      const HeartbeatInfoRef * rec = _knownPeers.Get(iter.GetKey());
      if ((rec == nullptr) || (!*rec)) continue;
      const Queue<uint32> & order = (*rec)->_peerOrder;
      if (order.GetNumItems() != _knownPeers.GetNumItems()) continue;
      bool allKnown = true;
      for (uint32 i = 0; (allKnown) && (i < order.GetNumItems()); i++) allKnown = _knownPeers.ContainsKey(order[i]);
      if (allKnown) return iter.GetKey();
   }
   return 0;
}

static uint64 SeniorityKey(const HeartbeatInfo & r) {return (((uint64) r._databaseValid) << 32) + r._upTimeSeconds;}

uint32 HeartbeatInternalThreadState::GetRecommendedPositionForNewPeer(const HeartbeatInfo & record) const
{
   // Ranked among the other peers: an earlier record of the same peer does not count.
   const uint64 key = SeniorityKey(record);
   uint32 index = 0;
   for (auto iter = _knownPeers.GetIterator(); iter.HasData(); iter++)
   {
      if (iter.GetKey() == record._peerID) continue;
      if ((iter.GetValue()) && (SeniorityKey(*iter.GetValue()) < key)) return index;
      index++;
   }
   return index;
}

void HeartbeatInternalThreadState::AddKnownPeer(const HeartbeatInfoRef & record)
{
   const uint32 id = record->_peerID;
   if (_peerIDs.Put(id, Void()).IsError()) return;
   const uint32 position = GetRecommendedPositionForNewPeer(*record);
   (void) _knownPeers.Remove(id);
   if (_knownPeers.Put(id, record).IsError())
   {
      (void) _peerIDs.Remove(id);
      return;
   }
   // The new entry sits at the back: move every entry that should follow
   // it behind it, in their order.
   Queue<uint32> after;
   uint32 index = 0;
   for (auto iter = _knownPeers.GetIterator(); iter.HasData(); iter++) if (iter.GetKey() != id) {if (index >= position) (void) after.AddTail(iter.GetKey()); index++;}
   for (uint32 i = 0; i < after.GetNumItems(); i++) (void) _knownPeers.MoveToBack(after[i]);
   Report(HEARTBEAT_COMMAND_PEER_ONLINE, record);
}

void HeartbeatInternalThreadState::HandleIncomingHeartbeat(const HeartbeatInfoRef & record, const IPAddressAndPort & source, uint64 now)
{
   record->_expirationTime = now + HEARTBEAT_EXPIRATION_MICROS;
   record->_sourceAddress  = source;
   LogToFile(now, "Received heartbeat: [%s]\n", record->ToString().Cstr());

   if ((_logConfigurationErrors) && (GetLocalConfigErrorFlags() != 0) && (now - _lastConfigErrorLogTime >= CONFIG_ERROR_LOG_INTERVAL_MICROS))
   {
      _lastConfigErrorLogTime = now;
      const uint32 flags = GetLocalConfigErrorFlags();
      for (uint32 bit = 0; bit < 7; bit++) if (flags & (1u << bit)) LogTime(TESSEL_LOG_CRITICALERROR, "This module has a configuration error: %s\n", GetConfigurationErrorName(bit).Cstr());
   }

   if ((record->_peerID == _localPeerID) && (record->_processID != _localProcessID) && ((_lastDuplicateLogTime == 0) || (now - _lastDuplicateLogTime >= DUPLICATE_LOG_INTERVAL_MICROS)))
   {
      _lastDuplicateLogTime = now;
      LogTime(TESSEL_LOG_CRITICALERROR, "Duplicate serial number detected:   Modules [%s] and [%s] both have serial number [%s].  The system cannot operate properly in this condition.  Please contact Varnel Technical support for assistance.\n", GetLocalModuleName().Cstr(), record->_moduleName.Cstr(), SerialNumberToString(record->_peerID).Cstr());
   }

   const bool takesPart = ((record->_portKey & 0xFF) == 0) && (record->_systemName == _systemName);
   if (takesPart)
   {
      HeartbeatInfoRef * held = _knownPeers.Get(record->_peerID);
      bool add = (held == nullptr);
      if ((held) && (*held))
      {
         if ((*held)->IsEqualToIgnoreTransients(*record)) *held = record;
         else
         {
            LogTime(TESSEL_LOG_WARNING, "Heartbeat Monitor:  %s peer info changed!  [%s] to [%s]\n", _typeName.Cstr(), (*held)->ToString().Cstr(), record->ToString().Cstr());
            const HeartbeatInfoRef old = *held;
            if ((!_sender) || (_sender(HEARTBEAT_COMMAND_PEER_OFFLINE, old).IsOK())) add = true;
            else
            {
               if (record->_processID != old->_processID) record->_expirationTime = 0;
               *held = record;
            }
         }
      }
      if (add) AddKnownPeer(record);
      if (record->_expirationTime < _nextExpiryCheckTime) _nextExpiryCheckTime = record->_expirationTime;
   }

   // The king-maker's order is adopted: its listed peers move to the front
   // in its order, the others stay behind in theirs.
   const uint32 kingMaker = GetKingMakerPeerID();
   if ((kingMaker != 0) && (kingMaker == record->_peerID))
   {
      const Queue<uint32> & order = record->_peerOrder;
      for (int32 i = (int32) order.GetNumItems() - 1; i >= 0; i--) if (_knownPeers.ContainsKey(order[i])) (void) _knownPeers.MoveToFront(order[i]);
      bool same = (order.GetNumItems() == _adoptedOrder.GetNumItems());
      for (uint32 i = 0; (same) && (i < order.GetNumItems()); i++) same = (order[i] == _adoptedOrder[i]);
      if (!same)
      {
         _adoptedOrder = order;
         Report(HEARTBEAT_COMMAND_PEER_ORDERING, record);
      }
   }
}

void HeartbeatInternalThreadState::CheckExpirations(uint64 now)
{
   if (now < _nextExpiryCheckTime) return;
   _nextExpiryCheckTime = TIME_FOREVER;
   Queue<uint32> gone;
   for (auto iter = _knownPeers.GetIterator(); iter.HasData(); iter++)
   {
      const HeartbeatInfoRef & rec = iter.GetValue();
      if (rec->_expirationTime > now)
      {
         if (rec->_expirationTime < _nextExpiryCheckTime) _nextExpiryCheckTime = rec->_expirationTime;
      }
      else if ((!_sender) || (_sender(HEARTBEAT_COMMAND_PEER_OFFLINE, rec).IsOK()))
      {
         LogToFile(now, "Marking %s peer %u as offline, since I haven't heard from him in a while.\n", _typeName.Cstr(), iter.GetKey());
         (void) gone.AddTail(iter.GetKey());
      }
      else if (now + HEARTBEAT_SEND_INTERVAL_MICROS < _nextExpiryCheckTime) _nextExpiryCheckTime = now + HEARTBEAT_SEND_INTERVAL_MICROS;   // report it at a later check
   }
   for (uint32 i = 0; i < gone.GetNumItems(); i++)
   {
      (void) _peerIDs.Remove(gone[i]);
      (void) _knownPeers.Remove(gone[i]);
   }
   if ((gone.HasItems()) && ((_knownPeers.IsEmpty()) || ((_knownPeers.GetNumItems() == 1) && (_knownPeers.ContainsKey(_localPeerID))))) _aloneSince = now;
}

void HeartbeatInternalThreadState::HandleDatagram(const uint8 * data, uint32 numBytes, const IPAddressAndPort & source, uint64 now)
{
   if ((_heartbeatDaemonMode) && (numBytes >= 4) && (ReadLE32(data) == HEARTBEAT_COMBINED_PREFIX))
   {
      ByteBufferRef sections = InflateByteBuffer(data + 4, numBytes - 4);
      if (!sections) return;
      const uint8 * p = sections->GetBuffer();
      uint32 left = sections->GetNumBytes();
      while (left >= 4)
      {
         const uint32 sectionBytes = ReadLE32(p);
         p += 4;
         left -= 4;
         if (sectionBytes > left)
         {
            LogTime(TESSEL_LOG_WARNING, "Heartbeat Monitor:  Malformed combined-heartbeat!  numBytesInSection=%u, numBytesLeft=%u\n", sectionBytes, left);
            return;
         }
         if (GetBasePortFromFlattenedHeartbeatInfo(p, sectionBytes) == _basePort)
         {
            // Only the first section of our base port counts: the daemon
            // combines one record per daemon kind.
            HeartbeatInfoRef rec = GetHeartbeatInfoFromPool();
            if ((rec) && (rec->Unflatten(p, sectionBytes).IsOK())) HandleIncomingHeartbeat(rec, source, now);
            else LogTime(TESSEL_LOG_ERROR, "Heartbeat Monitor:  Got malformed combined-heartbeat Message from UDP:  size=%u\n", sectionBytes);
            return;
         }
         p += sectionBytes;
         left -= sectionBytes;
      }
      return;
   }

   MessageRef msg = GetMessageFromPool(data, numBytes);
   if (!msg) return;
   switch (msg->what)
   {
      case HEARTBEAT_DATAGRAM:
      {
         HeartbeatInfoRef rec = GetHeartbeatInfoFromMessage(*msg);
         if (rec) HandleIncomingHeartbeat(rec, source, now);
         else LogTime(TESSEL_LOG_ERROR, "Heartbeat Monitor:  Got malformed heartbeat Message from UDP:  size=%u\n", msg->FlattenedSize());
      }
      break;

      case 0: LogToFile(now, "Received no-op.\n"); break;

      default:
         LogTime(TESSEL_LOG_ERROR, "Heartbeat Monitor:  Got unexpected Message from UDP:  what=%u size=%u\n", msg->what, msg->FlattenedSize());
         LogToFile(now, "Heartbeat Monitor:  Got unexpected Message from UDP:  what=%u size=%u\n", msg->what, msg->FlattenedSize());
      break;
   }
}

ByteBufferRef HeartbeatInternalThreadState::CreateHeartbeatInfoBuffer(const HeartbeatInfo & record) const
{
   if (_heartbeatDaemonMode)
   {
      ByteBufferRef buf = GetByteBufferFromPool(record.FlattenedSize());
      if (buf) record.Flatten(buf->GetBuffer());
      return buf;
   }
   MessageRef msg = GetMessageFromPool(HEARTBEAT_DATAGRAM);
   HeartbeatInfoRef copy(new (std::nothrow) HeartbeatInfo(record));
   if ((!msg) || (!copy) || (msg->AddFlat(HEARTBEAT_INFO_FIELD_NAME, copy).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "HeartbeatMonitor:  error, could not add heartbeat info [%s] to Message!\n", record.ToString().Cstr());
      return ByteBufferRef();
   }
   ByteBufferRef buf = GetByteBufferFromPool(msg->FlattenedSize());
   if (buf) msg->Flatten(buf->GetBuffer());
   return buf;
}

// ---- The session ----

HeartbeatMonitorSession::HeartbeatMonitorSession(IHeartbeatMonitorOwner * owner, bool logConfigurationErrors, uint16 basePort)
   : Thread(true), _owner(owner), _logConfigurationErrors(logConfigurationErrors), _basePort(basePort), _localPeerID(0), _replicationEnabled(false)
{
   // empty
}

HeartbeatMonitorSession::~HeartbeatMonitorSession()
{
   StopThread();
}

ConstSocketRef HeartbeatMonitorSession::CreateDefaultSocket()
{
   return GetOwnerWakeupSocket();
}

AbstractMessageIOGatewayRef HeartbeatMonitorSession::CreateGateway()
{
   return AbstractMessageIOGatewayRef(new (std::nothrow) SignalMessageIOGateway);
}

PacketDataIORef HeartbeatMonitorSession::CreateHeartbeatMulticastUDPSocket(bool heartbeatDaemonMode) const
{
   if (heartbeatDaemonMode)
   {
      UDPSocketDataIORef io = CreateMulticastUDPDataIO("Heartbeat", CreateUDPSocket(), HEARTBEAT_DAEMON_MODE_LISTEN_PORT, true, 0);
      if (!io) return PacketDataIORef();
      const IPAddressAndPort daemon(IPAddress(1, 0), GetPerModulePort(HEARTBEAT_DAEMON_BASE_PORT, GetLocalPortKey()));
      if (io->SetSendDestination(daemon).IsError())
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "CreateHeartbeatMulticastUDPSocket():  SetPacketSendDestination() failed!?\n");
         return PacketDataIORef();
      }
      return io;
   }
   return CreateMulticastUDPDataIO("Heartbeat", CreateUDPSocket(), (uint16) (_basePort + HEARTBEAT_PORT_OFFSET), true, 0);
}

status_t HeartbeatMonitorSession::AttachedToServer()
{
   RepDBPeer * peer = _owner ? _owner->GetHeartbeatPeer() : nullptr;
   if (peer == nullptr) return B_BAD_OBJECT;
   _localPeerID        = peer->GetLocalPeerID();
   _replicationEnabled = peer->IsReplicationEnabled();   // read here, on the event loop, for the thread
   _typeName           = peer->GetPeerTypeName();
   TRETURN_ON_ERROR(AbstractReflectSession::AttachedToServer());
   _dataIO = CreateHeartbeatMulticastUDPSocket(IsHeartbeatDaemonEnabled());
   if (!_dataIO) return B_IO_ERROR;
   return StartInternalThread();
}

void HeartbeatMonitorSession::StopThread()
{
   if (IsInternalThreadRunning()) ShutdownInternalThread(true);
}

void HeartbeatMonitorSession::AboutToDetachFromServer()
{
   StopThread();
   _owner = nullptr;
   AbstractReflectSession::AboutToDetachFromServer();
}

void HeartbeatMonitorSession::EndSession()
{
   StopThread();
   _owner = nullptr;
   AbstractReflectSession::EndSession();
}

void HeartbeatMonitorSession::MessageReceivedFromGateway(const MessageRef &, void *)
{
   MessageRef reply;
   while (GetNextReplyFromInternalThread(reply, 0).IsOK()) if ((_owner) && (reply)) _owner->MessageReceivedFromHeartbeatMonitor(reply);
}

status_t HeartbeatMonitorSession::AddOutgoingMessage(const MessageRef & msg)
{
   return msg ? SendMessageToInternalThread(msg) : B_BAD_ARGUMENT;
}

void HeartbeatMonitorSession::OpenLogFile(HeartbeatInternalThreadState & state, uint64 now) const
{
   Message args;
   if (!IsDebugFlagEnabled("enable_heartbeat_logging", args)) return;
   String name = String("/tmp/heartbeat_XXX_process_%1_baseport_%2.txt").Arg((long) getpid()).Arg((uint32) _basePort);
   name.Replace("XXX", GetLocalModuleName());
   // A private file of our own: never follow a link someone left in /tmp.
   const int fd = open(name.Cstr(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
   state._logFile = (fd >= 0) ? fdopen(fd, "w") : nullptr;
   if ((state._logFile == nullptr) && (fd >= 0)) close(fd);
   LogTime(TESSEL_LOG_WARNING, state._logFile ? "TCPUDPNetworkInterface %p opened heartbeat log file [%s]\n" : "TCPUDPNetworkInterface %p failed to open heartbeat log file [%s]\n", (const void *) this, name.Cstr());
   String period;
   if (args.FindString("time", 0, period).IsOK())
   {
      const uint64 interval = ParseHumanReadableTimeIntervalString(period);
      LogTime(TESSEL_LOG_WARNING, "Heartbeat log file will be closed after %s\n", GetHumanReadableTimeIntervalString(interval).Cstr());
      state._logFileCloseTime = (interval == TIME_FOREVER) ? TIME_FOREVER : (now + interval);
   }
}

void HeartbeatMonitorSession::SendHeartbeat(HeartbeatInternalThreadState & state, uint64 now)
{
   if ((_owner == nullptr) || (!_owner->IsSendingHeartbeats())) return;
   HeartbeatInfo & local = _owner->GetLocalHeartbeatInfo();
   local._peerOrder.Clear();
   if (now >= _owner->GetPeerListStartTime()) for (auto iter = state.GetKnownPeers().GetIterator(); iter.HasData(); iter++) (void) local._peerOrder.AddTail(iter.GetKey());
   local._upTimeSeconds   = (uint32) ((now - state._aloneSince) / 1000000);
   local._databaseValid   = _owner->IsPrimaryDatabaseStateValid() ? 1 : 0;
   local._networkSyncTime = GetNetworkSyncTimeNanoseconds();
   ByteBufferRef buf = state.CreateHeartbeatInfoBuffer(local);
   const String dest = _dataIO->GetSendDestination().ToString();
   if ((buf) && (_dataIO->Write(buf->GetBuffer(), buf->GetNumBytes()) == (int32) buf->GetNumBytes())) state.LogToFile(now, "Sent Heartbeat to [%s]: %s\n", dest.Cstr(), local.ToString().Cstr());
   else
   {
      const int err = errno;
      LogTime(TESSEL_LOG_ERROR, "HeartbeatMonitor:  error, could not send ping to [%s]! (errno=%i)\n", dest.Cstr(), err);
      state.LogToFile(now, "Error, could not send Heartbeat to [%s]: %s (errno=%i)\n", dest.Cstr(), local.ToString().Cstr(), err);
   }
}

void HeartbeatMonitorSession::InternalThreadEntry()
{
   const uint64 start = GetRunTime64();
   HeartbeatInternalThreadState state(_localPeerID, GetLocalProcessID(), GetLocalSystemName(), _typeName, _basePort, start,
      [this](uint32 what, const HeartbeatInfoRef & record) -> status_t
      {
         MessageRef msg = GetMessageFromPool(what);
         if ((!msg) || (msg->AddFlat(HEARTBEAT_INFO_FIELD_NAME, record).IsError())) return B_OUT_OF_MEMORY;
         return SendMessageToOwner(msg);
      });
   state._heartbeatDaemonMode    = IsHeartbeatDaemonEnabled();
   state._logConfigurationErrors = _logConfigurationErrors;
   state._nextSendTime = ((_localPeerID != 0) && (_replicationEnabled)) ? start : TIME_FOREVER;
   OpenLogFile(state, start);

   if ((!_replicationEnabled) && (_owner))
   {
      HeartbeatInfoRef local(new (std::nothrow) HeartbeatInfo(_owner->GetLocalHeartbeatInfo()));
      MessageRef msg = GetMessageFromPool(HEARTBEAT_COMMAND_PEER_ONLINE);
      if ((msg) && (local) && (msg->AddFlat(HEARTBEAT_INFO_FIELD_NAME, local).IsOK())) (void) SendMessageToOwner(msg);
   }

   ConstSocketRef sock = _dataIO->GetReadSelectSocket();
   if (WatchInternalThreadSocket(sock).IsError()) return;

   uint8 buf[HEARTBEAT_MAX_DATAGRAM_BYTES];
   while (true)
   {
      const uint64 sendAt = (state._heartFailureUntil > state._nextSendTime) ? state._heartFailureUntil : state._nextSendTime;
      const uint64 wakeAt = (sendAt < state._nextExpiryCheckTime) ? sendAt : state._nextExpiryCheckTime;
      MessageRef msg;
      const status_t got = WaitForNextMessageFromOwner(msg, wakeAt);
      if (got.IsOK())
      {
         if (!msg) break;   // the stop request
         if (msg->what == HEARTBEAT_COMMAND_RECREATE_SOCKET)
         {
            (void) UnwatchInternalThreadSocket(sock);
            PacketDataIORef io = CreateHeartbeatMulticastUDPSocket(state._heartbeatDaemonMode);
            if (io) _dataIO = io;
            sock = _dataIO->GetReadSelectSocket();
            (void) WatchInternalThreadSocket(sock);
            state.LogToFile(GetRunTime64(), "Recreating heartbeat socket!  sock=%i\n", io ? GetFileDescriptorOf(sock) : -1);
         }
         else if (msg->what == HEARTBEAT_COMMAND_HEART_FAILURE)
         {
            int64 until = 0;
            (void) msg->FindInt64(HEARTBEAT_NAME_RUN_TIME, 0, until);
            state._heartFailureUntil = (uint64) until;
            const uint64 now = GetRunTime64();
            state.LogToFile(now, "HEART ATTACK!  Will defibrillate in %s\n", GetHumanReadableTimeIntervalString(((uint64) until > now) ? ((uint64) until - now) : 0).Cstr());
         }
      }

      const uint64 now = GetRunTime64();
      while (true)
      {
         IPAddressAndPort source;
         const int32 bytes = _dataIO->ReadFrom(buf, sizeof(buf), source);
         if (bytes <= 0) break;
         if ((now < state._heartFailureUntil) || (!_replicationEnabled)) continue;
         state.HandleDatagram(buf, (uint32) bytes, source, now);
      }

      if (now >= sendAt)
      {
         SendHeartbeat(state, now);
         state._nextSendTime = state._heartbeatDaemonMode ? (((now / HEARTBEAT_SEND_INTERVAL_MICROS) + 1) * HEARTBEAT_SEND_INTERVAL_MICROS) : (now + HEARTBEAT_SEND_INTERVAL_MICROS);
      }
      state.CheckExpirations(now);
   }
}

} // namespace vexa
