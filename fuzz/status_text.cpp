// Feeds arbitrary module status text to the status text parser, with a
// message table and a system type taken from the first byte, and then to
// every text form the status displays and the status log make of it.
//
// Checks: a parse either fails with empty tables or succeeds with a worst
// severity that no field's severity undercuts; every field with a severity
// has a value; a CSV line always has 22 cells outside quotes.

#include <cstdio>
#include <cstdlib>

#include "vexa/support/LinkState.h"
#include "vexa/support/StatusTextParser.h"

using namespace tessel;
using namespace vexa;

namespace {

[[noreturn]] void Fail(const char * what)
{
   fprintf(stderr, "status text fuzz: %s\n", what);
   abort();
}

uint32 CountCSVCells(const String & line)
{
   uint32 cells = 1;
   bool quoted = false;
   for (uint32 i = 0; i < line.Length(); i++)
   {
      if (line[i] == '"') quoted = !quoted;
      else if ((line[i] == ',') && (quoted == false)) cells++;
   }
   return cells;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 1) || (size > 4096)) return 0;
   const uint32 systemType = data[0] & 3;
   const String text((const char *) data + 1, (uint32) (size - 1));

   StatusTextParser parser;
   StatusMessageTable messages;
   const status_t ret = parser.ParseStatusText(text, (data[0] & 4) ? &messages : nullptr, systemType);
   if (ret.IsError())
   {
      if ((parser.GetFieldValues().HasItems()) && (parser.GetWorstSeverity() == STATUS_SEVERITY_NOTHING_PARSED)) Fail("failed parse kept fields without a severity");
   }
   for (HashtableIterator<String, int32> iter(parser.GetFieldSeverities()); iter.HasData(); iter++)
   {
      if (iter.GetValue() < parser.GetWorstSeverity()) Fail("a field is worse than the worst severity");
      if (parser.GetFieldValues().ContainsKey(iter.GetKey()) == false) Fail("severity without value");
   }
   for (HashtableIterator<String, String> iter(parser.GetFieldValues()); iter.HasData(); iter++)
   {
      (void) GetUserVisibleParameterName(iter.GetKey());
      (void) GetUserVisibleParameterValue(iter.GetKey(), iter.GetValue(), data[0] << 4);
      (void) GetUserReadableVoltageErrorString(iter.GetValue());
      (void) GetUserReadableTemperatureErrorString(iter.GetValue());
      (void) GetUserReadableFanSpeedErrorString(iter.GetValue());
   }
   (void) parser.GenerateReport(data[0] & 7);
   if (CountCSVCells(parser.GetStatusCSVText(0)) != 22) Fail("CSV line without 22 cells");

   // The link state read back from the database is outside input as well.
   LinkState state(false, 0);
   if (state.Unflatten(data, (uint32) size).IsOK())
   {
      (void) state.GetWithExclusions();
      (void) state.ToString();
      uint8 flat[LINK_STATE_FLATTENED_SIZE];
      state.Flatten(flat);
      LinkState back(false, 0);
      if ((back.Unflatten(flat, sizeof(flat)).IsError()) || ((back == state) == false)) Fail("link state does not round-trip");
   }
   return 0;
}
