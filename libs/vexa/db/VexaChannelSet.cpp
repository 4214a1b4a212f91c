#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/db/VexaChannelSet.h"

namespace vexa {

using namespace tessel;

status_t VexaChannelSet::SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;

   MessageRef cat = GetMessageFromPool();
   if ((!cat) || (ListAddressSet(_category).SaveToArchive(*cat).IsError()) || (archive.AddMessage(VEXA_CHANNEL_SET_KEY_CATEGORY, cat).IsError())) return B_ERROR;
   if (_allowedRanges.SaveToArchive(VEXA_CHANNEL_SET_KEY_ALLOWED_RANGES, archive).IsError()) return B_ERROR;
   return _defaultRanges.SaveToArchive(VEXA_CHANNEL_SET_KEY_DEFAULT_RANGES, archive);
}

status_t VexaChannelSet::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   (void) _defaultRanges.SetFromArchive(VEXA_CHANNEL_SET_KEY_DEFAULT_RANGES, archive);
   (void) _allowedRanges.SetFromArchive(VEXA_CHANNEL_SET_KEY_ALLOWED_RANGES, archive);

   _category = ControlPointAddress(-1);
   MessageRef cat;
   if (archive.FindMessage(VEXA_CHANNEL_SET_KEY_CATEGORY, 0, cat).IsOK())
   {
      ListAddressSet list;
      if ((list.SetFromArchive(*cat).IsOK()) && (list.GetSize() > 0)) _category = list.GetFirstAddress();
   }
   return B_NO_ERROR;
}

uint32 VexaChannelSet::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + _defaultRanges.HashCode() + _allowedRanges.HashCode() + _category.CalculateChecksum();
}

bool VexaChannelSet::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaChannelSet * c = dynamic_cast<const VexaChannelSet *>(&rhs);
   return (c) && (_category == c->_category) && (VexaDBObject::IsEqualTo(rhs)) && (_defaultRanges == c->_defaultRanges) && (_allowedRanges == c->_allowedRanges);
}

String VexaChannelSet::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" defaultRanges=[%1] allowedRanges=[%2] category=[%3]",
      {_defaultRanges.ToString(true, true), _allowedRanges.ToString(true, true), _category.ToString(false)});
}

String VexaChannelSet::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Category:\t%1\nDefault:\t%2\nAllowed:\t%3\n",
      {_category.ToString(false), _defaultRanges.ToString(true, true), _allowedRanges.ToString(true, true)});
}

} // namespace vexa
