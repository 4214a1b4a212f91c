#ifndef VEXA_NORM_CONTROLPOINTVALUENORMALIZERFACTORY_H
#define VEXA_NORM_CONTROLPOINTVALUENORMALIZERFACTORY_H

#include "vexa/norm/IControlPointValueNormalizer.h"

namespace tessel {class Message;}

namespace vexa {

// Re-creates normalizers from their archives: the archive's what-code names
// the class, a new object of that class is made and restored from the
// archive. The daemons use it for normalizers they keep in archived form
// (user commands, normalizers nested inside other normalizers). It has no
// state; GetDefaultValueNormalizerFactory() gives the process's instance.
class ControlPointValueNormalizerFactory
{
public:
   ControlPointValueNormalizerFactory() {/* empty */}

   // A counted reference to a new normalizer of the class whose type code is
   // (archive)'s what-code, restored with SetFromArchive(archive). The
   // generic classes are made here; any other code is offered in turn to
   // __createNormalizerObj(), __createDisplayNormalizerObj() and
   // __createValueParseNormalizerObj(). Null when no class has the code
   // (logged), when memory runs out, or when the restore fails.
   ControlPointValueNormalizerRef GetControlPointValueNormalizer(const tessel::Message & archive) const;
};

// The process-wide normalizer factory.
const ControlPointValueNormalizerFactory * GetDefaultValueNormalizerFactory();

// The factory's lookup hooks for the classes that live outside the generic
// normalizer family. Each returns a counting reference to a new normalizer in
// its initial state (not yet restored) for the type codes it knows, and a null
// reference for any other code or when memory runs out.

// The shared curve normalizers (preamp gain, output scale, ...).
ControlPointValueNormalizerRef __createNormalizerObj(tessel::uint32 typeCode);

// The display normalizers.
ControlPointValueNormalizerRef __createDisplayNormalizerObj(tessel::uint32 typeCode);

// The normalizers that parse typed text.
ControlPointValueNormalizerRef __createValueParseNormalizerObj(tessel::uint32 typeCode);

} // namespace vexa

#endif
