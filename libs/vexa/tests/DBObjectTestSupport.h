#ifndef VEXA_TESTS_DBOBJECTTESTSUPPORT_H
#define VEXA_TESTS_DBOBJECTTESTSUPPORT_H

// What the record tests and the record fuzz target share: a record of the
// class that a type code names, and for every record class a sample whose
// fields all differ from their defaults.

#include <functional>
#include <ostream>
#include <vector>

#include "vexa/db/VexaAccessPolicy.h"
#include "vexa/db/VexaChannelSet.h"
#include "vexa/db/VexaCue.h"
#include "vexa/db/VexaKeyMapping.h"
#include "vexa/db/VexaLogEntry.h"
#include "vexa/db/VexaMarkup.h"
#include "vexa/db/VexaParameterSet.h"
#include "vexa/db/VexaSubcue.h"
#include "vexa/db/VexaSubcueType.h"
#include "vexa/db/VexaSupportFileHeader.h"
#include "vexa/db/VexaTrajectory.h"
#include "vexa/db/VexaVoxfield.h"

namespace tessel {
inline void PrintTo(const String & s, std::ostream * os) {*os << '"' << s.Cstr() << '"';}
}

namespace vexa_test {

struct DBObjectSample
{
   const char * className;
   tessel::uint32 typeCode;
   std::function<vexa::VexaDBObject * ()> makeDefault;
   std::function<vexa::VexaDBObject * ()> makeFilled;   // every field away from its default
   std::function<vexa::VexaDBObject * (const vexa::VexaDBObject &)> copy;   // through the class's copy constructor
};

// A verifier in the kept form (made once, so that tests need not run the
// slow password hash for every sample); its password is "opensesame".
constexpr const char * SAMPLE_KEPT_PASSWORD = "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$edbb0c32424069235f388d0fde19d51d30c8667a148e907257e188a10bdc5b6e";

// Fills the base fields with values away from their defaults; the
// attribution only for types that keep it.
inline void FillBase(vexa::VexaDBObject & o)
{
   o.SetName("Name [1] %1");
   o.SetComment("A comment");
   if (o.KeepsAttribution())
   {
      o.SetCreationTime(1700000000000000ULL);
      o.SetModificationTime(1700000100000000ULL);
      o.SetCreatorName("alice");
      o.SetModifierName("bob");
   }
   o.SetPermissionBits(0xFFFFFFFF & ~vexa::VEXA_PERMISSION_EDIT);
   o.SetUseCount(3);
   o.SetIcon(7);
}

template <class T> vexa::VexaDBObject * Filled(const std::function<void(T &)> & fill)
{
   T * t = new T;
   FillBase(*t);
   fill(*t);
   return t;
}

template <class T> vexa::VexaDBObject * CopyOf(const vexa::VexaDBObject & o)
{
   return new T(dynamic_cast<const T &>(o));
}

template <class T> DBObjectSample MakeSample(const char * className, tessel::uint32 typeCode, std::function<void(T &)> fill)
{
   return {className, typeCode, [] {return new T;}, [fill] {return Filled<T>(fill);}, CopyOf<T>};
}

inline const std::vector<DBObjectSample> & GetDBObjectSamples()
{
   using namespace vexa;
   static const std::vector<DBObjectSample> samples = {
      MakeSample<VexaCueList>("VexaCueList", VEXA_DBOBJECT_TYPE_CUE_LIST, [](VexaCueList &) {}),
      MakeSample<VexaCue>("VexaCue", VEXA_DBOBJECT_TYPE_CUE, [](VexaCue & c) {c.SetFlags(6); c.SetChannelSummary(",1:2,3:1");}),
      MakeSample<VexaCueEntry>("VexaCueEntry", VEXA_DBOBJECT_TYPE_CUE_ENTRY, [](VexaCueEntry & e) {
         e.SetCueID(12); e.SetTimeStamp(900); e.SetAutoFollowID(-2); e.SetAutoFollowDelay(-250); e.SetTriggerMode(3);
         e.SetIncludeRecallDuration(true); e.SetTrackFromTop(false);}),
      MakeSample<VexaSubcueHeader>("VexaSubcueHeader", VEXA_DBOBJECT_TYPE_SUBCUE_HEADER, [](VexaSubcueHeader & h) {h.SetSubcueType(3); h.SetTypeString("Deck");}),
      MakeSample<VexaSubcueEntry>("VexaSubcueEntry", VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY, [](VexaSubcueEntry & e) {e.SetSubcueID(0); e.SetWaitTime(2.5f); e.SetWaitTimeSuffix(40000);}),
      MakeSample<VexaSubcueTypeHeader>("VexaSubcueTypeHeader", VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_HEADER, [](VexaSubcueTypeHeader & h) {h.SetCategory("Inputs"); h.SetDisplayOrder(-1.5f);}),
      MakeSample<VexaSubcueTypeData>("VexaSubcueTypeData", VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_DATA, [](VexaSubcueTypeData & d) {
         (void) d.GetParameterSets().AddTail(5); (void) d.GetParameterSets().AddTail(3);
         SelectorSavedState a, b;
         a.SetSelectedID(4); a.SetInUse(true);
         (void) a.GetManualRanges().AddRange(IndexRange(0, 7)); (void) a.GetManualRanges().AddRange(IndexRange(10, 10));
         (void) d.GetSelectorStates().Put(ControlPointAddress(-32760, 2), a);
         (void) d.GetSelectorStates().Put(ControlPointAddress(-32761), b);}),
      MakeSample<VexaChannelSet>("VexaChannelSet", VEXA_DBOBJECT_TYPE_CHANNEL_SET, [](VexaChannelSet & c) {
         (void) c.GetDefaultRanges().AddRange(IndexRange(0, 3));
         (void) c.GetAllowedRanges().AddRange(IndexRange(0, 15)); (void) c.GetAllowedRanges().AddRange(IndexRange(20, 21));
         c.SetCategory(ControlPointAddress(-32758));}),
      MakeSample<VexaParameterSet>("VexaParameterSet", VEXA_DBOBJECT_TYPE_PARAMETER_SET, [](VexaParameterSet & p) {
         IndexedBlockAddressSetAndValue * e = p.GetEntries().AddTail();
         (void) e->GetSet().GetSlots().AddTail(IndexRangeSet(IndexRange(-32758, -32758)));
         (void) e->GetSet().GetSlots().AddTail(IndexRangeSet(IndexRange(-32744, -32744)));
         (void) e->GetSet().GetSlots().AddTail(IndexRangeSet(IndexRange(0, 7)));
         ControlPointValue v;
         v.SetValueFloat(-6.0f);
         e->SetValue(v);
         e = p.GetEntries().AddTail();
         (void) e->GetSet().GetSlots().AddTail(IndexRangeSet(IndexRange(-32758, -32758)));
         (void) e->GetSet().GetSlots().AddTail(IndexRangeSet());}),
      MakeSample<VexaAccessPolicyHeader>("VexaAccessPolicyHeader", VEXA_DBOBJECT_TYPE_ACCESS_POLICY_HEADER, [](VexaAccessPolicyHeader & h) {
         (void) h.SetKeptPassword(SAMPLE_KEPT_PASSWORD); h.SetApplyByDefault(true); h.SetPriority(2.5f);}),
      MakeSample<VexaAccessPolicyData>("VexaAccessPolicyData", VEXA_DBOBJECT_TYPE_ACCESS_POLICY_DATA, [](VexaAccessPolicyData & d) {
         d.SetGrantBits((1ULL << 0) | (1ULL << 22) | (1ULL << 63)); d.SetDenyBits(1ULL << 38);
         IndexedBlockAddressSet cues;
         (void) cues.GetSlots().AddTail(IndexRangeSet(IndexRange(-32758, -32758)));
         (void) cues.GetSlots().AddTail(IndexRangeSet(IndexRange(0, 9)));
         VexaAccessPolicyData::RangeList list;
         (void) list.AddTail(cues);
         (void) list.AddTail(IndexedBlockAddressSet());
         (void) d.GetRanges().Put(22, list);
         (void) d.GetRanges().Put(0, list);}),
      MakeSample<VexaVoxfield>("VexaVoxfield", VEXA_DBOBJECT_TYPE_VOXFIELD, [](VexaVoxfield &) {}),
      MakeSample<VexaSpaceNode>("VexaSpaceNode", VEXA_DBOBJECT_TYPE_SPACE_NODE, [](VexaSpaceNode & n) {
         n.SetPosition(tessel::Point(1.5f, -2.0f)); n.SetNodeType(VEXA_SPACE_NODE_DERIVED); n.SetOutputCategory(-32758); n.SetOutput(0); n.SetAttenuation(-3.0f);}),
      MakeSample<VexaSpaceLink>("VexaSpaceLink", VEXA_DBOBJECT_TYPE_SPACE_LINK, [](VexaSpaceLink & l) {l.SetTargetSpeaker(0); l.SetWeight(0.25f);}),
      MakeSample<VexaTriset>("VexaTriset", VEXA_DBOBJECT_TYPE_TRISET, [](VexaTriset & t) {t.SetNodeID(0, 1); t.SetNodeID(1, 2); t.SetNodeID(2, 3);}),
      MakeSample<VexaSpacePic>("VexaSpacePic", VEXA_DBOBJECT_TYPE_SPACE_PIC, [](VexaSpacePic & p) {
         const tessel::uint8 png[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
         p.SetRect(tessel::Rect(10, 20, 110, 70)); p.SetPicture(tessel::GetByteBufferFromPool(sizeof(png), png));
         p.SetZPosition(-4); p.SetLocked(true); p.SetOpacity(0.5f);}),
      MakeSample<VexaTrajectory>("VexaTrajectory", VEXA_DBOBJECT_TYPE_TRAJECTORY, [](VexaTrajectory &) {}),
      MakeSample<VexaTrajectoryNode>("VexaTrajectoryNode", VEXA_DBOBJECT_TYPE_TRAJECTORY_NODE, [](VexaTrajectoryNode & n) {
         n.SetPosition(tessel::Point(3, 4)); n.SetDuration(0x8000000000000001ULL); n.SetPan(-0.5f); n.SetDivergence(0.75f); n.SetLevel(-6.0f);
         n.SetTextCommand("go [x]"); n.SetSMPTEPosition(900);}),
      MakeSample<VexaLogEntry>("VexaLogEntry", VEXA_DBOBJECT_TYPE_LOG_ENTRY, [](VexaLogEntry & e) {
         e.SetSourceName("kmixerd"); e.SetMessageSerial(0xFFFFFFF0); e.SetSourceSerial(12); e.SetSourceLocation(4567); e.SetSeverity(0);}),
      MakeSample<VexaChatEntry>("VexaChatEntry", VEXA_DBOBJECT_TYPE_CHAT_ENTRY, [](VexaChatEntry & c) {c.SetSource("sg5"); c.SetUserKey(0x8000000000000005ULL);}),
      MakeSample<VexaKeyMapping>("VexaKeyMapping", VEXA_DBOBJECT_TYPE_KEY_MAPPING, [](VexaKeyMapping & k) {
         k.SetAction(1); k.SetTargetType(1); k.SetTargetID(0); k.SetKey(0x41); k.SetState(0x02000000); k.SetClient("FOH, Mon");}),
      MakeSample<VexaSupportFileHeader>("VexaSupportFileHeader", VEXA_DBOBJECT_TYPE_SUPPORT_FILE_HEADER, [](VexaSupportFileHeader & h) {
         tessel::MessageRef clip = tessel::GetMessageFromPool(1234);
         (void) clip->AddInt32("v", 5);
         h.SetInlineData(clip); h.SetExpandedSizeHint(1000); h.SetDataTypeName("application/x-clip"); h.SetDataTypeDescription("Clip");}),
      MakeSample<VexaMarkup>("VexaMarkup", VEXA_DBOBJECT_TYPE_MARKUP, [](VexaMarkup & m) {
         (void) m.SetCellMarkupInfo(5, 3, 0x11); (void) m.SetCellMarkupInfo(2, 7, 0xF0000000);}),
      MakeSample<VexaDriveInfo>("VexaDriveInfo", VEXA_DBOBJECT_TYPE_DRIVE_INFO, [](VexaDriveInfo & d) {
         d.SetMountPoint("/Volumes/A"); d.SetStatus("On Line"); d.SetFileSystemType("kalvexDisk"); d.SetDriveSize(1000); d.SetBytesUsed(0); d.SetBytesAvailable(1000);}),
   };
   return samples;
}

// A new record of the class that (typeCode) names, or null.
inline vexa::VexaDBObjectRef NewDBObjectForTypeCode(tessel::uint32 typeCode)
{
   for (const DBObjectSample & s : GetDBObjectSamples()) if (s.typeCode == typeCode) return vexa::VexaDBObjectRef(s.makeDefault());
   return vexa::VexaDBObjectRef();
}

} // namespace vexa_test

#endif
