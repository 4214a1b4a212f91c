#include "tessel/reflector/ReflectServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/socket.h>

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/SignalHandlerSession.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

namespace {

const uint32 NO_LIMIT = 0xFFFFFFFF;

uint64 TimeAfter(uint64 start, uint64 delta)
{
   return (delta >= (TIME_FOREVER - start)) ? TIME_FOREVER : (start + delta);
}

} // namespace

ReflectServer::ReflectServer(uint32 multiplexerBackEnd)
   : _keepServerGoing(true)
   , _serverStartedAt(0)
   , _doLogging(true)
   , _listenBacklog(DEFAULT_LISTEN_BACKLOG)
   , _maxAcceptsPerPass(DEFAULT_MAX_ACCEPTS_PER_PASS)
   , _maxAcceptTimePerPass(DEFAULT_MAX_ACCEPT_TIME_PER_PASS)
   , _maxBytesPerSessionPass(DEFAULT_MAX_BYTES_PER_SESSION_PASS)
   , _maxMessagesPerSessionPass(DEFAULT_MAX_MESSAGES_PER_SESSION_PASS)
   , _maxTimePerSessionPass(DEFAULT_MAX_TIME_PER_SESSION_PASS)
   , _defaultMaxIncomingMessageSize(DEFAULT_MAX_INCOMING_MESSAGE_SIZE)
   , _defaultMaxIncomingMessageFields(DEFAULT_MAX_INCOMING_MESSAGE_FIELDS)
   , _defaultMaxIncomingMessageDepth(DEFAULT_MAX_INCOMING_MESSAGE_DEPTH)
   , _defaultMaxOutputQueueBytes(DEFAULT_MAX_OUTPUT_QUEUE_BYTES)
   , _defaultIncompleteFrameTimeLimit(DEFAULT_INCOMPLETE_FRAME_TIME_LIMIT)
   , _memoryReleaseInterval(DEFAULT_MEMORY_RELEASE_INTERVAL)
   , _memoryReleaseDue(false)
   , _lastMemoryReleaseAt(0)
   , _serverSessionID(0)
   , _multiplexer(multiplexerBackEnd)
   , _doAcceptNesting(0)
   , _connectNesting(0)
   , _isComputerAsleep(false)
{
   (void) _lameDuckFactories.EnsureSize(16);
   (void) _lameDuckSessions.EnsureSize(256);

   _serverSessionID = GetCurrentTime64() + GetRunTime64() + static_cast<uint64>(rand());
   if (_serverSessionID == 0) _serverSessionID = 1;
}

ReflectServer::~ReflectServer()
{
   // No hooks here, but nobody may keep following a link to a dead server.
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++) if (iter.GetValue()->GetOwner() == this) iter.GetValue()->SetOwner(nullptr);
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(_factories); iter.HasData(); iter++) if (iter.GetValue()->GetOwner() == this) iter.GetValue()->SetOwner(nullptr);
}

status_t ReflectServer::ReadyToRun()
{
   return B_NO_ERROR;
}

const char * ReflectServer::GetServerName() const
{
   return "TESSEL";
}

void ReflectServer::LoopPassBegins()
{
   // empty
}

void ReflectServer::LoopPassEnds()
{
   // empty
}

void ReflectServer::ComputerSleepStarting()
{
   SetComputerIsAboutToSleep(true);
}

void ReflectServer::ComputerSleepEnded()
{
   SetComputerIsAboutToSleep(false);
}

status_t ReflectServer::InstallSignalHandlerSession()
{
   SignalHandlerSession * shs = new (std::nothrow) SignalHandlerSession;
   if (shs == nullptr) TRETURN_OUT_OF_MEMORY;

   const status_t ret = AddNewSession(AbstractReflectSessionRef(shs), ConstSocketRef());
   if (ret.IsError()) LogTime(TESSEL_LOG_CRITICALERROR, "ReflectServer::ReadyToRun:  Could not install SignalHandlerSession!\n");
   return ret;
}

void ReflectServer::LogListeningPorts() const
{
   if (_factories.HasItems())
   {
      bool anyOnAllInterfaces = false;
      for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(_factories); iter.HasData(); iter++)
      {
         const IPAddress & ip = iter.GetKey().GetIPAddress();
         LogTime(TESSEL_LOG_DEBUG, "%s is listening on port %u ", GetServerName(), iter.GetKey().GetPort());
         if (ip == invalidAddress)
         {
            Log(TESSEL_LOG_DEBUG, "on all network interfaces.\n");
            anyOnAllInterfaces = true;
         }
         else Log(TESSEL_LOG_DEBUG, "on network interface %s\n", Inet_NtoA(ip, false).Cstr());
      }

      if (anyOnAllInterfaces)
      {
         Queue<NetworkInterfaceInfo> ifs;
         const status_t ret = GetNetworkInterfaceInfos(ifs, GNIIFlags::FromWord(127));
         if ((ret.IsOK()) && (ifs.HasItems()))
         {
            LogTime(TESSEL_LOG_DEBUG, "This host's network interface addresses are as follows:\n");
            for (uint32 i = 0; i < ifs.GetNumItems(); i++) LogTime(TESSEL_LOG_DEBUG, "- %s (%s)\n", Inet_NtoA(ifs[i].GetLocalAddress()).Cstr(), ifs[i].GetName().Cstr());
         }
         else LogTime(TESSEL_LOG_ERROR, "Could not retrieve this server's network interface addresses list. [%s]\n", ret.GetDescription());
      }
   }
   else LogTime(TESSEL_LOG_DEBUG, "Server is not listening on any ports.\n");
}

status_t ReflectServer::StartUp()
{
   _serverStartedAt = GetRunTime64();

   if (_doLogging)
   {
      LogTime(TESSEL_LOG_DEBUG, "This %s server was compiled on " __DATE__ " " __TIME__ "\n", GetServerName());
      LogTime(TESSEL_LOG_DEBUG, "The server was compiled with TESSEL version %s.  IPv6 support is %s.\n", "8.70", "enabled");
      LogBuildFlags(TESSEL_LOG_DEBUG);
      LogTime(TESSEL_LOG_DEBUG, "This server's session ID is %llu.\n", static_cast<unsigned long long>(_serverSessionID));
   }

   // Only the process's main loop turns signals into an orderly end.
   if ((GetMainReflectServerCatchSignals()) && (IsCurrentThreadMainThread())) TRETURN_ON_ERROR(InstallSignalHandlerSession());

   const status_t ret = ReadyToRun();
   if (ret.IsError())
   {
      if (_doLogging) LogTime(TESSEL_LOG_CRITICALERROR, "Server:  ReadyToRun() failed [%s], aborting.\n", ret.GetDescription());
      return ret;
   }

   if ((_doLogging) && (GetMaxLogLevel() >= TESSEL_LOG_DEBUG)) LogListeningPorts();
   return B_NO_ERROR;
}

uint32 ReflectServer::CheckPolicy(const AbstractSessionIOPolicyRef & policy, const PolicyHolder & holder, uint64 now)
{
   if (!policy) return holder.GetSession() ? NO_LIMIT : 0;

   (void) _policies.PutWithDefault(policy);
   if (holder.GetSession() == nullptr) return 0;

   AbstractSessionIOPolicy * p = policy.GetObjectPointer();
   if (p->_hasBegun == false)
   {
      SetCycleStartTime(*p, now);
      p->BeginIO(now);
      p->_hasBegun = true;
   }
   return p->OkayToTransfer(holder) ? NO_LIMIT : 0;
}

bool ReflectServer::WatchSessionSocket(AbstractReflectSession * session, int fd, bool forWriting)
{
   const status_t ret = forWriting ? _multiplexer.AddWriteSocket(fd) : _multiplexer.AddReadSocket(fd);
   if (ret.IsOK()) return true;

   // Attached but never served would be worse than gone: end it, once, and say why.
   if (_lameDuckSessions.ContainsKey(session->GetSessionIDString()) == false)
   {
      LogTime(TESSEL_LOG_ERROR, "Ending session %s: its socket (descriptor %i) cannot be watched for %s [%s].\n", session->GetSessionDescriptionString().Cstr(), fd, forWriting ? "writing" : "reading", ret.GetDescription());
      EndSession(session);
   }
   return false;
}

void ReflectServer::PreparePass(uint64 now, uint64 & next)
{
   Queue<IPAddressAndPort> unwatchable;
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(_factories); iter.HasData(); iter++)
   {
      ReflectSessionFactory * f = iter.GetValue().GetObjectPointer();
      if (f->IsReadyToAcceptSessions())
      {
         const int fd = GetFileDescriptorOf(_factorySockets.GetWithDefault(iter.GetKey()));
         const status_t ret = (fd >= 0) ? _multiplexer.AddReadSocket(fd) : B_NO_ERROR;
         if (ret.IsError())
         {
            LogTime(TESSEL_LOG_ERROR, "Removing factory %s for port %u: its accept socket (descriptor %i) cannot be watched [%s].\n", f->GetTypeName(), iter.GetKey().GetPort(), fd, ret.GetDescription());
            (void) unwatchable.AddTail(iter.GetKey());
            continue;
         }
      }
      CallGetPulseTimeAux(*f, now, next);
   }
   for (uint32 i = 0; i < unwatchable.GetNumItems(); i++) (void) RemoveAcceptFactoryAux(unwatchable[i]);

   for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++)
   {
      AbstractReflectSession * s = iter.GetValue().GetObjectPointer();
      s->_maxInputChunk = s->_maxOutputChunk = 0;

      AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
      if (gw == nullptr)
      {
         CallGetPulseTimeAux(*s, now, next);
         continue;
      }

      // Limits are looked at here, where every session is visited each pass;
      // one ended now is removed at the start of the very next pass.
      if (EndSessionOverLimits(s, now))
      {
         next = 0;
         continue;
      }

      const int readFD = GetFileDescriptorOf(s->GetSessionReadSelectSocket());
      if ((readFD >= 0) && (s->IsConnectingAsync() == false))
      {
         s->_maxInputChunk = CheckPolicy(s->GetInputPolicy(), PolicyHolder(s->IsReadyForInput() ? s : nullptr, true), now);
         if ((s->_maxInputChunk > 0) && (WatchSessionSocket(s, readFD, false) == false)) continue;

         // Input already read ahead is decoded without waiting for the socket.
         if ((s->_maxInputChunk > 0) && (gw->HasBufferedInput())) next = 0;
      }

      const int writeFD = GetFileDescriptorOf(s->GetSessionWriteSelectSocket());
      if (writeFD >= 0)
      {
         bool watchWrite = true;
         if (s->IsConnectingAsync() == false)
         {
            const bool hasBytes = s->HasBytesToOutput();
            s->_maxOutputChunk = CheckPolicy(s->GetOutputPolicy(), PolicyHolder(hasBytes ? s : nullptr, false), now);
            if (s->_maxOutputChunk == 0)
            {
               const DataIO * dio = gw->GetDataIO().GetObjectPointer();
               watchWrite = ((dio) && (dio->HasBufferedOutput()));

               // Held back while its socket was full: watched all the same, to
               // learn whether the client drains it (see RunSessions()).
               if ((hasBytes) && (s->_outputBlocked) && (s->_lastByteOutputAt != 0)) watchWrite = true;
            }
         }

         if (watchWrite)
         {
            // Writability also reports the end of an asynchronous connect.
            if (WatchSessionSocket(s, writeFD, true) == false) continue;
            if (s->_lastByteOutputAt == 0) s->_lastByteOutputAt = now;
            if (s->_outputStallLimit != TIME_FOREVER)
            {
               const uint64 stallAt = TimeAfter(s->_lastByteOutputAt, s->_outputStallLimit);
               if (stallAt < next) next = stallAt;
            }
         }
         else
         {
            s->_lastByteOutputAt = 0;
            s->_outputBlocked = false;
         }
      }

      // A frame left incomplete is looked at again when its time runs out,
      // even if its sender has gone quiet.
      const uint64 incompleteSince = gw->GetIncompleteInputSince();
      if ((incompleteSince != 0) && (gw->GetIncompleteInputTimeLimit() != TIME_FOREVER))
      {
         const uint64 deadline = TimeAfter(TimeAfter(incompleteSince, gw->GetIncompleteInputTimeLimit()), 1);
         if (deadline < next) next = deadline;
      }

      CallGetPulseTimeAux(*gw, now, next);
      CallGetPulseTimeAux(*s, now, next);
   }

   CallGetPulseTimeAux(*this, now, next);

   if (_policies.HasItems())
   {
      for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++)
      {
         AbstractReflectSession * s = iter.GetValue().GetObjectPointer();
         if ((s->_inputPolicy)  && (s->_maxInputChunk  != 0)) s->_maxInputChunk  = s->_inputPolicy->GetMaxTransferChunkSize(PolicyHolder(s, true));
         if ((s->_outputPolicy) && (s->_maxOutputChunk != 0)) s->_maxOutputChunk = s->_outputPolicy->GetMaxTransferChunkSize(PolicyHolder(s, false));
      }
      for (HashtableIterator<AbstractSessionIOPolicyRef, Void> iter(_policies); iter.HasData(); iter++) CallGetPulseTimeAux(*iter.GetKey().GetObjectPointer(), now, next);
   }
}

void ReflectServer::LogConnectionFailure(AbstractReflectSession * session, bool wasConnecting, const char * direction)
{
   if (_doLogging) LogTime(TESSEL_LOG_DEBUG, "Connection for %s %s (%s error).\n", session->GetSessionDescriptionString().Cstr(), wasConnecting ? "failed" : "was severed", direction);
}

void ReflectServer::SessionHasNewOutput(AbstractReflectSession * session)
{
   if ((_collectNewOutput) && (_sessionsWithNewOutput.AddTail(AbstractReflectSessionRef(session)) == nullptr)) TWARN_OUT_OF_MEMORY;   // it writes next pass
}

void ReflectServer::WriteNewOutput()
{
   // A session's socket is nearly always writable: trying at once saves the
   // pass that would wait to learn so, and two changes of what is watched.
   // Sessions that wrote in this pass already, that a policy rations, or
   // whose socket was full are left to the ordinary course.
   _collectNewOutput = false;   // what is queued from here on waits for the next pass
   AbstractReflectSessionRef sessionRef;
   while (_sessionsWithNewOutput.RemoveHead(sessionRef).IsOK())
   {
      AbstractReflectSession * s = sessionRef.GetObjectPointer();
      if ((s->GetOwner() != this) || (s->IsConnectingAsync()) || (s->_outputPolicy) || (s->_outputBlocked) || (!s->HasBytesToOutput())) continue;

      const int writeFD = GetFileDescriptorOf(s->GetSessionWriteSelectSocket());
      if ((writeFD < 0) || (_multiplexer.IsWriteReady(writeFD))) continue;

      const int32 wroteBytes = s->DoOutput(_maxBytesPerSessionPass);
      if (wroteBytes < 0)
      {
         if (DisconnectSession(s) == false) LogConnectionFailure(s, false, "write");
      }
      else if (wroteBytes > 0) s->_lastByteOutputAt = 0;
   }
}

bool ReflectServer::SessionHasWorkThisPass(const AbstractReflectSession & s, uint64 now) const
{
   if (s.GetAggregatePulseTime() <= now) return true;
   const AbstractMessageIOGateway * gw = s.GetGateway().GetObjectPointer();
   if ((gw) && (gw->GetAggregatePulseTime() <= now)) return true;

   const int readFD = GetFileDescriptorOf(s.GetSessionReadSelectSocket());
   if ((readFD >= 0) && ((_multiplexer.IsReadReady(readFD)) || ((s._maxInputChunk > 0) && (gw) && (gw->HasBufferedInput())))) return true;

   const int writeFD = GetFileDescriptorOf(s.GetSessionWriteSelectSocket());
   if (writeFD < 0) return (gw != nullptr);   // its queue is checked for growth
   return (_multiplexer.IsWriteReady(writeFD)) || (s._lastByteOutputAt != 0);
}

void ReflectServer::RunSessions()
{
   // Idle sessions cost one look each: with hundreds of them connected, a
   // pass must not spend its time (and a clock reading or two each) on them.
   const uint64 passStart = GetRunTime64();
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++)
   {
      if (!SessionHasWorkThisPass(*iter.GetValue(), passStart)) continue;

      const AbstractReflectSessionRef sessionRef = iter.GetValue();   // keeps it alive through its callbacks
      AbstractReflectSession * s = sessionRef.GetObjectPointer();

      SetCycleStartTime(*s, GetRunTime64());
      {
         const uint64 cycleStart = s->GetCycleStartTime();
         if (s->GetAggregatePulseTime() <= cycleStart) CallPulseAux(*s, cycleStart);
      }

      {
         const AbstractMessageIOGatewayRef gwRef = s->GetGateway();
         AbstractMessageIOGateway * gw = gwRef.GetObjectPointer();
         if (gw)
         {
            SetCycleStartTime(*gw, GetRunTime64());
            const uint64 cycleStart = gw->GetCycleStartTime();
            if (gw->GetAggregatePulseTime() <= cycleStart) CallPulseAux(*gw, cycleStart);
         }
      }

      const int readFD = GetFileDescriptorOf(s->GetSessionReadSelectSocket());
      if ((readFD >= 0) && ((_multiplexer.IsReadReady(readFD)) || ((s->_maxInputChunk > 0) && (s->GetGateway()) && (s->GetGateway()->HasBufferedInput()))))
      {
         const int32 readBytes = s->DoInput(*s, std::min(s->_maxInputChunk, _maxBytesPerSessionPass));
         if ((s->_inputPolicy) && (readBytes >= 0)) s->_inputPolicy->BytesTransferred(PolicyHolder(s, true), static_cast<uint32>(readBytes));
         if (readBytes < 0)
         {
            const bool wasConnecting = s->IsConnectingAsync();
            if (DisconnectSession(s) == false) LogConnectionFailure(s, wasConnecting, "read");
         }
      }

      const int writeFD = GetFileDescriptorOf(s->GetSessionWriteSelectSocket());
      if (writeFD >= 0)
      {
         int32 wroteBytes = 0;
         if (_multiplexer.IsWriteReady(writeFD))
         {
            if (s->IsConnectingAsync())
            {
               if (tessel::FinalizeAsyncConnect(s->GetSessionReadSelectSocket()).IsOK())
               {
                  s->SetConnectingAsync(false);
                  s->_isConnected = s->_wasConnected = true;
                  s->AsyncConnectCompleted();
               }
               else wroteBytes = -1;
            }
            else
            {
               const DataIORef & dio = s->GetDataIO();
               if (dio) dio->WriteBufferedOutput();
               wroteBytes = s->DoOutput(std::min(s->_maxOutputChunk, _maxBytesPerSessionPass));
               if ((s->_outputPolicy) && (wroteBytes >= 0)) s->_outputPolicy->BytesTransferred(PolicyHolder(s, false), static_cast<uint32>(wroteBytes));
            }
         }

         if (wroteBytes < 0)
         {
            const bool wasConnecting = s->IsConnectingAsync();
            if (DisconnectSession(s) == false) LogConnectionFailure(s, wasConnecting, "write");
            continue;
         }

         if (s->_lastByteOutputAt != 0)
         {
            // Time held back by a policy (a chunk of 0) never counts as a stall,
            // unless the socket was already full when the policy last let the
            // session write and has not drained since: a policy shared with
            // busy sessions holds a stalled one back most of the time, and that
            // must not keep it alive for ever.
            const uint64 t = GetRunTime64();
            const bool writable = _multiplexer.IsWriteReady(writeFD);

            // Output waits on a full socket: from now on the queue's size is
            // watched against its limit.
            if (!writable)
            {
               AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
               if ((gw) && (s->HasBytesToOutput())) gw->OutgoingQueueBackedUp();
            }
            bool checkStall = false;
            if (wroteBytes != 0) s->_outputBlocked = false;
            else if (s->_maxOutputChunk != 0)
            {
               s->_outputBlocked = !writable;
               checkStall = true;
            }
            else if ((s->_outputBlocked) && (!writable)) checkStall = true;
            else s->_outputBlocked = false;

            if (!checkStall) s->_lastByteOutputAt = t;
            else if (IsOutputStallOver(s->_lastByteOutputAt, t, s->_outputStallLimit))
            {
               if (_doLogging) LogTime(TESSEL_LOG_WARNING, "Connection for %s timed out (output stall, no data movement for %llu seconds).\n", s->GetSessionDescriptionString().Cstr(), static_cast<unsigned long long>(s->_outputStallLimit / 1000000));
               (void) DisconnectSession(s);
            }
         }
      }
      else
      {
         const AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
         if ((gw) && (_lameDuckSessions.ContainsKey(s->GetSessionIDString()) == false))
         {
            const uint32 queueSize = gw->GetOutgoingMessageQueue().GetNumItems();
            if (queueSize > (s->_outputQueueWarningMark + 100))
            {
               const DataIO * dio = gw->GetDataIO().GetObjectPointer();
               const void * sock = dio ? static_cast<const void *>(dio->GetWriteSelectSocket().GetObjectPointer()) : nullptr;
               LogTime(TESSEL_LOG_WARNING, "Session [%s] has %u Messages in its outgoing-Message-Queue, but no writeable socket (gw=[%s] dio=[%s] sock=%p).  Possible resource leak?\n", s->GetSessionDescriptionString().Cstr(), queueSize, GetReadableTypeName(typeid(*gw)).Cstr(), dio ? GetReadableTypeName(typeid(*dio)).Cstr() : "(null)", sock);
               s->_outputQueueWarningMark = queueSize;
            }
         }
      }
   }
}

bool ReflectServer::EndSessionOverLimits(AbstractReflectSession * s, uint64 now)
{
   const AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
   if ((gw == nullptr) || (_lameDuckSessions.ContainsKey(s->GetSessionIDString()))) return false;

   if (gw->IsOutgoingQueueOverLimit())
   {
      LogTime(TESSEL_LOG_WARNING, "Ending %s: its outgoing queue went past its limit of %u bytes (the client does not read what it is sent).\n", s->GetSessionDescriptionString().Cstr(), gw->GetMaxOutgoingQueueBytes());

      // The client will not read the rest either: reset the connection when
      // it closes, rather than leave the system trickling megabytes of
      // unread output to it after we let go.
      const int fd = GetFileDescriptorOf(s->GetSessionWriteSelectSocket());
      if (fd >= 0)
      {
         struct linger lin;
         lin.l_onoff  = 1;
         lin.l_linger = 0;
         (void) setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
      }
      EndSession(s);
      return true;
   }

   // A sender whose pace an input policy sets is waiting for us, not slow.
   const uint64 since = gw->GetIncompleteInputSince();
   if ((since != 0) && (!s->_inputPolicy) && (gw->GetIncompleteInputTimeLimit() != TIME_FOREVER) && (now > since) && ((now - since) > gw->GetIncompleteInputTimeLimit()))
   {
      LogTime(TESSEL_LOG_WARNING, "Connection for %s timed out (a message begun %llu ms ago is still incomplete).\n", s->GetSessionDescriptionString().Cstr(), static_cast<unsigned long long>((now - since) / 1000));
      (void) DisconnectSession(s);
      return true;
   }
   return false;
}

void ReflectServer::ApplyDefaultLimits(AbstractMessageIOGateway * gw) const
{
   if (!gw->IsMaxOutgoingQueueBytesSet())     gw->SetMaxOutgoingQueueBytes(_defaultMaxOutputQueueBytes);
   if (!gw->IsIncompleteInputTimeLimitSet())  gw->SetIncompleteInputTimeLimit(_defaultIncompleteFrameTimeLimit);

   MessageIOGateway * mgw = dynamic_cast<MessageIOGateway *>(gw);
   if (mgw)
   {
      if (!mgw->IsMaxIncomingMessageSizeSet())   mgw->SetMaxIncomingMessageSize(_defaultMaxIncomingMessageSize);
      if (!mgw->IsMaxIncomingMessageFieldsSet()) mgw->SetMaxIncomingMessageFields(_defaultMaxIncomingMessageFields);
      if (!mgw->IsMaxIncomingMessageDepthSet())  mgw->SetMaxIncomingMessageDepth(_defaultMaxIncomingMessageDepth);
   }
}

void ReflectServer::ReleaseMemoryIfDue(uint64 now, uint64 & next)
{
   if ((!_memoryReleaseDue) || (_memoryReleaseInterval == TIME_FOREVER)) return;

   const uint64 dueAt = TimeAfter(_lastMemoryReleaseAt, _memoryReleaseInterval);
   if (now < dueAt)
   {
      if (dueAt < next) next = dueAt;
      return;
   }

   // The heap keeps what was freed for reuse; after a crowd has gone that
   // can be most of the process. Give the untouched pages back.
   (void) malloc_trim(0);
   _memoryReleaseDue = false;
   _lastMemoryReleaseAt = now;
}

namespace {

// How many messages of an ended session's backlog one pass lets go of.
const uint32 BACKLOG_RELEASE_SLICE = 4096;

} // namespace

void ReflectServer::TakeOverBacklog(AbstractReflectSession * s)
{
   AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
   if ((gw == nullptr) || (gw->GetOutgoingMessageQueue().GetNumItems() <= BACKLOG_RELEASE_SLICE)) return;

   Queue<MessageRef> * q = _backlogsToRelease.AddTail();
   if (q) q->SwapContents(gw->GetOutgoingMessageQueue());   // without room for it, it goes at once with the session
}

bool ReflectServer::ReleaseBacklogSlice()
{
   uint32 left = BACKLOG_RELEASE_SLICE;
   while ((left > 0) && (_backlogsToRelease.HasItems()))
   {
      Queue<MessageRef> & q = _backlogsToRelease.Head();
      while ((left > 0) && (q.RemoveHead().IsOK())) left--;
      if (q.IsEmpty()) (void) _backlogsToRelease.RemoveHead();
   }
   return _backlogsToRelease.HasItems();
}

void ReflectServer::RunFactories()
{
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(_factories); iter.HasData(); iter++)
   {
      const IPAddressAndPort key = iter.GetKey();
      const ReflectSessionFactoryRef factoryRef = iter.GetValue();
      ReflectSessionFactory * f = factoryRef.GetObjectPointer();

      SetCycleStartTime(*f, GetRunTime64());
      const uint64 cycleStart = f->GetCycleStartTime();
      if (f->GetAggregatePulseTime() <= cycleStart) CallPulseAux(*f, cycleStart);

      if (f->IsReadyToAcceptSessions())
      {
         const ConstSocketRef acceptSocket = _factorySockets.GetWithDefault(key);
         const int fd = GetFileDescriptorOf(acceptSocket);
         if ((fd >= 0) && (_multiplexer.IsReadReady(fd)))
         {
            // Take every waiting connection (up to the per-pass caps), not
            // one per pass: a burst of clients must not wait in the queue.
            const uint64 acceptsBegan = GetRunTime64();
            for (uint32 n = 0; (n < _maxAcceptsPerPass) && (f->IsReadyToAcceptSessions()); n++)
            {
               if ((n > 0) && (_maxAcceptTimePerPass != TIME_FOREVER) && (GetRunTime64() - acceptsBegan >= _maxAcceptTimePerPass)) break;
               if (DoAccept(key, acceptSocket, f) == B_DATA_NOT_FOUND) break;
            }
         }
      }
   }
}

status_t ReflectServer::ServerProcessLoop()
{
   TRETURN_ON_ERROR(StartUp());

   while(true)
   {
      if (ClearLameDucks().IsError())
      {
         (void) ClearLameDucks();   // sessions ended by the last detach hooks
         return B_NO_ERROR;
      }

      LoopPassBegins();

      uint64 next = TIME_FOREVER;
      const uint64 now = GetRunTime64();
      if (ReleaseBacklogSlice()) next = 0;
      else ReleaseMemoryIfDue(now, next);
      PreparePass(now, next);

      if (_multiplexer.WaitForEvents(next) < 0)
      {
         const int err = errno;
         const char * errText = err ? strerror(err) : "OK";
         if (_doLogging) LogTime(TESSEL_LOG_CRITICALERROR, "WaitForEvents() failed, aborting! [%s]\n", errText);
         (void) ClearLameDucks();
         return err ? status_t(errText) : B_ERROR;
      }

      SetCycleStartTime(*this, GetRunTime64());
      _collectNewOutput = true;
      RunSessions();
      WriteNewOutput();

      if (_policies.HasItems())
      {
         for (HashtableIterator<AbstractSessionIOPolicyRef, Void> iter(_policies); iter.HasData(); iter++)
         {
            AbstractSessionIOPolicy * p = iter.GetKey().GetObjectPointer();
            if (p->_hasBegun)
            {
               p->EndIO(GetRunTime64());
               p->_hasBegun = false;
            }
         }
         for (HashtableIterator<AbstractSessionIOPolicyRef, Void> iter(_policies); iter.HasData(); iter++)
         {
            AbstractSessionIOPolicy * p = iter.GetKey().GetObjectPointer();
            const uint64 t = GetRunTime64();
            if (p->GetAggregatePulseTime() <= t) CallPulseAux(*p, t);
         }
      }

      {
         const uint64 t = GetRunTime64();
         if (GetAggregatePulseTime() <= t) CallPulseAux(*this, t);
      }

      _policies.Clear();
      RunFactories();
      LoopPassEnds();
   }
}

void ReflectServer::Cleanup()
{
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++)
   {
      const String key = iter.GetKey();
      const AbstractReflectSessionRef sessionRef = iter.GetValue();
      AbstractReflectSession * s = sessionRef.GetObjectPointer();

      s->SetFullyAttachedToServer(false);
      s->AboutToDetachFromServer();
      (void) s->DoOutput(NO_LIMIT);   // flush what it still holds
      s->SetOwner(nullptr);
      (void) _lameDuckSessions.Put(key, sessionRef);
      (void) _sessions.Remove(key);
      (void) _sessionsByIDNumber.Remove(s->GetSessionIDNumber());
   }

   (void) RemoveAcceptFactory(0, invalidAddress);

   _lameDuckSessions.Clear();
   _lameDuckFactories.Clear();
   _backlogsToRelease.Clear();
   _sessionsWithNewOutput.Clear();
}

} // namespace tessel
