#ifndef VEXA_DB_VEXAKEYMAPPING_H
#define VEXA_DB_VEXAKEYMAPPING_H

#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_KEY_MAPPING_KEY_ACTION  "km_act"
#define VEXA_KEY_MAPPING_KEY_TYPE    "km_typ"
#define VEXA_KEY_MAPPING_KEY_ID      "km_id"
#define VEXA_KEY_MAPPING_KEY_KEY     "km_key"
#define VEXA_KEY_MAPPING_KEY_STATE   "km_state"
#define VEXA_KEY_MAPPING_KEY_CLIENT  "km_cn"

// A key of the operator's keyboard bound to a cue or subcue ('dbot', under
// "default/kmaps/"): pressing it with the given modifiers recalls (action 0)
// or updates (action 1) the target, a subcue (type 0) or a cue (type 1).
class VexaKeyMapping : public VexaDBObject
{
public:
   VexaKeyMapping() : _action(0), _targetType(0), _targetID(-1), _key(0), _state(0) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KEY_MAPPING;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaKeyMapping";}

   tessel::uint32 GetAction() const {return _action;}
   void SetAction(tessel::uint32 a) {_action = a;}
   tessel::uint32 GetTargetType() const {return _targetType;}
   void SetTargetType(tessel::uint32 t) {_targetType = t;}
   tessel::int32 GetTargetID() const {return _targetID;}
   void SetTargetID(tessel::int32 id) {_targetID = id;}
   tessel::uint32 GetKey() const {return _key;}
   void SetKey(tessel::uint32 k) {_key = k;}
   tessel::uint32 GetState() const {return _state;}
   void SetState(tessel::uint32 s) {_state = s;}
   const tessel::String & GetClient() const {return _client;}
   void SetClient(const tessel::String & c) {_client = c;}

private:
   tessel::uint32 _action;
   tessel::uint32 _targetType;
   tessel::int32 _targetID;
   tessel::uint32 _key;
   tessel::uint32 _state;
   tessel::String _client;
};

} // namespace vexa

#endif
