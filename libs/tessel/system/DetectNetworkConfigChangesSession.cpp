#include "tessel/system/DetectNetworkConfigChangesSession.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include "tessel/reflector/ReflectServer.h"
#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Thread.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

namespace {

// What-codes of the notices the watcher thread queues for its sessions.
const uint32 NOTICE_NETWORK_CONFIG_CHANGED = 0x646e6363;  // 'dncc'; "if": the interface names, if any are known
const uint32 NOTICE_ABOUT_TO_SLEEP         = 0x646e6364;  // 'dncd'
const uint32 NOTICE_JUST_WOKE_UP           = 0x646e6365;  // 'dnce'

const char * const NOTICE_INTERFACE_NAMES_FIELD = "if";

const uint64 DEFAULT_REPORT_DELAY = 3000000;  // three seconds

// The byte that tells a session "notices are waiting".
const char WAKE_UP_BYTE = 'S';

} // namespace

// The process-wide watcher thread. It listens to the kernel's routing socket
// for link and address changes and queues a notice for every registered
// session; sleep and wake notices reach it through DeliverSystemPowerNotice().
// One object exists from the first session's registration until the last
// one unregisters; the registration table and the pointer to the object are
// guarded by the process-wide watcher mutex. Started and stopped as every
// thread is (StartInternalThread(), ShutdownInternalThread()); the routing
// socket is watched alongside the thread's wake-up socket.
class DetectNetworkConfigChangesThread : public Thread
{
public:
   DetectNetworkConfigChangesThread();

   // Stops and joins the thread. Must not be called with the watcher mutex
   // held: the thread takes it to post.
   virtual ~DetectNetworkConfigChangesThread();

   // Called with the watcher mutex held: passes a sleep or wake notice on
   // when it changes the sleeping state.
   void HandlePowerNotice(uint32 noticeCode);

   // Queues a "changed" notice (null: no names known) for every registered session.
   void PostInterfaceNamesChanged(const Hashtable<String, Void> * optNames);

   Hashtable<DetectNetworkConfigChangesSession *, Void> _sessions;   // watcher mutex

protected:
   virtual void InternalThreadEntry() override;

private:
   void PostNotice(const MessageRef & notice);
   void ReadRoutingMessages(int fd);
   void ParseRoutingMessages(const char * buf, uint32 len, Hashtable<String, Void> & changed, bool & retAnyChange);
   void RememberInterfaceName(uint32 index, const String & name, Hashtable<String, Void> & changed);

   bool _computerIsSleeping;               // watcher mutex
   Hashtable<uint32, String> _interfaceNames;  // index -> name; the thread's own
   MessageRef _sleepNotice;                // made once and shared by every session's queue
   MessageRef _wakeNotice;
};

namespace {

Mutex & GetWatcherMutex()
{
   static Mutex _watcherMutex;
   return _watcherMutex;
}

DetectNetworkConfigChangesThread * _watcherThread = nullptr;  // guarded by GetWatcherMutex()

status_t RegisterWatcherSession(DetectNetworkConfigChangesSession * session)
{
   MutexGuard mg(GetWatcherMutex());
   if (_watcherThread == nullptr)
   {
      _watcherThread = new (std::nothrow) DetectNetworkConfigChangesThread;
      if (_watcherThread == nullptr) TRETURN_OUT_OF_MEMORY;
   }

   DetectNetworkConfigChangesThread * t = _watcherThread;
   if (t->_sessions.ContainsKey(session)) return B_NO_ERROR;

   const bool wasEmpty = t->_sessions.IsEmpty();
   status_t ret = t->_sessions.PutWithDefault(session);
   if ((ret.IsOK()) && (wasEmpty))
   {
      ret = t->StartInternalThread();
      if (ret.IsError()) (void) t->_sessions.Remove(session);
   }

   if ((ret.IsError()) && (t->_sessions.IsEmpty()))
   {
      _watcherThread = nullptr;
      delete t;   // its thread never ran
   }
   return ret;
}

status_t UnregisterWatcherSession(DetectNetworkConfigChangesSession * session)
{
   DetectNetworkConfigChangesThread * toStop = nullptr;
   {
      MutexGuard mg(GetWatcherMutex());
      if (_watcherThread == nullptr) return B_DATA_NOT_FOUND;
      TRETURN_ON_ERROR(_watcherThread->_sessions.Remove(session));
      if (_watcherThread->_sessions.IsEmpty())
      {
         // Forgotten under the mutex, so a session attaching meanwhile makes a
         // new thread object instead of joining one that is shutting down.
         toStop = _watcherThread;
         _watcherThread = nullptr;
      }
   }

   if (toStop)
   {
      toStop->ShutdownInternalThread(true);
      delete toStop;
   }
   return B_NO_ERROR;
}

} // namespace

DetectNetworkConfigChangesThread::DetectNetworkConfigChangesThread()
   : _computerIsSleeping(false)
   , _sleepNotice(GetMessageFromPool(NOTICE_ABOUT_TO_SLEEP))
   , _wakeNotice(GetMessageFromPool(NOTICE_JUST_WOKE_UP))
{
   // empty
}

DetectNetworkConfigChangesThread::~DetectNetworkConfigChangesThread()
{
   ShutdownInternalThread(true);
}

void DetectNetworkConfigChangesThread::PostNotice(const MessageRef & notice)
{
   if (!notice) return;

   MutexGuard mg(GetWatcherMutex());
   for (HashtableIterator<DetectNetworkConfigChangesSession *, Void> iter(_sessions); iter.HasData(); iter++)
   {
      DetectNetworkConfigChangesSession * s = iter.GetKey();
      ConstSocketRef wakeSocket;
      {
         MutexGuard qg(s->_queueLock);
         if (s->_incomingNotices.AddTail(notice) == nullptr) continue;   // out of memory: this session misses the notice
         wakeSocket = s->_threadSideSocket;
      }
      (void) SendData(wakeSocket, &WAKE_UP_BYTE, 1, false);   // EINTR is retried inside; a full socket already holds a wake-up
   }
}

void DetectNetworkConfigChangesThread::PostInterfaceNamesChanged(const Hashtable<String, Void> * optNames)
{
   MessageRef notice = GetMessageFromPool(NOTICE_NETWORK_CONFIG_CHANGED);
   if (!notice) return;

   if (optNames)
   {
      for (HashtableIterator<String, Void> iter(*optNames, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         if (notice->AddString(NOTICE_INTERFACE_NAMES_FIELD, iter.GetKey()).IsError())
         {
            // Without the full list, "any interface may have changed" is the truthful notice.
            (void) notice->RemoveName(NOTICE_INTERFACE_NAMES_FIELD);
            break;
         }
      }
   }
   PostNotice(notice);
}

void DetectNetworkConfigChangesThread::HandlePowerNotice(uint32 noticeCode)
{
   switch(noticeCode)
   {
      case SYSTEM_POWER_NOTICE_CAN_SLEEP:
         // Nothing here holds sleep back.
      break;

      case SYSTEM_POWER_NOTICE_WILL_SLEEP:
         if (_computerIsSleeping == false)
         {
            _computerIsSleeping = true;
            PostNotice(_sleepNotice);
         }
      break;

      case SYSTEM_POWER_NOTICE_HAS_POWERED_ON:
         if (_computerIsSleeping)
         {
            _computerIsSleeping = false;
            PostNotice(_wakeNotice);
         }
      break;

      default:
         // ignored
      break;
   }
}

void DetectNetworkConfigChangesThread::RememberInterfaceName(uint32 index, const String & name, Hashtable<String, Void> & changed)
{
   // A renamed interface changed under both names.
   const String * oldName = _interfaceNames.Get(index);
   if ((oldName) && (*oldName != name)) (void) changed.PutWithDefault(*oldName);
   (void) _interfaceNames.Put(index, name);
   (void) changed.PutWithDefault(name);
}

// What NLMSG_OK() tests, with the comparisons of signed and unsigned counts written out.
static bool IsWholeRoutingMessage(const nlmsghdr * nh, int remaining)
{
   return (remaining >= static_cast<int>(sizeof(nlmsghdr))) && (nh->nlmsg_len >= sizeof(nlmsghdr)) && (nh->nlmsg_len <= static_cast<uint32>(remaining));
}

void DetectNetworkConfigChangesThread::ParseRoutingMessages(const char * buf, uint32 len, Hashtable<String, Void> & changed, bool & retAnyChange)
{
   // A signed count: NLMSG_NEXT() subtracts the aligned length, which may pass
   // the end of the data, and an unsigned count would wrap round and let the
   // walk go past the buffer.
   int remaining = static_cast<int>(len);
   for (const nlmsghdr * nh = reinterpret_cast<const nlmsghdr *>(buf); IsWholeRoutingMessage(nh, remaining); nh = NLMSG_NEXT(nh, remaining))
   {
      switch(nh->nlmsg_type)
      {
         case RTM_NEWLINK: case RTM_DELLINK:
         {
            retAnyChange = true;
            if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) break;

            const ifinfomsg * ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(nh));
            const uint32 index = static_cast<uint32>(ifi->ifi_index);
            String name;
            int attrLen = static_cast<int>(IFLA_PAYLOAD(nh));
            for (const rtattr * rta = IFLA_RTA(ifi); RTA_OK(rta, attrLen); rta = RTA_NEXT(rta, attrLen))
            {
               if (rta->rta_type == IFLA_IFNAME) (void) name.SetCstr(static_cast<const char *>(RTA_DATA(rta)), static_cast<uint32>(strnlen(static_cast<const char *>(RTA_DATA(rta)), RTA_PAYLOAD(rta))));
            }

            if (nh->nlmsg_type == RTM_NEWLINK)
            {
               if (name.HasChars()) RememberInterfaceName(index, name, changed);
            }
            else
            {
               String remembered;
               if (_interfaceNames.Remove(index, remembered).IsOK()) (void) changed.PutWithDefault(remembered);
               if (name.HasChars()) (void) changed.PutWithDefault(name);
            }
         }
         break;

         case RTM_NEWADDR: case RTM_DELADDR:
         {
            retAnyChange = true;
            if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) break;

            const ifaddrmsg * ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(nh));
            const uint32 index = ifa->ifa_index;
            const String * known = _interfaceNames.Get(index);
            if (known) {(void) changed.PutWithDefault(*known); break;}

            char nameBuf[IF_NAMESIZE + 1];
            if (if_indextoname(index, nameBuf)) {RememberInterfaceName(index, String(nameBuf), changed); break;}

            // The interface is gone already: its label (IPv4 only) is all that is left.
            int attrLen = static_cast<int>(IFA_PAYLOAD(nh));
            for (const rtattr * rta = IFA_RTA(ifa); RTA_OK(rta, attrLen); rta = RTA_NEXT(rta, attrLen))
            {
               if (rta->rta_type == IFA_LABEL)
               {
                  const String label(static_cast<const char *>(RTA_DATA(rta)), static_cast<uint32>(strnlen(static_cast<const char *>(RTA_DATA(rta)), RTA_PAYLOAD(rta))));
                  if (label.HasChars()) (void) changed.PutWithDefault(label);
               }
            }
         }
         break;

         default:
            // other routing traffic says nothing about interfaces
         break;
      }
   }
}

void DetectNetworkConfigChangesThread::ReadRoutingMessages(int fd)
{
   Hashtable<String, Void> changed;
   bool anyChange = false;
   bool lostSome = false;

   alignas(nlmsghdr) char buf[32768];
   while(true)
   {
      sockaddr_nl from;
      socklen_t fromLen = sizeof(from);
      const ssize_t r = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
      if (r < 0)
      {
         if (errno == EINTR) continue;
         if (errno == ENOBUFS) {lostSome = true; continue;}   // the kernel dropped notices: anything may have changed
         break;
      }
      if (r == 0) break;

      // Only the kernel speaks for the network configuration.
      if ((fromLen < sizeof(from)) || (from.nl_pid != 0)) continue;
      ParseRoutingMessages(buf, static_cast<uint32>(r), changed, anyChange);
   }

   if (lostSome) PostInterfaceNamesChanged(nullptr);
   else if (changed.HasItems()) PostInterfaceNamesChanged(&changed);
   else if (anyChange) PostInterfaceNamesChanged(nullptr);
}

void DetectNetworkConfigChangesThread::InternalThreadEntry()
{
   const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
   int err = errno;
   const ConstSocketRef routeSocket = GetConstSocketRefFromPool(fd);
   if (routeSocket)
   {
      sockaddr_nl addr;
      memset(&addr, 0, sizeof(addr));
      addr.nl_family = AF_NETLINK;
      addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
      err = (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0) ? 0 : errno;
   }
   if ((!routeSocket) || (err != 0))
   {
      // Sessions stay attached; they only never hear of interface changes.
      LogTime(TESSEL_LOG_WARNING, "DetectNetworkConfigChangesThread::InternalThreadEntry():  Could not watch the routing socket [%s]\n", strerror(err ? err : ENOMEM));
      return;
   }

   // The names known now, so that a later address or removal notice can be named.
   struct if_nameindex * ifs = if_nameindex();
   if (ifs)
   {
      for (const struct if_nameindex * i = ifs; i->if_index != 0; i++) (void) _interfaceNames.Put(i->if_index, String(i->if_name));
      if_freenameindex(ifs);
   }

   if (WatchInternalThreadSocket(routeSocket).IsError())
   {
      LogTime(TESSEL_LOG_WARNING, "DetectNetworkConfigChangesThread::InternalThreadEntry():  Could not watch the routing socket [%s]\n", B_OUT_OF_MEMORY.GetDescription());
      return;
   }

   const int routeFD = GetFileDescriptorOf(routeSocket);
   while(true)
   {
      // A message (the null one asks us to stop), the routing socket ready,
      // or a stale wake-up (B_TIMED_OUT) that only means: wait again.
      MessageRef msg;
      const status_t ret = WaitForNextMessageFromOwner(msg, TIME_FOREVER);
      if (ret == B_IO_READY)
      {
         if (GetInternalThreadSocketSet(THREAD_SOCKET_SET_READ).GetWithDefault(routeSocket)) ReadRoutingMessages(routeFD);
      }
      else if (ret.IsOK())
      {
         if (!msg) break;
      }
      else if (ret != B_TIMED_OUT)
      {
         LogTime(TESSEL_LOG_ERROR, "DetectNetworkConfigChangesThread::InternalThreadEntry():  Waiting failed [%s]\n", ret.GetDescription());
         break;
      }
   }
   (void) UnwatchInternalThreadSocket(routeSocket);
}

status_t DeliverSystemPowerNotice(uint32 noticeCode)
{
   MutexGuard mg(GetWatcherMutex());
   if (_watcherThread == nullptr) return B_BAD_OBJECT;
   _watcherThread->HandlePowerNotice(noticeCode);
   return B_NO_ERROR;
}

status_t InjectNetworkConfigChangeNotice(const Queue<String> * optInterfaceNames)
{
   Hashtable<String, Void> names;
   if (optInterfaceNames) for (uint32 i = 0; i < optInterfaceNames->GetNumItems(); i++) TRETURN_ON_ERROR(names.PutWithDefault((*optInterfaceNames)[i]));

   MutexGuard mg(GetWatcherMutex());
   if (_watcherThread == nullptr) return B_BAD_OBJECT;
   _watcherThread->PostInterfaceNamesChanged(optInterfaceNames ? &names : nullptr);
   return B_NO_ERROR;
}

DetectNetworkConfigChangesSession::DetectNetworkConfigChangesSession(bool tellServer)
   : _reportDelay(TIME_FOREVER)
   , _nextReportTime(TIME_FOREVER)
   , _notificationsEnabled(true)
   , _allInterfacesChanged(false)
   , _tellServer(tellServer)
{
   // empty
}

DetectNetworkConfigChangesSession::~DetectNetworkConfigChangesSession()
{
   // A server destroyed without Cleanup() never detaches its sessions; the
   // watcher thread must not keep posting to a session that is gone.
   (void) UnregisterWatcherSession(this);
}

ConstSocketRef DetectNetworkConfigChangesSession::CreateDefaultSocket()
{
   ConstSocketRef threadSide, sessionSide;
   if (CreateConnectedSocketPair(threadSide, sessionSide, false).IsError()) return ConstSocketRef();

   MutexGuard mg(_queueLock);   // the watcher thread reads the thread-side end
   _threadSideSocket  = threadSide;
   _sessionSideSocket = sessionSide;
   return sessionSide;
}

status_t DetectNetworkConfigChangesSession::AttachedToServer()
{
   TRETURN_ON_ERROR(AbstractReflectSession::AttachedToServer());
   return RegisterWatcherSession(this);
}

void DetectNetworkConfigChangesSession::AboutToDetachFromServer()
{
   (void) UnregisterWatcherSession(this);
   AbstractReflectSession::AboutToDetachFromServer();
}

void DetectNetworkConfigChangesSession::EndSession()
{
   (void) UnregisterWatcherSession(this);
   AbstractReflectSession::EndSession();
}

void DetectNetworkConfigChangesSession::MessageReceivedFromGateway(const MessageRef &, void *)
{
   // empty
}

int32 DetectNetworkConfigChangesSession::DoInput(AbstractGatewayMessageReceiver &, uint32)
{
   const ConstSocketRef & sock = GetSessionReadSelectSocket();
   if (GetFileDescriptorOf(sock) < 0) return -1;

   char buf[128];
   const int32 ret = ReceiveData(sock, buf, sizeof(buf), false);

   Queue<MessageRef> notices;
   {
      MutexGuard mg(_queueLock);
      notices.SwapContents(_incomingNotices);
   }

   bool sawChange = false;
   for (uint32 i = 0; i < notices.GetNumItems(); i++)
   {
      const Message * notice = notices[i].GetObjectPointer();
      if (notice == nullptr) continue;

      switch(notice->what)
      {
         case NOTICE_NETWORK_CONFIG_CHANGED:
         {
            sawChange = true;
            if (_allInterfacesChanged) break;

            const String * name;
            if (notice->FindString(NOTICE_INTERFACE_NAMES_FIELD, 0, &name).IsError()) {_allInterfacesChanged = true; break;}
            for (uint32 j = 0; notice->FindString(NOTICE_INTERFACE_NAMES_FIELD, j, &name).IsOK(); j++) (void) _pendingNames.PutWithDefault(*name);
         }
         break;

         case NOTICE_ABOUT_TO_SLEEP:
            if (_notificationsEnabled) CallComputerIsAboutToSleepOnAllTargets();
         break;

         case NOTICE_JUST_WOKE_UP:
            if (_notificationsEnabled) CallComputerJustWokeUpOnAllTargets();
         break;

         default:
            // not ours
         break;
      }
   }

   // Every change pushes the report back: it goes out one delay after the last.
   if (sawChange) ScheduleSendReport();
   return ret;
}

void DetectNetworkConfigChangesSession::ScheduleSendReport()
{
   const uint64 delay = (_reportDelay == TIME_FOREVER) ? DEFAULT_REPORT_DELAY : _reportDelay;
   const uint64 now = GetRunTime64();
   _nextReportTime = (delay >= (TIME_FOREVER - now)) ? (TIME_FOREVER - 1) : (now + delay);
   InvalidatePulseTime();
}

uint64 DetectNetworkConfigChangesSession::GetPulseTime(const PulseArgs & args)
{
   const uint64 baseTime = AbstractReflectSession::GetPulseTime(args);
   return (_nextReportTime < baseTime) ? _nextReportTime : baseTime;
}

void DetectNetworkConfigChangesSession::Pulse(const PulseArgs & args)
{
   if (args.GetCallbackTime() >= _nextReportTime)
   {
      _nextReportTime = TIME_FOREVER;

      Hashtable<String, Void> names;
      names.SwapContents(_pendingNames);
      const bool all = _allInterfacesChanged;
      _allInterfacesChanged = false;

      if (_notificationsEnabled)
      {
         if (all) CallNetworkInterfacesChangedOnAllTargets(Hashtable<String, Void>());
             else CallNetworkInterfacesChangedOnAllTargets(names);
      }
   }

   AbstractReflectSession::Pulse(args);
}

void DetectNetworkConfigChangesSession::CallNetworkInterfacesChangedOnAllTargets(const Hashtable<String, Void> & interfaceNames)
{
   if (GetOwner() == nullptr) return;

   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      const AbstractReflectSessionRef ref = iter.GetValue();   // alive through its callback
      INetworkConfigChangesTarget * t = dynamic_cast<INetworkConfigChangesTarget *>(ref.GetObjectPointer());
      if (t) t->NetworkInterfacesChanged(interfaceNames);
   }
   if (GetOwner() == nullptr) return;
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(GetFactories()); iter.HasData(); iter++)
   {
      const ReflectSessionFactoryRef ref = iter.GetValue();
      INetworkConfigChangesTarget * t = dynamic_cast<INetworkConfigChangesTarget *>(ref.GetObjectPointer());
      if (t) t->NetworkInterfacesChanged(interfaceNames);
   }
}

void DetectNetworkConfigChangesSession::CallComputerIsAboutToSleepOnAllTargets()
{
   ReflectServer * owner = GetOwner();
   if (owner == nullptr) return;

   if (_tellServer) owner->ComputerSleepStarting();

   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(GetFactories()); iter.HasData(); iter++)
   {
      const ReflectSessionFactoryRef ref = iter.GetValue();
      INetworkConfigChangesTarget * t = dynamic_cast<INetworkConfigChangesTarget *>(ref.GetObjectPointer());
      if (t) t->ComputerIsAboutToSleep();
   }
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      const AbstractReflectSessionRef ref = iter.GetValue();
      INetworkConfigChangesTarget * t = dynamic_cast<INetworkConfigChangesTarget *>(ref.GetObjectPointer());
      if (t) t->ComputerIsAboutToSleep();
   }
}

void DetectNetworkConfigChangesSession::CallComputerJustWokeUpOnAllTargets()
{
   ReflectServer * owner = GetOwner();
   if (owner == nullptr) return;

   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      const AbstractReflectSessionRef ref = iter.GetValue();
      INetworkConfigChangesTarget * t = dynamic_cast<INetworkConfigChangesTarget *>(ref.GetObjectPointer());
      if (t) t->ComputerJustWokeUp();
   }
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(GetFactories()); iter.HasData(); iter++)
   {
      const ReflectSessionFactoryRef ref = iter.GetValue();
      INetworkConfigChangesTarget * t = dynamic_cast<INetworkConfigChangesTarget *>(ref.GetObjectPointer());
      if (t) t->ComputerJustWokeUp();
   }
   if (_tellServer) owner->ComputerSleepEnded();
}

} // namespace tessel
