#ifndef VEXA_SETTINGS_SETTINGSFILES_H
#define VEXA_SETTINGS_SETTINGSFILES_H

// Where every process keeps its per-user persistent state: one settings
// folder, "Stagora_Settings" in the user's home folder.

#include "tessel/util/Directory.h"
#include "tessel/util/String.h"

namespace vexa {

// The settings folder's path, ending with "/". Creates nothing.
tessel::String GetSettingsFolderPath();

// An open handle to the settings folder (empty name) or to the named
// sub-folder of it (the name may hold "/" for a deeper folder), or a null
// handle when it does not exist or cannot be created. With (create) the
// settings folder itself is made when missing (never its parents), and a
// sub-folder with any missing parents below the settings folder.
tessel::DirectoryRef GetSettingsFolder(const tessel::String & subFolderName, bool create);

} // namespace vexa

#endif
