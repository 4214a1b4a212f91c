#ifndef VEXA_SUPPORT_MODULEIDENTITY_H
#define VEXA_SUPPORT_MODULEIDENTITY_H

// Who this process is: the system it belongs to, its module's name, type,
// mode and serial number, its port key, its shared-memory key and a handful
// of process-wide switches. The values are filled once at start-up by the
// standard daemon argument handling and only read afterwards (a few text
// commands change single values on the event-loop thread), so none of these
// functions takes a lock. A process that never handles daemon arguments (the
// client program) sees the defaults noted below.

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

// System types.
enum {
   SYSTEM_TYPE_UNKNOWN = 0,
   SYSTEM_TYPE_ACTUAL,     // real hardware
   SYSTEM_TYPE_VIRTUAL,    // simulated modules
   SYSTEM_TYPE_SKELETON,
   NUM_SYSTEM_TYPES
};

// Module modes.
enum {
   MODULE_MODE_SINGLE_BOX = 1,
   MODULE_MODE_MULTI_BOX  = 2
};

// Bits of the configuration error flags (see GetConfigurationErrorName()).
enum {
   CONFIG_ERROR_INVALID_SERIAL_NUMBER = 0,
   CONFIG_ERROR_INVALID_MODULE_TYPE,
   CONFIG_ERROR_INVALID_MODULE_MODE,
   CONFIG_ERROR_INVALID_MODULE_NAME,
   CONFIG_ERROR_INVALID_SYSTEM_NAME,
   CONFIG_ERROR_REALTIME_STARTUP_FAILED,
   CONFIG_ERROR_MODULE_MODE_MISMATCH,
   NUM_CONFIG_ERRORS
};

// The program path given to the start-up argument handling (empty before).
const tessel::String & GetArgv0();
void SetArgv0(const tessel::String & argv0);

// The process ID recorded at start-up (0 before).
tessel::uint32 GetLocalProcessID();
void SetLocalProcessID(tessel::uint32 pid);

// SYSTEM_TYPE_* (Unknown before start-up).
tessel::uint32 GetLocalSystemType();
void SetLocalSystemType(tessel::uint32 type);

const tessel::String & GetLocalSystemName();
void SetLocalSystemName(const tessel::String & name);

const tessel::String & GetLocalModuleName();
void SetLocalModuleName(const tessel::String & name);

// The key under which the daemons of one module on one computer share memory.
const tessel::String & GetLocalSharedMemoryKey();
void SetLocalSharedMemoryKey(const tessel::String & key);

// Name of the shared-memory area that lists the client addresses the
// daemons admit: the local shared-memory key up to its first "_", then
// "_allowedips_v6".
tessel::String GetAllowedIPsSharedMemoryKey();

// Memory limit in bytes; all ones for no limit.
tessel::uint64 GetLocalMemoryUsageLimit();
void SetLocalMemoryUsageLimit(tessel::uint64 bytes);

// Module type code of the system configuration (0 for none).
tessel::uint32 GetLocalModuleType();
void SetLocalModuleType(tessel::uint32 type);

// MODULE_MODE_* (0 only before start-up).
tessel::uint32 GetLocalModuleMode();
void SetLocalModuleMode(tessel::uint32 mode);

// The port key (see PortBanks.h); 0xFFFFFFFF before start-up.
tessel::uint32 GetLocalPortKey();
void SetLocalPortKey(tessel::uint32 key);

// The module's serial number (0 for none).
tessel::uint32 GetLocalSerialNumber();
void SetLocalSerialNumber(tessel::uint32 serial);

// The configuration error flags, a bit per CONFIG_ERROR_* value. The bit
// number is taken modulo 32.
tessel::uint32 GetLocalConfigErrorFlags();
void SetLocalConfigErrorFlag(tessel::uint32 bit);
void ClearLocalConfigErrorFlag(tessel::uint32 bit);
void SetLocalConfigErrorFlags(tessel::uint32 flags);

// The MAC address (48 bits used) of the interface chosen for multicast.
tessel::uint64 GetLocalPrimaryMAC();
void SetLocalPrimaryMAC(tessel::uint64 mac);

// True while this process holds a slot of the port-bank map.
bool IsLocalPerModulePortBankAllocated();
void SetLocalPerModulePortBankAllocated(bool allocated);

bool ShouldEndServerWhenStdinIsClosed();
void SetShouldEndServerWhenStdinIsClosed(bool end);

bool ShouldIgnoreRoleChanges();
void SetShouldIgnoreRoleChanges(bool ignore);

// True when persistent data goes through the simulator instead of local files.
bool IsHostedFlashEnabled();
void SetHostedFlashEnabled(bool enabled);

// Names of the AVB channels this module transmits.
const tessel::Queue<tessel::String> & GetLocalAVBTalkChannelNames();
tessel::Queue<tessel::String> & GetLocalAVBTalkChannelNamesForWriting();

// Threshold (ns) above which network-sync differences are warned about; all
// ones disables the warning. 100 ms by default.
tessel::uint64 GetWarnNetworkSyncDifferenceThresholdNanos();
void SetWarnNetworkSyncDifferenceThresholdNanos(tessel::uint64 nanos);

// Offset (ns) added to the network sync time.
tessel::int64 GetNetworkSyncTimeBiasNanos();
void SetNetworkSyncTimeBiasNanos(tessel::int64 bias);

bool GetPrintHeartbeats();
void SetPrintHeartbeats(bool print);

// Test values that the module's status text reports instead of the real ones.
tessel::uint32 GetFakeCopperStatus();
void SetFakeCopperStatus(tessel::uint32 status);
tessel::uint32 GetFakeGPTPStatus();
void SetFakeGPTPStatus(tessel::uint32 status);

// The per-system port bank, 0 to 9.
extern tessel::uint8 _perSystemPortBank;

// "Unknown", "Actual", "Virtual", "Skeleton"; "???" for any other value.
const char * GetSystemTypeString(tessel::uint32 type);

// The type whose name equals (text) ignoring case; NUM_SYSTEM_TYPES (4) when none does.
tessel::uint32 GetSystemTypeFromString(const tessel::String & text);

// True for the Virtual and Skeleton types: all modules run on this computer.
bool IsSystemTypeNodeLocal(tessel::uint32 type);

// "" for 0, else at least eight decimal digits ("%08u").
tessel::String SerialNumberToString(tessel::uint32 serial);

// Every "-" removed, then the leading decimal digits (0 without any), clamped
// to 0xFFFFFFFF.
tessel::uint32 SerialNumberFromString(const tessel::String & text);

// A decimal integer clamped to 0..9 and to 0..255 (negative values give 0).
tessel::uint8 SystemPortBankFromString(const tessel::String & text);
tessel::uint8 ModulePortBankFromString(const tessel::String & text);

// The text of one configuration error bit; "Unknown error" for bits without one.
tessel::String GetConfigurationErrorName(tessel::uint32 bit);

// On a core processor of a non-Skeleton system: sets the mode-mismatch flag
// exactly when (requiresMulti) differs from running in multi-box mode.
// Elsewhere the flags are left alone.
void SetCurrentConfigRequiresMultiMode(bool requiresMulti);

// (prefix) + "@" + the module name.
tessel::String GetLocalSourceName(const char * prefix);

// Monotonic run time in ns, plus the network sync time bias, plus 3650 days.
tessel::uint64 GetNetworkSyncTimeNanoseconds();

// Whether peers hand their heartbeats to a combining daemon (a conditional
// feature, off by default, decided at the first call).
bool IsHeartbeatDaemonEnabled();

// Locks the process's pages (current and future, each as it is first touched)
// into RAM. Reports the system's error when it cannot; only on success does
// IsMemoryLockedIntoRAM() become true.
tessel::status_t LockAllMemoryIntoRAM();
bool IsMemoryLockedIntoRAM();

// Logs the AVB talk channel names at info level.
void PrintAVBTalkChannelInfo();

} // namespace vexa

#endif
