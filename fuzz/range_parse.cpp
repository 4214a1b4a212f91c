// Feeds arbitrary operator text to the parsers of index-range sets, single
// ranges and control-point addresses, with and without a vocabulary, counting
// from 0 or from 1 as the first byte selects.
//
// Checks: parsing never fails for want of syntax and never yields an inverted
// range; what parses prints and parses back to the same values (for the
// texts where that is promised); a failed address parse leaves the address
// alone; the flat form round-trips; and, for sets small enough to enumerate,
// union, intersection and difference of two parsed sets agree with plain
// sorted lists.

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <vector>

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/IndexRangeSet.h"
#include "vexa/tests/VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

// A few words, so that word lookups and the stripping of trailing characters are exercised.
const vexa_test::VocabularyTestTranslator _vocabulary;

[[noreturn]] void Fail(const char * what, const String & text)
{
   fprintf(stderr, "%s: [%s]\n", what, text.Cstr());
   abort();
}

// True when every value lies in 0..32766 apart from the zero index: such sets
// print to one-based text that reads back to the same values.
bool HasPlainIndicesOnly(const IndexRangeSet & s)
{
   for (uint32 i = 0; i < s.GetNumRanges(); i++)
   {
      const IndexRange & r = s.GetRangeAt(i);
      if ((r.GetLow() < 0) || (r.Contains(CPA_ZERO_INDEX)) || (r.Contains(32767))) return false;
   }
   return true;
}

bool SameValues(const IndexRangeSet & a, const IndexRangeSet & b)
{
   IndexRangeSet x(a), y(b);
   x.MergeRedundantRanges();
   y.MergeRedundantRanges();
   return x == y;
}

// The sorted values of a set, or false when there are too many to enumerate
// cheaply or the set holds the None index (whose rules differ from plain set
// algebra).
bool Enumerate(const IndexRangeSet & s, std::vector<int> & out, uint32 maxValues = 512)
{
   out.clear();
   if (s.GetNumValues() > maxValues) return false;
   for (uint32 i = 0; i < s.GetNumRanges(); i++)
   {
      const IndexRange & r = s.GetRangeAt(i);
      if (r.Contains(CPA_NONE_INDEX)) return false;
      for (int32 v = r.GetLow(); v <= r.GetHigh(); v++) out.push_back(v);
   }
   std::sort(out.begin(), out.end());
   out.erase(std::unique(out.begin(), out.end()), out.end());
   return true;
}

void CheckAlgebra(const IndexRangeSet & a, const IndexRangeSet & b, const String & text)
{
   std::vector<int> va, vb;
   if ((Enumerate(a, va) == false) || (Enumerate(b, vb) == false)) return;

   std::vector<int> expected, got;
   for (int op = 0; op < 3; op++)
   {
      IndexRangeSet r(a);
      status_t ret;
      expected.clear();
      switch (op)
      {
         case 0:  ret = r.Unify(b);     std::set_union(va.begin(), va.end(), vb.begin(), vb.end(), std::back_inserter(expected));        break;
         case 1:  ret = r.Intersect(b); std::set_intersection(va.begin(), va.end(), vb.begin(), vb.end(), std::back_inserter(expected)); break;
         default: ret = r.Subtract(b);  std::set_difference(va.begin(), va.end(), vb.begin(), vb.end(), std::back_inserter(expected));   break;
      }
      if (ret.IsError()) Fail("set operation failed", text);
      if ((Enumerate(r, got, 2 * 512) == false) || (got != expected)) Fail("set operation disagrees with the model", text);
   }
}

void CheckRangeSetText(const String & text, bool oneBased, IndexRangeSet & parsed)
{
   if (parsed.FromString(text, oneBased).IsError()) Fail("range-set text failed to parse", text);
   for (uint32 i = 0; i < parsed.GetNumRanges(); i++) if (parsed.GetRangeAt(i).GetLow() > parsed.GetRangeAt(i).GetHigh()) Fail("text gave an inverted range", text);

   const String printed = parsed.ToString(true, oneBased);
   IndexRangeSet again;
   if (again.FromString(printed, oneBased).IsError()) Fail("printed range set failed to parse", printed);
   if ((parsed.GetNumRanges() <= 64) && (HasPlainIndicesOnly(parsed)) && (SameValues(parsed, again) == false)) Fail("range set did not survive its own text", text);

   IndexRange single;
   single.FromString(text, oneBased);
   if (single.GetLow() > single.GetHigh()) Fail("text gave an inverted single range", text);
   (void) IndexRange::ValueToString(single.GetLow(), oneBased);

   uint8 flat[4 * 64];
   if (parsed.GetNumRanges() <= 64)
   {
      parsed.Flatten(flat);
      IndexRangeSet back;
      if ((back.Unflatten(flat, parsed.FlattenedSize()).IsError()) || (back != parsed)) Fail("flat form did not round-trip", text);
   }
}

void CheckAddressText(const String & text, bool oneBased)
{
   const ControlPointAddress before(1, 2, 3, 4, 5, 6, 7, 8);
   ControlPointAddress a(before);
   const status_t ret = a.FromString(text, oneBased);
   if (ret.IsError())
   {
      if (a != before) Fail("failed address parse changed the address", text);
      return;
   }
   ControlPointAddress back;
   const String printed = a.ToString(oneBased);
   if ((back.FromString(printed, oneBased).IsError()) || (back != a)) Fail("address did not survive its own text", printed);
   (void) a.ToUserFriendly(-1).FromUserFriendly(-1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 1) || (size > 8192)) return 0;
   const uint8 mode = data[0];
   const bool oneBased = (mode & 1) != 0;
   ControlPointAddress::_defaultTranslator = (mode & 2) ? static_cast<const IAddressProtocolTranslator *>(&_vocabulary) : ControlPointAddress::GetNullTranslator();

   // The rest is text; a zero byte separates a second set for the algebra check.
   const char * body = reinterpret_cast<const char *>(data + 1);
   const uint32 bodyLength = static_cast<uint32>(size - 1);
   const String text(body, bodyLength);
   const uint32 firstLength = text.Length();
   const String second = (firstLength + 1 < bodyLength) ? String(body + firstLength + 1, bodyLength - firstLength - 1) : String();

   IndexRangeSet a, b;
   CheckRangeSetText(text, oneBased, a);
   CheckRangeSetText(second, oneBased, b);
   CheckAlgebra(a, b, text);
   CheckAddressText(text, oneBased);

   // Arbitrary bytes as a flat range set.
   IndexRangeSet flat;
   if (flat.Unflatten(data, static_cast<uint32>(size)).IsOK() != ((size % 4) == 0)) Fail("flat form accepted a bad length", text);

   ControlPointAddress::_defaultTranslator = ControlPointAddress::GetNullTranslator();
   return 0;
}
