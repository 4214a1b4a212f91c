#include "vexa/norm/IControlPointValueNormalizer.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/ListValueSet.h"

namespace vexa {

using namespace tessel;

static const char * const VALUE_CATEGORY_FIELD = "_dtk";

status_t IControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   archive.what = GetTypeCode();
   return (_valueCategory >= 0) ? archive.AddInt32(VALUE_CATEGORY_FIELD, _valueCategory) : B_NO_ERROR;
}

status_t IControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   if (archive.what != GetTypeCode()) return B_ERROR;

   // Every negative tag means "none": kept as read, it would not survive the
   // next archive (negative tags are not written). Tags above the known
   // categories are kept, so an archive from a newer release round-trips.
   int32 category;
   _valueCategory = ((archive.FindInt32(VALUE_CATEGORY_FIELD, 0, category).IsOK())&&(category >= 0)) ? category : -1;
   return B_NO_ERROR;
}

status_t IControlPointValueNormalizer :: HandleTypedText(String & /*editText*/, const String & /*typedText*/) const
{
   return B_ERROR;
}

uint32 IControlPointValueNormalizer :: CalculateChecksum() const
{
   return GetTypeCode() + static_cast<uint32>(_valueCategory);
}

status_t IControlPointValueNormalizer :: EnumeratePossibleValues(uint32 /*maxCount*/, Queue<ControlPointValue> & /*values*/) const
{
   return B_ERROR;
}

status_t AddNormalizerValuesField(Message & archive, const char * fieldName, const Queue<ControlPointValue> & values)
{
   ListValueSetRef list(new (std::nothrow) ListValueSet);
   if (!list) TRETURN_OUT_OF_MEMORY;
   list->GetValues() = values;
   if (list->GetValues().GetNumItems() != values.GetNumItems()) TRETURN_OUT_OF_MEMORY;
   return archive.AddFlat(fieldName, list).IsOK() ? B_NO_ERROR : B_ERROR;
}

status_t AddNormalizerValuesField(Message & archive, const char * fieldName, const ControlPointValue * const * values, uint32 numValues)
{
   ListValueSetRef list(new (std::nothrow) ListValueSet);
   if (!list) TRETURN_OUT_OF_MEMORY;
   Queue<ControlPointValue> & q = list->GetValues();
   if (q.EnsureSize(numValues).IsError()) return B_ERROR;
   for (uint32 i = 0; i < numValues; i++) if (q.AddTail(*values[i]) == nullptr) return B_ERROR;
   return archive.AddFlat(fieldName, list).IsOK() ? B_NO_ERROR : B_ERROR;
}

void GetNormalizerValuesField(const Message & archive, const char * fieldName, ControlPointValue * const * values, uint32 numValues)
{
   Queue<ControlPointValue> q;
   (void) GetNormalizerValuesField(archive, fieldName, q, 0);
   for (uint32 i = 0; i < numValues; i++)
   {
      if (i < q.GetNumItems()) *values[i] = q[i];
                          else values[i]->ChangeType(VALUE_TYPE_UNSET);
   }
}

status_t GetNormalizerValuesField(const Message & archive, const char * fieldName, Queue<ControlPointValue> & values, uint32 index)
{
   values.Clear();

   uint32 typeCode = 0;
   const tessel_message_imp::MessageField * field = archive.GetMessageFieldAndTypeCode(fieldName, index, &typeCode);
   if (field == nullptr) return B_ERROR;

   uint32 numBytes = 0;
   const FlatCountable * object = nullptr;
   const uint8 * bytes = archive.FindFlatAux(field, index, numBytes, &object);
   if (object)
   {
      const ListValueSet * list = dynamic_cast<const ListValueSet *>(object);
      if (list == nullptr) return B_ERROR;
      values = list->GetValues();
      return (values.GetNumItems() == list->GetValues().GetNumItems()) ? B_NO_ERROR : B_ERROR;
   }
   if ((bytes) && (typeCode == LIST_VALUE_SET_TYPE_CODE))
   {
      ListValueSet list;
      if (list.Unflatten(bytes, numBytes).IsError()) return B_ERROR;
      values.SwapContents(list.GetValues());
      return B_NO_ERROR;
   }
   return B_ERROR;
}

status_t AddNormalizerArchive(Message & archive, const char * fieldName, const IControlPointValueNormalizer & normalizer)
{
   MessageRef msg = GetMessageFromPool(0);
   if ((!msg) || (normalizer.SaveToArchive(*msg).IsError())) return B_ERROR;
   return archive.AddMessage(fieldName, msg).IsOK() ? B_NO_ERROR : B_ERROR;
}

uint32 GetNormalizerFloatChecksum(float f)
{
   if (f == 0.0f) f = 0.0f;  // -0.0 hashes as +0.0
   return CalculateHashCode(&f, sizeof(f), 0);
}

status_t NonArchivableControlPointValueNormalizer :: SaveToArchive(Message & /*archive*/) const
{
   return B_ERROR;
}

status_t NonArchivableControlPointValueNormalizer :: SetFromArchive(const Message & /*archive*/)
{
   return B_ERROR;
}

} // namespace vexa
