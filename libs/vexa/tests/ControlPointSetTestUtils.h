#ifndef VEXA_TESTS_CONTROLPOINTSETTESTUTILS_H
#define VEXA_TESTS_CONTROLPOINTSETTESTUTILS_H

// Small helpers shared by the tests of the concrete address and value sets:
// walking a set into a plain container, and addresses as sortable keys for
// comparing a set with a std::set model.

#include <array>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// Lets failed checks show addresses as their tokens.
inline void PrintTo(const ControlPointAddress & a, std::ostream * os)
{
   *os << "(";
   for (tessel::uint32 i = 0; i < a.GetLength(); i++) *os << ((i > 0) ? " " : "") << a.GetToken(i);
   *os << ")";
}

} // namespace vexa

namespace vexa_test {

typedef std::array<tessel::int16, 8> AddressKey;

inline AddressKey KeyOf(const vexa::ControlPointAddress & a)
{
   AddressKey k;
   for (tessel::uint32 i = 0; i < 8; i++) k[i] = a.GetToken(i);
   return k;
}

// Every address a walk yields, in order; a refused walk yields nothing.
inline std::vector<vexa::ControlPointAddress> WalkAddresses(const vexa::IControlPointAddressSet & set)
{
   std::vector<vexa::ControlPointAddress> ret;
   vexa::ControlPointAddressSetIterator iter;
   if (set.GetIterator(iter).IsError()) return ret;
   const vexa::ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr) ret.push_back(*a);
   return ret;
}

inline std::vector<vexa::ControlPointAddress> WalkAddresses(vexa::ControlPointAddressSetIterator & iter)
{
   std::vector<vexa::ControlPointAddress> ret;
   const vexa::ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr) ret.push_back(*a);
   return ret;
}

inline std::set<AddressKey> AddressSetOf(const vexa::IControlPointAddressSet & set)
{
   std::set<AddressKey> ret;
   for (const vexa::ControlPointAddress & a : WalkAddresses(set)) ret.insert(KeyOf(a));
   return ret;
}

// The first (max) values a value walk yields.
inline std::vector<vexa::ControlPointValue> WalkValues(const vexa::IControlPointValueSet & set, tessel::uint32 max)
{
   std::vector<vexa::ControlPointValue> ret;
   vexa::ControlPointValueSetIterator iter;
   if (set.GetIterator(iter).IsError()) return ret;
   const vexa::ControlPointValue * v;
   while ((ret.size() < max) && ((v = iter.GetNextValue()) != nullptr)) ret.push_back(*v);
   return ret;
}

// An Int32 value.
inline vexa::ControlPointValue Int(tessel::int32 i) {vexa::ControlPointValue v; v.SetValueInt32(i); return v;}

// The byte form of an address or value set.
template <class SetType> std::vector<tessel::uint8> FlatBytes(const SetType & s)
{
   std::vector<tessel::uint8> ret(s.FlattenedSize());
   if (ret.size() > 0) s.Flatten(ret.data());
   return ret;
}

// The count a value set reports (a failure to report fails the test).
inline tessel::uint32 CountOf(const vexa::IControlPointValueSet & s)
{
   tessel::uint32 count = 0;
   EXPECT_TRUE(s.GetNumValues(count).IsOK());
   return count;
}

} // namespace vexa_test

#endif
