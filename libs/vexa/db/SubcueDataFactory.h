#ifndef VEXA_DB_SUBCUEDATAFACTORY_H
#define VEXA_DB_SUBCUEDATAFACTORY_H

#include "tessel/message/Message.h"
#include "vexa/db/SubcueData.h"

namespace vexa {

// A new, empty object of the class for subcue (type); null for 2 and every
// code without a class (no log line), or, after the out-of-memory warning,
// when memory runs out.
SubcueDataRef InstantiateSubcueData(tessel::uint32 type);

// The object an archive (possibly a compressed carrier) stands for, restored
// with SetFromArchive(archive, flag). Null for a null archive, an unknown
// what-code, content the class rejects, and an archive that cannot be
// decompressed: that one is also logged, and reported in (*optRetStatus)
// when given, as are the other failures.
SubcueDataRef InstantiateSubcueData(const tessel::MessageRef & archive, bool flag, tessel::status_t * optRetStatus = nullptr);

} // end namespace vexa

#endif
