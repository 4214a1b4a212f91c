// Feeds arbitrary bytes to the mixer-parameter subcue data the way project
// files and peers reach it: a flattened archive restored without packing (as
// the editors and the project database do) and with packing (as the recall
// engine does), then walked through the packed-entry iterator and the
// expanded tables.
//
// Checks: a restored subcue archives; its own archive is a fixed point (it
// restores to the same checksum and archives identically again; the first
// pass may differ, as a target without a value field restores without a
// value but is saved with one); the packed walk yields no more addresses
// than the entries hold.

#include <cstdio>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "vexa/db/MixerParameterSubcueData.h"

using namespace tessel;
using namespace vexa;

namespace {

void Require(bool condition, const char * what)
{
   if (condition) return;
   fprintf(stderr, "mixer_subcue_restore: %s\n", what);
   abort();
}

// Keeps each input quick: sets of many addresses are walked address by address.
const uint32 MAX_ADDRESSES = 20000;

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 1) || (size > 65536)) return 0;

   Message archive;
   if (archive.Unflatten(data, static_cast<uint32>(size)).IsError()) return 0;
   archive.what = SUBCUE_TYPE_MIXER_PARAMETERS;

   MixerParameterSubcueData full;
   if (full.SetFromArchive(archive, false).IsError()) return 0;
   uint64 total = 0;
   for (uint32 i=0; i<full._entries.GetNumItems(); i++) total += full._entries[i]->_addresses.GetSize();
   if (total > MAX_ADDRESSES) return 0;

   (void) full.ToString();
   (void) full.ToTextCommands(0);
   (void) full.GetReferences();

   Message first;
   Require(full.SaveToArchive(first).IsOK(), "a restored subcue does not archive");
   MixerParameterSubcueData once;
   Require(once.SetFromArchive(first, false).IsOK(), "its archive does not restore");
   Message saved;
   Require(once.SaveToArchive(saved).IsOK(), "second archive failed");
   MixerParameterSubcueData again;
   Require(again.SetFromArchive(saved, false).IsOK(), "own archive does not restore");
   Require(again.CalculateChecksum() == once.CalculateChecksum(), "checksum changed over a pass of its own archive");
   Message savedAgain;
   Require(again.SaveToArchive(savedAgain).IsOK(), "third archive failed");
   Require(savedAgain == saved, "archive is no fixed point");

   MixerParameterSubcueData packed;
   Require(packed.SetFromArchive(saved, true).IsOK(), "packed restore failed");
   uint32 walked = 0;
   for (MixerParameterSubcueData::TrivialEntryIterator it(packed); it.HasData(); it++) walked++;
   Require(walked <= total, "packed walk yields more addresses than the entries hold");

   MixerValueTable values;
   (void) packed.SaveToExpandedTable(values, nullptr, true);
   return 0;
}
