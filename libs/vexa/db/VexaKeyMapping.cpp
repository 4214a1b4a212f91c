#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaKeyMapping.h"

namespace vexa {

using namespace tessel;

status_t VexaKeyMapping::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_action != 0)       ret |= archive.AddInt32(VEXA_KEY_MAPPING_KEY_ACTION, static_cast<int32>(_action));
   if (_targetType != 0)   ret |= archive.AddInt32(VEXA_KEY_MAPPING_KEY_TYPE, static_cast<int32>(_targetType));
   if (_targetID != -1)    ret |= archive.AddInt32(VEXA_KEY_MAPPING_KEY_ID, _targetID);
   if (_key != 0)          ret |= archive.AddInt32(VEXA_KEY_MAPPING_KEY_KEY, static_cast<int32>(_key));
   if (_state != 0)        ret |= archive.AddInt32(VEXA_KEY_MAPPING_KEY_STATE, static_cast<int32>(_state));
   if (_client.HasChars()) ret |= archive.AddString(VEXA_KEY_MAPPING_KEY_CLIENT, _client);
   return ret;
}

status_t VexaKeyMapping::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _action     = static_cast<uint32>(FindRecordInt32(archive, VEXA_KEY_MAPPING_KEY_ACTION, 0));
   _targetType = static_cast<uint32>(FindRecordInt32(archive, VEXA_KEY_MAPPING_KEY_TYPE, 0));
   _targetID   = FindRecordInt32(archive, VEXA_KEY_MAPPING_KEY_ID, -1);
   _key        = static_cast<uint32>(FindRecordInt32(archive, VEXA_KEY_MAPPING_KEY_KEY, 0));
   _state      = static_cast<uint32>(FindRecordInt32(archive, VEXA_KEY_MAPPING_KEY_STATE, 0));
   _client     = FindRecordString(archive, VEXA_KEY_MAPPING_KEY_CLIENT);
   return B_NO_ERROR;
}

uint32 VexaKeyMapping::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + _action + _targetType + static_cast<uint32>(_targetID) + _key + _state + GetTextChecksum(_client);
}

bool VexaKeyMapping::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaKeyMapping * k = dynamic_cast<const VexaKeyMapping *>(&rhs);
   return (k) && (VexaDBObject::IsEqualTo(rhs)) && (_action == k->_action) && (_targetType == k->_targetType) && (_targetID == k->_targetID)
       && (_key == k->_key) && (_state == k->_state) && (_client == k->_client);
}

String VexaKeyMapping::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" action=[%1] targetType=[%2] targetID=[%3] key=[%4] state=[%5] client=[%6]",
      {UnsignedText(_action), UnsignedText(_targetType), SignedText(_targetID), UnsignedText(_key), UnsignedText(_state), SanitizeBrackets(_client)});
}

String VexaKeyMapping::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Action:\t%1 %2 %3\nKey:\t%4\nState:\t%5\nClient:\t%6\n",
      {(_action != 0) ? "Update" : "Recall", (_targetType != 0) ? "Cue" : "Subcue", SignedText(_targetID), UnsignedText(_key), UnsignedText(_state), _client});
}

} // namespace vexa
