#ifndef TESSEL_MESSAGE_MESSAGETEMPLATE_H
#define TESSEL_MESSAGE_MESSAGETEMPLATE_H

// Templates and the templated form of Messages.
//
// Many Messages of one kind share a shape: the same field names in the same
// order with the same type codes and item counts, differing only in values.
// The templated form leaves out everything the shape already tells (names,
// type codes, field headers and, for fixed-size types, item counts), so a
// Message of 3 int32 fields costs 4 + 12 bytes instead of about 70. Sender
// and receiver each hold a template, an ordinary Message of that shape (made
// by CreateMessageTemplate()); TemplateHashCode64() lets them check that they
// hold the same one.
//
// Layout against a template T, all integers 32-bit little-endian: the
// what-code, then for each flattenable field F of T in T's order, with N its
// item count:
//   - "MSGG": N, then per item its size and the sub-message's templated form
//     against F's sub-message at that index;
//   - fixed-size types: exactly the N items in the type's flattened layout;
//   - every other type: the field data as the flattened form writes it (N,
//     then per item its size and bytes).
// Item i comes from the payload's field of F's name and type code when that
// field has an item i, else from F itself; payload items past N are dropped.
//
// Nothing is cached: every call walks the template again. Templates are read
// only; a template must not be owned by the Message decoded into it.

#include "tessel/message/Message.h"

namespace tessel {

// A new pooled Message with (source)'s what-code and shape: for every
// flattenable field, in order, a field of the same name, type code and item
// count holding placeholders (sub-message templates, empty strings, default
// values; byte-buffer items become one shared empty buffer, other objects
// stay shared with the source). String and message fields without items are
// left out. An empty reference on any failure.
MessageRef CreateMessageTemplate(const Message & source);

// A hash of (msg)'s shape (field names, type codes, item counts and the
// fields' positions in a pre-order walk of the whole tree), ignoring the
// what-code and every value. Never 0: a sum of 0 is returned as 1.
uint64 TemplateHashCode64(const Message & msg);

// The raw sum behind TemplateHashCode64(); (fieldCounter) is the position of
// the last field visited and runs on through the sub-messages.
uint64 TemplateHashCode64Aux(const Message & msg, uint32 & fieldCounter);

// The exact number of bytes TemplatedFlatten() writes for (payload) against
// (templateMsg).
uint32 TemplatedFlattenedSize(const Message & payload, const Message & templateMsg);

// Writes (payload)'s templated form against (templateMsg) into (buffer), which
// must hold TemplatedFlattenedSize(payload, templateMsg) bytes; exactly that
// many are written. Cannot fail.
void TemplatedFlatten(const Message & payload, const Message & templateMsg, uint8 * buffer);

// Replaces (target)'s what-code and fields by the Message decoded from
// (numBytes) bytes of templated form against (templateMsg). Any bytes are
// safe: "Bad Data" when the bytes are short or a count or size does not
// agree with the template, "Out of Memory" when a field or sub-message cannot
// be had, else the field decoder's error; each failure logs one debug line
// and leaves (target) usable, holding the fields decoded before it. Using the
// target as its own template is refused with "Bad Data", the target unchanged.
// Bytes after the last field are ignored.
status_t TemplatedUnflatten(Message & target, const Message & templateMsg, const uint8 * buffer, uint32 numBytes);

namespace tessel_message_imp {

// The per-field steps of the functions above, always called on the template's
// field. (payloadField) is the payload's field of the same name and type code,
// or null when the payload has none.

// The size of the field's templated data.
uint32 TemplatedFlattenedSize(const MessageField & templateField, const MessageField * payloadField);

// Writes the field's templated data at (out) and advances (out) past it.
void TemplatedFlatten(const MessageField & templateField, const MessageField * payloadField, uint8 * & out);

// Decodes one field's templated data from (in) into (target) under
// (fieldName), advancing (in) and lowering (bytesLeft) by the bytes used.
status_t TemplatedUnflatten(const MessageField & templateField, Message & target, const String & fieldName, const uint8 * & in, uint32 & bytesLeft);

} // namespace tessel_message_imp

} // namespace tessel

#endif
