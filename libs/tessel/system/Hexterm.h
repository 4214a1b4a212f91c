#ifndef TESSEL_SYSTEM_HEXTERM_H
#define TESSEL_SYSTEM_HEXTERM_H

#include "tessel/message/Message.h"

namespace tessel {

// The hexterm link-testing tool: connects one byte stream (TCP, UDP, serial
// port, child process or file) to the terminal. Typed lines are sent as hex
// bytes (or text in ASCII mode); received bytes are shown as a hex dump. It
// can also send and check test packets at a fixed rate and put a zlib or gzip
// layer on the stream. (args) are the parsed key=value arguments. Returns 0.
int hextermmain(const char * argv0, const Message & args);

// The checksum hexterm prints for a block: h = h * 33 + byte from 5381.
uint32 CalculateHextermChecksum(const uint8 * bytes, uint32 numBytes);

// The checksum's five 7-bit groups as blank-separated hex ("0b 39 21 5c 00").
String HextermChecksumText(uint32 checksum);

// Fills (buf) as the spam packet for scheduled time (when).
void FillHextermSpamPacket(uint8 * buf, uint32 numBytes, uint64 when);

// Checks a received block as a spam packet (logs the first fault found).
bool SanityCheckSpamPacket(const uint8 * buf, uint32 numBytes);

} // namespace tessel

#endif
