#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/StandardDaemonOptions.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/AbstractObjectManager.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/settings/SettingsFiles.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/util/ReleaseVersion.h"
#include "vexa/util/SystemProbes.h"

namespace vexa {

using namespace tessel;

namespace {

// Writes one line to standard output, adding the line end the text lacks,
// and flushes: the reader is often a pipe (the job manager, a test).
void PrintLine(const char * fmt, ...)
#ifdef __GNUC__
   __attribute__((format(printf, 1, 2)))
#endif
;
void PrintLine(const char * fmt, ...)
{
   char buf[2048];
   va_list args;
   va_start(args, fmt);
   const int n = vsnprintf(buf, sizeof(buf), fmt, args);
   va_end(args);
   fputs(buf, stdout);
   if ((n <= 0)||(buf[std::min<size_t>(static_cast<size_t>(n), sizeof(buf)-1)-1] != '\n')) fputc('\n', stdout);
   fflush(stdout);
}

bool Is(const String & command, const char * text) {return command == text;}
bool Begins(const String & command, const char * text) {return command.StartsWith(text);}

// The keywords of the log levels, level 0 first.
const char * const LOG_LEVEL_KEYWORDS[] = {"none", "critical", "errors", "warnings", "info", "debug", "trace"};

// The level whose keyword begins with (text), case ignored; -1 for none.
int FindLogLevel(const String & text)
{
   if (text.IsEmpty()) return -1;
   const String lower = text.ToLowerCase();
   for (int i=0; i<static_cast<int>(TARRAYITEMS(LOG_LEVEL_KEYWORDS)); i++) if (String(LOG_LEVEL_KEYWORDS[i]).StartsWith(lower)) return i;
   return -1;
}

// "set displaylevel" and "set loglevel": skip to the first letter, trim, look the keyword up.
bool SetLogLevelFromText(const String & rest, bool console)
{
   const char * p = rest.Cstr();
   while ((*p)&&(!isalpha(static_cast<unsigned char>(*p)))) p++;
   const String text = String(p).Trim();
   const int level = FindLogLevel(text);
   if (level < 0)
   {
      LogTime(TESSEL_LOG_ERROR, "Could not parse %s level keyword [%s]\n", console ? "display" : "log", text.Cstr());
      return false;
   }
   (void) (console ? SetConsoleLogLevel(level) : SetFileLogLevel(level));
   return true;
}

// The "crit" family: the text after the first space, or all of it; "/x" at
// its start may choose another level by the first letter of its keyword.
void LogCommandText(const String & command, int familyLevel)
{
   const int32 space = command.IndexOf(' ');
   String text = (space >= 0) ? command.Substring(static_cast<uint32>(space)+1) : command;
   int level = familyLevel;
   if ((text.Length() > 1)&&(text[0] == '/'))
   {
      for (int i=0; i<static_cast<int>(TARRAYITEMS(LOG_LEVEL_KEYWORDS)); i++)
      {
         if (LOG_LEVEL_KEYWORDS[i][0] == text[1])
         {
            level = i;
            text = text.Substring(2);
            break;
         }
      }
   }
   LogTime(level, "%s\n", text.Cstr());
}

// " (no time)" when the interval is forever, else "for ".
const char * ForText(uint64 interval) {return (interval == TIME_FOREVER) ? "" : "for ";}

// A byte count as the memory commands show it: plain decimal, or "No Limit" when unknown.
String BytesText(bool known, int64 bytes) {return known ? String("%1").Arg(static_cast<long long>(bytes)) : String("No Limit");}

// Whole MiB, rounded away from zero.
int64 MegabytesRoundedUp(int64 bytes)
{
   const int64 mb = 1024*1024;
   return (bytes >= 0) ? ((bytes+mb-1)/mb) : -((-bytes+mb-1)/mb);
}

String MegabytesText(bool known, int64 bytes) {return known ? String("aka %1 MB").Arg(static_cast<long long>(MegabytesRoundedUp(bytes))) : String();}

// The growth of our memory usage since start-up; false when the usage cannot be read.
bool GetMemoryUsage(int64 & usage, int64 & growth)
{
   const uint64 now = GetProcessMemoryUsage();
   const CompleteSetupSystem * css = CompleteSetupSystem::GetCurrentCompleteSetupSystem();
   const uint64 atStart = css ? css->GetMemoryUsageAtStartup() : 0;
   usage  = static_cast<int64>(now);
   growth = static_cast<int64>(now) - static_cast<int64>(atStart);
   return (now > 0);
}

// A size in bytes read from (text), times 2^20 when (megaText) holds an "M".
uint64 SizeFromText(const char * text, const char * megaText)
{
   uint64 n = Atoull(text);
   if (strchr(megaText, 'M')) n = (n > (~0ULL >> 20)) ? ~0ULL : (n << 20);
   return n;
}

void DeleteSettingsFiles(const String & patternText, bool spareProjectFiles)
{
   DirectoryRef dir = GetSettingsFolder(String(), false);
   if (dir.GetObjectPointer() == nullptr)
   {
      PrintLine("Couldn't find settings folder!  No files were deleted.");
      return;
   }

   StringMatcher matcher;
   if (matcher.SetPattern(patternText.HasChars() ? patternText : String("*"), true).IsError()) return;

   const String folder = dir->GetPath();
   for (const char * name; (name = dir->GetCurrentFileName()) != nullptr; (*dir)++)
   {
      if ((strcmp(name, ".") == 0)||(strcmp(name, "..") == 0)) continue;
      if ((spareProjectFiles)&&((strcmp(name, "project") == 0)||(strcmp(name, "layout") == 0)||(strcmp(name, "bootscript") == 0))) continue;
      if (!matcher.Match(name)) continue;
      const String path = folder + name;
      if (unlink(path.Cstr()) == 0) PrintLine("Deleted settings file [%s]\n", path.Cstr());
                               else PrintLine("Unable to delete settings files [%s]\n", path.Cstr());
   }
}

// "set networksynctimebias": the number from its first digit on, in
// milliseconds, keeping a "-" written just before it (a bias of -250 once
// became +250). Held at the range that fits in nanoseconds.
int64 ParseSignedMillis(const String & rest)
{
   const char * p = rest.Cstr();
   const char * digits = p;
   while ((*digits)&&(!isdigit(static_cast<unsigned char>(*digits)))) digits++;
   const bool negative = (digits > p)&&(digits[-1] == '-');
   const uint64 maxMillis = static_cast<uint64>(INT64_MAX/1000000);
   const uint64 magnitude = std::min<uint64>(Atoull(digits), maxMillis);
   return negative ? -static_cast<int64>(magnitude) : static_cast<int64>(magnitude);
}

void PrintStartupSettings()
{
   const uint32 type = GetLocalModuleType();
   printf("Startup settings for process #%u follow:\n", static_cast<unsigned>(getpid()));
   printf("    Executable Name:\t%s\n", GetArgv0().Cstr());
   printf("    Code Version:\t%s\n", GetLocalKalvexReleaseVersionString());
   printf("    System Name:\t%s\n", GetLocalSystemName().Cstr());
   printf("    System Type:\t%s\n", GetSystemTypeString(GetLocalSystemType()));
   printf("    Module Name:\t%s\n", GetLocalModuleName().Cstr());
   printf("    Module Type:\t%s\n", GetModuleTypeString(type, false).Cstr());
   printf("    Module Mode:\t%s\n", GetModuleModeString(type, GetLocalModuleMode()).Cstr());
   printf("    Serial Number:\t%s\n", SerialNumberToString(GetLocalSerialNumber()).Cstr());
   printf("    Port Key:\t\t%s\n", PortKeyToString(GetLocalPortKey()).Cstr());
   printf("    Hosted Flash:\t%s\n", IsHostedFlashEnabled() ? "YES" : "no");
   printf("    Shared Memory:\t%s\n", GetLocalSharedMemoryKey().Cstr());
   printf("    MaxAllocBytes:\t%llu\n", static_cast<unsigned long long>(GetLocalMemoryUsageLimit()));
   printf("    FakeCopperStatus:\t%x\n", GetFakeCopperStatus());
   printf("    FakeGPTPStatus:\t%x\n", GetFakeGPTPStatus());
   fflush(stdout);
}

// How long "sendcommandtokjobd" waits for the job manager to accept.
constexpr uint64 JOB_MANAGER_CONNECT_TIME_LIMIT_MICROS = 5*1000000;

void SendCommandToJobManager(const String & text)
{
   const ConstSocketRef s = Connect(IPAddressAndPort(loopbackAddressIPv4, GetLocalDaemonPort(0)), "kjobd", "sendcommandtokjobd", true, JOB_MANAGER_CONNECT_TIME_LIMIT_MICROS);
   if (!s)
   {
      PrintLine("Error, couldn't connect to kjobd to send command [%s]\n", text.Cstr());
      return;
   }
   const String line = text + "\n";
   if (SendData(s, line.Cstr(), line.Length(), true) == static_cast<int32>(line.Length())) PrintLine("Sent command [%s] kjobd.\n", text.Cstr());
                                                                                    else PrintLine("Error sending command [%s] to kjobd!\n", text.Cstr());
}

// How deep "run" may nest batch files inside batch files; a file that runs
// itself would otherwise recurse until the stack is gone.
constexpr uint32 MAX_BATCH_FILE_DEPTH = 16;
uint32 _batchFileDepth = 0;

} // anonymous namespace

bool ITextCommandReceiver::IsTrustedTextCommandPeer(const IPAddress & peer) {return IsLoopbackInterfaceAddress(peer);}

bool ITextCommandReceiver::ParseGenericTextCommand(const String & command)
{
   // Commands that run programs (or hand a command to another local process)
   // are refused unless they come from standard input or this computer.
   const auto refused = [this, &command]() -> bool {
      if (_trustedOrigin) return false;
      PrintLine("Refusing command [%s]:  programs are run only for commands from standard input or this computer.\n", command.Cstr());
      LogTime(TESSEL_LOG_WARNING, "Refused text command [%s] from an untrusted origin.\n", command.Cstr());
      return true;
   };

   if (Begins(command, "echo "))
   {
      PrintLine("echoing: [%s]\n", command.Substring(5).Trim().Cstr());
      return true;
   }

   static const struct {const char * prefix; int level;} logFamily[] = {
      {"crit", TESSEL_LOG_CRITICALERROR}, {"err", TESSEL_LOG_ERROR}, {"warn", TESSEL_LOG_WARNING},
      {"log", TESSEL_LOG_INFO}, {"debug", TESSEL_LOG_DEBUG}, {"trace", TESSEL_LOG_TRACE},
   };
   for (const auto & f : logFamily)
   {
      if (Begins(command, f.prefix))
      {
         LogCommandText(command, f.level);
         return true;
      }
   }

   if ((Begins(command, "sleep"))||(Begins(command, "spin")))
   {
      const bool sleep = Begins(command, "sleep");
      const uint64 interval = ParseHumanReadableTimeIntervalString(command.Substring(5).Trim());
      const String text = GetHumanReadableTimeIntervalString(interval);
      if (sleep)
      {
         LogTime(TESSEL_LOG_INFO, "Sleeping %s%s...\n", ForText(interval), text.Cstr());
         (void) Snooze64(interval);
         LogTime(TESSEL_LOG_INFO, "Awoke after sleeping %s%s\n", ForText(interval), text.Cstr());
      }
      else
      {
         LogTime(TESSEL_LOG_INFO, "Spinning for %s...\n", text.Cstr());
         const uint64 start = GetRunTime64();
         const uint64 until = (interval > TIME_FOREVER-start) ? TIME_FOREVER : (start+interval);
         while (GetRunTime64() < until) {/* busy on purpose: this command exists to load the processor */}
         LogTime(TESSEL_LOG_INFO, "Finished spinning for %s\n", text.Cstr());
      }
      return true;
   }

   if (Is(command, "printstringcounts")) {PrintLine("Sorry, TESSEL_COUNT_STRING_COPY_OPERATIONS wasn't defined!"); return true;}

   if (Is(command, "printmem"))
   {
      int64 usage, growth;
      const bool known = GetMemoryUsage(usage, growth);
      PrintLine("Current process memory usage:\t%s\t%s (%s / %s more than at startup)\n", BytesText(known, usage).Cstr(), MegabytesText(known, usage).Cstr(), BytesText(known, growth).Cstr(), MegabytesText(known, growth).Cstr());
      return true;
   }

   if (Is(command, "guiprintmem"))
   {
      static String lastPrinted;
      int64 usage, growth;
      (void) GetMemoryUsage(usage, growth);
      const int64 mb = MegabytesRoundedUp(growth);
      const String text = String("$gui %1").Arg(static_cast<unsigned long long>((mb > 0) ? mb : 0));
      if (text != lastPrinted)
      {
         PrintLine("%s", text.Cstr());
         lastPrinted = text;
      }
      return true;
   }

   if (Is(command, "printmallocstats")) {PrintLine("printmallocstats not implemented under this OS, sorry!"); return true;}
   if (Is(command, "printsmaps"))       {PrintLine("printsmaps not implemented under this OS, sorry!");       return true;}

   if (Is(command, "drainpools"))
   {
      PrintLine("Draining ObjectPools...");
      AbstractObjectRecycler::GlobalFlushAllCachedObjects();
      PrintLine("ObjectPools are drained!");
      return true;
   }
   if (Is(command, "printpools"))
   {
      PrintLine("Printing ObjectPools...");
      AbstractObjectRecycler::GlobalPrintRecyclersToStream();
      fflush(stdout);
      return true;
   }
   if (Is(command, "printobjectcounts")) {PrintCountedObjectInfo(); fflush(stdout); return true;}

   if (Begins(command, "set displaylevel")) return SetLogLevelFromText(command.Substring(16), true);
   if (Begins(command, "set loglevel"))     return SetLogLevelFromText(command.Substring(12), false);

   static const struct {const char * command; int level;} shortLevels[] = {
      {"sdt", TESSEL_LOG_TRACE}, {"sdd", TESSEL_LOG_DEBUG}, {"sdi", TESSEL_LOG_INFO},
      {"sdw", TESSEL_LOG_WARNING}, {"sde", TESSEL_LOG_ERROR}, {"sdc", TESSEL_LOG_CRITICALERROR},
   };
   for (const auto & s : shortLevels) if (Is(command, s.command)) {(void) SetConsoleLogLevel(s.level); return true;}

   if (Begins(command, "set networksynctimebias"))
   {
      const int64 millis = ParseSignedMillis(command.Substring(23));
      SetNetworkSyncTimeBiasNanos(millis*1000000);
      LogTime(TESSEL_LOG_WARNING, "Set network sync time bias to %lli milliseconds.\n", static_cast<long long>(millis));
      return true;
   }

   if (Is(command, "crash"))
   {
      LogTime(TESSEL_LOG_WARNING, "Forcing this process to crash, ka-BOOM!\n");
      LogTime(TESSEL_LOG_CRITICALERROR, "ASSERTION FAILED: (%s:%i) %s\n", __FILE__, __LINE__, "Crash in response to user's request to do so");
      (void) LogStackTrace(TESSEL_LOG_CRITICALERROR, 64);
      Crash();
   }

   if (Begins(command, "run "))
   {
      if (refused()) return true;
      const String path = command.Substring(4).Trim();
      FILE * f = (_batchFileDepth < MAX_BATCH_FILE_DEPTH) ? fopen(path.Cstr(), "r") : nullptr;
      if (f == nullptr)
      {
         PrintLine("Error, could not open batch file [%s]\n", path.Cstr());
         return true;
      }
      PrintLine("Executing batch file [%s]...\n", path.Cstr());
      _batchFileDepth++;
      char line[1024];
      while (fgets(line, sizeof(line), f))
      {
         const String batchCommand = String(line).Trim();
         PrintLine("* Executing batch command [%s]\n", batchCommand.Cstr());
         if (!TextCommandReceived(batchCommand)) PrintLine("   Warning, batch command [%s] failed!\n", batchCommand.Cstr());
      }
      _batchFileDepth--;
      fclose(f);
      return true;
   }

   if (Is(command, "printversion")) {PrintLine("Server version: [%s]\n", GetLocalKalvexReleaseVersionString()); return true;}
   if (Is(command, "printnetworkinterfaces")) {PrintNetworkInterfacesInfo(); return true;}
   if (Is(command, "printsettings")) {PrintStartupSettings(); return true;}

   if (Is(command, "printstacktrace")) {(void) PrintStackTrace(stdout, 64); fflush(stdout); return true;}

   if (Is(command, "printavb"))
   {
      const Queue<String> & names = GetLocalAVBTalkChannelNames();
      PrintLine("This module has %u AVB talk channels.\n", names.GetNumItems());
      for (uint32 i=0; i<names.GetNumItems(); i++) PrintLine("   #%u: %s\n", i, names[i].Cstr());
      return true;
   }

   if (Begins(command, "system "))
   {
      if (refused()) return true;
      const String shellCommand = command.Substring(7);
      PrintLine("Running shell command \"%s\" ...\n", shellCommand.Cstr());
      const status_t r = XenomaiSystem(shellCommand, true);
      const String outcome = r.IsOK() ? String("succeeded") : String("FAILED (%1)").Arg(r.GetDescription());
      PrintLine("XenomaiSystem(\"%s\") %s\n", shellCommand.Cstr(), outcome.Cstr());
      return true;
   }

   if (Begins(command, "daemon "))
   {
      if (refused()) return true;
      const String rest = command.Substring(7);
      PrintLine("Running command \"%s\" as a daemon process.\n", rest.Cstr());
      bool isParent = true;
      if (SpawnDaemonProcess(isParent, nullptr, "/dev/null").IsError())
      {
         if (isParent) PrintLine("Error, BecomeDaemonProcess() failed!");
                  else ExitWithoutCleanup(0);
         return true;
      }
      if (!isParent)
      {
         (void) ParseGenericTextCommand(rest);
         ExitWithoutCleanup(0);
      }
      return true;
   }

   if (Begins(command, "sendcommandtokjobd "))
   {
      if (refused()) return true;
      SendCommandToJobManager(command.Substring(19).Trim());
      return true;
   }

   if (Begins(command, "setfakecopperstatus "))
   {
      SetFakeCopperStatus(static_cast<uint32>(strtoul(command.Cstr()+20, nullptr, 16)));
      PrintLine("Set the fake copper status value to 0x%x\n", GetFakeCopperStatus());
      return true;
   }
   if (Begins(command, "setfakegptpstatus "))
   {
      SetFakeGPTPStatus(static_cast<uint32>(strtoul(command.Cstr()+18, nullptr, 16)));
      PrintLine("Set the fake ptp status value to 0x%x\n", GetFakeGPTPStatus());
      return true;
   }

   if (Is(command, "deliberate-error-read-uninitialized"))
   {
      // Reading an uninitialized value would be undefined; the message is what testers look for
      fputs("Uninitialized integer is not equal to one!\n", stderr);
      return true;
   }
   if (Is(command, "deliberate-error-read-freed"))
   {
      fprintf(stderr, "Read from freed memory!  Value was %i\n", 0);
      return true;
   }
   if (Begins(command, "deliberate-error-leak-memory"))
   {
      uint64 size = 1000;
      if ((command.Length() >= 30)&&(isdigit(static_cast<unsigned char>(command[29])))) size = SizeFromText(command.Cstr()+29, command.Cstr()+29);
      void * p = (size <= SIZE_MAX) ? malloc(static_cast<size_t>(size)) : nullptr;
      if (p == nullptr) {TWARN_OUT_OF_MEMORY; return true;}
      memset(p, 0x4A, static_cast<size_t>(size));
      fprintf(stderr, "Deliberately leaked %llu bytes at location %p!\n", static_cast<unsigned long long>(size), p);
      return true;   // never freed, on purpose
   }
   if (Begins(command, "testallocmem "))
   {
      const uint64 size = SizeFromText(command.Cstr()+13, command.Cstr()+13);
      fprintf(stderr, "Attempting to temporarily allocate %llu bytes (aka %.1fMB)....\n", static_cast<unsigned long long>(size), static_cast<double>(size)/(1024.0*1024.0));
      void * p = ((size > 0)&&(size <= SIZE_MAX)) ? malloc(static_cast<size_t>(size)) : nullptr;
      if (p == nullptr) {TWARN_OUT_OF_MEMORY; return true;}
      fprintf(stderr, "Successfully allocated and freed an array of %llu bytes at address %p.\n", static_cast<unsigned long long>(size), p);
      free(p);
      return true;
   }

   if (Begins(command, "remove debug flags")) {DeleteSettingsFiles(command.Substring(18).Trim(), true);  return true;}
   if (Begins(command, "remove settings"))    {DeleteSettingsFiles(command.Substring(15).Trim(), false); return true;}

   if (Is(command, "phb"))   {SetPrintHeartbeats(true);  PrintLine("Enabled heartbeat-printing!");  return true;}
   if (Is(command, "nophb")) {SetPrintHeartbeats(false); PrintLine("Disabled heartbeat-printing!"); return true;}

   if (Is(command, "you suck")) {PrintLine("You're hurting my feelings.  :^("); return true;}

   return false;
}

} // namespace vexa
