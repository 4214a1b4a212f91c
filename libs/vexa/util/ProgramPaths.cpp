#include <algorithm>

#include "tessel/system/SetupSystem.h"
#include "tessel/util/Directory.h"
#include "tessel/util/FilePathInfo.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/Queue.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/util/ProgramPaths.h"

namespace vexa {

using namespace tessel;

namespace {

String GetFolderOfKind(uint32 kind)
{
   String ret;
   return GetSystemPath(kind, ret).IsOK() ? ret : String();
}

bool FolderExists(const String & path) {return FilePathInfo(path.Cstr()).IsDirectory();}

const char * const SIMULATOR_EXECUTABLE_NAME = "VirtualKalvex";

} // anonymous namespace

String GetApplicationDirectoryPathFor(const String & exe)
{
   const int32 app = exe.IndexOf(".app/");
   if (app < 0) return exe;
   const int32 slash = (app > 0) ? exe.LastIndexOf('/', static_cast<uint32>(app-1)) : -1;
   return exe.Substring(0, static_cast<uint32>(slash+1));
}

String GetApplicationDirectoryPath() {return GetApplicationDirectoryPathFor(GetFolderOfKind(PATH_KIND_EXECUTABLE_FOLDER));}

String GetTemplatesDirectoryPathFor(const String & exeFolder, const String & workingFolder)
{
   const String cwd = workingFolder.HasChars() ? workingFolder : String("./");
   const String exe = exeFolder.HasChars() ? exeFolder : cwd;

   String ret;
   const int32 app = exe.LastIndexOf(".app/");
   if ((exe.Length() < 5)||(app < 0)) ret = exe + "templates";
   else
   {
      const String bundle = exe.Substring(0, static_cast<uint32>(app)+4);  // up to and including ".app"
      const int32 slash = (app > 0) ? exe.LastIndexOf('/', static_cast<uint32>(app-1)) : -1;
      const String parent = exe.Substring(0, static_cast<uint32>(slash+1));
      if (FolderExists(parent + "templates")) ret = parent + "templates";
      else if (FolderExists(bundle + "/Contents/Resources/templates")) ret = bundle + "/Contents/Resources/templates";
      else ret = parent + "Stagora.app/Contents/Resources/templates";
   }
   if (ret.IsEmpty()) ret = exe + "templates";
   if (!ret.EndsWith('/')) ret += '/';
   return ret;
}

String GetTemplatesDirectoryPath() {return GetTemplatesDirectoryPathFor(GetFolderOfKind(PATH_KIND_EXECUTABLE_FOLDER), GetFolderOfKind(PATH_KIND_WORKING_FOLDER));}

String GetVirtualKalvexPathIn(const String & appFolder, const String & bundleName)
{
   const auto candidate = [&appFolder](const String & b) -> String {
      const String path = appFolder + b + ".app/Contents/MacOS/" + SIMULATOR_EXECUTABLE_NAME;
      return FilePathInfo(path.Cstr()).IsRegularFile() ? path : String();
   };

   String ret = candidate(bundleName);
   if (ret.HasChars()) return ret;

   Directory dir(appFolder.HasChars() ? appFolder.Cstr() : "./");
   if (!dir.IsValid()) return String();
   for (const char * name; (name = dir.GetCurrentFileName()) != nullptr; dir++)
   {
      const String entry(name);
      if ((entry == ".")||(entry == "..")||(entry.IndexOfIgnoreCase(bundleName) < 0)) continue;
      ret = candidate(entry.WithoutSuffix(".app", 1));
      if (ret.HasChars()) return ret;
   }
   return String();
}

String GetVirtualKalvexPath(const String & bundleName) {return GetVirtualKalvexPathIn(GetApplicationDirectoryPath(), bundleName);}

String GetEffectiveTelnetEquivalentCommandFor(const String & command, const String & simulatorPath)
{
   Queue<String> words = StringTokenizer(command.Cstr(), " ").Split();
   if ((words.IsEmpty())||(words.Head().IndexOf("telnet") < 0)||(simulatorPath.IsEmpty())) return command;

   String quoted = simulatorPath;
   quoted.Replace(' ', '?');
   if ((!quoted.StartsWith('\''))&&(!quoted.EndsWith('\''))) quoted = String("'") + quoted + "'";

   (void) words.RemoveAllInstancesOf(String("-6"));
   words.Head() = quoted;
   if (words.InsertItemAt(1, String("hexterm")).IsError()) return command;

   // words are now: simulator, "hexterm", host, port, ...
   uint32 port = (words.GetNumItems() > 3) ? static_cast<uint32>(Atoull(words[3].Cstr())) : 0;
   if (port == 0) port = 23;
   // Built by concatenation: a host such as fe80::1%2 holds text that a
   // placeholder substitution would replace
   if (words.GetNumItems() > 2) words[2] = String("'tcp=") + words[2] + "_port_" + String("%1").Arg(port) + "'";
   while (words.GetNumItems() > 3) (void) words.RemoveTail();

   return StringTokenizer::Join(words, true, ' ') + " ascii plain";
}

String GetEffectiveTelnetEquivalentCommandFor(const String & command)
{
   // Only a telnet command is worth looking for the simulator
   StringTokenizer tok(command.Cstr(), " ");
   const char * first = tok.GetNextToken();
   if ((first == nullptr)||(strstr(first, "telnet") == nullptr)) return command;
   return GetEffectiveTelnetEquivalentCommandFor(command, GetVirtualKalvexPath(SIMULATOR_EXECUTABLE_NAME));
}

String GetKalvexConnectInfoString(const String & host, uint32 port, const String & suffix)
{
   // Concatenated, not substituted: an IPv6 host's "%2" scope would be taken for a placeholder
   return String("[") + host + "]:" + String("%1").Arg(port) + "_" + suffix;
}

void GetKalvexConnectInfoFromString(const String & text, String & host, uint32 & port, String & suffix)
{
   host.Clear();
   suffix.Clear();
   port = 0;

   const int32 close = text.IndexOf("]:");
   if ((!text.StartsWith('['))||(close < 0)) return;
   host = text.Substring(1, static_cast<uint32>(close));
   const uint32 portAt = static_cast<uint32>(close)+2;
   port = static_cast<uint32>(Atoull(text.Cstr()+portAt));
   const int32 underscore = text.IndexOf('_', portAt);
   if (underscore >= 0) suffix = text.Substring(static_cast<uint32>(underscore)+1);
}

void GetKalvexConnectInfoFromString(const String & text, uint16 basePort, String & host, uint16 & port)
{
   Queue<String> parts;
   int32 from = 0;
   while (true)
   {
      const int32 colon = text.IndexOf(':', static_cast<uint32>(from));
      (void) parts.AddTail(text.Substring(static_cast<uint32>(from), (colon < 0) ? text.Length() : static_cast<uint32>(colon)));
      if (colon < 0) break;
      from = colon+1;
   }
   host = parts.HasItems() ? parts.Head() : String();
   if (parts.GetNumItems() >= 2)
   {
      const uint32 last = std::min<uint32>(parts.GetNumItems(), 3)-1;
      port = static_cast<uint16>(basePort + 100*(Atoull(parts[last].Cstr()) % 256));
   }
   else port = basePort;
}

} // namespace vexa
