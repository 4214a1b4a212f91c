#include "vexa/automation/AutomationQueryFilters.h"

#include "vexa/automation/ControlPointQueryFilter.h"
#include "vexa/automation/SubcueReferencesQueryFilter.h"

namespace vexa {

using namespace tessel;

QueryFilterRef AutomationQueryFilterFactory :: CreateQueryFilter(uint32 typeCode) const
{
   QueryFilter * f = nullptr;
   switch(typeCode)
   {
      case VEXA_QUERY_FILTER_TYPE_CONTROL_POINTS:    f = new (std::nothrow) ControlPointQueryFilter(CPQ_OP_CONTAINS); break;
      case VEXA_QUERY_FILTER_TYPE_SUBCUE_REFERENCES: f = new (std::nothrow) SubcueReferencesQueryFilter;             break;
      case VEXA_QUERY_FILTER_TYPE_TEXT_REPORT:       f = new (std::nothrow) TextReportQueryFilter;                   break;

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
