#include <gtest/gtest.h>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/db/VexaCue.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using vexa_test::LogCapture;

namespace {

TEST(VexaDBObject, PermissionBitsAboveTheNamedOnesAreWrittenAndShowNoWords)
{
   VexaCueList list;
   MessageRef msg = GetDBObjectArchive(list);
   EXPECT_EQ(msg->GetNumValuesInName("o_per"), 0u);

   list.ClearPermissionBit(9);
   list.SetPermissionBit(40);   // no such bit: ignored
   msg = GetDBObjectArchive(list);
   int32 per = 0;
   ASSERT_TRUE(msg->FindInt32("o_per", 0, per).IsOK());
   EXPECT_EQ(uint32(per), 0xFFFFFDFFu);
   EXPECT_EQ(list.ToString(), "VexaCueList: name=[] perms=[]");
   EXPECT_EQ(list.ToReportString(), "(Unnamed)\nFlags:\t\n");
}

TEST(VexaDBObject, PermissionWordsFollowTheClearBits)
{
   VexaCue cue;
   cue.ClearPermissionBit(1);
   cue.ClearPermissionBit(2);
   cue.ClearPermissionBit(5);
   EXPECT_EQ(cue.GetPermissionsString(), "Locked Disabled Hidden");
   cue.SetPermissionBits(0);
   EXPECT_EQ(cue.GetPermissionsString(), "NoRead Locked Disabled NoDelete NoUnlock Hidden");
}

TEST(VexaDBObject, AttributionEntersTheChecksumOnlyForTypesThatKeepIt)
{
   const uint32 zero8 = [] {uint8 z[8] = {}; return CalculateHashCode(z, 8, 0);}();
   EXPECT_NE(zero8, 0u);

   VexaCueList list;   // keeps attribution
   EXPECT_EQ(list.CalculateChecksum(), 0xFFFFFFFFu + 2 * zero8);

   VexaCueEntry a, b;   // does not
   b.SetCreationTime(99);
   b.SetCreatorName("x");
   EXPECT_TRUE(a.IsEqualTo(b));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   MessageRef msg = GetDBObjectArchive(b);
   EXPECT_EQ(msg->GetNumValuesInName("o_cdate"), 0u);

   VexaCueList c, d;
   d.SetModifierName("bob");
   EXPECT_FALSE(c.IsEqualTo(d));
   EXPECT_NE(c.CalculateChecksum(), d.CalculateChecksum());
}

TEST(VexaDBObject, RecordsOfDifferentTypesAreNeverEqual)
{
   VexaCue cue;
   VexaCueList list;
   cue.SetName("A");
   list.SetName("A");
   cue.SetFlags(0);
   EXPECT_FALSE(cue.IsEqualTo(list));
   EXPECT_FALSE(list.IsEqualTo(cue));
}

TEST(VexaDBObject, TextFormsAndReport)
{
   VexaCueList list;
   list.SetName("Main [act 1");
   list.SetComment("note]");
   list.SetIcon(4);
   list.SetCreationTime(1);   // any non-zero stamp gives a Created line
   list.SetCreatorName("alice");
   EXPECT_EQ(list.ToString(), "VexaCueList: name=[Main [act 1]] comment=[[note]] icon=[4]");
   const String report = list.ToReportString();
   EXPECT_TRUE(report.StartsWith("Main [act 1\nName:\tMain [act 1\nComment:\tnote]\nIcon:\t4\nCreated:\t")) << report.Cstr();
   EXPECT_TRUE(report.EndsWith(" by alice\n")) << report.Cstr();
   EXPECT_EQ(report.IndexOf("Modified:"), -1);
}

// A name holding a placeholder must print as it is, not take the place of
// the fields that follow it.
TEST(VexaDBObject, PlaceholdersInsideNamesAreNotExpanded)
{
   VexaCue cue;
   cue.SetName("%2 %1");
   cue.SetChannelSummary("%1");
   EXPECT_EQ(cue.ToString(), "VexaCue: name=[%2 %1] flags=[1] tltdChans=[%1]");
}

TEST(VexaDBObject, DateAndAttributionText)
{
   EXPECT_EQ(GetDateAndAttributionString(0, ""), "");
   EXPECT_EQ(GetDateAndAttributionString(0, "bob"), "bob");
   const String t = GetDateAndAttributionString(86400ULL * 1000000ULL, "bob");
   EXPECT_EQ(t, "1970/01/02 00:00:00 by bob");
}

TEST(SanitizeBrackets, BalancesBrackets)
{
   const struct {const char * in; const char * out;} table[] = {
      {"", ""}, {"abc", "abc"}, {"a[b[c]]", "a[b[c]]"}, {"a]b", "[a]b"}, {"a[b", "a[b]"}, {"]a[", "[]a[]"}, {"]]", "[[]]"}, {"[[", "[[]]"},
   };
   for (const auto & t : table) EXPECT_EQ(SanitizeBrackets(t.in), t.out) << t.in;
}

TEST(DBObjectMessage, CarriesRecordsWithTheirNumbers)
{
   Hashtable<int32, VexaDBObjectRef> empty;
   EXPECT_EQ(MakeDBObjectMessage(empty).GetObjectPointer(), nullptr);

   Hashtable<int32, VexaDBObjectRef> one;
   VexaCue * cue = new VexaCue;
   cue->SetName("Opening");
   ASSERT_TRUE(one.Put(17, VexaDBObjectRef(cue)).IsOK());
   MessageRef msg = MakeDBObjectMessage(one);
   ASSERT_NE(msg.GetObjectPointer(), nullptr);
   EXPECT_EQ(msg->what, VEXA_DBOBJECT_TYPE_CUE);
   EXPECT_EQ(msg->GetNumValuesInName("drg_key"), 1u);
   EXPECT_EQ(msg->GetNumValuesInName("drg_obj"), 1u);
   ASSERT_TRUE(AddDBObjectDescription(*msg, "Cue", "Cues").IsOK());
   String desc;
   ASSERT_TRUE(ParseDBObjectDescription(*msg, desc).IsOK());
   EXPECT_EQ(desc, "Cue");

   Hashtable<int32, MessageRef> parsed;
   ASSERT_TRUE(ParseDBObjectMessage(*msg, parsed).IsOK());
   ASSERT_EQ(parsed.GetNumItems(), 1u);
   VexaCue back;
   ASSERT_TRUE(back.SetFromArchive(*(*parsed.Get(17))).IsOK());
   EXPECT_TRUE(back.IsEqualTo(*cue));

   Message none;
   EXPECT_TRUE(ParseDBObjectDescription(none, desc).IsError());
   ASSERT_TRUE(AddDBObjectDescription(none, "Cue", "Cues").IsOK());
   ASSERT_TRUE(ParseDBObjectDescription(none, desc).IsOK());
   EXPECT_EQ(desc, "Cues");
}

TEST(DBObjectMessage, ArchiveWithoutItsNumberStopsTheParse)
{
   Message msg;
   ASSERT_TRUE(msg.AddInt32("drg_key", 4).IsOK());
   ASSERT_TRUE(msg.AddMessage("drg_obj", GetMessageFromPool(1)).IsOK());
   ASSERT_TRUE(msg.AddMessage("drg_obj", GetMessageFromPool(2)).IsOK());
   Hashtable<int32, MessageRef> out;
   EXPECT_EQ(ParseDBObjectMessage(msg, out), B_ERROR);
   ASSERT_EQ(out.GetNumItems(), 1u);
   EXPECT_EQ((*out.Get(4))->what, 1u);
}

TEST(LastGeneratedIDTokens, TokenOfAPath)
{
   EXPECT_EQ(GetLastGeneratedIDTokenForType("default/cues"), "%lgid=default_cues%");
   EXPECT_EQ(GetCreateObjectMagicIDToken(), "^TBD^");
}

TEST(LastGeneratedIDTokens, ExpandsKnownTokensAndRefusesUnknownOnes)
{
   Hashtable<String, uint32> ids;
   ASSERT_TRUE(ids.Put("default/cues", 12).IsOK());
   ASSERT_TRUE(ids.Put("default/cuelists", 3).IsOK());

   const struct {const char * in; bool ok; const char * out;} table[] = {
      {"", true, ""},
      {"default/cues/5", true, "default/cues/5"},
      {"%lgid=default_cues% and %lgid=default_cues%", true, "12 and 12"},
      {"default/cuelists/%lgid=default_cuelists%/I%lgid=default_cues%", true, "default/cuelists/3/I12"},
      {"%lgid=%", true, "%lgid=%"},          // no path: not a token
      {"%lgid=x", true, "%lgid=x"},          // no closing "%": not a token
      // A path without a generated number must stop the batch, never leave
      // the literal token in a node path (the first token is not expanded either).
      {"%lgid=default_cues%/%lgid=default_subcues%", false, nullptr},
      {"%lgid=my_path%", false, nullptr},    // "_" in a path maps back to "/"
   };
   LogCapture quiet;
   for (const auto & t : table)
   {
      String s(t.in);
      const status_t ret = ExpandLastGeneratedIDTokens(s, ids, true);
      EXPECT_EQ(ret.IsOK(), t.ok) << t.in;
      EXPECT_EQ(s, t.ok ? t.out : t.in) << t.in;   // unchanged on failure
   }
}

TEST(LastGeneratedIDTokens, RefusedOutsideACommandBatch)
{
   Hashtable<String, uint32> ids;
   ASSERT_TRUE(ids.Put("default/cues", 12).IsOK());
   LogCapture log;
   String s("default/cues/%lgid=default_cues%");
   EXPECT_EQ(ExpandLastGeneratedIDTokens(s, ids, false), B_ERROR);
   EXPECT_EQ(s, "default/cues/%lgid=default_cues%");
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "ExpandLastGeneratedIDTokens:  Tried to expand [default/cues/%lgid=default_cues%] outside of a command batch!");
   EXPECT_EQ(log._levels[0], TESSEL_LOG_CRITICALERROR);
   String plain("default/cues/4");
   EXPECT_TRUE(ExpandLastGeneratedIDTokens(plain, ids, false).IsOK());
}

} // namespace
