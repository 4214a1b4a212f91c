#ifndef TESSEL_UTIL_MISCUTILITYFUNCTIONS_H
#define TESSEL_UTIL_MISCUTILITYFUNCTIONS_H

// Small free functions for reading numbers and switches out of text, searching
// raw bytes, simple file operations, naming the running program, and the one
// process-wide switch that tells the main event loop to catch signals. None of
// them takes a lock.

#include "tessel/util/TesselSupport.h"

namespace tessel {

class String;

// The switch value of (word), compared after trimming white space from both
// ends and lower-casing: "on", "enable", "enabled", "true", "t", "y", "yes" and
// "1" give true; "off", "disable", "disabled", "false", "f", "n", "no" and "0"
// give false; anything else (the empty word included) gives (defaultValue).
bool ParseBool(const String & word, bool defaultValue);

// The unsigned decimal number at the very start of (text): no leading blanks,
// sign or prefix; 0 when the first character is not a digit. Digits beyond
// 64 bits wrap (the value is kept modulo 2^64). A null text gives 0.
uint64 Atoull(const char * text);

// As Atoull() after any number of leading '-' characters, each of which flips
// the sign ("--5" is 5). A '+', a blank or no digit gives 0.
int64 Atoll(const char * text);

// The hexadecimal number at the start of (text), after an optional "0x" or
// "0X"; 0 when no hex digit follows. Digits beyond 64 bits wrap.
uint64 Atoxll(const char * text);

// The address of the first occurrence of (needle) in (haystack), or null. An
// empty needle is found at the start of the haystack; a needle longer than the
// haystack is never found.
const uint8 * MemMem(const uint8 * haystack, uint32 haystackLength, const uint8 * needle, uint32 needleLength);

// True when the file at (path) can be opened for reading; a file that exists
// but cannot be read counts as missing.
bool FileExists(const char * path);

// Renames or moves a file. The errno status on failure.
status_t RenameFile(const char * oldPath, const char * newPath);

// Removes a file. The errno status on failure (ENOENT's text for a missing file).
status_t DeleteFile(const char * path);

// The short name of the running program: (argv0) cut at the first ".app/"
// (keeping what precedes it), then only what follows the last '/'. A null
// (argv0) gives the empty String.
String GetHumanReadableProgramNameFromArgv0(const char * argv0);

// Sets and reads the process-wide flag (false at start) that makes the main
// thread's event loop attach a signal-handling session, so that a termination
// signal ends the loop in an orderly way instead of killing the process.
void SetMainReflectServerCatchSignals(bool enable);
bool GetMainReflectServerCatchSignals();

} // namespace tessel

#endif
