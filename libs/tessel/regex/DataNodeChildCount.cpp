#include "tessel/regex/QueryFilter.h"

namespace tessel {

// Stands in until the node database is linked: a program without database
// nodes has no node with children. The node database's own (strong)
// definition replaces this one at link time.
__attribute__((weak)) uint32 GetDataNodeChildCount(const DataNode * /*node*/)
{
   return 0;
}

} // namespace tessel
