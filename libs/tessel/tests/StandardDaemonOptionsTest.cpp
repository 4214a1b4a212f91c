#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/LogFiles.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/StandardDaemonOptions.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/MiscUtilityFunctions.h"

using namespace tessel;

namespace tessel {
inline void PrintTo(const String & s, std::ostream * os) {*os << '"' << s.Cstr() << '"';}
} // namespace tessel

namespace {

// Keeps the text of every line logged from HandleStandardDaemonArgs.
class DaemonArgsLineCollector : public LogLineCallback
{
public:
   Queue<String> _lines;

protected:
   virtual void LogLine(const LogCallbackArgs & args)
   {
      if (strcmp(args.GetSourceFunction(), "HandleStandardDaemonArgs") == 0) (void) _lines.AddTail(String(args.GetText()));
   }
};

// Sends a standard stream's descriptor to a temporary file until Stop() (or
// destruction), then hands back what was written.
class StreamCapture
{
public:
   explicit StreamCapture(int fd) : _fd(fd), _savedFD(-1), _file(tmpfile())
   {
      fflush(stdout);
      fflush(stderr);
      if (_file)
      {
         _savedFD = dup(_fd);
         (void) dup2(fileno(_file), _fd);
      }
   }

   ~StreamCapture()
   {
      (void) Stop();
      if (_file) fclose(_file);
   }

   String Stop()
   {
      fflush(stdout);
      fflush(stderr);
      if (_savedFD >= 0)
      {
         (void) dup2(_savedFD, _fd);
         (void) close(_savedFD);
         _savedFD = -1;
      }
      String ret;
      if (_file)
      {
         rewind(_file);
         char buf[512];
         while (fgets(buf, sizeof(buf), _file)) ret += buf;
      }
      return ret;
   }

private:
   int _fd;
   int _savedFD;
   FILE * _file;
};

// Builds the arguments Message from an argument line, as a program's main() would.
Message Args(const char * line)
{
   Message args;
   EXPECT_EQ(ParseArgs(String(line), args), B_NO_ERROR);
   return args;
}

// Runs (body) in a child process and returns its exit code (-1 when it did not
// exit normally). The child never returns into the test framework.
int RunInChild(const std::function<int()> & body)
{
   fflush(stdout);
   fflush(stderr);
   const pid_t pid = fork();
   if (pid == 0) _exit(body());
   if (pid < 0) return -1;
   int status = 0;
   if (waitpid(pid, &status, 0) != pid) return -1;
   return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file, waiting (at most twenty seconds) until it holds (expectedEnd).
String WaitForFileEnding(const String & path, const char * expectedEnd)
{
   String contents;
   const uint64 deadline = GetRunTime64() + 20000000;
   while (GetRunTime64() < deadline)
   {
      contents.Clear();
      FILE * f = fopen(path.Cstr(), "r");
      if (f)
      {
         char buf[512];
         while (fgets(buf, sizeof(buf), f)) contents += buf;
         fclose(f);
      }
      if (contents.EndsWith(expectedEnd)) break;
      (void) Snooze64(2000);
   }
   return contents;
}

// Puts every process-wide setting the options touch back as it was, keeps
// file logging inside a private folder, and collects the lines logged.
class StandardDaemonOptionsTest : public testing::Test
{
protected:
   void SetUp() override
   {
      char dirTemplate[] = "/tmp/tessel-daemon-opts-XXXXXX";
      ASSERT_NE(mkdtemp(dirTemplate), nullptr);
      _dir = dirTemplate;

      _consoleLevel = GetConsoleLogLevel();
      _fileLevel = GetFileLogLevel();
      _fileName = GetFileLogName();
      _maxFileSize = GetFileLogMaximumSize();
      _maxNumFiles = GetMaxNumLogFiles();
      _compression = GetFileLogCompressionEnabled();
      _localHost = GetLocalHostIPOverride();

      _collector.SetRef(new DaemonArgsLineCollector);
      ASSERT_EQ(PutLogCallback(_collector), B_NO_ERROR);
   }

   void TearDown() override
   {
      (void) RemoveLogCallback(_collector);
      (void) SetFileLogLevel(_fileLevel);
      CloseCurrentLogFile();
      (void) SetFileLogName(_fileName);
      (void) SetFileLogMaximumSize(_maxFileSize);
      (void) SetMaxNumLogFiles(_maxNumFiles);
      (void) SetFileLogCompressionEnabled(_compression);
      (void) SetConsoleLogLevel(_consoleLevel);
      (void) SetConsoleLogToStderr(false);
      SetLocalHostIPOverride(_localHost);
      SetMainReflectServerCatchSignals(false);

      const String cmd = String("rm -rf '%1'").Arg(_dir);
      (void) system(cmd.Cstr());
   }

   const Queue<String> & Lines() const {return _collector->_lines;}

   bool Logged(const char * text) const
   {
      for (uint32 i = 0; i < Lines().GetNumItems(); i++) if (Lines()[i] == text) return true;
      return false;
   }

   String _dir;

private:
   Ref<DaemonArgsLineCollector> _collector;
   int _consoleLevel = TESSEL_LOG_INFO;
   int _fileLevel = TESSEL_LOG_NONE;
   String _fileName;
   uint32 _maxFileSize = 0;
   uint32 _maxNumFiles = 0;
   bool _compression = false;
   IPAddress _localHost;
};

} // namespace

TEST_F(StandardDaemonOptionsTest, WithoutStandardKeywordsNothingHappens)
{
   const int consoleLevel = GetConsoleLogLevel();
   HandleStandardDaemonArgs(Args("/usr/bin/prog port=2960 verbose Nicer=1"));
   EXPECT_EQ(Lines().GetNumItems(), 0u);
   EXPECT_EQ(GetConsoleLogLevel(), consoleLevel);
   EXPECT_EQ(GetFileLogLevel(), TESSEL_LOG_NONE);
   EXPECT_FALSE(GetMainReflectServerCatchSignals());
}

TEST_F(StandardDaemonOptionsTest, ConsoleOptionsSetLevelAndStream)
{
   HandleStandardDaemonArgs(Args("displaylevel=debug"));
   EXPECT_EQ(GetConsoleLogLevel(), TESSEL_LOG_DEBUG);

   HandleStandardDaemonArgs(Args("displaylevel=loud"));
   EXPECT_EQ(GetConsoleLogLevel(), TESSEL_LOG_DEBUG);
   EXPECT_TRUE(Logged("Error, unknown display log level type [loud]"));

   // A value (or none) that is no switch word means "to standard error"; "false" means standard output.
   struct Case {const char * line; bool toStderr;};
   const Case cases[] = {{"logtostderr=false", false}, {"logtostderr=maybe", true}, {"logtostderr", true}, {"logtostderr=off", false}};
   for (const Case & c : cases)
   {
      HandleStandardDaemonArgs(Args(c.line));
      StreamCapture out(STDOUT_FILENO), err(STDERR_FILENO);
      LogTime(TESSEL_LOG_INFO, "marker line\n");
      const String outText = out.Stop(), errText = err.Stop();
      EXPECT_EQ(errText.IndexOf("marker line") >= 0, c.toStderr) << c.line;
      EXPECT_EQ(outText.IndexOf("marker line") >= 0, !c.toStderr) << c.line;
   }
}

TEST_F(StandardDaemonOptionsTest, LogFileOptionsConfigureFileLogging)
{
   const String pattern = _dir + "/test.log";
   HandleStandardDaemonArgs(Args(String("logfile=\"%1\" maxlogfiles=5 maxnumlogfiles=9 maxlogfilesize=1024 compresslogfiles").Arg(pattern).Cstr()));
   EXPECT_EQ(GetFileLogName(), pattern);
   EXPECT_EQ(GetFileLogLevel(), TESSEL_LOG_INFO);  // switched on by "logfile" alone
   EXPECT_EQ(GetMaxNumLogFiles(), 5u);             // "maxlogfiles" wins over "maxnumlogfiles"
   EXPECT_EQ(GetFileLogMaximumSize(), 1048576u);
   EXPECT_TRUE(GetFileLogCompressionEnabled());
   (void) SetFileLogLevel(TESSEL_LOG_NONE);

   HandleStandardDaemonArgs(Args(String("logfile=\"%1\" filelevel=debug").Arg(pattern).Cstr()));
   EXPECT_EQ(GetFileLogLevel(), TESSEL_LOG_DEBUG);

   HandleStandardDaemonArgs(Args("filelevel=chatty maxlogfilesize=0 maxnumlogfiles=none"));
   EXPECT_EQ(GetFileLogLevel(), TESSEL_LOG_DEBUG);
   EXPECT_EQ(GetFileLogMaximumSize(), 1048576u);
   EXPECT_EQ(GetMaxNumLogFiles(), 5u);
   EXPECT_TRUE(Logged("Error, unknown file log level type [chatty]"));
   EXPECT_TRUE(Logged("Please specify a maxlogfilesize in kilobytes, that is greater than zero."));
   EXPECT_TRUE(Logged("Please specify a maxnumlogfiles value that is greater than zero."));
}

// A size of 4 GB or more in kilobytes used to wrap around in 32 bits, so
// 4194304 KB became a limit of 0 bytes and every line started a new file.
TEST_F(StandardDaemonOptionsTest, HugeLogFileSizeMeansNoLimitInsteadOfWrapping)
{
   HandleStandardDaemonArgs(Args("maxlogfilesize=4194303"));
   EXPECT_EQ(GetFileLogMaximumSize(), 4194303u * 1024u);
   HandleStandardDaemonArgs(Args("maxlogfilesize=4194304"));
   EXPECT_EQ(GetFileLogMaximumSize(), 0xFFFFFFFFu);
}

TEST_F(StandardDaemonOptionsTest, NetworkOptionsSetLocalHostAndHostNameCache)
{
   HandleStandardDaemonArgs(Args("localhost=10.1.2.3"));
   EXPECT_EQ(GetLocalHostIPOverride(), Inet_AtoN("10.1.2.3"));
   EXPECT_EQ(Lines().GetNumItems(), 1u);
   EXPECT_NE(Lines()[0].IndexOf("will be used as the localhost address."), -1);

   HandleStandardDaemonArgs(Args("localhost=not.an.address"));
   EXPECT_EQ(GetLocalHostIPOverride(), Inet_AtoN("10.1.2.3"));
   EXPECT_TRUE(Logged("Error parsing localhost IP address [not.an.address]!"));

   HandleStandardDaemonArgs(Args("dnscache=\"10 minutes\""));
   EXPECT_TRUE(Logged("Setting DNS cache parameters to 1024 entries, expiration period is 10 minutes"));
   HandleStandardDaemonArgs(Args("dnscache=5s dnscachesize=7"));
   EXPECT_TRUE(Logged("Setting DNS cache parameters to 7 entries, expiration period is 5 seconds"));
   HandleStandardDaemonArgs(Args("dnscache=abc"));
   EXPECT_TRUE(Logged("Unable to parse time interval string [abc] for dnscache argument!"));
   SetHostNameCacheSettings(0, 0);

   StreamCapture out(STDOUT_FILENO);
   HandleStandardDaemonArgs(Args("printnetworkinterfaces"));
   const String listing = out.Stop();
   EXPECT_TRUE(listing.StartsWith("--- Network interfaces on this machine are as follows: ---\n")) << listing.Cstr();
   EXPECT_TRUE(listing.EndsWith("--- (end of list) ---\n")) << listing.Cstr();
}

TEST_F(StandardDaemonOptionsTest, CatchSignalsArmsTheMainEventLoop)
{
   HandleStandardDaemonArgs(Args("catchsignals"));
   EXPECT_TRUE(GetMainReflectServerCatchSignals());
}

TEST_F(StandardDaemonOptionsTest, NiceAndMeanChangeThePriorityByTheirDifference)
{
   struct Case {const char * line; int expectedDelta;};
   const Case cases[] = {{"nice", 5}, {"nice=10 mean=2", 8}, {"nice=3 mean=3", 0}};
   for (const Case & c : cases)
   {
      // In a child, so the test process keeps its priority.
      const int code = RunInChild([&]() -> int
      {
         errno = 0;
         const int before = getpriority(PRIO_PROCESS, 0);
         HandleStandardDaemonArgs(Args(c.line));
         const int after = getpriority(PRIO_PROCESS, 0);
         const int expected = (before + c.expectedDelta > 19) ? 19 : (before + c.expectedDelta);
         return (after == expected) ? 0 : 1;
      });
      EXPECT_EQ(code, 0) << c.line;
   }
}

TEST_F(StandardDaemonOptionsTest, DaemonContinuesInDetachedBackgroundProcess)
{
   struct Case {bool withPath;};
   const Case cases[] = {{true}, {false}};
   for (const Case & c : cases)
   {
      const String outPath = _dir + "/daemon-out.txt";
      const String reportPath = _dir + (c.withPath ? "/report-path.txt" : "/report-null.txt");
      (void) unlink(outPath.Cstr());

      const pid_t testSession = getsid(0);

      // The child's own process exits 0 as soon as the background copy exists;
      // the copy reports what it sees into a file the test then reads.
      const int code = RunInChild([&]() -> int
      {
         HandleStandardDaemonArgs(Args(c.withPath ? String("daemon=\"%1\"").Arg(outPath).Cstr() : "daemon"));
         struct stat outStat, nullStat;
         const bool stdoutIsNull = (fstat(STDOUT_FILENO, &outStat) == 0) && (stat("/dev/null", &nullStat) == 0) && (outStat.st_rdev == nullStat.st_rdev) && S_ISCHR(outStat.st_mode);
         printf("written by the background process\n");
         fflush(stdout);
         FILE * report = fopen(reportPath.Cstr(), "w");
         if (report)
         {
            fprintf(report, "daemon=%i ownsession=%i leader=%i nullout=%i\nend\n", IsDaemonProcess() ? 1 : 0, (getsid(0) != testSession) ? 1 : 0, (getsid(0) == getpid()) ? 1 : 0, stdoutIsNull ? 1 : 0);
            fclose(report);
         }
         return 0;
      });
      EXPECT_EQ(code, 0);

      // In a session of its own but not its leader (the second fork), and a daemon by its own account.
      const String report = WaitForFileEnding(reportPath, "end\n");
      EXPECT_EQ(report, String("daemon=1 ownsession=1 leader=0 nullout=%1\nend\n").Arg(c.withPath ? 0 : 1));
      if (c.withPath) {EXPECT_EQ(WaitForFileEnding(outPath, "process\n"), "written by the background process\n");}
   }
}

// Closing descriptor 1 let the next file opened take its number, so console
// output then went into that file. Silenced output must be discarded instead.
TEST_F(StandardDaemonOptionsTest, SilencedStreamsDoNotHandTheirDescriptorsToNewFiles)
{
   const String path = _dir + "/victim.txt";
   const int code = RunInChild([&]() -> int
   {
      HandleStandardDaemonArgs(Args("disablestdout disablestderr"));
      const int fd = open(path.Cstr(), O_WRONLY | O_CREAT, 0600);
      if ((fd == STDOUT_FILENO) || (fd == STDERR_FILENO)) return 1;
      printf("console output after disabling\n");
      fprintf(stderr, "error output after disabling\n");
      fflush(stdout);
      fflush(stderr);
      close(fd);
      return 0;
   });
   EXPECT_EQ(code, 0);

   struct stat st;
   ASSERT_EQ(stat(path.Cstr(), &st), 0);
   EXPECT_EQ(st.st_size, 0);
}

TEST_F(StandardDaemonOptionsTest, DebugCrashesPrintsStackTraceThenAborts)
{
   EXPECT_EXIT(
      {
         (void) dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
         HandleStandardDaemonArgs(Args("debugcrash"));
         raise(SIGILL);
      },
      testing::KilledBySignal(SIGABRT),
      "TESSEL CrashSignalHandler called with signal 4\\.\\.\\. I'm going to print a stack trace, then kill the process\\.(.|\n)*CrashSignalHandler:  Crashed process aborting now\\.\\.\\.\\. bye!");
}
