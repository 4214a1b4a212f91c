#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/iogateway/PlainTextMessageIOGateway.h"
#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/Directory.h"
#include "tessel/util/FilePathInfo.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/util/ReleaseVersion.h"
#include "vexa/support/TextCommandSessions.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

// Knows one command of its own ("mine") and falls back to the generic ones.
class TestReceiver : public ITextCommandReceiver
{
public:
   virtual bool IsReadyForTextCommands() const override {return true;}
   virtual bool TextCommandReceived(const String & command) override
   {
      _seen.push_back(command.Cstr());
      return (command == "mine")||(ParseGenericTextCommand(command));
   }
   std::vector<std::string> _seen;
};

// Everything written to one of our standard streams while it exists.
class StreamCapture
{
public:
   explicit StreamCapture(int fd) : _fd(fd)
   {
      fflush(nullptr);
      _file = tmpfile();
      _saved = dup(fd);
      (void) dup2(fileno(_file), fd);
   }
   ~StreamCapture() {Restore(); fclose(_file);}

   std::string Text()
   {
      Restore();
      std::string ret;
      rewind(_file);
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), _file)) > 0) ret.append(buf, n);
      return ret;
   }

private:
   void Restore()
   {
      if (_saved < 0) return;
      fflush(nullptr);
      (void) dup2(_saved, _fd);
      close(_saved);
      _saved = -1;
   }

   int _fd;
   int _saved;
   FILE * _file;
};

// Runs one command from a trusted origin and returns what it printed.
std::string RunCommand(TestReceiver & r, const char * command, bool * understood = nullptr, bool trusted = true, int fd = STDOUT_FILENO)
{
   // Log lines go to the console too; only the printed replies are compared here
   const int consoleLevel = GetConsoleLogLevel();
   (void) SetConsoleLogLevel(TESSEL_LOG_NONE);
   StreamCapture out(fd);
   TextCommandOriginScope origin(r, trusted);
   const bool ok = r.ParseGenericTextCommand(command);
   if (understood) *understood = ok;
   const std::string text = out.Text();
   (void) SetConsoleLogLevel(consoleLevel);
   return text;
}

// Points HOME at a fresh folder, so that the settings folder is a scratch one.
class ScratchHome
{
public:
   ScratchHome()
   {
      const char * old = getenv("HOME");
      if (old) _old = old;
      char tmpl[] = "/tmp/textcommandtest_XXXXXX";
      EXPECT_NE(nullptr, mkdtemp(tmpl));
      _home = tmpl;
      setenv("HOME", _home.c_str(), 1);
   }
   ~ScratchHome()
   {
      (void) Directory::DeleteDirectory(_home.c_str(), true);
      if (_old.empty()) unsetenv("HOME"); else setenv("HOME", _old.c_str(), 1);
   }
   std::string Settings() const {return _home + "/Stagora_Settings/";}
   void MakeSettingsFile(const char * name)
   {
      (void) Directory::MakeDirectory(Settings().c_str(), false, false);
      FILE * f = fopen((Settings() + name).c_str(), "w");
      ASSERT_NE(nullptr, f);
      fclose(f);
   }
   bool Has(const char * name) const {return FilePathInfo((Settings() + name).c_str()).Exists();}

private:
   std::string _home, _old;
};

} // anonymous namespace

TEST(ITextCommandReceiver, GenericCommandsPrintTheirReplies)
{
   TestReceiver r;
   const struct {const char * command; const char * reply;} cases[] = {
      {"echo   hello there  ",  "echoing: [hello there]\n"},
      {"printstringcounts",     "Sorry, TESSEL_COUNT_STRING_COPY_OPERATIONS wasn't defined!\n"},
      {"printmallocstats",      "printmallocstats not implemented under this OS, sorry!\n"},
      {"printsmaps",            "printsmaps not implemented under this OS, sorry!\n"},
      {"drainpools",            "Draining ObjectPools...\nObjectPools are drained!\n"},
      {"you suck",              "You're hurting my feelings.  :^(\n"},
      {"run /no/such/batch",    "Error, could not open batch file [/no/such/batch]\n"},
   };
   for (const auto & c : cases)
   {
      bool understood = false;
      EXPECT_EQ(c.reply, RunCommand(r, c.command, &understood)) << c.command;
      EXPECT_TRUE(understood) << c.command;
   }

   const std::string mem = RunCommand(r, "printmem");
   EXPECT_EQ(0u, mem.find("Current process memory usage:\t")) << mem;
   EXPECT_NE(std::string::npos, mem.find(" MB (")) << mem;
   EXPECT_NE(std::string::npos, mem.find("more than at startup)")) << mem;
   EXPECT_EQ(0u, RunCommand(r, "printpools").find("Printing ObjectPools...\n"));

   // A line is printed only when the figure changed: the same line never twice
   // (the process may cross a megabyte between the calls, so a new line is allowed)
   const std::string first = RunCommand(r, "guiprintmem");
   EXPECT_EQ(0u, first.find("$gui ")) << first;
   const std::string second = RunCommand(r, "guiprintmem");
   EXPECT_NE(first, second);
   EXPECT_TRUE(second.empty() || second.find("$gui ") == 0) << second;

   EXPECT_EQ("Uninitialized integer is not equal to one!\n", RunCommand(r, "deliberate-error-read-uninitialized", nullptr, true, STDERR_FILENO));
   EXPECT_EQ(0u, RunCommand(r, "deliberate-error-read-freed", nullptr, true, STDERR_FILENO).find("Read from freed memory!  Value was "));
   const std::string alloc = RunCommand(r, "testallocmem 2M", nullptr, true, STDERR_FILENO);
   EXPECT_EQ(0u, alloc.find("Attempting to temporarily allocate 2097152 bytes (aka 2.0MB)....\n")) << alloc;
   EXPECT_NE(std::string::npos, alloc.find("Successfully allocated and freed an array of 2097152 bytes at address ")) << alloc;

   bool understood = true;
   EXPECT_EQ("", RunCommand(r, "no such command", &understood));
   EXPECT_FALSE(understood);
   EXPECT_EQ("", RunCommand(r, "echo", &understood));   // "echo " needs its blank
   EXPECT_FALSE(understood);
}

TEST(ITextCommandReceiver, LogCommandsChooseTheirLevel)
{
   TestReceiver r;
   const struct {const char * command; int level; const char * text;} cases[] = {
      {"log /w disk almost full", TESSEL_LOG_WARNING,       " disk almost full"},
      {"log /x hello",            TESSEL_LOG_INFO,          "/x hello"},
      {"warn",                    TESSEL_LOG_WARNING,       "warn"},
      {"crit boom",               TESSEL_LOG_CRITICALERROR, "boom"},
      {"err /d detail",           TESSEL_LOG_DEBUG,         " detail"},
      {"trace t",                 TESSEL_LOG_TRACE,         "t"},
   };
   for (const auto & c : cases)
   {
      LogCapture logs;
      ASSERT_TRUE(r.ParseGenericTextCommand(c.command)) << c.command;
      ASSERT_EQ(1u, logs._lines.size()) << c.command;
      EXPECT_EQ(c.text, logs._lines[0]) << c.command;
      EXPECT_EQ(c.level, logs._levels[0]) << c.command;
   }

   LogCapture sleeps;
   ASSERT_TRUE(r.ParseGenericTextCommand("sleep 1ms"));
   ASSERT_TRUE(r.ParseGenericTextCommand("spin 1ms"));
   ASSERT_EQ(4u, sleeps._lines.size());
   EXPECT_EQ(0u, sleeps._lines[0].find("Sleeping for ")) << sleeps._lines[0];
   EXPECT_EQ(0u, sleeps._lines[1].find("Awoke after sleeping for ")) << sleeps._lines[1];
   EXPECT_EQ(0u, sleeps._lines[2].find("Spinning for ")) << sleeps._lines[2];
   EXPECT_EQ(0u, sleeps._lines[3].find("Finished spinning for ")) << sleeps._lines[3];
}

TEST(ITextCommandReceiver, LogLevelCommands)
{
   // A file log level writes a log file into the working folder: use a scratch one
   char cwd[4096];
   ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
   char scratch[] = "/tmp/textcommandlogs_XXXXXX";
   ASSERT_NE(nullptr, mkdtemp(scratch));
   ASSERT_EQ(0, chdir(scratch));

   TestReceiver r;
   const int oldConsole = GetConsoleLogLevel(), oldFile = GetFileLogLevel();

   EXPECT_TRUE(r.ParseGenericTextCommand("set loglevel   Deb"));
   EXPECT_EQ(TESSEL_LOG_DEBUG, GetFileLogLevel());
   EXPECT_TRUE(r.ParseGenericTextCommand("set displaylevel warn"));
   EXPECT_EQ(TESSEL_LOG_WARNING, GetConsoleLogLevel());
   EXPECT_TRUE(r.ParseGenericTextCommand("set displaylevel = e"));
   EXPECT_EQ(TESSEL_LOG_ERROR, GetConsoleLogLevel());
   EXPECT_TRUE(r.ParseGenericTextCommand("sdw"));
   EXPECT_EQ(TESSEL_LOG_WARNING, GetConsoleLogLevel());
   EXPECT_TRUE(r.ParseGenericTextCommand("sdt"));
   EXPECT_EQ(TESSEL_LOG_TRACE, GetConsoleLogLevel());

   {
      LogCapture logs;
      EXPECT_FALSE(r.ParseGenericTextCommand("set displaylevel"));
      EXPECT_FALSE(r.ParseGenericTextCommand("set loglevel loud"));
      ASSERT_EQ(2u, logs._lines.size());
      EXPECT_EQ("Could not parse display level keyword []", logs._lines[0]);
      EXPECT_EQ("Could not parse log level keyword [loud]", logs._lines[1]);
   }
   (void) SetConsoleLogLevel(oldConsole);
   (void) SetFileLogLevel(oldFile);
   EXPECT_EQ(0, chdir(cwd));
   (void) Directory::DeleteDirectory(scratch, true);
}

TEST(ITextCommandReceiver, BatchFilesRunLineByLineAndGoOnAfterAFailure)
{
   char path[] = "/tmp/textcommandbatch_XXXXXX";
   const int fd = mkstemp(path);
   ASSERT_GE(fd, 0);
   const char lines[] = "  echo one \nbogus\nmine\n";
   ASSERT_EQ(static_cast<ssize_t>(sizeof(lines)-1), write(fd, lines, sizeof(lines)-1));
   close(fd);

   TestReceiver r;
   const std::string out = RunCommand(r, (std::string("run ") + path).c_str());
   EXPECT_EQ(std::string("Executing batch file [") + path + "]...\n"
             "* Executing batch command [echo one]\n"
             "echoing: [one]\n"
             "* Executing batch command [bogus]\n"
             "   Warning, batch command [bogus] failed!\n"
             "* Executing batch command [mine]\n", out);
   EXPECT_EQ((std::vector<std::string>{"echo one", "bogus", "mine"}), r._seen);

   // A batch file that runs itself stops at a nesting limit instead of overflowing the stack
   FILE * f = fopen(path, "w");
   ASSERT_NE(nullptr, f);
   fprintf(f, "run %s\n", path);
   fclose(f);
   const std::string nested = RunCommand(r, (std::string("run ") + path).c_str());
   EXPECT_NE(std::string::npos, nested.find(std::string("Error, could not open batch file [") + path + "]")) << nested;
   unlink(path);
}

// Commands that run programs once obeyed any sender; now only standard input
// and loopback peers may use them.
TEST(ITextCommandReceiver, ProgramCommandsNeedATrustedOrigin)
{
   EXPECT_TRUE(ITextCommandReceiver::IsTrustedTextCommandPeer(Inet_AtoN("127.0.0.1")));
   EXPECT_FALSE(ITextCommandReceiver::IsTrustedTextCommandPeer(Inet_AtoN("192.0.2.7")));
   EXPECT_FALSE(ITextCommandReceiver::IsTrustedTextCommandPeer(Inet_AtoN("10.1.2.3")));

   TestReceiver r;
   EXPECT_FALSE(r.IsTextCommandOriginTrusted());
   const char * gated[] = {"system touch /tmp/should-not-exist", "run /tmp/whatever", "daemon system true", "sendcommandtokjobd system true"};
   for (const char * c : gated)
   {
      bool understood = false;
      const std::string out = RunCommand(r, c, &understood, false);
      EXPECT_TRUE(understood) << c;
      EXPECT_EQ(std::string("Refusing command [") + c + "]:  programs are run only for commands from standard input or this computer.\n", out);
   }

   // A datagram from a non-loopback sender reaches the same check
   UDPTextCommandSession udp(r, Inet_AtoN("127.0.0.1"), 0);
   MessageRef msg(new Message(SRS_COMMAND_TEXT_LINES));
   ASSERT_TRUE(msg->AddString(PR_NAME_TEXT_LINE, "system true").IsOK());
   ASSERT_TRUE(SetPacketRemoteLocation(*msg, IPAddressAndPort(Inet_AtoN("192.0.2.7"), 4000)).IsOK());
   const int consoleLevel = GetConsoleLogLevel();
   (void) SetConsoleLogLevel(TESSEL_LOG_NONE);
   {
      StreamCapture out(STDOUT_FILENO);
      udp.MessageReceivedFromGateway(msg, nullptr);
      EXPECT_EQ("Refusing command [system true]:  programs are run only for commands from standard input or this computer.\n", out.Text());
   }
   ASSERT_TRUE(SetPacketRemoteLocation(*msg, IPAddressAndPort(Inet_AtoN("127.0.0.1"), 4000)).IsOK());
   {
      StreamCapture out(STDOUT_FILENO);
      udp.MessageReceivedFromGateway(msg, nullptr);
      EXPECT_EQ("Running shell command \"true\" ...\nXenomaiSystem(\"true\") succeeded\n", out.Text());
   }
   (void) SetConsoleLogLevel(consoleLevel);
   EXPECT_FALSE(r.IsTextCommandOriginTrusted());   // the scope ends with the message
}

// A shell command that exits non-zero was reported as "succeeded".
TEST(ITextCommandReceiver, SystemReportsAFailingCommand)
{
   TestReceiver r;
   EXPECT_EQ("Running shell command \"sh -c 'exit 3'\" ...\nXenomaiSystem(\"sh -c 'exit 3'\") FAILED (Exit code 3)\n", RunCommand(r, "system sh -c 'exit 3'"));
   EXPECT_EQ("Running shell command \"true\" ...\nXenomaiSystem(\"true\") succeeded\n", RunCommand(r, "system true"));
}

TEST(ITextCommandReceiver, RemovingSettingsFilesSparesProjectFilesOnRequest)
{
   TestReceiver r;
   {
      ScratchHome home;
      EXPECT_EQ("Couldn't find settings folder!  No files were deleted.\n", RunCommand(r, "remove settings"));
      const char * names[] = {"project", "layout", "bootscript", "enable_x", "enable_y"};
      for (const char * n : names) home.MakeSettingsFile(n);

      const std::string out = RunCommand(r, "remove debug flags enable_x");
      EXPECT_EQ("Deleted settings file [" + home.Settings() + "enable_x]\n", out);
      EXPECT_FALSE(home.Has("enable_x"));
      EXPECT_TRUE(home.Has("enable_y"));

      (void) RunCommand(r, "remove debug flags");
      EXPECT_FALSE(home.Has("enable_y"));
      EXPECT_TRUE(home.Has("project"));
      EXPECT_TRUE(home.Has("layout"));
      EXPECT_TRUE(home.Has("bootscript"));

      (void) RunCommand(r, "remove settings");
      EXPECT_FALSE(home.Has("project"));
      EXPECT_FALSE(home.Has("layout"));
      EXPECT_FALSE(home.Has("bootscript"));
   }
}

// "set networksynctimebias -250" once set the bias to +250 ms: the sign was skipped.
TEST(ITextCommandReceiver, IdentityCommandsChangeAndShowTheModuleIdentity)
{
   TestReceiver r;
   const int64 oldBias = GetNetworkSyncTimeBiasNanos();
   const struct {const char * command; int64 nanos; const char * logged;} biases[] = {
      {"set networksynctimebias -250", -250000000LL, "Set network sync time bias to -250 milliseconds."},
      {"set networksynctimebias 40",     40000000LL, "Set network sync time bias to 40 milliseconds."},
      {"set networksynctimebias = -7ms", -7000000LL, "Set network sync time bias to -7 milliseconds."},
      {"set networksynctimebias",               0,   "Set network sync time bias to 0 milliseconds."},
   };
   for (const auto & b : biases)
   {
      LogCapture logs;
      EXPECT_TRUE(r.ParseGenericTextCommand(b.command));
      EXPECT_EQ(b.nanos, GetNetworkSyncTimeBiasNanos()) << b.command;
      ASSERT_EQ(1u, logs._lines.size());
      EXPECT_EQ(b.logged, logs._lines[0]);
      EXPECT_EQ(TESSEL_LOG_WARNING, logs._levels[0]);
   }
   SetNetworkSyncTimeBiasNanos(oldBias);

   EXPECT_EQ("Set the fake copper status value to 0x1f\n", RunCommand(r, "setfakecopperstatus 1F"));
   EXPECT_EQ(0x1Fu, GetFakeCopperStatus());
   EXPECT_EQ("Set the fake ptp status value to 0xa0\n", RunCommand(r, "setfakegptpstatus a0"));
   EXPECT_EQ(0xA0u, GetFakeGPTPStatus());
   SetFakeCopperStatus(0);
   SetFakeGPTPStatus(0);

   EXPECT_EQ("Enabled heartbeat-printing!\n", RunCommand(r, "phb"));
   EXPECT_TRUE(GetPrintHeartbeats());
   EXPECT_EQ("Disabled heartbeat-printing!\n", RunCommand(r, "nophb"));
   EXPECT_FALSE(GetPrintHeartbeats());

   EXPECT_EQ(std::string("Server version: [") + GetLocalKalvexReleaseVersionString() + "]\n", RunCommand(r, "printversion"));

   const std::string settings = RunCommand(r, "printsettings");
   EXPECT_EQ(0u, settings.find("Startup settings for process #" + std::to_string(getpid()) + " follow:\n")) << settings;
   const char * settingLines[] = {"    Code Version:\t", "    System Type:\t", "    Serial Number:\t", "    Hosted Flash:\t", "    FakeGPTPStatus:\t0\n"};
   for (const char * l : settingLines) {EXPECT_NE(std::string::npos, settings.find(l)) << l;}
   EXPECT_NE(std::string::npos, settings.find(std::string("    Port Key:\t\t") + PortKeyToString(GetLocalPortKey()).Cstr() + "\n")) << settings;

   EXPECT_EQ("This module has 0 AVB talk channels.\n", RunCommand(r, "printavb"));
   (void) GetLocalAVBTalkChannelNamesForWriting().AddTail("Main L");
   (void) GetLocalAVBTalkChannelNamesForWriting().AddTail("Main R");
   EXPECT_EQ("This module has 2 AVB talk channels.\n   #0: Main L\n   #1: Main R\n", RunCommand(r, "printavb"));
   GetLocalAVBTalkChannelNamesForWriting().Clear();
}
