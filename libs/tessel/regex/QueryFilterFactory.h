#ifndef TESSEL_REGEX_QUERYFILTERFACTORY_H
#define TESSEL_REGEX_QUERYFILTERFACTORY_H

#include "tessel/regex/QueryFilter.h"

namespace tessel {

// Rebuilds query filters from their archives. The server asks the global
// factory (GetGlobalQueryFilterFactory()) for every filter a client sends,
// nested filters included, so an application that installs a factory of its
// own (derived from TesselQueryFilterFactory, adding its type codes) gets
// its filter classes rebuilt at any depth.
class QueryFilterFactory : public RefCountable
{
public:
   QueryFilterFactory() {/* empty */}
   virtual ~QueryFilterFactory() {/* empty */}

   // A new filter of the class named by (typeCode), in its default state, or
   // a null reference for a code this factory does not know.
   virtual QueryFilterRef CreateQueryFilter(uint32 typeCode) const = 0;

   // The filter that (archive) describes: made by CreateQueryFilter(the
   // archive's what-code), then restored with SetFromArchive(). A null
   // reference when the code is unknown or the archive is refused.
   QueryFilterRef CreateQueryFilter(const Message & archive) const;
};

typedef Ref<QueryFilterFactory> QueryFilterFactoryRef;

// Knows every filter class of the library (QUERY_FILTER_TYPE_*).
// AndQueryFilter and OrQueryFilter come back as MinimumThresholdQueryFilter,
// NorQueryFilter as MaximumThresholdQueryFilter, with the same behaviour.
class TesselQueryFilterFactory : public QueryFilterFactory
{
public:
   TesselQueryFilterFactory() {/* empty */}

   // Allocation failures are logged and give a null reference; an unknown
   // code gives one without a log line.
   virtual QueryFilterRef CreateQueryFilter(uint32 typeCode) const override;
   using QueryFilterFactory::CreateQueryFilter;
};

// The installed factory, or the built-in TesselQueryFilterFactory (which
// lives for the whole process and is not reference counted) while none is.
QueryFilterFactoryRef GetGlobalQueryFilterFactory();

// Installs (factory) as the process-wide factory; a null reference brings
// back the built-in one. Not synchronised: install during start-up.
void SetGlobalQueryFilterFactory(const QueryFilterFactoryRef & factory);

} // namespace tessel

#endif
