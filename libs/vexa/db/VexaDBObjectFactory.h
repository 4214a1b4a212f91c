#ifndef VEXA_DB_VEXADBOBJECTFACTORY_H
#define VEXA_DB_VEXADBOBJECTFACTORY_H

// Turns a record's type code, or a record's archive (a node of the project
// database), back into a live record object of the right class.

#include "tessel/message/Message.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

// A new default record of the class whose type code is (typeCode); null for
// a code no record class has, or (logged) when memory runs out.
VexaDBObjectRef InstantiateDBObject(tessel::uint32 typeCode);

// A new record of the class named by (archive)'s what-code, restored from
// the archive (inflated first when it was deflated); null on any failure.
VexaDBObjectRef InstantiateDBObject(const tessel::Message & archive);

// As above; null when (archive) is null.
VexaDBObjectRef InstantiateDBObject(const tessel::MessageRef & archive);

} // namespace vexa

#endif
