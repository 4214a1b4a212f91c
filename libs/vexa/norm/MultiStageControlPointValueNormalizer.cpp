#include "vexa/norm/MultiStageControlPointValueNormalizer.h"

#include <new>

#include "tessel/message/Message.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"

namespace vexa {

using namespace tessel;

static const char * const INVERSE_INNER_FIELD = "iv_m";
static const char * const MULTI_STAGES_FIELD  = "ms_m";

// ---- Inverse

ControlPointValue InverseControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & v, uint32 flags) const
{
   return _inner ? _inner->DenormalizeValue(v, flags) : ControlPointValue();
}

ControlPointValue InverseControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & v, uint32 flags) const
{
   return _inner ? _inner->NormalizeValue(v, flags) : ControlPointValue();
}

uint32 InverseControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (_inner ? _inner->CalculateChecksum() : 0);
}

status_t InverseControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_inner)
   {
      return AddNormalizerArchive(archive, INVERSE_INNER_FIELD, *_inner);
   }
   return B_NO_ERROR;
}

status_t InverseControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   _inner.Reset();
   MessageRef innerMsg;
   if ((archive.FindMessage(INVERSE_INNER_FIELD, 0, innerMsg).IsOK()) && (innerMsg)) _inner = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(*innerMsg);
   return B_NO_ERROR;
}

InverseControlPointValueNormalizer * InverseControlPointValueNormalizer :: Clone() const
{
   InverseControlPointValueNormalizer * ret = new (std::nothrow) InverseControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Multi-stage

status_t MultiStageControlPointValueNormalizer :: AddStage(const ConstControlPointValueNormalizerRef & stage)
{
   return (_stages.AddTail(stage) != nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

ControlPointValue MultiStageControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & v, uint32 flags) const
{
   ControlPointValue r = v;
   for (uint32 i = 0; i < _stages.GetNumItems(); i++)
   {
      const IControlPointValueNormalizer * stage = _stages[i].GetObjectPointer();
      if (stage) r = stage->NormalizeValue(r, flags);
   }
   return r;
}

ControlPointValue MultiStageControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & v, uint32 flags) const
{
   ControlPointValue r = v;
   for (uint32 i = _stages.GetNumItems(); i > 0; i--)
   {
      const IControlPointValueNormalizer * stage = _stages[i - 1].GetObjectPointer();
      if (stage) r = stage->DenormalizeValue(r, flags);
   }
   return r;
}

uint32 MultiStageControlPointValueNormalizer :: CalculateChecksum() const
{
   uint32 ret = IControlPointValueNormalizer::CalculateChecksum();
   for (uint32 i = 0; i < _stages.GetNumItems(); i++) if (_stages[i]) ret += _stages[i]->CalculateChecksum();
   return ret;
}

status_t MultiStageControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   for (uint32 i = 0; i < _stages.GetNumItems(); i++)
   {
      if (!_stages[i]) continue;  // an empty entry has nothing to rebuild from
      TRETURN_ON_ERROR(AddNormalizerArchive(archive, MULTI_STAGES_FIELD, *_stages[i]));
   }
   return B_NO_ERROR;
}

status_t MultiStageControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   _stages.Clear();
   const uint32 numItems = archive.GetNumValuesInName(MULTI_STAGES_FIELD, B_MESSAGE_TYPE);
   for (uint32 i = 0; i < numItems; i++)
   {
      MessageRef stageMsg;
      if ((archive.FindMessage(MULTI_STAGES_FIELD, i, stageMsg).IsError()) || (!stageMsg)) return B_ERROR;

      ConstControlPointValueNormalizerRef stage = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(*stageMsg);
      if ((!stage) || (AddStage(stage).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

MultiStageControlPointValueNormalizer * MultiStageControlPointValueNormalizer :: Clone() const
{
   MultiStageControlPointValueNormalizer * ret = new (std::nothrow) MultiStageControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   else if (ret->_stages.GetNumItems() != _stages.GetNumItems())
   {
      // The copied chain came up short: better no copy than a different chain.
      delete ret;
      TWARN_OUT_OF_MEMORY;
      return nullptr;
   }
   return ret;
}

} // namespace vexa
