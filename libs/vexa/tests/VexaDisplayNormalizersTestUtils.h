#ifndef VEXA_TESTS_VEXADISPLAYNORMALIZERSTESTUTILS_H
#define VEXA_TESTS_VEXADISPLAYNORMALIZERSTESTUTILS_H

#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

// Small helpers shared by the display-normalizer tests: value makers, one-call
// show/parse, and an archive round trip that checks the restored object.
namespace vexa {
namespace displaytest {

inline ControlPointValue F(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
inline ControlPointValue I32(tessel::int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
inline ControlPointValue I64(tessel::int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
inline ControlPointValue S(const char * s) {ControlPointValue v; v.SetValueString(tessel::String(s)); return v;}

// The text (n) shows for (raw); a non-String result is reported as "<type N>".
inline std::string Show(const IControlPointValueNormalizer & n, const ControlPointValue & raw, tessel::uint32 flags = NORMALIZER_FLAG_DISPLAY)
{
   const ControlPointValue v = n.NormalizeValue(raw, flags);
   if (v.GetValueType() != VALUE_TYPE_STRING) return "<type " + std::to_string((int) v.GetValueType()) + ">";
   return v.GetValueString().Cstr();
}

inline ControlPointValue Parse(const IControlPointValueNormalizer & n, const char * text, tessel::uint32 flags = NORMALIZER_FLAG_DISPLAY)
{
   return n.DenormalizeValue(S(text), flags);
}

// Saves (original), restores the archive into (restored) (a default-made
// object of the same class), and checks that the restored object has the
// same checksum and saves the same archive.
inline void ExpectArchiveRebuildsIdentically(const IControlPointValueNormalizer & original, IControlPointValueNormalizer & restored)
{
   tessel::Message archive;
   ASSERT_TRUE(original.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, original.GetTypeCode());
   ASSERT_TRUE(restored.SetFromArchive(archive).IsOK());
   EXPECT_EQ(restored.CalculateChecksum(), original.CalculateChecksum());
   EXPECT_EQ(restored.GetValueCategory(), original.GetValueCategory());

   tessel::Message again;
   ASSERT_TRUE(restored.SaveToArchive(again).IsOK());
   EXPECT_TRUE(again == archive);
}

} // namespace displaytest
} // namespace vexa

#endif
