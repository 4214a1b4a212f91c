#ifndef VEXA_DB_CONFIG_KALVEXCONFIG_H
#define VEXA_DB_CONFIG_KALVEXCONFIG_H

// The whole configuration of one installed system as one record: its
// modules, the modules of other systems it exchanges audio with, its I/O
// points, the mixer sizes, the IP settings, the AVB option bits, the problems
// validation found and up to three saved daemon states. Its archive is the
// one stored and exchanged form of a system configuration.
//
// The three tables keep insertion order, which is the order of the archive
// and of the text form; a second entry under a key replaces the value in
// place.

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/db/config/IPv4Settings.h"
#include "vexa/db/config/KalvexIOPoint.h"
#include "vexa/db/config/KalvexModule.h"

namespace vexa {

class KalvexConfig : public VexaDBObject
{
public:
   enum {NUM_DAEMON_STATE_SLOTS = 3};

   KalvexConfig() : _numCueListPlayers(0), _numBuses(0), _numAssigns(0), _numVGroups(0), _serialNumber(0), _avbBits(0) {/* empty */}

   // Empties everything but the base record fields.
   void Reset();

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // As SetFromArchiveEx(archive, false): the saved daemon states end up cleared.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override {return SetFromArchiveEx(archive, false);}
   virtual tessel::status_t SetFromArchiveEx(const tessel::Message & archive, bool loadDaemonStates);
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_CONFIG;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "KalvexConfig";}

   // ---- Tables and fields
   const tessel::Hashtable<tessel::String, KalvexModule> & GetModules() const {return _modules;}
   tessel::Hashtable<tessel::String, KalvexModule> & GetModules() {return _modules;}
   const tessel::Hashtable<tessel::int32, KalvexIOPoint> & GetIOPoints() const {return _ioPoints;}
   tessel::Hashtable<tessel::int32, KalvexIOPoint> & GetIOPoints() {return _ioPoints;}
   const tessel::Hashtable<tessel::String, KalvexModule> & GetExternalModules() const {return _externalModules;}
   tessel::Hashtable<tessel::String, KalvexModule> & GetExternalModules() {return _externalModules;}

   // Puts (module) under its name; an external one under its "system.module" name.
   tessel::status_t PutModule(const KalvexModule & module) {return _modules.Put(module.GetName(), module);}
   tessel::status_t PutExternalModule(const KalvexModule & module) {return _externalModules.Put(module.GetName(), module);}
   // Puts (point) under its key, (I/O type << 20) | logical index.
   tessel::status_t PutIOPoint(const KalvexIOPoint & point) {return _ioPoints.Put(GetIOPointKey(point), point);}
   static tessel::int32 GetIOPointKey(const KalvexIOPoint & point) {return (tessel::int32) ((point.GetIOType() << 20) | (tessel::uint32) point.GetLogicalIndex());}

   tessel::uint32 GetNumCueListPlayers() const {return _numCueListPlayers;}
   void SetNumCueListPlayers(tessel::uint32 n) {_numCueListPlayers = n;}
   tessel::uint32 GetNumBuses() const {return _numBuses;}
   void SetNumBuses(tessel::uint32 n) {_numBuses = n;}
   tessel::uint32 GetNumAssigns() const {return _numAssigns;}
   void SetNumAssigns(tessel::uint32 n) {_numAssigns = n;}
   tessel::uint32 GetNumVGroups() const {return _numVGroups;}
   void SetNumVGroups(tessel::uint32 n) {_numVGroups = n;}
   const tessel::String & GetSystemIP() const {return _systemIP;}
   void SetSystemIP(const tessel::String & ip) {_systemIP = ip;}
   tessel::uint64 GetSerialNumber() const {return _serialNumber;}
   void SetSerialNumber(tessel::uint64 sn) {_serialNumber = sn;}
   tessel::uint32 GetAVBBits() const {return _avbBits;}
   void SetAVBBits(tessel::uint32 bits) {_avbBits = bits;}

   // Slot 0 the control-point state, 1 the mixer state, 2 the control-surface daemon's state.
   const tessel::MessageRef & GetDaemonState(tessel::uint32 slot) const {return _daemonStates[slot];}
   void SetDaemonState(tessel::uint32 slot, const tessel::MessageRef & state) {_daemonStates[slot] = state;}

   const tessel::Queue<tessel::String> & GetConfigErrors() const {return _configErrors;}
   tessel::Queue<tessel::String> & GetConfigErrors() {return _configErrors;}

   // ---- Queries

   // With a system name the external module "system.module", else the module of that name.
   const KalvexModule * GetModuleBySystemNameAndModuleName(const tessel::String & systemName, const tessel::String & moduleName) const;

   // The first module, in table order, transmitting on (vlan).
   const KalvexModule * GetModuleByTXVLanID(tessel::int32 vlan) const;

   // The first module, in table order, of exactly that type and unit ID.
   const KalvexModule * GetModuleByTypeAndUnitID(tessel::uint32 moduleType, tessel::int32 unitID) const;

   // The module of this system that (point)'s channel lies on: a channel name
   // without a module part belongs to (defaultModuleName); a channel of
   // another system gives null.
   const KalvexModule * GetModuleForIOPoint(const KalvexIOPoint & point, const tessel::String & systemName, const tessel::String & defaultModuleName) const;

   // The unit IDs (0 or more) of the modules of class (kind), ascending, each once.
   tessel::Queue<tessel::int32> GetAllUnitIDsOfType(tessel::uint8 kind) const;

   // The points of I/O category (category) whose effective module name is (moduleName).
   tessel::uint32 CountIOPointsReferencingModule(const tessel::String & moduleName, tessel::uint32 category) const;

   // The processors the points with a processing location need; when both
   // pointers are given, one explanation per need above (*configuredProcessors).
   tessel::uint32 CalculateMinimumRequiredProcessorCount(const tessel::uint32 * configuredProcessors, tessel::Queue<tessel::String> * explanations) const;

   // The modules whose type has card type 1 in slot 1 (the processing modules).
   tessel::uint32 GetNumVodoBasedModules() const;

   // The settings of processing module (moduleName): the system's settings
   // with the next free host address of the system's subnet, counted in the
   // byte order of the processing modules' names. The network and broadcast
   // addresses, the system's own address and the gateway are never handed
   // out. Invalid settings for DHCP, a system text without an address, a
   // name that is no processing module, or a subnet too small.
   IPv4Settings GetIPv4SettingsForModule(const tessel::String & moduleName, const tessel::String & systemIPText) const;

   // The channels a receiver of (vlan) must take: its main input channels,
   // rounded up to 8; for a VLAN with none and a list, a share of the 72
   // channels the list's other VLANs leave; 0 when nothing can be shared.
   tessel::uint32 GetVLANReceiverSizeForRXVLanID(tessel::int32 vlan, const tessel::Queue<tessel::int32> * rxVLanIDs) const;

   // ---- Index-mapping configuration

   // The mixer's index configuration derived from this one: the indices of
   // the enabled I/O points, buses, aux sends, playback/record units and
   // decks, room-acoustics processors, general-purpose I/O and the fixed
   // families. Null when anything cannot be allocated.
   ConfigRef CreateExternalConfig() const;

   // ---- Playback/record units

   // Module names by unit ID.
   typedef tessel::Hashtable<tessel::int32, tessel::Hashtable<tessel::String, tessel::Void> > TapeloftNamesTable;

   // Adds, per unit, the names of the playback/record modules whose inputs
   // reach the mixer through Input points with a processor (the primaries)
   // and of those sharing a primary's unit without such points (the
   // backups). Either pointer may be null; both may name one table. An error
   // when a table entry cannot be stored; what was added stays.
   tessel::status_t GetTapeloftNamesByUnitID(TapeloftNamesTable * optPrimaries, TapeloftNamesTable * optBackups) const;

   // The unit (module) backs up: the unit of the primaries sharing its unit ID, or -1.
   tessel::int32 FindUnitIDForBackupTapeloftModule(const tessel::Hashtable<tessel::String, tessel::int32> & primaryUnits, const TapeloftNamesTable & primaryNamesByUnit, const KalvexModule & module) const;

   // ---- Validation

   // Appends one message per problem found to the error list.
   void GenerateInternalConfigurationErrors();

   // The first (maxErrors) messages, each behind a separator ("\n\n" when
   // (doubleSpaced), else "\n"), and a tail naming how many were left out.
   tessel::String GetConfigErrorText(tessel::uint32 maxErrors, bool doubleSpaced) const;

private:
   tessel::uint32 CountMainInputChannelsOnVLan(tessel::int32 vlan) const;

   tessel::Hashtable<tessel::String, KalvexModule> _modules;
   tessel::Hashtable<tessel::int32, KalvexIOPoint> _ioPoints;
   tessel::Hashtable<tessel::String, KalvexModule> _externalModules;
   tessel::uint32 _numCueListPlayers;
   tessel::uint32 _numBuses;
   tessel::uint32 _numAssigns;
   tessel::uint32 _numVGroups;
   tessel::String _systemIP;
   tessel::uint64 _serialNumber;
   tessel::uint32 _avbBits;
   tessel::MessageRef _daemonStates[NUM_DAEMON_STATE_SLOTS];
   tessel::Queue<tessel::String> _configErrors;
};

typedef tessel::Ref<KalvexConfig> KalvexConfigRef;
typedef tessel::ConstRef<KalvexConfig> ConstKalvexConfigRef;

} // namespace vexa

#endif
