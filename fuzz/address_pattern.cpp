// Feeds arbitrary operator text to the address-pattern parsers (plain patterns
// and button patterns with page annotations), with and without a vocabulary,
// counting from 0 or from 1 as the first byte selects; the same bytes are also
// read as flattened patterns and as flattened sets of every class.
//
// Checks: text never fails to parse and never yields more than eight slots or
// an inverted range; display order and stored order undo each other; the flat
// form round-trips; a walk of a small pattern yields exactly GetSize()
// addresses, all of which the pattern contains, and the edges-only walk the
// number it promises; wildcard expansion against a small configuration ends
// with a set or a clean null.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSetAndMappingInfo.h"
#include "vexa/tests/VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

using namespace vexa_test;

const int16 INPUT = T_INPUT, LEVEL = T_LEVEL, OUTPUT = T_OUTPUT, BUS = T_BUS;

// Two valid subcue patterns and a configuration to expand them against:
// Input Level * (single mapping) and Output Bus * * (a double mapping).
class FuzzVocabulary : public IControlPointVocabulary
{
public:
   FuzzVocabulary()
   {
      AddPattern(IndexRangeSet(IndexRange(INPUT)), IndexRangeSet(IndexRange(LEVEL)), 1, ControlPointAddress(INPUT));
      IndexedBlockAddressSet t;
      (void) t.GetSlots().AddTail(IndexRangeSet(IndexRange(OUTPUT)));
      (void) t.GetSlots().AddTail(IndexRangeSet(IndexRange(BUS)));
      (void) t.GetSlots().AddTail();
      (void) t.GetSlots().AddTail();
      Queue<ControlPointAddress> keys;
      (void) keys.AddTail(ControlPointAddress(OUTPUT));
      (void) keys.AddTail(ControlPointAddress(OUTPUT, BUS));
      (void) _patterns.Put(t, keys);
   }

   virtual uint8 GetNumTokens(const ControlPointAddress & a) const override {return (a.GetToken(0) == INPUT) ? 4 : 0;}
   virtual const SubcuePatternTable & GetAllValidSubcuePatterns() const override {return _patterns;}

private:
   void AddPattern(const IndexRangeSet & c0, const IndexRangeSet & c1, uint32 numWildcards, const ControlPointAddress & key)
   {
      IndexedBlockAddressSet t;
      (void) t.GetSlots().AddTail(c0);
      (void) t.GetSlots().AddTail(c1);
      for (uint32 i = 0; i < numWildcards; i++) (void) t.GetSlots().AddTail();
      Queue<ControlPointAddress> keys;
      (void) keys.AddTail(key);
      (void) _patterns.Put(t, keys);
   }

   SubcuePatternTable _patterns;
};

const vexa_test::VocabularyTestTranslator _words;
const FuzzVocabulary _vocabulary;

Config * MakeConfig()
{
   Config * c = new Config;
   (void) c->GetSingleMappings().Put(ControlPointAddress(INPUT), IndexRangeSet(IndexRange(0, 7)));
   (void) c->GetSingleMappings().Put(ControlPointAddress(OUTPUT), IndexRangeSet(IndexRange(0, 3)));
   DoubleMappingRef buses(new DoubleMapping);
   (void) buses->GetEntries().Put(IndexRangeSet(IndexRange(0, 1)), IndexRangeSet(IndexRange(0, 5)));
   (void) buses->GetEntries().Put(IndexRangeSet(IndexRange(2, 3)), IndexRangeSet(IndexRange(6, 7)));
   (void) c->GetDoubleMappings().Put(ControlPointAddress(OUTPUT, BUS), buses);
   return c;
}

const ConfigRef _config(MakeConfig());

[[noreturn]] void Fail(const char * what, const String & text)
{
   fprintf(stderr, "%s: [%s]\n", what, text.Cstr());
   abort();
}

// True when a walk of the pattern yields one address per counted value: every
// value lies below the None index, where the walk stops.
bool WalkMatchesCount(const IndexedBlockAddressSet & p)
{
   for (uint32 i = 0; i < p.GetNumSlots(); i++)
   {
      const IndexRangeSet & s = p.GetSlots()[i];
      for (uint32 r = 0; r < s.GetNumRanges(); r++) if ((s.GetRangeAt(r).GetHigh() >= CPA_NONE_INDEX) || (s.GetRangeAt(r).GetLow() > s.GetRangeAt(r).GetHigh())) return false;
   }
   return true;
}

void CheckWalks(const IndexedBlockAddressSet & p, const String & text)
{
   const uint32 size = p.GetSize();
   if ((size == 0) || (size > 4096) || (WalkMatchesCount(p) == false)) return;

   ControlPointAddressSetIterator iter;
   if (p.GetIterator(iter).IsError()) Fail("small pattern refused its walk", text);
   uint32 n = 0;
   const ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr)
   {
      if (p.Contains(*a, false) == false) Fail("walk left the pattern", text);
      if (++n > size) Fail("walk yielded more than the size", text);
   }
   if (n != size) Fail("walk yielded fewer than the size", text);

   uint32 expectedEdges = 1;
   for (uint32 i = 0; i < p.GetNumSlots(); i++) expectedEdges += p.GetSlots()[i].GetSize() - 1;
   ControlPointAddressSetIterator edges;
   if (p.GetEdgesOnlyIterator(edges).IsError()) Fail("edges-only walk refused", text);
   n = 0;
   while ((edges.GetNextAddress() != nullptr) && (n <= expectedEdges)) n++;
   if (n != expectedEdges) Fail("edges-only walk has the wrong length", text);

   Queue<BlockAddressSet> blocks;
   if (p.GenerateBlockAddressSets(blocks).IsError()) Fail("block expansion failed", text);
   uint32 blockTotal = 0;
   for (uint32 i = 0; i < blocks.GetNumItems(); i++) blockTotal += blocks[i].GetSize();
   if (blockTotal != size) Fail("blocks do not add up to the pattern", text);
}

void CheckPatternText(const String & text, bool oneBased)
{
   IndexedBlockAddressSet p;
   if (p.FromString(text, oneBased).IsError()) Fail("pattern text failed to parse", text);
   if (p.GetNumSlots() > CPA_NUM_TOKENS) Fail("more than eight slots", text);
   for (uint32 i = 0; i < p.GetNumSlots(); i++)
   {
      const IndexRangeSet & s = p.GetSlots()[i];
      for (uint32 r = 0; r < s.GetNumRanges(); r++) if (s.GetRangeAt(r).GetLow() > s.GetRangeAt(r).GetHigh()) Fail("text gave an inverted range", text);
   }

   if (p.ToUserFriendly().FromUserFriendly() != p.FromUserFriendly()) Fail("display order did not undo", text);

   std::vector<uint8> flat(p.FlattenedSize());
   p.Flatten(flat.data());
   IndexedBlockAddressSet back;
   if ((back.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsError()) || (back != p)) Fail("flat form did not round-trip", text);

   IndexedBlockAddressSet again;
   if (again.FromString(p.ToString(true, oneBased), oneBased).IsError()) Fail("printed pattern failed to parse", text);

   CheckWalks(p, text);

   const ControlPointAddressSetRef expanded = p.ExpandWildcards(*_config);
   if ((expanded) && (expanded->GetSize() > 0) && (expanded->GetSize() <= 4096)) (void) expanded->GetLastAddress();
   (void) p.AreWildcardsExpandable(_config.GetObjectPointer());

   IndexedBlockAddressSetAndMappingInfo info;
   (void) info.SetFromString(text, _config.GetObjectPointer(), (text.Length() % 2) == 0);
   if ((info.GetPageGroup() < -1) || (info.GetNumSlots() > CPA_NUM_TOKENS)) Fail("button pattern out of bounds", text);
   (void) info.ToString();
}

void CheckFlatSets(const uint8 * data, uint32 size)
{
   IndexedBlockAddressSet p;
   if (p.Unflatten(data, size).IsOK())
   {
      std::vector<uint8> flat(p.FlattenedSize());
      p.Flatten(flat.data());
      IndexedBlockAddressSet back;
      if ((back.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsError()) || (back != p)) Fail("flattened pattern did not round-trip", String());
      if (p.GetSize() <= 4096) (void) p.GetLastAddress();
   }

   ByteBufferRef buf = GetByteBufferFromPool(size, data);
   if (buf.GetObjectPointer() == nullptr) return;
   for (uint32 code = 0x63736931; code <= 0x63736937; code++)
   {
      Message archive(code);
      if (archive.AddFlat("cpas", buf).IsError()) return;
      const ControlPointAddressSetRef s = GetDefaultAddressSetFactory().GetControlPointAddressSet(archive);
      if ((s) && (s->GetSize() <= 4096)) (void) s->GetLastAddress();
   }
   for (uint32 code = 0x63766931; code <= 0x63766936; code++)
   {
      Message archive(code);
      if (archive.AddFlat("cpvs", buf).IsError()) return;
      const ControlPointValueSetRef s = GetDefaultValueSetFactory().GetControlPointValueSet(archive);
      uint32 count;
      if ((s) && (s->GetNumValues(count).IsOK()) && (count <= 4096))
      {
         ControlPointValueSetIterator iter;
         if (s->GetIterator(iter).IsOK()) for (uint32 i = 0; (i < count) && (iter.GetNextValue()); i++) {/* walk only */}
      }
   }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 1) || (size > 4096)) return 0;
   const uint8 mode = data[0];
   const bool oneBased = (mode & 1) != 0;
   ControlPointAddress::_defaultTranslator = (mode & 2) ? static_cast<const IAddressProtocolTranslator *>(&_words) : ControlPointAddress::GetNullTranslator();
   SetControlPointVocabulary((mode & 4) ? &_vocabulary : nullptr);

   const String text(reinterpret_cast<const char *>(data + 1), static_cast<uint32>(size - 1));
   CheckPatternText(text, oneBased);
   CheckFlatSets(data + 1, static_cast<uint32>(size - 1));

   SetControlPointVocabulary(nullptr);
   ControlPointAddress::_defaultTranslator = ControlPointAddress::GetNullTranslator();
   return 0;
}
