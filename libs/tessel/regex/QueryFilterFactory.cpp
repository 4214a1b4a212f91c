#include "tessel/regex/QueryFilterFactory.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/syslog/SysLog.h"

namespace tessel {

QueryFilterRef QueryFilterFactory::CreateQueryFilter(const Message & archive) const
{
   QueryFilterRef ret = CreateQueryFilter(archive.what);
   if ((ret) && (ret->SetFromArchive(archive).IsError())) ret.Reset();
   return ret;
}

// Allocates a default-constructed T, or logs the failure and gives null.
template <typename T> static QueryFilter * NewFilter()
{
   T * ret = new (std::nothrow) T;
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

QueryFilterRef TesselQueryFilterFactory::CreateQueryFilter(uint32 typeCode) const
{
   QueryFilter * f;
   switch(typeCode)
   {
      case QUERY_FILTER_TYPE_WHATCODE:    f = NewFilter<WhatCodeQueryFilter>();         break;
      case QUERY_FILTER_TYPE_VALUEEXISTS: f = NewFilter<ValueExistsQueryFilter>();      break;
      case QUERY_FILTER_TYPE_BOOL:        f = NewFilter<BoolQueryFilter>();             break;
      case QUERY_FILTER_TYPE_DOUBLE:      f = NewFilter<DoubleQueryFilter>();           break;
      case QUERY_FILTER_TYPE_FLOAT:       f = NewFilter<FloatQueryFilter>();            break;
      case QUERY_FILTER_TYPE_INT64:       f = NewFilter<Int64QueryFilter>();            break;
      case QUERY_FILTER_TYPE_INT32:       f = NewFilter<Int32QueryFilter>();            break;
      case QUERY_FILTER_TYPE_INT16:       f = NewFilter<Int16QueryFilter>();            break;
      case QUERY_FILTER_TYPE_INT8:        f = NewFilter<Int8QueryFilter>();             break;
      case QUERY_FILTER_TYPE_POINT:       f = NewFilter<PointQueryFilter>();            break;
      case QUERY_FILTER_TYPE_RECT:        f = NewFilter<RectQueryFilter>();             break;
      case QUERY_FILTER_TYPE_STRING:      f = NewFilter<StringQueryFilter>();           break;
      case QUERY_FILTER_TYPE_MESSAGE:     f = NewFilter<MessageQueryFilter>();          break;
      case QUERY_FILTER_TYPE_RAWDATA:     f = NewFilter<RawDataQueryFilter>();          break;
      case QUERY_FILTER_TYPE_MAXMATCH:    f = NewFilter<MaximumThresholdQueryFilter>(); break;
      case QUERY_FILTER_TYPE_MINMATCH:    f = NewFilter<MinimumThresholdQueryFilter>(); break;
      case QUERY_FILTER_TYPE_XOR:         f = NewFilter<XorQueryFilter>();              break;
      case QUERY_FILTER_TYPE_CHILDCOUNT:  f = NewFilter<ChildCountQueryFilter>();       break;
      default:                            f = nullptr;                                   break;
   }
   return QueryFilterRef(f);
}

// The installed factory; null while the built-in one is current. Built on
// first use, so that a factory installed from another file's static
// initialisation is not wiped out by this one's.
static QueryFilterFactoryRef & GetInstalledQueryFilterFactory()
{
   static QueryFilterFactoryRef _installedQueryFilterFactory;
   return _installedQueryFilterFactory;
}

QueryFilterFactoryRef GetGlobalQueryFilterFactory()
{
   const QueryFilterFactoryRef & installed = GetInstalledQueryFilterFactory();
   if (installed) return installed;

   static TesselQueryFilterFactory _builtInFactory;
   return QueryFilterFactoryRef(&_builtInFactory, false);
}

void SetGlobalQueryFilterFactory(const QueryFilterFactoryRef & factory)
{
   GetInstalledQueryFilterFactory() = factory;
}

} // namespace tessel
