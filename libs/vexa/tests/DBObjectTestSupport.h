#ifndef VEXA_TESTS_DBOBJECTTESTSUPPORT_H
#define VEXA_TESTS_DBOBJECTTESTSUPPORT_H

// What the record tests and the record fuzz target share: a record of the
// class that a type code names, and for every record class a sample whose
// fields all differ from their defaults.

#include <functional>
#include <ostream>
#include <vector>

#include "vexa/db/VexaCue.h"
#include "vexa/db/VexaSubcue.h"
#include "vexa/db/VexaSubcueType.h"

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
