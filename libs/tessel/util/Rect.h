#ifndef TESSEL_UTIL_RECT_H
#define TESSEL_UTIL_RECT_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// An axis-aligned rectangle: left, top, right and bottom, each a 32-bit
// float, in that order (16 bytes in all). Messages store it in "RECT" fields;
// byte buffers read and write it as its four floats. The default rectangle is
// (0, 0, -1, -1), which has no area.
class Rect
{
public:
   constexpr Rect() : _left(0.0f), _top(0.0f), _right(-1.0f), _bottom(-1.0f) {/* empty */}
   constexpr Rect(float left, float top, float right, float bottom) : _left(left), _top(top), _right(right), _bottom(bottom) {/* empty */}

   constexpr float left()   const {return _left;}
   constexpr float top()    const {return _top;}
   constexpr float right()  const {return _right;}
   constexpr float bottom() const {return _bottom;}
   float & left()   {return _left;}
   float & top()    {return _top;}
   float & right()  {return _right;}
   float & bottom() {return _bottom;}

   void Set(float left, float top, float right, float bottom) {_left = left; _top = top; _right = right; _bottom = bottom;}

   // Compares the coordinates as floats: a NaN coordinate equals nothing.
   constexpr bool operator==(const Rect & rhs) const
   {
      return (_left == rhs._left) && (_top == rhs._top) && (_right == rhs._right) && (_bottom == rhs._bottom);
   }
   constexpr bool operator!=(const Rect & rhs) const {return !(*this == rhs);}

private:
   float _left;
   float _top;
   float _right;
   float _bottom;
};

static_assert(sizeof(Rect) == 16, "Rect must be four packed floats");

} // namespace tessel

#endif
