// Feeds arbitrary text to the small parsers of operator and peer text: a
// command line split into its argument vector, connect-info text in both
// forms, counts-table text, and the name and title helpers.
//
// Checks: an argument vector that splits re-quotes into a line that splits
// back to the same words; connect info written from what was read reads back
// the same; a counts table written as text reads back equal; nothing crashes
// on any byte.

#include <cstdio>
#include <cstdlib>

#include "vexa/util/ProgramPaths.h"
#include "vexa/util/SharedUtilities.h"
#include "vexa/util/SystemProbes.h"

using namespace tessel;
using namespace vexa;

namespace {

[[noreturn]] void Fail(const char * what, const String & text)
{
   fprintf(stderr, "%s: [%s]\n", what, text.Cstr());
   abort();
}

// (word) in single quotes, each ' written as '\''.
String Quoted(const String & word)
{
   String ret = "'";
   for (uint32 i=0; i<word.Length(); i++)
   {
      if (word[i] == '\'') ret += "'\\''";
                      else ret += word[i];
   }
   return ret += "'";
}

void CheckArguments(const String & text)
{
   Queue<String> args;
   if (SplitCommandIntoArguments(text, args).IsError()) return;
   if (args.IsEmpty()) Fail("empty vector reported as success", text);

   String again;
   for (uint32 i=0; i<args.GetNumItems(); i++) again += ((i > 0) ? " " : "") + Quoted(args[i]);
   Queue<String> args2;
   if ((SplitCommandIntoArguments(again, args2).IsError())||(args2 != args)) Fail("re-quoted arguments differ", text);
}

void CheckConnectInfo(const String & text)
{
   String host, suffix;
   uint32 port;
   GetKalvexConnectInfoFromString(text, host, port, suffix);
   if ((host.IndexOf("]:") < 0)&&(text.StartsWith('[')))
   {
      String host2, suffix2;
      uint32 port2;
      GetKalvexConnectInfoFromString(GetKalvexConnectInfoString(host, port, suffix), host2, port2, suffix2);
      if ((host2 != host)||(port2 != port)||((suffix.IndexOf('_') < 0)&&(suffix2 != suffix))) Fail("connect info does not read back", text);
   }

   uint16 p16;
   GetKalvexConnectInfoFromString(text, 18001, host, p16);
}

void CheckCountsTable(const String & text)
{
   Hashtable<uint32, uint32> t;
   AddStringToCountsTable(text, t);
   Hashtable<uint32, uint32> back;
   AddStringToCountsTable(CountsTableToString(t), back);
   if (back != t) Fail("counts table does not read back", text);
}

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size > 4096) return 0;
   const String text(reinterpret_cast<const char *>(data), static_cast<uint32>(size));

   CheckArguments(text);
   CheckConnectInfo(text);
   CheckCountsTable(text);
   (void) GetUniqueName(text, 3);
   (void) IncrementTextSuffix(text, " 2");
   (void) RemoveSubcueTypeStringSuffix(text);
   (void) GetEffectiveTelnetEquivalentCommandFor(text, "/Apps/Sim.app/Contents/MacOS/VirtualKalvex");
   (void) ASCIIToPointer(text);
   return 0;
}
