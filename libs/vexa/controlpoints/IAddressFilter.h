#ifndef VEXA_CONTROLPOINTS_IADDRESSFILTER_H
#define VEXA_CONTROLPOINTS_IADDRESSFILTER_H

#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

// A predicate over addresses, shared by the filter address and value sets,
// which ask it once per address of each walk. Windows and gateways implement
// it (access checks, addresses a preview already holds). It is called on the
// thread that walks the set; an implementation shared between threads guards
// itself.
class IAddressFilter : public tessel::RefCountable
{
public:
   IAddressFilter() {/* empty */}
   virtual ~IAddressFilter() {/* empty */}

   // True when (address) passes the filter.
   virtual bool DoesAddressMatch(const ControlPointAddress & address) const = 0;
};

typedef tessel::Ref<IAddressFilter> AddressFilterRef;

} // namespace vexa

#endif
