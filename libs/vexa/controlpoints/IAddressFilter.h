#ifndef VEXA_CONTROLPOINTS_IADDRESSFILTER_H
#define VEXA_CONTROLPOINTS_IADDRESSFILTER_H

#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

// A predicate over addresses, shared by the filter address and value sets:
// true when an address passes. Called on the thread that walks the set.
class IAddressFilter : public tessel::RefCountable
{
public:
   IAddressFilter() {/* empty */}
   virtual ~IAddressFilter() {/* empty */}

   virtual bool DoesAddressMatch(const ControlPointAddress & address) const = 0;
};

typedef tessel::Ref<IAddressFilter> AddressFilterRef;

} // namespace vexa

#endif
