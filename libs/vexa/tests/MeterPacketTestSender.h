#ifndef VEXA_TESTS_METERPACKETTESTSENDER_H
#define VEXA_TESTS_METERPACKETTESTSENDER_H

// Writes meter packets byte by byte from the wire layout, independently of
// the library's own readers and writers, so that tests compare the two.

#include <stdint.h>
#include <vector>

namespace vexa_test {

struct TestChunk
{
   int16_t cat, dt, idx0, idx1;
   std::vector<uint8_t> data;
};

struct TestDirEntry
{
   int16_t cat, dt, idx0, idx1;
   uint16_t numBytes;
   uint8_t stream, role;
   uint16_t offset, period;
};

inline void PutLE(std::vector<uint8_t> & out, uint64_t v, int bytes) {for (int i = 0; i < bytes; i++) out.push_back((uint8_t) (v >> (8 * i)));}

struct TestPacket
{
   uint8_t marker = 'G';
   uint32_t systemID = 0;
   uint8_t configID = 1, stream = 0, role = 0, setSize = 1;
   uint16_t seq = 0, period = 100;
   uint64_t clock = 0;
   std::vector<TestChunk> chunks;
   std::vector<TestDirEntry> directory;   // written as one directory chunk after the chunks

   std::vector<uint8_t> Header() const
   {
      std::vector<uint8_t> h;
      h.push_back(marker); h.push_back('M');
      PutLE(h, systemID, 4);
      h.push_back(configID); h.push_back(stream); h.push_back(role); h.push_back(setSize);
      PutLE(h, seq, 2); PutLE(h, period, 2); PutLE(h, clock, 8);
      return h;
   }

   std::vector<uint8_t> Region() const
   {
      std::vector<uint8_t> r;
      for (const TestChunk & c : chunks)
      {
         PutLE(r, (uint16_t) c.cat, 2); PutLE(r, (uint16_t) c.dt, 2); PutLE(r, (uint16_t) c.idx0, 2); PutLE(r, (uint16_t) c.idx1, 2);
         PutLE(r, c.data.size(), 2);
         r.insert(r.end(), c.data.begin(), c.data.end());
      }
      if (!directory.empty())
      {
         PutLE(r, 0x8009, 2); PutLE(r, 0x8017, 2); PutLE(r, 0, 2); PutLE(r, 0, 2); PutLE(r, directory.size() * 16, 2);
         for (const TestDirEntry & e : directory)
         {
            PutLE(r, (uint16_t) e.cat, 2); PutLE(r, (uint16_t) e.dt, 2); PutLE(r, (uint16_t) e.idx0, 2); PutLE(r, (uint16_t) e.idx1, 2); PutLE(r, e.numBytes, 2);
            r.push_back(e.stream); r.push_back(e.role); PutLE(r, e.offset, 2); PutLE(r, e.period, 2);
         }
      }
      return r;
   }

   std::vector<uint8_t> Bytes() const
   {
      std::vector<uint8_t> p = Header(), r = Region();
      p.insert(p.end(), r.begin(), r.end());
      return p;
   }
};

} // namespace vexa_test

#endif
