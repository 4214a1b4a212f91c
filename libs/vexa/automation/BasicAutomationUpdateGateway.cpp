#include "vexa/automation/BasicAutomationUpdateGateway.h"

namespace vexa {

using namespace tessel;

static const char * const FIELD_SUB_SRC = "sub_src";
static const char * const FIELD_TAG     = "tag";

// The matcher's form of a subscription path: without one leading "/".
static String MatcherPattern(const String & path) {return path.StartsWith('/') ? path.Substring(1) : path;}

BasicAutomationUpdateGateway :: BasicAutomationUpdateGateway(const IAccessPolicyProvider * optPolicy, IAutomationUpdateGateway * optBelow, bool flag)
   : ProxyAutomationUpdateGateway(optBelow, B_ERROR)
   , _policy(optPolicy)
   , _flag(flag)
   , _enabled(true)
   , _connected(false)
{
   // empty
}

BasicAutomationUpdateGateway :: ~BasicAutomationUpdateGateway()
{
   for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++) it.GetKey()->DetachFromAutomationGateway(this);
   _registry.Clear();
   _bySerial.Clear();
   ClearSubscriptionsTable();
}

IAutomationUpdateGateway * BasicAutomationUpdateGateway :: GetBelow() const
{
   return GetAutomationGateway();
}

IAutomationSubscriber * BasicAutomationUpdateGateway :: GetSubscriberBySerial(uint64 serial) const
{
   IAutomationSubscriber * const * s = (serial != 0) ? _bySerial.Get(serial) : nullptr;
   return s ? *s : nullptr;
}

String BasicAutomationUpdateGateway :: GetSubscriberTag(const IAutomationSubscriber * subscriber) const
{
   const RegistryEntry * e = _registry.Get(const_cast<IAutomationSubscriber *>(subscriber));
   return e ? AutomationSubscriberTag(e->_serial) : String();
}

bool BasicAutomationUpdateGateway :: IsAccessAllowed(int right, const ControlPointAddress * address) const
{
   return _policy ? _policy->IsAccessAllowed(right, address) : true;
}

// ---- registry -------------------------------------------------------------

void BasicAutomationUpdateGateway :: RegisterSubscriber(IAutomationSubscriber * sub)
{
   if ((sub == nullptr)||(_registry.ContainsKey(sub))) return;
   const uint64 serial = NewAutomationSubscriberSerial();
   if (_registry.Put(sub, RegistryEntry(serial)).IsError()) return;
   if (_bySerial.Put(serial, sub).IsError()) (void) _registry.Remove(sub);
}

bool BasicAutomationUpdateGateway :: IsRegisteredSubscriber(const IAutomationSubscriber * sub) const
{
   return _registry.ContainsKey(const_cast<IAutomationSubscriber *>(sub));
}

void BasicAutomationUpdateGateway :: UnregisterSubscriber(IAutomationSubscriber * sub)
{
   if (IsRegisteredSubscriber(sub) == false) return;

   (void) RemoveAllAutomationSubscriptions(sub);
   (void) _bracket.Remove(sub);
   RegistryEntry e;
   if (_registry.Remove(sub, e).IsOK()) (void) _bySerial.Remove(e._serial);
   (void) _pendingRequests.Remove(sub);
   if (_status.Remove(sub).IsOK()) (void) UpdateWantsStatusUpdates();
}

void BasicAutomationUpdateGateway :: ClearSubscriptionsTable()
{
   for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++) it.GetValue()._info.Reset();
   _bracket.Clear();
   _paths.Clear();
}

// ---- subscriptions ----------------------------------------------------------

status_t BasicAutomationUpdateGateway :: AddAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub, bool quietly)
{
   if (IsRegisteredSubscriber(sub) == false) return B_ERROR;

   Queue<SubscriberAndQueryFilter> * q = _paths.GetOrPut(path);
   if (q == nullptr) return B_ERROR;
   if (q->AddTail(SubscriberAndQueryFilter(sub, filter)) == nullptr)
   {
      if (q->IsEmpty()) (void) _paths.Remove(path);
      return B_ERROR;
   }

   BasicSubscriberInfoRef info = _registry.Get(sub)->_info;
   if (info.GetObjectPointer() == nullptr)
   {
      info.SetRef(new (std::nothrow) BasicSubscriberInfo);
      RegistryEntry * e = _registry.Get(sub);
      if ((info.GetObjectPointer())&&(e)) e->_info = info;
                    else info.Reset();
      if ((info.GetObjectPointer())&&(_connected)) sub->AutomationGatewayConnectionStateChanged();
   }

   bool ok = false;
   if ((info.GetObjectPointer())&&(IsRegisteredSubscriber(sub)))
   {
      GetBelow()->SetSubscriptionSourceText(GetSubscriberTag(sub));
      if (info.GetObjectPointer()->PutPathString(MatcherPattern(path), filter).IsOK()) ok = ((_connected == false)||(GetBelow()->AddAutomationSubscription(path, filter, this, quietly).IsOK()));
   }
   if (ok) return B_NO_ERROR;

   // Undo what this call recorded.
   RegistryEntry * e = _registry.Get(sub);
   if ((e)&&(e->_info.GetObjectPointer())&&(e->_info.GetObjectPointer()->GetEntries().IsEmpty())) e->_info.Reset();
   q = _paths.Get(path);
   if (q)
   {
      for (int32 i = static_cast<int32>(q->GetNumItems()) - 1; i >= 0; i--)
      {
         const SubscriberAndQueryFilter & sf = (*q)[i];
         if ((sf._subscriber == sub)&&(sf._filter == filter)) {(void) q->RemoveItemAt(i); break;}
      }
      if (q->IsEmpty()) (void) _paths.Remove(path);
   }
   return B_ERROR;
}

status_t BasicAutomationUpdateGateway :: RemoveAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub)
{
   Queue<SubscriberAndQueryFilter> * q = _paths.Get(path);
   if (q == nullptr) return B_NO_ERROR;

   uint32 idx = 0;
   while((idx < q->GetNumItems())&&(((*q)[idx]._subscriber != sub)||((*q)[idx]._filter.GetObjectPointer() != filter.GetObjectPointer()))) idx++;
   if (idx == q->GetNumItems()) return B_ERROR;
   (void) q->RemoveItemAt(idx);

   if (q->IsEmpty())
   {
      (void) _paths.Remove(path);
      if (_connected) (void) GetBelow()->RemoveAutomationSubscription(path, filter, this);
   }

   // The matcher keeps one pattern per path; it stays (with the filter of the
   // subscriber's newest remaining subscription there) while the subscriber
   // still has one, whether spelt with or without a leading "/".
   RegistryEntry * e = _registry.Get(sub);
   if ((e)&&(e->_info.GetObjectPointer()))
   {
      const String pattern = MatcherPattern(path);
      const SubscriberAndQueryFilter * remaining = nullptr;
      const String spellings[2] = {pattern, String("/") + pattern};
      for (const String & s : spellings)
      {
         const Queue<SubscriberAndQueryFilter> * other = _paths.Get(s);
         if (other) for (uint32 i = 0; i < other->GetNumItems(); i++) if ((*other)[i]._subscriber == sub) remaining = &(*other)[i];
      }
      if (remaining) (void) e->_info.GetObjectPointer()->PutPathString(pattern, remaining->_filter);
      else
      {
         (void) e->_info.GetObjectPointer()->RemovePathString(pattern);
         if (e->_info.GetObjectPointer()->GetEntries().IsEmpty()) e->_info.Reset();
      }
   }
   return B_NO_ERROR;
}

status_t BasicAutomationUpdateGateway :: RemoveAllAutomationSubscriptions(IAutomationSubscriber * optSub)
{
   if (optSub == nullptr)
   {
      if (_connected) (void) GetBelow()->RemoveAllAutomationSubscriptions(this);
      ClearSubscriptionsTable();
      return B_NO_ERROR;
   }

   // Every subscription the subscriber made, path text and filter object
   // exactly as given, so that each removal finds what its add recorded.
   Queue<String> paths;
   Queue<ConstQueryFilterRef> filters;
   for (HashtableIterator<String, Queue<SubscriberAndQueryFilter> > it(_paths); it.HasData(); it++)
   {
      const Queue<SubscriberAndQueryFilter> & q = it.GetValue();
      for (uint32 i = 0; i < q.GetNumItems(); i++)
      {
         if (q[i]._subscriber != optSub) continue;
         if (paths.AddTail(it.GetKey()) == nullptr) continue;
         if (filters.AddTail(q[i]._filter) == nullptr) (void) paths.RemoveTail();
      }
   }

   status_t ret = B_NO_ERROR;
   BeginGatewayOperationBatch(nullptr);
   for (int32 i = static_cast<int32>(paths.GetNumItems()) - 1; i >= 0; i--) if (RemoveAutomationSubscription(paths[i], filters[i], optSub).IsError()) ret = B_ERROR;
   EndGatewayOperationBatch(nullptr);

   RegistryEntry * e = _registry.Get(optSub);
   if (e) e->_info.Reset();   // nothing recorded is left
   return ret;
}

// ---- fan-out ----------------------------------------------------------------

void BasicAutomationUpdateGateway :: GetCandidates(Queue<IAutomationSubscriber *> & ret) const
{
   if (_sources.HasItems())
   {
      for (HashtableIterator<uint64, Void> it(_sources); it.HasData(); it++)
      {
         IAutomationSubscriber * s = GetSubscriberBySerial(it.GetKey());
         if (s) (void) ret.AddTail(s);
      }
   }
   else for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++) (void) ret.AddTail(it.GetKey());
}

bool BasicAutomationUpdateGateway :: IsSourceAllowed(const RegistryEntry & entry) const
{
   return (_sources.IsEmpty())||(_sources.ContainsKey(entry._serial));
}

bool BasicAutomationUpdateGateway :: DoesPathMatch(IAutomationSubscriber * sub, const PathMatcher * optMatcher, const String & path, const Message * optMsg) const
{
   if (optMatcher == nullptr) return false;
   const RegistryEntry * e = _registry.Get(sub);
   if ((e == nullptr)||(IsSourceAllowed(*e) == false)) return false;
   return optMatcher->MatchesPath(path.Cstr(), optMsg, nullptr);
}

void BasicAutomationUpdateGateway :: AutomationEntryUpdated(const String & path, const MessageRef & msg)
{
   AutomationEntryUpdatedAux(path, msg, nullptr);
}

void BasicAutomationUpdateGateway :: AutomationEntryUpdatedAux(const String & path, const MessageRef & msg, const IAutomationSubscriber * optExcluded)
{
   Queue<IAutomationSubscriber *> candidates;
   GetCandidates(candidates);
   for (uint32 i = 0; i < candidates.GetNumItems(); i++)
   {
      IAutomationSubscriber * sub = candidates[i];
      if (sub == optExcluded) continue;
      const RegistryEntry * e = _registry.Get(sub);
      if ((e == nullptr)||(e->_info.GetObjectPointer() == nullptr)) continue;
      BasicSubscriberInfoRef info = e->_info;   // kept alive through the callback
      const bool match = DoesPathMatch(sub, info.GetObjectPointer(), path, msg.GetObjectPointer());
      UpdateSubscriber(sub, *info.GetObjectPointer(), path, match ? msg : MessageRef());
   }
}

void BasicAutomationUpdateGateway :: UpdateSubscriber(IAutomationSubscriber * sub, BasicSubscriberInfo & info, const String & path, const MessageRef & optMsg)
{
   if (optMsg.GetObjectPointer())
   {
      EnsureSubscriberInBatchGroup(sub);
      (void) info._deliveredPaths.PutWithDefault(path);
      sub->AutomationEntryUpdated(path, optMsg);
   }
   else if (info._deliveredPaths.Remove(path).IsOK())
   {
      EnsureSubscriberInBatchGroup(sub);
      sub->AutomationEntryUpdated(path, MessageRef());
   }
}

void BasicAutomationUpdateGateway :: EnsureSubscriberInBatchGroup(IAutomationSubscriber * sub)
{
   if (_bracket.ContainsKey(sub)) return;
   if (_bracket.PutWithDefault(sub).IsOK()) sub->AutomationUpdateBatchBeginning();
}

void BasicAutomationUpdateGateway :: AutomationUpdateBatchEnding()
{
   IAutomationSubscriber * sub;
   while(_bracket.RemoveFirst(&sub).IsOK()) sub->AutomationUpdateBatchEnding();
}

void BasicAutomationUpdateGateway :: NodeIndexCleared(const String & path) {DoIndexNotifications(path, 'c', 0, String());}
void BasicAutomationUpdateGateway :: NodeIndexEntryInserted(const String & path, uint32 index, const String & key) {DoIndexNotifications(path, 'i', index, key);}
void BasicAutomationUpdateGateway :: NodeIndexEntryRemoved(const String & path, uint32 index, const String & key) {DoIndexNotifications(path, 'r', index, key);}

void BasicAutomationUpdateGateway :: DoIndexNotifications(const String & path, char op, uint32 index, const String & key)
{
   Queue<IAutomationSubscriber *> candidates;
   GetCandidates(candidates);
   for (uint32 i = 0; i < candidates.GetNumItems(); i++)
   {
      IAutomationSubscriber * sub = candidates[i];
      const RegistryEntry * e = _registry.Get(sub);
      if ((e == nullptr)||(e->_info.GetObjectPointer() == nullptr)) continue;
      BasicSubscriberInfoRef info = e->_info;
      if (DoesPathMatch(sub, info.GetObjectPointer(), path, nullptr)) DoIndexNotificationAux(sub, path, op, index, key);
   }
}

void BasicAutomationUpdateGateway :: DoIndexNotificationAux(IAutomationSubscriber * sub, const String & path, char op, uint32 index, const String & key)
{
   if ((op != 'c')&&(op != 'i')&&(op != 'r')) return;
   EnsureSubscriberInBatchGroup(sub);
   switch(op)
   {
      case 'c': sub->NodeIndexCleared(path);                     break;
      case 'i': sub->NodeIndexEntryInserted(path, index, key);   break;
      default:  sub->NodeIndexEntryRemoved(path, index, key);    break;
   }
}

status_t BasicAutomationUpdateGateway :: UploadAutomationNodeValue(const String & path, const MessageRef & msg, IAutomationSubscriber * sub, uint32 flags, const char * before, const char * key)
{
   if (flags & 2) AutomationEntryUpdatedAux(path, msg, sub);
   return ProxyAutomationUpdateGateway::UploadAutomationNodeValue(path, msg, sub, flags, before, key);
}

void BasicAutomationUpdateGateway :: SetSourceSet(const String & tags)
{
   _sources.Clear();
   if (tags.IsEmpty()) return;
   uint32 start = 0;
   while(true)
   {
      const int32 comma = tags.IndexOf(',', start);
      const uint32 end  = (comma < 0) ? tags.Length() : static_cast<uint32>(comma);
      (void) _sources.PutWithDefault(AutomationSubscriberSerialFromTag(tags.Substring(start, end)));
      if (comma < 0) break;
      start = end + 1;
   }
}

// ---- connection -------------------------------------------------------------

void BasicAutomationUpdateGateway :: SetEnabled(bool enabled)
{
   _enabled = enabled;
   UpdateConnected();
}

void BasicAutomationUpdateGateway :: AutomationGatewayConnectionStateChanged()
{
   UpdateConnected();
}

void BasicAutomationUpdateGateway :: UpdateConnected()
{
   const bool now = ((_enabled)&&(GetBelow()->IsConnected()));
   if (now == _connected) return;
   _connected = now;

   BeginGatewayOperationBatch(nullptr);
   if (now)
   {
      Queue<String> paths;
      for (HashtableIterator<String, Queue<SubscriberAndQueryFilter> > it(_paths); it.HasData(); it++) (void) paths.AddTail(it.GetKey());
      for (uint32 p = 0; p < paths.GetNumItems(); p++)
      {
         const Queue<SubscriberAndQueryFilter> * q = _paths.Get(paths[p]);
         if (q == nullptr) continue;

         String source;
         ConstQueryFilterRef filter;
         Ref<OrQueryFilter> orFilter;
         bool allFiltered = true;
         for (int32 i = static_cast<int32>(q->GetNumItems()) - 1; i >= 0; i--)
         {
            const SubscriberAndQueryFilter & sf = (*q)[i];
            if (source.HasChars()) source += ',';
            source += GetSubscriberTag(sf._subscriber);
            if (allFiltered == false) continue;
            if (sf._filter.GetObjectPointer() == nullptr) {allFiltered = false; filter.Reset(); orFilter.Reset(); continue;}
            if (filter.GetObjectPointer() == nullptr) filter = sf._filter;
            else
            {
               if (orFilter.GetObjectPointer() == nullptr)
               {
                  orFilter.SetRef(new (std::nothrow) OrQueryFilter);
                  if (orFilter.GetObjectPointer() == nullptr) {allFiltered = false; filter.Reset(); continue;}   // no memory: pass every node
                  (void) orFilter.GetObjectPointer()->GetChildren().AddTail(filter);
                  filter = orFilter;
               }
               (void) orFilter.GetObjectPointer()->GetChildren().AddTail(sf._filter);
            }
         }
         GetBelow()->SetSubscriptionSourceText(source);
         (void) GetBelow()->AddAutomationSubscription(paths[p], filter, this, false);
      }
   }
   else
   {
      (void) GetBelow()->RemoveAllAutomationSubscriptions(this);
      _pendingRequests.Clear();
      _sources.Clear();   // a "sub_src" bracket cut by the disconnection never closes
   }

   Queue<IAutomationSubscriber *> subs;
   for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++) (void) subs.AddTail(it.GetKey());
   for (uint32 i = 0; i < subs.GetNumItems(); i++) if (IsRegisteredSubscriber(subs[i])) subs[i]->AutomationGatewayConnectionStateChanged();

   (void) UpdateWantsStatusUpdates();
   EndGatewayOperationBatch(nullptr);
}

// ---- tagged requests and replies ---------------------------------------------

status_t BasicAutomationUpdateGateway :: SendMessageToGateway(const MessageRef & msg, IUpdateGatewaySubscriber * optSub)
{
   if ((_connected == false)||(msg.GetObjectPointer() == nullptr)) return B_ERROR;
   if (optSub)
   {
      // Named by the serial of the registered subscriber it is; an
      // unregistered one gets a tag that routes nowhere.
      uint64 serial = 0;
      for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++)
      {
         if (static_cast<IUpdateGatewaySubscriber *>(it.GetKey()) == optSub) {serial = it.GetValue()._serial; break;}
      }
      if (msg.GetObjectPointer()->AddString(FIELD_TAG, AutomationSubscriberTag(serial)).IsError()) return B_ERROR;
   }
   return GetBelow()->SendMessageToGateway(msg, static_cast<IAutomationSubscriber *>(this));
}

status_t BasicAutomationUpdateGateway :: MiscMessageReceivedFromGateway(const MessageRef & msg)
{
   if (msg.GetObjectPointer() == nullptr) return B_ERROR;

   String s;
   if (msg.GetObjectPointer()->FindString(FIELD_SUB_SRC, 0, s).IsOK()) {SetSourceSet(s); return B_NO_ERROR;}

   const uint32 n = msg.GetObjectPointer()->GetNumValuesInName(FIELD_TAG, B_STRING_TYPE);
   if (n == 0) return B_ERROR;
   if (msg.GetObjectPointer()->FindString(FIELD_TAG, n - 1, s).IsError()) return B_ERROR;
   (void) msg.GetObjectPointer()->RemoveData(FIELD_TAG, n - 1);
   IAutomationSubscriber * sub = GetSubscriberBySerial(AutomationSubscriberSerialFromTag(s));
   return sub ? sub->MiscMessageReceivedFromGateway(msg) : B_ERROR;
}

status_t BasicAutomationUpdateGateway :: RequestAutomationNodeSubtrees(const Queue<String> & paths, const Queue<ConstQueryFilterRef> & filters, const String & tag, uint32 maxDepth, IAutomationSubscriber * sub)
{
   // Answers go only to registered subscribers: one that is not could be
   // gone by the time the answer arrives.
   if ((sub == nullptr)||(_connected == false)||(IsRegisteredSubscriber(sub) == false)) return B_ERROR;

   Queue<String> * pending = _pendingRequests.GetOrPut(sub);
   if (pending == nullptr) return B_ERROR;
   if (pending->AddTail(tag) == nullptr)
   {
      if (pending->IsEmpty()) (void) _pendingRequests.Remove(sub);
      return B_ERROR;
   }

   if (GetBelow()->RequestAutomationNodeSubtrees(paths, filters, GetSubscriberTag(sub) + ":" + tag, maxDepth, this).IsOK()) return B_NO_ERROR;

   pending = _pendingRequests.Get(sub);
   if (pending)
   {
      (void) pending->RemoveTail();
      if (pending->IsEmpty()) (void) _pendingRequests.Remove(sub);
   }
   return B_ERROR;
}

status_t BasicAutomationUpdateGateway :: CancelAutomationNodeSubtreesRequest(const String & tag, IAutomationSubscriber * sub)
{
   if ((sub == nullptr)||(_connected == false)) return B_ERROR;
   Queue<String> * pending = _pendingRequests.Get(sub);
   if (pending == nullptr) return B_ERROR;
   if (pending->RemoveFirstInstanceOf(tag).IsError()) return B_ERROR;
   const String wrapped = GetSubscriberTag(sub) + ":" + tag;
   if (pending->IsEmpty()) (void) _pendingRequests.Remove(sub);
   return GetBelow()->CancelAutomationNodeSubtreesRequest(wrapped, this);
}

void BasicAutomationUpdateGateway :: AutomationNodesRequestReturned(const String & returnedTag, const MessageRef & msg)
{
   uint64 serial;
   String tag;
   if (SplitAutomationTag(returnedTag, serial, tag) == false) return;
   IAutomationSubscriber * sub = GetSubscriberBySerial(serial);
   Queue<String> * pending = sub ? _pendingRequests.Get(sub) : nullptr;
   if (pending == nullptr) return;
   if (pending->RemoveFirstInstanceOf(tag).IsError()) return;

   sub->AutomationNodesRequestReturned(tag, msg);

   pending = _pendingRequests.Get(sub);
   if ((pending)&&(pending->IsEmpty())) (void) _pendingRequests.Remove(sub);
}

status_t BasicAutomationUpdateGateway :: PingServer(const String & tag, bool databaseMark, IAutomationSubscriber * sub)
{
   if ((_connected == false)||(IsRegisteredSubscriber(sub) == false)) return B_ERROR;
   return GetBelow()->PingServer(GetSubscriberTag(sub) + ":" + tag, databaseMark, this);
}

void BasicAutomationUpdateGateway :: ServerPonged(const String & returnedTag)
{
   uint64 serial;
   String tag;
   if (SplitAutomationTag(returnedTag, serial, tag) == false) return;
   IAutomationSubscriber * sub = GetSubscriberBySerial(serial);
   if (sub) sub->ServerPonged(tag);
}

// ---- status subscriptions ------------------------------------------------------

status_t BasicAutomationUpdateGateway :: SetSubscriberStatusSubscriptionString(const String & pattern, IAutomationSubscriber * sub)
{
   if (IsRegisteredSubscriber(sub) == false) return B_ERROR;
   const Ref<StringMatcher> * current = _status.Get(sub);
   if (pattern == (current ? (*current)->GetPattern() : String())) return B_NO_ERROR;

   if (pattern.IsEmpty()) (void) _status.Remove(sub);
   else
   {
      Ref<StringMatcher> m(new (std::nothrow) StringMatcher);
      if ((m.GetObjectPointer() == nullptr)||(m->SetPattern(pattern, true).IsError())||(_status.Put(sub, m).IsError())) return B_ERROR;
   }
   return UpdateWantsStatusUpdates();
}

status_t BasicAutomationUpdateGateway :: UpdateWantsStatusUpdates()
{
   if (_connected == false) return B_NO_ERROR;

   Queue<String> distinct;
   bool all = false;
   for (HashtableIterator<IAutomationSubscriber *, Ref<StringMatcher> > it(_status); it.HasData(); it++)
   {
      const String & p = it.GetValue()->GetPattern();
      if (p.IsEmpty()) continue;
      if (p == "*") {all = true; break;}
      if (distinct.Contains(p) == false) (void) distinct.AddTail(p);
   }

   String combined;
   if (all) combined = "*";
   else for (uint32 i = 0; i < distinct.GetNumItems(); i++)
   {
      String p = distinct[i];
      while(p.EndsWith('\\')) p = p.Substring(0, p.Length() - 1);
      if (combined.HasChars()) combined += ',';
      combined += p;
   }
   return _connected ? GetBelow()->SetSubscriberStatusSubscriptionString(combined, this) : B_NO_ERROR;
}

void BasicAutomationUpdateGateway :: StatusUpdateReceived(const MessageRef & msg)
{
   String name;
   if (msg.GetObjectPointer()) (void) msg.GetObjectPointer()->FindString("mlname", 0, name);

   Queue<IAutomationSubscriber *> matching;
   for (HashtableIterator<IAutomationSubscriber *, Ref<StringMatcher> > it(_status); it.HasData(); it++) if (it.GetValue()->Match(name.Cstr())) (void) matching.AddTail(it.GetKey());
   for (uint32 i = 0; i < matching.GetNumItems(); i++)
   {
      if (_status.ContainsKey(matching[i]) == false) continue;
      EnsureSubscriberInBatchGroup(matching[i]);
      matching[i]->StatusUpdateReceived(msg);
   }
}

// ---- shutdown and policies -------------------------------------------------------

void BasicAutomationUpdateGateway :: GatewayShutdown()
{
   AutomationGatewayShuttingDown();
}

void BasicAutomationUpdateGateway :: AutomationGatewayShuttingDown()
{
   Queue<IAutomationSubscriber *> subs;
   for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++) (void) subs.AddTail(it.GetKey());
   for (uint32 i = 0; i < subs.GetNumItems(); i++) if (IsRegisteredSubscriber(subs[i])) subs[i]->AutomationGatewayShuttingDown();

   _registry.Clear();
   _bySerial.Clear();
   _status.Clear();
   ClearSubscriptionsTable();
   _pendingRequests.Clear();
   _sources.Clear();

   SetAutomationGateway(nullptr);
}

void BasicAutomationUpdateGateway :: CallAccessPoliciesChangedOnAllSubscribers()
{
   Queue<IAutomationSubscriber *> subs;
   for (HashtableIterator<IAutomationSubscriber *, RegistryEntry> it(_registry); it.HasData(); it++) (void) subs.AddTail(it.GetKey());
   for (uint32 i = 0; i < subs.GetNumItems(); i++) if (IsRegisteredSubscriber(subs[i])) subs[i]->AccessPoliciesChanged();
}

} // namespace vexa
