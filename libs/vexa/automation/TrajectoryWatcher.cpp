#include "vexa/automation/TrajectoryWatcher.h"

#include <stdlib.h>

#include "vexa/automation/WatcherHolderNotice.h"

#include "tessel/regex/PathMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/norm/VexaNormalizers.h"

namespace vexa {

using namespace tessel;

namespace {

const uint64 NANOS_PER_SECOND = 1000000000ULL;

// Frames of 1/30 second to nanoseconds, truncating.
uint64 TimeCodeFramesToNanos(uint32 frames) {return (static_cast<uint64>(frames) * NANOS_PER_SECOND) / 30;}

// One of the three spatial parameters of (node); false for another token.
bool GetParam(const VexaTrajectoryNode & node, int16 token, float & ret)
{
   switch(token)
   {
      case CPT_LEVEL:      ret = node.GetLevel();      return true;
      case CPT_DIVERGENCE: ret = node.GetDivergence(); return true;
      case CPT_PAN:        ret = node.GetPan();        return true;
      default:             return false;
   }
}

// Levels blend on the fader scale, so that halfway between -90 dB and 0 dB
// sounds halfway, not at -45 dB.
float ToFaderScale(float dB)
{
   static const ConstRef<IControlPointValueNormalizer> _db = GetDecibelsNormalizer(false);
   ControlPointValue v; v.SetValueFloat(dB);
   return _db.GetObjectPointer() ? _db->NormalizeValue(v, 0).GetValueFloat(-1.0f) : dB;
}

float FromFaderScale(float pos)
{
   static const ConstRef<IControlPointValueNormalizer> _db = GetDecibelsNormalizer(false);
   ControlPointValue v; v.SetValueFloat(pos);
   return _db.GetObjectPointer() ? _db->DenormalizeValue(v, 0).GetValueFloat(-1.0f) : pos;
}

// The point ID of a child node name "I<id>"; -1 when it has none.
int32 PointIDFromName(const char * name) {return (name[0] == 'I') ? static_cast<int32>(atoi(name + 1)) : -1;}

} // namespace

// ---- TrajectoryWatcher

TrajectoryWatcher :: TrajectoryWatcher(uint32 trajectoryID, IAutomationUpdateGateway * optGateway)
   : IAutomationSubscriber(optGateway)
   , _trajectoryID(trajectoryID)
   , _hasReceivedBatch(false)
   , _countsDirty(false)
   , _contentsChanged(false)
{
   if (optGateway == nullptr) return;

   char path[64];
   snprintf(path, sizeof(path), "default/traj/%i", static_cast<int>(trajectoryID));
   if (optGateway->AddAutomationSubscription(path, ConstQueryFilterRef(), this, false).IsError()) LogTime(TESSEL_LOG_ERROR, "TrajectoryWatcher could not subscribe to index of trajectory #%i!\n", static_cast<int>(trajectoryID));

   const String contents = String(path) + "/*";
   if (optGateway->AddAutomationSubscription(contents, ConstQueryFilterRef(), this, false).IsError()) LogTime(TESSEL_LOG_ERROR, "TrajectoryWatcher could not subscribe to contents of trajectory #%i!\n", static_cast<int>(trajectoryID));
}

TrajectoryWatcher :: ~TrajectoryWatcher() {_holders.Clear();}

void TrajectoryWatcher :: NodeIndexEntryInserted(const String &, uint32 position, const String & childName)
{
   const int32 id = PointIDFromName(childName.Cstr());
   if (id < 0) return;
   if (_nodeIndex.InsertItemAt(position, static_cast<uint32>(id)).IsOK()) _countsDirty = _contentsChanged = true;
}

void TrajectoryWatcher :: NodeIndexEntryRemoved(const String &, uint32 position, const String &)
{
   if (_nodeIndex.RemoveItemAt(position).IsOK()) _countsDirty = _contentsChanged = true;
}

void TrajectoryWatcher :: NodeIndexCleared(const String &)
{
   if (_nodeIndex.IsEmpty()) return;
   _countsDirty = _contentsChanged = true;
   _nodeIndex.Clear();
}

void TrajectoryWatcher :: AutomationEntryUpdated(const String & nodePath, const MessageRef & optArchive)
{
   _contentsChanged = true;
   if (GetPathDepth(nodePath.Cstr()) != 4) return;  // only the point nodes below the trajectory's node

   const int32 slash = nodePath.LastIndexOf('/');
   const uint32 id = static_cast<uint32>(PointIDFromName(nodePath.Cstr() + slash + 1));

   if (optArchive.GetObjectPointer() == nullptr)
   {
      if (_nodes.Remove(id).IsOK()) _countsDirty = true;
      return;
   }

   VexaTrajectoryNodeRef node(new (std::nothrow) VexaTrajectoryNode);
   if ((node.GetObjectPointer() == nullptr)||(node->SetFromArchive(*optArchive.GetObjectPointer()).IsError()))
   {
      TWARN_OUT_OF_MEMORY;
      return;
   }

   VexaTrajectoryNodeRef * old = _nodes.Get(id);
   if (old)
   {
      const VexaTrajectoryNode * o = old->GetObjectPointer();
      if ((o == nullptr)||(o->GetDuration() != node->GetDuration())||(o->GetSMPTEPosition() != node->GetSMPTEPosition())) _countsDirty = true;
      *old = node;
   }
   else if (_nodes.Put(id, node).IsOK()) _countsDirty = true;
   else TWARN_OUT_OF_MEMORY;
}

void TrajectoryWatcher :: AutomationUpdateBatchEnding()
{
   _hasReceivedBatch = true;
   if (!_contentsChanged) return;
   _contentsChanged = false;

   NotifyWatcherHolders(this, _holders, [](TrajectoryWatcherHolder * h) {h->TrajectoryDataUpdated();});
}

void TrajectoryWatcher :: AutomationGatewayConnectionStateChanged()
{
   _hasReceivedBatch = false;
   _countsDirty      = false;
   _nodeIndex.Clear();
   for (uint32 i = 0; i < NUM_TRAJECTORY_TIMINGS; i++) _nanosecondCounts[i].Clear();
   _nodes.Clear();
}

const VexaTrajectoryNode * TrajectoryWatcher :: GetNodeAt(uint32 pointIndex) const
{
   const uint32 * id = _nodeIndex.GetItemPointer(pointIndex);
   if (id == nullptr) return nullptr;
   const VexaTrajectoryNodeRef * r = _nodes.Get(*id);
   return r ? r->GetObjectPointer() : nullptr;
}

void TrajectoryWatcher :: EnsureNanosecondCountsUpdated() const
{
   if (_countsDirty) RebuildNanosecondCounts();
}

void TrajectoryWatcher :: RebuildNanosecondCounts() const
{
   _countsDirty = false;
   const uint32 n = _nodeIndex.GetNumItems();

   // Duration timing.
   Queue<uint64> & d = _nanosecondCounts[TRAJECTORY_TIMING_DURATION];
   d.Clear();
   if (d.EnsureSize(n, true).IsError()) d.Clear();  // every access checks the cache's length
   uint64 sum = 0;
   for (uint32 i = 0; i < d.GetNumItems(); i++)
   {
      d[i] = sum;
      const VexaTrajectoryNode * node = GetNodeAt(i);
      if (node) sum += node->GetDuration();
   }

   // Time-code timing: anchors sit at their time-code positions, the points
   // between two anchors are stretched or squeezed to fit.
   Queue<uint64> & t = _nanosecondCounts[TRAJECTORY_TIMING_TIME_CODE];
   t.Clear();
   if (t.EnsureSize(n, true).IsError()) t.Clear();
   uint64 anchorTime = 0;
   uint32 anchorIndex = 0;
   sum = 0;
   for (uint32 i = 0; i < t.GetNumItems(); i++)
   {
      const VexaTrajectoryNode * node = GetNodeAt(i);
      if ((node == nullptr)||(node->GetSMPTEPosition() == -1))
      {
         t[i] = sum;
         if (node) sum += node->GetDuration();
         continue;
      }

      uint64 at = TimeCodeFramesToNanos(static_cast<uint32>(node->GetSMPTEPosition()));
      if (at < anchorTime) at = anchorTime;
      t[i] = at;
      if (anchorIndex + 1 < i)
      {
         const double ratio = (sum == anchorTime) ? 0.0 : (static_cast<double>(at - anchorTime) / static_cast<double>(sum - anchorTime));
         for (uint32 k = anchorIndex + 1; k < i; k++) t[k] = anchorTime + static_cast<uint64>(static_cast<double>(t[k] - anchorTime) * ratio);
      }
      sum         = at + node->GetDuration();
      anchorTime  = at;
      anchorIndex = i;
   }
}

const Queue<uint64> & TrajectoryWatcher :: GetNanosecondCounts(uint32 timing) const
{
   EnsureNanosecondCountsUpdated();
   return _nanosecondCounts[(timing < NUM_TRAJECTORY_TIMINGS) ? timing : TRAJECTORY_TIMING_DURATION];
}

uint64 TrajectoryWatcher :: GetTrajectoryLength(uint32 timing) const
{
   if (timing >= NUM_TRAJECTORY_TIMINGS) return 0;
   const Queue<uint64> & c = GetNanosecondCounts(timing);
   return c.HasItems() ? c.Tail() : 0;
}

status_t TrajectoryWatcher :: GetNodePoint(uint32 pointIndex, Point & retPoint) const
{
   const VexaTrajectoryNode * node = GetNodeAt(pointIndex);
   if (node == nullptr) return B_ERROR;
   retPoint = node->GetPosition();
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: GetNodeParam(int16 parameterToken, uint32 pointIndex, float & retValue) const
{
   const VexaTrajectoryNode * node = GetNodeAt(pointIndex);
   float v;
   if ((node == nullptr)||(!GetParam(*node, parameterToken, v))) return B_ERROR;
   retValue = v;
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: GetSegment(uint32 timing, uint32 segment, uint64 offset, const VexaTrajectoryNode * & retA, const VexaTrajectoryNode * & retB, double & retFrac) const
{
   if (timing >= NUM_TRAJECTORY_TIMINGS) return B_ERROR;
   const Queue<uint64> & counts = GetNanosecondCounts(timing);
   const uint32 n = counts.GetNumItems();
   retA = GetNodeAt(segment);
   retB = nullptr;
   retFrac = 0.0;
   if (segment + 1 == n) return retA ? B_NO_ERROR : B_ERROR;  // the last point

   const VexaTrajectoryNode * b = GetNodeAt(segment + 1);
   if ((segment + 1 > n)||(retA == nullptr)||(b == nullptr)) return B_ERROR;

   const uint64 t0 = counts[segment], t1 = counts[segment + 1];
   if (t1 <= t0) return B_NO_ERROR;  // a segment of zero length: its first point
   retB = b;
   const uint64 end = (offset < t1) ? offset : t1;
   retFrac = (offset < t0) ? 0.0 : (static_cast<double>(end - t0) / static_cast<double>(t1 - t0));
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: InterpolatePosition(uint32 timing, uint64 offset, Point & retPoint, uint32 segment) const
{
   const VexaTrajectoryNode * a, * b;
   double frac;
   if (GetSegment(timing, segment, offset, a, b, frac).IsError()) return B_ERROR;
   if (b == nullptr) {retPoint = a->GetPosition(); return B_NO_ERROR;}

   const Point & pa = a->GetPosition(), & pb = b->GetPosition();
   const float keep = static_cast<float>(1.0 - frac), take = static_cast<float>(frac);
   retPoint = Point(pa.x() * keep + take * pb.x(), pa.y() * keep + take * pb.y());
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: InterpolateParam(uint32 timing, int16 parameterToken, uint64 offset, float & retValue, uint32 segment) const
{
   const VexaTrajectoryNode * a, * b;
   double frac;
   if (GetSegment(timing, segment, offset, a, b, frac).IsError()) return B_ERROR;

   float va, vb = 0.0f;
   if ((!GetParam(*a, parameterToken, va))||((b)&&(!GetParam(*b, parameterToken, vb)))) return B_ERROR;
   if (b == nullptr) {retValue = va; return B_NO_ERROR;}

   const bool level = (parameterToken == CPT_LEVEL);
   if (level) {va = ToFaderScale(va); vb = ToFaderScale(vb);}
   float v = static_cast<float>(static_cast<double>(vb) * frac + (1.0 - frac) * static_cast<double>(va));
   if (level) v = FromFaderScale(v);
   retValue = v;
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: FindPosition(uint32 timing, uint64 & offset, uint64 playDuration, int & index) const
{
   if (timing >= NUM_TRAJECTORY_TIMINGS) {index = 0; return B_ERROR;}
   const Queue<uint64> & c = GetNanosecondCounts(timing);
   const uint32 n = c.GetNumItems();
   if (n == 0) {index = 0; return B_ERROR;}
   const uint64 length = c.Tail();

   // Looping: within the play duration an offset past the length wraps; the
   // very end of play shows the last nanosecond of a pass, not its start.
   if ((timing == TRAJECTORY_TIMING_DURATION)&&(length != 0)&&(length <= offset)&&(offset <= playDuration)) offset = ((offset == playDuration) ? (playDuration - 1) : offset) % length;

   uint32 s;
   if (offset == 0) {s = 0; index = 0;}
   else if (offset >= c[n - 1]) {s = n - 1; index = static_cast<int>(s);}
   else s = (index < 0) ? 0 : ((static_cast<uint32>(index) >= n) ? (n - 1) : static_cast<uint32>(index));

   uint32 i = s;
   if (c[s] > offset) {while ((i > 0)&&(c[i] > offset)) i--;}
                 else {while ((i + 1 < n)&&(c[i + 1] <= offset)) i++;}
   index = static_cast<int>(i);
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: GetPositionAtNanosecondOffset(uint32 timing, uint64 offset, uint64 playDuration, Point & retPoint, int & index) const
{
   status_t ret;
   if ((ret = FindPosition(timing, offset, playDuration, index)).IsError()) return ret;
   return InterpolatePosition(timing, offset, retPoint, static_cast<uint32>(index));
}

status_t TrajectoryWatcher :: GetParameterAtNanosecondOffset(uint32 timing, int16 parameterToken, uint64 offset, uint64 playDuration, float & retValue, int & index) const
{
   status_t ret;
   if ((ret = FindPosition(timing, offset, playDuration, index)).IsError()) return ret;
   return InterpolateParam(timing, parameterToken, offset, retValue, static_cast<uint32>(index));
}

status_t TrajectoryWatcher :: GetTextCommandsInRange(uint32 timing, float rate, uint64 fromOffset, uint64 toOffset, uint64 playDuration, Queue<String> & retCommands, int & fromIndex, int & toIndex) const
{
   if (timing >= NUM_TRAJECTORY_TIMINGS) return B_NO_ERROR;
   const Queue<uint64> & c = GetNanosecondCounts(timing);
   const uint32 n = c.GetNumItems();
   if ((n == 0)||(rate == 0.0f)) return B_NO_ERROR;
   const uint64 length = c.Tail();
   if (length == 0) return B_NO_ERROR;

   uint64 a = fromOffset % length, b = toOffset % length;
   if (FindPosition(timing, a, playDuration, fromIndex).IsError()) return B_NO_ERROR;
   if (FindPosition(timing, b, playDuration, toIndex).IsError()) toIndex = (n > 0) ? static_cast<int>(n - 1) : 0;

   const uint32 from = static_cast<uint32>(fromIndex);
   if (rate > 0.0f)
   {
      if (b + 1 >= length) {toIndex++; b++;}  // so that the last point is reached
      const uint32 to = static_cast<uint32>(toIndex);
      if (a <= b) return GetTextCommandsInRangeAux(timing, a, b, retCommands, from, to);

      // Wrapped past the end of a pass.
      if (GetTextCommandsInRangeAux(timing, a, length, retCommands, from, n).IsError()) return B_ERROR;
      return (toOffset < playDuration) ? GetTextCommandsInRangeAux(timing, 0, b, retCommands, 0, to) : B_NO_ERROR;
   }

   // Backwards (a NaN rate counts as backwards).
   const uint32 to = static_cast<uint32>(toIndex);
   if (a >= b) return GetTextCommandsInRangeAux(timing, b, a, retCommands, to, from);
   if ((a != 0)&&(toOffset < playDuration)&&(GetTextCommandsInRangeAux(timing, 0, a, retCommands, 0, from).IsError())) return B_ERROR;
   return GetTextCommandsInRangeAux(timing, b, length, retCommands, to, n);
}

status_t TrajectoryWatcher :: GetTextCommandsInRangeAux(uint32 timing, uint64 fromOffset, uint64 toOffset, Queue<String> & retCommands, uint32 firstIndex, uint32 lastIndex) const
{
   if (timing >= NUM_TRAJECTORY_TIMINGS) return B_ERROR;
   const Queue<uint64> & c = GetNanosecondCounts(timing);
   const uint64 n = _nodeIndex.GetNumItems();
   const uint64 end = ((static_cast<uint64>(lastIndex) + 1) < n) ? (static_cast<uint64>(lastIndex) + 1) : n;
   for (uint64 i = firstIndex; i < end; i++)
   {
      const VexaTrajectoryNode * node = GetNodeAt(static_cast<uint32>(i));
      const uint64 * start = c.GetItemPointer(static_cast<uint32>(i));
      if ((node == nullptr)||(start == nullptr)||(*start < fromOffset)||(*start > toOffset)||(node->GetTextCommand().IsEmpty())) continue;
      if (retCommands.AddTail(node->GetTextCommand()) == nullptr) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t TrajectoryWatcher :: CopyTrajectoryContentsFrom(const TrajectoryWatcher & rhs)
{
   if (&rhs == this) return B_NO_ERROR;

   _nodes.Clear((rhs._nodes.IsEmpty())&&(_nodes.GetNumItems() > 0));
   if (_nodes.PutAll(rhs._nodes).IsError()) return B_ERROR;
   _nodeIndex = rhs._nodeIndex;
   if (_nodeIndex.GetNumItems() != rhs._nodeIndex.GetNumItems()) return B_ERROR;
   _countsDirty = rhs._countsDirty;
   if (!_countsDirty)
   {
      for (uint32 i = 0; i < NUM_TRAJECTORY_TIMINGS; i++)
      {
         _nanosecondCounts[i] = rhs._nanosecondCounts[i];
         if (_nanosecondCounts[i].GetNumItems() != rhs._nanosecondCounts[i].GetNumItems()) return B_ERROR;
      }
   }
   _contentsChanged = true;
   return B_NO_ERROR;
}

// ---- TrajectoryWatcherHolder

TrajectoryWatcherHolder :: TrajectoryWatcherHolder() : _watcherTable(nullptr), _positionHint(0), _textStartHint(0), _textEndHint(0) {/* empty */}

TrajectoryWatcherHolder :: TrajectoryWatcherHolder(IAutomationUpdateGateway * optGateway, TrajectoryWatcherTable * optTable)
   : IAutomationSubscriber(optGateway), _watcherTable(optTable), _positionHint(0), _textStartHint(0), _textEndHint(0)
{
   // empty
}

TrajectoryWatcherHolder :: ~TrajectoryWatcherHolder()
{
   SetTrajectoryID(-1);
   _watcher.Reset();
}

void TrajectoryWatcherHolder :: Init(IAutomationUpdateGateway * optGateway, TrajectoryWatcherTable * optTable)
{
   _watcherTable = optTable;
   SetAutomationGateway(optGateway);
}

void TrajectoryWatcherHolder :: Reset()
{
   SetTrajectoryID(-1);
   SetAutomationGateway(nullptr);
   _positionHint = _textStartHint = _textEndHint = 0;
}

void TrajectoryWatcherHolder :: ReleaseWatcher()
{
   RefCountableTrajectoryWatcher * w = _watcher.GetObjectPointer();
   if (w == nullptr) return;
   if ((w->_holders.Remove(this).IsOK())&&(w->_holders.IsEmpty())&&(_watcherTable))
   {
      // Only the table's own entry goes: another watcher may have taken the ID.
      const RefCountableTrajectoryWatcherRef * entry = _watcherTable->Get(w->GetTrajectoryID());
      if ((entry)&&(entry->GetObjectPointer() == w)) (void) _watcherTable->Remove(w->GetTrajectoryID());
   }
   _watcher.Reset();
}

void TrajectoryWatcherHolder :: SetTrajectoryID(int trajectoryID)
{
   if (_watcher.GetObjectPointer())
   {
      if (static_cast<int64>(_watcher->GetTrajectoryID()) == static_cast<int64>(trajectoryID)) return;
      ReleaseWatcher();
   }
   if (trajectoryID < 0) return;

   const uint32 id = static_cast<uint32>(trajectoryID);
   const RefCountableTrajectoryWatcherRef * shared = _watcherTable ? _watcherTable->Get(id) : nullptr;
   if ((shared)&&(shared->GetObjectPointer())) _watcher = *shared;
   else
   {
      _watcher.SetRef(new (std::nothrow) RefCountableTrajectoryWatcher(id, GetAutomationGateway()));
      if (_watcher.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return;}
      if ((_watcherTable)&&(_watcherTable->Put(id, _watcher).IsError())) TWARN_OUT_OF_MEMORY;  // kept unshared
   }

   if (_watcher->_holders.PutWithDefault(this).IsError())
   {
      TWARN_OUT_OF_MEMORY;
      if ((_watcher->_holders.IsEmpty())&&(_watcherTable))
      {
         const RefCountableTrajectoryWatcherRef * entry = _watcherTable->Get(id);
         if ((entry)&&(entry->GetObjectPointer() == _watcher.GetObjectPointer())) (void) _watcherTable->Remove(id);
      }
      _watcher.Reset();
   }
}

uint64 TrajectoryWatcherHolder :: GetHeldTrajectoryLength(uint32 timing) const
{
   const RefCountableTrajectoryWatcher * w = _watcher.GetObjectPointer();
   return w ? w->GetTrajectoryLength(timing) : 0;
}

} // namespace vexa
