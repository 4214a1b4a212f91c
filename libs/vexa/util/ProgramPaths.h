#ifndef VEXA_UTIL_PROGRAMPATHS_H
#define VEXA_UTIL_PROGRAMPATHS_H

// Where the client's files and programs are, relative to its own
// installation (script templates, the simulator program), the rewriting of a
// console's "telnet" command into the simulator's terminal routine, and the
// one text form of a server endpoint ("[host]:port_suffix").
//
// The client may run from an application bundle: its executable lies in
// "<Name>.app/Contents/MacOS/", and ".app/" in the executable's folder marks
// the bundle. Each path function has a form that takes the folders it starts
// from, so that the rules can be exercised without installing anything.

#include "tessel/util/String.h"

namespace vexa {

// The folder that holds the application bundle, ending with "/"; the
// executable's folder when it is not inside a bundle; "" when the
// executable's folder cannot be found.
tessel::String GetApplicationDirectoryPath();
tessel::String GetApplicationDirectoryPathFor(const tessel::String & executableFolder);

// The script-templates folder, ending with "/": "templates" beside the
// bundle, else inside the bundle's resources, else in the resources of a
// "Stagora.app" beside it; "templates" in the executable's folder when there
// is no bundle.
tessel::String GetTemplatesDirectoryPath();
tessel::String GetTemplatesDirectoryPathFor(const tessel::String & executableFolder, const tessel::String & workingFolder);

// The full path of the simulator executable
// "<app folder><bundle>.app/Contents/MacOS/VirtualKalvex", trying (bundleName)
// and then every entry of the application folder whose name contains it (case
// ignored); "" when none exists.
tessel::String GetVirtualKalvexPath(const tessel::String & bundleName);
tessel::String GetVirtualKalvexPathIn(const tessel::String & applicationFolder, const tessel::String & bundleName);

// The command to run instead of a "telnet [-6] host [port]" console command:
// the simulator's "hexterm" routine with 'tcp=<host>_port_<port>' and
// "ascii plain" (port 23 when missing or 0). Any other command, or any
// command when the simulator is not found, comes back unchanged.
tessel::String GetEffectiveTelnetEquivalentCommandFor(const tessel::String & command);
tessel::String GetEffectiveTelnetEquivalentCommandFor(const tessel::String & command, const tessel::String & simulatorPath);

// "[" host "]:" port "_" suffix, e.g. "[fe80::1%en0]:18001_Main".
tessel::String GetKalvexConnectInfoString(const tessel::String & host, tessel::uint32 port, const tessel::String & suffix);

// Splits connect-info text. Outputs are cleared first; text that does not
// start with "[" and hold "]:" leaves host and suffix empty and port 0. The
// suffix is everything after the first "_" that follows the port.
void GetKalvexConnectInfoFromString(const tessel::String & text, tessel::String & host, tessel::uint32 & port, tessel::String & suffix);

// "host[:...]:bank": the host is the text before the first ":"; with a second
// or third part the port is (basePort) + 100 * (the last of them mod 256),
// else (basePort). The per-system bank form of the port scheme.
void GetKalvexConnectInfoFromString(const tessel::String & text, tessel::uint16 basePort, tessel::String & host, tessel::uint16 & port);

} // namespace vexa

#endif
