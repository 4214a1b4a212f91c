#ifndef VEXA_UTIL_INDEXSEQUENCES_H
#define VEXA_UTIL_INDEXSEQUENCES_H

// Lists of channel, bus or slot numbers as operators type and read them
// ("1-8,12,16-13"). Internally a list is an ordered sequence of zero-based
// int16 indices, duplicates and any order allowed; negative indices stand for
// "none" and never join a range. The display offset converts between internal
// and shown numbers (offset 1 shows index 0 as 1); an optional normalizer can
// name indices instead of numbering them.

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

class IControlPointValueNormalizer;

// The shortest text of (indices): runs of consecutive indices, rising or
// falling, as "first-last", items joined by ",". Each index is shown as
// index + offset, in decimal or through (normalizer) when one is given.
tessel::String GetIndexSequenceAsString(const tessel::Queue<tessel::int16> & indices, tessel::int16 offset, const IControlPointValueNormalizer * normalizer);

// The indices of (text) in text order. Items are separated by commas or white
// space; "a-b" runs up or down, "a-b-c" chains runs; the bracketed
// "[1:4 7]" notation is accepted too. Each number is read in decimal (0 when
// there is none) or through (normalizer), then the offset is subtracted; a
// result below 0 or above the int16 range is stored as -1.
tessel::Queue<tessel::int16> ParseIndexSequenceFromString(const tessel::String & text, tessel::int16 offset, const IControlPointValueNormalizer * normalizer);

// (text) with every ':' made '-', every blank made ',' and every '[' and ']' removed.
tessel::String ConvertAnyMatlabIndexSyntaxToKalvexIndexSyntax(const tessel::String & text);

// -1, 0 or 1: element by element, then the shorter sequence first.
int CompareIndexSequences(const tessel::Queue<tessel::int16> & a, const tessel::Queue<tessel::int16> & b);

} // namespace vexa

#endif
