#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/SharedMemory.h"
#include "tessel/util/FunctionCallback.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

namespace vexa {

using namespace tessel;

namespace {

struct PortBankEntry
{
   uint32 _magic;
   uint32 _serialNumber;
   uint32 _perSystemBank;
   uint32 _numPIDs;         // 0 means the entry is free
   uint32 _pids[PORT_BANK_MAP_MAX_PIDS];
};
static_assert(sizeof(PortBankEntry) == PORT_BANK_MAP_ENTRY_SIZE, "port-bank map entries are 264 bytes");

String _mapAreaName("prt_bnk");
int32 _allocatedEntryIndex = -1;   // the entry holding this process's ID, or -1
bool _cleanupRegistered = false;

PortBankEntry * GetEntries(const SharedMemory & sm, uint32 & retNumEntries)
{
   retNumEntries = sm.GetAreaByteCount() / PORT_BANK_MAP_ENTRY_SIZE;
   if (retNumEntries > PORT_BANK_MAP_NUM_ENTRIES) retNumEntries = PORT_BANK_MAP_NUM_ENTRIES;
   return reinterpret_cast<PortBankEntry *>(sm.GetAreaAddress());
}

void ResetEntries(PortBankEntry * entries, uint32 numEntries)
{
   for (uint32 i = 0; i < numEntries; i++) {entries[i]._magic = PORT_BANK_MAP_ENTRY_MAGIC; entries[i]._numPIDs = 0;}
}

bool IsProcessAlive(uint32 pid)
{
   // EPERM: the process exists but belongs to another user.
   return (pid > 0)&&((kill((pid_t) pid, 0) == 0)||(errno == EPERM));
}

// Run on every open of an existing map (with its lock held): a damaged map is
// reset as a whole, and the IDs of processes that ended without giving their
// slot back are dropped, so their banks become free again.
void SanityCheckPortBankMap(PortBankEntry * entries, uint32 numEntries)
{
   for (uint32 i = 0; i < numEntries; i++)
   {
      if (entries[i]._magic != PORT_BANK_MAP_ENTRY_MAGIC)
      {
         printf("Shared memory region sanity check failed at item %u/%u, resetting it to default state!\n", i, numEntries);
         ResetEntries(entries, numEntries);
         break;
      }
   }

   for (uint32 i = 0; i < numEntries; i++)
   {
      PortBankEntry & e = entries[i];
      const uint32 oldCount = (e._numPIDs > PORT_BANK_MAP_MAX_PIDS) ? (uint32) PORT_BANK_MAP_MAX_PIDS : e._numPIDs;
      uint32 newCount = 0;
      for (uint32 j = 0; j < oldCount; j++) if (IsProcessAlive(e._pids[j])) e._pids[newCount++] = e._pids[j];
      e._numPIDs = newCount;
   }
}

// Opens the existing map, locked, and checks it; false when there is none.
bool OpenExistingMap(SharedMemory & sm, PortBankEntry * & retEntries, uint32 & retNumEntries)
{
   if (sm.SetArea(_mapAreaName.Cstr(), 0, true).IsError()) return false;
   retEntries = GetEntries(sm, retNumEntries);
   SanityCheckPortBankMap(retEntries, retNumEntries);
   return true;
}

} // anonymous namespace

uint32 MakePortKey(uint8 perSystemBank, uint8 perModuleBank)
{
   return (((uint32) perSystemBank) << 24) | (((uint32) perModuleBank) << 16);
}

bool IsPortKeyOverridden(uint32 portKey) {return (portKey & 0xFF) != 0;}

uint8 GetPerSystemPortBankOfKey(uint32 portKey)
{
   return IsPortKeyOverridden(portKey) ? 255 : (uint8) ((portKey >> 24) & 0xFF);
}

uint8 GetPerModulePortBankOfKey(uint32 portKey)
{
   return IsPortKeyOverridden(portKey) ? 255 : (uint8) ((portKey >> 16) & 0xFF);
}

uint16 GetPerModulePort(uint16 basePort, uint32 portKey)
{
   return (uint16) (basePort + (IsPortKeyOverridden(portKey) ? PORT_BANK_OVERRIDE_OFFSET : (100 * GetPerModulePortBankOfKey(portKey))));
}

uint16 GetPerSystemPort(uint16 basePort, uint32 portKey)
{
   return (uint16) (basePort + (IsPortKeyOverridden(portKey) ? PORT_BANK_OVERRIDE_OFFSET : (100 * GetPerSystemPortBankOfKey(portKey))));
}

uint16 GetLocalDaemonPort(uint16 n)
{
   return GetPerModulePort((uint16) (DAEMON_BASE_PORT + n), GetLocalPortKey());
}

String PortKeyToString(uint32 portKey)
{
   return String("%1/%2/%3").Arg(GetPerSystemPortBankOfKey(portKey)).Arg(GetPerModulePortBankOfKey(portKey)).Arg(portKey & 0xFF);
}

const char * GetPortBankMapAreaName() {return _mapAreaName.Cstr();}
void SetPortBankMapAreaName(const char * optName) {_mapAreaName = optName ? optName : "prt_bnk";}

status_t AllocateLocalPerModulePortBank(uint8 & retBank, bool logFailure)
{
   retBank = 0;

   int32 chosen = -1;
   {
      SharedMemory sm;   // holds the map's lock until the end of this block
      uint32 numEntries = 0;
      PortBankEntry * entries = nullptr;
      if (sm.SetArea(_mapAreaName.Cstr(), PORT_BANK_MAP_SIZE, true).IsOK())
      {
         entries = GetEntries(sm, numEntries);
         if (sm.WasAreaCreatedHere()) ResetEntries(entries, numEntries);
                                 else SanityCheckPortBankMap(entries, numEntries);
      }

      if (numEntries > 0)
      {
         const uint32 serial       = GetLocalSerialNumber();
         const uint32 systemBank   = _perSystemPortBank;
         const bool downwards      = (IsSystemTypeNodeLocal(GetLocalSystemType()))&&((GetLocalModuleType() & 0xFF) != 1);
         const int32 first         = downwards ? (int32)(numEntries - 1) : 0;
         const int32 step          = downwards ? -1 : 1;

         // All daemons of one module on one computer share its bank...
         for (int32 i = first; (i >= 0)&&(i < (int32)numEntries); i += step)
         {
            const PortBankEntry & e = entries[i];
            if ((e._numPIDs > 0)&&(e._numPIDs < PORT_BANK_MAP_MAX_PIDS)&&(e._serialNumber == serial)&&(e._perSystemBank == systemBank)) {chosen = i; break;}
         }

         // ... otherwise the module takes the first free one
         if (chosen < 0) for (int32 i = first; (i >= 0)&&(i < (int32)numEntries); i += step) if (entries[i]._numPIDs == 0) {chosen = i; break;}

         if (chosen >= 0)
         {
            PortBankEntry & e = entries[chosen];
            e._serialNumber  = serial;
            e._perSystemBank = systemBank;
            e._pids[e._numPIDs++] = (uint32) getpid();
         }
      }
   }

   if (chosen < 0)
   {
      if (logFailure) LogTime(TESSEL_LOG_CRITICALERROR, "Could not allocate a port bank!\n");
      return B_ERROR;
   }

   _allocatedEntryIndex = chosen;
   retBank = (uint8) chosen;
   SetLocalPerModulePortBankAllocated(true);

   if (_cleanupRegistered == false)
   {
      CompleteSetupSystem * css = CompleteSetupSystem::GetCurrentCompleteSetupSystem();
      GenericCallbackRef cb(new (std::nothrow) FunctionCallback(ReleaseLocalPerModulePortBank));
      if ((css)&&(cb.GetObjectPointer())&&(css->GetCleanupCallbackQueue().AddTail(cb) != nullptr)) _cleanupRegistered = true;
   }
   return B_NO_ERROR;
}

void ReleaseLocalPerModulePortBank()
{
   if (IsLocalPerModulePortBankAllocated() == false) return;
   SetLocalPerModulePortBankAllocated(false);

   const int32 index = _allocatedEntryIndex;
   _allocatedEntryIndex = -1;

   SharedMemory sm;
   PortBankEntry * entries;
   uint32 numEntries;
   if ((index < 0)||(OpenExistingMap(sm, entries, numEntries) == false)||((uint32)index >= numEntries)) return;

   PortBankEntry & e = entries[index];
   const uint32 pid = (uint32) getpid();
   for (uint32 j = 0; j < e._numPIDs; j++)
   {
      if (e._pids[j] == pid)
      {
         for (uint32 k = j + 1; k < e._numPIDs; k++) e._pids[k - 1] = e._pids[k];
         e._numPIDs--;
         break;
      }
   }
}

uint32 PrintLocalPortBankMap(FILE * optFile)
{
   SharedMemory sm;
   PortBankEntry * entries;
   uint32 numEntries;
   if (OpenExistingMap(sm, entries, numEntries) == false) return 0;

   uint32 count = 0;
   for (uint32 i = 0; i < numEntries; i++)
   {
      const PortBankEntry & e = entries[i];
      if (e._numPIDs == 0) continue;
      count++;
      if (optFile == nullptr) continue;

      fprintf(optFile, "Port Bank #%3u: ", i);
      fprintf(optFile, "Module serial #%s (on system %u):", SerialNumberToString(e._serialNumber).Cstr(), e._perSystemBank);
      for (uint32 j = 0; j < e._numPIDs; j++) fprintf(optFile, " %u", e._pids[j]);
      fprintf(optFile, "\n");
   }
   return count;
}

status_t EraseLocalPortBankMap()
{
   SharedMemory sm;
   TRETURN_ON_ERROR(sm.SetArea(_mapAreaName.Cstr(), 0, false));
   return sm.DeleteArea();
}

} // namespace vexa
