#ifndef TESSEL_SYSTEM_STANDARDDAEMONOPTIONS_H
#define TESSEL_SYSTEM_STANDARDDAEMONOPTIONS_H

// The keywords every program and daemon of the system understands on its
// command line, and the functions that turn a process into a background one.
// A program parses its arguments into a Message and hands it over early in
// main(), after its CompleteSetupSystem:
//
//    tessel::Message args;
//    (void) tessel::ParseArgs(argc, argv, args);
//    tessel::HandleStandardDaemonArgs(args);

#include "tessel/util/TesselSupport.h"

namespace tessel {

class Message;

// Applies every standard keyword present in (args), in this order (a daemon is
// spawned before any log file is opened):
//    disablestderr, disablestdout            discard further output to that stream
//    daemon[=outputPath]                      continue as a background process
//    displaylevel=level, logtostderr=bool    console log level and stream
//    oldlogfilespattern=pattern              adopt existing log files
//    maxlogfiles=n (or maxnumlogfiles=n)     how many log files to keep
//    logfile=pattern                         file logging on (level info unless set)
//    filelevel=level                         file log level
//    maxlogfilesize=kilobytes                size at which log files rotate
//    compresslogfile(s)                      gzip old log files
//    localhost=address                       address used as this host's own
//    dnscache=duration [dnscachesize=n]      host-name cache expiry and size
//    debugcrash(es)                          print a stack trace on a crash
//    nice[=n], mean[=n]                      lower or raise the priority (default 5)
//    catchsignals                            end the main event loop cleanly on Control-C
//    printnetworkinterfaces                  list the interfaces on standard output
// Bad values are logged and leave the setting unchanged. With "daemon" the
// calling process ends here (exit code 0, or 10 when no background process
// could be made) and only the background process returns. Call it once, on
// the main thread, before other threads start.
void HandleStandardDaemonArgs(const Message & args);

// Makes a detached background copy of the process (double fork, own session,
// SIGHUP ignored) and returns in both: (retIsParent) is true in the calling
// process and false in the background one. The background process changes to
// (optNewDir) when given, clears its file-creation mask, reads standard input
// from /dev/null and, when (optOutputTo) is given, sends standard output and
// standard error to that file (created with mode 0644 if missing and
// (createIfNecessary); if it cannot be opened the inherited outputs stay and
// the failure is logged). Returns the system's error text when a fork or the
// folder change fails (in whichever process saw the failure).
status_t SpawnDaemonProcess(bool & retIsParent, const char * optNewDir = nullptr, const char * optOutputTo = "/dev/null", bool createIfNecessary = true);

// As SpawnDaemonProcess(), but the calling process exits at once (code 0):
// either the background process returns success, or the calling process
// returns the failure.
status_t BecomeDaemonProcess(const char * optNewDir = nullptr, const char * optOutputTo = "/dev/null", bool createIfNecessary = true);

// True in a background process made by SpawnDaemonProcess() or BecomeDaemonProcess().
bool IsDaemonProcess();

} // namespace tessel

#endif
