#include "vexa/controlpoints/ControlPointValueSetFactory.h"

#include "vexa/controlpoints/FilterValueSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/NegateValueSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"

namespace vexa {

using namespace tessel;

namespace {

typedef PooledSetFactory<IControlPointValueSet> Factory;

// The class the factory makes for each value-set type code.
const Factory::SetClass _valueSetClasses[] = {
   {LIST_VALUE_SET_TYPE_CODE,   Factory::MakePool<ListValueSet>,                       Factory::ObtainFrom<ListValueSet>},
   {TABLE_VALUE_SET_TYPE_CODE,  Factory::MakePool<TableValueSet<ControlPointAddress> >, Factory::ObtainFrom<TableValueSet<ControlPointAddress> >},
   {MULTI_VALUE_SET_TYPE_CODE,  Factory::MakePool<MultiValueSet>,                      Factory::ObtainFrom<MultiValueSet>},
   {SINGLE_VALUE_SET_TYPE_CODE, Factory::MakePool<SingleValueSet>,                     Factory::ObtainFrom<SingleValueSet>},
   {FILTER_VALUE_SET_TYPE_CODE, Factory::MakePool<FilterValueSet>,                     Factory::ObtainFrom<FilterValueSet>},
   {NEGATE_VALUE_SET_TYPE_CODE, Factory::MakePool<NegateValueSet>,                     Factory::ObtainFrom<NegateValueSet>},
};

} // namespace

ControlPointValueSetFactory :: ControlPointValueSetFactory()
   : _sets(_valueSetClasses, TARRAYITEMS(_valueSetClasses), "GetControlPointValueSet")
{
   // empty
}

ControlPointValueSetFactory & GetDefaultValueSetFactory()
{
   static ControlPointValueSetFactory _factory;
   return _factory;
}

// Built during start-up, before main() runs.
[[maybe_unused]] static ControlPointValueSetFactory & _defaultValueSetFactoryAtStart = GetDefaultValueSetFactory();

} // namespace vexa
