#include <gtest/gtest.h>

#include "vexa/osc/OSCControlNameAliases.h"

using namespace tessel;
using namespace vexa;

static String Expand(OSCControlNameAliases & state, const char * name, bool reverse = false)
{
   String s = name;
   ExpandOSCControlNameAlias(state, s, reverse);
   return s;
}

TEST(OSCControlNameAliases, ExpandsWholeNamesAndSegments)
{
   OSCControlNameAliases state;
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "gain"));
   EXPECT_STREQ("/gain/3", Expand(state, "/fader/3").Cstr());
   EXPECT_STREQ("mix.gain", Expand(state, "mix.fader").Cstr());
   EXPECT_STREQ("/fader/3", Expand(state, "/gain/3", true).Cstr());
   EXPECT_STREQ("/Fader/3", Expand(state, "/Fader/3").Cstr());   // case counts

   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "x", "y"));
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "y", "z"));
   EXPECT_STREQ("/z", Expand(state, "/x").Cstr());
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "/whole/name", "/other"));
   EXPECT_STREQ("/other", Expand(state, "/whole/name").Cstr());
}

TEST(OSCControlNameAliases, CyclesAndLongNamesStop)
{
   OSCControlNameAliases state;
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "a", "b"));
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "b", "a"));
   EXPECT_STREQ("/b", Expand(state, "/a").Cstr());
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "self", "self"));
   EXPECT_STREQ("/self", Expand(state, "/self").Cstr());

   // A name that grows on every pass stops once it passes 127 characters.
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "g", "g/g"));
   EXPECT_GT(Expand(state, "/g").Length(), 127u);

   String longName = "/fader";
   while (longName.Length() < 128) longName += "/1";
   longName = longName.Substring(0, 128);
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "gain"));
   EXPECT_EQ(longName, Expand(state, longName.Cstr()));
}

TEST(OSCControlNameAliases, NullTargetDropsMessages)
{
   OSCControlNameAliases state;
   String address = "/meter/1";
   EXPECT_TRUE(ApplyOSCControlNameAliasesToAddress(state, address));   // no aliases: untouched
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "meter", "null"));
   EXPECT_STREQ("null", Expand(state, "/meter/1").Cstr());
   EXPECT_FALSE(ApplyOSCControlNameAliasesToAddress(state, address));
   EXPECT_STREQ("/null", address.Cstr());

   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "/short", "gain"));
   address = "/short";
   EXPECT_TRUE(ApplyOSCControlNameAliasesToAddress(state, address));
   EXPECT_STREQ("/gain", address.Cstr());
}

TEST(OSCControlNameAliases, RemovalAndCounter)
{
   OSCControlNameAliases state;
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "gain"));
   const uint32 before = GetOSCControlNameAliasStateCounter(state);
   EXPECT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", ""));
   EXPECT_EQ(before + 1, GetOSCControlNameAliasStateCounter(state));
   EXPECT_STREQ("/fader/3", Expand(state, "/fader/3").Cstr());
   EXPECT_STREQ("/gain/3", Expand(state, "/gain/3", true).Cstr());
   EXPECT_EQ(B_ERROR, PutOSCControlNameAlias(state, "fader", ""));
   EXPECT_EQ(before + 1, GetOSCControlNameAliasStateCounter(state));

   ClearOSCControlNameAliases(state);
   EXPECT_EQ(before + 2, GetOSCControlNameAliasStateCounter(state));
   EXPECT_FALSE(state.HasAliases());
}

// Changing or removing one alias used to drop the reverse entry of its target
// even when that entry belonged to another alias of the same target, and a
// replaced alias kept mapping its old target back in replies.
TEST(OSCControlNameAliases, ReverseEntriesChangeOnlyForTheChangedAlias)
{
   OSCControlNameAliases state;
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "gain"));
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "level", "gain"));
   EXPECT_STREQ("/level", Expand(state, "/gain", true).Cstr());

   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "trim"));   // not the holder of gain's entry
   EXPECT_STREQ("/level", Expand(state, "/gain", true).Cstr());
   EXPECT_STREQ("/fader", Expand(state, "/trim", true).Cstr());

   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "gain"));
   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "fader", "mute"));   // now it was the holder
   EXPECT_STREQ("/level", Expand(state, "/gain", true).Cstr());             // the remaining alias takes over
   EXPECT_STREQ("/trim", Expand(state, "/trim", true).Cstr());              // the stale entry went with the first change

   ASSERT_EQ(B_NO_ERROR, PutOSCControlNameAlias(state, "level", ""));
   EXPECT_STREQ("/gain", Expand(state, "/gain", true).Cstr());
   EXPECT_STREQ("/fader", Expand(state, "/mute", true).Cstr());
}
