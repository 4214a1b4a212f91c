// Fallback definitions of the normalizer factory's lookup hooks whose real
// definitions are not linked in yet: each knows no type code. They are weak
// so that a real definition takes their place wherever both are linked.

#include "vexa/norm/ControlPointValueNormalizerFactory.h"

namespace vexa {

__attribute__((weak)) ControlPointValueNormalizerRef __createDisplayNormalizerObj(tessel::uint32 /*typeCode*/)
{
   return ControlPointValueNormalizerRef();
}

__attribute__((weak)) ControlPointValueNormalizerRef __createValueParseNormalizerObj(tessel::uint32 /*typeCode*/)
{
   return ControlPointValueNormalizerRef();
}

} // namespace vexa
