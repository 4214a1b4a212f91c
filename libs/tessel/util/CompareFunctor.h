#ifndef TESSEL_UTIL_COMPAREFUNCTOR_H
#define TESSEL_UTIL_COMPAREFUNCTOR_H

// The three-way comparison used by the sorts of Queue and Hashtable.

#include <functional>
#include <type_traits>

#include "tessel/util/TesselSupport.h"

namespace tessel {

// The default comparison of a type: -1 when a < b, 1 when b < a, 0 otherwise,
// by the type's own operator< (numeric order for numbers, strcmp order for
// String, address order for pointers). The cookie is not used.
template <typename T> class CompareFunctor
{
public:
   int Compare(const T & a, const T & b, void * /*cookie*/) const
   {
      if constexpr (std::is_pointer<T>::value)
      {
         const std::less<T> less;
         return less(a, b) ? -1 : (less(b, a) ? 1 : 0);
      }
      else return (a < b) ? -1 : ((b < a) ? 1 : 0);
   }

   int operator()(const T & a, const T & b, void * cookie) const {return Compare(a, b, cookie);}
};

namespace tessel_private {

// Lets the sorts accept a functor with a Compare(a, b, cookie) method, or any
// callable taking (a, b, cookie) or (a, b); each returns negative, zero or positive.
template <typename C, typename T> inline int InvokeCompare(const C & compare, const T & a, const T & b, void * cookie)
{
   if constexpr (std::is_invocable<const C &, const T &, const T &, void *>::value) return static_cast<int>(compare(a, b, cookie));
   else if constexpr (std::is_invocable<const C &, const T &, const T &>::value) return static_cast<int>(compare(a, b));
   else return static_cast<int>(compare.Compare(a, b, cookie));
}

} // namespace tessel_private

} // namespace tessel

#endif
