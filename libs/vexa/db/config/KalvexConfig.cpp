#include "vexa/db/config/KalvexConfig.h"

#include <stdio.h>

#include "tessel/util/HashFunctions.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/config/KalvexAVBChannel.h"
#include "vexa/db/config/KalvexProcessingMap.h"

namespace vexa {

using namespace tessel;

static const char * const KALVEX_CONFIG_KEY_SERIAL      = "gc_sn";
static const char * const KALVEX_CONFIG_KEY_PLAYERS     = "gc_nc";
static const char * const KALVEX_CONFIG_KEY_BUSES       = "gc_nb";
static const char * const KALVEX_CONFIG_KEY_ASSIGNS     = "gc_na";
static const char * const KALVEX_CONFIG_KEY_VGROUPS     = "gc_nv";
static const char * const KALVEX_CONFIG_KEY_SYSTEM_IP   = "gc_sip";
static const char * const KALVEX_CONFIG_KEY_AVB_BITS    = "gc_afb";
static const char * const KALVEX_CONFIG_KEY_ERRORS      = "gc_ce";
static const char * const KALVEX_CONFIG_KEY_TABLES      = "gc_sm";
static const char * const KALVEX_CONFIG_KEY_HAS_PROBLEM = "gc_p";
static const char * const KALVEX_CONFIG_KEY_OLD_STATE   = "gc_cp";
static const char * const KALVEX_CONFIG_KEY_MODULES     = "gc_mod";
static const char * const KALVEX_CONFIG_KEY_EXT_MODULES = "gc_emd";
static const char * const KALVEX_CONFIG_KEY_IO_POINTS   = "gc_io";

static String GetDaemonStateKey(uint32 slot) {return String("gc_sr%1").Arg(slot);}

void KalvexConfig :: Reset()
{
   _numCueListPlayers = _numBuses = _numAssigns = _numVGroups = 0;
   _serialNumber = 0;
   _avbBits = 0;
   _configErrors.Clear();
   _modules.Clear();
   _ioPoints.Clear();
   _externalModules.Clear();
   _systemIP.Clear();
   for (uint32 i = 0; i < NUM_DAEMON_STATE_SLOTS; i++) _daemonStates[i].Reset();
}

// Adds each record of (table) as a nested archive under (key).
template <class KeyType, class RecordType> static status_t AddRecordArchives(Message & msg, const char * key, const Hashtable<KeyType, RecordType> & table)
{
   for (HashtableIterator<KeyType, RecordType> iter(table); iter.HasData(); iter++)
   {
      if (msg.AddMessage(key, GetDBObjectArchive(iter.GetValue())).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t KalvexConfig :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;

   status_t ret;
   if (_serialNumber != 0)      ret |= archive.AddInt64(KALVEX_CONFIG_KEY_SERIAL, (int64) _serialNumber);
   if (_numCueListPlayers != 0) ret |= archive.AddInt32(KALVEX_CONFIG_KEY_PLAYERS, (int32) _numCueListPlayers);
   if (_numBuses != 0)          ret |= archive.AddInt32(KALVEX_CONFIG_KEY_BUSES, (int32) _numBuses);
   if (_numAssigns != 0)        ret |= archive.AddInt32(KALVEX_CONFIG_KEY_ASSIGNS, (int32) _numAssigns);
   if (_numVGroups != 0)        ret |= archive.AddInt32(KALVEX_CONFIG_KEY_VGROUPS, (int32) _numVGroups);
   if (_systemIP.HasChars())    ret |= archive.AddString(KALVEX_CONFIG_KEY_SYSTEM_IP, _systemIP);
   if (_avbBits != 0)           ret |= archive.AddInt32(KALVEX_CONFIG_KEY_AVB_BITS, (int32) _avbBits);
   if (ret.IsError()) return B_ERROR;

   for (uint32 i = 0; i < _configErrors.GetNumItems(); i++) if (archive.AddString(KALVEX_CONFIG_KEY_ERRORS, _configErrors[i]).IsError()) return B_ERROR;

   MessageRef tables = GetMessageFromPool(0);
   if (!tables.GetObjectPointer()) return B_ERROR;
   if ((AddRecordArchives(*tables.GetObjectPointer(), KALVEX_CONFIG_KEY_MODULES, _modules).IsError())
     ||(AddRecordArchives(*tables.GetObjectPointer(), KALVEX_CONFIG_KEY_EXT_MODULES, _externalModules).IsError())
     ||(AddRecordArchives(*tables.GetObjectPointer(), KALVEX_CONFIG_KEY_IO_POINTS, _ioPoints).IsError())) return B_ERROR;
   const MessageRef packed = DeflateMessage(tables, 9, true);
   if ((!packed.GetObjectPointer())||(archive.AddMessage(KALVEX_CONFIG_KEY_TABLES, packed).IsError())) return B_ERROR;

   for (uint32 i = 0; i < NUM_DAEMON_STATE_SLOTS; i++)
   {
      if ((_daemonStates[i].GetObjectPointer())&&(archive.AddMessage(GetDaemonStateKey(i), _daemonStates[i]).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t KalvexConfig :: SetFromArchiveEx(const Message & archive, bool loadDaemonStates)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;

   _serialNumber      = (uint64) FindRecordInt64(archive, KALVEX_CONFIG_KEY_SERIAL, 0);
   _numCueListPlayers = (uint32) FindRecordInt32(archive, KALVEX_CONFIG_KEY_PLAYERS, 0);
   _numBuses          = (uint32) FindRecordInt32(archive, KALVEX_CONFIG_KEY_BUSES, 0);
   _numAssigns        = (uint32) FindRecordInt32(archive, KALVEX_CONFIG_KEY_ASSIGNS, 0);
   _numVGroups        = (uint32) FindRecordInt32(archive, KALVEX_CONFIG_KEY_VGROUPS, 0);
   _systemIP          = FindRecordString(archive, KALVEX_CONFIG_KEY_SYSTEM_IP);
   _avbBits           = (uint32) FindRecordInt32(archive, KALVEX_CONFIG_KEY_AVB_BITS, 0);

   _configErrors.Clear();
   if (FindRecordBool(archive, KALVEX_CONFIG_KEY_HAS_PROBLEM, false)) (void) _configErrors.AddTail("This config has at least one problem.");
   const String * text;
   for (uint32 i = 0; archive.FindString(KALVEX_CONFIG_KEY_ERRORS, i, &text).IsOK(); i++) (void) _configErrors.AddTail(*text);

   _modules.Clear();
   _externalModules.Clear();
   _ioPoints.Clear();
   MessageRef packed;
   const MessageRef tables = (archive.FindMessage(KALVEX_CONFIG_KEY_TABLES, 0, packed).IsOK()) ? InflateMessage(packed) : MessageRef();
   if (tables.GetObjectPointer())
   {
      const Message & t = *tables.GetObjectPointer();
      if ((_modules.EnsureSize(t.GetNumValuesInName(KALVEX_CONFIG_KEY_MODULES, B_MESSAGE_TYPE)).IsError())
        ||(_externalModules.EnsureSize(t.GetNumValuesInName(KALVEX_CONFIG_KEY_EXT_MODULES, B_MESSAGE_TYPE)).IsError())
        ||(_ioPoints.EnsureSize(t.GetNumValuesInName(KALVEX_CONFIG_KEY_IO_POINTS, B_MESSAGE_TYPE)).IsError())) return B_ERROR;

      MessageRef sub;
      for (uint32 pass = 0; pass < 2; pass++)
      {
         const char * key = (pass == 0) ? KALVEX_CONFIG_KEY_MODULES : KALVEX_CONFIG_KEY_EXT_MODULES;
         Hashtable<String, KalvexModule> & table = (pass == 0) ? _modules : _externalModules;
         for (uint32 i = 0; t.FindMessage(key, i, sub).IsOK(); i++)
         {
            KalvexModule module;
            if (module.SetFromArchive(*sub.GetObjectPointer()).IsOK()) (void) table.Put(module.GetName(), module);
         }
      }
      for (uint32 i = 0; t.FindMessage(KALVEX_CONFIG_KEY_IO_POINTS, i, sub).IsOK(); i++)
      {
         KalvexIOPoint point;
         if (point.SetFromArchive(*sub.GetObjectPointer()).IsOK()) (void) PutIOPoint(point);
      }
   }

   for (uint32 i = 0; i < NUM_DAEMON_STATE_SLOTS; i++) _daemonStates[i].Reset();
   if (loadDaemonStates)
   {
      for (uint32 i = 0; i < NUM_DAEMON_STATE_SLOTS; i++) (void) archive.FindMessage(GetDaemonStateKey(i), 0, _daemonStates[i]);
      if (!_daemonStates[0].GetObjectPointer()) (void) archive.FindMessage(KALVEX_CONFIG_KEY_OLD_STATE, 0, _daemonStates[0]);
   }
   return B_NO_ERROR;
}

uint32 KalvexConfig :: CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum() + _numCueListPlayers + _numBuses + _numAssigns + _numVGroups;
   ret += GetTextChecksum(_systemIP) + GetUint64Checksum(_serialNumber) + _avbBits;
   for (uint32 i = 0; i < _configErrors.GetNumItems(); i++) ret += (i + 1) * GetTextChecksum(_configErrors[i]);
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++) ret += GetTextChecksum(iter.GetKey()) + iter.GetValue().CalculateChecksum();
   for (HashtableIterator<String, KalvexModule> iter(_externalModules); iter.HasData(); iter++) ret += GetTextChecksum(iter.GetKey()) + iter.GetValue().CalculateChecksum();
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++) ret += (uint32) iter.GetKey() + iter.GetValue().CalculateChecksum();
   for (uint32 i = 0; i < NUM_DAEMON_STATE_SLOTS; i++) if (_daemonStates[i].GetObjectPointer()) ret += _daemonStates[i].GetObjectPointer()->CalculateChecksum(false);
   return ret;
}

String KalvexConfig :: ToString() const
{
   char head[512];
   snprintf(head, sizeof(head), "KalvexConfig #=%llu numCLPs=%u numBuses=%u numAssigns=%u numVGroups=%u numModules=%u/%u numIOPoints=%u Repos=%p/%p/%p systemIP=[",
            (unsigned long long) _serialNumber, _numCueListPlayers, _numBuses, _numAssigns, _numVGroups, _modules.GetNumItems(), _externalModules.GetNumItems(),
            _ioPoints.GetNumItems(), (const void *) _daemonStates[0].GetObjectPointer(), (const void *) _daemonStates[1].GetObjectPointer(), (const void *) _daemonStates[2].GetObjectPointer());
   char tail[64];
   snprintf(tail, sizeof(tail), "] avbBits=%x\nMODULES:\n", _avbBits);
   String ret = String(head) + SanitizeBrackets(_systemIP) + tail;  // the IP text goes in whole, however long

   for (uint32 i = 0; i < _configErrors.GetNumItems(); i++) ret += FormatRecordText("  Config Problem #%1:  %2\n", {UnsignedText(i + 1), _configErrors[i]});
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++) ret += FormatRecordText("  %1\n", {iter.GetValue().ToString()});
   if (_externalModules.HasItems())
   {
      ret += "EXTERNAL MODULES:\n";
      for (HashtableIterator<String, KalvexModule> iter(_externalModules); iter.HasData(); iter++) ret += FormatRecordText("  %1\n", {iter.GetValue().ToString()});
   }
   ret += "I/O POINTS:\n";
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++) ret += FormatRecordText("  %1\n", {iter.GetValue().ToString()});
   return ret + "End of KalvexConfig";
}

// ---- Queries

const KalvexModule * KalvexConfig :: GetModuleBySystemNameAndModuleName(const String & systemName, const String & moduleName) const
{
   return systemName.HasChars() ? _externalModules.Get(systemName + "." + moduleName) : _modules.Get(moduleName);
}

const KalvexModule * KalvexConfig :: GetModuleByTXVLanID(int32 vlan) const
{
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++) if (iter.GetValue().GetTXVLanID() == vlan) return &iter.GetValue();
   return nullptr;
}

const KalvexModule * KalvexConfig :: GetModuleByTypeAndUnitID(uint32 moduleType, int32 unitID) const
{
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      if (((uint32) m.GetModuleType() == moduleType)&&(m.GetUnitID() == unitID)) return &m;
   }
   return nullptr;
}

const KalvexModule * KalvexConfig :: GetModuleForIOPoint(const KalvexIOPoint & point, const String & systemName, const String & defaultModuleName) const
{
   const String path = GetFullyQualifiedAVBChannelPath(systemName, defaultModuleName, point.GetChannel());
   if (!path.StartsWith(String(GetAVBChannelPathPrefix()) + ".")) return nullptr;
   String system, module;
   if ((ParseClauseFromFullyQualifiedAVBChannelPath(path, 3, system).IsError())||(system != systemName)) return nullptr;
   if (ParseClauseFromFullyQualifiedAVBChannelPath(path, 4, module).IsError()) return nullptr;
   return _modules.Get(module);
}

Queue<int32> KalvexConfig :: GetAllUnitIDsOfType(uint8 kind) const
{
   Queue<int32> ret;
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      if ((GetModuleClass((uint32) m.GetModuleType()) == kind)&&(m.GetUnitID() >= 0)&&(!ret.Contains(m.GetUnitID()))) (void) ret.AddTail(m.GetUnitID());
   }
   ret.Sort();
   return ret;
}

// A point that is an aux send without a processor or a channel is not yet
// assigned and counts as no category.
static bool IsUnassignedIOPoint(const KalvexIOPoint & p)
{
   return (p.GetIOType() == KALVEX_IO_TYPE_AUX)&&(p.GetProcessingLocation() == 0xFFFF)&&(p.GetChannel().IsEmpty());
}

static uint32 GetEffectiveIOCategory(const KalvexIOPoint & p)
{
   return IsUnassignedIOPoint(p) ? (uint32) KALVEX_IO_CATEGORY_NONE : KalvexIOPoint::GetIOCategoryForIOType(p.GetIOType());
}

uint32 KalvexConfig :: CountIOPointsReferencingModule(const String & moduleName, uint32 category) const
{
   uint32 count = 0;
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      if ((GetEffectiveIOCategory(p) == category)&&(p.GetEffectiveModuleName() == moduleName)) count++;
   }
   return count;
}

uint32 KalvexConfig :: CalculateMinimumRequiredProcessorCount(const uint32 * configuredProcessors, Queue<String> * explanations) const
{
   uint32 counts[5] = {0, 0, 0, 0, 0};  // by I/O type
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      if ((p.GetProcessingLocation() != 0xFFFF)&&(p.GetIOType() < 5)) counts[p.GetIOType()]++;
   }
   const struct {uint64 count; uint32 capacity; const char * label;} needs[] = {
      {counts[1],                              72,  "Input"},
      {(uint64) counts[2] + counts[3],         72,  "Output/Aux"},
      {(uint64) _numBuses + counts[3],         72,  "Bus/Aux"},
      {counts[4],                              576, "Listen"},
   };
   uint32 ret = 0;
   for (const auto & n : needs)
   {
      const uint32 need = (uint32) ((n.count + n.capacity - 1) / n.capacity);
      if ((configuredProcessors)&&(explanations)&&(*configuredProcessors < need))
      {
         (void) explanations->AddTail(FormatRecordText("Because %1 %2 I/O Points were specified, %3 active Processors %4 required for this system, but only %5 %6 configured!",
            {UnsignedText(n.count), n.label, UnsignedText(need), (need == 1) ? "is" : "are", UnsignedText(*configuredProcessors), (*configuredProcessors == 1) ? "is" : "are"}));
      }
      if (need > ret) ret = need;
   }
   return ret;
}

uint32 KalvexConfig :: GetNumVodoBasedModules() const
{
   uint32 count = 0;
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++) if ((iter.GetValue().GetModuleType() & 0xFF) == 1) count++;
   return count;
}

IPv4Settings KalvexConfig :: GetIPv4SettingsForModule(const String & moduleName, const String & systemIPText) const
{
   const IPv4Settings system(systemIPText);
   if ((system.IsDHCP())||(!system.GetAddress().IsIPv4())) return IPv4Settings();

   Queue<String> names;
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++) if ((iter.GetValue().GetModuleType() & 0xFF) == 1) (void) names.AddTail(iter.GetKey());
   names.Sort();
   const uint32 position = names.IndexOf(moduleName);
   if (position == 0xFFFFFFFF) return IPv4Settings();

   // Candidates differ from the system's address in the last octet only, lie
   // in its subnet (a /24 when no mask is given), and are neither the
   // network nor the broadcast address, nor an octet of 0 or 255, nor the
   // gateway; counting starts after the system's own address.
   const uint64 low     = system.GetAddress().GetLowBits();
   const uint32 own     = (uint32) low;
   const uint32 mask    = system.GetMask().IsIPv4() ? (uint32) system.GetMask().GetLowBits() : 0xFFFFFF00;
   const uint32 gateway = system.GetGateway().IsIPv4() ? (uint32) system.GetGateway().GetLowBits() : 0;
   uint32 found = 0;
   for (uint32 step = 1; step < 256; step++)
   {
      const uint32 octet = (own + step) & 0xFF;
      const uint32 candidate = (own & 0xFFFFFF00) | octet;
      if ((octet == 0)||(octet == 255)||(candidate == gateway)) continue;
      if (((candidate & mask) != (own & mask))||((candidate & ~mask) == 0)||((candidate & ~mask) == ~mask)) continue;
      if (found++ == position)
      {
         IPv4Settings ret = system;
         IPAddress address = system.GetAddress();
         address.SetBits((low & ~((uint64) 0xFFFFFFFF)) | candidate, system.GetAddress().GetHighBits());
         ret.SetAddress(address);
         ret.SetDHCP(false);
         return ret;
      }
   }
   return IPv4Settings();  // more processing modules than free addresses in the subnet
}

uint32 KalvexConfig :: CountMainInputChannelsOnVLan(int32 vlan) const
{
   uint32 n = 0;
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      if ((p.GetIOType() != KALVEX_IO_TYPE_INPUT)||((p.GetLogicalIndex() & 0x0F) != 0)) continue;
      String system, module;
      uint32 category, index;
      if ((ParseCanonicalAVBChannelName(p.GetChannel(), system, module, category, index).IsError())||(category != KALVEX_IO_CATEGORY_INPUT)) continue;
      const KalvexModule * m = GetModuleBySystemNameAndModuleName(system, module);
      if ((m)&&(m->GetTXVLanID() == vlan)) n++;
   }
   return n;
}

uint32 KalvexConfig :: GetVLANReceiverSizeForRXVLanID(int32 vlan, const Queue<int32> * rxVLanIDs) const
{
   const uint32 size = ((CountMainInputChannelsOnVLan(vlan) + 7) / 8) * 8;
   if ((size > 0)||(rxVLanIDs == nullptr)) return size;
   if (rxVLanIDs->IsEmpty()) return 0;

   uint32 free = 72, idle = 0;
   for (int32 i = (int32) rxVLanIDs->GetNumItems() - 1; i >= 0; i--)
   {
      const uint32 s = GetVLANReceiverSizeForRXVLanID((*rxVLanIDs)[i], nullptr);
      if (s == 0) idle++;
      else free = (s < free) ? (free - s) : 0;
   }
   if (idle == 0) return 0;  // no VLAN of the list is left to share the free channels
   const uint32 d = (idle < 8) ? idle : 9;
   return ((free / d + 4) / 8) * 8;
}

// ---- Playback/record units

// Adds (name) to (table)'s set of (unit), creating the set when needed.
static status_t AddTapeloftName(KalvexConfig::TapeloftNamesTable & table, int32 unit, const String & name)
{
   Hashtable<String, Void> * names = table.GetOrPut(unit);
   return names ? names->PutWithDefault(name) : B_ERROR;
}

status_t KalvexConfig :: GetTapeloftNamesByUnitID(TapeloftNamesTable * optPrimaries, TapeloftNamesTable * optBackups) const
{
   Hashtable<String, int32> primaryUnits;
   TapeloftNamesTable primaryNamesByUnit;
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      if ((p.GetIOType() != KALVEX_IO_TYPE_INPUT)||(p.GetProcessingLocation() == 0xFFFF)) continue;
      String system, moduleName;
      uint32 category, index;
      if ((ParseCanonicalAVBChannelName(p.GetChannel(), system, moduleName, category, index).IsError())||(system.HasChars())||(category != KALVEX_IO_CATEGORY_INPUT)) continue;
      const KalvexModule * m = _modules.Get(moduleName);
      if ((m == nullptr)||((uint32) m->GetModuleType() != MODULE_TYPE_KTL)||(m->GetUnitID() < 0)) continue;
      if ((AddTapeloftName(primaryNamesByUnit, m->GetUnitID(), m->GetName()).IsError())||(primaryUnits.Put(m->GetName(), m->GetUnitID()).IsError())) return B_ERROR;
   }

   if (optPrimaries)
   {
      for (HashtableIterator<int32, Hashtable<String, Void> > iter(primaryNamesByUnit); iter.HasData(); iter++)
      {
         if (iter.GetValue().IsEmpty()) continue;
         for (HashtableIterator<String, Void> n(iter.GetValue()); n.HasData(); n++) if (AddTapeloftName(*optPrimaries, iter.GetKey(), n.GetKey()).IsError()) return B_ERROR;
      }
   }
   if (optBackups)
   {
      for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++)
      {
         const KalvexModule & m = iter.GetValue();
         if (((uint32) m.GetModuleType() != MODULE_TYPE_KTL)||(primaryUnits.ContainsKey(m.GetName()))) continue;
         const int32 unit = FindUnitIDForBackupTapeloftModule(primaryUnits, primaryNamesByUnit, m);
         if ((unit >= 0)&&(AddTapeloftName(*optBackups, unit, m.GetName()).IsError())) return B_ERROR;
      }
   }
   return B_NO_ERROR;
}

int32 KalvexConfig :: FindUnitIDForBackupTapeloftModule(const Hashtable<String, int32> & primaryUnits, const TapeloftNamesTable & primaryNamesByUnit, const KalvexModule & module) const
{
   for (HashtableIterator<String, int32> iter(primaryUnits); iter.HasData(); iter++)
   {
      if (iter.GetValue() != module.GetUnitID()) continue;
      for (HashtableIterator<int32, Hashtable<String, Void> > u(primaryNamesByUnit); u.HasData(); u++) if (u.GetValue().ContainsKey(iter.GetKey())) return u.GetKey();
      return -1;
   }
   return -1;
}

// ---- Validation

String KalvexConfig :: GetConfigErrorText(uint32 maxErrors, bool doubleSpaced) const
{
   const char * separator = doubleSpaced ? "\n\n" : "\n";
   const uint32 count = _configErrors.GetNumItems();
   String ret;
   for (uint32 i = 0; (i < count)&&(i < maxErrors); i++) ret += String(separator) + _configErrors[i];
   if (maxErrors < count)
   {
      const uint32 left = count - maxErrors;
      ret += FormatRecordText("%1[and %2 other error%3; save a Status Report to see the full list]", {separator, UnsignedText(left), (left == 1) ? "" : "s"});
   }
   return ret;
}

// Adds one to (table)'s count for (key), keeping first-seen order; a count
// that cannot be stored is skipped.
template <class KeyType> static void Tally(Hashtable<KeyType, uint32> & table, const KeyType & key)
{
   uint32 * count = table.GetOrPut(key, (uint32) 0);
   if (count) (*count)++;
}

void KalvexConfig :: GenerateInternalConfigurationErrors()
{
   Queue<String> & errors = _configErrors;
   Hashtable<int32, uint32> vlanTally;
   Hashtable<uint16, uint32> portTally;
   Hashtable<uint32, uint32> roleTally;  // (role << 8) | category
   uint32 activeProcessors = 0;
   uint32 smallestMatrixType = 0xFFFFFFFF;

   // 1. Modules
   for (HashtableIterator<String, KalvexModule> iter(_modules); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      const uint32 type = (uint32) m.GetModuleType();
      const String & name = m.GetName();
      const String typeText = GetModuleTypeString(type, false);

      if ((ModuleSupportsUnitID(type, name))&&(!ModuleSupportsFloatingHotSpares(type))&&(m.GetUnitID() < 0))
         (void) errors.AddTail(FormatRecordText("The %1 named %2 doesn't have its Unit ID set!", {typeText, name}));

      switch(GetModuleClass(type))
      {
         case 9:
            if (m.GetUnitID() < 0) (void) errors.AddTail(FormatRecordText("The Unit ID of the %1 module named %2 has not been set!", {typeText, name}));
            else
            {
               for (HashtableIterator<String, KalvexModule> other(_modules); other.HasData(); other++)
               {
                  const KalvexModule & n = other.GetValue();
                  if ((&n == &m)||(GetModuleClass((uint32) n.GetModuleType()) != 9)||(n.GetUnitID() != m.GetUnitID())) continue;
                  if (n.GetRXVLanIDs() != m.GetRXVLanIDs())
                  {
                     (void) errors.AddTail(FormatRecordText("The RX VLAN IDs of the Tapeloft modules assigned to unit %1 do not match!", {GetModuleUnitIDString(type, name, m.GetUnitID())}));
                     break;
                  }
               }
            }
         break;

         case 8:
            if (type < smallestMatrixType) smallestMatrixType = type;
         break;

         case 7:
            if (m.GetUnitID() != GetStandbyUnitIDForModuleType(type)) activeProcessors++;
         break;

         default:
         break;
      }

      if (ModuleTypeCommunicatesOverAVB(type))
      {
         if ((m.GetTXVLanID() < 2)||(m.GetTXVLanID() > 255)) (void) errors.AddTail(FormatRecordText("The TX VLAN of the %1 module named %2 is not set to a valid VLAN ID!", {typeText, name}));
         else Tally(vlanTally, m.GetTXVLanID());

         if (m.GetAVBPortLocation() == 0xFFFF) (void) errors.AddTail(FormatRecordText("The Lattix Port of the %1 module named %2 is not set to a valid location!", {typeText, name}));
         else Tally(portTally, m.GetAVBPortLocation());

         const bool noRXVLan = m.GetRXVLanIDsString().IsEmpty();
         if (((type & 0xFF) == 6)&&(noRXVLan)) (void) errors.AddTail(FormatRecordText("The KGP Module named %1 doesn't have an RX VLAN assigned!", {name}));
         if ((GetModuleClass(type) == 10)&&(noRXVLan)) (void) errors.AddTail(FormatRecordText("The KAX Module named %1 doesn't have an RX VLAN assigned!", {name}));
      }
   }

   // 2. External modules
   for (HashtableIterator<String, KalvexModule> iter(_externalModules); iter.HasData(); iter++)
   {
      const KalvexModule & e = iter.GetValue();
      const uint32 type = (uint32) e.GetModuleType();
      if (!ModuleTypeCommunicatesOverAVB(type)) continue;
      const String typeText = GetModuleTypeString(type, false);

      if ((e.GetTXVLanID() < 2)||(e.GetTXVLanID() > 255))
      {
         const uint32 n = CountIOPointsReferencingModule(e.GetName(), KALVEX_IO_CATEGORY_INPUT);
         if (n > 0) (void) errors.AddTail(FormatRecordText("The TX VLAN of the external %1 module named %2 is not set to a valid VLAN ID, even though %3 Input I/O Points are associated with it!", {typeText, e.GetName(), UnsignedText(n)}));
      }
      else Tally(vlanTally, e.GetTXVLanID());

      const Queue<int32> & rx = e.GetRXVLanIDs();
      if ((rx.HasItems())&&(rx[0] >= 2)&&(rx[0] <= 255)) continue;
      const uint32 n = CountIOPointsReferencingModule(e.GetName(), KALVEX_IO_CATEGORY_OUTPUT);
      if (n > 0) (void) errors.AddTail(FormatRecordText("The RX VLAN of the external %1 module named %2 is not set to a valid VLAN ID, even though %3 Output I/O Points are associated with it!", {typeText, e.GetName(), UnsignedText(n)}));
   }

   // 3. and 4. Shared VLANs and ports
   for (HashtableIterator<int32, uint32> iter(vlanTally); iter.HasData(); iter++)
      if (iter.GetValue() >= 2) (void) errors.AddTail(FormatRecordText("VLAN #%1 is being transmitted to by more than one Kalvex module!", {GetModuleTXVLanIDString(iter.GetKey(), true)}));
   for (HashtableIterator<uint16, uint32> iter(portTally); iter.HasData(); iter++)
      if (iter.GetValue() >= 2) (void) errors.AddTail(FormatRecordText("Lattix Ethernet Port Location %1 is being used by more than one Kalvex module!", {GetModuleAVBPortLocationString(iter.GetKey())}));

   // 5. I/O points
   bool hasInput = false, hasOutput = false;
   uint32 numListen = 0, numAux = 0;
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      const bool unassigned = IsUnassignedIOPoint(p);
      const uint32 category = GetEffectiveIOCategory(p);
      if (!unassigned)
      {
         if (category == KALVEX_IO_CATEGORY_INPUT)  hasInput  = true;
         if (category == KALVEX_IO_CATEGORY_OUTPUT) hasOutput = true;
      }
      if (p.GetIOType() == KALVEX_IO_TYPE_LISTEN) numListen++;
      if (p.GetIOType() == KALVEX_IO_TYPE_AUX)    numAux++;
      if (p.GetProcessingLocation() != 0xFFFF) Tally(roleTally, (uint32) (((p.GetProcessingLocation() >> 8) << 8) | category));

      String system, module;
      uint32 parsedCategory, index;
      if ((ParseCanonicalAVBChannelName(p.GetChannel(), system, module, parsedCategory, index).IsOK())&&(parsedCategory != category))
      {
         (void) errors.AddTail(FormatRecordText("I/O Location [%1] specifies an %2 channel, but the I/O Point's I/O Type is %3!",
            {p.GetChannel(), KalvexIOPoint::GetIOCategoryString(parsedCategory), KalvexIOPoint::GetIOTypeString(p.GetIOType(), p.GetSide(), false)}));
      }
      if (!unassigned)
      {
         const String effective = p.GetEffectiveModuleName();
         const bool present = (effective.IndexOf('.') >= 0) ? _externalModules.ContainsKey(effective) : _modules.ContainsKey(effective);
         if (!present) (void) errors.AddTail(FormatRecordText("I/O Point Location [%1] specifies a Module [%2] that is not present in the Config!", {p.GetChannel(), effective}));
      }
   }

   // 6. to 8.
   if (!hasInput)  (void) errors.AddTail("No Input I/O Points are configured!");
   if (!hasOutput) (void) errors.AddTail("No Output I/O Points are configured!");
   if (numListen > 4) (void) errors.AddTail(FormatRecordText("%1 PAFLs are configured, but no more than %2 are allowed at one time!", {UnsignedText(numListen), "4"}));
   for (HashtableIterator<uint32, uint32> iter(roleTally); iter.HasData(); iter++)
   {
      if (iter.GetValue() <= 72) continue;
      (void) errors.AddTail(FormatRecordText("There are more than %1 %2 I/O Points associated with Processing Role #%3.",
         {"72", ((iter.GetKey() & 0xFF) == KALVEX_IO_CATEGORY_INPUT) ? "Input" : "Output", UnsignedText(iter.GetKey() >> 8)}));
   }

   // 9. Zoru dirodo
   const uint32 required = CalculateMinimumRequiredProcessorCount(&activeProcessors, &errors);
   if (required >= 2)
   {
      if (smallestMatrixType == 0xFFFFFFFF) (void) errors.AddTail("This config requires a Zoru Dirodo module, but no Zoru Dirodo module has been specified!");
      else
      {
         const uint64 a = numAux, b = _numBuses;
         const uint64 needed = (a + b + 143) / 144;
         if ((uint64) smallestMatrixType < (needed << 24) + 2049)
         {
            String phrase;
            if (b == 1) phrase = "1 bus";
            else if (b > 1) phrase = UnsignedText(b) + " buses";
            if (a != 0)
            {
               if (b != 0) phrase += " and ";
               phrase += (a == 1) ? String("1 aux send") : (UnsignedText(a) + " aux sends");
            }
            (void) errors.AddTail(FormatRecordText("This config specifies %1, which would require more matrix mixing than a %2 can provide.  You will need to reduce the number of buses and/or aux sends so that together they number no more than %3.",
               {phrase, GetModuleTypeString(smallestMatrixType, false), UnsignedText((uint64) (smallestMatrixType >> 24) * 144)}));
         }
      }
   }

   // 10. The processing map must build strictly from this configuration.
   KalvexProcessingMap map;
   if (map.SetFromConfig(*this, true).IsError()) (void) errors.AddTail("There was an error creating a Processing Map based on the Mixer Configuration.");
}

} // namespace vexa
