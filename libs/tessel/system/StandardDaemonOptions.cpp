#include "tessel/system/StandardDaemonOptions.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel/message/Message.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/LogFiles.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// Every line logged on behalf of the standard options names the one entry
// point, whichever helper below writes it.
#define DAEMON_ARGS_LOG(level, ...) tessel::_LogTime(__FILE__, "HandleStandardDaemonArgs", __LINE__, (level), __VA_ARGS__)

static bool _isDaemonProcess = false;

bool IsDaemonProcess()
{
   return _isDaemonProcess;
}

status_t SpawnDaemonProcess(bool & retIsParent, const char * optNewDir, const char * optOutputTo, bool createIfNecessary)
{
   pid_t pid = fork();
   if (pid < 0) return B_ERRNO;
   if (pid > 0)
   {
      retIsParent = true;
      return B_NO_ERROR;
   }

   retIsParent = false;
   (void) setsid();  // leave the controlling terminal
   (void) signal(SIGHUP, SIG_IGN);

   // The second fork makes sure the background process, no session leader,
   // can never acquire a controlling terminal again.
   pid = fork();
   if (pid < 0) return B_ERRNO;
   if (pid > 0) ExitWithoutCleanup(0);

   if ((optNewDir) && (chdir(optNewDir) != 0)) return B_ERRNO;

   // Group and others may read what the daemon creates (its log files), but
   // not change it: a mask of 0 would leave every new file world-writable.
   (void) umask(022);

   const int nullFD = open("/dev/null", O_RDWR);
   if (nullFD >= 0)
   {
      (void) dup2(nullFD, STDIN_FILENO);
      if (nullFD != STDIN_FILENO) (void) close(nullFD);
   }

   if (optOutputTo)
   {
      const int outFD = open(optOutputTo, O_WRONLY | (createIfNecessary ? O_CREAT : 0), 0644);
      if (outFD >= 0)
      {
         (void) dup2(outFD, STDOUT_FILENO);
         (void) dup2(outFD, STDERR_FILENO);
         if ((outFD != STDOUT_FILENO) && (outFD != STDERR_FILENO)) (void) close(outFD);
      }
      else
      {
         const status_t err = B_ERRNO;
         LogTime(TESSEL_LOG_ERROR, "BecomeDaemonProcess():  Could not open %s to redirect stdout, stderr [%s]\n", optOutputTo, err.GetDescription());
      }
   }

   _isDaemonProcess = true;
   return B_NO_ERROR;
}

status_t BecomeDaemonProcess(const char * optNewDir, const char * optOutputTo, bool createIfNecessary)
{
   bool isParent = false;
   TRETURN_ON_ERROR(SpawnDaemonProcess(isParent, optNewDir, optOutputTo, createIfNecessary));
   if (isParent) ExitWithoutCleanup(0);
   return B_NO_ERROR;
}

static const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE};

// Runs in the faulting thread: prints what it can and aborts. The handlers are
// reset first, so a second fault (or the abort itself) ends the process.
static void CrashSignalHandler(int signalNumber)
{
   for (uint32 i = 0; i < TARRAYITEMS(CRASH_SIGNALS); i++) (void) signal(CRASH_SIGNALS[i], SIG_DFL);

   printf("TESSEL CrashSignalHandler called with signal %i... I'm going to print a stack trace, then kill the process.\n", signalNumber);
   (void) PrintStackTrace(stdout, 64);
   printf("CrashSignalHandler:  Crashed process aborting now.... bye!\n");
   fflush(stdout);
   abort();
}

// Output to a stream that the user silenced is discarded rather than its
// descriptor closed: a closed 1 or 2 would be handed to the next file or socket
// the process opens, and console output would then land in it.
static void SilenceStandardStream(int fd)
{
   const int nullFD = open("/dev/null", O_WRONLY);
   if (nullFD < 0) {(void) close(fd); return;}
   (void) dup2(nullFD, fd);
   if (nullFD != fd) (void) close(nullFD);
}

// The first string item of field (key), or null when there is none (a field of
// another type counts as absent).
static const String * GetValueArg(const Message & args, const char * key)
{
   const String * ret;
   return args.FindString(key, 0, &ret).IsOK() ? ret : nullptr;
}

static bool HasArg(const Message & args, const char * key)
{
   return args.GetInfo(key).IsOK();
}

// The C library's atol() of (text), kept in 32 bits.
static uint32 Atol32(const String & text)
{
   return static_cast<uint32>(atol(text.Cstr()));
}

// A "nice" or "mean" amount: its number, 5 when given without one, 0 when absent.
static int GetPriorityAmount(const Message & args, const char * key)
{
   const String * v = GetValueArg(args, key);
   if (v == nullptr) return 0;
   return v->HasChars() ? atoi(v->Cstr()) : 5;
}

static void AdjustProcessPriority(const Message & args)
{
   // In 64 bits, so absurd amounts cannot overflow; nice() clamps them anyway.
   int64 delta = static_cast<int64>(GetPriorityAmount(args, "nice")) - static_cast<int64>(GetPriorityAmount(args, "mean"));
   if (delta == 0) return;
   if (delta > INT_MAX) delta = INT_MAX;
   if (delta < INT_MIN) delta = INT_MIN;
   const int niceLevel = static_cast<int>(delta);

   errno = 0;
   const int ret = nice(niceLevel);
   if (errno != 0)
   {
      const status_t err = B_ERRNO;
      DAEMON_ARGS_LOG(TESSEL_LOG_WARNING, "Could not change process execution priority to %i (ret=%i) [%s].\n", niceLevel, ret, err.GetDescription());
   }
   else DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Process is now %s (niceLevel=%i)\n", (niceLevel < 0) ? "mean" : "nice", niceLevel);
}

static void PrintNetworkInterfaces()
{
   Queue<NetworkInterfaceInfo> infos;
   if (GetNetworkInterfaceInfos(infos, GNII_FLAGS_INCLUDE_ALL_ADDRESSED_INTERFACES).IsError()) return;

   printf("--- Network interfaces on this machine are as follows: ---\n");
   for (uint32 i = 0; i < infos.GetNumItems(); i++) printf("  %s\n", infos[i].ToString().Cstr());
   printf("--- (end of list) ---\n");
}

void HandleStandardDaemonArgs(const Message & args)
{
   if (HasArg(args, "disablestderr"))
   {
      DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Suppressing all further output to stderr!\n");
      SilenceStandardStream(STDERR_FILENO);
   }
   if (HasArg(args, "disablestdout"))
   {
      DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Suppressing all further output to stdout!\n");
      SilenceStandardStream(STDOUT_FILENO);
   }

   const String * value;
   if ((value = GetValueArg(args, "daemon")) != nullptr)
   {
      DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Spawning off a daemon-child...\n");
      bool isParent = false;
      const status_t ret = SpawnDaemonProcess(isParent, nullptr, value->HasChars() ? value->Cstr() : "/dev/null", true);
      if (ret.IsError())
      {
         DAEMON_ARGS_LOG(TESSEL_LOG_CRITICALERROR, "Could not spawn daemon-child process! [%s]\n", ret.GetDescription());
         ExitWithoutCleanup(10);
      }
      if (isParent) ExitWithoutCleanup(0);
   }

   if ((value = GetValueArg(args, "displaylevel")) != nullptr)
   {
      const int level = ParseLogLevelKeyword(value->Cstr());
      if (level >= 0) (void) SetConsoleLogLevel(level);
                 else DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Error, unknown display log level type [%s]\n", value->Cstr());
   }

   if ((value = GetValueArg(args, "logtostderr")) != nullptr) (void) SetConsoleLogToStderr(ParseBool(*value, true));

   if (((value = GetValueArg(args, "oldlogfilespattern")) != nullptr) && (value->HasChars())) (void) SetOldLogFilesPattern(*value);

   if (((value = GetValueArg(args, "maxlogfiles")) != nullptr) || ((value = GetValueArg(args, "maxnumlogfiles")) != nullptr))
   {
      const uint32 maxNumFiles = Atol32(*value);
      if (maxNumFiles > 0) (void) SetMaxNumLogFiles(maxNumFiles);
                      else DAEMON_ARGS_LOG(TESSEL_LOG_ERROR, "Please specify a maxnumlogfiles value that is greater than zero.\n");
   }

   if ((value = GetValueArg(args, "logfile")) != nullptr)
   {
      (void) SetFileLogName(*value);
      if (GetFileLogLevel() == TESSEL_LOG_NONE) (void) SetFileLogLevel(TESSEL_LOG_INFO);
   }

   if ((value = GetValueArg(args, "filelevel")) != nullptr)
   {
      const int level = ParseLogLevelKeyword(value->Cstr());
      if (level >= 0) (void) SetFileLogLevel(level);
                 else DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Error, unknown file log level type [%s]\n", value->Cstr());
   }

   if ((value = GetValueArg(args, "maxlogfilesize")) != nullptr)
   {
      const uint32 maxSizeKB = Atol32(*value);
      if (maxSizeKB > 0)
      {
         // Sizes of 4 GB and more do not fit the 32-bit limit; rather than
         // wrap around to a tiny limit, they mean no limit at all.
         const uint32 maxSizeBytes = (maxSizeKB > (0xFFFFFFFF / 1024)) ? 0xFFFFFFFF : (maxSizeKB * 1024);
         (void) SetFileLogMaximumSize(maxSizeBytes);
      }
      else DAEMON_ARGS_LOG(TESSEL_LOG_ERROR, "Please specify a maxlogfilesize in kilobytes, that is greater than zero.\n");
   }

   if ((HasArg(args, "compresslogfile")) || (HasArg(args, "compresslogfiles"))) (void) SetFileLogCompressionEnabled(true);

   if ((value = GetValueArg(args, "localhost")) != nullptr)
   {
      const IPAddress ip = Inet_AtoN(value->Cstr());
      if (ip != invalidAddress)
      {
         char ipBuf[64];
         Inet_NtoA(ip, ipBuf, false);
         DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "IP address [%s] will be used as the localhost address.\n", ipBuf);
         SetLocalHostIPOverride(ip);
      }
      else DAEMON_ARGS_LOG(TESSEL_LOG_ERROR, "Error parsing localhost IP address [%s]!\n", value->Cstr());
   }

   if ((value = GetValueArg(args, "dnscache")) != nullptr)
   {
      const uint64 expiryMicros = ParseHumanReadableTimeIntervalString(*value);
      if (expiryMicros > 0)
      {
         const String * sizeArg = GetValueArg(args, "dnscachesize");
         const uint32 maxEntries = sizeArg ? Atol32(*sizeArg) : 1024;
         DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Setting DNS cache parameters to %u entries, expiration period is %s\n", maxEntries, GetHumanReadableTimeIntervalString(expiryMicros).Cstr());
         SetHostNameCacheSettings(maxEntries, expiryMicros);
      }
      else DAEMON_ARGS_LOG(TESSEL_LOG_ERROR, "Unable to parse time interval string [%s] for dnscache argument!\n", value->Cstr());
   }

   if ((HasArg(args, "debugcrashes")) || (HasArg(args, "debugcrash")))
   {
      DAEMON_ARGS_LOG(TESSEL_LOG_INFO, "Enabling stack-trace printing when a crash occurs.\n");
      for (uint32 i = 0; i < TARRAYITEMS(CRASH_SIGNALS); i++) (void) signal(CRASH_SIGNALS[i], CrashSignalHandler);
   }

   AdjustProcessPriority(args);

   if (HasArg(args, "catchsignals"))
   {
      SetMainReflectServerCatchSignals(true);
      DAEMON_ARGS_LOG(TESSEL_LOG_DEBUG, "Controlled shutdowns (via Control-C) enabled in the main thread.\n");
   }

   if (HasArg(args, "printnetworkinterfaces")) PrintNetworkInterfaces();
}

} // namespace tessel
