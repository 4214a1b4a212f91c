#include "tessel/system/SetupSystem.h"
#include "tessel/util/TesselSupport.h"
#include "vexa/settings/SettingsFiles.h"

namespace vexa {

using namespace tessel;

String GetSettingsFolderPath()
{
   String home;
   if (GetSystemPath(PATH_KIND_HOME_FOLDER, home).IsError()) home = "/";
   home += "Stagora_Settings/";
   return home;
}

DirectoryRef GetSettingsFolder(const String & subFolderName, bool create)
{
   DirectoryRef dir(new (std::nothrow) Directory);
   if (dir.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return DirectoryRef();}

   String path = GetSettingsFolderPath();
   if (create) (void) Directory::MakeDirectory(path.Cstr(), false, false);
   if (dir->SetDir(path.Cstr()).IsError()) return DirectoryRef();
   if (subFolderName.IsEmpty()) return dir;

   path += subFolderName;
   if (create) (void) Directory::MakeDirectory(path.Cstr(), true, false);
   if (dir->SetDir(path.Cstr()).IsError()) return DirectoryRef();
   return dir;
}

} // namespace vexa
