#include "tessel/util/PulseNode.h"

namespace tessel {

PulseNode::PulseNode()
   : _parent(nullptr)
   , _aggregatePulseTime(TIME_FOREVER)
   , _myScheduledTime(TIME_FOREVER)
   , _cycleStartTime(0)
   , _myScheduledTimeValid(false)
   , _curList(-1)
   , _prevSibling(nullptr)
   , _nextSibling(nullptr)
   , _maxTimeSlice(TIME_FOREVER)
   , _timeSliceSet(false)
{
   for (uint32 i = 0; i < NUM_LISTS; i++) _firstChild[i] = _lastChild[i] = nullptr;
}

PulseNode::PulseNode(const PulseNode & rhs) : PulseNode()
{
   _maxTimeSlice = rhs._maxTimeSlice;
   _timeSliceSet = rhs._timeSliceSet;
}

PulseNode::~PulseNode()
{
   if (_parent) (void) _parent->RemovePulseChild(this);
   ClearPulseChildren();
}

uint64 PulseNode::GetPulseTime(const PulseArgs &)
{
   return TIME_FOREVER;
}

void PulseNode::Pulse(const PulseArgs &)
{
   // empty
}

status_t PulseNode::PutPulseChild(PulseNode * child)
{
   if (child->_parent) (void) child->_parent->RemovePulseChild(child);
   child->_parent = this;
   ReschedulePulseChild(child, LIST_NEEDSRECALC);
   return B_NO_ERROR;
}

status_t PulseNode::RemovePulseChild(PulseNode * child)
{
   if ((child == nullptr) || (child->_parent != this)) return B_BAD_ARGUMENT;

   const bool wasEarliest = (child == _firstChild[LIST_SCHEDULED]);
   ReschedulePulseChild(child, -1);
   child->_parent = nullptr;
   child->_myScheduledTimeValid = false;

   // Our aggregate time may have come from that child.
   if ((wasEarliest) && (_parent)) _parent->ReschedulePulseChild(this, LIST_NEEDSRECALC);
   return B_NO_ERROR;
}

void PulseNode::ClearPulseChildren()
{
   for (uint32 i = 0; i < NUM_LISTS; i++) while (_firstChild[i]) (void) RemovePulseChild(_firstChild[i]);
}

void PulseNode::InvalidatePulseTime(bool clearPrevResult)
{
   if (_myScheduledTimeValid == false) return;

   _myScheduledTimeValid = false;
   if (clearPrevResult) _myScheduledTime = TIME_FOREVER;
   if (_parent) _parent->ReschedulePulseChild(this, LIST_NEEDSRECALC);
}

uint64 PulseNode::GetCycleStartTime() const
{
   const PulseNode * n = this;
   while (n->_parent) n = n->_parent;
   return n->_cycleStartTime;
}

void PulseNode::UnlinkChild(PulseNode * child)
{
   const int32 list = child->_curList;
   if (child->_prevSibling) child->_prevSibling->_nextSibling = child->_nextSibling;
                       else _firstChild[list] = child->_nextSibling;
   if (child->_nextSibling) child->_nextSibling->_prevSibling = child->_prevSibling;
                       else _lastChild[list] = child->_prevSibling;
   child->_prevSibling = child->_nextSibling = nullptr;
}

void PulseNode::InsertSorted(PulseNode * child)
{
   PulseNode * & head = _firstChild[LIST_SCHEDULED];
   PulseNode * & tail = _lastChild[LIST_SCHEDULED];
   const uint64 t = child->_aggregatePulseTime;

   if (head == nullptr) head = tail = child;
   else if (t >= tail->_aggregatePulseTime)
   {
      // The common case (a timer later than all others) is constant-time.
      child->_prevSibling = tail;
      tail->_nextSibling  = child;
      tail = child;
   }
   else
   {
      PulseNode * next = head;
      while (next->_aggregatePulseTime < t) next = next->_nextSibling;  // ends at the tail at the latest
      child->_nextSibling = next;
      child->_prevSibling = next->_prevSibling;
      if (next->_prevSibling) next->_prevSibling->_nextSibling = child;
                         else head = child;
      next->_prevSibling = child;
   }
}

void PulseNode::ReschedulePulseChild(PulseNode * child, int32 whichList)
{
   // A child already in the scheduled list is always re-inserted, so that a
   // changed time re-sorts it.
   if ((whichList == child->_curList) && (whichList != LIST_SCHEDULED)) return;

   if (child->_curList >= 0) UnlinkChild(child);
   child->_curList = whichList;

   switch(whichList)
   {
      case LIST_NEEDSRECALC:
         if (_parent) _parent->ReschedulePulseChild(this, LIST_NEEDSRECALC);
         // fall through
      case LIST_UNSCHEDULED:
      {
         PulseNode * & head = _firstChild[whichList];
         child->_nextSibling = head;
         if (head) head->_prevSibling = child;
              else _lastChild[whichList] = child;
         head = child;
      }
      break;

      case LIST_SCHEDULED:
         InsertSorted(child);
      break;

      default:
         // out of every list
      break;
   }
}

void PulseNode::GetPulseTimeAux(uint64 now, uint64 & earliest)
{
   if (_myScheduledTimeValid == false)
   {
      // Set first, so that an invalidation from inside GetPulseTime() counts.
      _myScheduledTimeValid = true;
      _myScheduledTime = GetPulseTime(PulseArgs(now, _myScheduledTime));
   }

   // Each recalculated child moves itself out of the stale list.
   while (_firstChild[LIST_NEEDSRECALC]) _firstChild[LIST_NEEDSRECALC]->GetPulseTimeAux(now, earliest);

   const PulseNode * firstScheduled = _firstChild[LIST_SCHEDULED];
   const uint64 childTime = firstScheduled ? firstScheduled->_aggregatePulseTime : TIME_FOREVER;
   const uint64 newAggregate = (_myScheduledTime < childTime) ? _myScheduledTime : childTime;
   const bool changed = (newAggregate != _aggregatePulseTime);
   _aggregatePulseTime = newAggregate;

   if ((_parent) && ((_curList == LIST_NEEDSRECALC) || (changed))) _parent->ReschedulePulseChild(this, (newAggregate == TIME_FOREVER) ? LIST_UNSCHEDULED : LIST_SCHEDULED);
   if (newAggregate < earliest) earliest = newAggregate;
}

void PulseNode::PulseAux(uint64 now)
{
   if ((_myScheduledTimeValid) && (_myScheduledTime <= now))
   {
      Pulse(PulseArgs(now, _myScheduledTime));
      _myScheduledTimeValid = false;
   }

   // Each pulsed child moves itself into the stale list, so the loop ends;
   // children not yet due stay where they are.
   while ((_firstChild[LIST_SCHEDULED]) && (_firstChild[LIST_SCHEDULED]->_aggregatePulseTime <= now)) _firstChild[LIST_SCHEDULED]->PulseAux(now);

   if (_parent) _parent->ReschedulePulseChild(this, LIST_NEEDSRECALC);
}

} // namespace tessel
