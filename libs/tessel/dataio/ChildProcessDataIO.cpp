#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/StandardDaemonOptions.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

// The exit code of a child that could not be set up or could not run its program.
static constexpr int CHILD_SETUP_FAILED_EXIT_CODE = 20;

// Switches off echoing and the "\n" to "\r\n" output mapping of the terminal
// behind (fd), when it is one.
static void ClearTerminalEcho(int fd)
{
   struct termios t;
   if (tcgetattr(fd, &t) == 0)
   {
      t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
      t.c_oflag &= ~(ONLCR);
      (void) tcsetattr(fd, TCSANOW, &t);
   }
}

ChildProcessDataIO :: ChildProcessDataIO(bool blocking)
   : _blocking(blocking)
   , _killChildOnClose(true)
   , _maxChildWaitTime(0)
   , _signalNumber(-1)
   , _childEndedBySignal(false)
   , _childExitCode(-1)
   , _detachAsDaemon(false)
   , _channelIsSocket(false)
   , _childPID(-1)
{
   // empty
}

ChildProcessDataIO :: ~ChildProcessDataIO()
{
   Close();
}

void ChildProcessDataIO :: SetChildProcessShutdownBehavior(bool okayToKillChild, int sendSignalNumber, uint64 maxChildWaitTime)
{
   _killChildOnClose = okayToKillChild;
   _signalNumber     = sendSignalNumber;
   _maxChildWaitTime = maxChildWaitTime;
}

bool ChildProcessDataIO :: IsChildProcessAvailable() const
{
   return GetFileDescriptorOf(_handle) >= 0;
}

status_t ChildProcessDataIO :: LaunchChildProcess(const Queue<String> & argv, ChildProcessLaunchFlags flags, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   const uint32 numArgs = argv.GetNumItems();
   if ((numArgs == 0) || (numArgs > INT_MAX)) return B_BAD_ARGUMENT;

   std::unique_ptr<const char *[]> args(new (std::nothrow) const char *[numArgs]);
   if (args == nullptr) TRETURN_OUT_OF_MEMORY;
   for (uint32 i = 0; i < numArgs; i++) args[i] = argv[i].Cstr();
   return LaunchChildProcessAux(static_cast<int>(numArgs), args.get(), flags, optDirectory, optEnvironment);
}

status_t ChildProcessDataIO :: LaunchChildProcessAux(int argc, const void * args, ChildProcessLaunchFlags flags, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   Close();
   _childEndedBySignal = false;
   _childExitCode = -1;

   // Everything the child needs is built here, before the fork: the child of a
   // threaded process should allocate as little as it can.
   Queue<String> words;
   const char * const * wordArray;
   if (argc < 0)
   {
      TRETURN_ON_ERROR(ParseArgs(String(static_cast<const char *>(args)), words));
      argc = static_cast<int>(words.GetNumItems());
      wordArray = nullptr;
   }
   else wordArray = static_cast<const char * const *>(args);

   if (argc == 0) return B_BAD_ARGUMENT;   // nothing to run

   std::unique_ptr<const char *[]> argv(new (std::nothrow) const char *[argc + 1]);
   if (argv == nullptr) TRETURN_OUT_OF_MEMORY;
   for (int i = 0; i < argc; i++) argv[i] = wordArray ? wordArray[i] : words[i].Cstr();
   argv[argc] = nullptr;
   if (argv[0] == nullptr) return B_BAD_ARGUMENT;

   const bool usePty = flags.IsBitSet(CHILD_PROCESS_LAUNCH_FLAG_USE_PTY);
   ConstSocketRef ourSock;
   pid_t pid;
   if (usePty)
   {
      int masterFD = -1;
      pid = forkpty(&masterFD, nullptr, nullptr, nullptr);
      if (pid < 0) return B_ERRNO;

      // A terminal echoes what we write back into what we read, and turns
      // "\n" into "\r\n"; we want the child's output once, as it wrote it. The
      // parent applies the settings too (through the master end), so that a
      // line we write before the child got around to it is not echoed.
      ClearTerminalEcho((pid == 0) ? STDIN_FILENO : masterFD);
      if (pid > 0) ourSock = GetConstSocketRefFromPool(masterFD);
   }
   else
   {
      ConstSocketRef childSock;
      TRETURN_ON_ERROR(CreateConnectedSocketPair(ourSock, childSock, true));
      pid = fork();
      if (pid < 0)
      {
         const status_t ret = B_ERRNO;
         ourSock.Reset();
         childSock.Reset();
         return ret;
      }
      if (pid == 0)
      {
         const int childFD = GetFileDescriptorOf(childSock);
         const int ourFD   = GetFileDescriptorOf(ourSock);
         if ((!flags.IsBitSet(CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDIN))  && (dup2(childFD, STDIN_FILENO)  < 0)) ExitWithoutCleanup(CHILD_SETUP_FAILED_EXIT_CODE);
         if ((!flags.IsBitSet(CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDOUT)) && (dup2(childFD, STDOUT_FILENO) < 0)) ExitWithoutCleanup(CHILD_SETUP_FAILED_EXIT_CODE);
         if ((!flags.IsBitSet(CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDERR)) && (dup2(childFD, STDERR_FILENO) < 0)) ExitWithoutCleanup(CHILD_SETUP_FAILED_EXIT_CODE);

         // The child keeps only the duplicates. The handles themselves are
         // left alone: the process image they live in is about to be replaced.
         if (childFD > STDERR_FILENO) (void) close(childFD);
         if (ourFD   > STDERR_FILENO) (void) close(ourFD);
      }
      else childSock.Reset();
   }

   if (pid == 0) RunChildProcess(argv.get(), flags, optDirectory, optEnvironment);

   _channelIsSocket = !usePty;
   status_t ret;
   if (GetFileDescriptorOf(ourSock) >= 0)
   {
      _handle   = ourSock;
      _childPID = pid;
      ret = SetSocketBlockingEnabled(_handle, _blocking);
      if (ret.IsOK()) return B_NO_ERROR;
   }

   // No usable channel: the child cannot be talked to, so end it by the policy.
   _handle.Reset();
   _childPID = pid;
   Close();
   _childPID = -1;
   return ret | B_ERROR;
}

void ChildProcessDataIO :: RunChildProcess(const char ** argv, ChildProcessLaunchFlags flags, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   (void) signal(SIGHUP, SIG_DFL);

   if (!flags.IsBitSet(CHILD_PROCESS_LAUNCH_FLAG_KEEP_DESCRIPTORS))
   {
      const long maxFD = sysconf(_SC_OPEN_MAX);
      const unsigned int lastFD = ((maxFD > 3) && (maxFD - 1 <= static_cast<long>(UINT_MAX))) ? static_cast<unsigned int>(maxFD - 1) : 3u;
      if (maxFD > 3)
      {
         // One system call instead of one per possible descriptor (there may be a million).
         if (close_range(3, lastFD, 0) != 0) for (unsigned int fd = 3; fd <= lastFD; fd++) (void) close(static_cast<int>(fd));
      }
   }

   if ((_detachAsDaemon) && (BecomeDaemonProcess(nullptr, "/dev/null", true).IsError()))
   {
      // Going on undetached would make our launcher wait for the whole program.
      ExitWithoutCleanup(CHILD_SETUP_FAILED_EXIT_CODE);
   }

   if (optDirectory)
   {
      // Resolved before the directory changes, so a relative program path still works.
      char * absPath = realpath(argv[0], nullptr);
      if (absPath) argv[0] = absPath;   // freed by the exec
      if (chdir(optDirectory) != 0) perror("ChildProcessDataIO::chdir");
   }

   if (optEnvironment)
   {
      for (HashtableIterator<String, String> iter(*optEnvironment, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) setenv(iter.GetKey().Cstr(), iter.GetValue().Cstr(), 1);
   }

   const status_t ready = ChildProcessReadyToRun();
   if (ready.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "ChildProcessDataIO:  ChildProcessReadyToRun() returned [%s], not running child process!\n", ready.GetDescription());
      ExitWithoutCleanup(CHILD_SETUP_FAILED_EXIT_CODE);
   }

   (void) execvp(argv[0], const_cast<char * const *>(argv));
   perror("ChildProcessDataIO::execvp");
   ExitWithoutCleanup(CHILD_SETUP_FAILED_EXIT_CODE);
}

status_t ChildProcessDataIO :: SignalChildProcess(int sigNum)
{
   if (_childPID < 0) return B_BAD_OBJECT;
   return (kill(_childPID, sigNum) == 0) ? B_NO_ERROR : B_ERRNO;
}

// waitpid() that carries on through signals.
static pid_t WaitPidRetry(pid_t pid, int * status, int options)
{
   pid_t r;
   do {r = waitpid(pid, status, options);} while ((r < 0) && (errno == EINTR));
   return r;
}

status_t ChildProcessDataIO :: KillChildProcess()
{
   if (_childPID < 0) return B_BAD_OBJECT;
   if (kill(_childPID, SIGKILL) != 0) return B_ERRNO;
   (void) WaitPidRetry(_childPID, nullptr, 0);
   _childPID = -1;
   return B_NO_ERROR;
}

status_t ChildProcessDataIO :: WaitForChildProcessToExit(uint64 maxWaitTime)
{
   if (_childPID < 0) return B_NO_ERROR;
   _childEndedBySignal = false;

   int status = 0;
   if (maxWaitTime == TIME_FOREVER)
   {
      if (WaitPidRetry(_childPID, &status, 0) != _childPID) return B_TIMED_OUT;
   }
   else
   {
      const uint64 startTime = GetRunTime64();
      const uint64 deadline  = (maxWaitTime > TIME_FOREVER - startTime) ? TIME_FOREVER : (startTime + maxWaitTime);

      // Children usually end soon after they are asked to, so the first polls
      // come quickly; later ones back off to at most five per second.
      uint64 step = 0;
      while (true)
      {
         const pid_t r = WaitPidRetry(_childPID, &status, WNOHANG);
         if (r == _childPID) break;
         if (r < 0) return B_TIMED_OUT;   // not ours to wait for (any more)

         const uint64 now = GetRunTime64();
         if (now >= deadline) return B_TIMED_OUT;
         if (step < 200000) step += 10000;
         const uint64 left = deadline - now;
         (void) Snooze64((step < left) ? step : left);
      }
   }

   _childEndedBySignal = WIFSIGNALED(status);
   _childExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
   _childPID = -1;   // collected: its id may be reused by now
   return B_NO_ERROR;
}

void ChildProcessDataIO :: Close()
{
   _handle.Reset();
   if (_childPID >= 0)
   {
      if (_signalNumber >= 0) (void) kill(_childPID, _signalNumber);
      if ((WaitForChildProcessToExit(_maxChildWaitTime).IsError()) && (_killChildOnClose) && (_childPID >= 0))
      {
         if (kill(_childPID, SIGKILL) == 0) (void) WaitPidRetry(_childPID, nullptr, 0);
      }
      _childPID = -1;
   }
}

int32 ChildProcessDataIO :: Read(void * buffer, uint32 size)
{
   const int fd = GetFileDescriptorOf(_handle);
   if (fd < 0) return -1;
   if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;

   ssize_t r;
   do {r = read(fd, buffer, size);} while ((r < 0) && (errno == EINTR));
   if (r < 0)
   {
      if ((!_blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == ENOBUFS))) return 0;
      return -1;
   }
   if ((r == 0) && (size > 0) && (!_blocking)) return -1;   // the child closed its output
   return static_cast<int32>(r);
}

int32 ChildProcessDataIO :: Write(const void * buffer, uint32 size)
{
   const int fd = GetFileDescriptorOf(_handle);
   if (fd < 0) return -1;
   if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;

   ssize_t w;
   do {w = _channelIsSocket ? send(fd, buffer, size, MSG_NOSIGNAL) : write(fd, buffer, size);} while ((w < 0) && (errno == EINTR));
   if (w < 0)
   {
      if ((!_blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == ENOBUFS))) return 0;
      return -1;
   }
   if ((w == 0) && (size > 0)) return -1;
   return static_cast<int32>(w);
}

status_t ChildProcessDataIO :: SystemAux(int argc, const void * args, ChildProcessLaunchFlags flags, uint64 maxWaitTime, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   ChildProcessDataIO cpdio(false);
   TRETURN_ON_ERROR(cpdio.LaunchChildProcessAux(argc, args, flags, optDirectory, optEnvironment));
   (void) cpdio.WaitForChildProcessToExit(maxWaitTime);
   return B_NO_ERROR;   // cpdio's destructor kills and collects a child still running
}

status_t ChildProcessDataIO :: System(int argc, const char * argv[], ChildProcessLaunchFlags flags, uint64 maxWaitTime, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   return SystemAux((argc < 0) ? 0 : argc, argv, flags, maxWaitTime, optDirectory, optEnvironment);
}

status_t ChildProcessDataIO :: System(const Queue<String> & argv, ChildProcessLaunchFlags flags, uint64 maxWaitTime, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   if (argv.IsEmpty()) return B_BAD_ARGUMENT;
   ChildProcessDataIO cpdio(false);
   TRETURN_ON_ERROR(cpdio.LaunchChildProcess(argv, flags, optDirectory, optEnvironment));
   (void) cpdio.WaitForChildProcessToExit(maxWaitTime);
   return B_NO_ERROR;
}

status_t ChildProcessDataIO :: System(const char * cmdLine, ChildProcessLaunchFlags flags, uint64 maxWaitTime, const char * optDirectory, const Hashtable<String, String> * optEnvironment)
{
   if (cmdLine == nullptr) return B_BAD_ARGUMENT;
   return SystemAux(-1, cmdLine, flags, maxWaitTime, optDirectory, optEnvironment);
}

status_t ChildProcessDataIO :: LaunchIndependentChildProcessAux(int argc, const void * args, const char * optDirectory, ChildProcessLaunchFlags flags, const Hashtable<String, String> * optEnvironment)
{
   ChildProcessDataIO cpdio(true);
   cpdio._detachAsDaemon = true;
   cpdio.SetChildProcessShutdownBehavior(false, -1, TIME_FOREVER);

   // The direct child ends at once inside BecomeDaemonProcess(), so the wait
   // in cpdio's destructor is short; the program goes on detached.
   return cpdio.LaunchChildProcessAux(argc, args, flags, optDirectory, optEnvironment);
}

status_t ChildProcessDataIO :: LaunchIndependentChildProcess(int argc, const char * argv[], const char * optDirectory, ChildProcessLaunchFlags flags, const Hashtable<String, String> * optEnvironment)
{
   return LaunchIndependentChildProcessAux((argc < 0) ? 0 : argc, argv, optDirectory, flags, optEnvironment);
}

status_t ChildProcessDataIO :: LaunchIndependentChildProcess(const char * cmdLine, const char * optDirectory, ChildProcessLaunchFlags flags, const Hashtable<String, String> * optEnvironment)
{
   if (cmdLine == nullptr) return B_BAD_ARGUMENT;
   return LaunchIndependentChildProcessAux(-1, cmdLine, optDirectory, flags, optEnvironment);
}

status_t ChildProcessDataIO :: LaunchIndependentChildProcess(const Queue<String> & argv, const char * optDirectory, ChildProcessLaunchFlags flags, const Hashtable<String, String> * optEnvironment)
{
   if (argv.IsEmpty()) return B_BAD_ARGUMENT;
   ChildProcessDataIO cpdio(true);
   cpdio._detachAsDaemon = true;
   cpdio.SetChildProcessShutdownBehavior(false, -1, TIME_FOREVER);
   return cpdio.LaunchChildProcess(argv, flags, optDirectory, optEnvironment);
}

} // namespace tessel
