#ifndef TESSEL_UTIL_POINT_H
#define TESSEL_UTIL_POINT_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// A position in two dimensions: x and y, each a 32-bit float (8 bytes in all).
// Messages store it in "BPNT" fields; byte buffers read and write it as its
// two floats. The default point is (0, 0).
class Point
{
public:
   constexpr Point() : _x(0.0f), _y(0.0f) {/* empty */}
   constexpr Point(float x, float y) : _x(x), _y(y) {/* empty */}

   constexpr float x() const {return _x;}
   constexpr float y() const {return _y;}
   float & x() {return _x;}
   float & y() {return _y;}

   void Set(float x, float y) {_x = x; _y = y;}

   // Compares the coordinates as floats: a NaN coordinate equals nothing.
   constexpr bool operator==(const Point & rhs) const {return (_x == rhs._x) && (_y == rhs._y);}
   constexpr bool operator!=(const Point & rhs) const {return !(*this == rhs);}

private:
   float _x;
   float _y;
};

static_assert(sizeof(Point) == 8, "Point must be two packed floats");

} // namespace tessel

#endif
