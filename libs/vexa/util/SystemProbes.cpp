#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/Directory.h"
#include "tessel/util/FilePathInfo.h"
#include "tessel/util/FileUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/util/SystemProbes.h"

namespace vexa {

using namespace tessel;

status_t GetExitCodeStatus(int exitCode)
{
   // status_t carries a pointer to constant text, so every code's text is made once
   static const std::array<std::array<char, 24>, 256> texts = []() {
      std::array<std::array<char, 24>, 256> t;
      for (int i=0; i<256; i++) snprintf(t[i].data(), t[i].size(), "Exit code %i", i);
      return t;
   }();
   return status_t(texts[static_cast<uint32>(exitCode) & 0xFF].data());
}

status_t SplitCommandIntoArguments(const String & command, Queue<String> & outArgs)
{
   static const char SHELL_OPERATORS[] = "|&;<>`$()";

   outArgs.Clear();
   const char * p = command.Cstr();
   String word;
   bool inWord = false;
   while (*p)
   {
      const char c = *p++;
      if ((c == ' ')||(c == '\t')||(c == '\n')||(c == '\r'))
      {
         if ((inWord)&&(outArgs.AddTail(word) == nullptr)) return B_OUT_OF_MEMORY;
         word.Clear();
         inWord = false;
         continue;
      }
      inWord = true;
      if (c == '\\')
      {
         if (*p == '\0') return B_BAD_ARGUMENT;
         word += *p++;
      }
      else if (c == '\'')
      {
         while ((*p)&&(*p != '\'')) word += *p++;
         if (*p++ != '\'') return B_BAD_ARGUMENT;
      }
      else if (c == '"')
      {
         while ((*p)&&(*p != '"'))
         {
            if ((*p == '\\')&&((p[1] == '"')||(p[1] == '\\'))) p++;
            word += *p++;
         }
         if (*p++ != '"') return B_BAD_ARGUMENT;
      }
      else if (strchr(SHELL_OPERATORS, c)) return B_BAD_ARGUMENT;
      else word += c;
   }
   if ((inWord)&&(outArgs.AddTail(word) == nullptr)) return B_OUT_OF_MEMORY;
   return outArgs.HasItems() ? B_NO_ERROR : B_BAD_ARGUMENT;
}

namespace {

// True when (program) names an executable file, directly (with a '/') or
// through the folders of $PATH, as the launcher will look it up.
bool CanFindProgram(const String & program)
{
   if (program.IndexOf('/') >= 0) return access(program.Cstr(), X_OK) == 0;
   const char * path = getenv("PATH");
   String folders = path ? path : "/usr/bin:/bin";
   int32 from = 0;
   while (true)
   {
      const int32 colon = folders.IndexOf(':', static_cast<uint32>(from));
      String folder = folders.Substring(static_cast<uint32>(from), (colon < 0) ? folders.Length() : static_cast<uint32>(colon));
      if (folder.IsEmpty()) folder = ".";
      const String candidate = folder + "/" + program;
      if ((FilePathInfo(candidate.Cstr()).IsRegularFile())&&(access(candidate.Cstr(), X_OK) == 0)) return true;
      if (colon < 0) return false;
      from = colon+1;
   }
}

} // anonymous namespace

status_t XenomaiSystem(const String & command, bool reallyRun)
{
   if (!reallyRun)
   {
      LogTime(TESSEL_LOG_DEBUG, "%s command [%s] succeeded.\n", "Fake shell", command.Cstr());
      return B_NO_ERROR;
   }

   Queue<String> args;
   const status_t split = SplitCommandIntoArguments(command, args);
   if ((split.IsError())||(!CanFindProgram(args.Head())))
   {
      LogTime(TESSEL_LOG_ERROR, "Error executing %s command [%s]\n", "Shell", command.Cstr());
      return split | B_FILE_NOT_FOUND;
   }

   ChildProcessDataIO child(true);
   const status_t launched = child.LaunchChildProcess(args, ChildProcessLaunchFlags(CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDOUT, CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDERR));
   if (launched.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "Error executing %s command [%s]\n", "Shell", command.Cstr());
      return launched;
   }
   if (child.WaitForChildProcessToExit(XENOMAI_SYSTEM_TIME_LIMIT_MICROS).IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "%s command [%s] did not finish in time and was stopped.\n", "Shell", command.Cstr());
      return B_TIMED_OUT;   // the child is killed and collected when (child) goes away
   }
   if (child.ChildEndedBySignal())
   {
      LogTime(TESSEL_LOG_WARNING, "%s command [%s] was ended by a signal\n", "Shell", command.Cstr());
      return B_ERROR;
   }
   const int code = child.GetChildExitCode();
   if (code != 0)
   {
      LogTime(TESSEL_LOG_WARNING, "%s command [%s] returned exit code %i\n", "Shell", command.Cstr(), code);
      return GetExitCodeStatus(code);
   }
   LogTime(TESSEL_LOG_DEBUG, "%s command [%s] succeeded.\n", "Shell", command.Cstr());
   return B_NO_ERROR;
}

bool IsMountPoint(const char * path)
{
   if (path == nullptr) return false;
   static const char * const drives[] = {"/mnt/tldrives/left", "/mnt/tldrives/left/", "/mnt/tldrives/right", "/mnt/tldrives/right/"};
   bool known = false;
   for (const char * d : drives) if (strcmp(path, d) == 0) known = true;
   return (known)&&(IsDebugFlagEnabled("enable_fake_tapeloft_mountpoints"))&&(FilePathInfo(path).IsDirectory());
}

String GetFileSystemType(const char * /*path*/) {return String();}

uint32 GetTotalNumProcesses()
{
   // The kernel lists one folder per process, named by its id
   Directory proc("/proc");
   if (!proc.IsValid()) return 0xFFFFFFFF;
   uint32 count = 0;
   for (const char * name; (name = proc.GetCurrentFileName()) != nullptr; proc++)
   {
      const char * c = name;
      while (isdigit(static_cast<unsigned char>(*c))) c++;
      if ((c != name)&&(*c == '\0')) count++;
   }
   return count;
}

namespace {

// Both IPv4 forms (plain and ::ffff:a.b.c.d) become the plain one, and the interface index goes.
IPAddress Normalized(const IPAddress & a)
{
   if (a.IsIPv4()) return IPAddress(a.GetLowBits() & 0xFFFFFFFFULL, 0);
   return IPAddress(a.GetLowBits(), a.GetHighBits());
}

} // anonymous namespace

bool IsLoopbackInterfaceAddress(const IPAddress & address)
{
   Queue<NetworkInterfaceInfo> infos;
   if (GetNetworkInterfaceInfos(infos, GNIIFlags(GNII_INCLUDE_IPV4, GNII_INCLUDE_IPV6, GNII_INCLUDE_LOOPBACK, GNII_INCLUDE_ENABLED)).IsError()) return false;
   const IPAddress wanted = Normalized(address);
   for (uint32 i=0; i<infos.GetNumItems(); i++) if (Normalized(infos[i].GetLocalAddress()) == wanted) return true;
   return false;
}

} // namespace vexa
