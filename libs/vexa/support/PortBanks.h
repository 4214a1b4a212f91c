#ifndef VEXA_SUPPORT_PORTBANKS_H
#define VEXA_SUPPORT_PORTBANKS_H

// Port keys, the ports derived from them, and the machine-wide port-bank map.
//
// A port key is a uint32:
//    bits 24-31  per-system port bank (0 to 9): shifts the multicast ports
//                shared by all modules of one system
//    bits 16-23  per-module port bank (0 to 255): shifts a module's own ports
//    bits  8-15  always 0 in a locally composed key
//    bits  0-7   override byte; when not 0 both banks count as 255
//
// Every piece of code that opens or dials a daemon port gets the number from
// GetPerModulePort() or GetPerSystemPort(), or from GetLocalDaemonPort() for a
// daemon's service port N: 18000 + 100 x per-module bank + N, which is
// 43500 + N with the override byte set (or bank 255), and 18000 + N for bank 0.
//
// Simulated modules running side by side on one computer get distinct
// per-module banks from the port-bank map, a shared-memory area ("prt_bnk")
// of 256 entries, one per bank, each recording the serial number and system
// bank of the module owning the bank and the IDs of its processes.

#include <stdio.h>

#include "tessel/util/String.h"

namespace vexa {

// The base of the daemon service ports (N = 0, the job manager's maintenance port).
constexpr tessel::uint16 DAEMON_BASE_PORT = 18000;

// What a set override byte adds to a base port (a bank of 255).
constexpr tessel::uint16 PORT_BANK_OVERRIDE_OFFSET = 25500;

// The port key of the two banks (override byte 0).
tessel::uint32 MakePortKey(tessel::uint8 perSystemBank, tessel::uint8 perModuleBank);

// The key's banks as shown and passed on: 255 when the override byte is set.
tessel::uint8 GetPerSystemPortBankOfKey(tessel::uint32 portKey);
tessel::uint8 GetPerModulePortBankOfKey(tessel::uint32 portKey);

// True when the key's override byte is not 0.
bool IsPortKeyOverridden(tessel::uint32 portKey);

// A module's own port (service ports, the maintenance port): base + 25500
// when the override byte is set, else base + 100 x per-module bank.
tessel::uint16 GetPerModulePort(tessel::uint16 basePort, tessel::uint32 portKey);

// A port shared by all modules of a system (multicast): base + 25500 when
// the override byte is set, else base + 100 x per-system bank.
tessel::uint16 GetPerSystemPort(tessel::uint16 basePort, tessel::uint32 portKey);

// The service port of daemon number (n) under the local port key.
tessel::uint16 GetLocalDaemonPort(tessel::uint16 n);

// "%1/%2/%3": system bank, module bank, override byte ("3/0/0"; 255/255/255
// for the unset key 0xFFFFFFFF).
tessel::String PortKeyToString(tessel::uint32 portKey);

// Takes a per-module bank from the port-bank map for the local serial number,
// system type, module type and per-system bank: the entry already used by
// this module's other processes on this computer when there is one with room,
// else the first free entry (searched downwards from 255 for simulated I/O
// modules, upwards otherwise). On success the local per-module bank is
// returned in (retBank), the bank is marked allocated and a clean-up callback
// that gives the slot back is registered once with the current set-up object.
// On failure (no area, no free entry) (retBank) is 0 and, when (logFailure),
// a critical line is logged.
tessel::status_t AllocateLocalPerModulePortBank(tessel::uint8 & retBank, bool logFailure);

// Gives this process's slot back (run by the clean-up callback; harmless when
// no slot is held).
void ReleaseLocalPerModulePortBank();

// The number of used entries of the map; with (optFile) each is printed to it.
// 0 when the map does not exist.
tessel::uint32 PrintLocalPortBankMap(FILE * optFile);

// Deletes the map; an error when it does not exist.
tessel::status_t EraseLocalPortBankMap();

// The name of the map's shared-memory area: "prt_bnk", unless a test gave
// another one so that test runs do not disturb each other.
const char * GetPortBankMapAreaName();
void SetPortBankMapAreaName(const char * optName);

// Layout of the map, host byte order.
enum {
   PORT_BANK_MAP_NUM_ENTRIES    = 256,
   PORT_BANK_MAP_MAX_PIDS       = 62,
   PORT_BANK_MAP_ENTRY_SIZE     = 16 + (4 * PORT_BANK_MAP_MAX_PIDS),   // 264 bytes
   PORT_BANK_MAP_SIZE           = PORT_BANK_MAP_NUM_ENTRIES * PORT_BANK_MAP_ENTRY_SIZE   // 67584 bytes
};
constexpr tessel::uint32 PORT_BANK_MAP_ENTRY_MAGIC = 0xFEEBDEED;

} // namespace vexa

#endif
