#ifndef VEXA_AUTOMATION_TRAJECTORYWATCHER_H
#define VEXA_AUTOMATION_TRAJECTORYWATCHER_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Point.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/db/VexaTrajectory.h"

namespace vexa {

class TrajectoryWatcherHolder;
class RefCountableTrajectoryWatcher;

typedef tessel::Ref<VexaTrajectoryNode> VexaTrajectoryNodeRef;
typedef tessel::Ref<RefCountableTrajectoryWatcher> RefCountableTrajectoryWatcherRef;

// The shared watchers of one owner (a caching control-point gateway), by trajectory ID.
typedef tessel::Hashtable<tessel::uint32, RefCountableTrajectoryWatcherRef> TrajectoryWatcherTable;

// Timing selectors of the queries.
enum : tessel::uint32
{
   TRAJECTORY_TIMING_DURATION  = 0,  // point i starts at the sum of the durations before it
   TRAJECTORY_TIMING_TIME_CODE = 1,  // points with a time-code position start there; the rest stretch to fit
   NUM_TRAJECTORY_TIMINGS      = 2,
};

// A live, time-indexed copy of one trajectory ("default/traj/<id>" and its
// point nodes "I<pointID>"), fed by an automation gateway (or, without one,
// by its owner calling the subscriber operations). It caches every point's
// start time under both timing modes and answers where the trajectory is,
// and what its parameters are, at a nanosecond offset into playback
// (looping included), and which point commands playback crossed.
//
// Lookups pass a segment index as a search hint, so that successive calls
// during playback cost a step or two. The const queries rebuild the caches,
// so a watcher is used on one thread only.
class TrajectoryWatcher : public IAutomationSubscriber
{
public:
   TrajectoryWatcher(tessel::uint32 trajectoryID, IAutomationUpdateGateway * optGateway);
   virtual ~TrajectoryWatcher();

   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) override;
   virtual void AutomationUpdateBatchEnding() override;
   virtual void AutomationGatewayConnectionStateChanged() override;
   virtual void NodeIndexCleared(const tessel::String & nodePath) override;
   virtual void NodeIndexEntryInserted(const tessel::String & nodePath, tessel::uint32 position, const tessel::String & childName) override;
   virtual void NodeIndexEntryRemoved(const tessel::String & nodePath, tessel::uint32 position, const tessel::String & childName) override;

   // Rebuilds both time caches when the points changed.
   void EnsureNanosecondCountsUpdated() const;

   tessel::status_t GetNodePoint(tessel::uint32 pointIndex, tessel::Point & retPoint) const;

   // (parameterToken) is CPT_LEVEL, CPT_DIVERGENCE or CPT_PAN.
   tessel::status_t GetNodeParam(tessel::int16 parameterToken, tessel::uint32 pointIndex, float & retValue) const;

   // The value at (offset) inside the segment that starts at point (segment).
   tessel::status_t InterpolatePosition(tessel::uint32 timing, tessel::uint64 offset, tessel::Point & retPoint, tessel::uint32 segment) const;
   tessel::status_t InterpolateParam(tessel::uint32 timing, tessel::int16 parameterToken, tessel::uint64 offset, float & retValue, tessel::uint32 segment) const;

   // Finds the segment that holds (offset), wrapping it (duration timing
   // only) while it lies within (playDuration); (index) is the hint in and
   // the found segment out.
   tessel::status_t FindPosition(tessel::uint32 timing, tessel::uint64 & offset, tessel::uint64 playDuration, int & index) const;

   tessel::status_t GetPositionAtNanosecondOffset(tessel::uint32 timing, tessel::uint64 offset, tessel::uint64 playDuration, tessel::Point & retPoint, int & index) const;
   tessel::status_t GetParameterAtNanosecondOffset(tessel::uint32 timing, tessel::int16 parameterToken, tessel::uint64 offset, tessel::uint64 playDuration, float & retValue, int & index) const;

   // Appends the commands of the points whose start playback crossed while
   // moving from (fromOffset) to (toOffset) at (rate).
   tessel::status_t GetTextCommandsInRange(tessel::uint32 timing, float rate, tessel::uint64 fromOffset, tessel::uint64 toOffset, tessel::uint64 playDuration, tessel::Queue<tessel::String> & retCommands, int & fromIndex, int & toIndex) const;
   tessel::status_t GetTextCommandsInRangeAux(tessel::uint32 timing, tessel::uint64 fromOffset, tessel::uint64 toOffset, tessel::Queue<tessel::String> & retCommands, tessel::uint32 firstIndex, tessel::uint32 lastIndex) const;

   // Shares (rhs)'s point records; the holders hear of it at the next batch end.
   tessel::status_t CopyTrajectoryContentsFrom(const TrajectoryWatcher & rhs);

   // The start time of the last point under (timing); 0 when empty.
   tessel::uint64 GetTrajectoryLength(tessel::uint32 timing) const;

   tessel::uint32 GetTrajectoryID() const {return _trajectoryID;}
   bool HasReceivedBatch() const {return _hasReceivedBatch;}
   tessel::uint32 GetNumPoints() const {return _nodeIndex.GetNumItems();}
   const tessel::Queue<tessel::uint32> & GetNodeIndex() const {return _nodeIndex;}
   const tessel::Hashtable<tessel::uint32, VexaTrajectoryNodeRef> & GetNodes() const {return _nodes;}
   // The cached start times under (timing), rebuilt first when needed.
   const tessel::Queue<tessel::uint64> & GetNanosecondCounts(tessel::uint32 timing) const;

private:
   friend class TrajectoryWatcherHolder;

   const VexaTrajectoryNode * GetNodeAt(tessel::uint32 pointIndex) const;

   // The points that bound segment (segment) and the blend fraction at
   // (offset); (retB) is null where point (retA)'s own value holds (the
   // last point, or a segment of zero length).
   tessel::status_t GetSegment(tessel::uint32 timing, tessel::uint32 segment, tessel::uint64 offset, const VexaTrajectoryNode * & retA, const VexaTrajectoryNode * & retB, double & retFrac) const;
   void RebuildNanosecondCounts() const;

   tessel::uint32 _trajectoryID;
   bool _hasReceivedBatch;
   mutable bool _countsDirty;
   bool _contentsChanged;
   tessel::Queue<tessel::uint32> _nodeIndex;
   mutable tessel::Queue<tessel::uint64> _nanosecondCounts[NUM_TRAJECTORY_TIMINGS];
   tessel::Hashtable<tessel::uint32, VexaTrajectoryNodeRef> _nodes;
   tessel::Hashtable<TrajectoryWatcherHolder *, tessel::Void> _holders;
};

// The form of a watcher that holders share through a TrajectoryWatcherTable.
class RefCountableTrajectoryWatcher : public tessel::RefCountable, public TrajectoryWatcher
{
public:
   RefCountableTrajectoryWatcher(tessel::uint32 trajectoryID, IAutomationUpdateGateway * optGateway) : TrajectoryWatcher(trajectoryID, optGateway) {/* empty */}
};

// The handle that consumers embed: holders that name the same trajectory
// share one watcher through the table their owner provides (none: no
// sharing), and each is told through TrajectoryDataUpdated() when a batch
// changed the shared watcher. A holder that joins an existing watcher reads
// what it already has itself.
class TrajectoryWatcherHolder : public IAutomationSubscriber
{
public:
   TrajectoryWatcherHolder();
   TrajectoryWatcherHolder(IAutomationUpdateGateway * optGateway, TrajectoryWatcherTable * optTable);
   virtual ~TrajectoryWatcherHolder();

   // Takes the table and moves to (optGateway) when it differs.
   void Init(IAutomationUpdateGateway * optGateway, TrajectoryWatcherTable * optTable);

   // Holds the shared watcher of (trajectoryID); a negative ID holds none.
   void SetTrajectoryID(int trajectoryID);

   // Holds nothing, leaves the gateway, clears the hints.
   void Reset();

   // Called after an update batch that changed the held trajectory.
   virtual void TrajectoryDataUpdated() {/* empty */}

   // The held watcher; null when none.
   const RefCountableTrajectoryWatcher * GetWatcher() const {return _watcher.GetObjectPointer();}
   TrajectoryWatcherTable * GetWatcherTable() const {return _watcherTable;}

   // The length of the held trajectory under (timing); 0 without a watcher.
   tessel::uint64 GetHeldTrajectoryLength(tessel::uint32 timing) const;

   RefCountableTrajectoryWatcherRef _watcher;
   TrajectoryWatcherTable * _watcherTable;
   tessel::int32 _positionHint;
   tessel::int32 _textStartHint;
   tessel::int32 _textEndHint;

private:
   void ReleaseWatcher();
};

} // namespace vexa

#endif
