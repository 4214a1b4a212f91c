#ifndef VEXA_NORM_MULTISTAGECONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_MULTISTAGECONTROLPOINTVALUENORMALIZER_H

#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// Runs another normalizer backwards: normalizing is the inner normalizer's
// denormalizing and the other way round. Without an inner normalizer every
// value converts to an unset value.
class InverseControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   // (inner) is counted; copies share it.
   explicit InverseControlPointValueNormalizer(const ConstControlPointValueNormalizerRef & inner = ConstControlPointValueNormalizerRef()) : _inner(inner) {/* empty */}
   InverseControlPointValueNormalizer(const InverseControlPointValueNormalizer & rhs) = default;

   const ConstControlPointValueNormalizerRef & GetInnerNormalizer() const {return _inner;}

   virtual ControlPointValue NormalizeValue(const ControlPointValue & v, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & v, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_INVERSE;}
   virtual tessel::uint32 CalculateChecksum() const override;

   // "iv_m": the inner normalizer's own archive (only when there is one).
   // B_ERROR when the inner normalizer cannot archive itself.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Rebuilds the inner normalizer from "iv_m" through the normalizer
   // factory; none when the field is missing or cannot be rebuilt.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual InverseControlPointValueNormalizer * Clone() const override;

private:
   ConstControlPointValueNormalizerRef _inner;
};

// A chain of normalizers: normalizing runs the stages first to last, each on
// the previous one's result; denormalizing runs them last to first. The
// flags reach every stage. With no stages values pass unchanged.
class MultiStageControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   MultiStageControlPointValueNormalizer() {/* empty */}
   MultiStageControlPointValueNormalizer(const MultiStageControlPointValueNormalizer & rhs) = default;

   // Appends (stage) at the end of the chain (counted; copies share it).
   tessel::status_t AddStage(const ConstControlPointValueNormalizerRef & stage);

   const tessel::Queue<ConstControlPointValueNormalizerRef> & GetStages() const {return _stages;}

   virtual ControlPointValue NormalizeValue(const ControlPointValue & v, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & v, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_MULTI_STAGE;}

   // The base checksum plus every stage's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   // "ms_m": one archive Message per stage, in chain order (none for an
   // empty chain). B_ERROR at the first stage that cannot be archived.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Rebuilds the stages from "ms_m" through the normalizer factory. B_ERROR
   // when an item cannot be rebuilt (the stages read so far stay).
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual MultiStageControlPointValueNormalizer * Clone() const override;

private:
   tessel::Queue<ConstControlPointValueNormalizerRef> _stages;
};

} // namespace vexa

#endif
