#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/osc/OSCHumanReadableText.h"

namespace vexa {

using namespace tessel;

static uint32 HashText(const String & s) {return CalculateHashCode(s.Cstr(), s.Length(), 0);}

static String FindStringOr(const Message & m, const char * name, const String & fallback)
{
   const String * s;
   return (m.FindString(name, 0, &s).IsOK()) ? *s : fallback;
}

status_t CommandEntry::SaveToArchive(Message & archive) const
{
   if (_references.HasItems())
   {
      MessageRef refs = GetMessageFromPool(0);
      if ((refs.GetObjectPointer()) && (archive.AddMessage(COMMAND_ENTRY_KEY_REFERENCES, refs).IsOK()))
      {
         for (auto it = _references.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
         {
            const Queue<int32> & ids = it.GetValue();
            for (uint32 i=0; i<ids.GetNumItems(); i++) if (refs.GetObjectPointer()->AddInt32(it.GetKey(), ids[i]).IsError()) return B_ERROR;
         }
      }
   }

   status_t ret;
   if (_enabled == false) ret |= archive.AddBool(COMMAND_ENTRY_KEY_ENABLED, false);
   ret |= archive.AddString(COMMAND_ENTRY_KEY_TYPE, _type);
   ret |= archive.AddString(COMMAND_ENTRY_KEY_COMMAND, _command);
   if (_comment.HasChars()) ret |= archive.AddString(COMMAND_ENTRY_KEY_COMMENT, _comment);
   if (_icon != 0)          ret |= archive.AddInt32(COMMAND_ENTRY_KEY_ICON, _icon);
   if (_warning.HasChars()) ret |= archive.AddString(COMMAND_ENTRY_KEY_WARNING, _warning);
   {
      MessageRef gui = GetMessageFromPool(_guiState);
      ret |= gui.GetObjectPointer() ? archive.AddMessage(COMMAND_ENTRY_KEY_GUI, gui) : B_OUT_OF_MEMORY;
   }
   if (_waitTime != 0)      ret |= archive.AddInt32(COMMAND_ENTRY_KEY_WAIT, static_cast<int32>(_waitTime));
   if (_waitSubOffset != 0) ret |= archive.AddInt16(COMMAND_ENTRY_KEY_WAIT_SUB, static_cast<int16>(_waitSubOffset));
   if (_data.GetObjectPointer())             ret |= archive.AddFlat(COMMAND_ENTRY_KEY_DATA, _data);
   if (_trackFromTopMode != TRACK_FROM_TOP_NO) ret |= archive.AddInt32(COMMAND_ENTRY_KEY_TTT_MODE, _trackFromTopMode);
   if (_trackFromTopKey.HasChars()) ret |= archive.AddString(COMMAND_ENTRY_KEY_TTT_KEY, _trackFromTopKey);
   if (_trackFromTopSetByUser) ret |= archive.AddBool(COMMAND_ENTRY_KEY_TTT_USER, true);
   return ret;
}

status_t CommandEntry::SetFromArchive(const Message & archive)
{
   _references.Clear();
   MessageRef refs;
   if (archive.FindMessage(COMMAND_ENTRY_KEY_REFERENCES, 0, refs).IsOK())
   {
      for (MessageFieldNameIterator it(*refs.GetObjectPointer()); it.HasData(); ++it)
      {
         Queue<int32> * ids = _references.GetOrPut(it.GetFieldName());
         if (ids == nullptr) {TWARN_OUT_OF_MEMORY; break;}
         int32 id;
         for (uint32 i=0; refs.GetObjectPointer()->FindInt32(it.GetFieldName(), i, id).IsOK(); i++) if (ids->AddTail(id) == nullptr) {TWARN_OUT_OF_MEMORY; break;}
      }
   }

   bool b;
   int32 i32;
   int16 i16;
   _enabled  = (archive.FindBool(COMMAND_ENTRY_KEY_ENABLED, 0, b).IsOK()) ? b : true;
   _type     = FindStringOr(archive, COMMAND_ENTRY_KEY_TYPE, "");
   _command  = FindStringOr(archive, COMMAND_ENTRY_KEY_COMMAND, "");
   _comment  = FindStringOr(archive, COMMAND_ENTRY_KEY_COMMENT, "");
   _icon     = (archive.FindInt32(COMMAND_ENTRY_KEY_ICON, 0, i32).IsOK()) ? i32 : 0;
   _warning  = FindStringOr(archive, COMMAND_ENTRY_KEY_WARNING, "");
   _waitTime = (archive.FindInt32(COMMAND_ENTRY_KEY_WAIT, 0, i32).IsOK()) ? static_cast<uint32>(i32) : 0;
   _waitSubOffset = (archive.FindInt16(COMMAND_ENTRY_KEY_WAIT_SUB, 0, i16).IsOK()) ? static_cast<uint16>(i16) : 0;
   _trackFromTopMode = (archive.FindInt32(COMMAND_ENTRY_KEY_TTT_MODE, 0, i32).IsOK()) ? i32 : TRACK_FROM_TOP_NO;
   _trackFromTopKey  = FindStringOr(archive, COMMAND_ENTRY_KEY_TTT_KEY, "");
   _trackFromTopSetByUser = (archive.FindBool(COMMAND_ENTRY_KEY_TTT_USER, 0, b).IsOK()) ? b : false;

   _data.Reset();
   Ref<FlatCountable> flat;
   if (archive.FindFlat(COMMAND_ENTRY_KEY_DATA, 0, flat).IsOK()) _data.SetRef(dynamic_cast<ByteBuffer *>(flat.GetObjectPointer()));

   _guiState.Clear();
   _guiState.what = 0;
   (void) archive.FindMessage(COMMAND_ENTRY_KEY_GUI, 0, _guiState);

   if ((_type.IsEmpty()) && (_command.IsEmpty()))
   {
      _type     = FindStringOr(archive, COMMAND_ENTRY_LEGACY_TYPE, "");
      _command  = FindStringOr(archive, COMMAND_ENTRY_LEGACY_COMMAND, "");
      if (archive.FindInt32(COMMAND_ENTRY_LEGACY_TTT_MODE, 0, i32).IsOK()) _trackFromTopMode = i32;
      if (archive.FindInt32(COMMAND_ENTRY_LEGACY_WAIT, 0, i32).IsOK()) _waitTime = static_cast<uint32>(i32);
      _comment  = FindStringOr(archive, COMMAND_ENTRY_LEGACY_COMMENT, _comment);
      _trackFromTopKey = FindStringOr(archive, COMMAND_ENTRY_LEGACY_TTT_KEY, _trackFromTopKey);
      if (archive.FindBool(COMMAND_ENTRY_LEGACY_TTT_USER, 0, b).IsOK()) _trackFromTopSetByUser = b;
      (void) archive.FindMessage(COMMAND_ENTRY_LEGACY_GUI, 0, _guiState);
   }
   return B_NO_ERROR;
}

uint32 CommandEntry::CalculateChecksum() const
{
   uint32 ret = HashText(_type) + (_enabled ? 1 : 0) + HashText(_command) + HashText(_comment) + static_cast<uint32>(_icon) + HashText(_warning);
   ret += _waitTime + _waitSubOffset + _guiState.CalculateChecksum(false);
   if (_data.GetObjectPointer()) ret += CalculateHashCode(_data.GetObjectPointer()->GetBuffer(), _data.GetObjectPointer()->GetNumBytes(), 0);
   ret += static_cast<uint32>(_trackFromTopMode) + HashText(_trackFromTopKey) + (_trackFromTopSetByUser ? 1 : 0);
   for (auto it = _references.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      ret += HashText(it.GetKey());
      const Queue<int32> & ids = it.GetValue();
      for (uint32 i=0; i<ids.GetNumItems(); i++) ret += static_cast<uint32>(ids[i]);
   }
   return ret;
}

void CommandEntry::SetFrom(const CommandEntry & rhs)
{
   _enabled               = rhs._enabled;
   _type                  = rhs._type;
   _command               = rhs._command;
   _comment               = rhs._comment;
   _icon                  = rhs._icon;
   _warning               = rhs._warning;
   _waitTime              = rhs._waitTime;
   _waitSubOffset         = rhs._waitSubOffset;
   _guiState              = rhs._guiState;
   _data                  = rhs._data;
   _trackFromTopMode      = rhs._trackFromTopMode;
   _trackFromTopKey       = rhs._trackFromTopKey;
   _trackFromTopSetByUser = rhs._trackFromTopSetByUser;
   _references            = rhs._references;
}

static bool AreDataEqual(const ByteBufferRef & a, const ByteBufferRef & b)
{
   if ((a.GetObjectPointer() == nullptr) || (b.GetObjectPointer() == nullptr)) return (a.GetObjectPointer() == b.GetObjectPointer());
   return (a.GetObjectPointer()->GetNumBytes() == b.GetObjectPointer()->GetNumBytes()) && ((a.GetObjectPointer()->GetNumBytes() == 0) || (memcmp(a.GetObjectPointer()->GetBuffer(), b.GetObjectPointer()->GetBuffer(), a.GetObjectPointer()->GetNumBytes()) == 0));
}

bool CommandEntry::operator==(const CommandEntry & rhs) const
{
   return (_enabled == rhs._enabled) && (_type == rhs._type) && (_command == rhs._command) && (_comment == rhs._comment)
       && (_icon == rhs._icon) && (_warning == rhs._warning) && (_waitTime == rhs._waitTime) && (_waitSubOffset == rhs._waitSubOffset)
       && (_trackFromTopMode == rhs._trackFromTopMode) && (_trackFromTopKey == rhs._trackFromTopKey) && (_trackFromTopSetByUser == rhs._trackFromTopSetByUser)
       && (AreDataEqual(_data, rhs._data)) && (_guiState == rhs._guiState);
}

String CommandEntry::ToString() const
{
   // Put together piece by piece: user texts must not be read as placeholders.
   String ret = "[";
   ret += SanitizeBrackets(_type);
   ret += " / ";
   ret += SanitizeBrackets(_command);
   ret += String("]: enabled=%1 icon=%2 waitTime=%3 waitTimeSubOffset=%4 Cmt=[").Arg(_enabled).Arg(static_cast<uint32>(_icon), "%u").Arg(_waitTime, "%u").Arg(static_cast<uint32>(_waitSubOffset), "%u");
   ret += SanitizeBrackets(_comment);
   ret += String("] tttMode=%1 tttKey=[").Arg(static_cast<uint32>(_trackFromTopMode), "%u");
   ret += SanitizeBrackets(_trackFromTopKey);
   ret += String("] user=%1").Arg(_trackFromTopSetByUser);
   return ret;
}

String CommandEntry::GetWaitTimeString(uint32 millis, uint16 subOffset)
{
   char buf[64];
   snprintf(buf, sizeof(buf), "%.02fs", static_cast<double>(static_cast<float>(millis) / 1000.0f));
   String ret = buf;
   if (subOffset != 0)
   {
      const uint32 c = std::min(static_cast<uint32>(subOffset - 1), 701u);
      if (c <= 25) snprintf(buf, sizeof(buf), " (%c)", static_cast<char>('a' + c));
              else snprintf(buf, sizeof(buf), " (%c%c)", static_cast<char>('a' + c/26 - 1), static_cast<char>('a' + c%26));
      ret += buf;
   }
   return ret;
}

void CommandEntry::ParseWaitTimeFromString(const String & text, uint32 & retMillis, uint16 & retSubOffset)
{
   float secs = static_cast<float>(atof(text.Cstr()));
   if (!(secs >= 0.0f)) retMillis = 0;   // also NaN
   else
   {
      if (secs > 999.99f) secs = 999.99f;
      retMillis = static_cast<uint32>(secs * 1000.0f);
   }

   retSubOffset = 0;
   const int32 space = text.IndexOf(' ');
   if (space < 0) return;
   for (uint32 i=space; i<text.Length(); i++)
   {
      const char c = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
      if ((c < 'a') || (c > 'z')) continue;
      const uint32 l = static_cast<uint32>(c - 'a' + 1);
      const char n = (i+1 < text.Length()) ? static_cast<char>(tolower(static_cast<unsigned char>(text[i+1]))) : '\0';
      retSubOffset = static_cast<uint16>(((n >= 'a') && (n <= 'z')) ? (26*l + static_cast<uint32>(n - 'a' + 1)) : l);
      return;
   }
}

String CommandEntry::GetCommandDataAsOSCString() const
{
   return _data.GetObjectPointer() ? GetHumanReadableTextForOSCMessage(_data.GetObjectPointer()->GetBuffer(), _data.GetObjectPointer()->GetNumBytes(), 0) : String();
}

String CommandEntry::GetCommandDataAsHexString() const
{
   String ret;
   if (_data.GetObjectPointer() == nullptr) return ret;
   const uint8 * b = _data.GetObjectPointer()->GetBuffer();
   for (uint32 i=0; i<_data.GetObjectPointer()->GetNumBytes(); i++)
   {
      char buf[4];
      snprintf(buf, sizeof(buf), (i == 0) ? "%02x" : " %02x", b[i]);
      ret += buf;
   }
   return ret;
}

String CommandEntry::GetCommandDataAsAnnotatedHexString() const
{
   return _data.GetObjectPointer() ? HexBytesToAnnotatedString(*_data.GetObjectPointer(), nullptr, 16) : String();
}

bool CommandEntry::IsTrackFromTopBreakpointCommand() const
{
   if (_type == "External_Control") return true;
   if (_data.GetObjectPointer() == nullptr) return false;
   const char * p = reinterpret_cast<const char *>(_data.GetObjectPointer()->GetBuffer());
   const uint32 n = _data.GetObjectPointer()->GetNumBytes();
   const void * zero = (n > 0) ? memchr(p, 0, n) : nullptr;
   const String path(p, zero ? static_cast<uint32>(static_cast<const char *>(zero) - p) : n);
   return (path == "/korbeld/setvalues") || (path == "/korbeld/changepage") || (path == "/korbeld/adjustpath") || (path == "/korbeld/controldecksbykey");
}

// ---- CommandSubcueData

status_t CommandSubcueData::SetFromArchive(const Message & archive, bool flag)
{
   if (SubcueData::SetFromArchive(archive, flag).IsError()) return B_ERROR;
   _entries.Clear();
   MessageRef item;
   for (uint32 i=0; archive.FindMessage(COMMAND_SUBCUE_KEY_ENTRIES, i, item).IsOK(); i++)
   {
      CommandEntryRef e(new (std::nothrow) CommandEntry);
      if (e.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; continue;}
      (void) e.GetObjectPointer()->SetFromArchive(*item.GetObjectPointer());
      if (_entries.AddTail(e) == nullptr) TWARN_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

status_t CommandSubcueData::SaveToArchive(Message & archive) const
{
   if (SubcueData::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      MessageRef m = GetMessageFromPool(0);
      if ((m.GetObjectPointer() == nullptr) || (_entries[i].GetObjectPointer()->SaveToArchive(*m.GetObjectPointer()).IsError()) || (archive.AddMessage(COMMAND_SUBCUE_KEY_ENTRIES, m).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

String CommandSubcueData::ToString() const
{
   String ret;
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      ret += _entries[i].GetObjectPointer()->ToString();
      ret += "\n";
   }
   return ret;
}

String CommandSubcueData::GetSuggestedTitle() const
{
   for (uint32 i=0; i<_entries.GetNumItems(); i++) if (_entries[i].GetObjectPointer()->_command.HasChars()) return _entries[i].GetObjectPointer()->_command;
   return "Commands";
}

uint32 CommandSubcueData::CalculateChecksum() const
{
   uint32 ret = 0;
   for (uint32 i=0; i<_entries.GetNumItems(); i++) ret += _entries[i].GetObjectPointer()->CalculateChecksum();
   return ret;
}

void CommandSubcueData::CalculateMetaData(uint32 & durationMillis, uint32 & /*count1*/, uint32 & /*count2*/) const
{
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const CommandEntry * e = _entries[i].GetObjectPointer();
      if ((e->_enabled) && (e->_waitTime > durationMillis)) durationMillis = e->_waitTime;
   }
}

static int CompareExecutionOrder(const CommandEntryRef & a, const CommandEntryRef & b, void *)
{
   if (a.GetObjectPointer()->_waitTime      != b.GetObjectPointer()->_waitTime)      return (a.GetObjectPointer()->_waitTime      < b.GetObjectPointer()->_waitTime)      ? -1 : 1;
   if (a.GetObjectPointer()->_waitSubOffset != b.GetObjectPointer()->_waitSubOffset) return (a.GetObjectPointer()->_waitSubOffset < b.GetObjectPointer()->_waitSubOffset) ? -1 : 1;
   return 0;
}

void CommandSubcueData::SortEntriesIntoExecutionOrder()
{
   _entries.Sort(CompareExecutionOrder);
}

SubcueReferenceTable CommandSubcueData::GetReferences() const
{
   // Several commands may refer to records of one kind: every id counts, or a
   // record still in use would look unused to the project's clean-up.
   SubcueReferenceTable ret;
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const CommandEntry * e = _entries[i].GetObjectPointer();
      if (e->_enabled == false) continue;
      for (auto it = e->_references.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
      {
         Queue<int32> * ids = ret.GetOrPut(it.GetKey());
         if (ids == nullptr) {TWARN_OUT_OF_MEMORY; return ret;}
         const Queue<int32> & src = it.GetValue();
         for (uint32 j=0; j<src.GetNumItems(); j++) if ((ids->Contains(src[j]) == false) && (ids->AddTail(src[j]) == nullptr)) {TWARN_OUT_OF_MEMORY; return ret;}
      }
   }
   return ret;
}

} // end namespace vexa
