#ifndef VEXA_DB_VEXAPARAMETERSET_H
#define VEXA_DB_VEXAPARAMETERSET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

class IWildcardLookup;

#define VEXA_PARAMETER_SET_KEY_SETS   "ps_sets"
#define VEXA_PARAMETER_SET_KEY_VALUE  "exval"

// One entry of a parameter set: an address pattern (which may hold
// wildcards) and an optional value. Archived as the pattern's own archive
// (what-code 'csi5', field "cpas") plus "exval" when the value is set.
class IndexedBlockAddressSetAndValue
{
public:
   IndexedBlockAddressSetAndValue() {/* empty */}

   // Writes "exval" (when the value is set), then the pattern.
   tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // A value that is missing or does not unflatten becomes unset and is not
   // an error; a pattern that cannot be read is.
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   // The pattern in one-based display form, then " -> " and the value's
   // text when the value is set.
   tessel::String ToString() const;

   // Reads what ToString() writes. Never fails: the entry keeps what parsed.
   void FromString(const tessel::String & text);

   // The value as text in the value category of the pattern's addresses;
   // empty when the category has no text form.
   tessel::String ValueToString(const ControlPointValue & value) const;

   // Typed text to a value of that category; unset when it has no text form.
   ControlPointValue ValueFromString(const tessel::String & text) const;

   // One concrete address of the pattern (a wildcard slot taken as index 0).
   ControlPointAddress GetExampleAddress() const;

   const IndexedBlockAddressSet & GetSet() const {return _set;}
   IndexedBlockAddressSet & GetSet() {return _set;}
   const ControlPointValue & GetValue() const {return _value;}
   void SetValue(const ControlPointValue & v) {_value = v;}

private:
   IndexedBlockAddressSet _set;
   ControlPointValue _value;
};

// An ordered list of parameter patterns with optional values ('dbol', at
// "default/psets/<id>"), chosen by name in the capture window.
class VexaParameterSet : public VexaDBObject
{
public:
   VexaParameterSet() {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // An entry whose pattern cannot be read is dropped; the others keep their order.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_PARAMETER_SET;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaParameterSet";}

   const tessel::Queue<IndexedBlockAddressSetAndValue> & GetEntries() const {return _entries;}
   tessel::Queue<IndexedBlockAddressSetAndValue> & GetEntries() {return _entries;}

   // "(entry) (entry) ...": each entry's text in brackets.
   tessel::String SaveContentsToString() const;

   // Replaces the list by the bracketed entries of (text). Never fails.
   void SetContentsFromString(const tessel::String & text);

   // Whether every wildcard of every entry resolves through (lookup).
   bool AreAllSetsValid(const IWildcardLookup & lookup) const;

private:
   tessel::Queue<IndexedBlockAddressSetAndValue> _entries;
};

} // namespace vexa

#endif
