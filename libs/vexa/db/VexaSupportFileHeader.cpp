#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaSupportFileHeader.h"

namespace vexa {

using namespace tessel;

status_t VexaSupportFileHeader::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_inlineData)                     ret |= archive.AddMessage(VEXA_SUPPORT_FILE_KEY_INLINE_DATA, _inlineData);
   if (_dataTypeName.HasChars())        ret |= archive.AddString(VEXA_SUPPORT_FILE_KEY_TYPE_NAME, _dataTypeName);
   if (_dataTypeDescription.HasChars()) ret |= archive.AddString(VEXA_SUPPORT_FILE_KEY_TYPE_DESC, _dataTypeDescription);
   if (_expandedSizeHint != 0)          ret |= archive.AddInt32(VEXA_SUPPORT_FILE_KEY_SIZE_HINT, static_cast<int32>(_expandedSizeHint));
   return ret;
}

status_t VexaSupportFileHeader::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   MessageRef inlineData;
   _inlineData = (archive.FindMessage(VEXA_SUPPORT_FILE_KEY_INLINE_DATA, 0, inlineData).IsOK()) ? inlineData : MessageRef();
   _inlineDataSize      = INLINE_SIZE_UNKNOWN;
   _expandedSizeHint    = static_cast<uint32>(FindRecordInt32(archive, VEXA_SUPPORT_FILE_KEY_SIZE_HINT, 0));
   _dataTypeName        = FindRecordString(archive, VEXA_SUPPORT_FILE_KEY_TYPE_NAME);
   _dataTypeDescription = FindRecordString(archive, VEXA_SUPPORT_FILE_KEY_TYPE_DESC);
   return B_NO_ERROR;
}

uint32 VexaSupportFileHeader::GetInlineDataSize() const
{
   if (_inlineDataSize == INLINE_SIZE_UNKNOWN) _inlineDataSize = _inlineData ? _inlineData->FlattenedSize() : 0;
   return _inlineDataSize;
}

uint32 VexaSupportFileHeader::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + _expandedSizeHint;
}

bool VexaSupportFileHeader::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSupportFileHeader * h = dynamic_cast<const VexaSupportFileHeader *>(&rhs);
   if ((h == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false) || (_expandedSizeHint != h->_expandedSizeHint)) return false;
   if ((h != this) && ((_dataTypeName != h->_dataTypeName) || (_dataTypeDescription != h->_dataTypeDescription))) return false;
   if ((!_inlineData) || (!h->_inlineData)) return (!_inlineData) && (!h->_inlineData);
   return *_inlineData == *h->_inlineData;
}

String VexaSupportFileHeader::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" expandedSizeHint=[%1] cdata=[%2] dts=[%3] des=[%4]",
      {UnsignedText(_expandedSizeHint), UnsignedText(_inlineData ? _inlineData->FlattenedSize() : 0), SanitizeBrackets(_dataTypeName), SanitizeBrackets(_dataTypeDescription)});
}

String VexaSupportFileHeader::ToReportString() const
{
   String ret = VexaDBObject::ToReportString() + FormatRecordText("File Size:\t%1 bytes\n", {UnsignedText(static_cast<uint32>(_expandedSizeHint + GetInlineDataSize()))});
   if (_dataTypeDescription.HasChars()) ret += FormatRecordText("Data Type:\t%1\n", {_dataTypeDescription});
   return ret;
}

} // namespace vexa
