#ifndef VEXA_SUPPORT_STANDARDDAEMONARGS_H
#define VEXA_SUPPORT_STANDARDDAEMONARGS_H

// The start-up of every daemon: its command line (key=value arguments in a
// Message), merged with the module's settings files, fills the process-wide
// identity (ModuleIdentity.h), takes a port bank, picks the multicast
// interfaces and applies the messaging library's standard daemon options.
// The reverse, GetStandardRepDBArgs(), writes the identity back out as
// arguments for a child daemon, which so arrives at the same identity.
//
// Keywords (the command line overrides the settings file, which overrides
// the factory settings): settings, factorysettings, maxmb (or the
// MAX_DAEMON_MEM environment variable), configerrors, systemtype,
// serialnumber, exitwhenstdincloses, hostedflash, moduletype,
// warnnetworksyncthreshold, systemname, modulename, modulemode,
// persystemportbank, permoduleportbank, shmem, channels/channel,
// excludeinterface, includeinterface, waitfornetwork, printnetworkinterfaces,
// ignorerolechanges, printargs, and the standard daemon options.

#include "tessel/message/Message.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

// Rewrites (args) with the merged arguments on every call; fills the
// identity only on the first call of the process. (argv0) and (prefix), the
// calling daemon's name, may be null; a settings line "<prefix>:key=value"
// applies to that daemon only. (verbose) switches on the start-up messages.
// No failure stops start-up: invalid values become defaults and are recorded
// in the configuration error flags.
void HandleStandardRepDBArgs(const char * argv0, tessel::Message & args, const char * prefix, bool verbose);

// Appends "maxmb=", "systemname=", "systemtype=", "moduleName=",
// "persystemportbank=", "serialnumber=", "moduletype=", "modulemode=",
// "configerrors=" and, when set, "exitwhenstdincloses" and "hostedflash".
// B_ERROR when an append fails.
tessel::status_t GetStandardRepDBArgs(tessel::Queue<tessel::String> & argv);

// The serial number used on real hardware when none is given: derived from
// the first link-local IPv6 address of an enabled non-loopback interface
// (0x7FFFBBFF to 0xFFFF7BFD), or 1 when there is none.
tessel::uint32 GetEmergencySerialNumber();

} // namespace vexa

#endif
