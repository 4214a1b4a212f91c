#ifndef TESSEL_UTIL_ATOMICFILEWRITE_H
#define TESSEL_UTIL_ATOMICFILEWRITE_H

// Replacing a file's contents so that nothing is ever lost: the bytes go to a
// fresh temporary file in the same folder (opened with O_EXCL|O_NOFOLLOW, so
// no existing file or link is written through), are flushed to the disk, and
// only then is the temporary renamed over the old file, and the folder
// flushed as well. A crash, a kill or a full disk at any moment leaves either
// the old file or the new one whole, never a mix or a truncated file.

#include "tessel/util/TesselSupport.h"

namespace tessel {

// Writes (numBytes) bytes from (bytes) as the new contents of the file at
// (path), creating it when missing. A file that already exists keeps its
// permission bits; a new one gets 0666 less the process's umask. On failure
// the old file is untouched, the temporary is removed, and the system's error
// (for example "No space left on device") is returned; B_BAD_ARGUMENT for a
// null or empty path or null bytes with a non-zero count.
status_t WriteFileAtomically(const char * path, const void * bytes, uint32 numBytes);

} // namespace tessel

#endif
