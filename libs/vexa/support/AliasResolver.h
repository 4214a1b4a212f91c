#ifndef VEXA_SUPPORT_ALIASRESOLVER_H
#define VEXA_SUPPORT_ALIASRESOLVER_H

// Follows the IP alias records of the active venue in the project database
// and answers, from them and from the aliases its owner adds itself:
//   - which final names a name (or a ";"-separated list) stands for: aliases
//     of aliases followed, wildcards and letter case ignored, cycles cut;
//   - a text with every "$" followed by an alias name replaced by the
//     comma-separated names that alias stands for;
//   - one "alias_<name>" environment variable per alias, for scripts.
//
// Every window and several daemons keep one. It is not reentrant: the
// queries use scratch tables, so one resolver serves one query at a time and
// no database update may reach it during a query; an owner that queries from
// several threads guards it with a mutex of its own.
//
// Names that "$" expansion puts into texts (command arguments, script
// arguments, file paths) are checked first: a name holding a path separator,
// "..", quotes, shell or control characters is refused and its token is left
// in the text as it was, so an alias value can never turn into a path or a
// command of its own.

#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/db/config/KalvexAlias.h"

namespace vexa {

// Implemented by owners that react when the enabled aliases change.
class IAliasesChangedTarget
{
public:
   IAliasesChangedTarget() {/* empty */}
   virtual ~IAliasesChangedTarget() {/* empty */}

   // Called by the resolver at the end of an update batch that added,
   // changed or removed an enabled alias.
   virtual void AliasesChanged() = 0;
};

typedef tessel::Hashtable<tessel::String, tessel::Void> NameSet;
typedef tessel::Hashtable<tessel::int32, KalvexAliasRef> AliasTable;

// The identifier of the active venue.
enum {ALIAS_RESOLVER_ACTIVE_VENUE_ID = 10000};

class AliasResolver : public IAutomationSubscriber
{
public:
   AliasResolver(IAutomationUpdateGateway * optGateway, IAliasesChangedTarget * optTarget);
   virtual ~AliasResolver();

   // Subscribes to the alias records and, when connected, pings the server
   // ("startup"); the pong comes behind the records, so it marks the table complete.
   tessel::status_t Start();

   bool IsStarted() const {return _started;}
   bool HasReceivedStartupPong() const {return _startupPongReceived;}

   // Tables the owner fills; the resolver never changes them.
   AliasTable & GetLocalAliases() {return _localAliases;}
   NameSet & GetHostLiterals() {return _hostLiterals;}
   NameSet & GetClientLiterals() {return _clientLiterals;}
   NameSet & GetModuleLiterals() {return _moduleLiterals;}

   // Adds to (results) every final name (name) stands for. A name that
   // matches neither an alias nor a known name is its own result. Errors:
   // B_OUT_OF_MEMORY, B_DATA_NOT_FOUND; the names added before stay.
   tessel::status_t ResolveAddressesFromString(const NameSet & knownNames, const tessel::String & name, NameSet & results) const;
   tessel::status_t ResolveAddressesFromString(const tessel::String & name, NameSet & results) const;

   // As above for each trimmed, non-empty piece of the ";"-separated (list).
   tessel::status_t ResolveAddressesFromStringList(const NameSet & knownNames, const tessel::String & list, NameSet & results) const;

   // (text) with each "$<alias name>" token (exact bytes) replaced by its
   // names joined by ","; longer alias names are replaced first. Never fails:
   // a token that does not resolve, or whose names are not safe to put into
   // a text, stays as it was.
   tessel::String ExpandAliasesInString(const NameSet & knownNames, const tessel::String & text) const;
   tessel::String ExpandAliasesInString(const tessel::String & text) const;

   // Adds "alias_<name>" -> the comma-separated names, per alias that
   // resolves to something. Fails only when (env) cannot make room.
   tessel::status_t GetEnvironmentVariablesForPythonScript(tessel::Hashtable<tessel::String, tessel::String> & env) const;

   // True when a disabled alias has exactly this name (case counts).
   bool IsDisabledAliasName(const tessel::String & name) const;

   void CleanupTemporaryState() const;

   // Tells the target of a pending change of the enabled aliases.
   void FlushTargetNotification();

   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) override;
   virtual void AutomationUpdateBatchEnding() override {FlushTargetNotification();}
   virtual void AutomationGatewayConnectionStateChanged() override;
   virtual void ServerPonged(const tessel::String & tag) override;

   // True for a name that may be put into a text by "$" expansion.
   static bool IsSafeExpansionName(const tessel::String & name);

private:
   tessel::status_t ExpandAlias(const NameSet & knownNames, const tessel::String & name, NameSet & results) const;
   tessel::status_t ExpandAliasAux(const AliasTable & table, const tessel::StringMatcher & matcher, bool & matched) const;
   void ExpandAliasesInStringAux(const AliasTable & table, const NameSet & knownNames, const tessel::String & text, tessel::Hashtable<tessel::String, tessel::String> & replacements) const;
   void GetEnvironmentVariablesForPythonScriptAux(const AliasTable & table, tessel::Hashtable<tessel::String, tessel::String> & env) const;
   tessel::status_t PingForStartup();

   bool _started;
   bool _startupPongReceived;
   tessel::String _aliasesPath;
   AliasTable _enabledAliases;
   AliasTable _disabledAliases;
   AliasTable _localAliases;
   NameSet _hostLiterals;
   NameSet _clientLiterals;
   NameSet _moduleLiterals;
   IAliasesChangedTarget * _target;
   bool _aliasesChanged;
   mutable NameSet _visitedNames;
   mutable NameSet _pendingNames;
};

} // namespace vexa

#endif
