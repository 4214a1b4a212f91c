#ifndef VEXA_UTIL_SHAREDUTILITIES_H
#define VEXA_UTIL_SHAREDUTILITIES_H

// Small helpers that many windows and gateways share: object identity as
// letters, unique and incremented names, subcue title suffixes, timed
// printouts, counts tables as text, general-purpose I/O port tokens, EQ
// types, node paths of project records and the enabled-items query filter.

#include "tessel/regex/QueryFilter.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"

namespace vexa {

// 16 letters 'A'..'P' for the bytes of (pointer), lowest byte first, each
// byte as its low then its high nibble. Lets a window carry an object's
// identity through a text field and find it again in the same process.
tessel::String PointerToASCII(const void * pointer);

// The pointer PointerToASCII() wrote, or null when (text) is shorter than 16
// characters or its first 16 are not all letters 'A' to 'P'.
void * ASCIIToPointer(const tessel::String & text);

// (name), trimmed, with its trailing number (or 0 when none) plus 1 written
// after " #", at least (minimumNumber): "Layout" gives "Layout #2" with a
// minimum of 2, "Layout #2" gives "Layout #3".
tessel::String GetUniqueName(const tessel::String & name, tessel::uint32 minimumNumber);

// (text) with its trailing decimal number increased by one ("Input 9" gives
// "Input 10"); without one, (text) followed by (suffixIfNone) when not null.
tessel::String IncrementTextSuffix(const tessel::String & text, const char * suffixIfNone);

// (title) without a trailing "(1-4,7)"-style list of numbers, trimmed;
// any other title unchanged.
tessel::String RemoveSubcueTypeStringSuffix(const tessel::String & title);

// Timed printouts for finding slow steps: ProfilePrint() writes
// "@ <ms since ResetProfileTimer()>ms: " and the text to standard output, but
// only after SetProfilePrintingEnabled(true).
void ResetProfileTimer();
void SetProfilePrintingEnabled(bool enabled);
void ProfilePrint(const char * format, ...)
#ifdef __GNUC__
   __attribute__((format(printf, 1, 2)))
#endif
;

// ",key:count" for every entry, in table order; an empty table gives "".
tessel::String CountsTableToString(const tessel::Hashtable<tessel::uint32, tessel::uint32> & counts);

// Adds the counts of text that CountsTableToString() wrote into (counts).
// Text that does not start with ',' is ignored, and so is an item without ':'.
void AddStringToCountsTable(const tessel::String & text, tessel::Hashtable<tessel::uint32, tessel::uint32> & counts);

// General-purpose I/O ports as vocabulary tokens: 0 "MIDI", 1 "RS232",
// 2 "RS422", any other "Unknown"; and back, any other token giving 3.
tessel::int16 KGPPortToToken(tessel::uint16 port);
tessel::uint16 TokenToKGPPort(tessel::int16 token);

// False for the EQ filter types without a gain parameter (3, 4, 6, 7, 11, 12, 13).
bool EQTypeHasGain(tessel::int32 type);

// "default/<folder>/<id>" of a project record ("default/cues/12"), or "" for
// a token without a record folder or a negative id.
tessel::String GetNodePathForTokenAndID(tessel::int16 token, tessel::int16 id);

// The one process-wide filter that admits records whose "o_per" permission
// bits include 4 (enabled); a record without the field passes.
const tessel::ConstQueryFilterRef & GetEnabledItemsOnlyQueryFilter();

// (d) truncated toward zero, saturated at the int64 limits; NaN gives 0.
tessel::int64 TruncateToInt64(double d);

} // namespace vexa

#endif
