#include "vexa/controlpoints/IControlPointValueSet.h"

#include <cstdio>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointSetArchive.h"

namespace vexa {

using namespace tessel;

static const char * const CPVS_FIELD_NAME = "cpvs";

status_t IControlPointValueSet :: SaveToArchive(Message & archive) const
{
   return SaveFlattenableSetToArchive(*this, CPVS_FIELD_NAME, archive);
}

status_t IControlPointValueSet :: SetFromArchive(const Message & archive)
{
   return RestoreFlattenableSetFromArchive(*this, CPVS_FIELD_NAME, archive);
}

status_t IControlPointValueSet :: GetIterator(ControlPointValueSetIterator & iter) const
{
   ControlPointValueSetIteratorImplementationRef impl = CreateImplementation();
   if (impl.GetObjectPointer() == nullptr) return B_ERROR;
   iter._impl = std::move(impl);
   return B_NO_ERROR;
}

void IControlPointValueSet :: PrintToStream() const
{
   printf("%s %p: ", GetTypeName(), static_cast<const void *>(this));

   uint32 count = 0;
   if (GetNumValues(count).IsError()) printf("Contains an unknown number of values\n");
                                 else printf("Contains %u values:\n", count);

   ControlPointValueSetIterator iter;
   if (GetIterator(iter).IsError()) {printf("Could not iterate over the values!\n"); return;}

   for (uint32 i = 0; i < count; i++)
   {
      const ControlPointValue * v = iter.GetNextValue();
      if (v == nullptr) break;
      printf("Value %u/%u: ", i, count);
      v->PrintToStream();
   }
}

} // namespace vexa
