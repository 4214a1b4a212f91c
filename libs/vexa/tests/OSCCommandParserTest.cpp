#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/osc/OSCCommandParser.h"
#include "vexa/osc/OSCPacketWriter.h"
#include "tessel/syslog/LogCallback.h"
#include "vexa/tests/LogCapture.h"

using namespace tessel;
using namespace vexa;

namespace {

// Address, type tags (both padded) and then raw argument bytes.
std::string Msg(const std::string & address, const std::string & tags, const std::string & args = std::string())
{
   std::string ret = address;
   ret.resize((address.size() + 4) & ~static_cast<size_t>(3), '\0');
   if (tags.empty() == false)
   {
      ret += tags;
      ret.resize((ret.size() + 4) & ~static_cast<size_t>(3), '\0');
   }
   return ret + args;
}

std::string BE32(uint32 v) {return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};}

std::string Sized(const std::string & data, bool padded = true)
{
   std::string ret = BE32(static_cast<uint32>(data.size())) + data;
   if (padded) ret.resize((ret.size() + 3) & ~static_cast<size_t>(3), '\0');
   return ret;
}

ListValueSetRef Parse(const std::string & m) {return ParseOSCArgs(reinterpret_cast<const uint8 *>(m.data()), static_cast<uint32>(m.size()));}

class RecordingParser : public OSCCommandParser
{
public:
   RecordingParser() : OSCCommandParser("/kcued/*", _names, 2) {/* empty */}

   virtual status_t HandleOSCCommand(const String & target, uint32 commandIndex, const ListValueSetRef & args, void * userData) override
   {
      _target = target;
      _index = commandIndex;
      _args = args;
      _userData = userData;
      _calls++;
      return B_NO_ERROR;
   }

   status_t Parse(const std::string & m) {return ParseOSCCommand(reinterpret_cast<const uint8 *>(m.data()), static_cast<uint32>(m.size()), this);}

   static const char * const _names[2];
   String _target;
   uint32 _index = 99;
   ListValueSetRef _args;
   void * _userData = nullptr;
   int _calls = 0;
};

const char * const RecordingParser::_names[2] = {"updatecue", "log"};

TEST(OSCCommandParser, HandsMatchingCommandToHandler)
{
   RecordingParser p;
   ASSERT_TRUE(p.Parse(Msg("/kcued/log", ",is", BE32(5) + std::string("hi\0\0", 4))).IsOK());
   EXPECT_EQ(p._calls, 1);
   EXPECT_STREQ(p._target.Cstr(), "kcued");
   EXPECT_EQ(p._index, 1u);
   EXPECT_EQ(p._userData, &p);
   ASSERT_EQ(p._args->GetValues().GetNumItems(), 2u);
   EXPECT_EQ(p._args->GetValues()[0].GetValueInt32(0), 5);
   EXPECT_STREQ(p._args->GetValues()[1].GetValueString().Cstr(), "hi");
}

TEST(OSCCommandParser, RefusesWhatIsNotForIt)
{
   RecordingParser p;
   const std::string refused[] = {
      Msg("/kcued/LOG", ","), Msg("/kcued/log/x", ","), Msg("/kmixerd/log", ","), Msg("/kcued", ","),
      Msg("kcued/log", ","), Msg("/kcued/log", ""), std::string(), std::string("/kcued/log"),
      Msg("/kcued/log", ",i", "abc"),
   };
   for (const std::string & m : refused) EXPECT_EQ(p.Parse(m), B_ERROR) << m;
   EXPECT_EQ(p._calls, 0);
}

// One row per argument case: the message's tags and argument bytes, and the
// type letters read back (or "" when the message must be refused).
TEST(OSCCommandParser, DecodesEveryArgumentTypeInsideTheMessage)
{
   const std::string eight(8, '\x01'), twelve(12, '\x01'), sixteen(16, '\x01');
   const struct {const char * tags; std::string args; const char * expected;} cases[] = {
      {",",    "",                              ","},
      {",iT",  BE32(1),                         ",iT"},
      {",iI",  BE32(1),                         ",iN"},
      {",FN",  "",                              ",FN"},
      {",t",   eight,                           ",h"},
      {",h",   eight.substr(0, 7),              ""},
      {",P",   eight,                           ",P"},
      {",A",   sixteen,                         ",A"},
      {",A",   twelve,                          ""},
      {",f",   "",                              ""},
      {",s",   std::string("abcd", 4),          ""},     // no zero byte
      {",s",   std::string("abcd\0\0\0", 7),    ""},     // padding runs past the end
      {",b",   BE32(5) + eight,                 ",b"},
      {",b",   BE32(5) + eight.substr(0, 5),    ""},
      {",b",   BE32(0xFFFFFFFF),                ""},     // negative count
      {",b",   BE32(0x7FFFFFFF) + eight,        ""},
      {",M",   Sized("12345", false),           ""},     // the padding must fit too
      {",V",   Sized(Msg("/x", ",ff", eight)),  ",V"},
      {",V",   Sized(Msg("/x", "", eight)),     ""},     // nested data without type tags
      {",x",   BE32(1),                         ""},
   };
   for (const auto & c : cases)
   {
      const ListValueSetRef r = Parse(Msg("/a", c.tags, c.args));
      EXPECT_STREQ(r ? GetOSCArgTypesString(*r, 0, true).Cstr() : "", c.expected) << c.tags << " with " << c.args.size() << " bytes";
   }
}

std::string Flat(const Message & m)
{
   std::string ret(m.FlattenedSize(), '\0');
   m.Flatten(reinterpret_cast<uint8 *>(&ret[0]));
   return ret;
}

// A flattened Message with what-code (what) and one string field "k" = "v".
std::string FlatMessage(uint32 what)
{
   Message m(what);
   (void) m.AddString("k", "v");
   return Flat(m);
}

// The flattened archive of a configuration mapping (key) to the indices 0 to 7.
std::string FlatConfig(const ControlPointAddress & key)
{
   Config config;
   (void) config.GetSingleMappings().Put(key, IndexRangeSet(IndexRange(0, 7)));
   Message archive;
   (void) config.SaveToArchive(archive);
   return Flat(archive);
}

TEST(OSCCommandParser, DecodesValuesOfOurOwnTypes)
{
   const std::string flat = FlatMessage(1234), flatConfig = FlatConfig(ControlPointAddress(3));

   const std::string nested = Msg("/x", ",ff", BE32(0x3F800000) + BE32(0x40000000));
   const std::string address("\x00\x01\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
   const ListValueSetRef r = Parse(Msg("/a", ",MCVAP", Sized(flat) + Sized(flatConfig) + Sized(nested) + address + BE32(0x3F800000) + BE32(0x40000000)));
   ASSERT_TRUE(r);
   const Queue<ControlPointValue> & v = r->GetValues();
   ASSERT_EQ(v.GetNumItems(), 5u);
   EXPECT_EQ(v[0].GetValueMessage()->what, 1234u);
   const char * k = nullptr;
   EXPECT_TRUE(v[0].GetValueMessage()->FindString("k", 0, k).IsOK());
   EXPECT_STREQ(k, "v");
   ASSERT_TRUE(v[1].GetValueConfig());
   EXPECT_TRUE(v[1].GetValueConfig()->GetSingleMappings().ContainsKey(ControlPointAddress(3)));
   ASSERT_TRUE(v[2].GetValueVList());
   EXPECT_STREQ(GetOSCArgTypesString(*v[2].GetValueVList(), 0, false).Cstr(), "ff");
   EXPECT_EQ(v[2].GetValueVList()->GetValues()[1].GetValueFloat(0), 2.0f);
   EXPECT_EQ(v[3].GetValueAddress(), ControlPointAddress(1, -1));
   EXPECT_EQ(v[4].GetValuePoint(), Point(1, 2));
   EXPECT_STREQ(GetOSCArgTypesString(*r, 3, false).Cstr(), "AP");
   EXPECT_STREQ(GetOSCArgTypesString(*r, 9, true).Cstr(), ",");
}

// Our own types written by the packet writer come back as the same values.
TEST(OSCCommandParser, OwnTypesRoundTripThroughTheWriter)
{
   const std::string flat = FlatMessage(77), flatConfig = FlatConfig(ControlPointAddress(5));

   std::vector<char> nested(64), area(2048);
   OSCbuf n;
   OSC_initBuffer(&n, 64, nested.data());
   ASSERT_EQ(OSC_writeAddressAndTypes(&n, "/v", ",if"), 0);
   ASSERT_EQ(OSC_writeIntArg(&n, 3), 0);
   ASSERT_EQ(OSC_writeFloatArg(&n, 0.5f), 0);

   OSCbuf b;
   OSC_initBuffer(&b, 2048, area.data());
   ASSERT_EQ(OSC_writeAddressAndTypes(&b, "/own", ",PAMCV"), 0);
   ASSERT_EQ(OSC_writePointArg(&b, Point(-1.5f, 4.0f)), 0);
   ASSERT_EQ(OSC_writeAddressArg(&b, ControlPointAddress(7, -2, 300)), 0);
   ASSERT_EQ(OSC_writeBlobArg(&b, static_cast<int32>(flat.size()), flat.data(), 'M'), 0);
   ASSERT_EQ(OSC_writeBlobArg(&b, static_cast<int32>(flatConfig.size()), flatConfig.data(), 'C'), 0);
   ASSERT_EQ(OSC_writeBlobArg(&b, OSC_packetSize(&n), OSC_getPacket(&n), 'V'), 0);

   const ListValueSetRef r = ParseOSCArgs(reinterpret_cast<const uint8 *>(area.data()), static_cast<uint32>(OSC_packetSize(&b)));
   ASSERT_TRUE(r);
   EXPECT_STREQ(GetOSCArgTypesString(*r, 0, true).Cstr(), ",PAMCV");
   const Queue<ControlPointValue> & v = r->GetValues();
   EXPECT_EQ(v[0].GetValuePoint(), Point(-1.5f, 4.0f));
   EXPECT_EQ(v[1].GetValueAddress(), ControlPointAddress(7, -2, 300));
   EXPECT_EQ(Flat(*v[2].GetValueMessage()), flat);
   EXPECT_TRUE(v[3].GetValueConfig()->GetSingleMappings().ContainsKey(ControlPointAddress(5)));
   ASSERT_TRUE(v[4].GetValueVList());
   EXPECT_EQ(v[4].GetValueVList()->GetValues()[0].GetValueInt32(0), 3);
   EXPECT_EQ(v[4].GetValueVList()->GetValues()[1].GetValueFloat(0), 0.5f);
}

TEST(OSCCommandParser, LogsUnknownTagAndBoundsNestingDepth)
{
   {
      vexa_test::LogCapture log;
      EXPECT_FALSE(Parse(Msg("/a", ",ix", BE32(1) + "zz")));
      ASSERT_EQ(log._lines.size(), 1u);
      EXPECT_EQ(log._lines[0], "ParseOSCArgs:  Unknown tag [x] in OSC command [zz]");
   }

   // Value lists nested far deeper than any sender needs are refused without recursing further.
   std::string m = Msg("/x", ",");
   for (uint32 i = 0; i < OSC_MAX_VLIST_DEPTH + 1; i++) m = Msg("/x", ",V", Sized(m));
   EXPECT_FALSE(Parse(m));
   std::string ok = Msg("/x", ",");
   for (uint32 i = 0; i < OSC_MAX_VLIST_DEPTH; i++) ok = Msg("/x", ",V", Sized(ok));
   EXPECT_TRUE(Parse(ok));
}

TEST(OSCCommandParser, ValidatesTypeTagsAgainstPatterns)
{
   const struct {const char * pattern; const char * actual; bool ok;} cases[] = {
      {",i*", ",isf", true}, {",if", ",i", false}, {"i", ",i", false}, {",i", "i", false},
      {",i", ",i", true}, {",i", ",ii", true}, {",i", ",is", true}, {",i", ",", false}, {",i", ",s", false},
      {",", ",sss", true}, {",?s", ",is", true}, {",?s", ",ii", false},
   };
   for (const auto & c : cases) EXPECT_EQ(ValidateOSCArgTypes(c.pattern, c.actual).IsOK(), c.ok) << c.pattern << " " << c.actual;
}

} // namespace
