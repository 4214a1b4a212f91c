#ifndef TESSEL_UTIL_FILEUTILITYFUNCTIONS_H
#define TESSEL_UTIL_FILEUTILITYFUNCTIONS_H

// Copying files and folder trees. (Folders are listed, created and deleted
// by Directory; single files are renamed and deleted by the functions of
// MiscUtilityFunctions.h.)

#include <cstdio>

#include "tessel/util/TesselSupport.h"

namespace tessel {

// The error of a folder that cannot be opened while copying a tree.
constexpr status_t B_FILE_NOT_FOUND("File not Found");

// Copies the file (sourcePath) to (destPath), replacing any file there.
// Copying a file onto itself, whether the two texts are equal or they name
// the same file in different ways, succeeds and changes nothing. After a
// failed copy the partial destination is deleted. With (allowFolder) a
// source folder is copied as a whole tree: (destPath) must not exist yet and
// is created with missing parents. Inside the tree, symbolic links are
// recreated as links rather than followed, so the copy holds nothing from
// outside the source folder, and a destination inside the source is not
// copied into itself. Returns the system's error text, B_FILE_NOT_FOUND
// for a folder that cannot be listed, or B_BAD_ARGUMENT for a null path.
status_t CopyFile(const char * sourcePath, const char * destPath, bool allowFolder = false);

// Opens (path) for reading when it is a regular file (a link to one counts).
// Anything else is refused before it can block or run on without end: a FIFO
// without a writer never answers, a device never ends. The file is opened
// without blocking and checked on its descriptor, so the answer is about the
// file actually read; the stream returned blocks as usual. Null for a missing
// file or a refused one; (optRetNotRegular) then tells the two apart.
FILE * OpenRegularFileForReading(const char * path, bool * optRetNotRegular = nullptr);

} // namespace tessel

#endif
