#ifndef VEXA_DB_VEXASUPPORTFILEHEADER_H
#define VEXA_DB_VEXASUPPORTFILEHEADER_H

#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_SUPPORT_FILE_KEY_SIZE_HINT   "sf_h"
#define VEXA_SUPPORT_FILE_KEY_INLINE_DATA "sf_inld"
#define VEXA_SUPPORT_FILE_KEY_TYPE_NAME   "sf_dts"
#define VEXA_SUPPORT_FILE_KEY_TYPE_DESC   "sf_des"

// The header of a file carried by the project ('dboy', at
// "default/sfiles/<id>"): the file's name is the record's name; the bytes of
// an imported file lie compressed in the child node "sfd". A clip may carry
// its data inline, as a Message shared with whoever gave it (read only).
class VexaSupportFileHeader : public VexaDBObject
{
public:
   VexaSupportFileHeader() : _expandedSizeHint(0), _inlineDataSize(INLINE_SIZE_UNKNOWN) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SUPPORT_FILE_HEADER;}
   // The base checksum plus the size hint; the inline data and the type texts do not enter it.
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaSupportFileHeader";}

   // The flattened size of the inline data (0 without), computed once and cached.
   tessel::uint32 GetInlineDataSize() const;

   tessel::uint32 GetExpandedSizeHint() const {return _expandedSizeHint;}
   void SetExpandedSizeHint(tessel::uint32 bytes) {_expandedSizeHint = bytes;}
   const tessel::MessageRef & GetInlineData() const {return _inlineData;}
   void SetInlineData(const tessel::MessageRef & data) {_inlineData = data; _inlineDataSize = INLINE_SIZE_UNKNOWN;}
   const tessel::String & GetDataTypeName() const {return _dataTypeName;}
   void SetDataTypeName(const tessel::String & s) {_dataTypeName = s;}
   const tessel::String & GetDataTypeDescription() const {return _dataTypeDescription;}
   void SetDataTypeDescription(const tessel::String & s) {_dataTypeDescription = s;}

private:
   static constexpr tessel::uint32 INLINE_SIZE_UNKNOWN = 0xFFFFFFFF;

   tessel::uint32 _expandedSizeHint;
   tessel::MessageRef _inlineData;
   mutable tessel::uint32 _inlineDataSize;
   tessel::String _dataTypeName;
   tessel::String _dataTypeDescription;
};

} // namespace vexa

#endif
