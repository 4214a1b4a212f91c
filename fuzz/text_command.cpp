// Feeds arbitrary text to the text command compiler, with and without an
// alias resolver (the first byte chooses), and to the reference scan.
//
// Checks: a compiled packet is never empty, never claims more than its
// 2048-byte buffer, and is either one message (starting with "/") or a
// bundle whose elements exactly fill it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCTextParsingFunctions.h"
#include "vexa/support/AliasResolver.h"

using namespace tessel;
using namespace vexa;

namespace {

[[noreturn]] void Fail(const char * what)
{
   fprintf(stderr, "text command fuzz: %s\n", what);
   abort();
}

// Walks a bundle's elements: each size must be a positive multiple of 4 and lie inside.
void CheckElement(const uint8 * p, uint32 n, int depth)
{
   if ((n == 0) || ((n % 4) != 0)) Fail("element size not a positive multiple of 4");
   if (p[0] == '/') return;
   if ((n < 16) || (memcmp(p, "#bundle", 8) != 0)) Fail("element is neither a message nor a bundle");
   if (depth > 4) Fail("bundles nested deeper than the compiler makes them");
   uint32 at = 16;
   while (at < n)
   {
      if (at + 4 > n) Fail("element size cut off");
      const uint32 size = ReadOSCUint32(p + at);
      if (size > n - at - 4) Fail("element runs past its bundle");
      CheckElement(p + at + 4, size, depth + 1);
      at += 4 + size;
   }
}

struct Setup
{
   Setup() : resolver(nullptr, nullptr)
   {
      ControlPointAddress::_defaultTranslator = &translator;
      AddAlias(1, "Players", {"1", "2"});
      AddAlias(2, "Stage", {"10.0.0.5", "Booth"});
      AddAlias(3, "booth", {"10.0.0.9", "Stage"});
   }

   void AddAlias(int32 id, const char * name, std::initializer_list<const char *> values)
   {
      KalvexAliasRef alias(new KalvexAlias);
      alias->SetName(name);
      for (const char * v : values) (void) alias->GetValues().AddTail(v);
      (void) resolver.GetLocalAliases().Put(id, alias);
   }

   KalvexAddressProtocolTranslator translator;
   AliasResolver resolver;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   static Setup setup;
   if ((size < 1) || (size > 4096)) return 0;

   const String text((const char *) data + 1, (uint32) (size - 1));
   bool wait = false;
   const OSCPacketBufferRef packet = GenerateOSCPacketForTextCommand(text, (data[0] & 1) ? &setup.resolver : nullptr, &wait);
   if (packet)
   {
      const uint32 n = packet->GetNumBytes();
      if (n > OSC_PACKET_BUFFER_SIZE) Fail("packet larger than its buffer");
      CheckElement(packet->GetData(), n, 0);
   }

   Hashtable<String, Queue<int32> > refs;
   if (AddTextCommandReferencesForString(text, refs).IsError()) Fail("reference scan failed without running out of memory");
   return 0;
}
