#include "vexa/db/config/KalvexAVBChannel.h"

#include "tessel/util/Queue.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/config/KalvexIOPoint.h"

namespace vexa {

using namespace tessel;

static const char * const KALVEX_AVB_CHANNEL_KEY_BITS = "avb_c";

static const char * const _pathPrefix[3] = {"com", "stagora", "kalvex"};

const char * GetAVBChannelPathPrefix()
{
   return "com.stagora.kalvex";
}

String GetCanonicalNameForAVBChannel(const String & moduleName, uint32 category, uint32 index)
{
   return String("%1.%2-%3").Arg(moduleName).Arg(KalvexIOPoint::GetIOCategoryString(category)).Arg(index + 1);
}

String GetCanonicalNameForAVBChannel(const String & systemName, const String & moduleName, uint32 category, uint32 index)
{
   return GetCanonicalNameForAVBChannel(systemName.HasChars() ? (systemName + "." + moduleName) : moduleName, category, index);
}

status_t ParseCanonicalAVBChannelName(const String & name, String & outSystem, String & outModule, uint32 & outCategory, uint32 & outIndex)
{
   const int32 dot = name.IndexOf('.');
   if (dot < 0) return B_ERROR;  // also the empty name
   if (name.IndexOf('.', dot + 1) >= 0)
   {
      const status_t ret = ParseCanonicalAVBChannelName(name.Substring(dot + 1), outSystem, outModule, outCategory, outIndex);
      outSystem = name.Substring(0, dot);
      return ret;
   }

   outSystem.Clear();
   outModule.Clear();
   const String rest = name.Substring(dot + 1);
   if (rest.IsEmpty()) return B_ERROR;
   const int32 dash = rest.IndexOf('-');
   if (dash < 0) return B_ERROR;
   const char * digits = rest.Cstr() + dash + 1;
   if ((*digits < '1')||(*digits > '9')) return B_ERROR;
   uint32 number = 0;
   for (const char * p = digits; (*p >= '0')&&(*p <= '9')&&(number <= 72); p++) number = (number * 10) + (uint32)(*p - '0');
   if ((number < 1)||(number > 72)) return B_ERROR;
   const uint32 category = KalvexIOPoint::GetIOCategoryFromString(rest.Substring(0, dash));
   if (category > 2) return B_ERROR;

   outModule   = name.Substring(0, dot);
   outCategory = category;
   outIndex    = number - 1;
   return B_NO_ERROR;
}

// The non-empty labels of (path) between its dots.
static Queue<String> GetPathLabels(const String & path)
{
   Queue<String> labels;
   uint32 start = 0;
   while (start <= path.Length())
   {
      int32 dot = path.IndexOf('.', start);
      if (dot < 0) dot = (int32) path.Length();
      if ((uint32) dot > start) (void) labels.AddTail(path.Substring(start, dot));
      start = (uint32) dot + 1;
   }
   return labels;
}

String GetFullyQualifiedAVBChannelPath(const String & systemName, const String & moduleName, const String & channelName)
{
   Queue<String> labels = GetPathLabels(channelName);
   while (labels.GetNumItems() > 6) (void) labels.RemoveHead();
   if (labels.IsEmpty()) (void) labels.AddTail("<unspecified>");
   while (labels.GetNumItems() < 6)
   {
      const uint32 n = labels.GetNumItems();
      (void) labels.AddHead((n < 2) ? moduleName : ((n < 3) ? systemName : String(_pathPrefix[5 - n])));
   }
   String ret;
   for (uint32 i = 0; i < labels.GetNumItems(); i++)
   {
      if (ret.HasChars()) ret += '.';
      ret += labels[i];
   }
   return ret;
}

status_t ParseClauseFromFullyQualifiedAVBChannelPath(const String & path, uint32 clauseIndex, String & outClause)
{
   const Queue<String> labels = GetPathLabels(path);
   if (clauseIndex >= labels.GetNumItems()) return B_ERROR;
   outClause = labels[clauseIndex];
   return B_NO_ERROR;
}

status_t KalvexAVBChannel :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   return archive.AddInt32(KALVEX_AVB_CHANNEL_KEY_BITS, (int32) _bits);
}

status_t KalvexAVBChannel :: SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _bits = (uint32) FindRecordInt32(archive, KALVEX_AVB_CHANNEL_KEY_BITS, 0);
   return B_NO_ERROR;
}

bool KalvexAVBChannel :: IsEqualTo(const VexaDBObject & rhs) const
{
   const KalvexAVBChannel * c = dynamic_cast<const KalvexAVBChannel *>(&rhs);
   return (c)&&(VexaDBObject::IsEqualTo(rhs))&&(_bits == c->_bits);
}

String KalvexAVBChannel :: ToString() const
{
   return FormatRecordText("AVBChannel:  channelName=[%1] bits=%2", {GetName(), String("%1").Arg(_bits, "%x")});
}

} // namespace vexa
