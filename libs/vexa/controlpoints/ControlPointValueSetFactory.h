#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTVALUESETFACTORY_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTVALUESETFACTORY_H

#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/controlpoints/PooledSetFactory.h"

namespace tessel {class Message;}

namespace vexa {

// Turns an archived value set back into a live set of the right class,
// chosen by the archive's what-code (the set's type code):
//
//    cvi1 ListValueSet       cvi4 SingleValueSet
//    cvi2 TableValueSet<ControlPointAddress> (which never restores)
//    cvi3 MultiValueSet      cvi5 FilterValueSet     cvi6 NegateValueSet
//
// Table-backed sets (TableValueSet, TableLookupValueSet) archive themselves
// as cvi1 and filter sets flatten as lists, so all three come back as lists
// of the values they showed. An archive holding only a what-code gives a new
// empty set of that class, which is how unions and negate sets obtain a
// member before reading its bytes. Pools, locking and lifetime as for
// ControlPointAddressSetFactory.
class ControlPointValueSetFactory
{
public:
   ControlPointValueSetFactory();

   ControlPointValueSetFactory(const ControlPointValueSetFactory &) = delete;
   ControlPointValueSetFactory & operator=(const ControlPointValueSetFactory &) = delete;

   // A pooled set of the class named by archive.what, restored with its
   // SetFromArchive(); the only reference to it. Empty for an unknown code
   // (logged), when no pool or object can be had, or when the archive does
   // not restore.
   ControlPointValueSetRef GetControlPointValueSet(const tessel::Message & archive) {return _sets.GetSet(archive);}

   // A new pooled set of the class (typeCode) names, not filled from
   // anything: for readers that fill a member from its bytes themselves
   // (a negate set, unlike the others, refuses to be made from a bare code).
   // Empty for an unknown code (logged) or when no object can be had.
   ControlPointValueSetRef GetEmptyControlPointValueSet(tessel::uint32 typeCode) {return _sets.GetEmptySet(typeCode);}

private:
   PooledSetFactory<IControlPointValueSet> _sets;
};

// The process-wide value-set factory.
ControlPointValueSetFactory & GetDefaultValueSetFactory();

} // namespace vexa

#endif
