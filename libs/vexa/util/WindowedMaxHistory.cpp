#include "vexa/util/WindowedMaxHistory.h"

#include <stdio.h>
#include <stdlib.h>

namespace vexa {

using namespace tessel;

static const uint64 WINDOW_WITHOUT_END = ~((uint64) 0);

WindowedMaxHistory :: WindowedMaxHistory() : _root(nullptr), _windowTime(0), _maxCount(3)
{
   (void) _events.EnsureSize(3);
}

status_t WindowedMaxHistory :: SetWindowSize(uint32 maxCount, uint64 windowTime)
{
   ClearAll();
   const uint32 count = (windowTime == WINDOW_WITHOUT_END) ? 1 : ((maxCount < 3) ? 2 : maxCount);
   TRETURN_ON_ERROR(_events.EnsureSize(count));
   _windowTime = windowTime;
   _maxCount   = count;
   return B_NO_ERROR;
}

void WindowedMaxHistory :: AddEvent(uint64 when, float value)
{
   if (_windowTime == WINDOW_WITHOUT_END)
   {
      if (_events.HasItems())
      {
         const float newest = _events.Tail().value;
         if (!(value > newest)) value = newest;
         ClearAll();
      }
   }
   else
   {
      RemoveOldEvents(when);
      if ((_events.GetNumItems() >= _maxCount)&&(_events.GetNumItems() >= 2))
      {
         MaxHistoryEvent & oldest = _events[0];
         MaxHistoryEvent & second = _events[1];
         if (oldest.value > second.value)
         {
            RemoveEventByValue(&second);
            second.when  = oldest.when;
            second.value = oldest.value;
            InsertEventByValue(&second);
         }
         RemoveHeadValue();
      }
   }

   MaxHistoryEvent * e = _events.AddTail();
   if (e == nullptr) return;   // cannot happen: the buffer was sized for this
   e->when  = when;
   e->value = value;
   InsertEventByValue(e);
}

status_t WindowedMaxHistory :: GetMaxValue(uint64 now, float & retValue, PeakTimeState * optState)
{
   if (_windowTime != WINDOW_WITHOUT_END) RemoveOldEvents(now);
   if (_root == nullptr) return B_ERROR;

   const MaxHistoryEvent * e = _root;
   while(e->rightChild) e = e->rightChild;
   retValue = e->value;
   if ((optState)&&((optState->time == WINDOW_WITHOUT_END)||(!(optState->value == retValue))))
   {
      optState->time  = now;
      optState->value = retValue;
   }
   return B_NO_ERROR;
}

void WindowedMaxHistory :: RemoveOldEvents(uint64 now)
{
   if (_events.IsEmpty()) return;
   _events.Tail().when = now;
   while((_events.HasItems())&&(_windowTime + _events.Head().when <= now)) RemoveHeadValue();
}

void WindowedMaxHistory :: RemoveHeadValue()
{
   if (_events.IsEmpty()) return;
   RemoveEventByValue(&_events.Head());
   (void) _events.RemoveHead();
}

void WindowedMaxHistory :: InsertEventByValue(MaxHistoryEvent * e)
{
   e->spice = rand();
   e->parent = e->leftChild = e->rightChild = nullptr;
   if (_root == nullptr) {_root = e; return;}

   MaxHistoryEvent * n = _root;
   while(true)
   {
      MaxHistoryEvent * & next = SortsBefore(e, n) ? n->leftChild : n->rightChild;
      if (next == nullptr)
      {
         TASSERT(n != e, "SetLeftChild:  Can't set me to be a child of myself!");
         next = e;
         e->parent = n;
         return;
      }
      n = next;
   }
}

void WindowedMaxHistory :: ReplaceChild(MaxHistoryEvent * parent, MaxHistoryEvent * oldChild, MaxHistoryEvent * newChild)
{
   if (newChild) newChild->parent = parent;
   if (parent == nullptr) {_root = newChild; return;}
   TASSERT(parent != newChild, "ReplaceChild:  Can't set me to be a child of myself!");
   if (parent->leftChild == oldChild) parent->leftChild = newChild;
   else
   {
      TASSERT(parent->rightChild == oldChild, "ReplaceChild:  Unknown child!");
      parent->rightChild = newChild;
   }
}

void WindowedMaxHistory :: RemoveEventByValue(MaxHistoryEvent * e)
{
   if ((e->leftChild == nullptr)||(e->rightChild == nullptr))
   {
      ReplaceChild(e->parent, e, e->leftChild ? e->leftChild : e->rightChild);
   }
   else
   {
      // The in-order predecessor D takes e's place; D's own left subtree DL
      // goes where D used to hang.
      MaxHistoryEvent * d = e->leftChild;
      while(d->rightChild) d = d->rightChild;
      MaxHistoryEvent * dl = d->leftChild;
      if (d != e->leftChild)
      {
         d->parent->rightChild = dl;
         if (dl) dl->parent = d->parent;
         d->leftChild = e->leftChild;
         d->leftChild->parent = d;
      }
      d->rightChild = e->rightChild;
      d->rightChild->parent = d;
      ReplaceChild(e->parent, e, d);
   }
   e->parent = e->leftChild = e->rightChild = nullptr;
}

void WindowedMaxHistory :: PrintNodeTree(const char * title) const
{
   printf("NODE TREE root=%p [%s]\n", (const void *) _root, title);
   uint32 counter = 0;
   if (_root) PrintNodeTreeAux(title, _root, 0, counter);
}

void WindowedMaxHistory :: PrintNodeTreeAux(const char * title, const MaxHistoryEvent * e, uint32 depth, uint32 & counter) const
{
   if (e == nullptr) return;
   if (counter++ >= 128) {printf("Maximum node count reached, aborting!\n"); return;}
   for (uint32 i = 0; i < depth; i++) putchar(' ');
   printf("e=%p leftChild=%p rightChild=%p parent=%p value=%f spice=%i when=%llu title=[%s]\n", (const void *) e, (const void *) e->leftChild, (const void *) e->rightChild, (const void *) e->parent, e->value, e->spice, (unsigned long long) e->when, title);
   PrintNodeTreeAux(title, e->leftChild, depth + 1, counter);
   PrintNodeTreeAux(title, e->rightChild, depth + 1, counter);
}

const WindowedMaxHistory::MaxHistoryEvent * WindowedMaxHistory :: FindDisorderedNode(const MaxHistoryEvent * e, uint32 & counter) const
{
   if (e == nullptr) return nullptr;
   if (++counter >= 128) {printf("ERROR L\n"); return e;}
   if ((e->leftChild)&&(e->rightChild))
   {
      if (SortsBefore(e->leftChild, e) == false) {printf("ERROR A\n"); return e;}
      if (SortsBefore(e, e->rightChild) == false) {printf("ERROR B\n"); return e;}
   }
   const MaxHistoryEvent * r = FindDisorderedNode(e->leftChild, counter);
   return r ? r : FindDisorderedNode(e->rightChild, counter);
}

} // namespace vexa
