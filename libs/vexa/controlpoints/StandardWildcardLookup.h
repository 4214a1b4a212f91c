#ifndef VEXA_CONTROLPOINTS_STANDARDWILDCARDLOOKUP_H
#define VEXA_CONTROLPOINTS_STANDARDWILDCARDLOOKUP_H

#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/DoubleMapping.h"
#include "vexa/controlpoints/IWildcardLookup.h"
#include "vexa/controlpoints/IndexRangeSet.h"

namespace vexa {

class VexaChannelSet;
class VexaSubcueTypeData;

// The wildcard lookup used when control values are captured into a subcue:
// the index-mapping configuration's answer, narrowed to what the operator
// chose (the current selection, the subcue type's selector states and their
// channel sets). The derived class supplies those inputs. Sets it is given
// are never modified: every combination is made on a new set. No state.
class StandardWildcardLookup : public IWildcardLookup
{
public:
   // How the operator's selection combines with a selector state's ranges.
   enum {
      LOOKUP_OPERATOR_IGNORE_SELECTION = 0,
      LOOKUP_OPERATOR_SELECTION_REPLACES,
      LOOKUP_OPERATOR_INTERSECT,
      LOOKUP_OPERATOR_UNITE
   };

   StandardWildcardLookup() {/* empty */}

   virtual tessel::ConstRef<IndexRangeSet> GetSingleMapping(const ControlPointAddress & key) const override;
   virtual tessel::ConstRef<DoubleMapping> GetDoubleMapping(const ControlPointAddress & key, bool withThirdToken) const override;

   virtual tessel::Ref<Config> GetStandardLookupConfig() const = 0;
   virtual tessel::int32 GetStandardLookupOperator() const = 0;
   virtual tessel::ConstRef<IndexRangeSet> GetStandardLookupAutoSelectRange(const ControlPointAddress & key) const = 0;
   virtual const VexaSubcueTypeData * GetStandardLookupCurrentSubcueType() const = 0;
   virtual const VexaChannelSet * GetStandardLookupChannelSet(tessel::int32 number) const = 0;

   // The operator's choice for (key); (allowedOut) gets the allowed ranges of
   // the chosen channel set (or none).
   tessel::ConstRef<IndexRangeSet> GetUserSingleMapping(const ControlPointAddress & key, tessel::ConstRef<IndexRangeSet> & allowedOut) const;

   tessel::ConstRef<IndexRangeSet> ClipToAllowed(const tessel::ConstRef<IndexRangeSet> & set, const tessel::ConstRef<IndexRangeSet> & allowed) const;
   tessel::ConstRef<DoubleMapping> ClipToAllowed(const tessel::ConstRef<DoubleMapping> & mapping, const tessel::ConstRef<IndexRangeSet> & allowedPrimary, const tessel::ConstRef<IndexRangeSet> & allowedSecondary) const;

   tessel::ConstRef<DoubleMapping> GetDoubleMappingAux(const Config & config, const ControlPointAddress & key, const ControlPointAddress & primaryKey, const ControlPointAddress & secondaryKey) const;

protected:
   virtual ~StandardWildcardLookup() {/* empty */}
};

} // namespace vexa

#endif
