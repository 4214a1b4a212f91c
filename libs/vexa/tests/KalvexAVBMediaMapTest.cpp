#include <stdio.h>
#include <stdlib.h>

#include "SettingsHomeTest.h"
#include "vexa/db/config/KalvexProcessingMap.h"
#include "vexa/support/ModuleIdentity.h"

using namespace tessel;
using namespace vexa;

namespace {

KalvexModule Module(const char * name, uint32 type, int32 unit, int32 txVLan)
{
   KalvexModule m;
   m.SetName(name);
   m.SetModuleType((int32) type);
   m.SetUnitID(unit);
   m.SetTXVLanID(txVLan);
   return m;
}

KalvexIOPoint IOPoint(uint32 type, int32 channel, const char * location)
{
   KalvexIOPoint p;
   p.SetIOType(type);
   p.SetLogicalIndex((channel - 1) * 16);
   p.SetChannel(location);
   p.SetProcessingLocation(0x0000);
   return p;
}

KalvexConfig SmallRack()
{
   KalvexConfig c;
   (void) c.PutModule(Module("P", 0x701, 0, 20));
   (void) c.PutModule(Module("IO", 0x30202, -1, 10));
   (void) c.PutIOPoint(IOPoint(1, 1, "IO.Input-2"));
   (void) c.PutIOPoint(IOPoint(2, 1, "IO.Output-3"));
   return c;
}

// True when xmllint reads (text) as a well-formed document.
bool IsWellFormedXML(const String & text)
{
   char path[] = "/tmp/avbxml_XXXXXX";
   const int fd = mkstemp(path);
   if (fd < 0) return false;
   FILE * f = fdopen(fd, "wb");
   (void) fwrite(text.Cstr(), 1, text.Length(), f);
   fclose(f);
   const int ret = system((String("xmllint --noout ") + path + " 2>/dev/null").Cstr());
   (void) remove(path);
   return ret == 0;
}

} // anonymous namespace

class KalvexAVBMediaMapTest : public SettingsHomeTest {};

TEST_F(KalvexAVBMediaMapTest, ConnectionCountersAdvance)
{
   KalvexAVBMediaMap map;
   int32 source = 5, sink = 7, connection = 9;
   ASSERT_EQ(B_NO_ERROR, map.AddAVBConnection(source, {"a", 0, 1}, sink, {"b", 1, 2}, connection));
   EXPECT_EQ(6, source);
   EXPECT_EQ(8, sink);
   EXPECT_EQ(10, connection);
   EXPECT_STREQ("  0 Modules (by ID):\n\n  1 Sources (by ID):\n    5 -> name=[a] moduleID=0 channel=1\n\n  1 Sinks (by ID):\n    7 -> name=[b] moduleID=1 channel=2\n\n"
                "  1 Connections (by ID):\n    9 -> source=5 sink=7\n\n", map.ToString().Cstr());
}

TEST_F(KalvexAVBMediaMapTest, FilledOnlyWithTheDebugFlag)
{
   SetLocalSystemName("Here");
   const KalvexConfig rack = SmallRack();
   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(rack, true));
   EXPECT_STREQ("  0 Modules (by ID):\n\n  0 Sources (by ID):\n\n  0 Sinks (by ID):\n\n  0 Connections (by ID):\n\n", map.GetAVBMediaMap().ToString().Cstr());
   EXPECT_TRUE(map.GetAVBMediaMap().GenerateXMLForModule("IO").StartsWith("Module [IO] is not part"));

   MakeSettingsFolder();
   WriteSettingsText("enable_avb", "");
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(rack, true));
   const String text = map.GetAVBMediaMap().ToString();
   // Input 1 arrives from IO channel 2 into slot 1; output 1 leaves slot 2 for IO channel 3.
   EXPECT_GE(text.IndexOf("  2 Sources (by ID):\n    0 -> name=[IO.Input-2] moduleID=1 channel=1\n    1 -> name=[KCU-O-R1-S3] moduleID=0 channel=2\n"), 0) << text.Cstr();
   EXPECT_GE(text.IndexOf("  2 Sinks (by ID):\n    0 -> name=[KCU-I-R1-S2] moduleID=0 channel=1\n    1 -> name=[IO.Output-3] moduleID=1 channel=2\n"), 0) << text.Cstr();
   EXPECT_GE(text.IndexOf("  2 Connections (by ID):\n    0 -> source=0 sink=0\n    1 -> source=1 sink=1\n"), 0) << text.Cstr();
   EXPECT_GE(map.GetPrintText().IndexOf("\nAVB MAP FOLLOWS:\n  2 Modules (by ID):\n"), 0);

   // A point of another system has no module here: strict fails, lenient skips it.
   KalvexConfig far = SmallRack();
   KalvexModule ext = Module("S2.IO", 0x30202, -1, 11);
   (void) far.PutExternalModule(ext);
   (void) far.PutIOPoint(IOPoint(1, 2, "S2.IO.Input-1"));
   EXPECT_EQ(B_ERROR, map.SetFromConfig(far, true));
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(far, false));
   EXPECT_EQ(2u, map.GetAVBMediaMap().GetConnections().GetNumItems());
}

TEST_F(KalvexAVBMediaMapTest, ModuleDocument)
{
   SetLocalSystemName("Here");
   MakeSettingsFolder();
   WriteSettingsText("enable_avb", "");
   KalvexConfig rack = SmallRack();
   (void) rack.PutModule(Module("Bad--Name", 0x30303, -1, 12));
   (void) rack.PutModule(Module("R&D <2>", 0x30303, -1, 13));
   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(rack, true));
   const KalvexAVBMediaMap & avb = map.GetAVBMediaMap();

   const String port =
      "  <AvbPort name=\"XXX_eth%1\">\n"
      "    <PtpDomain name=\"XXX_AVB Network\" device=\"XXX_/dev/ptp0\" delayMechanism=\"XXX_P2P\">\n"
      "    </PtpDomain>\n"
      "    <AudioPacketizer name=\"XXX_Audio Packetizer 0\" device=\"XXX_/dev/packetizer0\" noshaper=\"XXX_\">\n"
      "      <AudioClockDomain name=\"XXX_Analog Audio\" number=\"0\" sampleRate=\"XXX_96_KHZ\" pilotStream=\"\">\n"
      "        <AudioTalkerStream name=\"XXX_Input0\" destMacAddress=\"XXX_01:00:5E:01:02:01\" streamIdSuffix=\"666\" activate=\"1\" localChannelMap=\"XXX_0:1:2:3:4:5:6:7\">\n"
      "        </AudioTalkerStream>\n"
      "      </AudioClockDomain>\n"
      "    </AudioPacketizer>\n"
      "  </AvbPort>\n";
   const String expected = String("<?xml version=\"1.0\"?>\n"
      "<!-- Autogenerated by GenerateXMLForModule(\"IO\").  Do not edit! -->\n"
      "<AvbConfig>\n") + port.Arg(0) + port.Arg(1) +
      "  <AudioSerializer numChannels=\"666\" numStreams=\"666\" devName=\"XXX_labx-local-audio-1\" buffers=\"XXX_Depacketizer Buffers\" burstSize=\"666\">\n"
      "  </AudioSerializer>\n"
      "</AvbConfig>\n";
   const String doc = avb.GenerateXMLForModule("IO");
   EXPECT_STREQ(expected.Cstr(), doc.Cstr());
   EXPECT_TRUE(IsWellFormedXML(doc));

   // Names a comment can hold go in unchanged; the rest of the document is the same for every module.
   const String other = avb.GenerateXMLForModule("R&D <2>");
   EXPECT_TRUE(IsWellFormedXML(other));
   EXPECT_EQ(doc.Substring(doc.IndexOf("<AvbConfig>")), other.Substring(other.IndexOf("<AvbConfig>")));
   EXPECT_TRUE(avb.GenerateXMLForModule("Bad--Name").StartsWith("Module [Bad--Name] has a name that cannot be written"));
   EXPECT_TRUE(avb.GenerateXMLForModule("io").StartsWith("Module [io] is not part of the KalvexAVBMediaMap!"));

   // Attribute values are escaped.
   const String stream = avb.GenerateXMLForAudioListenerStream(0, "a\"b", "<id>", "1&2", "'m'");
   EXPECT_STREQ("  <AudioListenerStream name=\"a&quot;b\" streamID=\"&lt;id&gt;\" localChannelMap=\"1&amp;2\" igmpMacAddress=\"&apos;m&apos;\">\n  </AudioListenerStream>\n", stream.Cstr());
   EXPECT_TRUE(IsWellFormedXML(stream));
   EXPECT_STREQ("\n", IndentXMLLine(3, "").Cstr());

   const String depacketizer = avb.GenerateXMLForAudioDepacketizer(0, "d", "/dev/d");
   EXPECT_TRUE(depacketizer.StartsWith("  <AudioDepacketizer name=\"d\" device=\"/dev/d\">\n    <PresentationTimeDMA maxClocks=\"666\" maxChannels=\"666\" maxStreamChannels=\"666\" byteOrder=\"666\" presentationRingSamples=\"666\" cacheRingSamples=\"666\">\n    </PresentationTimeDMA>\n    <AudioClockDomain "));
   EXPECT_TRUE(depacketizer.EndsWith("      </AudioTalkerStream>\n    </AudioClockDomain>\n  </AudioDepacketizer>\n"));
}
