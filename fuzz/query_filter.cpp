// Feeds arbitrary flattened messages to the query-filter factory, as a
// server does with the filters its clients send. A rebuilt filter is
// matched against the same message, archived again and rebuilt from that
// archive, which must succeed and give a filter of the same type.

#include <cstdio>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "tessel/regex/QueryFilterFactory.h"

using namespace tessel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size > 65536) return 0;

   Message archive;
   if (archive.Unflatten(data, static_cast<uint32>(size)).IsError()) return 0;

   const QueryFilterFactoryRef factory = GetGlobalQueryFilterFactory();
   QueryFilterRef filter = factory->CreateQueryFilter(archive);
   if (!filter) return 0;

   ConstRef<Message> msg(&archive, false);
   (void) filter->Matches(msg, nullptr);

   Message again;
   if (filter->SaveToArchive(again).IsOK())
   {
      QueryFilterRef back = factory->CreateQueryFilter(again);
      if ((!back) || (back->TypeCode() != filter->TypeCode()))
      {
         fprintf(stderr, "a saved filter of type 0x%08x could not be rebuilt\n", static_cast<unsigned>(filter->TypeCode()));
         abort();
      }
      ConstRef<Message> msg2(&archive, false);
      (void) back->Matches(msg2, nullptr);
   }
   return 0;
}
