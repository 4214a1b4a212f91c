#ifndef VEXA_OSC_OSCPACKETWRITER_H
#define VEXA_OSC_OSCPACKETWRITER_H

// Writes one OSC 1.0 packet (a message, or a bundle of messages and nested
// bundles) straight into an area the caller owns, usually the 2048-byte data
// area of a packet buffer. Nothing is allocated and nothing is sent.
//
// Use: OSC_initBuffer() once per area; then either one address and its
// arguments (a one-message packet), or OSC_openBundle(), any mix of messages
// and nested bundles, and OSC_closeBundle() until the outermost bundle is
// closed. Element byte counts are left as placeholders and filled in when the
// element ends, so nothing is measured or copied twice.
//
// Every function that can fail returns 0 on success, else one of the OSC_ERR_*
// codes, and points OSC_errorMessage at the failure's text; it never logs.
// When a message has a type-tag string, every argument is checked against it.
//
// Besides the standard types the writer knows two of our own: 'P' (a point of
// two floats) and 'A' (a control-point address, eight 16-bit tokens).

#include "tessel/util/Point.h"
#include "tessel/util/Queue.h"
#include "tessel/util/TesselSupport.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/osc/OSCTimeTag.h"

namespace vexa {

class ControlPointValue;

enum
{
   OSC_STATE_EMPTY = 0,        // nothing written
   OSC_STATE_SINGLE_MESSAGE,   // the packet is one message; its address is written
   OSC_STATE_BUNDLE_OPEN,      // a bundle is open and no message is in progress
   OSC_STATE_BUNDLED_MESSAGE,  // a message inside a bundle is being written
   OSC_STATE_DONE              // the outermost bundle is closed
};

// Bundles open at once, at most (entry 0 of the slot table is never used).
constexpr tessel::int32 OSC_MAX_BUNDLE_NESTING = 32;

// Result codes. 0 is success.
enum
{
   OSC_ERR_BUFFER_OVERFLOW = 1,      // also: no outermost time tag to change
   OSC_ERR_NESTED_TOO_DEEPLY,
   OSC_ERR_BUNDLE_IN_MESSAGE,
   OSC_ERR_BUNDLE_AFTER_DONE,
   OSC_ERR_CLOSE_WITHOUT_BUNDLE,
   OSC_ERR_CLOSE_ALL_WITHOUT_BUNDLE,
   OSC_ERR_SECOND_ADDRESS,
   OSC_ERR_ADDRESS_AFTER_DONE,
   OSC_ERR_TYPE_TAG_MISMATCH,
   OSC_ERR_NO_OPEN_MESSAGE,          // an argument with no message to hold it
   OSC_ERR_BAD_BLOB_SIZE             // a negative blob byte count
};

// The writer's state; owned by the caller, usually on the stack.
struct OSCbuf_struct
{
   char * packetStart;                                  // first byte of the caller's area
   tessel::int32 capacity;                              // size of that area
   char * writePos;                                     // where the next byte goes
   tessel::int32 state;                                 // one of the OSC_STATE_* values
   char * messageSizeSlot;                              // size-count word of the bundled message in progress
   char * bundleSizeSlots[OSC_MAX_BUNDLE_NESTING];      // size-count word of each open nested bundle, by depth
   tessel::int32 nestingDepth;                          // open bundles, 0 to 31
   char * outermostTimeTagSlot;                         // the outermost bundle's time tag, or null
   char * nextTypeTag;                                  // next letter of the message's type tags to check, or null
   tessel::int32 firstArgUntyped;                       // set after an address without type tags, until the first argument
};

typedef OSCbuf_struct OSCbuf;

// The text of the most recent failure of any writer in the process;
// meaningful only right after a non-zero result in the same thread.
extern const char * OSC_errorMessage;

void OSC_initBuffer(OSCbuf * buf, tessel::int32 size, char * area);
void OSC_resetBuffer(OSCbuf * buf);
bool OSC_isBufferEmpty(const OSCbuf * buf);
tessel::int32 OSC_freeSpaceInBuffer(const OSCbuf * buf);

// True when the packet may be sent: a one-message packet, or a closed bundle.
bool OSC_isBufferDone(const OSCbuf * buf);

char * OSC_getPacket(const OSCbuf * buf);

// The bytes written so far (bundles still open are not checked for).
tessel::int32 OSC_packetSize(const OSCbuf * buf);

tessel::int32 OSC_openBundle(OSCbuf * buf, OSCTimeTag tt);
tessel::int32 OSC_closeBundle(OSCbuf * buf);
tessel::int32 OSC_closeAllBundles(OSCbuf * buf);

// Replaces the outermost bundle's time tag (written big-endian, as
// OSC_openBundle() writes it). Fails when no outermost bundle was opened.
tessel::int32 ChangeOutermostTimestamp(OSCbuf * buf, OSCTimeTag tt);

tessel::int32 OSC_writeAddress(OSCbuf * buf, const char * address);

// As OSC_writeAddress(), then the type-tag string (with its leading ','),
// against which every later argument of the message is checked.
tessel::int32 OSC_writeAddressAndTypes(OSCbuf * buf, const char * address, const char * types);

// Argument writers: each needs an open message (OSC_ERR_NO_OPEN_MESSAGE).
tessel::int32 OSC_writeIntArg(OSCbuf * buf, tessel::int32 arg);
tessel::int32 OSC_writeInt64Arg(OSCbuf * buf, tessel::int64 arg);
tessel::int32 OSC_writeFloatArg(OSCbuf * buf, float arg);

// Checks room for all the floats first; a type failure at the k-th float
// leaves the floats before it written.
tessel::int32 OSC_writeFloatArgs(OSCbuf * buf, tessel::int32 numFloats, const float * args);
tessel::int32 OSC_writePointArg(OSCbuf * buf, const tessel::Point & arg);

// The first argument of a message without type tags that begins with ',' is
// written with one more ',' in front, so that no reader takes it for a
// type-tag string.
tessel::int32 OSC_writeStringArg(OSCbuf * buf, const char * arg);

// A blob of (numBytes) bytes under the type letter (typeLetter), normally 'b'.
// A zero letter asks that the type tags have ended instead. A negative count
// is refused with OSC_ERR_BAD_BLOB_SIZE.
tessel::int32 OSC_writeBlobArg(OSCbuf * buf, tessel::int32 numBytes, const void * bytes, char typeLetter);
tessel::int32 OSC_writeAddressArg(OSCbuf * buf, const ControlPointAddress & arg);

// A whole message whose type tags are derived from the values (see
// OSC_writeArgsList). Values of a type with no letter here (message,
// configuration, address, value list) give OSC_ERR_TYPE_TAG_MISMATCH at
// once, with nothing written and OSC_errorMessage unchanged.
tessel::int32 OSC_writeAllData(OSCbuf * buf, const char * address, const tessel::Queue<ControlPointValue> & values);

// The arguments for the values in order. No value and booleans write nothing
// (they travel only as 'N', 'T' or 'F' in the type tags); nor do messages,
// configurations and value lists. The first failure is returned at once,
// leaving the earlier arguments written.
tessel::int32 OSC_writeArgsList(OSCbuf * buf, const tessel::Queue<ControlPointValue> & values);

// The padded size of a string on the wire: its length plus one, rounded up to
// a multiple of 4.
tessel::int32 OSC_effectiveStringLength(const char * string);

// True for the type letters that carry no data: 'T', 'F', 'N' and 'I'.
bool IsZeroLengthOSCArgType(char letter);

} // namespace vexa

#endif
