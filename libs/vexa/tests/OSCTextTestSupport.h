#ifndef VEXA_TESTS_OSCTEXTTESTSUPPORT_H
#define VEXA_TESTS_OSCTEXTTESTSUPPORT_H

// Builds the bytes of expected OSC messages and bundles by hand, from the
// OSC 1.0 rules alone, so that compiled text commands are checked against
// an independent encoding rather than against the writer that made them.

#include <string.h>
#include <string>
#include <vector>

#include "tessel/util/TesselSupport.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa_test {

typedef std::vector<tessel::uint8> Bytes;

class OSCBytes
{
public:
   OSCBytes(const char * address, const char * typeTags) {S(address); S(typeTags);}

   OSCBytes & S(const char * s)
   {
      const size_t n = strlen(s);
      _bytes.insert(_bytes.end(), s, s + n);
      do _bytes.push_back(0); while ((_bytes.size() % 4) != 0);
      return *this;
   }
   OSCBytes & I(tessel::int32 v) {return U32((tessel::uint32) v);}
   OSCBytes & F(float f) {tessel::uint32 u; memcpy(&u, &f, 4); return U32(u);}
   OSCBytes & H(tessel::int64 v) {U32((tessel::uint32) (((tessel::uint64) v) >> 32)); return U32((tessel::uint32) v);}
   OSCBytes & A(const vexa::ControlPointAddress & a)
   {
      for (tessel::uint32 i = 0; i < vexa::CPA_NUM_TOKENS; i++) {const tessel::uint16 t = (tessel::uint16) a.GetToken(i); _bytes.push_back((tessel::uint8) (t >> 8)); _bytes.push_back((tessel::uint8) t);}
      return *this;
   }

   const Bytes & Get() const {return _bytes;}
   operator const Bytes & () const {return _bytes;}

private:
   OSCBytes & U32(tessel::uint32 u)
   {
      for (int s = 24; s >= 0; s -= 8) _bytes.push_back((tessel::uint8) (u >> s));
      return *this;
   }

   Bytes _bytes;
};

// "#bundle", the time tag, then each element preceded by its size.
inline Bytes MakeBundle(tessel::uint64 timeTag, std::initializer_list<Bytes> elements)
{
   Bytes b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
   for (int s = 56; s >= 0; s -= 8) b.push_back((tessel::uint8) (timeTag >> s));
   for (const Bytes & e : elements)
   {
      const tessel::uint32 n = (tessel::uint32) e.size();
      for (int s = 24; s >= 0; s -= 8) b.push_back((tessel::uint8) (n >> s));
      b.insert(b.end(), e.begin(), e.end());
   }
   return b;
}

// Printable form for failure messages.
inline std::string Dump(const Bytes & b)
{
   std::string s;
   char buf[8];
   for (tessel::uint8 c : b)
   {
      if ((c >= 0x20) && (c < 0x7F)) {s += (char) c; continue;}
      snprintf(buf, sizeof(buf), "\\x%02x", c);
      s += buf;
   }
   return s;
}

} // namespace vexa_test

#endif
