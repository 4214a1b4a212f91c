#ifndef TESSEL_REFLECTOR_ITRAVERSALPRUNER_H
#define TESSEL_REFLECTOR_ITRAVERSALPRUNER_H

#include "tessel/message/Message.h"
#include "tessel/util/String.h"

namespace tessel {

// Decides, while a subtree of the node database is saved, restored or
// cloned, which nodes take part, and may rewrite their payloads on the way.
// Implemented by the application code that saves or copies database
// branches; the storage session calls it once per node, top down.
class ITraversalPruner
{
public:
   ITraversalPruner() {/* empty */}
   virtual ~ITraversalPruner() {/* empty */}

   // Called with the node's path as the running operation builds it and a
   // reference to the payload it is about to use. Returns true to keep the
   // node and its subtree, false to leave both out. May point (payload) at
   // another message, which is then what gets saved, restored or cloned.
   virtual bool ShouldVisitNode(const String & path, MessageRef & payload) = 0;
};

} // namespace tessel

#endif
