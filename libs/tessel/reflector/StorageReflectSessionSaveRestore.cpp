#include "tessel/reflector/StorageReflectSession.h"

#include "tessel/syslog/SysLog.h"

namespace tessel {

namespace {

// (path) + "/" + (name), the slash left out when (path) is empty.
String AppendClause(const String & path, const String & name)
{
   if (path.IsEmpty()) return name;
   String ret(path);
   ret += '/';
   ret += name;
   return ret;
}

} // namespace

status_t StorageReflectSession::SaveNodeTreeToMessage(Message & msg, const DataNode * node, const String & path, bool saveData, uint32 maxDepth, ITraversalPruner * optPruner) const
{
   if (node == nullptr) return B_BAD_ARGUMENT;

   MessageRef payload = node->GetData();
   if ((optPruner) && (!optPruner->ShouldVisitNode(path, payload))) return B_NO_ERROR;
   if (saveData) TRETURN_ON_ERROR(msg.AddMessage(SAVED_DATA_FIELD, payload));

   const Hashtable<String, DataNodeRef> * children = node->GetChildren();
   if ((children == nullptr) || (maxDepth == 0) || (children->IsEmpty())) return B_NO_ERROR;

   const DataNodeIndex * index = node->GetIndex();
   if ((index) && (index->HasItems()))
   {
      MessageRef indexMsg = GetMessageFromPool();
      if (!indexMsg) TRETURN_OUT_OF_MEMORY;
      TRETURN_ON_ERROR(msg.AddMessage(SAVED_INDEX_FIELD, indexMsg));
      for (uint32 i = 0; i < index->GetNumItems(); i++)
      {
         const DataNodeRef & entry = (*index)[i];
         if (entry) TRETURN_ON_ERROR(indexMsg->AddString(SRS_NAME_KEYS, entry->GetNodeName()));
      }
   }

   MessageRef kids = GetMessageFromPool();
   if (!kids) TRETURN_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(msg.AddMessage(SAVED_KIDS_FIELD, kids));

   for (HashtableIterator<String, DataNodeRef> iter(*children); iter.HasData(); iter++)
   {
      const DataNode * child = iter.GetValue().GetObjectPointer();
      if (child == nullptr) continue;

      MessageRef childMsg = GetMessageFromPool();
      if (!childMsg) TRETURN_OUT_OF_MEMORY;
      TRETURN_ON_ERROR(kids->AddMessage(child->GetNodeName(), childMsg));
      TRETURN_ON_ERROR(SaveNodeTreeToMessage(*childMsg, child, AppendClause(path, child->GetNodeName()), true, maxDepth - 1, optPruner));
   }
   return B_NO_ERROR;
}

status_t StorageReflectSession::RestoreNodeTreeFromMessage(const Message & msg, const String & path, bool loadData, SetDataNodeFlags flags, uint32 maxDepth, ITraversalPruner * optPruner)
{
   if (loadData)
   {
      MessageRef data;
      TRETURN_ON_ERROR(msg.FindMessage(SAVED_DATA_FIELD, 0, data));
      if ((optPruner) && (!optPruner->ShouldVisitNode(path, data))) return B_NO_ERROR;
      TRETURN_ON_ERROR(SetDataNode(path, data, flags, nullptr));
   }
   else if (optPruner)
   {
      MessageRef empty = GetMessageFromPool();
      if (!empty) TRETURN_OUT_OF_MEMORY;
      if (!optPruner->ShouldVisitNode(path, empty)) return B_NO_ERROR;
   }

   if (maxDepth == 0) return B_NO_ERROR;

   MessageRef kids;
   if (msg.FindMessage(SAVED_KIDS_FIELD, 0, kids).IsError()) return B_NO_ERROR;

   // Indexed children first, in index order, so that they are appended to
   // the new index in the saved order; each child is restored only once.
   Hashtable<String, Void> restored;
   MessageRef index;
   if (msg.FindMessage(SAVED_INDEX_FIELD, 0, index).IsOK())
   {
      const SetDataNodeFlags orderedFlags = flags.WithBit(SETDATANODE_FLAG_ORDERED_INSERT);
      const String * name;
      for (uint32 i = 0; index->FindString(SRS_NAME_KEYS, i, &name).IsOK(); i++)
      {
         MessageRef childMsg;
         if (kids->FindMessage(*name, 0, childMsg).IsError()) continue;
         const String childName(*name);
         TRETURN_ON_ERROR(RestoreNodeTreeFromMessage(*childMsg, AppendClause(path, childName), true, orderedFlags, maxDepth - 1, optPruner));
         if (restored.PutWithDefault(childName).IsError()) TRETURN_OUT_OF_MEMORY;
      }
   }

   const SetDataNodeFlags unorderedFlags = flags.WithoutBit(SETDATANODE_FLAG_ORDERED_INSERT);
   for (MessageFieldNameIterator iter(*kids, B_MESSAGE_TYPE); iter.HasData(); iter++)
   {
      const String childName = iter.GetFieldName();
      if (restored.ContainsKey(childName)) continue;

      MessageRef childMsg;
      if (kids->FindMessage(childName, 0, childMsg).IsError()) continue;
      TRETURN_ON_ERROR(RestoreNodeTreeFromMessage(*childMsg, AppendClause(path, childName), true, unorderedFlags, maxDepth - 1, optPruner));
   }
   return B_NO_ERROR;
}

status_t StorageReflectSession::CloneDataNodeSubtree(const DataNode & sourceNode, const String & destPath, SetDataNodeFlags flags, const String * optInsertBefore, ITraversalPruner * optPruner)
{
   MessageRef payload = sourceNode.GetData();
   if ((optPruner) && (!optPruner->ShouldVisitNode(destPath, payload))) return B_NO_ERROR;
   if (!payload) return B_BAD_OBJECT;

   // Keep the source alive: cloning into its own subtree changes the tree it lies in.
   const DataNodeRef keep(const_cast<DataNode *>(&sourceNode));
   TRETURN_ON_ERROR(SetDataNode(destPath, payload, flags, optInsertBefore));

   const Hashtable<String, DataNodeRef> * children = sourceNode.GetChildren();
   if (children)
   {
      SetDataNodeFlags childFlags = flags;
      childFlags.ClearBit(SETDATANODE_FLAG_NO_CREATE);
      childFlags.ClearBit(SETDATANODE_FLAG_ORDERED_INSERT);
      childFlags.SetBit(SETDATANODE_FLAG_NO_OVERWRITE);

      for (HashtableIterator<String, DataNodeRef> iter(*children); iter.HasData(); iter++)
      {
         const DataNodeRef child = iter.GetValue();
         if (!child) continue;

         String childPath(destPath);
         childPath += '/';
         childPath += child->GetNodeName();
         TRETURN_ON_ERROR(CloneDataNodeSubtree(*child, childPath, childFlags, nullptr, optPruner));
      }
   }

   const DataNodeIndex * index = sourceNode.GetIndex();
   if (index)
   {
      DataNode * dest = _homeNode ? _homeNode->FindFirstMatchingNode(destPath.Cstr(), 0xFFFFFFFF) : nullptr;
      if (dest == nullptr) return B_DATA_NOT_FOUND;

      for (uint32 i = 0; i < index->GetNumItems(); i++)
      {
         const DataNodeRef & entry = (*index)[i];
         if (entry) TRETURN_ON_ERROR(dest->InsertIndexEntryAt(i, this, entry->GetNodeName()));
      }
   }
   return B_NO_ERROR;
}

void StorageReflectSession::TallyNodeBytes(const DataNode & node, uint32 & numNodes, uint32 & numBytes) const
{
   numNodes++;
   if (node.GetData()) numBytes += node.GetData()->FlattenedSize();

   const Hashtable<String, DataNodeRef> * children = node.GetChildren();
   if (children)
   {
      for (HashtableIterator<String, DataNodeRef> iter(*children, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         if (iter.GetValue()) TallyNodeBytes(*iter.GetValue(), numNodes, numBytes);
      }
   }
}

void StorageReflectSession::TallySubscriberTablesInfo(uint32 & maxNumTables, uint32 & numNodes, uint32 & numBytes) const
{
   if (_storageShared)
   {
      const uint32 numTables = _storageShared->_tablePool.GetNumCachedTables();
      if (numTables > maxNumTables) maxNumTables = numTables;
   }
   if (_homeNode) TallyNodeBytes(*_homeNode, numNodes, numBytes);
}

} // namespace tessel
