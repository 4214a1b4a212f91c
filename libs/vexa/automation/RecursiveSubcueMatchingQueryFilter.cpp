#include "vexa/automation/RecursiveSubcueMatchingQueryFilter.h"

#include <stdlib.h>

#include "vexa/db/DBObjectTypeCodes.h"
#include "vexa/db/VexaCue.h"
#include "vexa/db/VexaSubcue.h"

namespace vexa {

using namespace tessel;

static const char * const DEFAULT_NODE_NAME = "default";
static const char * const SUBCUE_DATA_NODE  = "scd";

static String DecimalName(int32 id)
{
   char buf[16];
   snprintf(buf, sizeof(buf), "%i", static_cast<int>(id));
   return buf;
}

const DataNode * RecursiveSubcueMatchingQueryFilter :: GetCategoryNode(const DataNode & node, const char * name) const
{
   for (const DataNode * n = &node; n; n = n->GetParent())
   {
      if (n->GetNodeName() == DEFAULT_NODE_NAME) return n->GetChild(name).GetObjectPointer();
   }
   return nullptr;
}

int RecursiveSubcueMatchingQueryFilter :: GetSubcueMatchIndexAux(int32 subcueID, const MessageRef & subcueData) const
{
   const int index = GetSubcueMatchIndex(subcueData);
   (void) _cache.Put(subcueID, CachedJudgement(index, subcueData));
   return index;
}

int RecursiveSubcueMatchingQueryFilter :: JudgeSubcue(int32 subcueID, const DataNode & scd) const
{
   // A judgement holds only for the data it was made on: once the subcue's
   // data node holds another message, the subcue is judged again.
   const CachedJudgement * cached = _cache.Get(subcueID);
   if ((cached)&&(cached->_data == scd.GetData())) return cached->_index;
   return GetSubcueMatchIndexAux(subcueID, scd.GetData());
}

bool RecursiveSubcueMatchingQueryFilter :: Matches(ConstRef<Message> & msg, const DataNode * optNode) const
{
   if ((optNode == nullptr)||(msg.GetObjectPointer() == nullptr)) return false;
   const DataNode & node = *optNode;

   switch(msg->what)
   {
      case VEXA_DBOBJECT_TYPE_CUE_ENTRY:
      {
         int32 cueID;
         if ((msg->FindInt32(VEXA_CUE_ENTRY_KEY_CUE_ID, 0, cueID).IsError())||(cueID < 0)) return false;
         const DataNode * cues = GetCategoryNode(node, "cues");
         const DataNode * cue  = cues ? cues->GetChild(DecimalName(cueID)).GetObjectPointer() : nullptr;
         if (cue == nullptr) return false;
         ConstRef<Message> cueMsg = cue->GetData();
         if (Matches(cueMsg, cue) == false) return false;
         msg = cueMsg;
         return true;
      }

      case VEXA_DBOBJECT_TYPE_CUE:
      {
         const Hashtable<String, DataNodeRef> * children = node.GetChildren();
         if (children == nullptr) return false;
         for (HashtableIterator<String, DataNodeRef> it(*children); it.HasData(); it++)
         {
            const DataNode * child = it.GetValue().GetObjectPointer();
            if (child == nullptr) continue;
            ConstRef<Message> childMsg = child->GetData();
            if (Matches(childMsg, child)) {msg = childMsg; return true;}
         }
         return false;
      }

      case VEXA_DBOBJECT_TYPE_SUBCUE_HEADER:
      {
         const int32 subcueID = static_cast<int32>(atoi(node.GetNodeName().Cstr()));
         const DataNode * scd = node.GetChild(SUBCUE_DATA_NODE).GetObjectPointer();
         if (scd == nullptr) return false;
         const int index = JudgeSubcue(subcueID, *scd);
         ModifyResult(index, msg);
         return index >= 0;
      }

      case VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY:
      {
         int32 subcueID;
         if ((msg->FindInt32(VEXA_SUBCUE_ENTRY_KEY_SUBCUE_ID, 0, subcueID).IsError())||(subcueID < 0)) return false;
         const DataNode * subcues = GetCategoryNode(node, "subcues");
         const DataNode * subcue  = subcues ? subcues->GetChild(DecimalName(subcueID)).GetObjectPointer() : nullptr;
         const DataNode * scd     = subcue ? subcue->GetChild(SUBCUE_DATA_NODE).GetObjectPointer() : nullptr;
         if (scd == nullptr) return false;
         const int index = JudgeSubcue(subcueID, *scd);
         ModifyResult(index, msg);
         return index >= 0;
      }

      default:
         return false;
   }
}

} // namespace vexa
