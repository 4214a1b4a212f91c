#include "vexa/automation/NetworkAutomationUpdateGateway.h"

#include <stdlib.h>

#include "tessel/reflector/StorageReflectConstants.h"
#include "tessel/regex/PathMatcher.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/automation/CuedCommandCodes.h"
#include "tessel/util/BatchMessage.h"

namespace vexa {

using namespace tessel;

static const char * const PROJECT_NODE    = "sgproj";
static const char * const FIELD_SUB_SRC   = "sub_src";
static const char * const FIELD_TAG       = "tag";
static const char * const FIELD_BATCH_END = "_natbt";
static const char * const FIELD_UNDOTITLE = "undotitle";
static const char * const FIELD_COWKEY    = "cowkey";
static const char * const FIELD_SUPPRESS  = "suppressreply";
static const char * const NAME_APPEND     = "append";

NetworkAutomationUpdateGateway :: NetworkAutomationUpdateGateway(bool rawPaths, bool sendBatchEndMarkers, INetworkTransmitter * optTransmitter, void * cookie)
   : _connected(false)
   , _subscriberInBatch(false)
   , _rawPaths(rawPaths)
   , _transmitter(optTransmitter)
   , _cookie(cookie)
   , _batchDepth(0)
   , _subscriber(nullptr)
   , _subscriberSerial(0)
   , _addsCounter(0)
{
   if (sendBatchEndMarkers)
   {
      _batchEndMarker = GetMessageFromPool(SRS_COMMAND_ECHO);
      if ((_batchEndMarker.GetObjectPointer())&&(_batchEndMarker.GetObjectPointer()->AddBool(FIELD_BATCH_END, true).IsError())) _batchEndMarker.Reset();
   }
}

NetworkAutomationUpdateGateway :: ~NetworkAutomationUpdateGateway()
{
   // The subscriber, if still here, must not keep a link to freed memory.
   if (_subscriber) _subscriber->DetachFromAutomationGateway(this);
}

void NetworkAutomationUpdateGateway :: RegisterSubscriber(IAutomationSubscriber * sub)
{
   if (sub == _subscriber) return;
   _subscriber        = sub;
   _subscriberSerial  = sub ? NewAutomationSubscriberSerial() : 0;
   _subscriberInBatch = false;
}

void NetworkAutomationUpdateGateway :: UnregisterSubscriber(IAutomationSubscriber * sub)
{
   if ((sub == nullptr)||(sub != _subscriber)) return;
   _subscriber        = nullptr;
   _subscriberSerial  = 0;
   _subscriberInBatch = false;
}

void NetworkAutomationUpdateGateway :: GatewayShutdown()
{
   IAutomationSubscriber * sub = _subscriber;
   if (sub == nullptr) return;
   sub->AutomationGatewayShuttingDown();
   _subscriber        = nullptr;
   _subscriberSerial  = 0;
   _subscriberInBatch = false;
}

void NetworkAutomationUpdateGateway :: SetSubscriberInBatch(bool inBatch)
{
   if ((_subscriber == nullptr)||(_subscriberInBatch == inBatch)) return;
   _subscriberInBatch = inBatch;
   if (inBatch) _subscriber->AutomationUpdateBatchBeginning();
           else _subscriber->AutomationUpdateBatchEnding();
}

IAutomationSubscriber * NetworkAutomationUpdateGateway :: OpenSubscriber()
{
   SetSubscriberInBatch(true);
   return _subscriber;
}

String NetworkAutomationUpdateGateway :: DecoratePath(const String & path) const
{
   return _rawPaths ? path : (String(PROJECT_NODE) + "/" + path);
}

status_t NetworkAutomationUpdateGateway :: ConvertPathToUserSpace(String & path) const
{
   if (_rawPaths) return B_NO_ERROR;
   if (GetPathDepth(path.Cstr()) < 4) return B_ERROR;
   const char * clause = GetPathClause(3, path.Cstr());
   if ((clause == nullptr)||(strncmp(clause, PROJECT_NODE, 6) != 0)) return B_ERROR;
   const char * slash = strchr(clause, '/');
   if (slash == nullptr) return B_ERROR;
   path = slash + 1;
   return B_NO_ERROR;
}

bool NetworkAutomationUpdateGateway :: UntagForSubscriber(const String & tagged, String & retRest) const
{
   uint64 serial;
   return (_subscriber)&&(SplitAutomationTag(tagged, serial, retRest))&&(serial == _subscriberSerial);
}

// ---- sending ------------------------------------------------------------------

status_t NetworkAutomationUpdateGateway :: SendMessageToGateway(const MessageRef & msg, IUpdateGatewaySubscriber *)
{
   if (msg.GetObjectPointer() == nullptr) return B_ERROR;
   if (_batchDepth > 0) return AssembleBatchMessage(_batchMessage, msg, false);
   return _transmitter ? _transmitter->SendMessageToNetwork(msg, _cookie) : B_ERROR;
}

void NetworkAutomationUpdateGateway :: BeginGatewayOperationBatch(const char * title)
{
   if (_batchDepth == 0) _batchTitle = title ? title : "";
   _batchDepth++;
}

void NetworkAutomationUpdateGateway :: EndGatewayOperationBatch(const char * title)
{
   if (_batchDepth == 0) return;   // unbalanced end
   if (--_batchDepth > 0) return;
   if (_batchMessage.GetObjectPointer() == nullptr) return;

   if (title) _batchTitle = title;
   if (_batchTitle.HasChars())
   {
      if (_batchMessage.GetObjectPointer()->what != SRS_COMMAND_BATCH)
      {
         MessageRef wrapper = GetMessageFromPool(SRS_COMMAND_BATCH);
         if ((wrapper.GetObjectPointer())&&(wrapper.GetObjectPointer()->AddMessage(SRS_NAME_KEYS, _batchMessage).IsOK())) _batchMessage = wrapper;
      }
      (void) _batchMessage.GetObjectPointer()->AddString(FIELD_UNDOTITLE, _batchTitle);
   }

   const MessageRef batch = _batchMessage;
   _batchMessage.Reset();
   const status_t ret = SendMessageToGateway(batch, nullptr);
   if (ret.IsError())
   {
      // The link is down (or full): the batch is lost, and said so.
      LogTime(TESSEL_LOG_WARNING, "Automation batch \"%s\" could not be sent [%s]; it is dropped.\n", _batchTitle.Cstr(), ret.GetDescription());
   }
   else if ((_batchEndMarker.GetObjectPointer())&&(_batchTitle.HasChars())&&(SendMessageToGateway(_batchEndMarker, nullptr).IsOK()))
   {
      if ((_pendingTitles.AddTail(_batchTitle))&&(_pendingTitles.GetNumItems() == 1)&&(_transmitter)) _transmitter->CurrentBatchNameChanged(_batchTitle);
   }
   _lastBatchResult = ret;
   _batchTitle.Clear();
}

status_t NetworkAutomationUpdateGateway :: SendSubSource(const String & text)
{
   MessageRef m = GetMessageFromPool(SRS_COMMAND_ECHO);
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddString(FIELD_SUB_SRC, text).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: AddAutomationSubscription(const String & path, const ConstQueryFilterRef & filter, IAutomationSubscriber * sub, bool quietly)
{
   if (IsOurs(sub) == false) return B_ERROR;

   MessageRef archive;
   if (filter.GetObjectPointer())
   {
      archive = GetMessageFromPool();
      if ((archive.GetObjectPointer() == nullptr)||(filter.GetObjectPointer()->SaveToArchive(*archive.GetObjectPointer()).IsError())) return B_ERROR;
   }

   const String source = GetSubscriptionSourceText();
   if ((source.HasChars())&&(SendSubSource(source).IsError())) return B_ERROR;

   status_t ret = B_ERROR;
   MessageRef m = GetMessageFromPool(SRS_COMMAND_SET_PARAMS);
   if (m.GetObjectPointer())
   {
      const String key = String(SRS_NAME_SUBSCRIBE_PREFIX) + DecoratePath(path);
      const status_t added = archive.GetObjectPointer() ? m.GetObjectPointer()->AddMessage(key, archive) : m.GetObjectPointer()->AddBool(key, true);
      if ((added.IsOK())&&((quietly == false)||(m.GetObjectPointer()->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK()))) ret = SendMessageToGateway(m, nullptr);
   }

   if ((source.HasChars())&&(SendSubSource(String()).IsError())) ret = B_ERROR;
   return ret;
}

status_t NetworkAutomationUpdateGateway :: RemoveAutomationSubscriptionAux(const String & pattern)
{
   MessageRef m = GetMessageFromPool(SRS_COMMAND_REMOVE_PARAMS);
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddString(SRS_NAME_KEYS, String(SRS_NAME_SUBSCRIBE_PREFIX) + DecoratePath(pattern)).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: RemoveAutomationSubscription(const String & path, const ConstQueryFilterRef &, IAutomationSubscriber * sub)
{
   return IsOurs(sub) ? RemoveAutomationSubscriptionAux(EscapeRegexTokens(path, nullptr)) : B_ERROR;
}

status_t NetworkAutomationUpdateGateway :: RemoveAllAutomationSubscriptions(IAutomationSubscriber * sub)
{
   return IsOurs(sub) ? RemoveAutomationSubscriptionAux("*") : B_ERROR;
}

status_t NetworkAutomationUpdateGateway :: RequestAutomationNodeValues(const String & path, const ConstQueryFilterRef & filter)
{
   MessageRef m = GetMessageFromPool(SRS_COMMAND_GET_DATA);
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddString(SRS_NAME_KEYS, DecoratePath(path)).IsError())) return B_ERROR;
   if (filter.GetObjectPointer())
   {
      MessageRef archive = GetMessageFromPool();
      if ((archive.GetObjectPointer() == nullptr)||(filter.GetObjectPointer()->SaveToArchive(*archive.GetObjectPointer()).IsError())||(m.GetObjectPointer()->AddMessage(SRS_NAME_FILTERS, archive).IsError())) return B_ERROR;
   }
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: RequestAutomationNodeSubtrees(const Queue<String> & paths, const Queue<ConstQueryFilterRef> & filters, const String & tag, uint32 maxDepth, IAutomationSubscriber * sub)
{
   if (IsOurs(sub) == false) return B_ERROR;
   MessageRef m = GetMessageFromPool(SRS_COMMAND_GET_SUBTREES);
   if (m.GetObjectPointer() == nullptr) return B_ERROR;
   for (uint32 i = 0; i < paths.GetNumItems(); i++) if (m.GetObjectPointer()->AddString(SRS_NAME_KEYS, DecoratePath(paths[i])).IsError()) return B_ERROR;
   for (uint32 i = 0; i < filters.GetNumItems(); i++)
   {
      MessageRef archive = GetMessageFromPool();
      if ((archive.GetObjectPointer() == nullptr)||((filters[i].GetObjectPointer())&&(filters[i].GetObjectPointer()->SaveToArchive(*archive.GetObjectPointer()).IsError()))||(m.GetObjectPointer()->AddMessage(SRS_NAME_FILTERS, archive).IsError())) return B_ERROR;
   }
   if ((maxDepth != 0xFFFFFFFF)&&(m.GetObjectPointer()->AddInt32(SRS_NAME_MAXDEPTH, static_cast<int32>(maxDepth)).IsError())) return B_ERROR;
   if (m.GetObjectPointer()->AddString(SRS_NAME_TREE_REQUEST_ID, TagFor(tag)).IsError()) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: CancelAutomationNodeSubtreesRequest(const String & tag, IAutomationSubscriber * sub)
{
   if (IsOurs(sub) == false) return B_ERROR;
   MessageRef m = GetMessageFromPool(SRS_COMMAND_JETTISON_SUBTREES);
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddString(SRS_NAME_TREE_REQUEST_ID, TagFor(tag)).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: UploadAutomationNodeValues(const String & basePath, const MessageRef & values)
{
   MessageRef m = GetMessageFromPool(CUE_COMMAND_SET_NODES_BELOW);
   if ((m.GetObjectPointer() == nullptr)||(values.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddMessage(basePath, values).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: UploadAutomationNodeValue(const String & path, const MessageRef & value, IAutomationSubscriber *, uint32 flags, const char * before, const char * nodeKey)
{
   const bool quiet  = ((flags & 2) != 0);
   const bool insert = ((value.GetObjectPointer())&&((flags & 1) != 0)&&(path.EndsWith('/')));
   MessageRef m;
   status_t ret = B_NO_ERROR;
   if (insert)
   {
      m = GetMessageFromPool(_rawPaths ? static_cast<uint32>(SRS_COMMAND_INSERT_ORDERED_DATA) : CUE_COMMAND_INSERT_NODE);
      if (m.GetObjectPointer() == nullptr) return B_ERROR;
      ret |= m.GetObjectPointer()->AddString(SRS_NAME_KEYS, path.Substring(0, path.Length() - 1));
      ret |= m.GetObjectPointer()->AddMessage(before ? before : NAME_APPEND, value);
   }
   else if (value.GetObjectPointer())
   {
      m = GetMessageFromPool(_rawPaths ? static_cast<uint32>(SRS_COMMAND_SET_DATA) : CUE_COMMAND_SET_NODE);
      if (m.GetObjectPointer() == nullptr) return B_ERROR;
      ret |= m.GetObjectPointer()->AddMessage(path, value);
   }
   else
   {
      m = GetMessageFromPool(_rawPaths ? static_cast<uint32>(SRS_COMMAND_REMOVE_DATA) : CUE_COMMAND_REMOVE_NODE);
      if (m.GetObjectPointer() == nullptr) return B_ERROR;
      ret |= m.GetObjectPointer()->AddString(SRS_NAME_KEYS, path);
   }
   if (quiet) ret |= m.GetObjectPointer()->AddBool(_rawPaths ? (value.GetObjectPointer() ? SRS_NAME_SET_QUIETLY : SRS_NAME_REMOVE_QUIETLY) : FIELD_SUPPRESS, true);
   if (nodeKey) ret |= m.GetObjectPointer()->AddString(FIELD_COWKEY, DecoratePath(nodeKey));
   return ret.IsOK() ? SendMessageToGateway(m, nullptr) : B_ERROR;
}

status_t NetworkAutomationUpdateGateway :: UpdateLastInsertedNodes(const MessageRef & values)
{
   if ((_rawPaths)||(values.GetObjectPointer() == nullptr)) return B_ERROR;
   MessageRef m = GetMessageFromPool(CUE_COMMAND_UPDATE_LAST_INSERT);
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddMessage(SRS_NAME_KEYS, values).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: MoveIndexEntry(const String & path, const char * before)
{
   MessageRef m = GetMessageFromPool(_rawPaths ? static_cast<uint32>(SRS_COMMAND_REORDER_DATA) : CUE_COMMAND_MOVE_INDEX_ENTRY);
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddString(DecoratePath(path), before ? before : NAME_APPEND).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: PingServer(const String & tag, bool databaseMark, IAutomationSubscriber * sub)
{
   if (IsOurs(sub) == false) return B_ERROR;
   MessageRef m = GetMessageFromPool(databaseMark ? CUE_COMMAND_DATABASE_MARK : static_cast<uint32>(SRS_COMMAND_ECHO));
   if ((m.GetObjectPointer() == nullptr)||(m.GetObjectPointer()->AddString(FIELD_TAG, TagFor(tag)).IsError())) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

status_t NetworkAutomationUpdateGateway :: SetSubscriberStatusSubscriptionString(const String & pattern, IAutomationSubscriber *)
{
   MessageRef m = GetMessageFromPool(CUE_COMMAND_STATUS_PATTERN);
   if ((m.GetObjectPointer() == nullptr)||((pattern.HasChars())&&(m.GetObjectPointer()->AddString(SRS_NAME_KEYS, pattern).IsError()))) return B_ERROR;
   return SendMessageToGateway(m, nullptr);
}

// ---- receiving ------------------------------------------------------------------

void NetworkAutomationUpdateGateway :: BeginNetworkReceiveBatch(void *)
{
   _addsCounter = 0;
}

void NetworkAutomationUpdateGateway :: EndNetworkReceiveBatch(void *)
{
   if ((_subscriber)&&(_subscriberInBatch))
   {
      _subscriberInBatch = false;
      _subscriber->AutomationUpdateBatchEnding();
   }
   _addsCounter = 0;
}

status_t NetworkAutomationUpdateGateway :: MessageReceivedFromNetwork(const MessageRef & msg, void *)
{
   if ((msg.GetObjectPointer() == nullptr)||(_subscriber == nullptr)) return B_ERROR;
   const Message & m = *msg.GetObjectPointer();

   switch(m.what)
   {
      case SRS_RESULT_NODE_DATA:
      {
         const bool hasRemovals = (m.GetNumValuesInName(SRS_NAME_REMOVED_DATAITEMS) > 0);
         _addsCounter += m.GetNumNames() - (hasRemovals ? 1 : 0);

         String removed;
         for (uint32 i = 0; m.FindString(SRS_NAME_REMOVED_DATAITEMS, i, removed).IsOK(); i++)
         {
            if ((ConvertPathToUserSpace(removed).IsOK())&&(OpenSubscriber())) _subscriber->AutomationEntryUpdated(removed, MessageRef());
         }
         for (MessageFieldNameIterator it(m, B_MESSAGE_TYPE); it.HasData(); it++)
         {
            String path = it.GetFieldName();
            if (ConvertPathToUserSpace(path).IsError()) continue;
            MessageRef item;
            for (uint32 i = 0; m.FindMessage(it.GetFieldName(), i, item).IsOK(); i++) if (OpenSubscriber()) _subscriber->AutomationEntryUpdated(path, item);
         }
         return B_NO_ERROR;
      }

      case SRS_RESULT_INDEX_CHANGES:
         for (MessageFieldNameIterator it(m, B_STRING_TYPE); it.HasData(); it++)
         {
            String path = it.GetFieldName();
            if (ConvertPathToUserSpace(path).IsError()) continue;
            String change;
            for (uint32 i = 0; m.FindString(it.GetFieldName(), i, change).IsOK(); i++)
            {
               const char op = change.HasChars() ? change[0] : '\0';
               if ((op != 'c')&&(op != 'i')&&(op != 'r')) continue;
               const uint32 position = static_cast<uint32>(atoi(change.Cstr() + 1));
               const int32 colon = change.IndexOf(':');
               const String name = (colon >= 0) ? change.Substring(colon + 1) : String();
               if (OpenSubscriber() == nullptr) break;
               if (op == 'c')      _subscriber->NodeIndexCleared(path);
               else if (op == 'i') _subscriber->NodeIndexEntryInserted(path, position, name);
               else                _subscriber->NodeIndexEntryRemoved(path, position, name);
            }
         }
         return B_NO_ERROR;

      case SRS_RESULT_ECHO: case CUE_REPLY_DATABASE_MARK:
      {
         if ((m.GetNumValuesInName(FIELD_SUB_SRC, B_STRING_TYPE) > 0)) return _subscriber->MiscMessageReceivedFromGateway(msg);

         String tag, rest;
         if ((m.FindString(FIELD_TAG, 0, tag).IsOK())&&(UntagForSubscriber(tag, rest)))
         {
            if (OpenSubscriber()) _subscriber->ServerPonged(rest);
            return B_NO_ERROR;
         }
         if ((m.GetNumValuesInName(FIELD_BATCH_END) > 0)&&(_pendingTitles.RemoveHead().IsOK()))
         {
            if (_transmitter) _transmitter->CurrentBatchNameChanged(_pendingTitles.HasItems() ? _pendingTitles[0] : String());
            return B_NO_ERROR;
         }
      }
      break;

      case SRS_RESULT_SUBTREES:
      {
         String tag, rest;
         if ((m.FindString(SRS_NAME_TREE_REQUEST_ID, 0, tag).IsError())||(UntagForSubscriber(tag, rest) == false)) return B_NO_ERROR;
         MessageRef result = GetMessageFromPool(0);
         if (result.GetObjectPointer() == nullptr) return B_ERROR;
         for (MessageFieldNameIterator it(m, B_MESSAGE_TYPE); it.HasData(); it++)
         {
            String path = it.GetFieldName();
            if (ConvertPathToUserSpace(path).IsOK()) (void) m.ShareName(it.GetFieldName(), *result.GetObjectPointer(), path);
         }
         if (OpenSubscriber()) _subscriber->AutomationNodesRequestReturned(rest, result);
         return B_NO_ERROR;
      }

      case CUE_REPLY_STATUS_UPDATE:
         if (OpenSubscriber()) _subscriber->StatusUpdateReceived(msg);
         return B_NO_ERROR;

      default:
      break;
   }

   if ((m.GetNumValuesInName(FIELD_TAG, B_STRING_TYPE) > 0)&&(OpenSubscriber())) return _subscriber->MiscMessageReceivedFromGateway(msg);
   return B_ERROR;
}

void NetworkAutomationUpdateGateway :: ConnectedToNetwork(void *)
{
   _connected = true;
   if (_subscriber) _subscriber->AutomationGatewayConnectionStateChanged();
}

void NetworkAutomationUpdateGateway :: DisconnectedFromNetwork(void *)
{
   if (_pendingTitles.HasItems())
   {
      _pendingTitles.Clear();
      if (_transmitter) _transmitter->CurrentBatchNameChanged(String());
   }
   _connected = false;
   if (_subscriber) _subscriber->AutomationGatewayConnectionStateChanged();
}

} // namespace vexa
