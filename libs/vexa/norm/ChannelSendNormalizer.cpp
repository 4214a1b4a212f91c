#include "vexa/norm/ChannelSendNormalizer.h"

#include <new>

#include "vexa/norm/TypedNumberParsing.h"

namespace vexa {

using namespace tessel;

ControlPointValue ChannelSendNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   ControlPointValue ret;
   ret.SetValueString(String("%1").Arg(static_cast<int>(raw.GetValueInt32(0)), "%i"));
   return ret;
}

ControlPointValue ChannelSendNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   ControlPointValue ret;
   int32 channel;
   if (ParseTypedInt32(text.GetValueString().Cstr(), channel) == false) return ret;

   if (channel > _maxChannel) channel = _maxChannel;
   if (channel < 0) channel = 0;
   ret.SetValueInt32(channel);
   return ret;
}

ChannelSendNormalizer * ChannelSendNormalizer :: Clone() const
{
   ChannelSendNormalizer * ret = new (std::nothrow) ChannelSendNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
