#include <stdarg.h>
#include <stdio.h>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaLogEntry.h"

namespace vexa {

using namespace tessel;

status_t VexaLogEntry::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_sourceName.HasChars())  ret |= archive.AddString(VEXA_LOG_ENTRY_KEY_SOURCE_NAME, _sourceName);
   if (_messageSerial != 0)     ret |= archive.AddInt32(VEXA_LOG_ENTRY_KEY_MESSAGE_SERIAL, static_cast<int32>(_messageSerial));
   if (_sourceSerial != 0)      ret |= archive.AddInt32(VEXA_LOG_ENTRY_KEY_SOURCE_SERIAL, static_cast<int32>(_sourceSerial));
   if (_sourceLocation != 0)    ret |= archive.AddInt32(VEXA_LOG_ENTRY_KEY_SOURCE_LOCATION, static_cast<int32>(_sourceLocation));
   if (_severity != 4)          ret |= archive.AddInt8(VEXA_LOG_ENTRY_KEY_SEVERITY, static_cast<int8>(_severity));
   return ret;
}

status_t VexaLogEntry::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _sourceName     = FindRecordString(archive, VEXA_LOG_ENTRY_KEY_SOURCE_NAME);
   _messageSerial  = static_cast<uint32>(FindRecordInt32(archive, VEXA_LOG_ENTRY_KEY_MESSAGE_SERIAL, 0));
   _sourceSerial   = static_cast<uint32>(FindRecordInt32(archive, VEXA_LOG_ENTRY_KEY_SOURCE_SERIAL, 0));
   _sourceLocation = static_cast<uint32>(FindRecordInt32(archive, VEXA_LOG_ENTRY_KEY_SOURCE_LOCATION, 0));
   _severity       = static_cast<uint8>(FindRecordInt8(archive, VEXA_LOG_ENTRY_KEY_SEVERITY, 4));
   return B_NO_ERROR;
}

uint32 VexaLogEntry::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetTextChecksum(_sourceName) + _messageSerial + _sourceSerial + _sourceLocation + _severity;
}

bool VexaLogEntry::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaLogEntry * e = dynamic_cast<const VexaLogEntry *>(&rhs);
   return (e) && (VexaDBObject::IsEqualTo(rhs)) && (_sourceName == e->_sourceName) && (_messageSerial == e->_messageSerial)
       && (_sourceSerial == e->_sourceSerial) && (_sourceLocation == e->_sourceLocation) && (_severity == e->_severity);
}

String VexaLogEntry::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" when=[%0] severity=[%1] sourceName=[%2] msgSerNum=[%3] sourceSerNum=[%4] scloc=[%5]",
      {GetHumanReadableTimeString(GetCreationTime(), TIME_TYPE_LOCAL), GetLogLevelKeyword(_severity), SanitizeBrackets(_sourceName),
       UnsignedText(_messageSerial), UnsignedText(_sourceSerial), SourceCodeLocationKeyToString(_sourceLocation)}, 0);
}

String VexaLogEntry::ToReportString() const
{
   String ret = VexaDBObject::ToReportString() + FormatRecordText("Severity:\t%1\nSource:\t%2\nLocation:\t%3\n", {GetLogLevelKeyword(_severity), _sourceName, UnsignedText(_sourceLocation)});
   if (_sourceSerial != 0) ret += FormatRecordText("Serial:\t%1\n", {UnsignedText(_sourceSerial)});
   return ret;
}

#if defined(__GNUC__)
# pragma GCC diagnostic push
# pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif

// The text of a log call: the finished text, or its format filled from its arguments.
static String GetLogLineText(const LogCallbackArgs & args)
{
   const char * text = args.GetText();
   if (text == nullptr) return String();
   if (args.GetArgList() == nullptr) return String(text);

   char buf[2048];
   va_list copy;
   va_copy(copy, *args.GetArgList());
   const int n = vsnprintf(buf, sizeof(buf), text, copy);
   va_end(copy);
   return (n < 0) ? String() : String(buf);
}

#if defined(__GNUC__)
# pragma GCC diagnostic pop
#endif

void VexaLogEntry::SetFromLogLineCallbackArgs(const LogCallbackArgs & args, const String & sourceName, uint32 sourceSerial)
{
   _severity = static_cast<uint8>(args.GetLogLevel() & 0xFF);
   SetName(GetLogLineText(args));
   _sourceLocation = GenerateSourceCodeLocationKey(args.GetSourceFile(), static_cast<uint32>(args.GetSourceLineNumber()));
   _sourceName = sourceName;
   _sourceSerial = sourceSerial;
}

VexaChatEntry::VexaChatEntry(const String & source, uint64 userKey, const String & senderName, const String & text)
   : _source(source)
   , _userKey(userKey)
{
   SetName(senderName);
   SetComment(text);
}

status_t VexaChatEntry::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_source.HasChars()) ret |= archive.AddString(VEXA_CHAT_ENTRY_KEY_SOURCE, _source);
   if (_userKey != 0)      ret |= archive.AddInt64(VEXA_CHAT_ENTRY_KEY_USER_KEY, static_cast<int64>(_userKey));
   return ret;
}

status_t VexaChatEntry::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _source  = FindRecordString(archive, VEXA_CHAT_ENTRY_KEY_SOURCE);
   _userKey = static_cast<uint64>(FindRecordInt64(archive, VEXA_CHAT_ENTRY_KEY_USER_KEY, 0));
   return B_NO_ERROR;
}

uint32 VexaChatEntry::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetTextChecksum(_source) + GetUint64Checksum(_userKey);
}

bool VexaChatEntry::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaChatEntry * c = dynamic_cast<const VexaChatEntry *>(&rhs);
   return (c) && (VexaDBObject::IsEqualTo(rhs)) && (_source == c->_source) && (_userKey == c->_userKey);
}

String VexaChatEntry::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" source=[%1] userKey=%2", {SanitizeBrackets(_source), UnsignedText(_userKey)});
}

String VexaChatEntry::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Source:\t%1\nKey:\t%2\n", {_source, UnsignedText(_userKey)});
}

} // namespace vexa
