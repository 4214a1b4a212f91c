#include "vexa/norm/ControlPointValueNormalizerFactory.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/norm/ComparisonControlPointValueNormalizer.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/MultiStageControlPointValueNormalizer.h"
#include "vexa/norm/PointControlPointValueNormalizer.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"

namespace vexa {

using namespace tessel;

// Normalizers nest (inverse and multi-stage normalizers hold archives of
// others); archives come from files and the network, so the nesting depth is
// bounded to keep a hostile archive from exhausting the stack.
static const uint32 MAX_NORMALIZER_NESTING_DEPTH = 32;

static thread_local uint32 _nestingDepth = 0;

// A new default-constructed normalizer of one of the generic classes, or
// null for a code that is not theirs ((known) false) or when memory runs out
// (logged).
static ControlPointValueNormalizerRef CreateGenericNormalizer(uint32 typeCode, bool & known)
{
   known = true;
   IControlPointValueNormalizer * n;
   switch(typeCode)
   {
      case NORMALIZER_TYPE_LINEAR_FLOAT:      n = new (std::nothrow) LinearFloatControlPointValueNormalizer;      break;
      case NORMALIZER_TYPE_EXPONENTIAL_FLOAT: n = new (std::nothrow) ExponentialFloatControlPointValueNormalizer; break;
      case NORMALIZER_TYPE_LOGARITHMIC_FLOAT: n = new (std::nothrow) LogarithmicFloatControlPointValueNormalizer; break;
      case NORMALIZER_TYPE_STRING:            n = new (std::nothrow) StringControlPointValueNormalizer;           break;
      case NORMALIZER_TYPE_MAP:               n = new (std::nothrow) MapControlPointValueNormalizer;              break;
      case NORMALIZER_TYPE_CONSTANT:          n = new (std::nothrow) ConstantControlPointValueNormalizer;         break;
      case NORMALIZER_TYPE_MULTI_STAGE:       n = new (std::nothrow) MultiStageControlPointValueNormalizer;       break;
      case NORMALIZER_TYPE_EQUALITY:          n = new (std::nothrow) EqualityControlPointValueNormalizer;         break;
      case NORMALIZER_TYPE_COMPARISON:        n = new (std::nothrow) ComparisonControlPointValueNormalizer;       break;
      case NORMALIZER_TYPE_INVERSE:           n = new (std::nothrow) InverseControlPointValueNormalizer;          break;
      case NORMALIZER_TYPE_POINT:             n = new (std::nothrow) PointControlPointValueNormalizer;            break;
      default:                                known = false; return ControlPointValueNormalizerRef();
   }
   if (n == nullptr) TWARN_OUT_OF_MEMORY;
   return ControlPointValueNormalizerRef(n);
}

ControlPointValueNormalizerRef ControlPointValueNormalizerFactory :: GetControlPointValueNormalizer(const Message & archive) const
{
   const uint32 typeCode = archive.what;

   if (_nestingDepth >= MAX_NORMALIZER_NESTING_DEPTH)
   {
      LogTime(TESSEL_LOG_ERROR, "GetControlPointValueNormalizer():  Normalizer archive of type code %u is nested more than %u levels deep, not rebuilt\n", typeCode, MAX_NORMALIZER_NESTING_DEPTH);
      return ControlPointValueNormalizerRef();
   }

   bool known;
   ControlPointValueNormalizerRef ret = CreateGenericNormalizer(typeCode, known);
   if (known)
   {
      if (!ret) return ret;  // out of memory, already logged
   }
   else
   {
      ret = __createNormalizerObj(typeCode);
      if (!ret) ret = __createDisplayNormalizerObj(typeCode);
      if (!ret) ret = __createValueParseNormalizerObj(typeCode);
   }
   if (!ret)
   {
      LogTime(TESSEL_LOG_ERROR, "GetControlPointValueNormalizer():  Unknown type code %u\n", typeCode);
      return ret;
   }

   _nestingDepth++;
   const status_t restored = ret->SetFromArchive(archive);
   _nestingDepth--;
   return restored.IsOK() ? ret : ControlPointValueNormalizerRef();
}

const ControlPointValueNormalizerFactory * GetDefaultValueNormalizerFactory()
{
   static const ControlPointValueNormalizerFactory _factory;
   return &_factory;
}

} // namespace vexa
