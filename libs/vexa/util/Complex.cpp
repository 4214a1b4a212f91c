#include "vexa/util/Complex.h"

namespace vexa {

Complex operator/(Complex a, Complex b)
{
   const float inv = 1.0f/(b.re*b.re + b.im*b.im);
   return Complex{(a.re*b.re + a.im*b.im)*inv, (a.im*b.re - a.re*b.im)*inv};
}

} // namespace vexa
