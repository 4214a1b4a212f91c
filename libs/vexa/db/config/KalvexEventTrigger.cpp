#include "vexa/db/config/KalvexEventTrigger.h"

#include "tessel/util/HashFunctions.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/config/KalvexAlias.h"

namespace vexa {

using namespace tessel;

static const char * const KALVEX_TRIGGER_KEY_PATTERNS = "et_p";
static const char * const KALVEX_TRIGGER_KEY_COMMAND  = "et_cmd";
static const char * const KALVEX_TRIGGER_KEY_CATEGORY = "et_cat";
static const char * const KALVEX_TRIGGER_KEY_DEBOUNCE = "et_dbp";

status_t KalvexEventTrigger :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _patterns.GetNumItems(); i++) if (archive.AddString(KALVEX_TRIGGER_KEY_PATTERNS, _patterns[i]).IsError()) return B_ERROR;
   if ((_command.HasChars())&&(archive.AddString(KALVEX_TRIGGER_KEY_COMMAND, _command).IsError())) return B_ERROR;
   if ((_category.HasChars())&&(archive.AddString(KALVEX_TRIGGER_KEY_CATEGORY, _category).IsError())) return B_ERROR;
   if ((_debounceMicros != 0)&&(archive.AddInt64(KALVEX_TRIGGER_KEY_DEBOUNCE, _debounceMicros).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

status_t KalvexEventTrigger :: SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _patterns.Clear();
   const String * pattern;
   for (uint32 i = 0; archive.FindString(KALVEX_TRIGGER_KEY_PATTERNS, i, &pattern).IsOK(); i++) if (_patterns.AddTail(*pattern) == nullptr) return B_ERROR;
   _command        = FindRecordString(archive, KALVEX_TRIGGER_KEY_COMMAND);
   _category       = FindRecordString(archive, KALVEX_TRIGGER_KEY_CATEGORY);
   _debounceMicros = FindRecordInt64(archive, KALVEX_TRIGGER_KEY_DEBOUNCE, 0);
   return B_NO_ERROR;
}

uint32 KalvexEventTrigger :: CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum() + GetTextChecksum(_command) + GetTextChecksum(_category) + GetUint64Checksum((uint64) _debounceMicros);
   for (uint32 i = 0; i < _patterns.GetNumItems(); i++) ret += GetTextChecksum(_patterns[i]);
   return ret;
}

bool KalvexEventTrigger :: IsEqualTo(const VexaDBObject & rhs) const
{
   const KalvexEventTrigger * t = dynamic_cast<const KalvexEventTrigger *>(&rhs);
   return (t)&&(VexaDBObject::IsEqualTo(rhs))&&(_patterns == t->_patterns)&&(_command == t->_command)&&(_category == t->_category)&&(_debounceMicros == t->_debounceMicros);
}

String KalvexEventTrigger :: ToString() const
{
   String ret = FormatRecordText("[%1] -> [%2] Category=[%3]", {SanitizeBrackets(GetPatternsString(_patterns)), SanitizeBrackets(_command), SanitizeBrackets(_category)});
   if (_debounceMicros != 0) ret += FormatRecordText(" Debounce=[%1mS]", {SignedText(_debounceMicros / 1000)});
   if (GetComment().HasChars()) ret += FormatRecordText(" [%1]", {SanitizeBrackets(GetComment())});
   const String permissions = GetPermissionsString();
   if (permissions.HasChars()) ret += FormatRecordText(" (%1)", {permissions});
   return ret;
}

String KalvexEventTrigger :: ToReportString() const
{
   return VexaDBObject::ToReportString()
        + FormatRecordText("Patterns:\t%1\n", {GetPatternsString(_patterns)})
        + FormatRecordText("Command:\t%1\n", {_command})
        + FormatRecordText("Category:\t%1\n", {_category})
        + FormatRecordText("Debounce:\t%1mS\n", {SignedText(_debounceMicros / 1000)});
}

String KalvexEventTrigger :: GetLikeness() const
{
   return GetName() + "/" + GetPatternsString(_patterns) + "/" + _command + "/" + _category + "/" + UnsignedText((uint64) _debounceMicros);
}

String KalvexEventTrigger :: GetPatternsString(const Queue<String> & patterns)
{
   return KalvexAlias::GetAliasValuesString(patterns);
}

Queue<String> KalvexEventTrigger :: GetPatternsFromString(const String & text)
{
   return KalvexAlias::GetAliasValuesFromString(text);
}

int KalvexEventTrigger :: ComparePatterns(const Queue<String> & a, const Queue<String> & b)
{
   const uint32 common = (a.GetNumItems() < b.GetNumItems()) ? a.GetNumItems() : b.GetNumItems();
   for (uint32 i = 0; i < common; i++)
   {
      const int c = NumericAwareStrcmp(a[i].Cstr(), b[i].Cstr());
      if (c != 0) return c;
   }
   if (a.GetNumItems() == b.GetNumItems()) return 0;
   return (a.GetNumItems() < b.GetNumItems()) ? -1 : 1;
}

} // namespace vexa
