#ifndef VEXA_NORM_NORMALIZERHELPERS_H
#define VEXA_NORM_NORMALIZERHELPERS_H

// Small helpers the normalizer classes share when they build values and copies.

#include <new>

#include "tessel/util/Queue.h"
#include "tessel/util/TesselSupport.h"
#include "vexa/controlpoints/ControlPointValue.h"

namespace vexa {

inline ControlPointValue MakeBoolValue(bool b) {ControlPointValue v; v.SetValueBool(b); return v;}
inline ControlPointValue MakeFloatValue(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
inline ControlPointValue MakeInt32Value(tessel::int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
inline ControlPointValue MakeInt64Value(tessel::int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
inline ControlPointValue MakeStringValue(const tessel::String & s) {ControlPointValue v; v.SetValueString(s); return v;}
inline ControlPointValue MakeStringValue(const char * s) {return MakeStringValue(tessel::String(s));}

// Appends the first (count) of (floats) to (values) as Float values.
inline tessel::status_t AppendFloatValues(const float * floats, tessel::uint32 count, tessel::Queue<ControlPointValue> & values)
{
   for (tessel::uint32 i = 0; i < count; i++) if (values.AddTail(MakeFloatValue(floats[i])) == nullptr) return tessel::B_OUT_OF_MEMORY;
   return tessel::B_NO_ERROR;
}

// A heap copy of (n) for Clone(), or null (logged) when memory runs out.
template <class T> T * CloneOf(const T & n)
{
   T * ret = new (std::nothrow) T(n);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa

#endif
