#ifndef TESSEL_UTIL_BATCHMESSAGE_H
#define TESSEL_UTIL_BATCHMESSAGE_H

// Merging messages into one batch message, so that many commands travel as
// one. A batch message has the what-code BATCH_MESSAGE_WHAT_CODE ("!Pc=")
// and holds its messages, in order, in the message field "!SnKy".

#include "tessel/message/Message.h"

namespace tessel {

enum {BATCH_MESSAGE_WHAT_CODE = 0x2150633D};  // '!Pc='

// The field of a batch message that holds its messages.
#define BATCH_MESSAGE_FIELD_NAME "!SnKy"

// Adds (nextMsg) to the batch (batchMsg), at the end, or at the front with
// (prepend). A null (batchMsg) becomes (nextMsg) itself (shared, not
// copied); a batch message has (nextMsg) added in place; any other message
// is replaced by a new pooled batch holding it and (nextMsg). Returns the
// failed pool or field operation's status, leaving (batchMsg) unchanged.
status_t AssembleBatchMessage(MessageRef & batchMsg, const MessageRef & nextMsg, bool prepend = false);

} // namespace tessel

#endif
