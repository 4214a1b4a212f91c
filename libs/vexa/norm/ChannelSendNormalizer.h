#ifndef VEXA_NORM_CHANNELSENDNORMALIZER_H
#define VEXA_NORM_CHANNELSENDNORMALIZER_H

#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// Converts a channel number to its decimal text and typed text back to a
// channel number within 0 to a maximum. Used for lists of play channels
// typed as index sequences; not re-created from archives (type code 0).
class ChannelSendNormalizer : public IControlPointValueNormalizer
{
public:
   explicit ChannelSendNormalizer(tessel::int32 maxChannel) : _maxChannel(maxChannel) {/* empty */}
   ChannelSendNormalizer(const ChannelSendNormalizer & rhs) = default;

   // The decimal text of the Int32 (raw) ("12", "-3"); a value that is not
   // an Int32 reads as 0.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // The leading integer of the String (text), clamped to 0..maximum, as
   // Int32; an unset value when the text does not start with a number.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_NOT_ARCHIVABLE;}
   virtual ChannelSendNormalizer * Clone() const override;

   tessel::int32 GetMaxChannel() const {return _maxChannel;}

private:
   tessel::int32 _maxChannel;
};

} // namespace vexa

#endif
