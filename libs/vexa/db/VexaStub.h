#ifndef VEXA_DB_VEXASTUB_H
#define VEXA_DB_VEXASTUB_H

#include "vexa/db/VexaDBObject.h"

namespace vexa {

// A placeholder that stands for a record of any type ('dbop'): it restores
// from the archive of any record, reading only the base fields (name,
// comment, attribution, permissions), which is all a list of records needs.
class VexaStub : public VexaDBObject
{
public:
   VexaStub() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_STUB;}
   virtual bool AcceptsTypeCode(tessel::uint32 /*typeCode*/) const override {return true;}
   virtual bool KeepsAttribution() const override {return true;}

   // Only another stub can be equal to a stub.
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override {return (dynamic_cast<const VexaStub *>(&rhs) != nullptr) && (VexaDBObject::IsEqualTo(rhs));}

   virtual const char * GetClassName() const override {return "VexaStub";}
};

} // namespace vexa

#endif
