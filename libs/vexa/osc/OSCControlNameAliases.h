#ifndef VEXA_OSC_OSCCONTROLNAMEALIASES_H
#define VEXA_OSC_OSCCONTROLNAMEALIASES_H

// Control-name aliases of one OSC session: outside controllers may call the
// mixer's OSC methods and control patterns by names of their own. An alias
// maps one name (a whole address or one segment of an address) to another;
// incoming addresses are expanded forward before dispatch and the addresses
// of replies backward, so each controller sees its own names. An alias whose
// target is "null" suppresses the messages that use it.
//
// The tables belong to a session's receive state (which holds them as this
// object) and are used by its owner's thread only. Expansion costs one lookup
// per pass for the whole name and one per segment; sessions without aliases
// skip it. Names over 127 characters are left as they are.

#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"

namespace vexa {

class OSCControlNameAliases
{
public:
   OSCControlNameAliases() : _aliasChangeCounter(0) {/* empty */}

   bool HasAliases() const {return _forward.HasItems();}

private:
   friend tessel::status_t PutOSCControlNameAlias(OSCControlNameAliases &, const tessel::String &, const tessel::String &);
   friend void ClearOSCControlNameAliases(OSCControlNameAliases &);
   friend tessel::uint32 GetOSCControlNameAliasStateCounter(const OSCControlNameAliases &);
   friend void ExpandOSCControlNameAlias(OSCControlNameAliases &, tessel::String &, bool);

   const tessel::String * ResolveChain(const tessel::Hashtable<tessel::String, tessel::String> & table, const tessel::String & name);

   tessel::uint32 _aliasChangeCounter;
   tessel::Hashtable<tessel::String, tessel::String> _forward;   // alias -> target
   tessel::Hashtable<tessel::String, tessel::String> _reverse;   // target -> the alias most recently put for it
   tessel::Hashtable<tessel::String, tessel::Void> _visited;     // scratch of one chain resolution
};

// Adds or replaces the alias (alias -> target); an empty target removes the
// alias (B_ERROR when there is none). The reverse table changes only for
// this alias: the old target's reverse entry goes only when it named this
// alias, and then another alias of that target, if any, takes its place.
// B_ERROR when a table cannot grow; both tables then stay as they were.
tessel::status_t PutOSCControlNameAlias(OSCControlNameAliases & state, const tessel::String & alias, const tessel::String & target);

// Removes every alias and raises the change counter.
void ClearOSCControlNameAliases(OSCControlNameAliases & state);

// Raised by every successful change, so that cached reverse translations know they are stale.
tessel::uint32 GetOSCControlNameAliasStateCounter(const OSCControlNameAliases & state);

// Rewrites (name) through the forward table (alias to target) or, with
// (reverse), the reverse table: repeatedly the whole name, or else each
// segment between '/' and '.', until nothing changes or a name repeats. A
// segment that resolves to "null" makes the whole name "null".
void ExpandOSCControlNameAlias(OSCControlNameAliases & state, tessel::String & name, bool reverse);

// The receive queue's step before dispatch: expands (address) forward when
// any alias exists and makes sure it begins with "/". Returns false when the
// message is to be dropped (its address became "/null").
bool ApplyOSCControlNameAliasesToAddress(OSCControlNameAliases & state, tessel::String & address);

} // namespace vexa

#endif
