#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTSETARCHIVE_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTSETARCHIVE_H

// The archive form shared by address sets ("cpas") and value sets ("cpvs"):
// a Message whose what-code is the set's type code and whose field holds the
// set's flattened bytes as one raw-data item.

#include "tessel/util/Flattenable.h"

namespace tessel {class Message;}

namespace vexa {

// Sets the what-code, then appends a pooled buffer holding the flattened set
// to (fieldName). B_ERROR when no buffer can be had or the field refuses it.
tessel::status_t SaveFlattenableSetToArchive(const tessel::Flattenable & set, const char * fieldName, tessel::Message & archive);

// B_ERROR for another what-code; without the field, whatever unflattening no
// bytes gives; otherwise unflattens the first item, which must be a byte
// buffer (B_ERROR when it is not or when it does not unflatten).
tessel::status_t RestoreFlattenableSetFromArchive(tessel::Flattenable & set, const char * fieldName, const tessel::Message & archive);

} // namespace vexa

#endif
