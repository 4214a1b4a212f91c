#ifndef TESSEL_UTIL_TEXTUTILITYFUNCTIONS_H
#define TESSEL_UTIL_TEXTUTILITYFUNCTIONS_H

// Small text services: removing terminal escape sequences, cleaning names
// into DNS labels and paths, the letter-pair ("nybble") text form of binary
// data, and reading lists of hex bytes.

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/String.h"

namespace tessel {

// Removes every terminal control sequence that starts with the escape byte
// followed by '[' ("\x1b[1;31m" and the like), also one cut off at the end
// of the text. Escape bytes without '[' stay.
void RemoveANSISequences(String & text);

// (text) made into a DNS label: quotes and brackets are dropped, letters and
// digits (and the characters of (allowedChars)) kept, and every run of
// other characters becomes one '-'. At most the first 63 characters are
// examined; the result never begins or ends with '-' (unless allowed).
String CleanupDNSLabel(const String & text, const String & allowedChars = String());

// (text) split at '.', each part cleaned by CleanupDNSLabel(), parts that
// end up empty left out, and the rest joined with '.'.
String CleanupDNSPath(const String & text, const String & allowedChars = String());

// Writes (numBytes) bytes as letters 'A' to 'P', two per byte (low four bits
// first), into (retText). B_OUT_OF_MEMORY when the text cannot grow.
status_t NybbleizeData(const uint8 * bytes, uint32 numBytes, String & retText);
status_t NybbleizeData(const ByteBuffer & buf, String & retText);

// Reads the letter pairs of (text) back into (retBuf). B_BAD_DATA, with one
// log line at the error level, for a text of odd length or with a character
// other than 'A' to 'P'.
status_t DenybbleizeData(const String & text, ByteBuffer & retBuf);

// The nybble text of (s)'s characters; empty on failure.
String NybbleizeString(const String & s);

// The characters encoded by (text), up to the first zero byte; empty on failure.
String DenybbleizeString(const String & text);

// A pooled buffer holding one byte per white-space separated word of
// (text): a word like "ff" is read as hexadecimal (its low 8 bits kept),
// "/A" gives the character after the slash, "\n" (and the other C escapes)
// the control character it names. A null reference when no buffer can be had.
ByteBufferRef ParseHexBytes(const char * text);

} // namespace tessel

#endif
