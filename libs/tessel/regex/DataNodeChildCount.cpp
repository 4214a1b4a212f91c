#include "tessel/regex/QueryFilter.h"

namespace tessel {

// Stands in for programs built without the node database: without database
// nodes there is no node with children. The node database's own (strong)
// definition replaces this one wherever it is linked.
__attribute__((weak)) uint32 GetDataNodeChildCount(const DataNode * /*node*/)
{
   return 0;
}

} // namespace tessel
