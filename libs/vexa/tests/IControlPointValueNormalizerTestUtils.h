#ifndef VEXA_TESTS_ICONTROLPOINTVALUENORMALIZERTESTUTILS_H
#define VEXA_TESTS_ICONTROLPOINTVALUENORMALIZERTESTUTILS_H

#include <gtest/gtest.h>
#include <typeinfo>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {
namespace normtest {

// The dynamic type of (obj); taking it through a reference keeps the call
// that produced the object out of the typeid expression.
template <class T> const std::type_info & DynamicTypeOf(const T & obj) {return typeid(obj);}

inline ControlPointValue F(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
inline ControlPointValue I(tessel::int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
inline ControlPointValue L(tessel::int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
inline ControlPointValue B(bool b) {ControlPointValue v; v.SetValueBool(b); return v;}
inline ControlPointValue S(const char * s) {ControlPointValue v; v.SetValueString(s); return v;}
inline ControlPointValue Unset() {return ControlPointValue();}

// The flattened bytes of (msg), to compare archives as they travel.
inline std::string FlatBytes(const tessel::Message & msg)
{
   std::string ret(msg.FlattenedSize(), '\0');
   msg.Flatten(reinterpret_cast<tessel::uint8 *>(&ret[0]));
   return ret;
}

// Archives (n), sends the archive through its byte form, rebuilds it with
// the default factory and checks that the copy is identical: same class,
// same checksum, same archive bytes. Returns the copy (null on failure).
inline ConstControlPointValueNormalizerRef RebuildThroughFactory(const IControlPointValueNormalizer & n)
{
   tessel::Message archive;
   EXPECT_TRUE(n.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, n.GetTypeCode());

   const std::string bytes = FlatBytes(archive);
   tessel::Message received;
   EXPECT_TRUE(received.Unflatten(reinterpret_cast<const tessel::uint8 *>(bytes.data()), static_cast<tessel::uint32>(bytes.size())).IsOK());

   ConstControlPointValueNormalizerRef copy = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(received);
   EXPECT_TRUE(copy.GetObjectPointer() != nullptr);
   if (!copy) return copy;

   EXPECT_EQ(DynamicTypeOf(*copy.GetObjectPointer()), typeid(n));
   EXPECT_EQ(copy->CalculateChecksum(), n.CalculateChecksum());
   EXPECT_EQ(copy->GetValueCategory(), n.GetValueCategory());

   tessel::Message again;
   EXPECT_TRUE(copy->SaveToArchive(again).IsOK());
   EXPECT_EQ(FlatBytes(again), bytes);
   return copy;
}

// Exact comparison of type and payload, with a readable failure message.
#define EXPECT_VALUE_EQ(actual, expected) EXPECT_TRUE(((actual).GetValueType() == (expected).GetValueType()) && ((actual) == (expected))) << "got " << (actual).ToString().Cstr() << ", expected " << (expected).ToString().Cstr()

// Float comparison within (tol): (actual) must be a Float.
#define EXPECT_FLOAT_VALUE_NEAR(actual, expected, tol) do { const ControlPointValue _a = (actual); ASSERT_EQ(_a.GetValueType(), VALUE_TYPE_FLOAT) << _a.ToString().Cstr(); EXPECT_NEAR(_a.GetValueFloat(0.0f), (expected), (tol)); } while (0)

} // namespace normtest
} // namespace vexa

#endif
