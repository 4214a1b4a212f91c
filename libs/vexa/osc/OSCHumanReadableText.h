#ifndef VEXA_OSC_OSCHUMANREADABLETEXT_H
#define VEXA_OSC_OSCHUMANREADABLETEXT_H

// Text for people from binary or structured data: an indented listing of an
// OSC packet (for logs, diagnostics and the command subcue's display), and the
// system status indicator's tooltip (one line per reported status field with
// its severity). Both run in the caller's thread and keep no state.

#include "tessel/message/Message.h"
#include "tessel/util/String.h"

namespace vexa {

// Nested bundles and value lists are listed at most this deep; deeper ones
// list as "(Error Parsing OSC Data)".
constexpr tessel::uint32 OSC_MAX_LISTING_DEPTH = 32;

// An indented, multi-line listing of the OSC packet (message or bundle, with
// our own argument types). (indent) spaces stand in front of every top-level
// line, 3 more per nesting level. A packet, or a nested part of one, that is
// malformed or cut short lists as "(Error Parsing OSC Data)"; an unknown type
// tag ends the listing with a line naming it. Never reads past (numBytes).
tessel::String GetHumanReadableTextForOSCMessage(const tessel::uint8 * data, tessel::uint32 numBytes, tessel::uint32 indent);

// One line per reported status field of every module's report in (status),
// "(<severity>) <module>: <Field> is <value>", separated by line ends. When
// (optWorstSeverity) is given, the int it points to is lowered to the most
// severe severity met (lower is more severe); it is never raised.
tessel::String GenerateSystemStatusIndicatorText(const tessel::Message & status, int * optWorstSeverity = nullptr);

} // namespace vexa

#endif
