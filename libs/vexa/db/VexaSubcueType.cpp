#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaSubcueType.h"

namespace vexa {

using namespace tessel;

bool IsCapturableSubcueType(uint32 subcueType)
{
   return (subcueType == 0) || (subcueType == 3);
}

status_t SelectorSavedState::SaveToArchive(Message & archive) const
{
   if ((_inUse) && (archive.AddBool(VEXA_SELECTOR_STATE_KEY_IN_USE, true).IsError())) return B_ERROR;
   if (archive.AddInt32(VEXA_SELECTOR_STATE_KEY_ID, _selectedID).IsError()) return B_ERROR;
   return _manualRanges.SaveToArchive(VEXA_SELECTOR_STATE_KEY_MANUAL, archive);
}

status_t SelectorSavedState::SetFromArchive(const Message & archive)
{
   _inUse      = FindRecordBool(archive, VEXA_SELECTOR_STATE_KEY_IN_USE, false);
   _selectedID = FindRecordInt32(archive, VEXA_SELECTOR_STATE_KEY_ID, -1);
   return _manualRanges.SetFromArchive(VEXA_SELECTOR_STATE_KEY_MANUAL, archive);
}

uint32 SelectorSavedState::CalculateChecksum() const
{
   return static_cast<uint32>(_selectedID) + _manualRanges.HashCode() + (_inUse ? 1 : 0);
}

status_t VexaSubcueTypeHeader::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_category.HasChars())      ret |= archive.AddString(VEXA_SUBCUE_TYPE_HEADER_KEY_CATEGORY, _category);
   if (!(_displayOrder == 0.0f))  ret |= archive.AddFloat(VEXA_SUBCUE_TYPE_HEADER_KEY_DISPLAY_ORDER, _displayOrder);   // a NaN is written
   return ret;
}

status_t VexaSubcueTypeHeader::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _category     = FindRecordString(archive, VEXA_SUBCUE_TYPE_HEADER_KEY_CATEGORY);
   _displayOrder = FindRecordFloat(archive, VEXA_SUBCUE_TYPE_HEADER_KEY_DISPLAY_ORDER, 0.0f);
   return B_NO_ERROR;
}

uint32 VexaSubcueTypeHeader::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetTextChecksum(_category) + GetFloatChecksum(_displayOrder);
}

bool VexaSubcueTypeHeader::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSubcueTypeHeader * h = dynamic_cast<const VexaSubcueTypeHeader *>(&rhs);
   if ((h == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if ((h != this) && (_category != h->_category)) return false;
   return _displayOrder == h->_displayOrder;
}

String VexaSubcueTypeHeader::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" category=[%1] weight=[%2]", {SanitizeBrackets(_category), DecimalText(_displayOrder)});
}

String VexaSubcueTypeHeader::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Category:\t%1\nDisplay Order:\t%2\n", {_category, DecimalText(_displayOrder)});
}

status_t VexaSubcueTypeData::SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _parameterSets.GetNumItems(); i++) if (archive.AddInt32(VEXA_SUBCUE_TYPE_DATA_KEY_PARAMETER_SETS, _parameterSets[i]).IsError()) return B_ERROR;

   MessageRef selectors = GetMessageFromPool();
   if ((selectors.GetObjectPointer() == nullptr) || (archive.AddMessage(VEXA_SUBCUE_TYPE_DATA_KEY_SELECTORS, selectors).IsError())) return B_ERROR;
   for (HashtableIterator<ControlPointAddress, SelectorSavedState> it(_selectorStates); it.HasData(); it++)
   {
      MessageRef state = GetMessageFromPool();
      if ((state.GetObjectPointer() == nullptr) || (it.GetValue().SaveToArchive(*state).IsError())) return B_ERROR;
      if (selectors->AddMessage(it.GetKey().ToString(false, ControlPointAddress::GetNullTranslator()), state).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t VexaSubcueTypeData::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _parameterSets.Clear();
   _selectorStates.Clear();

   int32 id;
   for (uint32 i = 0; archive.FindInt32(VEXA_SUBCUE_TYPE_DATA_KEY_PARAMETER_SETS, i, id).IsOK(); i++) (void) _parameterSets.AddTail(id);

   MessageRef selectors;
   if (archive.FindMessage(VEXA_SUBCUE_TYPE_DATA_KEY_SELECTORS, 0, selectors).IsError()) return B_NO_ERROR;
   for (MessageFieldNameIterator it(*selectors, B_MESSAGE_TYPE); it.HasData(); it++)
   {
      ControlPointAddress address;
      if (address.FromString(it.GetFieldName(), false, ControlPointAddress::GetNullTranslator()).IsError()) continue;
      MessageRef stateMsg;
      if (selectors->FindMessage(it.GetFieldName(), 0, stateMsg).IsError()) continue;
      SelectorSavedState state;
      if (state.SetFromArchive(*stateMsg).IsError()) continue;
      (void) _selectorStates.Put(address, state);
   }
   return B_NO_ERROR;
}

uint32 VexaSubcueTypeData::CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum();
   for (uint32 i = 0; i < _parameterSets.GetNumItems(); i++) ret += static_cast<uint32>(_parameterSets[i]);
   for (HashtableIterator<ControlPointAddress, SelectorSavedState> it(_selectorStates); it.HasData(); it++) ret += it.GetKey().CalculateChecksum() + it.GetValue().CalculateChecksum();
   return ret;
}

bool VexaSubcueTypeData::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSubcueTypeData * d = dynamic_cast<const VexaSubcueTypeData *>(&rhs);
   if ((d == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if (d == this) return true;
   if (_parameterSets != d->_parameterSets) return false;
   if (_selectorStates.GetNumItems() != d->_selectorStates.GetNumItems()) return false;
   for (HashtableIterator<ControlPointAddress, SelectorSavedState> it(_selectorStates); it.HasData(); it++)
   {
      const SelectorSavedState * other = d->_selectorStates.Get(it.GetKey());
      if ((other == nullptr) || (*other != it.GetValue())) return false;
   }
   return true;
}

} // namespace vexa
