#ifndef VEXA_MCAST_MULTICASTINTERFACES_H
#define VEXA_MCAST_MULTICASTINTERFACES_H

// The network interfaces on which IPv6 link-local multicast works for this
// process, and the group addresses built on them. Service discovery, the
// replicated databases and the meter packets all multicast to groups made
// here: one address per chosen interface, or, with none chosen, a single
// interface-local (ff11::) address on interface 0.
//
// The interfaces are chosen once at start-up (and again when the network
// changes) by joining a test group and sending a test datagram on each
// candidate; exclusion and inclusion patterns on interface names narrow the
// candidates.

#include "tessel/message/Message.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

// True once a search has run.
extern bool _multicastInterfacesChecked;

// Adds a simple wildcard pattern that excludes matching interface names, or
// one of which some must match for an interface to be used.
tessel::status_t AddMulticastInterfaceExclusionPattern(const tessel::String & pattern);
tessel::status_t AddMulticastInterfaceInclusionPattern(const tessel::String & pattern);

// Adds the patterns listed (separated by commas, blanks or line breaks) in
// the debug file (debugFlagName) to the exclusion list (or, with
// (toInclusionList), the inclusion list), logging each with (verb).
void AddDebugFileInterfacePattern(const char * debugFlagName, const char * verb, bool toInclusionList);

// Chooses the interfaces; does nothing when a search has run already and
// (force) is false. Reads "waitfornetwork" (seconds to keep trying; any text
// not starting with a digit: until one is found; absent: one attempt) and
// "printnetworkinterfaces" (print per-interface failures) from (args). May
// block for the whole waiting time.
void FindAppropriateMulticastInterfaceIndices(const tessel::Message & args, bool force, bool verbose);

// True when at least one interface was chosen.
bool HasAppropriateMulticastInterfaceIndices();

// A copy of the chosen interface indices, in order.
tessel::Queue<tessel::int32> GetMulticastInterfaceIndices();

// True when (index) is that of an enabled IPv6 loopback interface (as of the last search).
bool IsLoopbackInterfaceIndex(int index);

// Appends one address per chosen interface: (base) with its top 16 bits
// replaced by 0xFF12 and the interface's index; with none chosen, one
// address with 0xFF11 and interface index 0.
tessel::status_t MakeIPv6MulticastAddresses(const tessel::IPAddress & base, tessel::Queue<tessel::IPAddress> & out);

// Appends the multicast destinations of the system named (systemName) for
// (basePort): a group address derived from the system name, on the
// per-system port of (portKey).
tessel::status_t GetMulticastAddressesForSystem(tessel::uint16 basePort, const tessel::String & systemName, tessel::uint32 portKey, tessel::Queue<tessel::IPAddressAndPort> & out);

// Logs every interface and the chosen indices.
void PrintNetworkInterfacesInfo();

} // namespace vexa

#endif
