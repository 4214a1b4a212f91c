#ifndef VEXA_NORM_POINTCONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_POINTCONTROLPOINTVALUENORMALIZER_H

#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// Converts two-dimensional values (points, e.g. the position on an XY pad)
// with one normalizer per axis. A float denormalizes to the point that both
// axis normalizers give for it, so the floats 0 and 1 name the two ends of a
// curve; with "project onto line" set, a point normalizes to its position
// (0 to 1) along the straight line between those two ends.
class PointControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   PointControlPointValueNormalizer() : _projectOntoLine(false) {/* empty */}

   // (xNormalizer) and (yNormalizer) are counted, may be null; copies share them.
   PointControlPointValueNormalizer(const ConstControlPointValueNormalizerRef & xNormalizer, const ConstControlPointValueNormalizerRef & yNormalizer)
      : _xNormalizer(xNormalizer), _yNormalizer(yNormalizer), _projectOntoLine(false) {/* empty */}

   PointControlPointValueNormalizer(const PointControlPointValueNormalizer & rhs) = default;

   const ConstControlPointValueNormalizerRef & GetXNormalizer() const {return _xNormalizer;}
   const ConstControlPointValueNormalizerRef & GetYNormalizer() const {return _yNormalizer;}

   bool GetProjectOntoLine() const {return _projectOntoLine;}

   // Must be set before the normalizer is shared.
   void SetProjectOntoLine(bool project) {_projectOntoLine = project;}

   // "p_xn"/"p_yn": the axis normalizers' own archives (only those present);
   // "p_nf" = true when projecting onto the line.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Rebuilds the axis normalizers through the normalizer factory; an axis
   // whose archive is missing or cannot be rebuilt stays null.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_POINT;}

   // A point to its normalized point (each axis through its own normalizer;
   // 0 for an axis without one), or with projection to a float from 0 to 1.
   // When the line's two ends coincide the position is undefined and 0.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // A float to the point both axis normalizers give for it; a point axis by
   // axis; any other type to an unset value.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // The base checksum plus both axis checksums plus 1 when projecting.
   virtual tessel::uint32 CalculateChecksum() const override;

   virtual PointControlPointValueNormalizer * Clone() const override;

private:
   ConstControlPointValueNormalizerRef _xNormalizer;
   ConstControlPointValueNormalizerRef _yNormalizer;
   bool _projectOntoLine;
};

} // namespace vexa

#endif
