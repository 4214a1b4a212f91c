#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/Directory.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/StdinSession.h"
#include "vexa/support/TextCommandSessions.h"

using namespace tessel;
using namespace vexa;

namespace {

class GenericReceiver : public ITextCommandReceiver
{
public:
   virtual bool IsReadyForTextCommands() const override {return true;}
   virtual bool TextCommandReceived(const String & command) override {return ParseGenericTextCommand(command);}
};

// The event loop of a small daemon, run in a child process whose standard
// input, output and error are our pipes: a standard-input session, a TCP
// command listener and a UDP command socket, both on 127.0.0.1. The child
// reports its two ports on (portsFd) and runs until its standard input ends.
[[noreturn]] void RunCommandDaemon(int inFd, int outFd, int portsFd, const std::string & home)
{
   (void) dup2(inFd, STDIN_FILENO);
   (void) dup2(outFd, STDOUT_FILENO);
   (void) dup2(outFd, STDERR_FILENO);
   setenv("HOME", home.c_str(), 1);

   int exitCode = 1;
   {
      GenericReceiver receiver;
      ReflectServer server;
      server.SetDoLogging(false);
      uint16 tcpPort = 0;
      UDPTextCommandSession * udp = new UDPTextCommandSession(receiver, Inet_AtoN("127.0.0.1"), 0);
      if ((server.AddNewSession(AbstractReflectSessionRef(new StdinSession(receiver, true))).IsOK())
        &&(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new TCPTextCommandSessionFactory(receiver)), Inet_AtoN("127.0.0.1"), &tcpPort).IsOK())
        &&(server.AddNewSession(AbstractReflectSessionRef(udp)).IsOK()))
      {
         char ports[64];
         const int n = snprintf(ports, sizeof(ports), "%u %u\n", tcpPort, udp->GetBoundPort());
         if (write(portsFd, ports, static_cast<size_t>(n)) == n) exitCode = server.ServerProcessLoop().IsOK() ? 0 : 2;
      }
      server.Cleanup();
   }
   fflush(nullptr);
   _exit(exitCode);
}

class TextCommandDaemon : public testing::Test
{
protected:
   void SetUp() override
   {
      if (system("command -v socat > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";

      char tmpl[] = "/tmp/textcommanddaemon_XXXXXX";
      ASSERT_NE(nullptr, mkdtemp(tmpl));
      _home = tmpl;

      int in[2], out[2], ports[2];
      ASSERT_EQ(0, pipe(in));
      ASSERT_EQ(0, pipe(out));
      ASSERT_EQ(0, pipe(ports));
      fflush(nullptr);
      _child = fork();
      ASSERT_GE(_child, 0);
      if (_child == 0)
      {
         close(in[1]); close(out[0]); close(ports[0]);
         RunCommandDaemon(in[0], out[1], ports[1], _home);
      }
      close(in[0]); close(out[1]); close(ports[1]);
      _toChild = in[1];
      _fromChild = out[0];

      std::string portText;
      char c;
      while ((WaitReadable(ports[0]))&&(read(ports[0], &c, 1) == 1)&&(c != '\n')) portText += c;
      close(ports[0]);
      ASSERT_EQ(2, sscanf(portText.c_str(), "%hu %hu", &_tcpPort, &_udpPort)) << "the daemon did not start: " << portText;
   }

   void TearDown() override
   {
      if (_toChild >= 0) close(_toChild);
      if (_child > 0)
      {
         // Closing its standard input ends the daemon; give it a generous while
         const uint64 deadline = GetRunTime64() + 20*1000000;
         int status = 0;
         while ((waitpid(_child, &status, WNOHANG) == 0)&&(GetRunTime64() < deadline)) (void) Snooze64(10000);
         if (GetRunTime64() >= deadline) {kill(_child, SIGKILL); (void) waitpid(_child, &status, 0); ADD_FAILURE() << "the daemon did not end with its standard input";}
         else {EXPECT_TRUE(WIFEXITED(status)); EXPECT_EQ(0, WEXITSTATUS(status)) << Output();}
      }
      if (_fromChild >= 0) close(_fromChild);
      if (!_home.empty()) (void) Directory::DeleteDirectory(_home.c_str(), true);
   }

   static bool WaitReadable(int fd, int ms = 20000)
   {
      struct pollfd p = {fd, POLLIN, 0};
      return poll(&p, 1, ms) > 0;
   }

   // Everything the daemon wrote so far.
   const std::string & Output()
   {
      char buf[4096];
      struct pollfd p = {_fromChild, POLLIN, 0};
      while (poll(&p, 1, 0) > 0)
      {
         const ssize_t n = read(_fromChild, buf, sizeof(buf));
         if (n <= 0) break;
         _output.append(buf, static_cast<size_t>(n));
      }
      return _output;
   }

   // Waits, at most 20 s, until the daemon's output holds (text).
   bool WaitForOutput(const std::string & text)
   {
      const uint64 deadline = GetRunTime64() + 20*1000000;
      while (Output().find(text) == std::string::npos)
      {
         if (GetRunTime64() >= deadline) return false;
         (void) WaitReadable(_fromChild, 50);
      }
      return true;
   }

   void TypeLine(const std::string & line)
   {
      const std::string l = line + "\n";
      ASSERT_EQ(static_cast<ssize_t>(l.size()), write(_toChild, l.c_str(), l.size()));
   }

   // Sends (lines) through socat over TCP or UDP (over UDP, all of them in one datagram).
   void Socat(const std::string & lines, bool udp)
   {
      const std::string file = _home + "/socat-input";
      FILE * f = fopen(file.c_str(), "w");
      ASSERT_NE(nullptr, f);
      fputs(lines.c_str(), f);
      fclose(f);
      const std::string cmd = "socat -u - " + (udp ? "UDP:127.0.0.1:" + std::to_string(_udpPort) : "TCP:127.0.0.1:" + std::to_string(_tcpPort)) + " < " + file;
      ASSERT_EQ(0, system(cmd.c_str())) << cmd;
   }

   std::string _home;
   pid_t _child = -1;
   int _toChild = -1, _fromChild = -1;
   uint16 _tcpPort = 0, _udpPort = 0;
   std::string _output;
};

// The replies of the generic commands as the daemon prints them; the text
// that depends on the moment (addresses, memory sizes) is left out.
const struct {const char * command; const char * reply;} GENERIC_REPLIES[] = {
   {"echo hello",                          "echoing: [hello]"},
   {"log /w disk almost full",             " disk almost full"},
   {"printstringcounts",                   "Sorry, TESSEL_COUNT_STRING_COPY_OPERATIONS wasn't defined!"},
   {"printmem",                            "Current process memory usage:\t"},
   {"printmallocstats",                    "printmallocstats not implemented under this OS, sorry!"},
   {"printsmaps",                          "printsmaps not implemented under this OS, sorry!"},
   {"drainpools",                          "ObjectPools are drained!"},
   {"printpools",                          "Printing ObjectPools..."},
   {"sleep 1ms",                           "Awoke after sleeping for 1 millisecond"},
   {"spin 1ms",                            "Finished spinning for 1 millisecond"},
   {"system sh -c 'exit 4'",               "XenomaiSystem(\"sh -c 'exit 4'\") FAILED (Exit code 4)"},
   {"system true",                         "XenomaiSystem(\"true\") succeeded"},
   {"run /no/such/file",                   "Error, could not open batch file [/no/such/file]"},
   {"daemon echo from the background",     "Running command \"echo from the background\" as a daemon process."},
   {"testallocmem 1M",                     "Successfully allocated and freed an array of 1048576 bytes at address "},
   {"deliberate-error-read-uninitialized", "Uninitialized integer is not equal to one!"},
   {"deliberate-error-read-freed",         "Read from freed memory!  Value was "},
   {"remove settings",                     "Couldn't find settings folder!  No files were deleted."},
   {"printversion",                        "Server version: [v"},
   {"printnetworkinterfaces",              "Interfaces suitable for LAN multicast: ["},
   {"printsettings",                       "    FakeCopperStatus:\t"},
   {"printstacktrace",                     "Stack trace"},
   {"printavb",                            "This module has 0 AVB talk channels."},
   {"set networksynctimebias -250",        "Set network sync time bias to -250 milliseconds."},
   {"setfakecopperstatus 3",               "Set the fake copper status value to 0x3"},
   {"setfakegptpstatus 5",                 "Set the fake ptp status value to 0x5"},
   {"phb",                                 "Enabled heartbeat-printing!"},
   {"nophb",                               "Disabled heartbeat-printing!"},
   {"you suck",                            "You're hurting my feelings.  :^("},
   {"bogus command",                       "StdinSession:  Could not parse stdin command string [bogus command] (cmdLen=13)"},
};

} // anonymous namespace

TEST_F(TextCommandDaemon, StandardInputTakesEveryGenericCommand)
{
   for (const auto & c : GENERIC_REPLIES)
   {
      TypeLine(c.command);
      EXPECT_TRUE(WaitForOutput(c.reply)) << c.command << "\n" << Output();
   }

   // Several commands on a line; "quit" on standard input only gives the hint
   TypeLine("echo one; echo two;;quit");
   EXPECT_TRUE(WaitForOutput("echoing: [one]\necho"));
   EXPECT_TRUE(WaitForOutput("To close a stdin session, press Control-D.")) << Output();
   EXPECT_EQ(std::string::npos, Output().find("Could not parse stdin command string []"));
}

TEST_F(TextCommandDaemon, SocatOverTCPTakesEveryGenericCommand)
{
   std::string lines;
   for (const auto & c : GENERIC_REPLIES) lines += std::string(c.command) + "\n";
   Socat(lines + "quit\n", false);
   for (const auto & c : GENERIC_REPLIES) {EXPECT_TRUE(WaitForOutput(c.reply)) << c.command << "\n" << Output();}
   EXPECT_TRUE(WaitForOutput("Closing command session...")) << Output();
   EXPECT_EQ(std::string::npos, Output().find("Refusing command")) << "a loopback peer is trusted";
}

TEST_F(TextCommandDaemon, SocatOverUDPTakesEveryGenericCommand)
{
   for (const auto & c : GENERIC_REPLIES)
   {
      Socat(std::string(c.command) + "\n", true);
      EXPECT_TRUE(WaitForOutput(c.reply)) << c.command << "\n" << Output();
   }
   // One datagram may carry several lines, and "quit" does not close the socket for others
   Socat("echo first\nquit\necho second\n", true);
   EXPECT_TRUE(WaitForOutput("echoing: [second]")) << Output();
   Socat("echo still open\n", true);
   EXPECT_TRUE(WaitForOutput("echoing: [still open]")) << Output();
}

// A peer that never sends a line break must not make the daemon buffer without end.
TEST_F(TextCommandDaemon, AnOverlongTCPLineEndsThatSessionOnly)
{
   Socat("echo before\n" + std::string(MAX_TEXT_COMMAND_LINE_LENGTH + 100, 'x') + "\necho after\n", false);
   EXPECT_TRUE(WaitForOutput("echoing: [before]")) << Output();
   EXPECT_TRUE(WaitForOutput("a line longer than 16384 bytes, closing the session.")) << Output();
   Socat("echo next session\n", false);
   EXPECT_TRUE(WaitForOutput("echoing: [next session]")) << Output();
   EXPECT_EQ(std::string::npos, Output().find("echoing: [after]"));
   EXPECT_EQ(std::string::npos, Output().find("xxxxxxxx"));
}
