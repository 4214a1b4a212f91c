#include <gtest/gtest.h>

#include <string>

#include "vexa/osc/OSCTextParsingFunctions.h"
#include "vexa/support/AliasResolver.h"
#include "OSCTextTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

Bytes PacketBytes(const OSCPacketBufferRef & p)
{
   return p ? Bytes(p->GetData(), p->GetData() + p->GetNumBytes()) : Bytes();
}

Bytes Compile(const char * text, const AliasResolver * resolver = nullptr, bool * wait = nullptr)
{
   return PacketBytes(GenerateOSCPacketForTextCommand(text, resolver, wait));
}

#define EXPECT_COMPILES(text, expected) do {const Bytes e = (expected); const Bytes g = Compile(text); EXPECT_EQ(e, g) << (text) << "\n  expected " << Dump(e) << "\n  got      " << Dump(g);} while (0)

const Bytes GO   = OSCBytes("/go", ",");
const Bytes STOP = OSCBytes("/stop", ",");

void AddLocalAlias(AliasResolver & resolver, int32 id, const char * name, std::initializer_list<const char *> values)
{
   KalvexAliasRef alias(new KalvexAlias);
   alias->SetName(name);
   for (const char * v : values) (void) alias->GetValues().AddTail(v);
   (void) resolver.GetLocalAliases().Put(id, alias);
}

}

TEST(OSCTextParsingFunctions, SplitsTextsIntoCommands)
{
   for (const char * nothing : {"", "\n;\r", "   ", "go; ;stop", "go;frobnicate", "waittime=1"}) EXPECT_TRUE(Compile(nothing).empty()) << nothing;

   EXPECT_COMPILES("go", GO);
   EXPECT_COMPILES("GO", GO);
   EXPECT_COMPILES("  go\t", GO);
   const Bytes both = MakeBundle(1, {GO, STOP});
   EXPECT_COMPILES("go;stop", both);
   EXPECT_COMPILES("go\nstop", both);
   EXPECT_COMPILES("go;;stop\r\n", both);
}

TEST(OSCTextParsingFunctions, BundleTimesNestInsideTheCombinedBundle)
{
   EXPECT_COMPILES("go bundletime=100", MakeBundle(100, {GO}));
   EXPECT_COMPILES("go bundletime=100;stop", MakeBundle(1, {MakeBundle(100, {GO}), STOP}));
   EXPECT_COMPILES("go waittime=1 waittime=2", GO);
   EXPECT_COMPILES("NULL_IGNORE", OSCBytes("/nop", ","));
}

TEST(OSCTextParsingFunctions, WaitFlag)
{
   bool wait = false;
   EXPECT_FALSE(Compile("go", nullptr, &wait).empty());
   EXPECT_FALSE(wait);
   EXPECT_FALSE(Compile("go;wait 2", nullptr, &wait).empty());
   EXPECT_TRUE(wait);

   wait = false;
   EXPECT_TRUE(Compile("wait 1;frobnicate", nullptr, &wait).empty());
   EXPECT_TRUE(wait);   // set before the text failed
}

TEST(OSCTextParsingFunctions, DollarWordsExpandThroughTheResolver)
{
   AliasResolver resolver(nullptr, nullptr);
   AddLocalAlias(resolver, 1, "Players", {"1", "2"});
   AddLocalAlias(resolver, 2, "Nothing", {});

   EXPECT_COMPILES("go $Players", GO);   // no resolver: "$Players" reaches the vocabulary, which finds no player number
   EXPECT_EQ(Bytes(MakeBundle(1, {OSCBytes("/go", ",i").I(0), OSCBytes("/go", ",i").I(1)})), Compile("go $Players", &resolver));
   EXPECT_EQ(Bytes(OSCBytes("/trigger", ",s").S("unknown")), Compile("trigger $unknown", &resolver));
   EXPECT_EQ(Bytes(OSCBytes("/trigger", ",s").S("$Nothing")), Compile("trigger $Nothing", &resolver));

   // Two alias words: ordered by the first alias's names, then the second's.
   AddLocalAlias(resolver, 3, "Events", {"a", "b", "c"});
   const Bytes six = Compile("trigger $Players $Events", &resolver);
   EXPECT_EQ(Bytes(MakeBundle(1, {
      OSCBytes("/trigger", ",s").S("1 a"), OSCBytes("/trigger", ",s").S("1 b"), OSCBytes("/trigger", ",s").S("1 c"),
      OSCBytes("/trigger", ",s").S("2 a"), OSCBytes("/trigger", ",s").S("2 b"), OSCBytes("/trigger", ",s").S("2 c")})), six);
}

// An alias that stands for very many names used to take a packet buffer per
// name and then copy them all into one 2048-byte bundle without a size check.
TEST(OSCTextParsingFunctions, CombinedPacketsThatDoNotFitAreRefused)
{
   AliasResolver resolver(nullptr, nullptr);
   std::vector<std::string> names;
   for (int i = 0; i < 300; i++) names.push_back("event" + std::to_string(i));
   KalvexAliasRef many(new KalvexAlias);
   many->SetName("Many");
   for (const std::string & n : names) (void) many->GetValues().AddTail(n.c_str());
   (void) resolver.GetLocalAliases().Put(1, many);
   EXPECT_TRUE(Compile("trigger $Many", &resolver).empty());

   std::string text;
   for (int i = 0; i < 100; i++) text += "trigger " + std::string(20, 'x') + ";";
   EXPECT_TRUE(Compile(text.c_str()).empty());

   text.clear();
   for (int i = 0; i < 60; i++) text += "go;";
   const Bytes fits = Compile(text.c_str());
   EXPECT_EQ(16u + 60u * (4u + 8u), fits.size());
}

TEST(OSCTextParsingFunctions, ReferencesOfRecallAndUpdate)
{
   Hashtable<String, Queue<int32> > refs;
   ASSERT_EQ(B_NO_ERROR, AddTextCommandReferencesForString("recall cue 12;update subcue 7;Recall Cue 12;recall cue x;recall player 3", refs));
   ASSERT_EQ(2u, refs.GetNumItems());
   ASSERT_EQ(1u, refs.GetWithDefault("cue").GetNumItems());
   EXPECT_EQ(12, refs.GetWithDefault("cue")[0]);
   ASSERT_EQ(1u, refs.GetWithDefault("subcue").GetNumItems());
   EXPECT_EQ(7, refs.GetWithDefault("subcue")[0]);

   for (const char * text : {"recall cue 5", "recall  cue  5", "recall cue 5\nrecall cue 6", "update cue 5b"})
   {
      Hashtable<String, Queue<int32> > r;
      ASSERT_EQ(B_NO_ERROR, AddTextCommandReferencesForString(text, r));
      ASSERT_EQ(1u, r.GetWithDefault("cue").GetNumItems()) << text;
      EXPECT_EQ(5, r.GetWithDefault("cue")[0]) << text;
   }
}
