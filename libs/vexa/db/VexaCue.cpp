#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaCue.h"

namespace vexa {

using namespace tessel;

status_t VexaCueList::SaveToArchive(Message & archive) const
{
   return VexaDBObject::SaveToArchive(archive).IsOK() ? B_NO_ERROR : B_ERROR;
}

status_t VexaCueList::SetFromArchive(const Message & archive)
{
   return VexaDBObject::SetFromArchive(archive).IsOK() ? B_NO_ERROR : B_ERROR;
}

bool VexaCueList::IsEqualTo(const VexaDBObject & rhs) const
{
   return (dynamic_cast<const VexaCueList *>(&rhs) != nullptr) && (VexaDBObject::IsEqualTo(rhs));
}

status_t VexaCue::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_flags != 0)                ret |= archive.AddInt32(VEXA_CUE_KEY_FLAGS, static_cast<int32>(_flags));
   if (_channelSummary.HasChars()) ret |= archive.AddString(VEXA_CUE_KEY_CHANNEL_SUMMARY, _channelSummary);
   return ret;
}

status_t VexaCue::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _flags          = static_cast<uint32>(FindRecordInt32(archive, VEXA_CUE_KEY_FLAGS, 0));
   _channelSummary = FindRecordString(archive, VEXA_CUE_KEY_CHANNEL_SUMMARY);
   return B_NO_ERROR;
}

uint32 VexaCue::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + _flags + GetTextChecksum(_channelSummary);
}

bool VexaCue::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaCue * c = dynamic_cast<const VexaCue *>(&rhs);
   return (c) && (VexaDBObject::IsEqualTo(rhs)) && (_flags == c->_flags);
}

String VexaCue::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" flags=[%1] tltdChans=[%2]", {UnsignedText(_flags), SanitizeBrackets(_channelSummary)});
}

String VexaCue::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Overlap: %1\n", {(_flags & VEXA_CUE_FLAG_OVERLAP) ? "Yes" : "No"});
}

VexaCueEntry::VexaCueEntry()
   : _cueID(-1)
   , _timeStamp(0)
   , _autoFollowID(-1)
   , _autoFollowDelay(1000)
   , _triggerMode(0)
   , _includeRecallDuration(false)
   , _trackFromTop(true)
{
   // empty
}

status_t VexaCueEntry::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_cueID != -1)                  ret |= archive.AddInt32(VEXA_CUE_ENTRY_KEY_CUE_ID, _cueID);
   if (_timeStamp != 0)               ret |= archive.AddInt32(VEXA_CUE_ENTRY_KEY_TIME_STAMP, static_cast<int32>(_timeStamp));
   if (_autoFollowID != -1)           ret |= archive.AddInt32(VEXA_CUE_ENTRY_KEY_AUTO_FOLLOW_ID, _autoFollowID);
   if (_autoFollowDelay != 0)         ret |= archive.AddInt32(VEXA_CUE_ENTRY_KEY_DELAY, _autoFollowDelay);
   if (_triggerMode != 0)             ret |= archive.AddInt32(VEXA_CUE_ENTRY_KEY_TRIGGER, _triggerMode);
   if (_includeRecallDuration)        ret |= archive.AddBool(VEXA_CUE_ENTRY_KEY_RECALL_DUR, true);
   if (_trackFromTop == false)        ret |= archive.AddBool(VEXA_CUE_ENTRY_KEY_TRACK_FROM_TOP, false);
   return ret;
}

status_t VexaCueEntry::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _cueID                 = FindRecordInt32(archive, VEXA_CUE_ENTRY_KEY_CUE_ID, -1);
   _timeStamp             = static_cast<uint32>(FindRecordInt32(archive, VEXA_CUE_ENTRY_KEY_TIME_STAMP, 0));
   _autoFollowID          = FindRecordInt32(archive, VEXA_CUE_ENTRY_KEY_AUTO_FOLLOW_ID, -1);
   _autoFollowDelay       = FindRecordInt32(archive, VEXA_CUE_ENTRY_KEY_DELAY, 0);
   _triggerMode           = FindRecordInt32(archive, VEXA_CUE_ENTRY_KEY_TRIGGER, 0);
   _includeRecallDuration = FindRecordBool(archive, VEXA_CUE_ENTRY_KEY_RECALL_DUR, false);
   _trackFromTop          = FindRecordBool(archive, VEXA_CUE_ENTRY_KEY_TRACK_FROM_TOP, true);
   return B_NO_ERROR;
}

uint32 VexaCueEntry::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + static_cast<uint32>(_cueID) + _timeStamp + static_cast<uint32>(_autoFollowID)
        + static_cast<uint32>(_autoFollowDelay) + static_cast<uint32>(_triggerMode) + (_includeRecallDuration ? 1 : 0) + (_trackFromTop ? 0 : 777);
}

bool VexaCueEntry::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaCueEntry * e = dynamic_cast<const VexaCueEntry *>(&rhs);
   return (e) && (VexaDBObject::IsEqualTo(rhs))
       && (_cueID == e->_cueID) && (_timeStamp == e->_timeStamp) && (_autoFollowID == e->_autoFollowID)
       && (_autoFollowDelay == e->_autoFollowDelay) && (_triggerMode == e->_triggerMode)
       && (_includeRecallDuration == e->_includeRecallDuration) && (_trackFromTop == e->_trackFromTop);
}

String VexaCueEntry::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" cueID=[%1] timeStampFrames=[%2] autoFollowID=[%3] autoFollowDelay=[%4] triggerMode=[%5] includeRecallDuration=%6 trackFromTop=%7",
      {SignedText(_cueID), UnsignedText(_timeStamp), SignedText(_autoFollowID), SignedText(_autoFollowDelay), SignedText(_triggerMode), BoolText(_includeRecallDuration), BoolText(_trackFromTop)});
}

String VexaCueEntry::MakeAutoFollowWaitTimeString(int32 delayMillis, bool fromEnd)
{
   if ((delayMillis == 0) && (fromEnd)) return "End";
   const char * prefix = fromEnd ? ((delayMillis < 0) ? "End-" : "End+") : "";
   const float seconds = fabsf(static_cast<float>(delayMillis) / 1000.0f);
   char buf[64];
   snprintf(buf, sizeof(buf), "%s%.02fs", prefix, static_cast<double>(seconds));
   return buf;
}

String VexaCueEntry::MakeTriggerString(int32 mode)
{
   switch(mode)
   {
      case 0:  return "Manual";
      case 1:  return "Obsolete";
      case 2:  return "TC-Fwd ONLY";
      case 3:  return "Time Code";
      default: return "???";
   }
}

} // namespace vexa
