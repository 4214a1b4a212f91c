#include <gtest/gtest.h>

#include <string.h>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/tests/SubcueTestSupport.h"

using namespace tessel;
using namespace vexa;
using vexa_test::ThroughBytes;

namespace {

ByteBufferRef Bytes(const void * p, uint32 n) {return GetByteBufferFromPool(n, static_cast<const uint8 *>(p));}

CommandEntryRef Entry(const char * command, uint32 wait, uint16 sub = 0, bool enabled = true)
{
   CommandEntryRef e(new CommandEntry);
   e->_type    = "External_Control";
   e->_command = command;
   e->_waitTime = wait;
   e->_waitSubOffset = sub;
   e->_enabled = enabled;
   return e;
}

} // namespace

TEST(CommandEntry, DefaultEntryWritesTheThreeAlwaysFields)
{
   CommandEntry def;
   Message m;
   ASSERT_TRUE(def.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.GetNumNames(), 3u);
   EXPECT_EQ(m.GetNumValuesInName("ce_type", B_STRING_TYPE), 1u);
   EXPECT_EQ(m.GetNumValuesInName("ce_cmd", B_STRING_TYPE), 1u);
   EXPECT_EQ(m.GetNumValuesInName("ce_gui"), 1u);
   CommandEntry back;
   back._enabled = false;
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_TRUE(back == def);
   EXPECT_EQ(back.CalculateChecksum(), def.CalculateChecksum());
}

TEST(CommandEntry, EveryFieldRoundTrips)
{
   CommandEntry e;
   e._enabled = false;
   e._type = "OSC";
   e._command = "Send [x]";
   e._comment = "note";
   e._icon = 4;
   e._warning = "careful";
   e._waitTime = 1500;
   e._waitSubOffset = 3;
   e._guiState.what = 1234;
   (void) e._guiState.AddString("path", "/korbeld/changepage");
   const uint8 osc[] = {'/', 'x', 0, 0, ',', 0, 0, 0};
   e._data = Bytes(osc, sizeof(osc));
   e._trackFromTopMode = TRACK_FROM_TOP_KEY;
   e._trackFromTopKey = "k1";
   e._trackFromTopSetByUser = true;
   (void) e._references.GetOrPut("cue")->AddTail(5);
   (void) e._references.GetOrPut("cue")->AddTail(9);

   Message m;
   ASSERT_TRUE(e.SaveToArchive(m).IsOK());
   CommandEntry back;
   ASSERT_TRUE(back.SetFromArchive(ThroughBytes(m)).IsOK());
   EXPECT_TRUE(back == e);
   EXPECT_EQ(back.CalculateChecksum(), e.CalculateChecksum());
   EXPECT_STREQ(back.ToString().Cstr(), e.ToString().Cstr());

   CommandEntry copy;
   copy.SetFrom(e);
   EXPECT_TRUE(copy == e);
   EXPECT_EQ(copy._data.GetObjectPointer(), e._data.GetObjectPointer());   // shared, not copied
}

TEST(CommandEntry, LegacyKeysAreReadOnlyWithoutCurrentNames)
{
   Message m;
   (void) m.AddString("se_type", "Old");
   (void) m.AddString("se_cmd", "Go");
   (void) m.AddInt32("se_wt", 2500);
   MessageRef gui = GetMessageFromPool(77);
   (void) m.AddMessage("se_gui", gui);
   CommandEntry e;
   ASSERT_TRUE(e.SetFromArchive(m).IsOK());
   EXPECT_STREQ(e._type.Cstr(), "Old");
   EXPECT_STREQ(e._command.Cstr(), "Go");
   EXPECT_EQ(e._waitTime, 2500u);
   EXPECT_EQ(e._guiState.what, 77u);
   EXPECT_TRUE(e._enabled);

   (void) m.AddString("ce_type", "New");
   ASSERT_TRUE(e.SetFromArchive(m).IsOK());
   EXPECT_STREQ(e._type.Cstr(), "New");
   EXPECT_TRUE(e._command.IsEmpty());
   EXPECT_EQ(e._waitTime, 0u);
}

TEST(CommandEntry, ReferencesCountInTheChecksumButNotInEquality)
{
   CommandEntry a, b;
   (void) b._references.GetOrPut("cue")->AddTail(5);
   EXPECT_TRUE(a == b);
   EXPECT_EQ(b.CalculateChecksum(), a.CalculateChecksum() + CalculateHashCode("cue", 3, 0) + 5);

   // A reference field of another type restores as the name without ids; a name without ids is not written.
   Message m;
   MessageRef refs = GetMessageFromPool(0);
   (void) refs->AddString("cue", "x");
   (void) m.AddMessage("ce_ref", refs);
   ASSERT_TRUE(a.SetFromArchive(m).IsOK());
   ASSERT_TRUE(a._references.ContainsKey("cue"));
   EXPECT_TRUE(a._references.Get("cue")->IsEmpty());
   Message out;
   ASSERT_TRUE(a.SaveToArchive(out).IsOK());
   MessageRef outRefs;
   ASSERT_TRUE(out.FindMessage("ce_ref", 0, outRefs).IsOK());
   EXPECT_EQ(outRefs->GetNumNames(), 0u);
}

TEST(CommandEntry, WaitTimeTexts)
{
   const struct {uint32 ms; uint16 sub; const char * text;} shown[] = {
      {0, 0, "0.00s"}, {1500, 0, "1.50s"}, {1234, 27, "1.23s (aa)"}, {500, 1000, "0.50s (zz)"}, {0, 1, "0.00s (a)"}, {0, 26, "0.00s (z)"}, {0, 52, "0.00s (az)"}, {0, 53, "0.00s (ba)"},
   };
   for (const auto & s : shown) EXPECT_STREQ(CommandEntry::GetWaitTimeString(s.ms, s.sub).Cstr(), s.text);

   const struct {const char * text; uint32 ms; uint16 sub;} parsed[] = {
      {"1.50s (b)", 1500, 2}, {"2 (AB)", 2000, 28}, {"1.5s ", 1500, 0}, {"-3", 0, 0}, {"5000", 999990, 0}, {"1.5 sec", 1500, 499}, {"nonsense", 0, 0},
   };
   for (const auto & p : parsed)
   {
      uint32 ms = 77;
      uint16 sub = 77;
      CommandEntry::ParseWaitTimeFromString(p.text, ms, sub);
      EXPECT_EQ(ms, p.ms) << p.text;
      EXPECT_EQ(sub, p.sub) << p.text;
   }
}

TEST(CommandEntry, DataRenderingsAndBreakpoints)
{
   CommandEntry e;
   EXPECT_TRUE(e.GetCommandDataAsHexString().IsEmpty());
   const uint8 two[] = {0x0A, 0xFF};
   e._data = Bytes(two, 2);
   EXPECT_STREQ(e.GetCommandDataAsHexString().Cstr(), "0a ff");
   EXPECT_FALSE(e.GetCommandDataAsAnnotatedHexString().IsEmpty());

   const struct {const char * type; const char * path; bool breakpoint;} cases[] = {
      {"External_Control", nullptr,                   true},
      {"OSC",              "/korbeld/changepage",     true},
      {"OSC",              "/korbeld/setvalues",      true},
      {"OSC",              "/korbeld/other",          false},
      {"OSC",              nullptr,                   false},
   };
   for (const auto & c : cases)
   {
      CommandEntry x;
      x._type = c.type;
      if (c.path)
      {
         uint8 buf[64] = {0};
         memcpy(buf, c.path, strlen(c.path));
         x._data = Bytes(buf, 32);   // OSC padding after the address
      }
      EXPECT_EQ(x.IsTrackFromTopBreakpointCommand(), c.breakpoint) << c.type << " " << (c.path ? c.path : "");
   }
   CommandEntry noZero;
   noZero._data = Bytes("/korbeld/adjustpath", 19);   // no terminator at all
   EXPECT_TRUE(noZero.IsTrackFromTopBreakpointCommand());
}

TEST(CommandSubcueData, EmptySubcue)
{
   CommandSubcueData d;
   Message m;
   ASSERT_TRUE(d.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.what, 1u);
   EXPECT_EQ(m.GetNumNames(), 0u);
   CommandSubcueData back;
   (void) back._entries.AddTail(Entry("x", 1));
   ASSERT_TRUE(back.SetFromArchive(m, false).IsOK());
   EXPECT_TRUE(back._entries.IsEmpty());
   EXPECT_STREQ(back.GetSuggestedTitle().Cstr(), "Commands");
   EXPECT_EQ(back.CalculateChecksum(), 0u);
   EXPECT_TRUE(back.GetReferences().IsEmpty());
   uint32 a = 7, b = 8, c = 9;
   back.CalculateMetaData(a, b, c);
   EXPECT_EQ(a, 7u);
   EXPECT_EQ(b, 8u);
   EXPECT_EQ(c, 9u);
}

TEST(CommandSubcueData, ArchiveKeepsOrderAndRejectsOtherKinds)
{
   CommandSubcueData d;
   (void) d._entries.AddTail(Entry("", 3000));
   (void) d._entries.AddTail(Entry("second", 1000));
   (void) d._entries.AddTail(Entry("third", 2000));
   Message m;
   ASSERT_TRUE(d.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.GetNumValuesInName("ssd_ext", B_MESSAGE_TYPE), 3u);
   CommandSubcueData back;
   ASSERT_TRUE(back.SetFromArchive(ThroughBytes(m), false).IsOK());
   ASSERT_EQ(back._entries.GetNumItems(), 3u);
   EXPECT_STREQ(back._entries[2]->_command.Cstr(), "third");
   EXPECT_EQ(back.CalculateChecksum(), d.CalculateChecksum());
   EXPECT_STREQ(back.GetSuggestedTitle().Cstr(), "second");

   m.what = 3;
   EXPECT_TRUE(back.SetFromArchive(m, false).IsError());
   EXPECT_EQ(back._entries.GetNumItems(), 3u);   // unchanged

   Message notMessages(1);
   (void) notMessages.AddString("ssd_ext", "x");
   ASSERT_TRUE(back.SetFromArchive(notMessages, false).IsOK());
   EXPECT_TRUE(back._entries.IsEmpty());
}

TEST(CommandSubcueData, ExecutionOrderIsStable)
{
   CommandSubcueData d;
   (void) d._entries.AddTail(Entry("a", 2000, 0));
   (void) d._entries.AddTail(Entry("b", 1000, 2));
   (void) d._entries.AddTail(Entry("c", 1000, 0));
   (void) d._entries.AddTail(Entry("d", 1000, 1, false));
   (void) d._entries.AddTail(Entry("e", 1000, 0));
   d.SortEntriesIntoExecutionOrder();
   String order;
   for (uint32 i=0; i<d._entries.GetNumItems(); i++) order += d._entries[i]->_command;
   EXPECT_STREQ(order.Cstr(), "cedba");
}

TEST(CommandSubcueData, MetaDataAndReferencesCountEnabledEntriesOnly)
{
   CommandSubcueData d;
   CommandEntryRef a = Entry("a", 1000), b = Entry("b", 2000), off = Entry("off", 9000, 0, false);
   (void) a->_references.GetOrPut("cue")->AddTail(5);
   (void) b->_references.GetOrPut("cue")->AddTail(7);
   (void) b->_references.GetOrPut("cue")->AddTail(5);
   (void) off->_references.GetOrPut("cuelist")->AddTail(1);
   (void) d._entries.AddTail(a);
   (void) d._entries.AddTail(b);
   (void) d._entries.AddTail(off);

   uint32 dur = 0, x = 0, y = 0;
   d.CalculateMetaData(dur, x, y);
   EXPECT_EQ(dur, 2000u);

   // Both commands refer to cues: each id counts once, the first command's first.
   const SubcueReferenceTable refs = d.GetReferences();
   ASSERT_EQ(refs.GetNumItems(), 1u);
   const Queue<int32> * cues = refs.Get("cue");
   ASSERT_TRUE(cues != nullptr);
   ASSERT_EQ(cues->GetNumItems(), 2u);
   EXPECT_EQ((*cues)[0], 5);
   EXPECT_EQ((*cues)[1], 7);
}
