#ifndef VEXA_CONTROLPOINTS_IWILDCARDLOOKUP_H
#define VEXA_CONTROLPOINTS_IWILDCARDLOOKUP_H

#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

class DoubleMapping;
class IndexRangeSet;

// Answers the questions of wildcard expansion: which indices a parameter
// family has, and which secondary indices belong to which primary ones. The
// key is a family address of category tokens only. A null result means there
// is no mapping for the key. Implemented by the index-mapping configuration
// and by lookups that consult one and narrow its answers.
class IWildcardLookup
{
public:
   IWildcardLookup() {/* empty */}
   virtual ~IWildcardLookup() {/* empty */}

   // The valid indices of the family (key).
   virtual tessel::ConstRef<IndexRangeSet> GetSingleMapping(const ControlPointAddress & key) const = 0;

   // The primary-to-secondary mapping of the family (key). (keepThirdToken)
   // tells a narrowing lookup whether to keep the key's third token when it
   // shortens the key (false for the secondary key of a pattern, true for
   // the tertiary key).
   virtual tessel::ConstRef<DoubleMapping> GetDoubleMapping(const ControlPointAddress & key, bool keepThirdToken) const = 0;
};

} // namespace vexa

#endif
