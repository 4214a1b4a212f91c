#include "tessel/reflector/StorageReflectSession.h"

#include <new>
#include <utility>

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ObjectPool.h"

namespace tessel {

namespace {

// Every DataNode of every node database comes from here.
ObjectPool<DataNode> & GetDataNodePool()
{
   static ObjectPool<DataNode> _nodePool;
   return _nodePool;
}

// What an ordered-insertion walk needs: the request and the table of new nodes.
struct InsertOrderedDataArgs
{
   const Message * _request;
   Hashtable<String, DataNodeRef> * _newNodes;
};

bool HasField(const Message & msg, const char * name, uint32 typeCode = B_ANY_TYPE)
{
   return msg.GetMessageField(name, typeCode) != nullptr;
}

} // namespace

StorageReflectSessionFactory::StorageReflectSessionFactory()
   : _maxIncomingMessageSize(0xFFFFFFFF)
{
   // empty
}

AbstractReflectSessionRef StorageReflectSessionFactory::CreateSession(const String &, const IPAddressAndPort &)
{
   StorageReflectSession * session = new (std::nothrow) StorageReflectSession;
   if (session == nullptr)
   {
      TWARN_OUT_OF_MEMORY;
      return AbstractReflectSessionRef();
   }

   AbstractReflectSessionRef ret(session);
   if (SetMaxIncomingMessageSizeFor(session).IsError())
   {
      TWARN_OUT_OF_MEMORY;
      return AbstractReflectSessionRef();
   }
   return ret;
}

status_t StorageReflectSessionFactory::SetMaxIncomingMessageSizeFor(AbstractReflectSession * session) const
{
   if (_maxIncomingMessageSize == 0xFFFFFFFF) return B_NO_ERROR;
   if (session == nullptr) return B_BAD_ARGUMENT;

   if (!session->GetGateway())
   {
      const AbstractMessageIOGatewayRef gw = session->CreateGateway();
      if (!gw) return B_OUT_OF_MEMORY;
      session->SetGateway(gw);
   }

   MessageIOGateway * mig = dynamic_cast<MessageIOGateway *>(session->GetGateway().GetObjectPointer());
   if (mig == nullptr) return B_BAD_OBJECT;
   mig->SetMaxIncomingMessageSize(_maxIncomingMessageSize);
   return B_NO_ERROR;
}

StorageReflectSession::StorageReflectSession()
   : _sessionParameters(SRS_RESULT_PARAMS)
   , _storageShared(nullptr)
   , _listedForUpdates(false)
   , _subscriptionsOn(true)
   , _maxItemsPerUpdate(SRS_DEFAULT_MAX_ITEMS_PER_UPDATE)
   , _hasOrderedChildren(false)
   , _nodeCount(0)
   , _nodeLimit(0xFFFFFFFF)
   , _maxClientTextLength(SRS_DEFAULT_MAX_CLIENT_TEXT_LENGTH)
{
   // empty
}

StorageReflectSession::~StorageReflectSession()
{
   // empty
}

DataNodeRef StorageReflectSession::GetNewDataNode(const String & name, const MessageRef & initData)
{
   DataNode * node = GetDataNodePool().ObtainObject();
   if (node == nullptr) return DataNodeRef();
   node->Init(name, initData);
   return DataNodeRef(node);
}

namespace {

// The length of the longest field name or string in (msg) and the messages
// nested in it (the first one found longer than (limit) ends the search).
uint32 LongestTextIn(const Message & msg, uint32 limit, uint32 depth = 0)
{
   uint32 longest = 0;
   for (MessageFieldNameIterator iter(msg); (iter.HasData()) && (longest <= limit); iter++)
   {
      const String & name = iter.GetFieldName();
      if (name.Length() > longest) longest = name.Length();

      uint32 type = 0;
      if (msg.GetInfo(name, &type).IsError()) continue;
      if (type == B_STRING_TYPE)
      {
         const String * str;
         for (uint32 i = 0; (longest <= limit) && (msg.FindString(name, i, &str).IsOK()); i++) if (str->Length() > longest) longest = str->Length();
      }
      else if ((type == B_MESSAGE_TYPE) && (depth < SRS_MAX_NODE_DEPTH))
      {
         MessageRef sub;
         for (uint32 i = 0; (longest <= limit) && (msg.FindMessage(name, i, sub).IsOK()); i++)
         {
            const uint32 l = LongestTextIn(*sub, limit, depth + 1);
            if (l > longest) longest = l;
         }
      }
   }
   return longest;
}

} // namespace

void StorageReflectSession::MessageReceivedFromGateway(const MessageRef & msgRef, void * userData)
{
   Message * msg = msgRef.GetObjectPointer();
   if (msg == nullptr) return;

   if ((msg->what >= SRS_COMMAND_BEGIN) && (msg->what <= SRS_COMMAND_END))
   {
      const uint32 longest = LongestTextIn(*msg, _maxClientTextLength);
      if (longest > _maxClientTextLength)
      {
         LogTime(TESSEL_LOG_ERROR, "Session %s:  Refused command 0x%08x: it holds a name or string longer than the limit of %u characters.\n", GetSessionDescriptionString().Cstr(), static_cast<unsigned>(msg->what), static_cast<unsigned>(_maxClientTextLength));
         return;
      }
   }

   switch (msg->what)
   {
      case SRS_COMMAND_SET_PARAMS:    HandleSetParams(*msg); break;

      case SRS_COMMAND_GET_PARAMS:
      {
         MessageRef reply = GetEffectiveParameters();
         if (reply) MessageReceivedFromSession(*this, reply, nullptr);
      }
      break;

      case SRS_COMMAND_REMOVE_PARAMS: HandleRemoveParams(*msg); break;

      case SRS_COMMAND_SET_DATA:
      {
         SetDataNodeFlags flags;
         bool gotFlags = false;
         uint32 flagsType;
         if (msg->GetInfo(SRS_NAME_FLAGS, &flagsType).IsOK())
         {
            if (flagsType == B_BITCHORD_TYPE) gotFlags = flags.SetFromMessage(*msg, SRS_NAME_FLAGS).IsOK();
            else if (flagsType == B_INT32_TYPE)
            {
               int32 word;
               if (msg->FindInt32(SRS_NAME_FLAGS, 0, word).IsOK())
               {
                  flags = SetDataNodeFlags::FromWord(static_cast<uint32>(word) & 0x1F);
                  gotFlags = true;
               }
            }
         }
         if (!gotFlags)
         {
            flags = SetDataNodeFlags();
            if (HasField(*msg, SRS_NAME_SET_QUIETLY)) flags.SetBit(SETDATANODE_FLAG_NO_NOTIFY);
         }

         for (MessageFieldNameIterator iter(*msg, B_MESSAGE_TYPE); iter.HasData(); iter++)
         {
            const String fieldName = iter.GetFieldName();
            MessageRef data;
            for (uint32 i = 0; msg->FindMessage(fieldName, i, data).IsOK(); i++) (void) SetDataNode(fieldName, data, flags, nullptr);
         }
      }
      break;

      case SRS_COMMAND_GET_DATA: DoGetData(*msg); break;

      case SRS_COMMAND_REMOVE_DATA:
      {
         NodePathMatcher matcher;
         (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, *msg, nullptr);
         DoRemoveData(matcher, HasField(*msg, SRS_NAME_REMOVE_QUIETLY));
      }
      break;

      case SRS_COMMAND_JETTISON_RESULTS:
      {
         if (HasField(*msg, SRS_NAME_KEYS, B_STRING_TYPE))
         {
            NodePathMatcher matcher;
            (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, *msg, "*/*");
            JettisonOutgoingResults(&matcher);
         }
         else JettisonOutgoingResults(nullptr);
      }
      break;

      case SRS_COMMAND_INSERT_ORDERED_DATA: (void) InsertOrderedData(msgRef, nullptr); break;

      case SRS_COMMAND_ECHO:
         msg->what = SRS_RESULT_ECHO;
         MessageReceivedFromSession(*this, msgRef, nullptr);
      break;

      case SRS_COMMAND_KICK: HandleKick(msgRef); break;

      case SRS_COMMAND_PUT_BAN_PATTERNS:        case SRS_COMMAND_PUT_REQUIRE_PATTERNS:    HandlePatternCommand(msgRef, SRS_PRIVILEGE_PUT_PATTERNS);    break;
      case SRS_COMMAND_REMOVE_BAN_PATTERNS:     case SRS_COMMAND_REMOVE_REQUIRE_PATTERNS: HandlePatternCommand(msgRef, SRS_PRIVILEGE_REMOVE_PATTERNS); break;

      case SRS_COMMAND_BATCH:
      {
         MessageRef sub;
         for (uint32 i = 0; msg->FindMessage(SRS_NAME_KEYS, i, sub).IsOK(); i++) CallMessageReceivedFromGateway(sub, userData);
      }
      break;

      case SRS_COMMAND_IGNORED: break;

      case SRS_COMMAND_REORDER_DATA:
      {
         if (!_homeNode) break;
         for (MessageFieldNameIterator iter(*msg, B_STRING_TYPE); iter.HasData(); iter++)
         {
            const String fieldName = iter.GetFieldName();
            const String * before;
            if (msg->FindString(fieldName, 0, &before).IsError()) continue;
            const String moveBefore(*before);

            NodePathMatcher matcher;
            if (matcher.PutPathFromString(fieldName, ConstQueryFilterRef(), nullptr).IsOK()) (void) matcher.DoTraversal(ReorderDataCallbackFunc, this, *_homeNode, true, const_cast<String *>(&moveBefore));
         }
      }
      break;

      case SRS_COMMAND_GET_SUBTREES: HandleGetSubtrees(*msg); break;

      case SRS_COMMAND_JETTISON_SUBTREES:
      {
         if (HasField(*msg, SRS_NAME_TREE_REQUEST_ID, B_STRING_TYPE))
         {
            const String * tag;
            for (uint32 i = 0; msg->FindString(SRS_NAME_TREE_REQUEST_ID, i, &tag).IsOK(); i++)
            {
               const String pattern(*tag);
               JettisonOutgoingSubtrees(&pattern);
            }
         }
         else JettisonOutgoingSubtrees(nullptr);
      }
      break;

      default:
         if ((msg->what >= SRS_COMMAND_BEGIN) && (msg->what <= SRS_COMMAND_END)) BounceMessage(SRS_RESULT_UNKNOWN_COMMAND, msgRef);
                                                                             else PassMessageOn(msgRef, userData);
      break;
   }
}

void StorageReflectSession::AfterMessageReceivedFromGateway(const MessageRef & msg, void * userData)
{
   DumbReflectSession::AfterMessageReceivedFromGateway(msg, userData);
   PushSubscriptionMessages();
}

void StorageReflectSession::BounceMessage(uint32 resultCode, const MessageRef & msg)
{
   MessageRef reply = GetMessageFromPool(resultCode);
   if ((reply) && (reply->AddMessage(SRS_NAME_REJECTED_MESSAGE, msg).IsOK())) MessageReceivedFromSession(*this, reply, nullptr);
}

void StorageReflectSession::SendGetDataResults(MessageRef & msgRef)
{
   if (msgRef)
   {
      const MessageRef reply = msgRef;
      msgRef.Reset();
      MessageReceivedFromSession(*this, reply, nullptr);
   }
}

status_t StorageReflectSession::SetDataNode(const String & nodePath, const MessageRef & dataMsg, SetDataNodeFlags flags, const String * optInsertBefore)
{
   DataNode * node = _homeNode.GetObjectPointer();
   if (node == nullptr) return B_BAD_OBJECT;
   if ((nodePath.IsEmpty()) || (nodePath.StartsWith('/'))) return B_NO_ERROR;
   if (node->GetDepth() + nodePath.GetNumInstancesOf('/') + 1 > SRS_MAX_NODE_DEPTH) return B_BAD_ARGUMENT;

   const bool quiet = flags.IsBitSet(SETDATANODE_FLAG_NO_NOTIFY);
   const char * clauseStart = nodePath.Cstr();
   while (true)
   {
      const char * slash = strchr(clauseStart, '/');
      const bool isFinal = (slash == nullptr);
      const String clause(clauseStart, isFinal ? 0xFFFFFFFF : static_cast<uint32>(slash - clauseStart));

      DataNodeRef child = node->GetChild(clause);
      bool created = false;
      if (!child)
      {
         if ((_nodeCount >= _nodeLimit) || (flags.IsBitSet(SETDATANODE_FLAG_NO_CREATE))) return B_ACCESS_DENIED;

         if ((isFinal) && (flags.IsBitSet(SETDATANODE_FLAG_ORDERED_INSERT)))
         {
            if (node->InsertOrderedChild(dataMsg, optInsertBefore, clause.HasChars() ? &clause : nullptr, this, quiet ? nullptr : this, nullptr).IsOK())
            {
               _nodeCount++;
               _hasOrderedChildren = true;
            }
            return B_NO_ERROR;
         }

         const MessageRef payload = isFinal ? dataMsg : GetMessageFromPool();
         if ((!isFinal) && (!payload)) TRETURN_OUT_OF_MEMORY;

         child = GetNewDataNode(clause, payload);
         if (!child) TRETURN_OUT_OF_MEMORY;

         TRETURN_ON_ERROR(node->PutChild(child, this, ((!isFinal) && (!quiet)) ? this : nullptr));
         _nodeCount++;
         created = true;
      }

      if (!isFinal)
      {
         node = child.GetObjectPointer();
         clauseStart = slash + 1;
         continue;
      }

      if (flags.IsBitSet(SETDATANODE_FLAG_ORDERED_INSERT)) return B_NO_ERROR;   // an existing node is not re-inserted
      if ((flags.IsBitSet(SETDATANODE_FLAG_NO_OVERWRITE)) && (!created)) return B_ACCESS_DENIED;

      SetDataFlags setFlags;
      if (created) setFlags.SetBit(SET_DATA_FLAG_NEW_NODE);
      if (flags.IsBitSet(SETDATANODE_FLAG_REPLACE_PENDING)) setFlags.SetBit(SET_DATA_FLAG_REPLACE_PENDING);
      child->SetData(dataMsg, quiet ? nullptr : this, setFlags);
      return B_NO_ERROR;
   }
}

status_t StorageReflectSession::RemoveDataNodes(const String & nodePath, const ConstQueryFilterRef & filter, bool quiet)
{
   NodePathMatcher matcher;
   TRETURN_ON_ERROR(matcher.PutPathFromString(nodePath, filter, nullptr));
   DoRemoveData(matcher, quiet);
   return B_NO_ERROR;
}

void StorageReflectSession::DoRemoveData(NodePathMatcher & matcher, bool quiet)
{
   if (!_homeNode) return;

   // Collected first and removed afterwards: walks never remove nodes.
   Queue<DataNodeRef> doomed;
   (void) matcher.DoTraversal(RemoveDataCallbackFunc, this, *_homeNode, true, &doomed);

   for (int32 i = static_cast<int32>(doomed.GetNumItems()) - 1; i >= 0; i--)
   {
      const DataNodeRef node = doomed[i];
      DataNode * parent = node->GetParent();
      if ((parent) && (parent->GetChild(node->GetNodeName()) == node)) (void) parent->RemoveChild(node->GetNodeName(), quiet ? nullptr : this, true, &_nodeCount);
   }
}

status_t StorageReflectSession::MoveIndexEntries(const String & nodePath, const String * optBefore, const ConstQueryFilterRef & filter)
{
   if (!_homeNode) return B_BAD_OBJECT;

   NodePathMatcher matcher;
   TRETURN_ON_ERROR(matcher.PutPathFromString(nodePath, filter, nullptr));
   (void) matcher.DoTraversal(ReorderDataCallbackFunc, this, *_homeNode, true, const_cast<String *>(optBefore));
   return B_NO_ERROR;
}

status_t StorageReflectSession::InsertOrderedData(const MessageRef & insertMsg, Hashtable<String, DataNodeRef> * optNewNodes)
{
   if (!_homeNode) return B_BAD_OBJECT;
   if (!insertMsg) return B_BAD_ARGUMENT;

   NodePathMatcher matcher;
   (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, *insertMsg, nullptr);

   InsertOrderedDataArgs args = {insertMsg.GetObjectPointer(), optNewNodes};
   (void) matcher.DoTraversal(InsertOrderedDataCallbackFunc, this, *_homeNode, true, &args);
   return B_NO_ERROR;
}

status_t StorageReflectSession::InsertOrderedChildNode(DataNode & node, const String * optInsertBefore, const MessageRef & data, Hashtable<String, DataNodeRef> * optNewNodes)
{
   if (_nodeCount >= _nodeLimit) return B_ACCESS_DENIED;
   if (node.GetDepth() >= SRS_MAX_NODE_DEPTH) return B_BAD_ARGUMENT;

   TRETURN_ON_ERROR(node.InsertOrderedChild(data, optInsertBefore, nullptr, this, this, optNewNodes));
   _hasOrderedChildren = true;
   _nodeCount++;
   return B_NO_ERROR;
}

void StorageReflectSession::DoGetData(const Message & request)
{
   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
   if (root == nullptr) return;

   NodePathMatcher matcher;
   (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, request, "*/*");

   MessageRef results[2];   // node data, then index contents
   (void) matcher.DoTraversal(GetDataCallbackFunc, this, *root, true, results);
   SendGetDataResults(results[0]);
   SendGetDataResults(results[1]);
}

void StorageReflectSession::JettisonOutgoingResults(const NodePathMatcher * optMatcher)
{
   AbstractMessageIOGateway * gw = GetGateway().GetObjectPointer();
   if (gw == nullptr) return;

   Queue<MessageRef> & queue = gw->GetOutgoingMessageQueue();
   for (int32 i = static_cast<int32>(queue.GetNumItems()) - 1; i >= 0; i--)
   {
      Message * m = queue[i].GetObjectPointer();
      if ((m == nullptr) || (m->what != SRS_RESULT_NODE_DATA)) continue;

      if (optMatcher)
      {
         const String * removedPath;
         for (int32 j = static_cast<int32>(m->GetNumValuesInName(SRS_NAME_REMOVED_DATAITEMS, B_STRING_TYPE)) - 1; j >= 0; j--)
         {
            if ((m->FindString(SRS_NAME_REMOVED_DATAITEMS, j, &removedPath).IsOK()) && (optMatcher->MatchesPath(removedPath->Cstr(), nullptr, nullptr))) (void) m->RemoveData(SRS_NAME_REMOVED_DATAITEMS, j);
         }

         const bool hasFilters = (optMatcher->GetNumFilters() > 0);
         for (MessageFieldNameIterator iter(*m, B_MESSAGE_TYPE); iter.HasData(); iter++)
         {
            const String fieldName = iter.GetFieldName();
            if (hasFilters)
            {
               MessageRef value;
               for (int32 j = static_cast<int32>(m->GetNumValuesInName(fieldName, B_MESSAGE_TYPE)) - 1; j >= 0; j--)
               {
                  if ((m->FindMessage(fieldName, j, value).IsOK()) && (optMatcher->MatchesPath(fieldName.Cstr(), value.GetObjectPointer(), nullptr))) (void) m->RemoveData(fieldName, j);
               }
            }
            else if (optMatcher->MatchesPath(fieldName.Cstr(), nullptr, nullptr)) (void) m->RemoveName(fieldName);
         }
      }
      else m->Clear();

      if (m->GetNumNames() == 0) (void) queue.RemoveItemAt(i);
   }
}

void StorageReflectSession::JettisonOutgoingSubtrees(const String * optMatchString)
{
   AbstractMessageIOGateway * gw = GetGateway().GetObjectPointer();
   if (gw == nullptr) return;

   StringMatcher matcher;
   if ((optMatchString) && (matcher.SetPattern(*optMatchString, true).IsError())) return;

   Queue<MessageRef> & queue = gw->GetOutgoingMessageQueue();
   for (int32 i = static_cast<int32>(queue.GetNumItems()) - 1; i >= 0; i--)
   {
      const Message * m = queue[i].GetObjectPointer();
      if ((m == nullptr) || (m->what != SRS_RESULT_SUBTREES)) continue;

      const String * tag;
      const bool hasTag = m->FindString(SRS_NAME_TREE_REQUEST_ID, 0, &tag).IsOK();
      if (optMatchString ? ((hasTag) && (matcher.Match(tag->Cstr()))) : (!hasTag)) (void) queue.RemoveItemAt(i);
   }
}

void StorageReflectSession::HandleGetSubtrees(const Message & msg)
{
   const String * tagPtr;
   const bool hasTag = msg.FindString(SRS_NAME_TREE_REQUEST_ID, 0, &tagPtr).IsOK();

   MessageRef reply = GetMessageFromPool(SRS_RESULT_SUBTREES);
   if (!reply) return;
   if ((hasTag) && (reply->AddString(SRS_NAME_TREE_REQUEST_ID, *tagPtr).IsError())) return;

   DataNode * root = _storageShared ? _storageShared->_root.GetObjectPointer() : nullptr;
   if ((root) && (HasField(msg, SRS_NAME_KEYS, B_STRING_TYPE)))
   {
      int32 maxDepth = -1;
      (void) msg.FindInt32(SRS_NAME_MAXDEPTH, 0, maxDepth);

      NodePathMatcher matcher;
      (void) matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, msg, "*/*");

      std::pair<Message *, uint32> args(reply.GetObjectPointer(), (maxDepth < 0) ? 0xFFFFFFFF : static_cast<uint32>(maxDepth));
      (void) matcher.DoTraversal(GetSubtreesCallbackFunc, this, *root, true, &args);
   }
   MessageReceivedFromSession(*this, reply, nullptr);
}

bool StorageReflectSession::IsOwnSubtreeHidden(const DataNode & node) const
{
   if ((_hasOrderedChildren) || (IsForwardingFlagSet(DUMB_REFLECT_FLAG_REFLECT_TO_SELF))) return false;
   const String * sessionNodeName = node.GetPathClause((node.GetDepth() < 2) ? node.GetDepth() : 2);
   return (sessionNodeName) && (*sessionNodeName == GetSessionIDString());
}

AbstractReflectSession * StorageReflectSession::GetOwnerSessionOf(const DataNode & node) const
{
   if (GetOwner() == nullptr) return nullptr;
   const String * sessionNodeName = node.GetPathClause((node.GetDepth() < 2) ? node.GetDepth() : 2);
   return sessionNodeName ? GetSession(*sessionNodeName).GetObjectPointer() : nullptr;
}

int32 StorageReflectSession::GetDataCallback(DataNode & node, void * userData)
{
   if (IsOwnSubtreeHidden(node)) return 2;

   MessageRef * results = static_cast<MessageRef *>(userData);
   MessageRef & dataResult = results[0];
   if (!dataResult)
   {
      dataResult = GetMessageFromPool(SRS_RESULT_NODE_DATA);
      if (!dataResult) {TWARN_OUT_OF_MEMORY; return 0;}
   }

   String path;
   if (node.GetNodePath(path).IsError()) {TWARN_OUT_OF_MEMORY; return 0;}

   MessageRef payload = node.GetData();
   if (!payload) payload = GetMessageFromPool();
   if ((!payload) || (dataResult->AddMessage(path, payload).IsError())) {TWARN_OUT_OF_MEMORY; return 0;}
   if (dataResult->GetNumNames() >= _maxItemsPerUpdate) SendGetDataResults(dataResult);

   const DataNodeIndex * index = node.GetIndex();
   if ((index) && (index->HasItems()))
   {
      MessageRef & indexResult = results[1];
      if (!indexResult)
      {
         indexResult = GetMessageFromPool(SRS_RESULT_INDEX_CHANGES);
         if (!indexResult) {TWARN_OUT_OF_MEMORY; return 0;}
      }

      (void) indexResult->AddString(path, "c");
      for (uint32 i = 0; i < index->GetNumItems(); i++)
      {
         const DataNodeRef & entry = (*index)[i];
         char prefix[24];
         snprintf(prefix, sizeof(prefix), "%c%u:", INDEX_OP_ENTRYINSERTED, static_cast<unsigned>(i));
         String s(prefix);
         if (entry) s += entry->GetNodeName();
         (void) indexResult->AddString(path, s);
      }
      if (indexResult->GetNumNames() >= _maxItemsPerUpdate) SendGetDataResults(indexResult);
   }
   return static_cast<int32>(node.GetDepth());
}

int32 StorageReflectSession::RemoveDataCallback(DataNode & node, void * userData)
{
   const int32 depth = static_cast<int32>(node.GetDepth());
   if (depth <= 2) return depth;   // root, host and session nodes are never removed here

   DataNode * parent = node.GetParent();
   const DataNodeRef found = parent ? parent->GetChild(node.GetNodeName()) : DataNodeRef();
   if (!found) return depth;

   (void) static_cast<Queue<DataNodeRef> *>(userData)->AddTail(found);
   return depth - 1;
}

int32 StorageReflectSession::InsertOrderedDataCallback(DataNode & node, void * userData)
{
   const InsertOrderedDataArgs & args = *static_cast<const InsertOrderedDataArgs *>(userData);
   const Message & request = *args._request;

   for (MessageFieldNameIterator iter(request, B_MESSAGE_TYPE); iter.HasData(); iter++)
   {
      // The filter archives that select the parents are not data to insert.
      const String fieldName = iter.GetFieldName();
      if (fieldName == SRS_NAME_FILTERS) continue;

      MessageRef data;
      for (uint32 i = 0; request.FindMessage(fieldName, i, data).IsOK(); i++)
      {
         if ((_nodeCount >= _nodeLimit) || (node.GetDepth() >= SRS_MAX_NODE_DEPTH)) continue;
         if (node.InsertOrderedChild(data, &fieldName, nullptr, this, this, args._newNodes).IsOK())
         {
            _hasOrderedChildren = true;
            _nodeCount++;
         }
      }
   }
   return static_cast<int32>(node.GetDepth());
}

int32 StorageReflectSession::ReorderDataCallback(DataNode & node, void * userData)
{
   DataNode * parent = node.GetParent();
   if (parent)
   {
      const DataNodeRef self = parent->GetChild(node.GetNodeName());
      if (self.GetObjectPointer() == &node) (void) parent->ReorderChild(self, static_cast<const String *>(userData), this);
   }
   return static_cast<int32>(node.GetDepth());
}

int32 StorageReflectSession::GetSubtreesCallback(DataNode & node, void * userData)
{
   if (IsOwnSubtreeHidden(node)) return 2;

   const std::pair<Message *, uint32> & args = *static_cast<const std::pair<Message *, uint32> *>(userData);
   MessageRef subtree = GetMessageFromPool();
   if (!subtree) return 0;

   String path;
   if (node.GetNodePath(path).IsError()) return 0;
   if (args.first->AddMessage(path, subtree).IsError()) return 0;
   if (SaveNodeTreeToMessage(*subtree, &node, "", true, args.second, nullptr).IsError()) return 0;
   return static_cast<int32>(node.GetDepth());
}

} // namespace tessel
