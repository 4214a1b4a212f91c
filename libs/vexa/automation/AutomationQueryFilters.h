#ifndef VEXA_AUTOMATION_AUTOMATIONQUERYFILTERS_H
#define VEXA_AUTOMATION_AUTOMATIONQUERYFILTERS_H

// The application's own query filters and the factory that rebuilds them
// from their archives by type code. The client program and the project
// database daemon install the factory at start-up
// (tessel::SetGlobalQueryFilterFactory), so that filters sent inside
// subscriptions and queries are understood at any depth.

#include "tessel/regex/QueryFilter.h"
#include "tessel/regex/QueryFilterFactory.h"

namespace vexa {

// Type codes: the what-codes of the filters' archives. Client and daemon
// must agree on them, or a filter sent to the daemon cannot be rebuilt.
enum {
   VEXA_QUERY_FILTER_TYPE_CONTROL_POINTS     = 0x76736735,   // 'vsg5'
   VEXA_QUERY_FILTER_TYPE_SUBCUE_REFERENCES  = 0x76736736,   // 'vsg6'
   VEXA_QUERY_FILTER_TYPE_TEXT_REPORT        = 0x76736737    // 'vsg7'
};

// An Or filter whose children are meant for each record's text report,
// which only the daemon can produce; in the client it matches nothing.
class TextReportQueryFilter : public tessel::OrQueryFilter
{
public:
   TextReportQueryFilter() {/* empty */}

   virtual tessel::uint32 TypeCode() const override {return VEXA_QUERY_FILTER_TYPE_TEXT_REPORT;}
   virtual bool Matches(tessel::ConstRef<tessel::Message> &, const tessel::DataNode *) const override {return false;}
};

// Knows the application's type codes and passes every other one on.
class AutomationQueryFilterFactory : public tessel::TesselQueryFilterFactory
{
public:
   AutomationQueryFilterFactory() {/* empty */}

   virtual tessel::QueryFilterRef CreateQueryFilter(tessel::uint32 typeCode) const override;
   using tessel::TesselQueryFilterFactory::CreateQueryFilter;
};

// The process-wide filter that selects the client advertisements of this
// system's clients: the string field "cltype" is exactly "Stagora".
tessel::ConstRef<tessel::QueryFilter> GetStagoraClientTypeQueryFilter();

} // namespace vexa

#endif
