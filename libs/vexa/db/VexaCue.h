#ifndef VEXA_DB_VEXACUE_H
#define VEXA_DB_VEXACUE_H

#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_CUE_KEY_FLAGS           "c_flags"
#define VEXA_CUE_KEY_CHANNEL_SUMMARY "c_tlch"

#define VEXA_CUE_ENTRY_KEY_CUE_ID         "ce_cueid"
#define VEXA_CUE_ENTRY_KEY_TIME_STAMP     "ce_timestamp"
#define VEXA_CUE_ENTRY_KEY_AUTO_FOLLOW_ID "ce_afid"
#define VEXA_CUE_ENTRY_KEY_DELAY          "ce_delay"
#define VEXA_CUE_ENTRY_KEY_TRIGGER        "ce_trig"
#define VEXA_CUE_ENTRY_KEY_RECALL_DUR     "ce_ard"
#define VEXA_CUE_ENTRY_KEY_TRACK_FROM_TOP "ce_tft"

// Cue flag bit 0: the cue's Overlap setting.
enum : tessel::uint32 {VEXA_CUE_FLAG_OVERLAP = 0x01};

// A named list of cue entries ('dbob'). Its entries are the ordered children
// of its node; the record itself holds only the base fields.
class VexaCueList : public VexaDBObject
{
public:
   VexaCueList() {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_CUE_LIST;}
   virtual bool KeepsAttribution() const override {return true;}
   // A cue list or a record of a class derived from it, with equal base fields.
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual const char * GetClassName() const override {return "VexaCueList";}
};

// A cue ('dbod'): a named collection of subcues recalled together. The
// playback channel summary belongs to the project database, which computes
// it from the cue's subcues: a copy starts without it and equality ignores it.
class VexaCue : public VexaDBObject
{
public:
   VexaCue() : _flags(VEXA_CUE_FLAG_OVERLAP) {/* empty */}
   VexaCue(const VexaCue & rhs) : VexaDBObject(rhs), _flags(rhs._flags) {/* empty */}
   VexaCue & operator=(const VexaCue & rhs) {VexaDBObject::operator=(rhs); _flags = rhs._flags; _channelSummary.Clear(); return *this;}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_CUE;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaCue";}

   tessel::uint32 GetFlags() const {return _flags;}
   void SetFlags(tessel::uint32 flags) {_flags = flags;}
   const tessel::String & GetChannelSummary() const {return _channelSummary;}
   void SetChannelSummary(const tessel::String & s) {_channelSummary = s;}

private:
   tessel::uint32 _flags;
   tessel::String _channelSummary;
};

// One place in a cue list ('dboc'): which cue it recalls, how it is
// triggered and what follows it. The archive default of the auto-follow
// delay (0) differs from a new entry's delay (1000), so a new entry writes it.
class VexaCueEntry : public VexaDBObject
{
public:
   VexaCueEntry();

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_CUE_ENTRY;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   // Empty: a cue entry adds nothing to a report.
   virtual tessel::String ToReportString() const override {return tessel::String();}
   virtual const char * GetClassName() const override {return "VexaCueEntry";}

   tessel::int32 GetCueID() const {return _cueID;}
   void SetCueID(tessel::int32 id) {_cueID = id;}
   tessel::uint32 GetTimeStamp() const {return _timeStamp;}
   void SetTimeStamp(tessel::uint32 frames) {_timeStamp = frames;}
   tessel::int32 GetAutoFollowID() const {return _autoFollowID;}
   void SetAutoFollowID(tessel::int32 id) {_autoFollowID = id;}
   tessel::int32 GetAutoFollowDelay() const {return _autoFollowDelay;}
   void SetAutoFollowDelay(tessel::int32 millis) {_autoFollowDelay = millis;}
   tessel::int32 GetTriggerMode() const {return _triggerMode;}
   void SetTriggerMode(tessel::int32 mode) {_triggerMode = mode;}
   bool GetIncludeRecallDuration() const {return _includeRecallDuration;}
   void SetIncludeRecallDuration(bool b) {_includeRecallDuration = b;}
   bool GetTrackFromTop() const {return _trackFromTop;}
   void SetTrackFromTop(bool b) {_trackFromTop = b;}

   // "End", or "[End-|End+]%.02fs" of the delay in seconds.
   static tessel::String MakeAutoFollowWaitTimeString(tessel::int32 delayMillis, bool fromEnd);

   // "Manual", "Obsolete", "TC-Fwd ONLY", "Time Code", or "???".
   static tessel::String MakeTriggerString(tessel::int32 mode);

private:
   tessel::int32 _cueID;
   tessel::uint32 _timeStamp;
   tessel::int32 _autoFollowID;
   tessel::int32 _autoFollowDelay;
   tessel::int32 _triggerMode;
   bool _includeRecallDuration;
   bool _trackFromTop;
};

} // namespace vexa

#endif
