#include "vexa/automation/AutomationQueryFilters.h"

namespace vexa {

using namespace tessel;

QueryFilterRef AutomationQueryFilterFactory :: CreateQueryFilter(uint32 typeCode) const
{
   QueryFilter * f = nullptr;
   switch(typeCode)
   {
      case VEXA_QUERY_FILTER_TYPE_TEXT_REPORT: f = new (std::nothrow) TextReportQueryFilter; break;

      // The control-point and subcue-references filters judge subcue data,
      // whose records are not part of this library yet: unknown until then.
      case VEXA_QUERY_FILTER_TYPE_CONTROL_POINTS: case VEXA_QUERY_FILTER_TYPE_SUBCUE_REFERENCES: return QueryFilterRef();

      default: return TesselQueryFilterFactory::CreateQueryFilter(typeCode);
   }
   if (f == nullptr) TWARN_OUT_OF_MEMORY;
   return QueryFilterRef(f);
}

ConstRef<QueryFilter> GetStagoraClientTypeQueryFilter()
{
   static const StringQueryFilter _filter("cltype", QUERY_OP_EQUAL, "Stagora", 0);
   return ConstRef<QueryFilter>(&_filter, false);
}

} // namespace vexa
