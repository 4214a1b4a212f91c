#ifndef VEXA_DB_VEXASUBCUE_H
#define VEXA_DB_VEXASUBCUE_H

#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_SUBCUE_HEADER_KEY_TYPE        "sc_type"
#define VEXA_SUBCUE_HEADER_KEY_TYPE_STRING "sc_tstr"

#define VEXA_SUBCUE_ENTRY_KEY_SUBCUE_ID    "se_scid"
#define VEXA_SUBCUE_ENTRY_KEY_WAIT_TIME    "se_wt"
#define VEXA_SUBCUE_ENTRY_KEY_WAIT_SUFFIX  "se_wtso"

// The header of a subcue ('dboe'), at "default/subcues/<id>": what kind of
// subcue it is. Its data lies in the child node "scd".
class VexaSubcueHeader : public VexaDBObject
{
public:
   VexaSubcueHeader() : _subcueType(0) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SUBCUE_HEADER;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaSubcueHeader";}

   // The subcue's kind: the what-code of its data (0 mixer parameters, 1 command, 3 playback deck).
   tessel::uint32 GetSubcueType() const {return _subcueType;}
   void SetSubcueType(tessel::uint32 t) {_subcueType = t;}
   const tessel::String & GetTypeString() const {return _typeString;}
   void SetTypeString(const tessel::String & s) {_typeString = s;}

private:
   tessel::uint32 _subcueType;
   tessel::String _typeString;
};

// A subcue placed in a cue ('dbof'), at "default/cues/<cue>/<entry>": the
// subcue's ID and its wait time within the cue.
class VexaSubcueEntry : public VexaDBObject
{
public:
   VexaSubcueEntry() : _subcueID(-1), _waitTime(0.0f), _waitSuffix(0) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   // Empty: a subcue entry adds nothing to a report.
   virtual tessel::String ToReportString() const override {return tessel::String();}
   virtual const char * GetClassName() const override {return "VexaSubcueEntry";}

   tessel::int32 GetSubcueID() const {return _subcueID;}
   void SetSubcueID(tessel::int32 id) {_subcueID = id;}
   float GetWaitTime() const {return _waitTime;}
   void SetWaitTime(float seconds) {_waitTime = seconds;}
   tessel::uint16 GetWaitTimeSuffix() const {return _waitSuffix;}
   void SetWaitTimeSuffix(tessel::uint16 suffix) {_waitSuffix = suffix;}

   // "%.01fs", followed by " (x)" or " (xy)" for a suffix (1 is a, 26 z, 27 aa, 702 and above zz).
   static tessel::String GetWaitTimeString(float seconds, tessel::uint16 suffix);

   // The inverse: the leading number (clamped to 0..999) and the letters
   // after the first blank. Never fails.
   static void ParseWaitTimeFromString(const tessel::String & text, float & seconds, tessel::uint16 & suffix);

private:
   tessel::int32 _subcueID;
   float _waitTime;
   tessel::uint16 _waitSuffix;
};

} // namespace vexa

#endif
