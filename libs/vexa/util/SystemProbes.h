#ifndef VEXA_UTIL_SYSTEMPROBES_H
#define VEXA_UTIL_SYSTEMPROBES_H

// Logged shell commands and a few questions to the operating system: mount
// points, file-system types, the process count and loopback addresses.

#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

// How long XenomaiSystem() lets a command run before it is killed (5 minutes).
constexpr tessel::uint64 XENOMAI_SYSTEM_TIME_LIMIT_MICROS = 5ULL*60*1000000;

// Runs (command) with logging, when (reallyRun); otherwise only logs it as a
// fake and succeeds. The command is split into an argument vector (words at
// blanks; '...' and "..." group words, a backslash takes the next character
// as it is) and the program is run directly, never through a shell, so text
// inside the command cannot start other programs. Shell operators
// (| & ; < > ` $ ( ) outside quotes) are refused, as is a program that cannot
// be found: both logged at error level and returned as errors. A command that
// ends with a non-zero exit code is logged as a warning and returned as an
// error whose text is "Exit code N"; one ended by a signal, or still running
// after XENOMAI_SYSTEM_TIME_LIMIT_MICROS (then killed), is an error too.
// The program shares our standard output and error.
tessel::status_t XenomaiSystem(const tessel::String & command, bool reallyRun);

// The argument vector of (command) by the rules above. B_BAD_ARGUMENT for an
// unterminated quote, a trailing backslash, an unquoted shell operator or no
// words at all.
tessel::status_t SplitCommandIntoArguments(const tessel::String & command, tessel::Queue<tessel::String> & outArgs);

// The error text XenomaiSystem() returns for an exit code: "Exit code N".
tessel::status_t GetExitCodeStatus(int exitCode);

// True only for the playback drives' folders "/mnt/tldrives/left" and
// "/mnt/tldrives/right" (with or without a trailing "/") while the debug flag
// "enable_fake_tapeloft_mountpoints" is on and the folder exists.
bool IsMountPoint(const char * path);

// Always "" on this platform.
tessel::String GetFileSystemType(const char * path);

// The number of processes the kernel lists, or 0xFFFFFFFF when the list cannot be read.
tessel::uint32 GetTotalNumProcesses();

// True when (address) is one of the addresses of this computer's enabled
// loopback interfaces (IPv4 or IPv6); the interface index is not compared.
bool IsLoopbackInterfaceAddress(const tessel::IPAddress & address);

} // namespace vexa

#endif
