#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

Queue<String> Args(std::initializer_list<const char *> words)
{
   Queue<String> q;
   for (const char * w : words) (void) q.AddTail(String(w));
   return q;
}

// Reads what the child writes until its output ends or (limitMicros) pass.
std::string ReadUntilEnd(ChildProcessDataIO & dio, uint64 limitMicros = 20000000)
{
   std::string got;
   const uint64 deadline = GetRunTime64() + limitMicros;
   while (GetRunTime64() < deadline)
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(dio.GetReadSelectSocket()));
      (void) sm.WaitForEvents(deadline);
      char buf[512];
      const int32 r = dio.Read(buf, sizeof(buf));
      if (r < 0) break;
      got.append(buf, r);
   }
   return got;
}

// Reads until at least (numBytes) arrived or (limitMicros) pass.
std::string ReadAtLeast(ChildProcessDataIO & dio, size_t numBytes, uint64 limitMicros = 20000000)
{
   std::string got;
   const uint64 deadline = GetRunTime64() + limitMicros;
   while ((got.size() < numBytes) && (GetRunTime64() < deadline))
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(dio.GetReadSelectSocket()));
      (void) sm.WaitForEvents(deadline);
      char buf[512];
      const int32 r = dio.Read(buf, sizeof(buf));
      if (r < 0) break;
      got.append(buf, r);
   }
   return got;
}

// True when the process (pid) no longer exists (killed and collected).
bool ProcessIsGone(pid_t pid)
{
   return (kill(pid, 0) != 0) && (errno == ESRCH);
}

// True when this process has no children left, running or zombie.
bool NoChildProcessesLeft()
{
   return (waitpid(-1, nullptr, WNOHANG) == -1) && (errno == ECHILD);
}

uint32 CountOpenDescriptors()
{
   uint32 count = 0;
   DIR * d = opendir("/proc/self/fd");
   if (d == nullptr) return 0;
   while (readdir(d)) count++;
   closedir(d);
   return count;
}

// Polls (for files a detached child writes) with short pauses, up to a limit.
template <typename Cond> bool WaitUntil(Cond cond, uint64 limitMicros = 20000000)
{
   const uint64 deadline = GetRunTime64() + limitMicros;
   while (!cond())
   {
      if (GetRunTime64() >= deadline) return false;
      (void) Snooze64(10000);
   }
   return true;
}

class ChildProcessDataIOTest : public TempFolderTest {};

} // namespace

TEST(ChildProcessDataIO, ExitedChildEndsTheStreamAndIsCollected)
{
   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", "echo hi; exit 3"})).IsOK());
   ASSERT_TRUE(dio.IsChildProcessAvailable());
   const int pid = dio.GetChildProcessID();
   EXPECT_GT(pid, 0);

   EXPECT_EQ(ReadUntilEnd(dio), "hi\n");
   EXPECT_TRUE(dio.WaitForChildProcessToExit(20000000).IsOK());
   EXPECT_FALSE(dio.ChildEndedBySignal());
   EXPECT_EQ(dio.GetChildProcessID(), -1);   // collected: nothing will be sent to its id any more
   EXPECT_TRUE(NoChildProcessesLeft());
}

TEST(ChildProcessDataIO, KilledChildCountsAsEndedBySignal)
{
   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sleep", "30"})).IsOK());
   ASSERT_TRUE(dio.SignalChildProcess(SIGKILL).IsOK());
   EXPECT_TRUE(dio.WaitForChildProcessToExit(20000000).IsOK());
   EXPECT_TRUE(dio.ChildEndedBySignal());

   // KillChildProcess() collects the child but keeps the channel.
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sleep", "30"})).IsOK());
   EXPECT_FALSE(dio.ChildEndedBySignal());
   const int pid = dio.GetChildProcessID();
   EXPECT_TRUE(dio.KillChildProcess().IsOK());
   EXPECT_EQ(dio.GetChildProcessID(), -1);
   EXPECT_TRUE(dio.IsChildProcessAvailable());
   EXPECT_TRUE(ProcessIsGone(pid));

   EXPECT_EQ(dio.KillChildProcess(), B_BAD_OBJECT);
   EXPECT_EQ(dio.SignalChildProcess(SIGTERM), B_BAD_OBJECT);
   EXPECT_TRUE(dio.WaitForChildProcessToExit(0).IsOK());   // nothing to wait for
}

TEST(ChildProcessDataIO, EmptyArgumentListsAreRefused)
{
   ChildProcessDataIO dio(false);
   EXPECT_EQ(dio.LaunchChildProcess(Queue<String>()), B_BAD_ARGUMENT);
   EXPECT_EQ(dio.LaunchChildProcessAux(-1, "   ", ChildProcessLaunchFlags(), nullptr, nullptr), B_BAD_ARGUMENT);
   EXPECT_EQ(ChildProcessDataIO::System(Queue<String>()), B_BAD_ARGUMENT);
   EXPECT_EQ(ChildProcessDataIO::System(0, nullptr), B_BAD_ARGUMENT);
   EXPECT_EQ(ChildProcessDataIO::LaunchIndependentChildProcess(Queue<String>()), B_BAD_ARGUMENT);
   EXPECT_FALSE(dio.IsChildProcessAvailable());
}

TEST(ChildProcessDataIO, CommandLineIsSplitIntoWords)
{
   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcessAux(-1, "sh -c \"echo one two\"", ChildProcessLaunchFlags(), nullptr, nullptr).IsOK());
   EXPECT_EQ(ReadUntilEnd(dio), "one two\n");
}

TEST_F(ChildProcessDataIOTest, SystemKillsAProgramThatOutlivesItsLimit)
{
   // The limit must leave the shell time to start and write its id even on a
   // loaded machine (a fraction of a second was sometimes not enough), while
   // staying far below the program's own run time.
   const std::string pidFile = Path("pid");
   const std::string cmd = "echo $$ > " + pidFile + "; exec sleep 30";
   const char * argv[] = {"sh", "-c", cmd.c_str()};
   EXPECT_TRUE(ChildProcessDataIO::System(3, argv, ChildProcessLaunchFlags(), 5000000).IsOK());

   const std::string pidText = ReadFile(pidFile);
   ASSERT_NE(pidText, "<missing>");
   EXPECT_TRUE(ProcessIsGone(atoi(pidText.c_str())));
   EXPECT_TRUE(NoChildProcessesLeft());
}

TEST(ChildProcessDataIO, MissingProgramReportsOnItsOwnOutput)
{
   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"/nonexistent/tessel-no-such-program"})).IsOK());
   EXPECT_NE(ReadUntilEnd(dio).find("ChildProcessDataIO::execvp"), std::string::npos);
   EXPECT_TRUE(dio.WaitForChildProcessToExit(20000000).IsOK());
   EXPECT_FALSE(dio.ChildEndedBySignal());
}

TEST(ChildProcessDataIO, MissingWorkingDirectoryLeavesTheChildInOurs)
{
   char cwd[4096];
   ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);

   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"pwd"}), ChildProcessLaunchFlags(), "/nonexistent/tessel-no-such-dir").IsOK());
   const std::string out = ReadUntilEnd(dio);
   EXPECT_NE(out.find("ChildProcessDataIO::chdir"), std::string::npos) << out;
   EXPECT_NE(out.find(std::string(cwd) + "\n"), std::string::npos) << out;
}

TEST_F(ChildProcessDataIOTest, DirectoryEnvironmentAndRelativeProgramPathReachTheChild)
{
   WriteFile("hello.sh", "#!/bin/sh\npwd\necho \"$TESSEL_CPDIO_VAR\"\n");
   ASSERT_EQ(chmod(Path("hello.sh").c_str(), 0755), 0);

   char oldCwd[4096];
   ASSERT_NE(getcwd(oldCwd, sizeof(oldCwd)), nullptr);
   ASSERT_EQ(chdir(_dir.c_str()), 0);

   // "./hello.sh" names a file in our directory; the child runs in "/".
   Hashtable<String, String> env;
   (void) env.Put("TESSEL_CPDIO_VAR", "from the parent");
   ChildProcessDataIO dio(false);
   const status_t ret = dio.LaunchChildProcess(Args({"./hello.sh"}), ChildProcessLaunchFlags(), "/", &env);
   ASSERT_EQ(chdir(oldCwd), 0);
   ASSERT_TRUE(ret.IsOK());

   EXPECT_EQ(ReadUntilEnd(dio), "/\nfrom the parent\n");
}

TEST(ChildProcessDataIO, SecondLaunchEndsTheFirstChild)
{
   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sleep", "30"})).IsOK());
   const int firstPID = dio.GetChildProcessID();

   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", "echo second"})).IsOK());
   EXPECT_TRUE(ProcessIsGone(firstPID));
   EXPECT_EQ(ReadUntilEnd(dio), "second\n");
}

TEST(ChildProcessDataIO, ShutdownPolicyLetsTheChildFinishFirst)
{
   // SIGTERM first, a generous wait: the shell's trap writes its goodbye, and
   // the child is collected without being killed.
   ChildProcessDataIO dio(false);
   dio.SetChildProcessShutdownBehavior(true, SIGTERM, 20000000);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", "trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done"})).IsOK());
   EXPECT_EQ(ReadAtLeast(dio, 6), "ready\n");
   const int pid = dio.GetChildProcessID();
   dio.Close();
   EXPECT_EQ(dio.GetChildProcessID(), -1);
   EXPECT_FALSE(dio.IsChildProcessAvailable());
   EXPECT_FALSE(dio.ChildEndedBySignal());   // it exited on its own terms
   EXPECT_TRUE(ProcessIsGone(pid));
}

TEST(ChildProcessDataIO, KeptStandardOutputLeavesOnlyErrorsOnTheChannel)
{
   ChildProcessDataIO dio(false);
   const ChildProcessLaunchFlags flags(CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDIN, CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDOUT);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", "echo to-our-stdout >/dev/null; echo err 1>&2"}), flags).IsOK());
   EXPECT_EQ(ReadUntilEnd(dio), "err\n");

   // With the socket pair the child's standard output is the channel.
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", "echo out"})).IsOK());
   EXPECT_EQ(ReadUntilEnd(dio), "out\n");
}

// A line written right after the launch used to come back twice (first as the
// terminal's echo "hello\r\n"): only the child switched echo off, racing our write.
TEST(ChildProcessDataIO, PseudoTerminalPassesLinesWithoutEcho)
{
   ChildProcessDataIO dio(false);
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"cat"}), ChildProcessLaunchFlags(CHILD_PROCESS_LAUNCH_FLAG_USE_PTY)).IsOK());
   ASSERT_EQ(dio.Write("hello\n", 6), 6);

   // Exactly one copy, ending in a plain line feed: no echo, no CR added.
   EXPECT_EQ(ReadAtLeast(dio, 6), "hello\n");
   EXPECT_EQ(ReadAtLeast(dio, 1, 200000), "");

   const int pid = dio.GetChildProcessID();
   dio.Close();
   EXPECT_TRUE(ProcessIsGone(pid));
}

TEST(ChildProcessDataIO, ChildInheritsOurDescriptorsOnlyWhenAsked)
{
   int fds[2];
   ASSERT_EQ(pipe(fds), 0);   // no close-on-exec: a careless launch would leak them
   const std::string test = "if [ -e /proc/self/fd/" + std::to_string(fds[0]) + " ]; then echo kept; else echo closed; fi";

   struct Case {ChildProcessLaunchFlags flags; const char * expected;};
   const Case cases[] = {
      {ChildProcessLaunchFlags(), "closed\n"},
      {ChildProcessLaunchFlags(CHILD_PROCESS_LAUNCH_FLAG_KEEP_DESCRIPTORS), "kept\n"},
   };
   for (const Case & c : cases)
   {
      ChildProcessDataIO dio(false);
      ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", test.c_str()}), c.flags).IsOK());
      EXPECT_EQ(ReadUntilEnd(dio), c.expected);
   }
   close(fds[0]);
   close(fds[1]);
}

TEST(ChildProcessDataIO, NoDescriptorsOrZombiesAreLeftBehind)
{
   const uint32 before = CountOpenDescriptors();
   for (int i = 0; i < 4; i++)
   {
      ChildProcessDataIO dio(i % 2);
      const ChildProcessLaunchFlags flags = (i < 2) ? ChildProcessLaunchFlags() : ChildProcessLaunchFlags(CHILD_PROCESS_LAUNCH_FLAG_USE_PTY);
      ASSERT_TRUE(dio.LaunchChildProcess(Args({"sleep", "30"}), flags).IsOK());
   }   // each destructor kills and collects its child
   EXPECT_EQ(CountOpenDescriptors(), before);
   EXPECT_TRUE(NoChildProcessesLeft());
}

// The child logs the refusal; in socket-pair mode its output is our channel.
TEST(ChildProcessDataIO, ReadyToRunCanVetoTheStart)
{
   class VetoingDataIO : public ChildProcessDataIO
   {
   public:
      VetoingDataIO() : ChildProcessDataIO(false) {}
   protected:
      virtual status_t ChildProcessReadyToRun() {return B_ACCESS_DENIED;}
   };

   VetoingDataIO dio;
   ASSERT_TRUE(dio.LaunchChildProcess(Args({"sh", "-c", "echo should-not-run"})).IsOK());
   const std::string out = ReadUntilEnd(dio);
   EXPECT_NE(out.find("ChildProcessReadyToRun() returned [Access Denied], not running child process!"), std::string::npos) << out;
   EXPECT_EQ(out.find("should-not-run"), std::string::npos);
}

TEST_F(ChildProcessDataIOTest, IndependentChildOutlivesItsLaunch)
{
   // The program waits for a file we create only after the launch returned:
   // a launch that waited for the program would never return (the program
   // gives up after ten seconds, so a broken launch fails instead of hanging).
   const std::string go = Path("go"), done = Path("done");
   const std::string cmd = "i=0; while [ ! -e " + go + " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; echo finished > " + done;
   const char * argv[] = {"sh", "-c", cmd.c_str()};
   ASSERT_TRUE(ChildProcessDataIO::LaunchIndependentChildProcess(3, argv).IsOK());
   EXPECT_TRUE(NoChildProcessesLeft());   // detached: not our child any more

   WriteFile("go", "");
   EXPECT_TRUE(WaitUntil([&]() {return ReadFile(done) == "finished\n";}));
}
