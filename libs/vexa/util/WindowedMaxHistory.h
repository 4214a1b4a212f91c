#ifndef VEXA_UTIL_WINDOWEDMAXHISTORY_H
#define VEXA_UTIL_WINDOWEDMAXHISTORY_H

// The largest value of the last T time units of a stream of (time, value)
// events: a meter's peak hold. Events sit in a ring buffer in time order,
// and an unbalanced search tree by value is threaded through the same slots,
// so the maximum is the tree's rightmost node. The buffer is sized once by
// SetWindowSize(); nothing is allocated afterwards. One thread.

#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"

namespace vexa {

// What GetMaxValue() reports to a caller that follows its peak.
struct PeakTimeState
{
   float value = 0.0f;
   tessel::uint64 time = ~((tessel::uint64) 0);   // when this maximum was first reported; all ones: never
};

class WindowedMaxHistory : public tessel::RefCountable
{
public:
   struct MaxHistoryEvent
   {
      MaxHistoryEvent * parent = nullptr;
      MaxHistoryEvent * leftChild = nullptr;
      MaxHistoryEvent * rightChild = nullptr;
      tessel::int32 spice = 0;
      tessel::uint64 when = 0;
      float value = 0.0f;
   };

   WindowedMaxHistory();
   virtual ~WindowedMaxHistory() {/* empty */}

   // Empties the history and sizes it for (maxCount) events (at least 2; 1
   // for a window without end, (windowTime) all ones).
   tessel::status_t SetWindowSize(tessel::uint32 maxCount, tessel::uint64 windowTime);

   void AddEvent(tessel::uint64 when, float value);

   // The maximum of the window at (now); an error when empty.
   tessel::status_t GetMaxValue(tessel::uint64 now, float & retValue, PeakTimeState * optState);

   void RemoveOldEvents(tessel::uint64 now);
   void RemoveHeadValue();
   void InsertEventByValue(MaxHistoryEvent * e);
   void RemoveEventByValue(MaxHistoryEvent * e);

   void PrintNodeTree(const char * title) const;
   void PrintNodeTreeAux(const char * title, const MaxHistoryEvent * e, tessel::uint32 depth, tessel::uint32 & counter) const;
   const MaxHistoryEvent * FindDisorderedNode(const MaxHistoryEvent * e, tessel::uint32 & counter) const;
   void MaybeVerifyNodeTree(const char * title) const {(void) title;}

   tessel::uint32 GetNumEvents() const {return _events.GetNumItems();}
   const MaxHistoryEvent & GetEventAt(tessel::uint32 i) const {return _events[i];}
   const MaxHistoryEvent * GetRoot() const {return _root;}

private:
   static bool SortsBefore(const MaxHistoryEvent * a, const MaxHistoryEvent * b) {return (a->value < b->value)||((a->value == b->value)&&(a->spice < b->spice));}
   void ReplaceChild(MaxHistoryEvent * parent, MaxHistoryEvent * oldChild, MaxHistoryEvent * newChild);
   void ClearAll() {_root = nullptr; _events.Clear();}

   MaxHistoryEvent * _root;
   tessel::Queue<MaxHistoryEvent> _events;
   tessel::uint64 _windowTime;
   tessel::uint32 _maxCount;
};

} // namespace vexa

#endif
