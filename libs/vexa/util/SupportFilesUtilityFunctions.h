#ifndef VEXA_UTIL_SUPPORTFILESUTILITYFUNCTIONS_H
#define VEXA_UTIL_SUPPORTFILESUTILITYFUNCTIONS_H

// Support files (layouts, scripts, batch files kept inside the project) are
// mirrored into a folder of the local computer so that daemons can use them
// as real files. These functions name that folder and keep it up to date.

#include "tessel/message/Message.h"
#include "tessel/util/String.h"

namespace vexa {

// The location code that keeps the folders of several simulated systems on
// one computer apart: 255 when the key's override byte is set, else the
// key's per-system bank.
tessel::uint8 GetSupportFilesLocationCode(tessel::uint32 portKey);

// The support-files folder of location (code), ending with "/":
// "/tmp/supportfiles/" for code 0, "/tmp/supportfiles_<code>/" otherwise.
tessel::String GetSupportFilesDirectoryPath(tessel::uint8 code);

// (fileName) unchanged when it is empty or absolute, else the support-files
// folder of (code) followed by (fileName).
tessel::String GetSupportFilePath(const tessel::String & fileName, tessel::uint8 code);

// True when (fileName) is non-empty, relative and has no ".." component, so
// that it names a file inside the support-files folder.
bool IsSupportFileNameInsideFolder(const tessel::String & fileName);

// The folder lies in a directory every local user can write, so before the
// folder is written or emptied it must be ours alone: creates it (mode 0700)
// when missing; fails when it is a symbolic link, not a directory, or owned
// by another user, and tightens its mode to 0700 when it is ours but looser.
tessel::status_t PrepareSupportFilesDirectory(tessel::uint8 code);

// Mirrors one support-file record to the folder of the local location code.
// (record) is the archived support-file header, (content) the message of its
// "sfd" child holding the compressed bytes in "filedata", (oldRecord) the
// record's previous archive when it changed (so that a renamed or no longer
// mirrored file leaves no stale copy). Writes the file when the record is
// flagged as mirrored (permission bit 0x4), not being removed and its content
// inflates; otherwise deletes it. The write replaces the file atomically.
// True when a file was written.
bool UpdateSupportFileOnDisk(const tessel::MessageRef & record, const tessel::MessageRef & content, const tessel::Message * oldRecord, bool isBeingRemoved);

// As above for an explicit location (code); the function above passes the
// code of the local port key.
bool UpdateSupportFileOnDisk(const tessel::MessageRef & record, const tessel::MessageRef & content, const tessel::Message * oldRecord, bool isBeingRemoved, tessel::uint8 code);

} // namespace vexa

#endif
