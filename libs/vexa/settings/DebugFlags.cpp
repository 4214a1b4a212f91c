#include <stdio.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/FileUtilityFunctions.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/settings/SettingsFiles.h"
#include "vexa/util/ReleaseVersion.h"

namespace vexa {

using namespace tessel;

namespace {

// The flag's file opened for reading, or null; (retFolderExists) tells
// whether a folder of that name exists instead.
FILE * OpenFlagFile(const char * name, bool & retFolderExists)
{
   retFolderExists = false;
   if ((name == nullptr)||(name[0] == '\0')) return nullptr;

   DirectoryRef settings = GetSettingsFolder(String(), false);
   if (settings.GetObjectPointer() == nullptr) return nullptr;

   // Only a regular file carries a value: a FIFO would block the caller and a
   // device would never end.
   const String path = String(settings->GetPath()) + name;
   FILE * f = OpenRegularFileForReading(path.Cstr());
   if (f) return f;
   retFolderExists = GetSettingsFolder(String(name), false).GetObjectPointer() != nullptr;
   return nullptr;
}

} // anonymous namespace

bool IsDebugFlagEnabled(const char * name)
{
   bool folderExists;
   FILE * f = OpenFlagFile(name, folderExists);
   if (f == nullptr) return folderExists;
   fclose(f);
   return true;
}

bool IsDebugFlagEnabled(const char * name, Message & args)
{
   bool folderExists;
   FILE * f = OpenFlagFile(name, folderExists);
   if (f == nullptr) return folderExists;
   const bool ret = ParseFile(f, args).IsOK();
   fclose(f);
   return ret;
}

bool IsDebugFlagEnabled(const char * name, String & contents)
{
   bool folderExists;
   FILE * f = OpenFlagFile(name, folderExists);
   if (f == nullptr) return folderExists;

   String text;
   char buf[4096];
   bool ok = true;
   size_t n;
   while((n = fread(buf, 1, sizeof(buf), f)) > 0)
   {
      if (text.Length() + n > MAX_DEBUG_FLAG_FILE_SIZE)
      {
         LogTime(TESSEL_LOG_ERROR, "Debug flag file [%s] is longer than %u bytes; its content is ignored\n", name, (unsigned) MAX_DEBUG_FLAG_FILE_SIZE);
         ok = false;
         break;
      }
      text += String(buf, (uint32) n);
   }
   if (ferror(f)) ok = false;
   fclose(f);
   if (ok) contents = text;
   return true;
}

ConditionalFeature :: ConditionalFeature(uint32 caseNumber, bool enabledByDefault, uint64 toggleVersion) : _enabled(enabledByDefault)
{
   if (GetLocalKalvexReleaseVersion() >= toggleVersion) _enabled = !_enabled;

   char marker[64];
   snprintf(marker, sizeof(marker), "%s_fogbugz_%u", enabledByDefault ? "disable" : "enable", caseNumber);
   if ((IsDebugFlagEnabled(marker))||(IsDebugFlagEnabled("enable_fogbugz_all")))
   {
      printf("Note:  %s FogBugz #%u\n", _enabled ? "Disabling" : "Enabling", caseNumber);
      _enabled = !_enabled;
   }
}

} // namespace vexa
