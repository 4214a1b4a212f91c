#ifndef VEXA_UTIL_POINTERTEXT_H
#define VEXA_UTIL_POINTERTEXT_H

#include "tessel/util/String.h"

namespace vexa {

// (p) as 16 capital letters, two per byte (its low four bits, then its high
// four bits, each as an offset from 'A'), lowest byte first. The text never
// holds a colon, so it can lead a key that a colon separates.
tessel::String PointerToASCII(const void * p);

// The inverse, read from the first 16 letters; null when the text is shorter
// or holds a character outside 'A' to 'P' there.
void * ASCIIToPointer(const tessel::String & text);

} // namespace vexa

#endif
