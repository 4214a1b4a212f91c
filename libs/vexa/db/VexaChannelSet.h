#ifndef VEXA_DB_VEXACHANNELSET_H
#define VEXA_DB_VEXACHANNELSET_H

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/IndexRangeSet.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_CHANNEL_SET_KEY_DEFAULT_RANGES "cs_ranges"
#define VEXA_CHANNEL_SET_KEY_ALLOWED_RANGES "cs_allow"
#define VEXA_CHANNEL_SET_KEY_CATEGORY       "cs_cat"

// A named set of channels of one index type ('dbom', under
// "default/csets/"): the indices it selects by default and the indices that
// may be chosen at all. All three fields are written every time.
class VexaChannelSet : public VexaDBObject
{
public:
   // No category: first token -1, the others 0.
   VexaChannelSet() : _category(-1) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // Missing or damaged fields give empty range sets and no category.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_CHANNEL_SET;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaChannelSet";}

   const IndexRangeSet & GetDefaultRanges() const {return _defaultRanges;}
   IndexRangeSet & GetDefaultRanges() {return _defaultRanges;}
   const IndexRangeSet & GetAllowedRanges() const {return _allowedRanges;}
   IndexRangeSet & GetAllowedRanges() {return _allowedRanges;}
   const ControlPointAddress & GetCategory() const {return _category;}
   void SetCategory(const ControlPointAddress & c) {_category = c;}

private:
   IndexRangeSet _defaultRanges;
   IndexRangeSet _allowedRanges;
   ControlPointAddress _category;
};

} // namespace vexa

#endif
