#ifndef TESSEL_UTIL_DIRECTORY_H
#define TESSEL_UTIL_DIRECTORY_H

// An open folder listing, plus the static helpers that create, test and
// delete folders.
//
//    for (Directory d("logs"); d.GetCurrentFileName() != nullptr; d++) ...
//
// The listing shows every entry the platform reports, "." and ".." included,
// in the platform's order. A Directory holds one open folder handle while it
// lists; Reset() or the destructor closes it.

#include "tessel/system/ObjectCounter.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace tessel {

// The error of a folder that cannot be opened for listing.
constexpr status_t B_DIRECTORY_NOT_FOUND("Directory not found");

class Directory : public RefCountable, public NotCopyable, private CountedObject<Directory>
{
public:
   // Lists nothing until SetDir() is called.
   Directory() : _dirHandle(nullptr), _currentFileName(nullptr) {/* empty */}

   // Opens (dirPath) as SetDir() does; check IsValid() for the outcome.
   explicit Directory(const char * dirPath) : _dirHandle(nullptr), _currentFileName(nullptr) {(void) SetDir(dirPath);}

   virtual ~Directory() {Reset();}

   // Closes any open folder, remembers (dirPath) with a trailing '/', opens
   // it and moves to its first entry. A null path leaves nothing open and
   // succeeds; a folder that cannot be opened gives B_DIRECTORY_NOT_FOUND
   // and leaves nothing open.
   status_t SetDir(const char * dirPath);

   // The name of the entry the listing is at, or null past the last entry
   // (or when nothing is open). Valid until the next step of the listing.
   const char * GetCurrentFileName() const {return _currentFileName;}

   // Moves to the next entry.
   void operator++(int);
   void operator++() {(*this)++;}

   // Restarts the listing at its first entry.
   void Rewind();

   // Forgets the path and closes the folder.
   void Reset();

   // The path as given to SetDir(), always ending in '/' (empty after Reset()).
   const char * GetPath() const {return _path.Cstr();}

   // True while a folder is open.
   bool IsValid() const {return _dirHandle != nullptr;}

   // True when a folder can be opened at (dirPath); false for a null path.
   static bool Exists(const char * dirPath);

   // Creates the folder (dirPath) with permissions 0777 less the process's
   // file-creation mask. With (createMissingParents), missing folders above
   // it are made first. An existing folder is an error only with
   // (errorIfAlreadyExists). Failures give the system's error text.
   static status_t MakeDirectory(const char * dirPath, bool createMissingParents, bool errorIfAlreadyExists = false);

   // Creates, with missing parents, the folder that is to hold (filePath):
   // its text before the last '/'. A path without '/' needs nothing.
   static status_t MakeDirectoryForFile(const char * filePath);

   // Removes the folder (dirPath). Without (recursive) it must be empty.
   // With it, everything inside goes first; symbolic links are removed as
   // links and never followed, so nothing outside the folder is touched (a
   // path that is itself a symbolic link is refused with
   // B_DIRECTORY_NOT_FOUND). Stops at the first failure and returns it
   // (B_BAD_ARGUMENT for a null path, the system's error text otherwise).
   static status_t DeleteDirectory(const char * dirPath, bool recursive = true);

private:
   String _path;
   void * _dirHandle;  // the platform's open folder handle
   const char * _currentFileName;
};

typedef Ref<Directory> DirectoryRef;

} // namespace tessel

#endif
