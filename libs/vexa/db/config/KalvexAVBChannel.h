#ifndef VEXA_DB_CONFIG_KALVEXAVBCHANNEL_H
#define VEXA_DB_CONFIG_KALVEXAVBCHANNEL_H

// AVB channel names and the record a module announces per channel.
//
// A canonical channel name is [system "."] module "." category "-" number,
// e.g. "Stage.Input-3" (number 1 to 72). A fully qualified channel path has
// six labels: a fixed three-label prefix, the system, the module and the
// channel label.

#include "vexa/db/VexaDBObject.h"

namespace vexa {

// The three labels that start every fully qualified channel path, without a trailing dot.
const char * GetAVBChannelPathPrefix();

// moduleName "." category text "-" (index + 1).
tessel::String GetCanonicalNameForAVBChannel(const tessel::String & moduleName, tessel::uint32 category, tessel::uint32 index);

// As above with "systemName.moduleName" when systemName is not empty.
tessel::String GetCanonicalNameForAVBChannel(const tessel::String & systemName, const tessel::String & moduleName, tessel::uint32 category, tessel::uint32 index);

// Splits a canonical name. With two or more dots the first label is the
// system and the label before the channel label the module. "Error" for a
// name without a dot, a category other than none/input/output (any case) or
// a number outside 1 to 72; (outIndex) is zero-based.
tessel::status_t ParseCanonicalAVBChannelName(const tessel::String & name, tessel::String & outSystem, tessel::String & outModule, tessel::uint32 & outCategory, tessel::uint32 & outIndex);

// The six-label path: the channel name's labels (its last six at most),
// completed in front by the module, the system and the prefix.
tessel::String GetFullyQualifiedAVBChannelPath(const tessel::String & systemName, const tessel::String & moduleName, const tessel::String & channelName);

// Label (clauseIndex) (zero-based, empty labels skipped) of a path; "Error"
// with (outClause) unchanged when there are not that many.
tessel::status_t ParseClauseFromFullyQualifiedAVBChannelPath(const tessel::String & path, tessel::uint32 clauseIndex, tessel::String & outClause);

// One AVB channel a module offers: its name and the capability bits of the
// card type that holds it.
class KalvexAVBChannel : public VexaDBObject
{
public:
   KalvexAVBChannel() : _bits(0) {/* empty */}

   // Base fields, then "avb_c" (always).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_AVB_CHANNEL;}
   virtual tessel::uint32 CalculateChecksum() const override {return VexaDBObject::CalculateChecksum() + _bits;}
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "KalvexAVBChannel";}

   tessel::uint32 GetBits() const {return _bits;}
   void SetBits(tessel::uint32 bits) {_bits = bits;}

private:
   tessel::uint32 _bits;
};

typedef tessel::Ref<KalvexAVBChannel> KalvexAVBChannelRef;

} // namespace vexa

#endif
