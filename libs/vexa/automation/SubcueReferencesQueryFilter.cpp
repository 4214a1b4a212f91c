#include "vexa/automation/SubcueReferencesQueryFilter.h"

#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/db/MixerParameterSubcueData.h"
#include "vexa/db/TapeloftDeckData.h"

namespace vexa {

using namespace tessel;

static const char * const SRQ_FIELD_ID   = "srq_id";
static const char * const SRQ_FIELD_TYPE = "srq_type";

status_t SubcueReferencesQueryFilter :: SaveToArchive(Message & archive) const
{
   if (QueryFilter::SaveToArchive(archive).IsError()) return B_ERROR;

   status_t ret;
   if ((_referenceID != 0)&&((ret = archive.AddInt32(SRQ_FIELD_ID, _referenceID)).IsError())) return ret;
   if ((_referenceTypeName.HasChars())&&((ret = archive.AddString(SRQ_FIELD_TYPE, _referenceTypeName)).IsError())) return ret;
   return B_NO_ERROR;
}

status_t SubcueReferencesQueryFilter :: SetFromArchive(const Message & archive)
{
   if (QueryFilter::SetFromArchive(archive).IsError()) return B_ERROR;

   int32 id;
   _referenceID = archive.FindInt32(SRQ_FIELD_ID, 0, id).IsOK() ? id : 0;
   const String * name;
   _referenceTypeName = archive.FindString(SRQ_FIELD_TYPE, 0, &name).IsOK() ? *name : String();
   return B_NO_ERROR;
}

int SubcueReferencesQueryFilter :: GetSubcueMatchIndex(const MessageRef & subcueData) const
{
   return GetSubcueDataMatchIndex(_referenceTypeName, _referenceID, subcueData, -1);
}

static bool TableRefersTo(const SubcueReferenceTable & table, const String & name, int32 id, int32 alternativeID)
{
   const Queue<int32> * ids = table.Get(name);
   return (ids)&&((ids->Contains(id))||((alternativeID >= 0)&&(ids->Contains(alternativeID))));
}

int32 SubcueReferencesQueryFilter :: GetSubcueDataMatchIndex(const String & name, int32 id, const MessageRef & subcueData, int32 alternativeID)
{
   const MessageRef plain = InflateMessage(subcueData);
   if (plain.GetObjectPointer() == nullptr) return -1;

   switch(plain->what)
   {
      case SUBCUE_TYPE_TAPELOFT_DECK:
      {
         TapeloftDeckData deck;
         if (deck.SetFromArchive(*plain, false).IsError()) return -1;
         int16 track = deck.FindCommandTrackThatReferencesItem(name, id);
         if ((track < 0)&&(alternativeID >= 0)) track = deck.FindCommandTrackThatReferencesItem(name, alternativeID);
         return (track < 0) ? -1 : track;
      }

      case SUBCUE_TYPE_COMMANDS:
      {
         CommandSubcueData commands;
         if (commands.SetFromArchive(*plain, false).IsError()) return -1;
         for (uint32 i=commands._entries.GetNumItems(); i>0; i--)
         {
            const CommandEntry * e = commands._entries[i-1].GetObjectPointer();
            if ((e)&&(e->_enabled)&&(TableRefersTo(e->_references, name, id, alternativeID))) return static_cast<int32>(i-1);
         }
         return -1;
      }

      case SUBCUE_TYPE_MIXER_PARAMETERS:
      {
         // Without packing, so that every entry keeps its place and index.
         MixerParameterSubcueData mixer;
         if (mixer.SetFromArchive(*plain, false).IsError()) return -1;
         SubcueReferenceTable refs;
         for (uint32 i=mixer._entries.GetNumItems(); i>0; i--)
         {
            const MixerParameterAddressesEntry * e = mixer._entries[i-1].GetObjectPointer();
            if ((e == nullptr)||(e->_target._enabled == false)) continue;
            refs.Clear();
            if ((e->GetReferences(refs).IsError())||(refs.IsEmpty())) continue;
            if (TableRefersTo(refs, name, id, alternativeID)) return static_cast<int32>(i-1);
         }
         return -1;
      }

      default:
         return -1;
   }
}

void SubcueReferencesQueryFilter :: ModifyResult(int matchIndex, ConstRef<Message> & msg) const
{
   if ((matchIndex < 0)||(msg.GetObjectPointer() == nullptr)) return;

   MessageRef copy = GetLightweightCopyOfMessageFromPool(*msg);
   if (copy.GetObjectPointer() == nullptr) return;
   (void) copy->RemoveName(SUBCUE_REFERENCES_RESULT_KEY_INDEX);
   if (copy->AddInt32(SUBCUE_REFERENCES_RESULT_KEY_INDEX, matchIndex).IsOK()) msg = copy;
}

} // namespace vexa
