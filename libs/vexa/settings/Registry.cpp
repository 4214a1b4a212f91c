#include <string.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/SharedMemory.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/settings/Registry.h"
#include "vexa/settings/SettingsFiles.h"

namespace vexa {

using namespace tessel;

namespace {

const char * const REGISTRY_NAME = "Kalvex_Registry";

// True when (key) names a file directly inside the registry folder.
bool IsKeyContained(const String & key)
{
   return (strlen(key.Cstr()) == key.Length())&&(key.IndexOf('/') < 0)&&(key.IndexOf("..") < 0);
}

// The entry's path inside (folder).
String GetKeyPath(const DirectoryRef & folder, const String & key)
{
   return String(folder->GetPath()) + "key_" + key;
}

} // anonymous namespace

status_t SaveMessageToRegistry(const String & key, const Message & msg)
{
   const String fileName = String("key_") + key;
   const char * failedStep = nullptr;
   status_t ret;

   if (IsKeyContained(key) == false) {failedStep = "CheckKey"; ret = B_BAD_ARGUMENT;}

   SharedMemory lock;   // held until the end of the call
   if ((failedStep == nullptr)&&((ret = lock.SetArea(REGISTRY_NAME, 1, false)).IsError())) failedStep = "SetArea";
   if ((failedStep == nullptr)&&((ret = lock.LockArea(false)).IsError())) failedStep = "LockAreaReadWrite";

   DirectoryRef folder;
   if (failedStep == nullptr)
   {
      folder = GetSettingsFolder(REGISTRY_NAME, true);
      if (folder.GetObjectPointer() == nullptr) {failedStep = "GetSettingsFolder"; ret = B_ERROR;}
   }
   if ((failedStep == nullptr)&&((ret = WriteSettingsFile(GetKeyPath(folder, key), msg, 0, WRITE_SETTINGS_FLAG_NO_BACKUP)).IsError())) failedStep = "WriteSettingsFile";

   if (failedStep) LogTime(TESSEL_LOG_WARNING, "SaveMessageToRegistry:  Could not save registry key [%s], function %s failed!\n", fileName.Cstr(), failedStep);
   return ret;
}

status_t LoadMessageFromRegistry(const String & key, Message & msg)
{
   if (IsKeyContained(key) == false) return B_BAD_ARGUMENT;

   SharedMemory lock;
   TRETURN_ON_ERROR(lock.SetArea(REGISTRY_NAME, 1, false));
   TRETURN_ON_ERROR(lock.LockArea(true));

   DirectoryRef folder = GetSettingsFolder(REGISTRY_NAME, false);
   if (folder.GetObjectPointer() == nullptr) return B_DATA_NOT_FOUND;

   // Read into a scratch message: a damaged entry must not leave the caller's
   // defaults half overwritten.
   Message value;
   TRETURN_ON_ERROR(ReadSettingsFile(GetKeyPath(folder, key), value));
   msg = value;
   return B_NO_ERROR;
}

status_t DeleteMessageFromRegistry(const String & key)
{
   if (IsKeyContained(key) == false) return B_BAD_ARGUMENT;

   const String fileName = String("key_") + key;
   SharedMemory lock;
   status_t ret;
   if ((ret = lock.SetArea(REGISTRY_NAME, 1, false)).IsError())
   {
      LogTime(TESSEL_LOG_WARNING, "DeleteMessageFromRegistry:  Could not delete registry key [%s], function %s failed!\n", fileName.Cstr(), "SetArea");
      return ret;
   }
   if ((ret = lock.LockArea(false)).IsError())
   {
      LogTime(TESSEL_LOG_WARNING, "DeleteMessageFromRegistry:  Could not delete registry key [%s], function %s failed!\n", fileName.Cstr(), "LockAreaReadWrite");
      return ret;
   }

   DirectoryRef folder = GetSettingsFolder(REGISTRY_NAME, false);
   if (folder.GetObjectPointer() == nullptr) return B_DATA_NOT_FOUND;
   return DeleteFile(GetKeyPath(folder, key).Cstr());
}

int GetDiffDisplayMode()
{
   Message msg(1);
   (void) LoadMessageFromRegistry("diffs_display_mode", msg);
   return (int) msg.what;
}

status_t SaveDiffsDisplayMode(int mode)
{
   return SaveMessageToRegistry("diffs_display_mode", Message((uint32) mode));
}

} // namespace vexa
