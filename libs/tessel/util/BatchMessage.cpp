#include "tessel/util/BatchMessage.h"

namespace tessel {

status_t AssembleBatchMessage(MessageRef & batchMsg, const MessageRef & nextMsg, bool prepend)
{
   if (!batchMsg)
   {
      batchMsg = nextMsg;
      return B_NO_ERROR;
   }

   const String fieldName(BATCH_MESSAGE_FIELD_NAME);
   if (batchMsg->what == BATCH_MESSAGE_WHAT_CODE) return prepend ? batchMsg->PrependMessage(fieldName, nextMsg) : batchMsg->AddMessage(fieldName, nextMsg);

   MessageRef newBatch = GetMessageFromPool(BATCH_MESSAGE_WHAT_CODE);
   if (!newBatch) TRETURN_OUT_OF_MEMORY;

   TRETURN_ON_ERROR(newBatch->AddMessage(fieldName, prepend ? nextMsg : batchMsg));
   TRETURN_ON_ERROR(newBatch->AddMessage(fieldName, prepend ? batchMsg : nextMsg));
   batchMsg = newBatch;
   return B_NO_ERROR;
}

} // namespace tessel
