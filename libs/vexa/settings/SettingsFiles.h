#ifndef VEXA_SETTINGS_SETTINGSFILES_H
#define VEXA_SETTINGS_SETTINGSFILES_H

// Where every process keeps its per-user persistent state: one settings
// folder, "Stagora_Settings" in the user's home folder ("System_ID<bank>"
// below it for a process with a per-system port bank, so simulated systems
// side by side keep separate settings), and the settings-file format: one
// flattened Message, stored plain or as one zlib codec block.
//
// Every write goes through a temporary file in the same folder that is
// flushed and renamed over the old file, and a backup is a copy of the old
// file: a crash or a full disk leaves the old or the new file whole.

#include "tessel/message/Message.h"
#include "tessel/util/Directory.h"
#include "tessel/util/String.h"

namespace vexa {

// Flags of WriteSettingsFile().
enum {
   WRITE_SETTINGS_FLAG_NO_BACKUP   = (1 << 0),   // make no backup of an existing file
   WRITE_SETTINGS_FLAG_BACKUP_ONLY = (1 << 1)    // back the file up, then leave it unwritten
};

// The settings folder's path, ending with "/". Creates nothing.
tessel::String GetSettingsFolderPath();

// An open handle to the settings folder (empty name) or to the named
// sub-folder of it (the name may hold "/" for a deeper folder), or a null
// handle when it does not exist or cannot be created. With (create) the
// settings folder itself is made when missing (never its parents), and a
// sub-folder with any missing parents below the settings folder.
tessel::DirectoryRef GetSettingsFolder(const tessel::String & subFolderName, bool create);

// Replaces the contents of (msg) with the message stored in the file at
// (path), plain or compressed. An error when the file cannot be read whole or
// does not hold a message; (msg) may then hold part of the data, so callers
// that need all or nothing read into a scratch message.
tessel::status_t ReadSettingsFile(const tessel::String & path, tessel::Message & msg);

// As ReadSettingsFile(), for a settings file's bytes already in memory.
tessel::status_t ReadSettingsBytes(const tessel::uint8 * bytes, tessel::uint32 numBytes, tessel::Message & msg);

// Stores (msg) in the file at (path), compressed at (compressionLevel) 1 to 9
// (0 or less: plain). Unless WRITE_SETTINGS_FLAG_NO_BACKUP is given, an
// existing file is first copied into the "Kalvex_Backups" sub-folder under
// GetBackupFileNameFor() of its modification time; a failed backup is logged
// and does not stop the write. With WRITE_SETTINGS_FLAG_BACKUP_ONLY only the
// backup is made. The file is replaced atomically: on any error the old
// contents are still there.
tessel::status_t WriteSettingsFile(const tessel::String & path, const tessel::Message & msg, int compressionLevel, tessel::uint32 flags);

// The backup file name (no folder) for (path) last modified at
// (modificationTime), microseconds since 1970: base + " @ " + local time as
// "2014-01-02 03h04m05" + extension, any earlier backup infix removed first.
tessel::String GetBackupFileNameFor(const tessel::String & path, tessel::uint64 modificationTime);

// (path) with a backup infix (" @ 2...") removed from its file name, the
// folder part unchanged; unchanged when there is none.
tessel::String GetFileNameWithoutBackupInfix(const tessel::String & path);

} // namespace vexa

#endif
