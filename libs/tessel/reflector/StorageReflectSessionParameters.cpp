#include "tessel/reflector/StorageReflectSession.h"

#include <cstdio>

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/regex/QueryFilterFactory.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/IPAddress.h"

namespace tessel {

namespace {

const uint32 SUBSCRIBE_PREFIX_LENGTH = sizeof(SRS_NAME_SUBSCRIBE_PREFIX) - 1;

bool IsSubscribeParameter(const String & name)
{
   return (name.Length() > SUBSCRIBE_PREFIX_LENGTH - 1) && (name.StartsWith(SRS_NAME_SUBSCRIBE_PREFIX));
}

// The forwarding flag a parameter name stands for, or 0.
uint32 GetForwardingFlagFor(const String & name)
{
   if (name == SRS_NAME_REFLECT_TO_SELF)                 return DUMB_REFLECT_FLAG_REFLECT_TO_SELF;
   if (name == SRS_NAME_ROUTING_GATEWAY_TO_NEIGHBORS)    return DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS;
   if (name == SRS_NAME_ROUTING_NEIGHBORS_TO_GATEWAY)    return DUMB_REFLECT_FLAG_NEIGHBORS_TO_GATEWAY;
   return 0;
}

// What a message-passing walk needs: the message and whether the sender
// may receive it too.
struct PassMessageArgs
{
   const MessageRef * _msg;
   bool _includeSelf;
};

// What a session-finding walk fills.
struct FindSessionsArgs
{
   Hashtable<String, AbstractReflectSessionRef> * _results;
   uint32 _maxResults;
   status_t _status;
};

// What a node-finding walk fills.
struct FindNodesArgs
{
   Queue<DataNodeRef> * _results;
   uint32 _maxResults;
   status_t _status;
};

} // namespace

bool StorageReflectSession::HasPrivilege(int priv) const
{
   if ((priv < 0) || (priv > 31)) return false;
   int32 bits;
   return (_sessionParameters.FindInt32(SRS_NAME_PRIVILEGE_BITS, 0, bits).IsOK()) && ((bits & (1 << priv)) != 0);
}

void StorageReflectSession::ComputePrivileges()
{
   String host = GetHostName();
   const IPAddress ip = Inet_AtoN(host.Cstr());
   if ((ip.IsValid()) && (ip.IsIPv4())) host = Inet_NtoA(ip, true);

   int32 bits = 0;
   for (int i = 0; i <= 3; i++)
   {
      char fieldName[16];
      snprintf(fieldName, sizeof(fieldName), "priv%i", i);

      const String * pattern;
      for (uint32 j = 0; GetCentralState().FindString(fieldName, j, &pattern).IsOK(); j++)
      {
         StringMatcher matcher;
         if ((matcher.SetPattern(*pattern, true).IsOK()) && (matcher.Match(host.Cstr())))
         {
            bits |= (i == 3) ? -1 : (1 << i);
            break;
         }
      }
   }

   if (bits != 0)
   {
      (void) _sessionParameters.RemoveName(SRS_NAME_PRIVILEGE_BITS);
      (void) _sessionParameters.AddInt32(SRS_NAME_PRIVILEGE_BITS, bits);
   }
}

void StorageReflectSession::HandleSetParams(const Message & msg)
{
   const bool quietly = (msg.GetMessageField(SRS_NAME_SUBSCRIBE_QUIETLY, B_ANY_TYPE) != nullptr);
   MessageRef getRequest = quietly ? MessageRef() : GetMessageFromPool(SRS_COMMAND_GET_DATA);
   bool routeChanged = false;

   for (MessageFieldNameIterator iter(msg); iter.HasData(); iter++)
   {
      const String name = iter.GetFieldName();

      if (name.StartsWith(SRS_NAME_SUBSCRIBE_PREFIX))
      {
         MessageRef filterMsg;
         ConstQueryFilterRef filter;
         if (msg.FindMessage(name, 0, filterMsg).IsOK()) filter = GetGlobalQueryFilterFactory()->CreateQueryFilter(*filterMsg);
                                                     else filterMsg.Reset();

         const String rawPath = name.Substring(SUBSCRIBE_PREFIX_LENGTH);
         String path(rawPath);
         _subscriptionPaths.AdjustStringPrefix(path, "*/*");
         AddSubscription(path, filter);

         if ((getRequest) && (getRequest->AddString(SRS_NAME_KEYS, rawPath).IsOK()))
         {
            const MessageRef f = filterMsg ? filterMsg : GetMessageFromPool();
            if (f) (void) getRequest->AddMessage(SRS_NAME_FILTERS, f);
         }
         (void) msg.CopyName(name, _sessionParameters);
      }
      else if (GetForwardingFlagFor(name) != 0)
      {
         SetForwardingFlag(GetForwardingFlagFor(name), true);
         (void) msg.CopyName(name, _sessionParameters);
      }
      else if (name == SRS_NAME_DISABLE_SUBSCRIPTIONS)
      {
         _subscriptionsOn = false;
         (void) msg.CopyName(name, _sessionParameters);
      }
      else if ((name == SRS_NAME_KEYS) || (name == SRS_NAME_FILTERS))
      {
         (void) msg.CopyName(name, _routeSpec);
         routeChanged = true;
         (void) msg.CopyName(name, _sessionParameters);
      }
      else if (name == SRS_NAME_SUBSCRIBE_QUIETLY) {/* only suppresses initial values */}
      else if (name == SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS)
      {
         int32 maxItems;
         if (msg.FindInt32(name, 0, maxItems).IsOK()) _maxItemsPerUpdate = static_cast<uint32>(maxItems);
         (void) msg.CopyName(name, _sessionParameters);
      }
      else if (name == SRS_NAME_PRIVILEGE_BITS) {/* a client cannot grant itself privileges */}
      else if (name == SRS_NAME_REPLY_ENCODING)
      {
         int32 encoding;
         if (msg.FindInt32(name, 0, encoding).IsError()) encoding = MESSAGE_STREAM_ENCODING_PLAIN;
         MessageIOGateway * gw = dynamic_cast<MessageIOGateway *>(GetGateway().GetObjectPointer());
         if (gw) gw->SetOutgoingEncoding(encoding);
         (void) msg.CopyName(name, _sessionParameters);
      }
      else (void) msg.CopyName(name, _sessionParameters);
   }

   if (routeChanged) UpdateDefaultMessageRoute();
   if ((getRequest) && (getRequest->GetMessageField(SRS_NAME_KEYS, B_STRING_TYPE))) DoGetData(*getRequest);
}

status_t StorageReflectSession::RemoveParameter(const String & paramName, bool & retUpdateDefaultMessageRoute)
{
   if (_sessionParameters.GetMessageField(paramName, B_ANY_TYPE) == nullptr) return B_DATA_NOT_FOUND;

   if (IsSubscribeParameter(paramName))
   {
      String path = paramName.Substring(SUBSCRIBE_PREFIX_LENGTH);
      _subscriptionPaths.AdjustStringPrefix(path, "*/*");
      RemoveSubscription(path);
   }
   else if (GetForwardingFlagFor(paramName) != 0) SetForwardingFlag(GetForwardingFlagFor(paramName), false);
   else if (paramName == SRS_NAME_DISABLE_SUBSCRIPTIONS) _subscriptionsOn = true;
   else if (paramName == SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS) _maxItemsPerUpdate = SRS_DEFAULT_MAX_ITEMS_PER_UPDATE;
   else if (paramName == SRS_NAME_REPLY_ENCODING)
   {
      MessageIOGateway * gw = dynamic_cast<MessageIOGateway *>(GetGateway().GetObjectPointer());
      if (gw) gw->SetOutgoingEncoding(MESSAGE_STREAM_ENCODING_PLAIN);
   }
   else if ((paramName == SRS_NAME_KEYS) || (paramName == SRS_NAME_FILTERS))
   {
      (void) _routeSpec.RemoveName(paramName);
      retUpdateDefaultMessageRoute = true;
   }

   return _sessionParameters.RemoveName(paramName);
}

void StorageReflectSession::HandleRemoveParams(const Message & msg)
{
   bool routeChanged = false;
   const String * pattern;
   for (uint32 i = 0; msg.FindString(SRS_NAME_KEYS, i, &pattern).IsOK(); i++)
   {
      StringMatcher matcher;
      if (matcher.SetPattern(*pattern, true).IsError()) continue;

      if ((!matcher.IsPatternNegated()) && (!matcher.CanMatchMultipleValues())) (void) RemoveParameter(RemoveEscapeChars(*pattern), routeChanged);
      else
      {
         // Names first, removals after: the parameters change under the walk.
         Queue<String> names;
         for (MessageFieldNameIterator iter(_sessionParameters); iter.HasData(); iter++)
         {
            if (matcher.Match(iter.GetFieldName().Cstr())) (void) names.AddTail(iter.GetFieldName());
         }
         for (uint32 j = 0; j < names.GetNumItems(); j++) (void) RemoveParameter(names[j], routeChanged);
      }
   }
   if (routeChanged) UpdateDefaultMessageRoute();
}

void StorageReflectSession::UpdateDefaultMessageRoute()
{
   _routePaths.Clear();
   (void) _routePaths.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, _routeSpec, "*/*");
}

void StorageReflectSession::AddApplicationSpecificParametersToParametersResultMessage(Message &) const
{
   // empty
}

MessageRef StorageReflectSession::GetEffectiveParameters() const
{
   if (!_homeNode) return MessageRef();

   MessageRef ret = GetMessageFromPool(_sessionParameters);
   if (!ret) return MessageRef();

   String rootPath;
   if (_homeNode->GetNodePath(rootPath).IsError()) return MessageRef();

   static const char * const flagNames[] = {SRS_NAME_REFLECT_TO_SELF, SRS_NAME_ROUTING_GATEWAY_TO_NEIGHBORS, SRS_NAME_ROUTING_NEIGHBORS_TO_GATEWAY};
   for (uint32 i = 0; i < TARRAYITEMS(flagNames); i++)
   {
      (void) ret->RemoveName(flagNames[i]);
      if (IsForwardingFlagSet(GetForwardingFlagFor(flagNames[i]))) (void) ret->AddBool(flagNames[i], true);
   }

   const uint64 now = GetRunTime64();
   const struct {const char * _name; int64 _value;} values[] = {
      {SRS_NAME_SERVER_MEM_AVAILABLE,    static_cast<int64>(GetNumAvailableBytes())},
      {SRS_NAME_SERVER_MEM_USED,         static_cast<int64>(GetNumUsedBytes())},
      {SRS_NAME_SERVER_MEM_MAX,          static_cast<int64>(GetMaxNumBytes())},
      {SRS_NAME_SERVER_UPTIME,           static_cast<int64>(now - GetServerStartTime())},
      {SRS_NAME_SERVER_CURRENTTIMEUTC,   static_cast<int64>(GetCurrentTime64(TIME_TYPE_UTC))},
      {SRS_NAME_SERVER_CURRENTTIMELOCAL, static_cast<int64>(GetCurrentTime64(TIME_TYPE_LOCAL))},
      {SRS_NAME_SERVER_RUNTIME,          static_cast<int64>(now)},
      {SRS_NAME_MAX_NODES_PER_SESSION,   static_cast<int64>(static_cast<uint64>(_nodeLimit))},
      {SRS_NAME_SERVER_SESSION_ID,       static_cast<int64>(GetServerSessionID())}
   };

   (void) ret->RemoveName(SRS_NAME_SESSION_ROOT);
   (void) ret->RemoveName(SRS_NAME_SERVER_VERSION);
   if ((ret->AddString(SRS_NAME_SESSION_ROOT, rootPath).IsError()) || (ret->AddString(SRS_NAME_SERVER_VERSION, SRS_SERVER_VERSION_STRING).IsError())) return MessageRef();
   for (uint32 i = 0; i < TARRAYITEMS(values); i++)
   {
      (void) ret->RemoveName(values[i]._name);
      if (ret->AddInt64(values[i]._name, values[i]._value).IsError()) return MessageRef();
   }

   AddApplicationSpecificParametersToParametersResultMessage(*ret);
   return ret;
}

void StorageReflectSession::HandleKick(const MessageRef & msgRef)
{
   if (!HasPrivilege(SRS_PRIVILEGE_KICK))
   {
      BounceMessage(SRS_RESULT_ACCESS_DENIED, msgRef);
      return;
   }

   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
   if ((root) && (msgRef->GetMessageField(SRS_NAME_KEYS, B_STRING_TYPE)))
   {
      NodePathMatcher matcher;
      (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, *msgRef, "*/*");
      (void) matcher.DoTraversal(KickClientCallbackFunc, this, *root, true, nullptr);
   }
}

int32 StorageReflectSession::KickClientCallback(DataNode & node, void *)
{
   const String * sessionNodeName = node.GetPathClause((node.GetDepth() < 2) ? node.GetDepth() : 2);
   const AbstractReflectSessionRef victimRef = ((sessionNodeName) && (GetOwner())) ? GetSession(*sessionNodeName) : AbstractReflectSessionRef();
   StorageReflectSession * victim = dynamic_cast<StorageReflectSession *>(victimRef.GetObjectPointer());
   if ((victim) && (victim != this))
   {
      LogTime(TESSEL_LOG_DEBUG, "Session [%s/%s] is kicking session [%s/%s] off the server.\n", GetHostName().Cstr(), GetSessionIDString().Cstr(), victim->GetHostName().Cstr(), victim->GetSessionIDString().Cstr());
      victim->EndSession();
   }
   return 2;
}

void StorageReflectSession::HandlePatternCommand(const MessageRef & msgRef, int privilege)
{
   if (!HasPrivilege(privilege))
   {
      BounceMessage(SRS_RESULT_ACCESS_DENIED, msgRef);
      return;
   }

   const ReflectSessionFactoryRef factory = GetFactory(GetPort());
   if (factory) factory->MessageReceivedFromSession(*this, msgRef, nullptr);
}

void StorageReflectSession::PassMessageOn(const MessageRef & msgRef, void * userData)
{
   Message * msg = msgRef.GetObjectPointer();

   const String * existing;
   if (msg->FindString(SRS_NAME_SESSION, 0, &existing).IsOK()) (void) msg->ReplaceString(false, SRS_NAME_SESSION, 0, GetSessionIDString());

   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
   if (msg->GetMessageField(SRS_NAME_KEYS, B_STRING_TYPE))
   {
      if (root == nullptr) return;
      NodePathMatcher matcher;
      (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, *msg, "*/*");
      (void) matcher.DoTraversal(PassMessageCallbackFunc, this, *root, true, const_cast<MessageRef *>(&msgRef));
   }
   else if (_sessionParameters.GetMessageField(SRS_NAME_KEYS, B_STRING_TYPE))
   {
      if (root) (void) _routePaths.DoTraversal(PassMessageCallbackFunc, this, *root, true, const_cast<MessageRef *>(&msgRef));
   }
   else DumbReflectSession::MessageReceivedFromGateway(msgRef, userData);
}

int32 StorageReflectSession::PassMessageCallback(DataNode & node, void * userData)
{
   const PassMessageArgs args = {static_cast<const MessageRef *>(userData), IsForwardingFlagSet(DUMB_REFLECT_FLAG_REFLECT_TO_SELF)};
   return SendToSessionsCallback(node, const_cast<PassMessageArgs *>(&args));
}

int32 StorageReflectSession::SendToSessionsCallback(DataNode & node, void * userData)
{
   const PassMessageArgs & args = *static_cast<const PassMessageArgs *>(userData);
   const String * sessionNodeName = node.GetPathClause((node.GetDepth() < 2) ? node.GetDepth() : 2);
   const AbstractReflectSessionRef targetRef = ((sessionNodeName) && (GetOwner())) ? GetSession(*sessionNodeName) : AbstractReflectSessionRef();
   StorageReflectSession * target = dynamic_cast<StorageReflectSession *>(targetRef.GetObjectPointer());
   if ((target) && ((target != this) || (args._includeSelf))) target->MessageReceivedFromSession(*this, *args._msg, &node);
   return 2;
}

status_t StorageReflectSession::SendMessageToMatchingSessions(const MessageRef & msg, const String & path, const ConstQueryFilterRef & filter, bool includeSelf)
{
   if (path.IsEmpty())
   {
      BroadcastToAllSessions(msg, nullptr, includeSelf);
      return B_NO_ERROR;
   }

   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
   NodePathMatcher matcher;
   TRETURN_ON_ERROR(matcher.PutPathFromString(path, filter, "*/*"));
   if (root)
   {
      PassMessageArgs args = {&msg, includeSelf};
      (void) matcher.DoTraversal(SendToSessionsCallbackFunc, this, *root, true, &args);
   }
   return B_NO_ERROR;
}

int32 StorageReflectSession::FindSessionsCallback(DataNode & node, void * userData)
{
   FindSessionsArgs & args = *static_cast<FindSessionsArgs *>(userData);
   const String * sessionNodeName = node.GetPathClause((node.GetDepth() < 2) ? node.GetDepth() : 2);
   const AbstractReflectSessionRef found = ((sessionNodeName) && (GetOwner())) ? GetSession(*sessionNodeName) : AbstractReflectSessionRef();
   if (found)
   {
      if (args._results->Put(found->GetSessionIDString(), found).IsError())
      {
         args._status = B_OUT_OF_MEMORY;
         return -1;
      }
      if (args._results->GetNumItems() >= args._maxResults) return -1;
   }
   return 2;
}

status_t StorageReflectSession::FindMatchingSessions(const String & path, const ConstQueryFilterRef & filter, Hashtable<String, AbstractReflectSessionRef> & retSessions, bool includeSelf, uint32 maxResults) const
{
   if (maxResults == 0) return B_NO_ERROR;

   status_t ret;
   if (path.IsEmpty())
   {
      if (GetOwner())
      {
         for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
         {
            if (retSessions.Put(iter.GetKey(), iter.GetValue()).IsError()) {ret = B_OUT_OF_MEMORY; break;}
            if (retSessions.GetNumItems() >= maxResults) break;
         }
      }
   }
   else
   {
      NodePathMatcher matcher;
      TRETURN_ON_ERROR(matcher.PutPathFromString(path, filter, "*/*"));
      DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
      if (root)
      {
         FindSessionsArgs args = {&retSessions, maxResults, B_NO_ERROR};
         (void) matcher.DoTraversal(FindSessionsCallbackFunc, const_cast<StorageReflectSession *>(this), *root, true, &args);
         ret = args._status;
      }
   }

   if (!includeSelf) (void) retSessions.Remove(GetSessionIDString());
   return ret;
}

AbstractReflectSessionRef StorageReflectSession::FindMatchingSession(const String & path, const ConstQueryFilterRef & filter, bool includeSelf) const
{
   Hashtable<String, AbstractReflectSessionRef> results;
   (void) FindMatchingSessions(path, filter, results, includeSelf, 1);
   const AbstractReflectSessionRef * first = results.GetFirstValue();
   return first ? *first : AbstractReflectSessionRef();
}

int32 StorageReflectSession::FindNodesCallback(DataNode & node, void * userData)
{
   FindNodesArgs & args = *static_cast<FindNodesArgs *>(userData);
   if (args._results->AddTail(DataNodeRef(&node)) == nullptr)
   {
      args._status = B_OUT_OF_MEMORY;
      return -1;
   }
   return (args._results->GetNumItems() >= args._maxResults) ? -1 : static_cast<int32>(node.GetDepth());
}

status_t StorageReflectSession::FindMatchingNodes(const String & path, const ConstQueryFilterRef & filter, Queue<DataNodeRef> & retNodes, uint32 maxResults) const
{
   if (maxResults == 0) return B_NO_ERROR;

   DataNode * start = path.StartsWith('/') ? (_storageShared ? _storageShared->_root.GetObjectPointer() : nullptr) : _homeNode.GetObjectPointer();
   NodePathMatcher matcher;
   TRETURN_ON_ERROR(matcher.PutPathFromString(path, filter, nullptr));
   if (start == nullptr) return B_NO_ERROR;

   FindNodesArgs args = {&retNodes, maxResults, B_NO_ERROR};
   (void) matcher.DoTraversal(FindNodesCallbackFunc, const_cast<StorageReflectSession *>(this), *start, true, &args);
   return args._status;
}

DataNodeRef StorageReflectSession::FindMatchingNode(const String & path, const ConstQueryFilterRef & filter) const
{
   Queue<DataNodeRef> results;
   (void) FindMatchingNodes(path, filter, results, 1);
   return results.HasItems() ? results.Head() : DataNodeRef();
}

} // namespace tessel
