#ifndef VEXA_SETTINGS_DEBUGFLAGS_H
#define VEXA_SETTINGS_DEBUGFLAGS_H

// Switches that change behaviour on one computer without a new build: marker
// files (or folders) in the settings folder. Nothing is cached; every test
// asks the file system again, so callers on a hot path keep the answer.

#include "tessel/message/Message.h"
#include "tessel/util/String.h"

namespace vexa {

// True when a regular file named (name) in the settings folder can be opened
// for reading, or a folder of that name exists there. Anything else there (a
// FIFO, a device) counts as absent.
bool IsDebugFlagEnabled(const char * name);

// As above; when the file exists its lines are parsed as key=value arguments
// into (args), and the result is whether that parsing succeeded (a file that
// does not parse counts as absent). Without a file (args) is untouched.
bool IsDebugFlagEnabled(const char * name, tessel::Message & args);

// As above; when the file exists its whole content becomes (contents) and the
// result is true even if reading it fails (then (contents) is left as it was).
// A file longer than MAX_DEBUG_FLAG_FILE_SIZE counts as failing to read.
enum {MAX_DEBUG_FLAG_FILE_SIZE = 1024 * 1024};
bool IsDebugFlagEnabled(const char * name, tessel::String & contents);

// A change of behaviour tied to an issue-tracker case number, decided once at
// construction: the default state flips when the local release version is at
// least (toggleVersion) (all ones: never), and flips once more when the marker
// "disable_fogbugz_<case>" (for a feature on by default) or
// "enable_fogbugz_<case>" (off by default) is present, or, failing that,
// "enable_fogbugz_all". A flip by marker prints a note to standard output.
// Declare each one as a function-local static so the markers are read once.
class ConditionalFeature
{
public:
   ConditionalFeature(tessel::uint32 caseNumber, bool enabledByDefault, tessel::uint64 toggleVersion);

   bool IsEnabled() const {return _enabled;}

private:
   bool _enabled;
};

} // namespace vexa

#endif
