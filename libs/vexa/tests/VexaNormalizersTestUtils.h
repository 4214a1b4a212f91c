#ifndef VEXA_TESTS_VEXANORMALIZERSTESTUTILS_H
#define VEXA_TESTS_VEXANORMALIZERSTESTUTILS_H

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/norm/ComparisonControlPointValueNormalizer.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"

// Helpers shared by the tests of the shared and special curve normalizers:
// value makers, a numeric comparison of typed values, and an archive round
// trip into a fresh object of the same class.
namespace vexa {
namespace sharednormtest {

typedef tessel::ConstRef<IControlPointValueNormalizer> (*Getter)();

inline ControlPointValue B(bool b) {ControlPointValue v; v.SetValueBool(b); return v;}
inline ControlPointValue F(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
inline ControlPointValue I32(tessel::int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
inline ControlPointValue I64(tessel::int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}

// The payload of a Bool, Float, Int32 or Int64 value as a double (NaN for
// other types).
inline double AsDouble(const ControlPointValue & v)
{
   switch(v.GetValueType())
   {
      case VALUE_TYPE_BOOL:  return v.GetValueBool(false) ? 1.0 : 0.0;
      case VALUE_TYPE_FLOAT: return v.GetValueFloat(0.0f);
      case VALUE_TYPE_INT32: return v.GetValueInt32(0);
      case VALUE_TYPE_INT64: return static_cast<double>(v.GetValueInt64(0));
      default:               return NAN;
   }
}

// Same type as (expected) and a payload within (tolerance) of it.
inline ::testing::AssertionResult ValueNear(const ControlPointValue & actual, const ControlPointValue & expected, double tolerance)
{
   if (actual.GetValueType() != expected.GetValueType()) return ::testing::AssertionFailure() << "type " << actual.GetValueType() << ", expected type " << expected.GetValueType() << " (" << actual.ToString().Cstr() << ")";
   const double a = AsDouble(actual), e = AsDouble(expected);
   if (std::fabs(a - e) > tolerance) return ::testing::AssertionFailure() << a << " is not within " << tolerance << " of " << e;
   return ::testing::AssertionSuccess();
}

// A default-made object of the class whose type code is (typeCode): the
// generic classes here, everything else through the factory's hook.
inline ControlPointValueNormalizerRef MakeEmptyNormalizer(tessel::uint32 typeCode)
{
   switch(typeCode)
   {
      case NORMALIZER_TYPE_LINEAR_FLOAT:      return ControlPointValueNormalizerRef(new LinearFloatControlPointValueNormalizer);
      case NORMALIZER_TYPE_LOGARITHMIC_FLOAT: return ControlPointValueNormalizerRef(new LogarithmicFloatControlPointValueNormalizer);
      case NORMALIZER_TYPE_EXPONENTIAL_FLOAT: return ControlPointValueNormalizerRef(new ExponentialFloatControlPointValueNormalizer);
      case NORMALIZER_TYPE_MAP:               return ControlPointValueNormalizerRef(new MapControlPointValueNormalizer);
      case NORMALIZER_TYPE_COMPARISON:        return ControlPointValueNormalizerRef(new ComparisonControlPointValueNormalizer);
      default:                                return __createNormalizerObj(typeCode);
   }
}

// The byte form of (msg); list fields are held as objects in a Message, so
// two archives are compared by their bytes.
inline std::vector<tessel::uint8> ArchiveBytes(const tessel::Message & msg)
{
   std::vector<tessel::uint8> bytes(msg.FlattenedSize());
   msg.Flatten(bytes.data());
   return bytes;
}

// Archives (original), restores the archive into a fresh object of its class
// and checks that the result has the same checksum and archives the same.
// Returns the restored object (null after a failure).
inline ControlPointValueNormalizerRef ExpectArchiveRebuildsIdentically(const IControlPointValueNormalizer & original)
{
   tessel::Message archive;
   EXPECT_TRUE(original.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, original.GetTypeCode());

   ControlPointValueNormalizerRef restored = MakeEmptyNormalizer(original.GetTypeCode());
   EXPECT_TRUE(restored.GetObjectPointer() != nullptr) << "no class for type code " << original.GetTypeCode();
   if (restored.GetObjectPointer() == nullptr) return restored;
   EXPECT_EQ(restored->GetTypeCode(), original.GetTypeCode());
   EXPECT_TRUE(restored->SetFromArchive(archive).IsOK());
   EXPECT_EQ(restored->CalculateChecksum(), original.CalculateChecksum());
   EXPECT_EQ(restored->GetValueCategory(), original.GetValueCategory());

   tessel::Message again;
   EXPECT_TRUE(restored->SaveToArchive(again).IsOK());
   EXPECT_EQ(ArchiveBytes(again), ArchiveBytes(archive));
   return restored;
}

} // namespace sharednormtest
} // namespace vexa

#endif
