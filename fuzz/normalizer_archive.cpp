// Feeds arbitrary bytes to the normalizers the way project files and peers
// reach them: as a flattened archive that the normalizer factory rebuilds
// (first byte even), or as text an operator types into a field of any value
// category (first byte odd).
//
// Checks: a rebuilt normalizer survives conversions of values of every kind,
// archives again, and the second rebuild has the same checksum; typed text
// gives a value or an unset value, and shown values never crash.

#include <cstdio>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "vexa/kalvex/ValueCategory.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/norm/VexaValueParseNormalizers.h"

using namespace tessel;
using namespace vexa;

namespace {

void Require(bool condition, const char * what)
{
   if (condition) return;
   fprintf(stderr, "normalizer_archive: %s\n", what);
   abort();
}

// Runs (n) both ways on a handful of values of every kind.
void Exercise(const IControlPointValueNormalizer & n, const String & text)
{
   ControlPointValue values[6];
   values[0].SetValueFloat(0.5f);
   values[1].SetValueInt32(-7);
   values[2].SetValueInt64(123456789012LL);
   values[3].SetValueBool(true);
   values[4].SetValueString(text);
   values[5].SetValueFloat(1e30f);
   for (const ControlPointValue & v : values)
      for (uint32 flags = 0; flags < 4; flags++)
      {
         (void) n.NormalizeValue(v, flags);
         (void) n.DenormalizeValue(v, flags);
      }
   String edit("12");
   (void) n.HandleTypedText(edit, text);
   Queue<ControlPointValue> possible;
   (void) n.EnumeratePossibleValues(64, possible);
}

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 2)||(size > 65536)) return 0;
   const String text(reinterpret_cast<const char *>(data+1), (uint32) (size-1));

   if ((data[0] & 1) == 0)
   {
      Message archive;
      if (archive.Unflatten(data+1, (uint32) (size-1)).IsError()) return 0;

      ControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(archive);
      if (n.GetObjectPointer() == nullptr) return 0;
      Exercise(*n.GetObjectPointer(), text);

      Message again;
      if (n->SaveToArchive(again).IsError()) return 0;
      ControlPointValueNormalizerRef copy = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(again);
      Require(copy.GetObjectPointer() != nullptr, "a normalizer's own archive does not rebuild");
      Require(copy->CalculateChecksum() == n->CalculateChecksum(), "a rebuilt normalizer differs from its source");
   }
   else
   {
      const ValueCategory category = static_cast<ValueCategory>((data[0] >> 1) % NUM_VALUE_CATEGORIES);
      const ConstRef<IControlPointValueNormalizer> parse = GetValueParseNormalizer(category, 1 + ((data[0] >> 1) % 8));
      if (parse.GetObjectPointer()) Exercise(*parse.GetObjectPointer(), text);
      const ConstRef<IControlPointValueNormalizer> position = GetNormalizerForValueCategory(category);
      if (position.GetObjectPointer()) Exercise(*position.GetObjectPointer(), text);
   }
   return 0;
}
