#include "vexa/norm/PointControlPointValueNormalizer.h"

#include <cmath>

#include "tessel/message/Message.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/NormalizerHelpers.h"

namespace vexa {

using namespace tessel;

static const char * const POINT_X_FIELD       = "p_xn";
static const char * const POINT_Y_FIELD       = "p_yn";
static const char * const POINT_PROJECT_FIELD = "p_nf";

static ControlPointValue MakePointValue(float x, float y)
{
   ControlPointValue v;
   v.SetValuePoint(Point(x, y));
   return v;
}

// One axis of a conversion: 0 without an axis normalizer, -1 when the axis
// normalizer's result is not a float.
static float NormalizeAxis(const ConstControlPointValueNormalizerRef & axis, float f, uint32 flags)
{
   return axis ? axis->NormalizeValue(MakeFloatValue(f), flags).GetValueFloat(-1.0f) : 0.0f;
}

static float DenormalizeAxis(const ConstControlPointValueNormalizerRef & axis, float f, uint32 flags)
{
   return axis ? axis->DenormalizeValue(MakeFloatValue(f), flags).GetValueFloat(-1.0f) : 0.0f;
}

static ConstControlPointValueNormalizerRef RestoreAxis(const Message & archive, const char * fieldName)
{
   MessageRef msg;
   if ((archive.FindMessage(fieldName, 0, msg).IsError()) || (!msg)) return ConstControlPointValueNormalizerRef();
   return GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(*msg);
}

status_t PointControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_xNormalizer) TRETURN_ON_ERROR(AddNormalizerArchive(archive, POINT_X_FIELD, *_xNormalizer));
   if (_yNormalizer) TRETURN_ON_ERROR(AddNormalizerArchive(archive, POINT_Y_FIELD, *_yNormalizer));
   return _projectOntoLine ? archive.AddBool(POINT_PROJECT_FIELD, true) : B_NO_ERROR;
}

status_t PointControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   _xNormalizer     = RestoreAxis(archive, POINT_X_FIELD);
   _yNormalizer     = RestoreAxis(archive, POINT_Y_FIELD);
   bool project;
   _projectOntoLine = ((archive.FindBool(POINT_PROJECT_FIELD, 0, project).IsOK()) && (project));
   return B_NO_ERROR;
}

ControlPointValue PointControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   const Point & p = raw.GetValuePoint();
   if (_projectOntoLine)
   {
      // The ends of the line are always computed with no options, whatever the caller passed.
      const Point a = DenormalizeValue(MakeFloatValue(0.0f), 0).GetValuePoint();
      const Point b = DenormalizeValue(MakeFloatValue(1.0f), 0).GetValuePoint();
      const float dx = b.x() - a.x();
      const float dy = b.y() - a.y();
      const float lengthSquared = (dx * dx) + (dy * dy);
      const float t = (((p.x() - a.x()) * dx) + ((p.y() - a.y()) * dy)) / lengthSquared;

      // With coinciding ends (or non-finite input) there is no position on
      // the line; report its start rather than an arbitrary or NaN value.
      if ((!(lengthSquared > 0.0f)) || (std::isnan(t))) return MakeFloatValue(0.0f);
      return MakeFloatValue((t < 0.0f) ? 0.0f : ((t > 1.0f) ? 1.0f : t));
   }
   return MakePointValue(NormalizeAxis(_xNormalizer, p.x(), flags), NormalizeAxis(_yNormalizer, p.y(), flags));
}

ControlPointValue PointControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   switch (normalized.GetValueType())
   {
      case VALUE_TYPE_FLOAT:
      {
         const float f = normalized.GetValueFloat(0.0f);
         return MakePointValue(DenormalizeAxis(_xNormalizer, f, flags), DenormalizeAxis(_yNormalizer, f, flags));
      }

      case VALUE_TYPE_POINT:
      {
         const Point & p = normalized.GetValuePoint();
         return MakePointValue(DenormalizeAxis(_xNormalizer, p.x(), flags), DenormalizeAxis(_yNormalizer, p.y(), flags));
      }

      default:
         return ControlPointValue();
   }
}

uint32 PointControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum()
        + (_xNormalizer ? _xNormalizer->CalculateChecksum() : 0)
        + (_yNormalizer ? _yNormalizer->CalculateChecksum() : 0)
        + (_projectOntoLine ? 1 : 0);
}

PointControlPointValueNormalizer * PointControlPointValueNormalizer :: Clone() const
{
   return CloneOf(*this);
}

} // namespace vexa
