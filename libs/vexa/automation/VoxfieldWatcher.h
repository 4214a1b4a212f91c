#ifndef VEXA_AUTOMATION_VOXFIELDWATCHER_H
#define VEXA_AUTOMATION_VOXFIELDWATCHER_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Point.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/db/VexaVoxfield.h"

namespace vexa {

class RefCountableVoxfieldWatcher;

// Shared watchers keyed by map ID (owned by whoever hands the table to the holders).
typedef tessel::Hashtable<tessel::uint32, tessel::Ref<RefCountableVoxfieldWatcher> > VoxfieldWatcherTable;

// Told when the map it follows has changed and every cached lookup is gone.
class IVoxfieldChangeWatcher
{
public:
   IVoxfieldChangeWatcher() {/* empty */}
   virtual ~IVoxfieldChangeWatcher() {/* empty */}

   virtual void VoxfieldContentsChanged() = 0;
};

// A live copy of one spatial map of the project database (its nodes, the
// links of its Virtual and Derived nodes, and its trisets), mirrored from
// the automation gateway, with the position queries of spatial buses: which
// triset holds a position, and the linear gain of each output for a source
// placed there. Derived data (node counts, link metadata, per-bus caches) is
// rebuilt at most once per update batch; the holders are told once per
// batch in which the map changed.
//
// Copies made with CopyVoxfieldContentsFrom() share their record objects
// until one side receives an update for a shared record: that side then
// stores a record of its own, so a copy never changes through its source.
//
// Used on the thread that delivers the gateway's callbacks; no locks.
class VoxfieldWatcher : public IAutomationSubscriber
{
public:
   // The links of one Virtual or Derived node, in the links table's order.
   struct LinkMetaData
   {
      LinkMetaData() : _totalWeight(0.0f) {/* empty */}

      float _totalWeight;
      tessel::Queue<tessel::int32> _linkIDs;
   };

   // Which triset holds a position, with the per-mille weights of its
   // vertices A, B, C (-1 each, ID -1 and "none" when no triset does).
   struct TrisetNameLookupResult
   {
      TrisetNameLookupResult() : _name("none"), _trisetID(-1) {_weights[0] = _weights[1] = _weights[2] = -1.0f;}

      tessel::Point _position;
      tessel::String _name;
      tessel::int32 _trisetID;
      float _weights[3];
   };

   // One bus's matrix row: linear gains per output index, aux sends apart.
   struct LookupResult
   {
      LookupResult() : _divergence(0.0f), _trisetID(-1) {_weights[0] = _weights[1] = _weights[2] = -1.0f;}

      tessel::Point _position;
      float _divergence;
      float _weights[3];
      tessel::int32 _trisetID;
      tessel::Hashtable<tessel::int16, float> _auxGains;
      tessel::Hashtable<tessel::int16, float> _outputGains;
   };

   typedef tessel::Hashtable<tessel::int32, tessel::Ref<VexaSpaceNode> > NodeTable;
   typedef tessel::Hashtable<tessel::int32, tessel::Ref<VexaTriset> > TrisetTable;
   typedef tessel::Hashtable<tessel::uint64, tessel::Ref<VexaSpaceLink> > LinkTable;

   // Subscribes the map's nodes, links and trisets on (optGateway), or on the
   // do-nothing gateway when it is null.
   VoxfieldWatcher(tessel::uint32 voxfieldID, IAutomationUpdateGateway * optGateway);
   virtual ~VoxfieldWatcher();

   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) override;
   virtual void AutomationUpdateBatchEnding() override;
   virtual void AutomationGatewayConnectionStateChanged() override;

   // Recounts nodes, rebuilds link metadata and, when the map changed,
   // empties the caches and tells the holders.
   void EnsureMetaDataUpdated() const;

   // Gives this watcher the other's map contents (see the class comment).
   tessel::status_t CopyVoxfieldContentsFrom(const VoxfieldWatcher & other);

   tessel::uint32 CalculateChecksum() const;
   void PrintToStream() const;

   tessel::uint32 GetVoxfieldID() const {return _voxfieldID;}

   // True once an update batch has ended since construction or since the
   // last connection change; lookups before that see no map.
   bool IsContentsValid() const {return _contentsValid;}

   const NodeTable & GetNodes() const {return _nodes;}
   const TrisetTable & GetTrisets() const {return _trisets;}
   const LinkTable & GetLinks() const {return _links;}

   // The number of nodes of (type) 0 to 4, as of the last metadata update.
   tessel::uint32 GetNodeTypeCount(tessel::uint32 type) const {return (type < 5) ? _nodeTypeCounts[type] : 0;}

   // The link metadata of a Virtual or Derived node, or null.
   const LinkMetaData * GetVirtualLinkMetaData(tessel::int32 nodeID) const {return _virtualLinkMetaData.Get(nodeID);}
   const LinkMetaData * GetDerivedLinkMetaData(tessel::int32 nodeID) const {return _derivedLinkMetaData.Get(nodeID);}

   // Registration of the holders told about changes, in registration order.
   tessel::status_t AddChangeWatcher(IVoxfieldChangeWatcher * w) {return _changeWatchers.PutWithDefault(w);}
   tessel::status_t RemoveChangeWatcher(IVoxfieldChangeWatcher * w) {return _changeWatchers.Remove(w);}
   bool HasChangeWatchers() const {return _changeWatchers.HasItems();}

   // ---- Position queries

   // Whether (triset) contains (position); when it does and (optWeights) is
   // given, the per-mille weights of its vertices A, B, C go there (never
   // negative).
   bool TrisetContainsPoint(const VexaTriset & triset, const tessel::Point & position, float * optWeights) const;

   // The bus's cached lookup for (position), trying triset (hintID) first;
   // null only when it cannot be cached. Good until the next lookup or change.
   const TrisetNameLookupResult * GetTrisetNameLookupResult(const tessel::Point & position, tessel::int16 bus, tessel::int32 hintID) const;

   // The name of the triset holding (position) ("none" for none, "default"
   // for an unnamed one); (trisetID) is the hint on entry, the found ID after.
   const tessel::String & GetTrisetNameForPosition(const tessel::Point & position, tessel::int16 bus, tessel::int32 & trisetID) const;

   // The linear gain (0 to 1) from a bus at (position) with (divergence) to
   // output (output) of (category) (Aux, or any other for outputs).
   float GetMatrixLinearValueForPosition(const tessel::Point & position, float divergence, tessel::int16 category, tessel::int16 bus, tessel::int16 output, tessel::int32 & trisetID) const;

   // Fills the gain tables of a row whose position, divergence, weights and
   // triset ID are set. Divergence is taken within 0..1; every gain is a
   // finite number within 0..1.
   void CalculateMatrixRow(LookupResult & row) const;

private:
   VoxfieldWatcher(const VoxfieldWatcher &) = delete;
   VoxfieldWatcher & operator=(const VoxfieldWatcher &) = delete;

   void Subscribe();
   template <class RecordType, class KeyType> tessel::status_t UpdateTable(tessel::Hashtable<KeyType, tessel::Ref<RecordType> > & table, const KeyType & key, const tessel::MessageRef & optArchive, bool & retChanged);
   void AddPower(tessel::int32 nodeID, float power) const;

   const tessel::uint32 _voxfieldID;
   bool _contentsValid;
   mutable bool _resultsDirty;
   mutable bool _nodeCountsDirty;
   mutable bool _linkMetaDataDirty;
   NodeTable _nodes;
   TrisetTable _trisets;
   LinkTable _links;
   mutable tessel::uint32 _nodeTypeCounts[5];
   mutable tessel::Hashtable<tessel::int32, LinkMetaData> _virtualLinkMetaData;
   mutable tessel::Hashtable<tessel::int32, LinkMetaData> _derivedLinkMetaData;
   mutable tessel::Hashtable<tessel::int16, LookupResult> _matrixRowCache;
   mutable tessel::Hashtable<tessel::int16, TrisetNameLookupResult> _trisetNameCache;
   mutable tessel::Hashtable<tessel::int32, float> _nodePowers;
   tessel::Hashtable<IVoxfieldChangeWatcher *, tessel::Void> _changeWatchers;
};

// A watcher shared through tessel::Ref by the holders of one table.
class RefCountableVoxfieldWatcher : public tessel::RefCountable, public VoxfieldWatcher
{
public:
   RefCountableVoxfieldWatcher(tessel::uint32 voxfieldID, IAutomationUpdateGateway * optGateway) : VoxfieldWatcher(voxfieldID, optGateway) {/* empty */}
};

// Binds one user (a record that needs a spatial bus's triset or gains) to
// the watcher of a map ID. Holders given the same table share one watcher
// per map; the last holder to leave a map removes its watcher from the table.
// Users derive from it and implement VoxfieldContentsChanged().
class VoxfieldWatcherHolder : public IAutomationSubscriber, public IVoxfieldChangeWatcher
{
public:
   VoxfieldWatcherHolder(IAutomationUpdateGateway * optGateway = nullptr, VoxfieldWatcherTable * optSharedWatchers = nullptr);
   virtual ~VoxfieldWatcherHolder();

   // Keeps the held watcher; moves the registration to (optGateway).
   void Init(IAutomationUpdateGateway * optGateway, VoxfieldWatcherTable * optSharedWatchers);

   // Follows map (newID); any negative ID means no map.
   void SetVoxfieldID(tessel::int32 newID);

   // No map, and no gateway.
   void Reset();

   // "none" (triset ID unchanged) without a watcher.
   const tessel::String & GetTrisetNameForPosition(const tessel::Point & position, tessel::int16 bus, tessel::int32 & trisetID) const;

   const tessel::Ref<RefCountableVoxfieldWatcher> & GetWatcher() const {return _watcher;}

   // The map followed, or -1.
   tessel::int32 GetVoxfieldID() const {return _watcher.GetObjectPointer() ? static_cast<tessel::int32>(_watcher->GetVoxfieldID()) : -1;}

private:
   VoxfieldWatcherHolder(const VoxfieldWatcherHolder &) = delete;
   VoxfieldWatcherHolder & operator=(const VoxfieldWatcherHolder &) = delete;

   tessel::Ref<RefCountableVoxfieldWatcher> _watcher;
   VoxfieldWatcherTable * _sharedWatchers;
};

} // namespace vexa

#endif
