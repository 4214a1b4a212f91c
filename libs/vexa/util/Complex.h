#ifndef VEXA_UTIL_COMPLEX_H
#define VEXA_UTIL_COMPLEX_H

// A single-precision complex number, as the filter-response code uses it.

namespace vexa {

struct Complex
{
   float re;
   float im;
};

// a / b with one reciprocal of |b|^2; dividing by zero gives infinities or
// NaN as the arithmetic does.
Complex operator/(Complex a, Complex b);

} // namespace vexa

#endif
