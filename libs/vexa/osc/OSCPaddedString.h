#ifndef VEXA_OSC_OSCPADDEDSTRING_H
#define VEXA_OSC_OSCPADDEDSTRING_H

// OSC strings on the wire: the characters, a zero byte, then zero bytes up to
// a multiple of 4 counted from the start of the string. The readers here never
// look at or past (end): every one of them is safe on bytes from the network.

#include "tessel/util/TesselSupport.h"

namespace vexa {

// The padded size: length + 1 rounded up to a multiple of 4 (4 for "").
tessel::int32 OSCPaddedStrlen(const char * s);

// Copies (src) with its zero and the padding to (dst), which the caller sizes
// with OSCPaddedStrlen(); returns the position after the padding.
char * OSCPaddedStrcpy(char * dst, const char * src);

// The position after the padded string at (s), or null when it is not a
// well-formed padded string ending at or before (end); (optRetError), when
// given, then names the fault.
const char * OSCDataAfterAlignedString(const char * s, const char * end, const char ** optRetError = nullptr);

// As OSCDataAfterAlignedString(), without examining the padding bytes.
const char * OSCGetPointerAfterEndOfString(const char * s, const char * end);

// Reads up to (maxStrings) padded strings from the (numBytes) bytes at (data)
// into (results) and their number into (retNumStrings). Fails on a malformed
// string, or when data remains after (maxStrings) strings.
bool OSCParseStringList(const char * results[], tessel::int32 * retNumStrings, tessel::int32 maxStrings, const char * data, tessel::int32 numBytes);

} // namespace vexa

#endif
