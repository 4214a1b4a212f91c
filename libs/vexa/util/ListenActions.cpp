#include "vexa/util/ListenActions.h"

namespace vexa {

using namespace tessel;

void ApplyListenAction(Hashtable<uint32, uint32> & listened, const Hashtable<uint32, uint32> & changes, uint32 action, uint32 mask)
{
   if (action > LISTEN_ACTION_TOGGLE) return;

   // The same table may come in as both arguments; work from a copy of the changes then
   Hashtable<uint32, uint32> changesCopy;
   const bool sameTable = (&listened == &changes);
   if (sameTable) changesCopy = changes;
   const Hashtable<uint32, uint32> & c = sameTable ? changesCopy : changes;

   if ((action == LISTEN_ACTION_REPLACE)&&(!sameTable))
   {
      for (HashtableIterator<uint32, uint32> iter(listened); iter.HasData(); iter++)
      {
         iter.GetValue() &= ~mask;
         if (iter.GetValue() == 0) (void) listened.Remove(iter.GetKey());
      }
   }

   for (HashtableIterator<uint32, uint32> iter(c, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const uint32 change = iter.GetValue() & mask;
      const uint32 old = listened.GetWithDefault(iter.GetKey());
      uint32 now;
      switch(action)
      {
         case LISTEN_ACTION_REMOVE: now = old & ~change;       break;
         case LISTEN_ACTION_TOGGLE: now = (old ^ change) & 3;  break;
         default:                   now = old | change;        break;
      }
      if (now == 0) (void) listened.Remove(iter.GetKey());
      else if (listened.Put(iter.GetKey(), now).IsError()) return;  // out of memory, already logged
   }
}

void ApplyHoldAction(uint32 action, bool & hold)
{
   switch(action)
   {
      case HOLD_ACTION_CLEAR:  hold = false; break;
      case HOLD_ACTION_SET:    hold = true;  break;
      case HOLD_ACTION_TOGGLE: hold = !hold; break;
      default:                 break;
   }
}

} // namespace vexa
