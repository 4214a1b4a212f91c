#include <gtest/gtest.h>

#include "tessel/util/StringTokenizer.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/osc/OSCTextCommandVocabulary.h"
#include "OSCTextTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

class OSCTextCommandVocabularyTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      _previous = ControlPointAddress::_defaultTranslator;
      ControlPointAddress::_defaultTranslator = &_translator;
   }
   void TearDown() override {ControlPointAddress::_defaultTranslator = _previous;}

   // The words of (text) compiled into a fresh 2048-byte writer; empty when refused.
   Bytes Compile(const char * text, bool * optWait = nullptr)
   {
      Queue<String> words;
      StringTokenizer tok(text, " ");
      const char * w;
      while ((w = tok.GetNextToken()) != nullptr) (void) words.AddTail(w);
      char area[2048];
      OSCbuf buf;
      OSC_initBuffer(&buf, sizeof(area), area);
      if (CompileTextCommandWords(words, buf, optWait).IsError()) return Bytes();
      EXPECT_TRUE(OSC_isBufferDone(&buf)) << text;
      return Bytes(area, area + OSC_packetSize(&buf));
   }

   void ExpectCompiles(const char * text, const Bytes & expected)
   {
      const Bytes got = Compile(text);
      EXPECT_EQ(expected, got) << text << "\n  expected " << Dump(expected) << "\n  got      " << Dump(got);
   }

   // The value the set family makes of (text) for the VGroup level.
   ControlPointValue LevelValue(const char * text, uint32 flags = 0)
   {
      IndexedBlockAddressSet typed;
      EXPECT_TRUE(typed.FromString("VGroup 1 Level", true).IsOK());
      const ConstRef<IControlPointValueNormalizer> n = GetValueParseNormalizer(GetAddressInfo(typed.FromUserFriendly().GetFirstAddress()).GetValueCategory(), 7);
      return n->DenormalizeValue(ControlPointValue(text), flags);
   }

   KalvexAddressProtocolTranslator _translator;
   const IAddressProtocolTranslator * _previous = nullptr;
};

}

// The command texts the operator program offers in its help menus.
TEST_F(OSCTextCommandVocabularyTest, HelpMenuExamplesCompileToExactBytes)
{
   ExpectCompiles("Recall Cue 0", OSCBytes("/recall", ",ii").I(0).I(0));
   ExpectCompiles("Go on Player 1", OSCBytes("/go", ",i").I(0));
   ExpectCompiles("Moveby -1 on Player 1", OSCBytes("/moveby", ",ii").I(-1).I(0));
   ExpectCompiles("Log Hello World", OSCBytes("/log", ",is").I(4).S("Hello World"));
   ExpectCompiles("Trigger my-event-happened", OSCBytes("/trigger", ",s").S("my-event-happened"));
   ExpectCompiles("HeyPython 1 print 'Hello Python'", OSCBytes("/heypython", ",is").I(0).S("print 'Hello Python'"));

   const ControlPointValue v = LevelValue("-90.0");
   ASSERT_EQ(VALUE_TYPE_FLOAT, v.GetValueType());
   ExpectCompiles("Set VGroup 1 Level = -90.0", OSCBytes("/set", ",sf").S("VGroup 1 Level").F(v.GetValueFloat(0.0f)));
}

TEST_F(OSCTextCommandVocabularyTest, SetFamilySeparatorsAndTimedAddresses)
{
   const Bytes expected = OSCBytes("/set", ",sf").S("VGroup 1 Level").F(LevelValue("-90").GetValueFloat(0.0f));
   ExpectCompiles("set VGroup 1 Level to -90", expected);
   ExpectCompiles("set VGroup 1 Level = -90", expected);
   ExpectCompiles("set VGroup 1 Level=-90", expected);

   EXPECT_TRUE(Compile("set VGroup 1 Level -90").empty());
   EXPECT_TRUE(Compile("set").empty());
   EXPECT_TRUE(Compile("set Nonsense Words to 3").empty());
   EXPECT_TRUE(Compile("inc VGroup 1 Level to 3").empty());
   EXPECT_TRUE(Compile("set a to b = c").empty());   // "=" wins: "a to b" is no address

   ExpectCompiles("inc VGroup 1 Level by 3", OSCBytes("/inc", ",sf").S("VGroup 1 Level").F(LevelValue("3", 1).GetValueFloat(0.0f)));
   ExpectCompiles("set VGroup 1 Level to 3 waittime=2", OSCBytes("/setwf", ",sfff").S("VGroup 1 Level").F(2.0f).F(0.0f).F(LevelValue("3").GetValueFloat(0.0f)));
}

TEST_F(OSCTextCommandVocabularyTest, StepValuesSplitAtUnescapedCommas)
{
   const float one = LevelValue("1").GetValueFloat(0.0f), two = LevelValue("2").GetValueFloat(0.0f), three = LevelValue("3").GetValueFloat(0.0f);
   ExpectCompiles("step VGroup 1 Level to 1,2,3", OSCBytes("/step", ",sfff").S("VGroup 1 Level").F(one).F(two).F(three));

   // An empty piece is still a value, converted from the empty text.
   const ControlPointValue empty = LevelValue("");
   OSCBytes withEmpty("/step", (String(",sf") + ((empty.GetValueType() == VALUE_TYPE_FLOAT) ? "f" : "N") + "f").Cstr());
   withEmpty.S("VGroup 1 Level").F(one);
   if (empty.GetValueType() == VALUE_TYPE_FLOAT) withEmpty.F(empty.GetValueFloat(0.0f));
   withEmpty.F(two);
   ExpectCompiles("step VGroup 1 Level to 1,,2", withEmpty);
}

TEST_F(OSCTextCommandVocabularyTest, FadeIsRewrittenAsTimedSet)
{
   const Bytes viaFade = Compile("fade VGroup 1 Level to -10 over 3s");
   ExpectCompiles("set VGroup 1 Level to -10 fadetime=3 waittime=0", viaFade);
   EXPECT_EQ(Bytes(OSCBytes("/setwf", ",sfff").S("VGroup 1 Level").F(0.0f).F(3.0f).F(LevelValue("-10").GetValueFloat(0.0f))), viaFade);

   const float three = LevelValue("3", 1).GetValueFloat(0.0f);
   ExpectCompiles("fade VGroup 1 Level up 3", OSCBytes("/incwf", ",sfff").S("VGroup 1 Level").F(0.0f).F(1.0f).F(three));
   ExpectCompiles("fade VGroup 1 Level up 3 over 2 minutes", OSCBytes("/incwf", ",sfff").S("VGroup 1 Level").F(0.0f).F(120.0f).F(three));
   ExpectCompiles("fade VGroup 1 Level up 3 bundletime=5", MakeBundle(5, {OSCBytes("/incwf", ",sfff").S("VGroup 1 Level").F(0.0f).F(1.0f).F(three)}));

   // Without a target word the fade would write nothing and still count as compiled.
   EXPECT_TRUE(Compile("fade VGroup 1 Level over 3").empty());
}

TEST_F(OSCTextCommandVocabularyTest, PlayerCommandsTable)
{
   const struct {const char * text; Bytes expected;} cases[] = {
      {"go",                OSCBytes("/go", ",")},
      {"go 1",              OSCBytes("/go", ",i").I(0)},
      {"go player 3",       OSCBytes("/go", ",i").I(2)},
      {"go 0",              OSCBytes("/go", ",i").I(0)},
      {"go x",              OSCBytes("/go", ",")},
      {"stop on 2",         OSCBytes("/stop", ",i").I(1)},
      {"next",              OSCBytes("/moveby", ",i").I(1)},
      {"prev 3",            OSCBytes("/moveby", ",i").I(-3)},
      {"prev -3",           OSCBytes("/moveby", ",i").I(3)},
      {"next 2 player 2",   OSCBytes("/moveby", ",ii").I(2).I(1)},
      {"top player 2",      OSCBytes("/moveby", ",ii").I(-99999).I(1)},
      {"bottom",            OSCBytes("/moveby", ",i").I(99999)},
      {"recall subcue 4 on 2", OSCBytes("/recall", ",iii").I(1).I(4).I(1)},
      {"recall cue 12.5",   OSCBytes("/recall", ",ii").I(0).I(12)},
      {"update cue 3 on 2", OSCBytes("/update", ",ii").I(0).I(3)},
      // Negating or counting down the smallest 32-bit number used to overflow.
      {"prev -2147483648",  OSCBytes("/moveby", ",i").I(-2147483647 - 1)},
      {"heypython -2147483648 x", OSCBytes("/heypython", ",is").I(-2147483647 - 1).S("x")},
   };
   for (const auto & c : cases) ExpectCompiles(c.text, c.expected);

   for (const char * bad : {"recall cue", "recall thing 5", "update", "frobnicate"}) EXPECT_TRUE(Compile(bad).empty()) << bad;
}

TEST_F(OSCTextCommandVocabularyTest, MessagingCommandsTable)
{
   const struct {const char * text; Bytes expected;} cases[] = {
      {"get x = VGroup 1 Level",  OSCBytes("/get", ",ss").S("VGroup 1 Level").S("x")},
      {"get VGroup 1 Level",      OSCBytes("/get", ",s").S("VGroup 1 Level")},
      {"crit disk full",          OSCBytes("/log", ",is").I(1).S("disk full")},
      {"trace x",                 OSCBytes("/log", ",is").I(6).S("x")},
      {"watch quietly a/b",       OSCBytes("/watch", ",sT").S("a/b")},
      {"print maxdepth=2 x",      OSCBytes("/print", ",si").S("x").I(2)},
      {"print maxdepth=-1 x",     OSCBytes("/print", ",s").S("x")},
      {"unwatchall",              OSCBytes("/unwatchall", ",")},
      {"subscribeevent a b",      OSCBytes("/subscribeevent", ",s").S("a b")},
      {"setreplyport 9000",       OSCBytes("/setreplyport", ",i").I(9000)},
      {"setidletimeout",          OSCBytes("/setidletimeout", ",i").I(0)},
      {"wait",                    OSCBytes("/wait", ",")},
      {"wait 1.5",                OSCBytes("/wait", ",i").I(1500)},
      {"wait 250ms",              OSCBytes("/wait", ",i").I(250)},
      {"cancel ALL",              OSCBytes("/cancelall", ",")},
      {"cancel foo",              OSCBytes("/cancel", ",")},
      {"ping",                    OSCBytes("/ping", ",")},
      {"ping a b",                OSCBytes("/ping", ",s").S("a b")},
      {"projectping",             OSCBytes("/projectping", ",s").S("")},
      {"heypython -1 go",         OSCBytes("/heypython", ",is").I(-1).S("go")},
      {"heypython a b c d",       OSCBytes("/heypython", ",sss").S("a").S("b").S("c d")},
      {"runpython 2 s.py",        OSCBytes("/runpython", ",isss").I(1).S("#include \"s.py\"").S("").S("*")},
      {"runpython 2 s.py arg modulenamefilter=rack-1", OSCBytes("/runpython", ",isss").I(1).S("#include \"s.py\"").S("arg").S("rack-1")},
      {"nop",                     OSCBytes("/nop", ",")},
      {"enablemodule a b",        OSCBytes("/enablemodule", ",ss").S("a").S("b")},
      {"EnableModules a",         OSCBytes("/enablemodule", ",s").S("a")},
      {"enablemodule",            OSCBytes("/enablemodule", ",")},
      {"setalias x = 1, 2",       OSCBytes("/setaliases", ",iiss").I(0).I(0).S("x").S("1, 2")},
      {"deletealias x",           OSCBytes("/setaliases", ",iiss").I(0).I(1).S("x").S("")},
      {"removealiasvalues x=3",   OSCBytes("/setaliases", ",iiss").I(0).I(3).S("x").S("3")},
   };
   for (const auto & c : cases) ExpectCompiles(c.text, c.expected);

   for (const char * bad : {"heypython a b", "heypython", "trigger", "runpython 2", "osc"}) EXPECT_TRUE(Compile(bad).empty()) << bad;

   bool wait = false;
   (void) Compile("sleep 1", &wait);
   EXPECT_TRUE(wait);
}

// A script name is looked up in the scripts folder: a path or a quote in it
// could reach another file or break out of the include line.
TEST_F(OSCTextCommandVocabularyTest, RunPythonTakesOnlyPlainScriptNames)
{
   for (const char * bad : {"runpython 1 ../x.py", "runpython 1 /etc/x.py", "runpython 1 a\"b.py", "runpython 1 ..", "runpython 1 sub\\x.py"}) EXPECT_TRUE(Compile(bad).empty()) << bad;
   EXPECT_FALSE(Compile("runpython 1 my_script.v2.py").empty());
}

TEST_F(OSCTextCommandVocabularyTest, TestMessagesCarryFixedAddresses)
{
   const int16 tokens[5][3] = {{(int16) 0x800A, (int16) 0x8018, 0}, {(int16) 0x800A, (int16) 0x8018, 3}, {(int16) 0x800B, (int16) 0x8018, 5}, {(int16) 0x800B, (int16) 0x8018, 6}, {(int16) 0x800B, (int16) 0x801B, 1}};
   OSCBytes foo("/foo", ",AAAAA");
   OSCBytes bar("/", ",AAAAAs");
   for (const auto & t : tokens)
   {
      ControlPointAddress a;
      for (uint32 i = 0; i < 3; i++) a.SetToken(i, t[i]);
      foo.A(a);
      bar.A(a);
   }
   bar.S("bar");
   ExpectCompiles("testfoo", foo);
   ExpectCompiles("test bar", bar);
}

TEST_F(OSCTextCommandVocabularyTest, OSCCommandTypedArguments)
{
   ExpectCompiles("osc /x/y (int32)5, (string)\"a, b\", (float)1.5", OSCBytes("/docommand", ",sisf").S("/x/y").I(5).S("a, b").F(1.5f));
   ExpectCompiles("osc /a", OSCBytes("/docommand", ",s").S("/a"));
   ExpectCompiles("osc /a (point)1 2, (bool)no, (null), (int64)-5", OSCBytes("/docommand", ",sPFNh").S("/a").F(1.0f).F(2.0f).H(-5));
   ExpectCompiles("osc /a (BLOB)01 ff", OSCBytes("/docommand", ",sb").S("/a").I(2).S("\x01\xff"));
   ExpectCompiles("osc /a (address)x", OSCBytes("/docommand", ",sN").S("/a"));
   EXPECT_TRUE(Compile("osc /a (int32)1,").empty());
   EXPECT_TRUE(Compile("osc /a 5").empty());
}

TEST_F(OSCTextCommandVocabularyTest, OptionWords)
{
   ExpectCompiles("go bundletime=100", MakeBundle(100, {OSCBytes("/go", ",")}));
   ExpectCompiles("bundletime=100 go", MakeBundle(100, {OSCBytes("/go", ",")}));
   ExpectCompiles("go bundletime=-5", OSCBytes("/go", ","));
   ExpectCompiles("go bundletime=x", MakeBundle(0, {OSCBytes("/go", ",")}));
   ExpectCompiles("NULL_IGNORE", OSCBytes("/nop", ","));
   ExpectCompiles("go xNULL_IGNOREx", OSCBytes("/nop", ","));
   EXPECT_TRUE(Compile("null_ignore").empty());
   EXPECT_TRUE(Compile("waittime=1").empty());

   Queue<String> words;
   for (const char * w : {"go", "waittime=1", "waittime=2", "fadetime=3"}) (void) words.AddTail(w);
   TextCommandOptions options;
   TakeTextCommandOptions(words, options);
   EXPECT_EQ(1.0f, options.waitTime);   // the leftmost wins
   EXPECT_EQ(3.0f, options.fadeTime);
   EXPECT_TRUE(options.fadeTimeGiven);
   EXPECT_EQ(1u, words.GetNumItems());
}

// A message that does not fit the 2048-byte buffer used to count as compiled
// with its arguments cut off; now every writer result is checked.
TEST_F(OSCTextCommandVocabularyTest, MessagesThatDoNotFitAreRefused)
{
   const std::string longWord(3000, 'x');
   EXPECT_TRUE(Compile(("trigger " + longWord).c_str()).empty());
   EXPECT_TRUE(Compile(("log " + longWord).c_str()).empty());
   EXPECT_TRUE(Compile(("enablemodule " + std::string(1500, 'a') + " " + std::string(1500, 'b')).c_str()).empty());
   EXPECT_FALSE(Compile(("trigger " + std::string(2000, 'x')).c_str()).empty());
}
