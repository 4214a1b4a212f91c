#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"

namespace vexa {

using namespace tessel;

namespace {

// The process-wide identity. Written at start-up before other threads exist.
struct LocalIdentity
{
   String _argv0;
   uint32 _processID = 0;
   uint32 _systemType = SYSTEM_TYPE_UNKNOWN;
   String _systemName;
   String _moduleName;
   String _sharedMemoryKey;
   uint64 _memoryUsageLimit = ~((uint64)0);
   uint32 _moduleType = 0;
   uint32 _moduleMode = 0;
   uint32 _portKey = 0xFFFFFFFF;
   uint32 _serialNumber = 0;
   uint32 _configErrorFlags = 0;
   uint64 _primaryMAC = 0;
   bool _portBankAllocated = false;
   bool _endServerWhenStdinIsClosed = false;
   bool _ignoreRoleChanges = false;
   bool _hostedFlash = false;
   bool _printHeartbeats = false;
   bool _memoryLocked = false;
   Queue<String> _avbTalkChannelNames;
   uint64 _warnNetworkSyncThresholdNanos = 100000000;
   int64 _networkSyncTimeBiasNanos = 0;
   uint32 _fakeCopperStatus = 0;
   uint32 _fakeGPTPStatus = 0;
};

LocalIdentity & Identity()
{
   static LocalIdentity _identity;
   return _identity;
}

const char * const _systemTypeNames[NUM_SYSTEM_TYPES] = {"Unknown", "Actual", "Virtual", "Skeleton"};

// The leading signed decimal number of (text), after white space.
int64 ParseSignedDecimal(const String & text)
{
   const String t = text.Trim();
   return (t.StartsWith('-')) ? -((int64) Atoull(t.Cstr() + 1)) : (int64) Atoull(t.Cstr() + (t.StartsWith('+') ? 1 : 0));
}

} // anonymous namespace

uint8 _perSystemPortBank = 0;

const String & GetArgv0() {return Identity()._argv0;}
void SetArgv0(const String & argv0) {Identity()._argv0 = argv0;}

uint32 GetLocalProcessID() {return Identity()._processID;}
void SetLocalProcessID(uint32 pid) {Identity()._processID = pid;}

uint32 GetLocalSystemType() {return Identity()._systemType;}
void SetLocalSystemType(uint32 type) {Identity()._systemType = type;}

const String & GetLocalSystemName() {return Identity()._systemName;}
void SetLocalSystemName(const String & name) {Identity()._systemName = name;}

const String & GetLocalModuleName() {return Identity()._moduleName;}
void SetLocalModuleName(const String & name) {Identity()._moduleName = name;}

const String & GetLocalSharedMemoryKey() {return Identity()._sharedMemoryKey;}
void SetLocalSharedMemoryKey(const String & key) {Identity()._sharedMemoryKey = key;}

String GetAllowedIPsSharedMemoryKey()
{
   const String & key = GetLocalSharedMemoryKey();
   const int32 underscore = key.IndexOf('_');
   return ((underscore >= 0) ? key.Substring(0, (uint32) underscore) : key) + "_allowedips_v6";
}

uint64 GetLocalMemoryUsageLimit() {return Identity()._memoryUsageLimit;}
void SetLocalMemoryUsageLimit(uint64 bytes) {Identity()._memoryUsageLimit = bytes;}

uint32 GetLocalModuleType() {return Identity()._moduleType;}
void SetLocalModuleType(uint32 type) {Identity()._moduleType = type;}

uint32 GetLocalModuleMode() {return Identity()._moduleMode;}
void SetLocalModuleMode(uint32 mode) {Identity()._moduleMode = mode;}

uint32 GetLocalPortKey() {return Identity()._portKey;}
void SetLocalPortKey(uint32 key) {Identity()._portKey = key;}

uint32 GetLocalSerialNumber() {return Identity()._serialNumber;}
void SetLocalSerialNumber(uint32 serial) {Identity()._serialNumber = serial;}

uint32 GetLocalConfigErrorFlags() {return Identity()._configErrorFlags;}
void SetLocalConfigErrorFlag(uint32 bit) {Identity()._configErrorFlags |= (1u << (bit % 32));}
void ClearLocalConfigErrorFlag(uint32 bit) {Identity()._configErrorFlags &= ~(1u << (bit % 32));}
void SetLocalConfigErrorFlags(uint32 flags) {Identity()._configErrorFlags = flags;}

uint64 GetLocalPrimaryMAC() {return Identity()._primaryMAC;}
void SetLocalPrimaryMAC(uint64 mac) {Identity()._primaryMAC = mac & 0xFFFFFFFFFFFFULL;}

bool IsLocalPerModulePortBankAllocated() {return Identity()._portBankAllocated;}
void SetLocalPerModulePortBankAllocated(bool allocated) {Identity()._portBankAllocated = allocated;}

bool ShouldEndServerWhenStdinIsClosed() {return Identity()._endServerWhenStdinIsClosed;}
void SetShouldEndServerWhenStdinIsClosed(bool end) {Identity()._endServerWhenStdinIsClosed = end;}

bool ShouldIgnoreRoleChanges() {return Identity()._ignoreRoleChanges;}
void SetShouldIgnoreRoleChanges(bool ignore) {Identity()._ignoreRoleChanges = ignore;}

bool IsHostedFlashEnabled() {return Identity()._hostedFlash;}
void SetHostedFlashEnabled(bool enabled) {Identity()._hostedFlash = enabled;}

const Queue<String> & GetLocalAVBTalkChannelNames() {return Identity()._avbTalkChannelNames;}
Queue<String> & GetLocalAVBTalkChannelNamesForWriting() {return Identity()._avbTalkChannelNames;}

uint64 GetWarnNetworkSyncDifferenceThresholdNanos() {return Identity()._warnNetworkSyncThresholdNanos;}
void SetWarnNetworkSyncDifferenceThresholdNanos(uint64 nanos) {Identity()._warnNetworkSyncThresholdNanos = nanos;}

int64 GetNetworkSyncTimeBiasNanos() {return Identity()._networkSyncTimeBiasNanos;}
void SetNetworkSyncTimeBiasNanos(int64 bias) {Identity()._networkSyncTimeBiasNanos = bias;}

bool GetPrintHeartbeats() {return Identity()._printHeartbeats;}
void SetPrintHeartbeats(bool print) {Identity()._printHeartbeats = print;}

uint32 GetFakeCopperStatus() {return Identity()._fakeCopperStatus;}
void SetFakeCopperStatus(uint32 status) {Identity()._fakeCopperStatus = status;}
uint32 GetFakeGPTPStatus() {return Identity()._fakeGPTPStatus;}
void SetFakeGPTPStatus(uint32 status) {Identity()._fakeGPTPStatus = status;}

const char * GetSystemTypeString(uint32 type)
{
   return (type < NUM_SYSTEM_TYPES) ? _systemTypeNames[type] : "???";
}

uint32 GetSystemTypeFromString(const String & text)
{
   for (uint32 i = 0; i < NUM_SYSTEM_TYPES; i++) if (strcasecmp(text.Cstr(), _systemTypeNames[i]) == 0) return i;
   return NUM_SYSTEM_TYPES;
}

bool IsSystemTypeNodeLocal(uint32 type)
{
   return (type == SYSTEM_TYPE_VIRTUAL)||(type == SYSTEM_TYPE_SKELETON);
}

String SerialNumberToString(uint32 serial)
{
   return (serial == 0) ? String() : String("%1").Arg(serial, "%08u");
}

uint32 SerialNumberFromString(const String & text)
{
   const String digits = text.WithReplacements("-", "");
   // Count the digits first: a long run must clamp, not wrap modulo 2^64.
   const char * s = digits.Cstr();
   uint32 numDigits = 0;
   while((s[numDigits] >= '0')&&(s[numDigits] <= '9')) numDigits++;
   while((numDigits > 1)&&(*s == '0')) {s++; numDigits--;}
   if (numDigits > 10) return 0xFFFFFFFF;
   const uint64 v = Atoull(s);
   return (v > 0xFFFFFFFF) ? 0xFFFFFFFF : (uint32) v;
}

uint8 SystemPortBankFromString(const String & text)
{
   const int64 v = ParseSignedDecimal(text);
   return (uint8) ((v < 0) ? 0 : ((v > 9) ? 9 : v));
}

uint8 ModulePortBankFromString(const String & text)
{
   const int64 v = ParseSignedDecimal(text);
   return (uint8) ((v < 0) ? 0 : ((v > 255) ? 255 : v));
}

String GetConfigurationErrorName(uint32 bit)
{
   switch(bit)
   {
      case CONFIG_ERROR_INVALID_SERIAL_NUMBER:   return "Invalid or missing Serial Number";
      case CONFIG_ERROR_INVALID_MODULE_TYPE:     return "Invalid or missing Module Type";
      case CONFIG_ERROR_INVALID_MODULE_MODE:     return "Invalid Module Mode";
      case CONFIG_ERROR_INVALID_MODULE_NAME:     return "Invalid or missing Module Name";
      case CONFIG_ERROR_INVALID_SYSTEM_NAME:     return "Invalid or missing System Name";
      case CONFIG_ERROR_REALTIME_STARTUP_FAILED: return "Xenomai failed to start up properly.  Perhaps this module is running the wrong FPGA firmware version?";
      case CONFIG_ERROR_MODULE_MODE_MISMATCH:
         return (GetLocalModuleMode() == MODULE_MODE_SINGLE_BOX)
              ? "Module is running in single-box mode, but the current config requires it to run in multi-box mode"
              : "Module is running in multi-box mode, but the current config requires it to run in single-box mode";
      default: return "Unknown error";
   }
}

void SetCurrentConfigRequiresMultiMode(bool requiresMulti)
{
   if ((((GetLocalModuleType() >> 8) & 0xFF) != 7)||(GetLocalSystemType() == SYSTEM_TYPE_SKELETON)) return;

   if (requiresMulti != (GetLocalModuleMode() == MODULE_MODE_MULTI_BOX)) SetLocalConfigErrorFlag(CONFIG_ERROR_MODULE_MODE_MISMATCH);
                                                                    else ClearLocalConfigErrorFlag(CONFIG_ERROR_MODULE_MODE_MISMATCH);
}

String GetLocalSourceName(const char * prefix)
{
   return String(prefix) + "@" + GetLocalModuleName();
}

uint64 GetNetworkSyncTimeNanoseconds()
{
   static const uint64 _tenYearsNanos = 315360000000000000ULL;  // 3650 days
   return (GetRunTime64() * 1000) + (uint64) GetNetworkSyncTimeBiasNanos() + _tenYearsNanos;
}

bool IsHeartbeatDaemonEnabled()
{
   static const ConditionalFeature _feature(9677, false, ~((uint64)0));
   return _feature.IsEnabled();
}

status_t LockAllMemoryIntoRAM()
{
   // MCL_ONFAULT locks each page as it is first touched instead of faulting in
   // every mapping at once, so reserved-but-unused address space costs nothing.
   // The system call is made directly: memory-checking builds replace the C
   // library's mlockall() with one that locks nothing and reports success.
   if (syscall(SYS_mlockall, MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0) return B_ERRNO;
   Identity()._memoryLocked = true;
   return B_NO_ERROR;
}

bool IsMemoryLockedIntoRAM() {return Identity()._memoryLocked;}

void PrintAVBTalkChannelInfo()
{
   const Queue<String> & names = GetLocalAVBTalkChannelNames();
   if (names.IsEmpty()) {LogTime(TESSEL_LOG_INFO, "This module does not have any published AVB channel names.\n"); return;}

   LogTime(TESSEL_LOG_INFO, "This module will be broadcasting the following AVB channels onto the network:\n");
   for (uint32 i = 0; i < names.GetNumItems(); i++) LogTime(TESSEL_LOG_INFO, "#%u: %s\n", i + 1, names[i].Cstr());
}

} // namespace vexa
