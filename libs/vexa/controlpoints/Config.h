#ifndef VEXA_CONTROLPOINTS_CONFIG_H
#define VEXA_CONTROLPOINTS_CONFIG_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/DoubleMapping.h"
#include "vexa/controlpoints/DoubleValueRangeMapping.h"
#include "vexa/controlpoints/IWildcardLookup.h"
#include "vexa/controlpoints/IndexRangeSet.h"

namespace vexa {

// The mixer's index-mapping configuration: for each family of indexed
// parameters (keyed by an address of category tokens only, such as System or
// Output Bus) the valid indices, the primary-to-secondary index mappings and
// opaque value descriptions, plus the serial number and problem flag of the
// system configuration it was derived from.
//
// A configuration is filled in one go (by its builder, or by SetFromArchive()
// on a new one) and then shared by reference and only read, by any number of
// threads. Wildcard patterns are expanded against it through IWildcardLookup.
// It travels as the payload of a control-point value, in its archive form.
//
// References stored in the double, single value-range and double value-range
// tables are never null; whoever writes the tables keeps that rule.
class Config : public tessel::RefCountable, public IWildcardLookup
{
public:
   typedef tessel::Hashtable<ControlPointAddress, IndexRangeSet> SingleMappingTable;
   typedef tessel::Hashtable<ControlPointAddress, DoubleMappingRef> DoubleMappingTable;
   typedef tessel::Hashtable<ControlPointAddress, tessel::MessageRef> SingleValueRangeMappingTable;
   typedef tessel::Hashtable<ControlPointAddress, DoubleValueRangeMappingRef> DoubleValueRangeMappingTable;

   // Four empty tables, serial number 0, not problematic.
   Config() : _serialNumber(0), _problematic(false) {/* empty */}
   virtual ~Config();

   const SingleMappingTable & GetSingleMappings() const {return _singleMappings;}
   SingleMappingTable & GetSingleMappings() {return _singleMappings;}
   const DoubleMappingTable & GetDoubleMappings() const {return _doubleMappings;}
   DoubleMappingTable & GetDoubleMappings() {return _doubleMappings;}
   const SingleValueRangeMappingTable & GetSingleValueRangeMappings() const {return _singleValueRangeMappings;}
   SingleValueRangeMappingTable & GetSingleValueRangeMappings() {return _singleValueRangeMappings;}
   const DoubleValueRangeMappingTable & GetDoubleValueRangeMappings() const {return _doubleValueRangeMappings;}
   DoubleValueRangeMappingTable & GetDoubleValueRangeMappings() {return _doubleValueRangeMappings;}

   // Serial number of the originating system configuration; 0 = none.
   tessel::uint64 GetSerialNumber() const {return _serialNumber;}
   void SetSerialNumber(tessel::uint64 serialNumber) {_serialNumber = serialNumber;}

   // True when the originating system configuration had a problem.
   bool IsProblematic() const {return _problematic;}
   void SetProblematic(bool problematic) {_problematic = problematic;}

   // The valid indices stored for exactly (key), as a borrowed reference into
   // the table (no count taken): valid while this configuration lives and the
   // entry is unchanged. Null when there is none.
   virtual tessel::ConstRef<IndexRangeSet> GetSingleMapping(const ControlPointAddress & key) const override;

   // A counted reference to the double mapping stored for exactly (key), or
   // null. The flag plays no part here.
   virtual tessel::ConstRef<DoubleMapping> GetDoubleMapping(const ControlPointAddress & key, bool keepThirdToken) const override;

   // A counted reference to the value-range mapping stored for (key), or null.
   ConstDoubleValueRangeMappingRef GetDoubleValueRangeMapping(const ControlPointAddress & key) const;

   // Appends the sections "single", "double", "singlevr" and "doublevr", then
   // "c_sn" (when the serial number is not 0) and "c_p" (when problematic).
   // Value descriptions are shared with the archive, not copied. Any failure
   // is "Error", except those of the last two adds, which are passed on.
   tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Replaces the whole content by what the archive holds. Always succeeds:
   // malformed parts are skipped. Stored messages are the archive's own.
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   // Multi-line text; the brief form has no section headers and leaves out
   // the value-range mappings and the EQ, Dynamics and Delay double mappings.
   tessel::String ToString(bool brief) const;

   // A sum over the content (so table order does not matter).
   tessel::uint32 CalculateChecksum() const;

   // Same content; serial number and problem flag are not compared.
   bool operator==(const Config & rhs) const;
   bool operator!=(const Config & rhs) const {return !(*this == rhs);}

   // Merges the redundant ranges of the single and double mappings.
   void MergeRedundantRanges();

private:
   SingleMappingTable _singleMappings;
   DoubleMappingTable _doubleMappings;
   SingleValueRangeMappingTable _singleValueRangeMappings;
   DoubleValueRangeMappingTable _doubleValueRangeMappings;
   tessel::uint64 _serialNumber;
   bool _problematic;
};

typedef tessel::Ref<Config> ConfigRef;
typedef tessel::ConstRef<Config> ConstConfigRef;

} // namespace vexa

#endif
