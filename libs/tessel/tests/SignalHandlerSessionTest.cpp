#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ReflectTestSupport.h"
#include "tessel/reflector/SignalHandlerSession.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/util/FunctionCallback.h"
#include "tessel/util/MiscUtilityFunctions.h"

namespace tessel {
namespace {

bool IsDefaultDisposition(int sigNum)
{
   struct sigaction sa;
   return (sigaction(sigNum, nullptr, &sa) == 0) && (sa.sa_handler == SIG_DFL);
}

// Records the signals it is given instead of ending the server.
class RecordingSignalSession : public SignalHandlerSession
{
public:
   virtual void SignalReceived(int sigNum) {_signals.push_back(sigNum);}
   std::vector<int> _signals;
};

TEST(SignalHandlerSession, SignalsAreRelayedOnlyWhileAttachedAndOnlyThoseListed)
{
   // Detached: the handler ignores even a listed signal.
   {
      RecordingSignalSession loose;
      const ConstSocketRef sock = loose.CreateDefaultSocket();
      ASSERT_TRUE(sock);
      loose.SignalHandlerFunc(SIGINT);
      char c;
      EXPECT_EQ(ReceiveData(sock, &c, 1, false), 0);
   }

   ReflectServer server;
   Ref<RecordingSignalSession> s(new RecordingSignalSession);
   ASSERT_TRUE(server.AddNewSession(s).IsOK());
   EXPECT_FALSE(IsDefaultDisposition(SIGTERM));

   // Signals that arrive before the loop gets to them are each delivered, in order.
   s->SignalHandlerFunc(SIGHUP);
   s->SignalHandlerFunc(SIGUSR1);   // not in the list
   s->SignalHandlerFunc(SIGTERM);
   EXPECT_EQ(s->DoInput(*s, 0), 2);
   EXPECT_EQ(s->_signals, (std::vector<int>{SIGHUP, SIGTERM}));
   EXPECT_EQ(s->DoInput(*s, 0), 0);

   server.Cleanup();
   for (int sig : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(IsDefaultDisposition(sig)) << sig;
}

TEST(SignalHandlerSession, OnlyTheMainThreadsLoopInstallsOne)
{
   CompleteSetupSystem css;
   SetMainReflectServerCatchSignals(true);
   for (bool onMainThread : {true, false})
   {
      ScriptedServer server;
      uint32 numSignalSessions = 0;
      server.AddStage([&]() {
         for (HashtableIterator<String, AbstractReflectSessionRef> iter(server.GetSessions()); iter.HasData(); iter++)
         {
            if (dynamic_cast<SignalHandlerSession *>(iter.GetValue().GetObjectPointer())) numSignalSessions++;
         }
         return true;
      });

      status_t ret = B_ERROR;
      if (onMainThread) ret = server.Run();
      else
      {
         std::thread t([&]() {ret = server.Run();});
         t.join();
      }
      EXPECT_TRUE(ret.IsOK()) << onMainThread;
      EXPECT_EQ(numSignalSessions, onMainThread ? 1u : 0u);
      server.Cleanup();
      EXPECT_TRUE(IsDefaultDisposition(SIGINT)) << onMainThread;
   }
   SetMainReflectServerCatchSignals(false);
}

// The forked child's way of telling the test what happened.
int _markerFD = -1;
void Mark(char c) {(void) !write(_markerFD, &c, 1);}

class MarkingSession : public RecordingSession
{
public:
   virtual void AboutToDetachFromServer() {Mark('D'); RecordingSession::AboutToDetachFromServer();}
};

status_t MarkCleanup(void *) {Mark('C'); return B_NO_ERROR;}

// A daemon's main() in miniature, run in a forked child: set-up object,
// signal catching on, a listening port and two sessions, the loop, Cleanup().
// Marks: R loop running, E loop ended by itself, L signal line logged,
// D per session detached, C set-up clean-up ran.
int RunDaemon(int sigNum)
{
   {
      CompleteSetupSystem css;
      (void) css.GetCleanupCallbackQueue().AddTail(GenericCallbackRef(new FunctionCallback(MarkCleanup, nullptr)));
      SetMainReflectServerCatchSignals(true);

      LogCapture log;
      ScriptedServer server;
      if (server.PutAcceptFactory(0, ReflectSessionFactoryRef(new TestSessionFactory<RecordingSession>), TestLoopback()).IsError()) return 2;
      for (int i = 0; i < 2; i++)
      {
         ConstSocketRef mine, theirs;
         if (CreateConnectedSocketPair(mine, theirs, false).IsError()) return 3;
         if (server.AddNewSession(AbstractReflectSessionRef(new MarkingSession), theirs).IsError()) return 4;
      }
      server.AddStage([]() {Mark('R'); return true;});
      server.AddStage([]() {return false;});   // only a signal ends this loop

      const status_t ret = server.Run(20 * 1000000ULL);
      if ((ret.IsOK()) && (server.TimedOut() == false)) Mark('E');
      if (log.Contains("Signal " + std::to_string(sigNum) + " received, ending event loop!")) Mark('L');
      server.Cleanup();
   }
   return WasSignalCaught() ? 0 : 5;
}

// Reads marks from (fd) until the writer closes it or (deadline) passes;
// stops early once (stopAt) was read.
std::string ReadMarks(int fd, uint64 deadline, char stopAt = 0)
{
   std::string ret;
   while (GetRunTime64() < deadline)
   {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) break;
      ret += c;
      if (c == stopAt) break;
   }
   return ret;
}

TEST(SignalHandlerSession, InterruptOrTerminateEndsTheDaemonLoopCleanly)
{
   for (int sigNum : {SIGINT, SIGTERM})
   {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0)
      {
         close(fds[0]);
         _markerFD = fds[1];
         _exit(RunDaemon(sigNum));
      }
      close(fds[1]);

      const uint64 deadline = GetRunTime64() + 20000000;
      std::string marks = ReadMarks(fds[0], deadline, 'R');
      if (marks == "R") {EXPECT_EQ(kill(pid, sigNum), 0);}
      marks += ReadMarks(fds[0], deadline);
      close(fds[0]);

      int status = 0;
      if (GetRunTime64() >= deadline) (void) kill(pid, SIGKILL);   // hung: do not leave it behind
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status)) << "signal " << sigNum;
      EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << sigNum << ": the signal was not caught";
      // Running first, set-up clean-up last; the sessions end when the loop does or at Cleanup().
      std::string sorted = marks;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, "CDDELR") << "signal " << sigNum << ": " << marks;
      ASSERT_FALSE(marks.empty());
      EXPECT_EQ(marks.front(), 'R') << marks;
      EXPECT_EQ(marks.back(), 'C') << marks;
   }
}

} // namespace
} // namespace tessel
