#include "vexa/db/config/KalvexAlias.h"

#include <string.h>

namespace vexa {

using namespace tessel;

static const char * const KALVEX_ALIAS_KEY_VALUES = "gal_v";

status_t KalvexAlias :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _values.GetNumItems(); i++) if (archive.AddString(KALVEX_ALIAS_KEY_VALUES, _values[i]).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t KalvexAlias :: SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _values.Clear();
   const String * value;
   for (uint32 i = 0; archive.FindString(KALVEX_ALIAS_KEY_VALUES, i, &value).IsOK(); i++) if (_values.AddTail(*value) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

uint32 KalvexAlias :: CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum();
   for (uint32 i = 0; i < _values.GetNumItems(); i++) ret += GetTextChecksum(_values[i]);
   return ret;
}

bool KalvexAlias :: IsEqualTo(const VexaDBObject & rhs) const
{
   const KalvexAlias * a = dynamic_cast<const KalvexAlias *>(&rhs);
   return (a) && (VexaDBObject::IsEqualTo(rhs)) && (_values == a->_values);
}

String KalvexAlias :: ToString() const
{
   String ret = FormatRecordText("[%1] -> [%2]", {SanitizeBrackets(GetName()), SanitizeBrackets(GetAliasValuesString(_values))});
   if (GetComment().HasChars()) ret += FormatRecordText(" [%1]", {SanitizeBrackets(GetComment())});
   const String permissions = GetPermissionsString();
   if (permissions.HasChars()) ret += FormatRecordText(" (%1)", {permissions});
   return ret;
}

String KalvexAlias :: ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Expands To:\t%1\n", {GetAliasValuesString(_values)});
}

String KalvexAlias :: GetLikeness() const
{
   return GetName() + "/" + GetAliasValuesString(_values);
}

String KalvexAlias :: GetAliasValuesString(const Queue<String> & values)
{
   String ret;
   for (uint32 i = 0; i < values.GetNumItems(); i++)
   {
      const String v = values[i].Trim();
      if (v.HasChars()) ret = ret.AppendWord(v, ", ");
   }
   return ret;
}

Queue<String> KalvexAlias :: GetAliasValuesFromString(const String & text)
{
   Queue<String> ret;
   int32 start = 0;
   while (true)
   {
      const int32 comma = text.IndexOf(',', start);
      const String piece = text.Substring(start, (comma < 0) ? text.Length() : (uint32) comma).Trim();
      if (piece.HasChars()) (void) ret.AddTail(piece);
      if (comma < 0) break;
      start = comma + 1;
   }
   return ret;
}

int KalvexAlias :: CompareAliasValues(const Queue<String> & a, const Queue<String> & b)
{
   const uint32 common = (a.GetNumItems() < b.GetNumItems()) ? a.GetNumItems() : b.GetNumItems();
   for (uint32 i = 0; i < common; i++)
   {
      const int c = strcmp(a[i].Cstr(), b[i].Cstr());
      if (c != 0) return (c < 0) ? -1 : 1;
   }
   if (a.GetNumItems() == b.GetNumItems()) return 0;
   return (a.GetNumItems() < b.GetNumItems()) ? -1 : 1;
}

} // namespace vexa
