#include <gtest/gtest.h>

#include <dirent.h>
#include <net/if.h>
#include <sched.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "ReflectTestSupport.h"
#include "tessel/system/DetectNetworkConfigChangesSession.h"

namespace tessel {
namespace {

const uint64 POLL = 5000;
typedef std::set<std::string> NameSet;

// Who heard what, in order, across all targets of one server.
typedef std::vector<std::string> Journal;

NameSet ToSet(const Hashtable<String, Void> & names)
{
   NameSet ret;
   for (HashtableIterator<String, Void> iter(names); iter.HasData(); iter++) ret.insert(iter.GetKey().Cstr());
   return ret;
}

class TargetSession : public RecordingSession, public INetworkConfigChangesTarget
{
public:
   explicit TargetSession(Journal * journal) : _journal(journal) {/* empty */}

   virtual void NetworkInterfacesChanged(const Hashtable<String, Void> & names)
   {
      _journal->push_back("session:if");
      _reports.push_back(ToSet(names));
      _reportTimes.push_back(GetRunTime64());
   }
   virtual void ComputerIsAboutToSleep() {_journal->push_back("session:sleep");}
   virtual void ComputerJustWokeUp() {_journal->push_back("session:wake");}

   Journal * _journal;
   std::vector<NameSet> _reports;
   std::vector<uint64> _reportTimes;
};

class TargetFactory : public ReflectSessionFactory, public INetworkConfigChangesTarget
{
public:
   explicit TargetFactory(Journal * journal) : _journal(journal) {/* empty */}
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &) {return AbstractReflectSessionRef();}
   virtual void NetworkInterfacesChanged(const Hashtable<String, Void> &) {_journal->push_back("factory:if");}
   virtual void ComputerIsAboutToSleep() {_journal->push_back("factory:sleep");}
   virtual void ComputerJustWokeUp() {_journal->push_back("factory:wake");}

   Journal * _journal;
};

class JournalServer : public ScriptedServer
{
public:
   explicit JournalServer(Journal * journal) : _journal(journal) {/* empty */}
   virtual void ComputerSleepStarting() {_journal->push_back("server:sleep"); ScriptedServer::ComputerSleepStarting();}
   virtual void ComputerSleepEnded() {_journal->push_back("server:wake"); ScriptedServer::ComputerSleepEnded();}

   Journal * _journal;
};

// A watcher that counts its pulses: it only pulses when a report is due.
class CountingWatcher : public DetectNetworkConfigChangesSession
{
public:
   CountingWatcher(bool tellServer, uint64 reportDelay) : DetectNetworkConfigChangesSession(tellServer) {SetReportDelay(reportDelay);}
   virtual void Pulse(const PulseArgs & args) {_numPulses++; DetectNetworkConfigChangesSession::Pulse(args);}
   uint32 _numPulses = 0;
};

status_t Inject(std::initializer_list<const char *> names)
{
   Queue<String> q;
   for (const char * n : names) (void) q.AddTail(String(n));
   return InjectNetworkConfigChangeNotice(&q);
}

// A server with a watcher and a target session, whose script the test adds.
struct WatchedServer
{
   explicit WatchedServer(uint64 reportDelay, bool tellServer = false)
      : _server(&_journal)
      , _watcher(new CountingWatcher(tellServer, reportDelay))
      , _target(new TargetSession(&_journal))
   {
      EXPECT_TRUE(_server.AddNewSession(_watcher).IsOK());
      EXPECT_TRUE(_server.AddNewSession(_target).IsOK());
   }
   ~WatchedServer() {_server.Cleanup();}

   bool Run()
   {
      const status_t ret = _server.Run(10 * 1000000ULL, POLL);
      EXPECT_FALSE(_server.TimedOut()) << "stage " << _server.GetStageIndex();
      return (ret.IsOK()) && (_server.TimedOut() == false);
   }

   Journal _journal;
   JournalServer _server;
   Ref<CountingWatcher> _watcher;
   Ref<TargetSession> _target;
};

TEST(DetectNetworkConfigChangesSession, ChangesCloseTogetherGiveOneReportOneDelayAfterTheLast)
{
   const uint64 delay = 300000;
   WatchedServer w(delay);
   uint64 firstAt = 0, lastAt = 0;
   w._server.AddStage([&]() {EXPECT_TRUE(Inject({"eth0"}).IsOK()); firstAt = GetRunTime64(); return true;});
   w._server.AddStage([&]() {
      if (GetRunTime64() < firstAt + delay / 3) return false;
      EXPECT_TRUE(Inject({"wlan0", "eth0"}).IsOK());
      lastAt = GetRunTime64();
      return true;
   });
   w._server.AddStage([&]() {return !w._target->_reports.empty();});
   ASSERT_TRUE(w.Run());

   ASSERT_EQ(w._target->_reports.size(), 1u);
   EXPECT_EQ(w._target->_reports[0], (NameSet{"eth0", "wlan0"}));
   EXPECT_GE(w._target->_reportTimes[0], lastAt + delay);
}

TEST(DetectNetworkConfigChangesSession, ChangeWithoutNamesMakesTheReportCoverEveryInterface)
{
   WatchedServer w(50000);
   w._server.AddStage([&]() {
      EXPECT_TRUE(InjectNetworkConfigChangeNotice(nullptr).IsOK());
      EXPECT_TRUE(Inject({"en0"}).IsOK());
      return true;
   });
   w._server.AddStage([&]() {return !w._target->_reports.empty();});
   ASSERT_TRUE(w.Run());
   ASSERT_EQ(w._target->_reports.size(), 1u);
   EXPECT_TRUE(w._target->_reports[0].empty());
}

// Sleep goes to the server first and wake reaches it last, so that sessions and
// factories act on the connections before the server drops them and after it
// brought them back. Repeated notices and a wake without a sleep pass nothing on.
TEST(DetectNetworkConfigChangesSession, SleepAndWakeReachServerFactoriesAndSessionsInOrder)
{
   WatchedServer w(20000, true);
   ASSERT_TRUE(w._server.PutAcceptFactory(0, ReflectSessionFactoryRef(new TargetFactory(&w._journal)), TestLoopback()).IsOK());
   w._server.AddStage([&]() {
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_HAS_POWERED_ON).IsOK());   // no sleep before it
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP).IsOK());
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_WILL_SLEEP).IsOK());
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_WILL_SLEEP).IsOK());
      return true;
   });
   w._server.AddStage([&]() {
      if (w._server.IsComputerAboutToSleep() == false) return false;
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_HAS_POWERED_ON).IsOK());
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_HAS_POWERED_ON).IsOK());
      EXPECT_TRUE(DeliverSystemPowerNotice(0x12345678).IsOK());
      EXPECT_TRUE(Inject({"en1"}).IsOK());   // queued behind the wake notices: once reported, they were handled
      return true;
   });
   w._server.AddStage([&]() {return !w._target->_reports.empty();});
   ASSERT_TRUE(w.Run());

   EXPECT_FALSE(w._server.IsComputerAboutToSleep());
   EXPECT_EQ(w._journal, (Journal{"server:sleep", "factory:sleep", "session:sleep", "session:wake", "factory:wake", "server:wake", "session:if", "factory:if"}));
}

TEST(DetectNetworkConfigChangesSession, DisabledNotificationsDropSleepWakeAndDueReports)
{
   WatchedServer w(20000, true);
   w._watcher->SetNotificationsEnabled(false);
   w._server.AddStage([&]() {
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_WILL_SLEEP).IsOK());
      EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_HAS_POWERED_ON).IsOK());
      EXPECT_TRUE(Inject({"dropped0"}).IsOK());
      return true;
   });
   w._server.AddStage([&]() {
      if (w._watcher->_numPulses == 0) return false;   // the report came due and was dropped
      w._watcher->SetNotificationsEnabled(true);
      EXPECT_TRUE(Inject({"kept0"}).IsOK());
      return true;
   });
   w._server.AddStage([&]() {return !w._target->_reports.empty();});
   ASSERT_TRUE(w.Run());

   EXPECT_EQ(w._journal, (Journal{"session:if"}));
   EXPECT_EQ(w._target->_reports[0], (NameSet{"kept0"}));
   EXPECT_FALSE(w._server.IsComputerAboutToSleep());
}

uint32 CountThreadsOfThisProcess()
{
   uint32 n = 0;
   DIR * d = opendir("/proc/self/task");
   if (d == nullptr) return 0;
   while (const dirent * e = readdir(d)) if (e->d_name[0] != '.') n++;
   closedir(d);
   return n;
}

// One watcher thread serves every watcher session of the process; the last
// one to go stops and joins it, and a later one starts a new thread.
TEST(DetectNetworkConfigChangesSession, WatcherThreadRunsWhileAnyWatcherIsAttached)
{
   ASSERT_EQ(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP), B_BAD_OBJECT);
   const uint32 threadsBefore = CountThreadsOfThisProcess();

   ReflectServer s1, s2;
   Ref<DetectNetworkConfigChangesSession> w1(new DetectNetworkConfigChangesSession(false)), w2(new DetectNetworkConfigChangesSession(false));
   ASSERT_TRUE(s1.AddNewSession(w1).IsOK());
   ASSERT_TRUE(s2.AddNewSession(w2).IsOK());
   EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP).IsOK());
   EXPECT_EQ(CountThreadsOfThisProcess(), threadsBefore + 1);

   w1->EndSession();
   EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP).IsOK());
   w2->EndSession();
   EXPECT_EQ(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP), B_BAD_OBJECT);
   EXPECT_EQ(CountThreadsOfThisProcess(), threadsBefore);

   Ref<DetectNetworkConfigChangesSession> w3(new DetectNetworkConfigChangesSession(false));
   ASSERT_TRUE(s1.AddNewSession(w3).IsOK());
   EXPECT_TRUE(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP).IsOK());
   s1.Cleanup();
   s2.Cleanup();
   EXPECT_EQ(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP), B_BAD_OBJECT);
   EXPECT_EQ(CountThreadsOfThisProcess(), threadsBefore);
}

// Switches the loopback interface of the calling thread's network namespace up or down.
bool SetLoopbackUp(bool up)
{
   const int fd = socket(AF_INET, SOCK_DGRAM, 0);
   if (fd < 0) return false;
   struct ifreq ifr = {};
   strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
   bool ok = (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0);
   if (ok)
   {
      if (up) ifr.ifr_flags |= IFF_UP;
         else ifr.ifr_flags &= ~IFF_UP;
      ok = (ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
   }
   close(fd);
   return ok;
}

// A real change seen by the kernel: in a network namespace of the test's own
// (entered by one thread, which the watcher thread it starts inherits), the
// loopback interface is switched until a report naming it arrives.
TEST(DetectNetworkConfigChangesSession, InterfaceChangeInTheKernelIsReported)
{
   ASSERT_EQ(DeliverSystemPowerNotice(SYSTEM_POWER_NOTICE_CAN_SLEEP), B_BAD_OBJECT) << "a watcher thread of another namespace is still running";

   std::string skipReason;
   std::vector<NameSet> reports;
   std::thread t([&]() {
      if (unshare(CLONE_NEWNET) != 0) {skipReason = std::string("no network namespace of our own: ") + strerror(errno); return;}

      WatchedServer w(50000);
      bool up = false;
      uint64 nextToggle = 0;
      w._server.AddStage([&]() {
         if (!w._target->_reports.empty()) return true;
         if (GetRunTime64() >= nextToggle)
         {
            // Repeated until the watcher thread, subscribing in the background, sees one.
            up = !up;
            if (SetLoopbackUp(up) == false) {skipReason = std::string("cannot switch the loopback interface: ") + strerror(errno); return true;}
            nextToggle = GetRunTime64() + 200000;
         }
         return false;
      });
      EXPECT_TRUE(w.Run());
      reports = w._target->_reports;
   });
   t.join();
   if (!skipReason.empty()) GTEST_SKIP() << skipReason;

   ASSERT_FALSE(reports.empty());
   EXPECT_EQ(reports[0].count("lo"), 1u);
}

} // namespace
} // namespace tessel
