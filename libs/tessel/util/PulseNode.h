#ifndef TESSEL_UTIL_PULSENODE_H
#define TESSEL_UTIL_PULSENODE_H

#include "tessel/system/ObjectCounter.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class PulseNodeManager;

// Anything in the server framework that wants to be called back at a chosen
// time: sessions, factories, gateways, I/O policies and the server itself. A
// node answers GetPulseTime() with the next run-time (microseconds) at which it
// wants Pulse() called, or TIME_FOREVER for never.
//
// Nodes form trees. A parent answers for its whole subtree, so the event loop
// asks only the roots. Every answer is cached; a node whose answer may have
// changed says so with InvalidatePulseTime(), which marks it and its ancestors
// stale, and the next pass recomputes only the stale parts. Children sit in
// three intrusive lists of their parent (scheduled, sorted by time;
// unscheduled; stale), so no operation allocates, and appending a timer later
// than all others costs constant time. A thousand idle sessions therefore cost
// the loop nothing per pass beyond visiting each root once.
//
// A parent does not own its children. Destroying a node detaches it from its
// parent and turns its children into roots. A tree belongs to the thread of
// its event loop; nothing is locked.
class PulseNode : private CountedObject<PulseNode>
{
public:
   // The arguments of GetPulseTime() and Pulse().
   class PulseArgs
   {
   public:
      PulseArgs(uint64 callbackTime, uint64 scheduledTime) : _callbackTime(callbackTime), _scheduledTime(scheduledTime) {/* empty */}

      // The run-time for which the call is made: the current time of the pass.
      uint64 GetCallbackTime() const {return _callbackTime;}

      // For GetPulseTime(): what the node answered last time (TIME_FOREVER on
      // the first call and after InvalidatePulseTime(true)). For Pulse(): the
      // scheduled time that came due.
      uint64 GetScheduledTime() const {return _scheduledTime;}

   private:
      uint64 _callbackTime;
      uint64 _scheduledTime;
   };

   PulseNode();

   // A copy starts as a fresh root with no children: links are never copied.
   PulseNode(const PulseNode & rhs);

   // Detaches from the parent (as its RemovePulseChild() does) and turns every
   // child into a root.
   virtual ~PulseNode();

   // Assignment leaves this node's place in its tree alone.
   PulseNode & operator=(const PulseNode &) {return *this;}

   // The next run-time at which this node itself wants Pulse(), or
   // TIME_FOREVER. Called by the tree's recalculation at most once per
   // invalidation. The base answers TIME_FOREVER.
   virtual uint64 GetPulseTime(const PulseArgs & args);

   // The node's timed work, called once its scheduled time has come. Afterwards
   // GetPulseTime() is asked again. The base does nothing.
   virtual void Pulse(const PulseArgs & args);

   // Makes (child) a child of this node, first removing it from any other
   // parent. The child is marked stale. Always succeeds. The caller must not
   // put a node under its own descendant.
   status_t PutPulseChild(PulseNode * child);

   // Detaches (child). B_BAD_ARGUMENT (and nothing changed) when this node is
   // not its parent. The child keeps its cached times but must be asked again.
   status_t RemovePulseChild(PulseNode * child);

   // Detaches every child.
   void ClearPulseChildren();

   // Declares this node's cached answer stale, so GetPulseTime() is asked on
   // the next pass. With (clearPrevResult) the previous answer is forgotten too
   // (the next call sees TIME_FOREVER as its scheduled time). Does nothing
   // while the answer is already stale.
   void InvalidatePulseTime(bool clearPrevResult = true);

   // The node whose lists hold this node, or null for a root.
   PulseNode * GetPulseParent() const {return _parent;}

   // The earlier of this node's own scheduled time and that of its earliest
   // child, as of the last recalculation.
   uint64 GetAggregatePulseTime() const {return _aggregatePulseTime;}

   // The last answer of GetPulseTime() (TIME_FOREVER when none or forgotten).
   uint64 GetScheduledPulseTime() const {return _myScheduledTime;}

   // The run-time the event loop stored just before it pulsed this node's tree
   // (read from the root of the tree).
   uint64 GetCycleStartTime() const;

   // How long one pass of this node's work may run before yielding to the loop.
   void SetSuggestedMaximumTimeSlice(uint64 micros) {_maxTimeSlice = micros; _timeSliceSet = true;}
   uint64 GetSuggestedMaximumTimeSlice() const {return _maxTimeSlice;}
   bool IsSuggestedMaximumTimeSliceSet() const {return _timeSliceSet;}

private:
   friend class PulseNodeManager;

   enum {
      LIST_SCHEDULED = 0,    // real aggregate times, ascending
      LIST_UNSCHEDULED,      // aggregate time never, newest first
      LIST_NEEDSRECALC,      // stale, newest first
      NUM_LISTS
   };

   // Moves (child) of this node into list (whichList), or out of every list with -1.
   void ReschedulePulseChild(PulseNode * child, int32 whichList);
   void UnlinkChild(PulseNode * child);
   void InsertSorted(PulseNode * child);

   // Recalculates the stale parts of this subtree and lowers (earliest) to
   // this node's aggregate time when that is earlier.
   void GetPulseTimeAux(uint64 now, uint64 & earliest);

   // Pulses this node if due, then every due node below it.
   void PulseAux(uint64 now);

   PulseNode * _parent;
   uint64 _aggregatePulseTime;
   uint64 _myScheduledTime;
   uint64 _cycleStartTime;
   bool _myScheduledTimeValid;
   int32 _curList;
   PulseNode * _prevSibling;
   PulseNode * _nextSibling;
   PulseNode * _firstChild[NUM_LISTS];
   PulseNode * _lastChild[NUM_LISTS];
   uint64 _maxTimeSlice;
   bool _timeSliceSet;
};

// The event loop's access to the recalculation and pulsing of the trees it
// drives. A server inherits from it privately; nothing else should.
class PulseNodeManager
{
protected:
   void CallGetPulseTimeAux(PulseNode & node, uint64 now, uint64 & earliest) const {node.GetPulseTimeAux(now, earliest);}
   void CallPulseAux(PulseNode & node, uint64 now) const {node.PulseAux(now);}
   void SetCycleStartTime(PulseNode & node, uint64 when) const {node._cycleStartTime = when;}
};

} // namespace tessel

#endif
