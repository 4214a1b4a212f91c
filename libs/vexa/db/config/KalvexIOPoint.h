#ifndef VEXA_DB_CONFIG_KALVEXIOPOINT_H
#define VEXA_DB_CONFIG_KALVEXIOPOINT_H

// The record of one configured audio channel: the module channel it uses
// (its canonical AVB channel name), the kind of mixer channel it feeds, its
// logical channel number and the processor that processes it. The record's
// name is the point's label.
//
// I/O types: 0 none, 1 input, 2 output, 3 aux (with a side: 0 mono, 1 left,
// 2 right), 4 listen. I/O categories: 0 none, 1 input (type 1), 2 output
// (the other types). A logical index is (channel - 1) x 16 + sub-channel,
// channels 1 to 576, sub-channels written "a" to "p"; -1 none. A processing
// location holds the processor number minus 1 in its high byte; 0xFFFF none.

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

enum {
   KALVEX_IO_TYPE_NONE = 0,
   KALVEX_IO_TYPE_INPUT,
   KALVEX_IO_TYPE_OUTPUT,
   KALVEX_IO_TYPE_AUX,
   KALVEX_IO_TYPE_LISTEN,
};

enum {
   KALVEX_IO_CATEGORY_NONE = 0,
   KALVEX_IO_CATEGORY_INPUT,
   KALVEX_IO_CATEGORY_OUTPUT,
   KALVEX_IO_CATEGORY_UNKNOWN,
};

class KalvexIOPoint : public VexaDBObject
{
public:
   KalvexIOPoint();

   // Base fields, then "gio_d" (type x 16 + side, logical index), "gio_pl"
   // (unless no location) and "gio_s" (the channel name).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_IO_POINT;}
   // Side and processing location take no part.
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "KalvexIOPoint";}

   const tessel::String & GetChannel() const {return _channel;}
   void SetChannel(const tessel::String & channel) {_channel = channel;}
   tessel::uint32 GetIOType() const {return _ioType;}
   void SetIOType(tessel::uint32 t) {_ioType = t;}
   tessel::int32 GetLogicalIndex() const {return _logicalIndex;}
   void SetLogicalIndex(tessel::int32 i) {_logicalIndex = i;}
   tessel::uint8 GetSide() const {return _side;}
   void SetSide(tessel::uint8 side) {_side = side;}
   tessel::uint16 GetProcessingLocation() const {return _processingLocation;}
   void SetProcessingLocation(tessel::uint16 loc) {_processingLocation = loc;}

   // Label, channel, short type, processor and type/index key.
   tessel::String GetLikeness() const;

   // "System.Module" or "Module" of the channel name; empty when it does not parse.
   tessel::String GetEffectiveModuleName() const;

   // The label suggested for the point's channel ("Unkn-o1" when the channel name has no dot).
   tessel::String GetSuggestedDefaultLabel() const;

   // (type << 20) | logical index, in decimal.
   tessel::String GetTypeAndLogicalIndexKey() const;

   // The control-point address of the point's mixer channel, further tokens 0.
   ControlPointAddress GetControlPointAddressBase() const;

   static tessel::String GetIOTypeString(tessel::uint32 ioType, tessel::uint8 side, bool abbreviated);
   static tessel::uint32 GetIOTypeFromString(const tessel::String & text, tessel::uint8 & side);
   static tessel::String GetLogicalIndexString(tessel::int32 logicalIndex);
   static tessel::int32 GetLogicalIndexFromString(const tessel::String & text);

   // The processor number; empty for none.
   static tessel::String ProcessingLocationToString(tessel::uint32 unused, tessel::uint16 location);

   // The location of the processor number at the first digit of (text);
   // 0xFFFF for none or a number outside 1 to 256.
   static tessel::uint16 ProcessingLocationFromString(const tessel::String & text);

   static tessel::uint32 GetIOCategoryForIOType(tessel::uint32 ioType);
   static tessel::String GetIOCategoryString(tessel::uint32 category);
   static tessel::uint32 GetIOCategoryFromString(const tessel::String & text);

   // The module name without "-", cut to four characters and trimmed, then
   // "-i" (category 1) or "-o", then (index + 1).
   static tessel::String GetSuggestedDefaultLabel(const tessel::String & moduleName, tessel::uint32 category, tessel::uint32 index);

private:
   tessel::String _channel;
   tessel::uint32 _ioType;
   tessel::int32 _logicalIndex;
   tessel::uint8 _side;
   tessel::uint16 _processingLocation;
};

typedef tessel::Ref<KalvexIOPoint> KalvexIOPointRef;

// The (type, side) of standard I/O kind (kind) 0 to 6: none, input, output,
// aux mono, aux left, aux right, listen. "Error", outputs untouched, beyond 6.
tessel::status_t GetStandardIOTypeAndSide(tessel::uint32 kind, tessel::uint32 & ioType, tessel::uint8 & side);

} // namespace vexa

#endif
