#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTADDRESSSETFACTORY_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTADDRESSSETFACTORY_H

#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/PooledSetFactory.h"

namespace tessel {class Message;}

namespace vexa {

// Turns an archived address set back into a live set of the right class,
// chosen by the archive's what-code (the set's type code):
//
//    csi1 ListAddressSet          csi5 IndexedBlockAddressSet
//    csi2 BlockAddressSet         csi6 SingleAddressSet
//    csi3 TableAddressSet<ControlPointValue>
//    csi4 MultiAddressSet         csi7 FilterAddressSet
//
// Every set comes from an object pool of its class, made on the first request
// for the code, so that the sets the program makes and drops all the time
// cost no heap allocation once the pools are warm. A Message that carries
// only a type code yields an empty pooled set of that class: the program
// makes its temporary sets this way.
//
// Any thread may call it: a lock covers the pool table, and each pool guards
// itself. The process-wide instance is GetDefaultAddressSetFactory(); every
// set it hands out must be released before the program exits, since a pool
// destroyed with objects in use stops the process.
class ControlPointAddressSetFactory
{
public:
   ControlPointAddressSetFactory();

   ControlPointAddressSetFactory(const ControlPointAddressSetFactory &) = delete;
   ControlPointAddressSetFactory & operator=(const ControlPointAddressSetFactory &) = delete;

   // A pooled set of the class named by archive.what, restored with its
   // SetFromArchive(); the only reference to it. Empty for an unknown code
   // (logged), when no pool or object can be had, or when the archive does
   // not restore (the object then goes straight back to its pool).
   ControlPointAddressSetRef GetControlPointAddressSet(const tessel::Message & archive) {return _sets.GetSet(archive);}

private:
   PooledSetFactory<IControlPointAddressSet> _sets;
};

// The process-wide address-set factory.
ControlPointAddressSetFactory & GetDefaultAddressSetFactory();

} // namespace vexa

#endif
