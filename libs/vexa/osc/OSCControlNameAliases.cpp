#include "vexa/osc/OSCControlNameAliases.h"

namespace vexa {

using namespace tessel;

enum {MAX_EXPANDABLE_NAME_LENGTH = 127};

// After (alias) stopped naming (target): when the reverse entry of (target)
// named this alias, hand it to another alias of the same target or drop it.
static void ForgetReverseEntry(Hashtable<String, String> & forward, Hashtable<String, String> & reverse, const String & alias, const String & target)
{
   const String * holder = reverse.Get(target);
   if ((holder == nullptr) || (*holder != alias)) return;

   const String * replacement = nullptr;
   for (HashtableIterator<String, String> iter(forward); iter.HasData(); iter++) if ((iter.GetValue() == target) && (iter.GetKey() != alias)) replacement = &iter.GetKey();
   if ((replacement == nullptr) || (reverse.Put(target, *replacement).IsError())) (void) reverse.Remove(target);
}

status_t PutOSCControlNameAlias(OSCControlNameAliases & state, const String & alias, const String & target)
{
   Hashtable<String, String> & forward = state._forward;
   Hashtable<String, String> & reverse = state._reverse;

   if (target.IsEmpty())
   {
      String oldTarget;
      if (forward.Remove(alias, oldTarget).IsError()) return B_ERROR;
      state._aliasChangeCounter++;
      ForgetReverseEntry(forward, reverse, alias, oldTarget);
      return B_NO_ERROR;
   }

   String oldTarget;
   bool replaced = false;
   if (forward.Put(alias, target, oldTarget, &replaced).IsError()) return B_ERROR;
   state._aliasChangeCounter++;

   if (reverse.Put(target, alias).IsError())
   {
      if (replaced) (void) forward.Put(alias, oldTarget);   // replacing an existing key needs no memory
               else (void) forward.Remove(alias);
      return B_ERROR;
   }
   if ((replaced) && (oldTarget != target)) ForgetReverseEntry(forward, reverse, alias, oldTarget);
   return B_NO_ERROR;
}

void ClearOSCControlNameAliases(OSCControlNameAliases & state)
{
   state._forward.Clear();
   state._reverse.Clear();
   state._aliasChangeCounter++;
}

uint32 GetOSCControlNameAliasStateCounter(const OSCControlNameAliases & state)
{
   return state._aliasChangeCounter;
}

// Follows (name) through (table) until no entry is found or the next name
// would revisit one: the final name, or null when (name) has no entry at all.
const String * OSCControlNameAliases :: ResolveChain(const Hashtable<String, String> & table, const String & name)
{
   const String * current = &name;
   const String * next;
   while (((next = table.Get(*current)) != nullptr) && (_visited.ContainsKey(*next) == false))
   {
      if (_visited.PutWithDefault(*current).IsError()) break;
      current = next;
   }
   _visited.Clear();
   return (current == &name) ? nullptr : current;
}

static bool IsSegmentSeparator(char c) {return (c == '/') || (c == '.');}

void ExpandOSCControlNameAlias(OSCControlNameAliases & state, String & name, bool reverse)
{
   const Hashtable<String, String> & table = reverse ? state._reverse : state._forward;
   if (table.IsEmpty()) return;

   Hashtable<String, Void> produced;
   while (name.Length() <= MAX_EXPANDABLE_NAME_LENGTH)
   {
      const String * whole = state.ResolveChain(table, name);
      if ((whole) && (*whole != name)) name = *whole;
      else
      {
         String rebuilt;
         bool changed = false;
         bool isNull = false;
         uint32 segStart = 0;
         const uint32 len = name.Length();
         for (uint32 i = 0; i <= len; i++)
         {
            if ((i < len) && (IsSegmentSeparator(name[i]) == false)) continue;
            if (i > segStart)
            {
               const String segment = name.Substring(segStart, i);
               const String * resolved = state.ResolveChain(table, segment);
               if ((resolved) && (*resolved == "null")) {isNull = true; break;}
               if ((resolved) && (*resolved != segment)) {rebuilt += *resolved; changed = true;}
                                                    else rebuilt += segment;
            }
            if (i < len) rebuilt += name[i];
            segStart = i + 1;
         }
         if (isNull) name = "null";
         else if (changed) name = rebuilt;
         else return;
      }

      if ((produced.ContainsKey(name)) || (produced.PutWithDefault(name).IsError())) return;
   }
}

bool ApplyOSCControlNameAliasesToAddress(OSCControlNameAliases & state, String & address)
{
   if (state.HasAliases() == false) return true;
   ExpandOSCControlNameAlias(state, address, false);
   if ((address.IsEmpty()) || (address[0] != '/')) address = address.Prepend("/");
   return (address != "/null");
}

} // namespace vexa
