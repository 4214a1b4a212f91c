#ifndef TESSEL_MESSAGE_MESSAGETEMPLATE_H
#define TESSEL_MESSAGE_MESSAGETEMPLATE_H

// Free-function spellings of the template operations of Message (see
// Message::CreateMessageTemplate() and the templated form described there),
// kept for callers written against them. Each one is the member of the same
// name and does nothing else.

#include "tessel/message/Message.h"

namespace tessel {

inline MessageRef CreateMessageTemplate(const Message & source) {return source.CreateMessageTemplate();}

inline uint64 TemplateHashCode64(const Message & msg) {return msg.TemplateHashCode64();}

inline uint64 TemplateHashCode64Aux(const Message & msg, uint32 & fieldCounter) {return msg.TemplateHashCode64Aux(fieldCounter);}

inline uint32 TemplatedFlattenedSize(const Message & payload, const Message & templateMsg) {return payload.TemplatedFlattenedSize(templateMsg);}

inline void TemplatedFlatten(const Message & payload, const Message & templateMsg, uint8 * buffer) {payload.TemplatedFlatten(templateMsg, buffer);}

inline status_t TemplatedUnflatten(Message & target, const Message & templateMsg, const uint8 * buffer, uint32 numBytes) {return target.TemplatedUnflatten(templateMsg, buffer, numBytes);}

} // namespace tessel

#endif
