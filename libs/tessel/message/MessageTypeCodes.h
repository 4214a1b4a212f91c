#ifndef TESSEL_MESSAGE_MESSAGETYPECODES_H
#define TESSEL_MESSAGE_MESSAGETYPECODES_H

#include "tessel/util/Flattenable.h"   // B_RAW_TYPE

namespace tessel {

// The type codes of Message fields: 32-bit values whose four bytes, most
// significant first, are the ASCII letters of the code. Any code not listed
// here names a field of flattened objects of that type (stored like B_RAW_TYPE).
enum
{
   B_ANY_TYPE     = 0x414E5954, // 'ANYT': matches a field of any type where a type code is asked for
   B_BOOL_TYPE    = 0x424F4F4C, // 'BOOL'
   B_DOUBLE_TYPE  = 0x44424C45, // 'DBLE'
   B_FLOAT_TYPE   = 0x464C4F54, // 'FLOT'
   B_INT64_TYPE   = 0x4C4C4E47, // 'LLNG'
   B_INT32_TYPE   = 0x4C4F4E47, // 'LONG'
   B_INT16_TYPE   = 0x53485254, // 'SHRT'
   B_INT8_TYPE    = 0x42595445, // 'BYTE'
   B_MESSAGE_TYPE = 0x4D534747, // 'MSGG'
   B_POINTER_TYPE = 0x504E5452, // 'PNTR': in memory only, never flattened
   B_POINT_TYPE   = 0x42504E54, // 'BPNT'
   B_RECT_TYPE    = 0x52454354, // 'RECT'
   B_STRING_TYPE  = 0x43535452, // 'CSTR'
   B_TAG_TYPE     = 0x4D544147  // 'MTAG': in memory only, never flattened
};

} // namespace tessel

#endif
