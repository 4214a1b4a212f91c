#include "vexa/controlpoints/ControlPointAddressSetFactory.h"

#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/FilterAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"

namespace vexa {

using namespace tessel;

namespace {

typedef PooledSetFactory<IControlPointAddressSet> Factory;

// The class the factory makes for each address-set type code.
const Factory::SetClass _addressSetClasses[] = {
   {LIST_ADDRESS_SET_TYPE_CODE,          Factory::MakePool<ListAddressSet>,                     Factory::ObtainFrom<ListAddressSet>},
   {BLOCK_ADDRESS_SET_TYPE_CODE,         Factory::MakePool<BlockAddressSet>,                    Factory::ObtainFrom<BlockAddressSet>},
   {TABLE_ADDRESS_SET_TYPE_CODE,         Factory::MakePool<TableAddressSet<ControlPointValue> >, Factory::ObtainFrom<TableAddressSet<ControlPointValue> >},
   {MULTI_ADDRESS_SET_TYPE_CODE,         Factory::MakePool<MultiAddressSet>,                    Factory::ObtainFrom<MultiAddressSet>},
   {INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, Factory::MakePool<IndexedBlockAddressSet>,             Factory::ObtainFrom<IndexedBlockAddressSet>},
   {SINGLE_ADDRESS_SET_TYPE_CODE,        Factory::MakePool<SingleAddressSet>,                   Factory::ObtainFrom<SingleAddressSet>},
   {FILTER_ADDRESS_SET_TYPE_CODE,        Factory::MakePool<FilterAddressSet>,                   Factory::ObtainFrom<FilterAddressSet>},
};

} // namespace

ControlPointAddressSetFactory :: ControlPointAddressSetFactory()
   : _sets(_addressSetClasses, TARRAYITEMS(_addressSetClasses), "GetControlPointAddressSet")
{
   // empty
}

ControlPointAddressSetFactory & GetDefaultAddressSetFactory()
{
   static ControlPointAddressSetFactory _factory;
   return _factory;
}

// Built during start-up, before main() runs.
[[maybe_unused]] static ControlPointAddressSetFactory & _defaultAddressSetFactoryAtStart = GetDefaultAddressSetFactory();

} // namespace vexa
