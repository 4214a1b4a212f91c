#include <stdio.h>
#include <stdlib.h>

#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaSubcue.h"

namespace vexa {

using namespace tessel;

status_t VexaSubcueHeader::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_typeString.HasChars()) ret |= archive.AddString(VEXA_SUBCUE_HEADER_KEY_TYPE_STRING, _typeString);
   if (_subcueType != 0)       ret |= archive.AddInt32(VEXA_SUBCUE_HEADER_KEY_TYPE, static_cast<int32>(_subcueType));
   return ret;
}

status_t VexaSubcueHeader::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _typeString = FindRecordString(archive, VEXA_SUBCUE_HEADER_KEY_TYPE_STRING);
   _subcueType = static_cast<uint32>(FindRecordInt32(archive, VEXA_SUBCUE_HEADER_KEY_TYPE, 0));
   return B_NO_ERROR;
}

uint32 VexaSubcueHeader::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + _subcueType + GetTextChecksum(_typeString);
}

bool VexaSubcueHeader::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSubcueHeader * h = dynamic_cast<const VexaSubcueHeader *>(&rhs);
   return (h) && (VexaDBObject::IsEqualTo(rhs)) && (_subcueType == h->_subcueType) && (_typeString == h->_typeString);
}

String VexaSubcueHeader::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" type=[%1] typeString=[%2]", {UnsignedText(_subcueType), SanitizeBrackets(_typeString)});
}

String VexaSubcueHeader::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Type:\t%1\n", {_typeString});
}

status_t VexaSubcueEntry::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_subcueID != -1)    ret |= archive.AddInt32(VEXA_SUBCUE_ENTRY_KEY_SUBCUE_ID, _subcueID);
   if (_waitSuffix != 0)   ret |= archive.AddInt16(VEXA_SUBCUE_ENTRY_KEY_WAIT_SUFFIX, static_cast<int16>(_waitSuffix));
   if (!(_waitTime == 0.0f)) ret |= archive.AddFloat(VEXA_SUBCUE_ENTRY_KEY_WAIT_TIME, _waitTime);   // a NaN is written
   return ret;
}

status_t VexaSubcueEntry::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _subcueID   = FindRecordInt32(archive, VEXA_SUBCUE_ENTRY_KEY_SUBCUE_ID, -1);
   _waitTime   = FindRecordFloat(archive, VEXA_SUBCUE_ENTRY_KEY_WAIT_TIME, 0.0f);
   _waitSuffix = static_cast<uint16>(FindRecordInt16(archive, VEXA_SUBCUE_ENTRY_KEY_WAIT_SUFFIX, 0));
   return B_NO_ERROR;
}

uint32 VexaSubcueEntry::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + static_cast<uint32>(_subcueID) + GetFloatChecksum(_waitTime) + _waitSuffix;
}

bool VexaSubcueEntry::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSubcueEntry * e = dynamic_cast<const VexaSubcueEntry *>(&rhs);
   return (e) && (VexaDBObject::IsEqualTo(rhs)) && (_subcueID == e->_subcueID) && (_waitTime == e->_waitTime) && (_waitSuffix == e->_waitSuffix);
}

String VexaSubcueEntry::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" subcueID=[%1] waitTime=[%2]", {SignedText(_subcueID), GetWaitTimeString(_waitTime, _waitSuffix)});
}

String VexaSubcueEntry::GetWaitTimeString(float seconds, uint16 suffix)
{
   char buf[96];
   int len = snprintf(buf, sizeof(buf), "%.01fs", static_cast<double>(seconds));
   if ((len < 0) || (static_cast<size_t>(len) >= sizeof(buf))) len = static_cast<int>(sizeof(buf)) - 1;   // huge values: cut, never overrun
   if (suffix != 0)
   {
      uint32 n = suffix - 1u;
      if (n > 701) n = 701;
      if (n <= 25) snprintf(buf + len, sizeof(buf) - static_cast<size_t>(len), " (%c)", static_cast<char>('a' + n));
              else snprintf(buf + len, sizeof(buf) - static_cast<size_t>(len), " (%c%c)", static_cast<char>('a' + (n / 26) - 1), static_cast<char>('a' + (n % 26)));
   }
   return buf;
}

static int LetterPlace(char c)
{
   if ((c >= 'a') && (c <= 'z')) return c - 'a' + 1;
   if ((c >= 'A') && (c <= 'Z')) return c - 'A' + 1;
   return 0;
}

void VexaSubcueEntry::ParseWaitTimeFromString(const String & text, float & seconds, uint16 & suffix)
{
   double v = atof(text.Cstr());
   if (!(v >= 0.0)) v = 0.0;   // negative or NaN
   if (v > 999.0) v = 999.0;
   seconds = static_cast<float>(v);
   suffix = 0;

   const int32 space = text.IndexOf(' ');
   if (space < 0) return;
   const char * p = text.Cstr() + space;
   while ((*p) && (LetterPlace(*p) == 0)) p++;
   if (*p == '\0') return;
   const int b = LetterPlace(p[0]);
   const int c = LetterPlace(p[1]);
   suffix = static_cast<uint16>((c > 0) ? (b * 26 + c) : b);
}

} // namespace vexa
