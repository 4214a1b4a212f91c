// Feeds arbitrary bytes to the subcue data decoders the way project files
// and peers reach them: the bytes as a flattened gain envelope, and as a
// flattened archive handed to the subcue data factory (its what-code picks
// the class; a compressed carrier is expanded first).
//
// Checks: a restored envelope's own bytes restore to the same bytes; a restored subcue archives again, and that
// archive restores to the same checksum; text forms and evaluation never crash.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/db/SubcueDataFactory.h"
#include "vexa/db/TapeloftDeckEntry.h"
#include "vexa/db/TapeloftGainEnvelope.h"

using namespace tessel;
using namespace vexa;

namespace {

void Require(bool condition, const char * what)
{
   if (condition) return;
   fprintf(stderr, "subcue_data: %s\n", what);
   abort();
}

void CheckEnvelope(const uint8_t * data, size_t size)
{
   TapeloftGainEnvelope env;
   if (env.Unflatten(data, static_cast<uint32>(size)).IsError()) return;
   std::vector<uint8> flat(env.FlattenedSize());
   env.Flatten(flat.data());
   TapeloftGainEnvelope again;
   Require(again.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK(), "own envelope bytes rejected");
   std::vector<uint8> flatAgain(again.FlattenedSize());
   again.Flatten(flatAgain.data());
   Require(flatAgain == flat, "envelope bytes are not a fixed point");
   (void) env.ToString(2);

   // Walk the points over a loop taken from the first bytes, a bounded number of steps.
   TapeloftDeckEntry entry;
   if (size >= 4)
   {
      entry.SetLoopStart(static_cast<int64>(data[2]) * 1000000000LL);
      entry.SetLoopEnd(static_cast<int64>(data[2] + data[3]) * 1000000000LL);
      entry.SetLoops(static_cast<int8>(data[1]));
   }
   TapeloftGainEnvelopeIterator it(env, 0, entry, -1);
   for (int i=0; (i < 64) && (it.GetNextTime() != INT64_MAX); i++) env.FindNextGain(it);
   for (int i=0; (i < 64) && (it.GetPosition() > 0); i++) env.FindPrevGain(it);
   env.AdjustEnvelopeType(static_cast<uint8>(1 - (env.GetEnvelopeType() & 1)), -1, entry);
}

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   CheckEnvelope(data, size);

   MessageRef archive = GetMessageFromPool();
   if (archive.GetObjectPointer()->Unflatten(data, static_cast<uint32>(size)).IsError()) return 0;
   SubcueDataRef d = InstantiateSubcueData(archive, false);
   if (d.GetObjectPointer() == nullptr) return 0;
   (void) d->ToString();
   (void) d->GetReferences();

   MessageRef saved = GetMessageFromPool();
   Require(d->SaveToArchive(*saved.GetObjectPointer()).IsOK(), "restored subcue does not archive");
   SubcueDataRef back = InstantiateSubcueData(saved, false);
   Require(back.GetObjectPointer() != nullptr, "own archive rejected");
   MessageRef savedAgain = GetMessageFromPool();
   Require(back->SaveToArchive(*savedAgain.GetObjectPointer()).IsOK(), "second archive failed");
   SubcueDataRef third = InstantiateSubcueData(savedAgain, false);
   Require((third.GetObjectPointer() != nullptr) && (third->CalculateChecksum() == back->CalculateChecksum()), "archive is not a fixed point");
   return 0;
}
