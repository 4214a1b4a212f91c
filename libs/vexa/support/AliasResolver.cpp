#include "vexa/support/AliasResolver.h"

#include <new>
#include <stdlib.h>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/StringTokenizer.h"

namespace vexa {

using namespace tessel;

static const char * const STARTUP_PING_TAG = "startup";

AliasResolver :: AliasResolver(IAutomationUpdateGateway * optGateway, IAliasesChangedTarget * optTarget)
   : IAutomationSubscriber(optGateway)
   , _started(false)
   , _startupPongReceived(false)
   , _aliasesPath(String("default/msetup/venues/%1/ipaliases/").Arg((int) ALIAS_RESOLVER_ACTIVE_VENUE_ID))
   , _target(optTarget)
   , _aliasesChanged(false)
{
   // empty
}

AliasResolver :: ~AliasResolver()
{
   // empty; the base unregisters from the gateway
}

status_t AliasResolver :: PingForStartup()
{
   IAutomationUpdateGateway * gateway = GetAutomationGateway();
   return gateway->IsConnected() ? gateway->PingServer(STARTUP_PING_TAG, false, this) : B_NO_ERROR;
}

status_t AliasResolver :: Start()
{
   const status_t ret = GetAutomationGateway()->AddAutomationSubscription(_aliasesPath + "*", ConstQueryFilterRef(), this, false);
   if (ret.IsError()) return ret;
   _started = true;
   return PingForStartup();
}

void AliasResolver :: FlushTargetNotification()
{
   if (_aliasesChanged == false) return;
   _aliasesChanged = false;
   if (_target) _target->AliasesChanged();
}

void AliasResolver :: AutomationEntryUpdated(const String & nodePath, const MessageRef & optArchive)
{
   if (nodePath.StartsWith(_aliasesPath) == false) return;

   const int32 lastSlash = nodePath.LastIndexOf('/');
   const int32 id = (int32) atol(nodePath.Cstr() + lastSlash + 1);

   (void) _disabledAliases.Remove(id);
   KalvexAliasRef record;
   if (_enabledAliases.Remove(id, record).IsOK()) _aliasesChanged = true;
   if (!optArchive) return;

   if (!record)
   {
      KalvexAlias * fresh = new (std::nothrow) KalvexAlias;
      if (fresh == nullptr) {TWARN_OUT_OF_MEMORY; return;}
      record = KalvexAliasRef(fresh);
   }

   const status_t ret = record->SetFromArchive(*optArchive);
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "AliasResolver::AutomationEntryUpdated(%s):  Couldn't set KalvexAlias from archive!  [%s]\n", nodePath.Cstr(), ret.GetDescription());
      optArchive->PrintToStream();
      return;
   }

   if ((record->GetPermissionBits() & VEXA_PERMISSION_ENABLED) != 0)
   {
      if (_enabledAliases.Put(id, record).IsOK()) _aliasesChanged = true;
   }
   else (void) _disabledAliases.Put(id, record);
}

void AliasResolver :: AutomationGatewayConnectionStateChanged()
{
   _disabledAliases.Clear();
   if (_enabledAliases.HasItems())
   {
      _enabledAliases.Clear();
      FlushTargetNotification();
   }
   _startupPongReceived = false;
   (void) PingForStartup();
}

void AliasResolver :: ServerPonged(const String & tag)
{
   if (tag == STARTUP_PING_TAG) _startupPongReceived = true;
}

void AliasResolver :: CleanupTemporaryState() const
{
   _visitedNames.Clear();
   _pendingNames.Clear();
}

status_t AliasResolver :: ExpandAliasAux(const AliasTable & table, const StringMatcher & matcher, bool & matched) const
{
   for (HashtableIterator<int32, KalvexAliasRef> iter(table); iter.HasData(); iter++)
   {
      const KalvexAlias * alias = iter.GetValue().GetObjectPointer();
      if ((alias == nullptr) || (matcher.Match(alias->GetName().Cstr()) == false)) continue;
      matched = true;
      const Queue<String> & values = alias->GetValues();
      for (uint32 i = 0; i < values.GetNumItems(); i++) if (_pendingNames.PutWithDefault(values[i]).IsError()) return B_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

status_t AliasResolver :: ExpandAlias(const NameSet & knownNames, const String & name, NameSet & results) const
{
   if (_visitedNames.ContainsKey(name)) return _pendingNames.Remove(name);
   if (_visitedNames.PutWithDefault(name).IsError()) return B_OUT_OF_MEMORY;

   // Letter case never matters, and a name may be a wildcard pattern.
   String pattern = name;
   (void) MakeRegexCaseInsensitive(pattern);
   StringMatcher matcher;
   (void) matcher.SetPattern(pattern, true);   // a pattern that does not compile matches nothing

   bool matched = false;
   if (ExpandAliasAux(_enabledAliases, matcher, matched).IsError()) return B_OUT_OF_MEMORY;
   if (ExpandAliasAux(_localAliases, matcher, matched).IsError()) return B_OUT_OF_MEMORY;
   for (HashtableIterator<String, Void> iter(knownNames); iter.HasData(); iter++)
   {
      if (matcher.Match(iter.GetKey().Cstr()) == false) continue;
      matched = true;
      if (results.PutWithDefault(iter.GetKey()).IsError()) return B_OUT_OF_MEMORY;
   }

   if ((matched == false) && (&results != &_pendingNames) && (results.PutWithDefault(name).IsError())) return B_OUT_OF_MEMORY;
   return (&results == &_pendingNames) ? B_NO_ERROR : _pendingNames.Remove(name);
}

status_t AliasResolver :: ResolveAddressesFromString(const NameSet & knownNames, const String & name, NameSet & results) const
{
   status_t ret = _pendingNames.PutWithDefault(name);
   while ((ret.IsOK()) && (_pendingNames.HasItems()))
   {
      const String next = *_pendingNames.GetFirstKey();   // a copy: expanding removes the entry
      ret = ExpandAlias(knownNames, next, results);
   }
   CleanupTemporaryState();
   return ret;
}

status_t AliasResolver :: ResolveAddressesFromString(const String & name, NameSet & results) const
{
   return ResolveAddressesFromString(NameSet(), name, results);
}

status_t AliasResolver :: ResolveAddressesFromStringList(const NameSet & knownNames, const String & list, NameSet & results) const
{
   StringTokenizer tok(list.Cstr(), ";");
   const char * next;
   while ((next = tok.GetNextToken()) != nullptr)
   {
      const String piece = String(next).Trim();
      if (piece.IsEmpty()) continue;
      const status_t ret = ResolveAddressesFromString(knownNames, piece, results);
      if (ret.IsError()) return ret;
   }
   return B_NO_ERROR;
}

bool AliasResolver :: IsSafeExpansionName(const String & name)
{
   if (name.IndexOf("..") >= 0) return false;
   for (uint32 i = 0; i < name.Length(); i++)
   {
      const unsigned char c = (unsigned char) name[i];
      if ((c < 0x20) || (c == 0x7F)) return false;
      switch(c)
      {
         case '/': case '\\': case '"': case '\'': case '`': case '$': case ';': case '|': case '&': case '<': case '>':
            return false;
         default:
         break;
      }
   }
   return true;
}

void AliasResolver :: ExpandAliasesInStringAux(const AliasTable & table, const NameSet & knownNames, const String & text, Hashtable<String, String> & replacements) const
{
   for (HashtableIterator<int32, KalvexAliasRef> iter(table); iter.HasData(); iter++)
   {
      const KalvexAlias * alias = iter.GetValue().GetObjectPointer();
      if (alias == nullptr) continue;
      const String token = alias->GetName().Prepend("$");
      if (text.IndexOf(token) < 0) continue;

      NameSet names;
      if (ResolveAddressesFromString(knownNames, alias->GetName(), names).IsError()) continue;

      String joined;
      bool safe = true;
      for (HashtableIterator<String, Void> n(names); n.HasData(); n++)
      {
         if (IsSafeExpansionName(n.GetKey()) == false)
         {
            LogTime(TESSEL_LOG_WARNING, "AliasResolver:  Alias [%s] stands for [%s], which is not a plain name; [%s] is left unexpanded.\n", alias->GetName().Cstr(), n.GetKey().Cstr(), token.Cstr());
            safe = false;
            break;
         }
         if (joined.HasChars()) joined += ',';
         joined += n.GetKey();
      }
      if (safe) (void) replacements.Put(token, joined);
   }
}

// Longer keys first, so that "$StageLeft" is replaced whole even when "$Stage" exists.
struct ReplacementKeyOrder
{
   int Compare(const String & a, const String & b, void *) const
   {
      if (a.Length() != b.Length()) return (a.Length() > b.Length()) ? -1 : 1;
      return a.CompareTo(b);
   }
};

String AliasResolver :: ExpandAliasesInString(const NameSet & knownNames, const String & text) const
{
   if (((_enabledAliases.IsEmpty()) && (_localAliases.IsEmpty())) || (text.IsEmpty()) || (text.IndexOf('$') < 0)) return text;

   Hashtable<String, String> replacements;
   ExpandAliasesInStringAux(_enabledAliases, knownNames, text, replacements);
   ExpandAliasesInStringAux(_localAliases, knownNames, text, replacements);
   if (replacements.IsEmpty()) return text;

   replacements.SortByKey(ReplacementKeyOrder());
   return text.WithReplacements(replacements);
}

String AliasResolver :: ExpandAliasesInString(const String & text) const
{
   return ExpandAliasesInString(NameSet(), text);
}

void AliasResolver :: GetEnvironmentVariablesForPythonScriptAux(const AliasTable & table, Hashtable<String, String> & env) const
{
   for (HashtableIterator<int32, KalvexAliasRef> iter(table); iter.HasData(); iter++)
   {
      const KalvexAlias * alias = iter.GetValue().GetObjectPointer();
      if (alias == nullptr) continue;

      NameSet names;
      if ((ResolveAddressesFromStringList(NameSet(), alias->GetName(), names).IsError()) || (names.IsEmpty())) continue;

      String * value = env.GetOrPut(alias->GetName().Prepend("alias_"), String());
      if (value == nullptr) continue;
      for (HashtableIterator<String, Void> n(names); n.HasData(); n++)
      {
         if (value->HasChars()) *value += ',';
         *value += n.GetKey();
      }
   }
}

status_t AliasResolver :: GetEnvironmentVariablesForPythonScript(Hashtable<String, String> & env) const
{
   if (env.EnsureSize(env.GetNumItems() + _enabledAliases.GetNumItems() + _localAliases.GetNumItems()).IsError()) return B_OUT_OF_MEMORY;
   GetEnvironmentVariablesForPythonScriptAux(_enabledAliases, env);
   GetEnvironmentVariablesForPythonScriptAux(_localAliases, env);
   return B_NO_ERROR;
}

bool AliasResolver :: IsDisabledAliasName(const String & name) const
{
   for (HashtableIterator<int32, KalvexAliasRef> iter(_disabledAliases); iter.HasData(); iter++)
   {
      const KalvexAlias * alias = iter.GetValue().GetObjectPointer();
      if ((alias) && (alias->GetName() == name)) return true;
   }
   return false;
}

} // namespace vexa
