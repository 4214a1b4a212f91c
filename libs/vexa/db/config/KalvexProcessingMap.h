#ifndef VEXA_DB_CONFIG_KALVEXPROCESSINGMAP_H
#define VEXA_DB_CONFIG_KALVEXPROCESSINGMAP_H

// Where every channel of a configuration is processed: the core processor
// and slot of each input, output, aux, listen and bus channel, the order of
// each category along the processors' internal matrix, the VLAN streams each
// core processor and I/O module receives, and which input channel arrives in
// which input slot of each playback and room-acoustics unit.
//
// Built in strict mode every channel must land on the processor and slot its
// I/O point asks for, and a processor that would need more than 8 receivers
// or 72 slots fails the build: a wrong map would be a silent show. In
// lenient mode channels are placed one after another and such problems are
// only logged. A map is a plain value owned by one thread.

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/db/config/KalvexAVBMediaMap.h"
#include "vexa/db/config/KalvexConfig.h"
#include "vexa/db/config/KalvexProcessingMapOrder.h"

namespace vexa {

// Where one channel lives: the unit ID of its core processor, the role type
// (0 for every location the map makes), the slot, and for an aux and the bus
// serving it the other channel.
struct ProcessingLocation
{
   tessel::int32 role;
   tessel::int32 roleType;
   tessel::int32 index;
   CategoryAndIndex counterpart;

   ProcessingLocation() : role(-1), roleType(-1), index(-1) {/* empty */}
   ProcessingLocation(tessel::int32 r, tessel::int32 rt, tessel::int32 i) : role(r), roleType(rt), index(i) {/* empty */}

   // "Role=0 RoleType=0 Index=17", then " (counterpart: ...)" when there is one.
   tessel::String ToString() const;
};

// One receiver of a VLAN stream: the VLAN, the first slot of the block it fills and its channel count.
struct VLanReceiverSettings
{
   tessel::int32 vlanID;
   tessel::uint32 firstSlot;
   tessel::uint32 numChannels;

   VLanReceiverSettings() : vlanID(0), firstSlot(0), numChannels(0) {/* empty */}
   VLanReceiverSettings(tessel::int32 v, tessel::uint32 f, tessel::uint32 n) : vlanID(v), firstSlot(f), numChannels(n) {/* empty */}

   bool operator==(const VLanReceiverSettings & rhs) const {return (vlanID == rhs.vlanID)&&(firstSlot == rhs.firstSlot)&&(numChannels == rhs.numChannels);}

   // ",  VLAN,first,count"; the VLAN remapped through (vlanRemap) when it
   // holds it, plus 256 for the failover network.
   tessel::String ToString(bool failover, const tessel::Hashtable<tessel::uint32, tessel::uint32> * vlanRemap) const;
};

struct RoleAndRoleType
{
   tessel::int32 role;
   tessel::int32 roleType;
};

// The receiver count, then each receiver's text ("2,  10,0,16,  11,16,8").
tessel::String VLanReceiverSettingsToString(const tessel::Queue<VLanReceiverSettings> * receivers, bool failover, const tessel::Hashtable<tessel::uint32, tessel::uint32> * vlanRemap);
// As above with one failover flag per receiver.
tessel::String VLanReceiverSettingsToString(const tessel::Queue<VLanReceiverSettings> * receivers, const bool * failover, const tessel::Hashtable<tessel::uint32, tessel::uint32> * vlanRemap);

class KalvexProcessingMap
{
public:
   typedef tessel::Hashtable<CategoryAndIndex, const KalvexIOPoint *> GeneratedPoints;
   typedef tessel::Hashtable<const KalvexIOPoint *, tessel::uint16> Placements;

   KalvexProcessingMap() : _logProblems(true) {/* empty */}
   virtual ~KalvexProcessingMap() {/* empty */}

   // Empties every table.
   void Reset();

   // Builds the map from the configuration's index configuration; "Error"
   // (map untouched) when that cannot be made.
   tessel::status_t SetFromConfig(const KalvexConfig & kalvexConfig, bool strict);

   // Builds the whole map. "Error" on any failure; the tables then hold what was filled.
   tessel::status_t SetFromConfig(const Config & config, const KalvexConfig & kalvexConfig, bool strict);

   const tessel::Hashtable<CategoryAndIndex, ProcessingLocation> & GetChannelLocations() const {return _channelLocations;}
   const tessel::Hashtable<tessel::int16, tessel::Queue<CategoryAndIndex> > & GetInternalMatrixAxes() const {return _internalMatrixAxes;}
   const tessel::Hashtable<tessel::int32, tessel::Queue<VLanReceiverSettings> > & GetKCUVLanReceivers() const {return _kcuVLanReceivers;}
   const tessel::Hashtable<tessel::String, tessel::Queue<VLanReceiverSettings> > & GetIOModuleVLanReceivers() const {return _ioModuleVLanReceivers;}
   const tessel::Hashtable<tessel::uint32, tessel::Hashtable<tessel::int16, tessel::int16> > & GetRXUnitInputs() const {return _rxUnitInputs;}

   // The AVB connections, filled only while the debug flag "enable_avb" is set.
   const KalvexAVBMediaMap & GetAVBMediaMap() const {return _avbMediaMap;}

   // ---- Receivers

   // Notes one output channel on receiver (receiverIndex) (0 to 2) of the module.
   void AddIOModuleReceiverRecord(const tessel::String & moduleName, tessel::int32 vlanID, tessel::int32 firstSlot, tessel::uint32 receiverIndex, const tessel::String & ioPointName);

   // Gives a module without receivers the communications-only receiver {vlanID, 0, 0}.
   tessel::status_t AddLonelyIOReceiverIfNecessary(const KalvexModule & module, tessel::int32 vlanID);

   // The first core processor that receives (vlanID), or null.
   const KalvexModule * GetFirstKCUThatListensTo(const KalvexConfig & config, tessel::int32 vlanID) const;

   // True when the module has a receiver of (vlanID).
   bool DoesKCUTXVLanSendToIOModule(tessel::uint32 vlanID, const tessel::String & moduleName) const;

   // True when the module exchanges audio with the core processor of (unitID), or of one of (optUnitIDs).
   bool ShouldModuleUseFailoverVLans(const tessel::String & moduleName, const KalvexConfig & config, tessel::int32 unitID, const tessel::Hashtable<tessel::int32, tessel::Void> * optUnitIDs) const;

   // Fills the input table of the playback or room-acoustics unit (module).
   tessel::status_t AddRXUnitInputs(tessel::int16 unitCategory, const KalvexConfig & config, const tessel::Queue<const KalvexIOPoint *> & points, const KalvexModule & module);

   // ---- Channel locations and axes

   tessel::status_t SetFromConfigAux(const Config & config, const KalvexConfig & kalvexConfig, tessel::int16 category, tessel::uint32 slotsPerRole, bool strict, const Placements * placements);
   tessel::status_t GeneratePointsForCategory(tessel::int16 category, const Config & config, const KalvexConfig & kalvexConfig, GeneratedPoints & points);
   tessel::status_t FlushGeneratedPoints(tessel::int32 & role, tessel::uint32 & slotsLeft, tessel::uint32 slotsPerRole, tessel::int16 axisCategory, GeneratedPoints & points, bool usePlacements, const Placements * placements, const KalvexConfig & kalvexConfig);
   tessel::status_t AddEntry(tessel::int32 roleType, tessel::int32 & role, tessel::uint32 & slotsLeft, tessel::uint32 slotsPerRole, tessel::int16 axisCategory, const CategoryAndIndex & channel, tessel::int32 slot);
   tessel::status_t AddAxisEntry(tessel::int16 axisCategory, const CategoryAndIndex & channel);

   // Appends the channels of the category's axis that live on (role).
   tessel::status_t GetOrbelIndicesForCategory(const RoleAndRoleType & role, tessel::int16 category, tessel::Queue<CategoryAndIndex> & channels) const;

   // The printed form of the map, as PrintToStream() writes it.
   tessel::String GetPrintText() const;
   void PrintToStream() const;

private:
   tessel::status_t PlaceProcessor(const KalvexConfig & config, const KalvexModule & processor, bool strict, tessel::Hashtable<tessel::String, tessel::int32> & pendingLinks, tessel::Hashtable<tessel::int32, tessel::int32> & processorTX, Placements & placements);
   void SetUpCommunicationsOnlyLinks(const KalvexConfig & config, const tessel::Hashtable<tessel::String, tessel::int32> & pendingLinks, const tessel::Hashtable<tessel::int32, tessel::int32> & processorTX);
   void AddDefaultReceivers(const KalvexConfig & config);
   tessel::status_t AddAllRXUnitInputs(const KalvexConfig & config);
   tessel::status_t FillAVBMediaMap(const KalvexConfig & config, bool strict);

   tessel::Hashtable<CategoryAndIndex, ProcessingLocation> _channelLocations;
   tessel::Hashtable<tessel::int16, tessel::Queue<CategoryAndIndex> > _internalMatrixAxes;
   KalvexAVBMediaMap _avbMediaMap;
   tessel::Hashtable<tessel::int32, tessel::Queue<VLanReceiverSettings> > _kcuVLanReceivers;
   tessel::Hashtable<tessel::String, tessel::Queue<VLanReceiverSettings> > _ioModuleVLanReceivers;
   bool _logProblems;
   tessel::Hashtable<tessel::uint32, tessel::Hashtable<tessel::int16, tessel::int16> > _rxUnitInputs;
};

} // namespace vexa

#endif
