// Log and chat entries, key mappings and support-file headers.

#include <gtest/gtest.h>

#include <string.h>

#include "tessel/syslog/SysLog.h"
#include "vexa/db/VexaKeyMapping.h"
#include "vexa/db/VexaLogEntry.h"
#include "vexa/db/VexaSupportFileHeader.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(VexaLogEntry, SeverityDefaultsToInfoAndZeroIsWritten)
{
   VexaLogEntry e;
   EXPECT_EQ(GetDBObjectArchive(e)->GetNumNames(), 2u);   // the attribution items only

   VexaLogEntry back;
   back.SetSeverity(1);
   back.SetSourceSerial(4);
   ASSERT_TRUE(back.SetFromArchive(*GetDBObjectArchive(e)).IsOK());
   EXPECT_EQ(back.GetSeverity(), 4);
   EXPECT_EQ(back.GetSourceSerial(), 0u);

   e.SetSeverity(0);
   MessageRef msg = GetDBObjectArchive(e);
   int8 sev = 9;
   ASSERT_TRUE(msg->FindInt8("le_sev", 0, sev).IsOK());
   EXPECT_EQ(sev, 0);
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetSeverity(), 0);

   // "le_sev" stored as an int32 is of the wrong type: severity 4.
   Message m;
   ASSERT_TRUE(m.AddInt32("le_sev", 1).IsOK());
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_EQ(back.GetSeverity(), 4);
}

TEST(VexaLogEntry, TextsAndReport)
{
   VexaLogEntry e;
   e.SetSeverity(9);
   e.SetSourceLocation(1);
   e.SetSourceName("a]");
   EXPECT_EQ(e.ToString(), "VexaLogEntry: name=[] when=[1970/01/01 00:00:00] severity=[???] sourceName=[[a]] msgSerNum=[0] sourceSerNum=[0] scloc=[2223]");
   EXPECT_EQ(e.ToReportString(), "(Unnamed)\nSeverity:\t???\nSource:\ta]\nLocation:\t1\n");
   e.SetSourceSerial(77);
   EXPECT_TRUE(e.ToReportString().EndsWith("Location:\t1\nSerial:\t77\n"));
}

TEST(VexaLogEntry, FilledFromALogLine)
{
   LogCallbackArgs args(0, TESSEL_LOG_WARNING, "/src/servers/kmixerd/Main.cpp", "main", 42, "disk full", nullptr);
   VexaLogEntry e;
   e.SetMessageSerial(3);
   e.SetFromLogLineCallbackArgs(args, "kmixerd", 1001);
   EXPECT_EQ(e.GetSeverity(), TESSEL_LOG_WARNING);
   EXPECT_EQ(e.GetName(), "disk full");
   EXPECT_EQ(e.GetSourceLocation(), GenerateSourceCodeLocationKey("/src/servers/kmixerd/Main.cpp", 42));
   EXPECT_EQ(e.GetSourceName(), "kmixerd");
   EXPECT_EQ(e.GetSourceSerial(), 1001u);
   EXPECT_EQ(e.GetMessageSerial(), 3u);

   LogCallbackArgs noText(0, 0x105, "", "", -1, nullptr, nullptr);
   e.SetFromLogLineCallbackArgs(noText, "", 0);
   EXPECT_EQ(e.GetName(), "");
   EXPECT_EQ(e.GetSeverity(), 5);
}

TEST(VexaChatEntry, UserKeyKeepsAll64Bits)
{
   VexaChatEntry c("sg5", 0xFFFFFFFFFFFFFFFEULL, "alice", "hello");
   EXPECT_EQ(c.GetName(), "alice");
   EXPECT_EQ(c.GetComment(), "hello");
   VexaChatEntry back;
   ASSERT_TRUE(back.SetFromArchive(*GetDBObjectArchive(c)).IsOK());
   EXPECT_EQ(back.GetUserKey(), 0xFFFFFFFFFFFFFFFEULL);
   EXPECT_TRUE(back.ToString().EndsWith(" source=[sg5] userKey=18446744073709551614"));
   EXPECT_TRUE(back.ToReportString().EndsWith("Source:\tsg5\nKey:\t18446744073709551614\n"));

   VexaChatEntry other(c);
   other.SetUserKey(1);
   EXPECT_FALSE(other.IsEqualTo(c));

   VexaChatEntry empty;
   EXPECT_EQ(GetDBObjectArchive(empty)->GetNumNames(), 2u);
}

TEST(VexaKeyMapping, TargetIDAndReport)
{
   VexaKeyMapping k;
   EXPECT_EQ(GetDBObjectArchive(k)->GetNumNames(), 2u);
   for (int32 id : {0, -5})
   {
      k.SetTargetID(id);
      EXPECT_EQ(GetDBObjectArchive(k)->GetNumValuesInName("km_id"), 1u) << id;
   }

   Message m;
   ASSERT_TRUE(m.AddInt16("km_id", 4).IsOK());   // wrong type: no target
   ASSERT_TRUE(k.SetFromArchive(m).IsOK());
   EXPECT_EQ(k.GetTargetID(), -1);

   k.SetAction(2);
   k.SetTargetType(2);
   k.SetTargetID(17);
   k.SetClient("FOH");
   EXPECT_TRUE(k.ToReportString().EndsWith("Action:\tUpdate Cue 17\nKey:\t0\nState:\t0\nClient:\tFOH\n")) << k.ToReportString().Cstr();
   EXPECT_TRUE(k.ToString().EndsWith(" action=[2] targetType=[2] targetID=[17] key=[0] state=[0] client=[FOH]"));

   VexaKeyMapping other(k);
   other.SetClient("Mon");
   EXPECT_FALSE(other.IsEqualTo(k));
}

TEST(VexaSupportFileHeader, SizesAndTexts)
{
   VexaSupportFileHeader h;
   EXPECT_EQ(GetDBObjectArchive(h)->GetNumNames(), 2u);
   EXPECT_TRUE(h.ToReportString().EndsWith("File Size:\t0 bytes\n"));
   EXPECT_EQ(h.ToReportString().IndexOf("Data Type"), -1);

   MessageRef clip = GetMessageFromPool(7);
   ASSERT_TRUE(clip->AddString("text", "some clip data").IsOK());
   h.SetInlineData(clip);
   h.SetExpandedSizeHint(1000);
   const uint32 n = clip->FlattenedSize();
   EXPECT_EQ(h.GetInlineDataSize(), n);
   EXPECT_TRUE(h.ToReportString().EndsWith(String("File Size:\t") + UnsignedText(1000 + n) + " bytes\n"));
   EXPECT_NE(h.ToString().IndexOf(String("expandedSizeHint=[1000] cdata=[") + UnsignedText(n) + "]"), -1);

   h.SetDataTypeDescription("a]b");
   EXPECT_TRUE(h.ToString().EndsWith("des=[[a]b]"));
   EXPECT_TRUE(h.ToReportString().EndsWith("Data Type:\ta]b\n"));

   // Restoring other inline data after the size was computed gives the new size.
   VexaSupportFileHeader other;
   MessageRef bigger = GetMessageFromPool(7);
   ASSERT_TRUE(bigger->AddString("text", "a much longer text of clip data than before").IsOK());
   other.SetInlineData(bigger);
   ASSERT_TRUE(h.SetFromArchive(*GetDBObjectArchive(other)).IsOK());
   EXPECT_EQ(h.GetInlineDataSize(), bigger->FlattenedSize());
}

TEST(VexaSupportFileHeader, InlineDataDecidesEqualityButNotTheChecksum)
{
   VexaSupportFileHeader a, b;
   MessageRef m1 = GetMessageFromPool(1), m2 = GetMessageFromPool(1);
   ASSERT_TRUE(m1->AddInt32("x", 1).IsOK());
   ASSERT_TRUE(m2->AddInt32("x", 2).IsOK());
   a.SetInlineData(m1);
   b.SetInlineData(m2);
   EXPECT_FALSE(a.IsEqualTo(b));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   MessageRef m3 = GetMessageFromPool(1);
   ASSERT_TRUE(m3->AddInt32("x", 1).IsOK());
   b.SetInlineData(m3);
   EXPECT_TRUE(a.IsEqualTo(b));
   b.SetInlineData(MessageRef());
   EXPECT_FALSE(a.IsEqualTo(b));
}

} // namespace
