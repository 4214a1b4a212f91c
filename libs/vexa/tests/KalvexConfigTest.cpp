#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/config/KalvexAVBChannel.h"
#include "vexa/db/config/KalvexConfig.h"

using namespace tessel;
using namespace vexa;

static KalvexModule Module(const char * name, uint32 type, int32 unit = -1, int32 txVLan = -1, uint16 port = 0xFFFF, std::initializer_list<int32> rx = {})
{
   KalvexModule m;
   m.SetName(name);
   m.SetModuleType((int32) type);
   m.SetUnitID(unit);
   m.SetTXVLanID(txVLan);
   m.SetAVBPortLocation(port);
   for (int32 id : rx) (void) m.GetRXVLanIDs().AddTail(id);
   return m;
}

static KalvexIOPoint IOPoint(uint32 type, int32 logicalIndex, const char * channel, uint16 location = 0xFFFF, uint8 side = 0)
{
   KalvexIOPoint p;
   p.SetIOType(type);
   p.SetLogicalIndex(logicalIndex);
   p.SetChannel(channel);
   p.SetProcessingLocation(location);
   p.SetSide(side);
   return p;
}



TEST(KalvexConfig, EmptyArchiveAndText)
{
   KalvexConfig c;
   Message archive;
   ASSERT_EQ(B_NO_ERROR, c.SaveToArchive(archive));
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_CONFIG, archive.what);
   EXPECT_EQ(1u, archive.GetNumValuesInName("gc_sm"));
   for (const char * key : {"gc_sn", "gc_nc", "gc_nb", "gc_na", "gc_nv", "gc_sip", "gc_afb", "gc_ce", "gc_sr0", "gc_sr1", "gc_sr2"})
      EXPECT_EQ(0u, archive.GetNumValuesInName(key)) << key;

   const String text = c.ToString();
   EXPECT_EQ(0, text.IndexOf("KalvexConfig #=0 numCLPs=0 numBuses=0 numAssigns=0 numVGroups=0 numModules=0/0 numIOPoints=0 Repos="));
   EXPECT_TRUE(text.EndsWith(" systemIP=[] avbBits=0\nMODULES:\nI/O POINTS:\nEnd of KalvexConfig")) << text.Cstr();
   EXPECT_LT(text.IndexOf("EXTERNAL"), 0);
}

TEST(KalvexConfig, ArchiveRoundTrip)
{
   KalvexConfig c;
   c.SetNumCueListPlayers(3);
   c.SetSystemIP("10.0.0.20, 255.255.255.0");
   c.SetSerialNumber(0x123456789ULL);
   c.SetAVBBits(3);
   (void) c.GetConfigErrors().AddTail("first");
   (void) c.GetConfigErrors().AddTail("second");
   ASSERT_EQ(B_NO_ERROR, c.PutModule(Module("B", 0x701, 0, 10, 0x0001)));
   ASSERT_EQ(B_NO_ERROR, c.PutModule(Module("A", 0x20202, -1, 11, 0x0002)));
   ASSERT_EQ(B_NO_ERROR, c.PutExternalModule(Module("Far.X", 0x20202, -1, 40)));
   ASSERT_EQ(B_NO_ERROR, c.PutIOPoint(IOPoint(2, 35, "A.Output-1", 0x0000)));
   ASSERT_EQ(B_NO_ERROR, c.PutIOPoint(IOPoint(1, 0, "A.Input-1", 0x0000)));
   c.SetDaemonState(1, GetMessageFromPool(77));

   Message archive;
   ASSERT_EQ(B_NO_ERROR, c.SaveToArchive(archive));
   EXPECT_EQ(0u, archive.GetNumValuesInName("gc_nb"));
   EXPECT_EQ(1u, archive.GetNumValuesInName("gc_sr1"));

   KalvexConfig plain;
   ASSERT_EQ(B_NO_ERROR, plain.SetFromArchive(archive));
   EXPECT_EQ(3u, plain.GetNumCueListPlayers());
   EXPECT_EQ(0u, plain.GetNumBuses());
   EXPECT_EQ(nullptr, plain.GetDaemonState(1).GetObjectPointer());
   ASSERT_NE(nullptr, plain.GetIOPoints().Get(0x200023));
   EXPECT_EQ(c.ToString().Substring(c.ToString().IndexOf("systemIP")), plain.ToString().Substring(plain.ToString().IndexOf("systemIP")));
   EXPECT_STREQ("B", plain.GetModules().GetFirstKey()->Cstr());  // insertion order survives

   KalvexConfig full;
   ASSERT_EQ(B_NO_ERROR, full.SetFromArchiveEx(archive, true));
   EXPECT_EQ(c.CalculateChecksum(), full.CalculateChecksum());
   ASSERT_NE(nullptr, full.GetDaemonState(1).GetObjectPointer());
   EXPECT_EQ(77u, full.GetDaemonState(1).GetObjectPointer()->what);
}

TEST(KalvexConfig, ReadsOlderAndPlainForms)
{
   KalvexModule first = Module("M", 0x701, 0), second = Module("M", 0x701, 2);
   Message tables;
   ASSERT_EQ(B_NO_ERROR, tables.AddMessage("gc_mod", GetDBObjectArchive(first)));
   ASSERT_EQ(B_NO_ERROR, tables.AddMessage("gc_mod", GetDBObjectArchive(second)));
   ASSERT_EQ(B_NO_ERROR, tables.AddMessage("gc_mod", GetMessageFromPool(0x12345)));  // not a module: skipped
   Message archive(VEXA_DBOBJECT_TYPE_KALVEX_CONFIG);
   ASSERT_EQ(B_NO_ERROR, archive.AddMessage("gc_sm", GetMessageFromPool(tables)));    // not compressed
   ASSERT_EQ(B_NO_ERROR, archive.AddBool("gc_p", true));
   ASSERT_EQ(B_NO_ERROR, archive.AddString("gc_ce", "a"));
   ASSERT_EQ(B_NO_ERROR, archive.AddString("gc_ce", "b"));
   ASSERT_EQ(B_NO_ERROR, archive.AddMessage("gc_cp", GetMessageFromPool(5)));

   KalvexConfig c;
   ASSERT_EQ(B_NO_ERROR, c.SetFromArchiveEx(archive, true));
   ASSERT_EQ(1u, c.GetModules().GetNumItems());
   EXPECT_EQ(2, c.GetModules().Get("M")->GetUnitID());
   ASSERT_EQ(3u, c.GetConfigErrors().GetNumItems());
   EXPECT_STREQ("This config has at least one problem.", c.GetConfigErrors()[0].Cstr());
   ASSERT_NE(nullptr, c.GetDaemonState(0).GetObjectPointer());
   EXPECT_EQ(5u, c.GetDaemonState(0).GetObjectPointer()->what);

   ASSERT_EQ(B_NO_ERROR, archive.AddMessage("gc_sr0", GetMessageFromPool(6)));
   ASSERT_EQ(B_NO_ERROR, c.SetFromArchiveEx(archive, true));
   EXPECT_EQ(6u, c.GetDaemonState(0).GetObjectPointer()->what);

   Message bare(VEXA_DBOBJECT_TYPE_KALVEX_CONFIG);
   ASSERT_EQ(B_NO_ERROR, c.SetFromArchive(bare));
   EXPECT_EQ(0u, c.GetModules().GetNumItems());
   EXPECT_EQ(nullptr, c.GetDaemonState(0).GetObjectPointer());
}

TEST(KalvexConfig, ChecksumFollowsContent)
{
   KalvexConfig a, b;
   (void) a.GetConfigErrors().AddTail("x");
   (void) a.GetConfigErrors().AddTail("y");
   (void) b.GetConfigErrors().AddTail("y");
   (void) b.GetConfigErrors().AddTail("x");
   EXPECT_NE(a.CalculateChecksum(), b.CalculateChecksum());

   KalvexConfig m1, m2;
   (void) m1.PutModule(Module("One", 0x701));
   (void) m2.PutModule(Module("Two", 0x701));
   EXPECT_TRUE(m1.IsEqualTo(m2));
   EXPECT_NE(m1.CalculateChecksum(), m2.CalculateChecksum());
}

TEST(KalvexConfig, ModuleLookups)
{
   KalvexConfig c;
   (void) c.PutModule(Module("P1", 0x701, 3, 10));
   (void) c.PutModule(Module("P2", 0x701, 1, 11));
   (void) c.PutModule(Module("P3", 0x701, 3));
   (void) c.PutModule(Module("P4", 0x701, -1));
   (void) c.PutModule(Module("Mod", 0x20202, -1, 12));
   (void) c.PutExternalModule(Module("Far.Mod", 0x20202, -1, 40));

   EXPECT_STREQ("P2", c.GetModuleByTXVLanID(11)->GetName().Cstr());
   EXPECT_EQ(nullptr, c.GetModuleByTXVLanID(99));
   EXPECT_STREQ("P1", c.GetModuleByTypeAndUnitID(0x701, 3)->GetName().Cstr());
   EXPECT_STREQ("Far.Mod", c.GetModuleBySystemNameAndModuleName("Far", "Mod")->GetName().Cstr());
   EXPECT_STREQ("Mod", c.GetModuleBySystemNameAndModuleName("", "Mod")->GetName().Cstr());

   const Queue<int32> units = c.GetAllUnitIDsOfType(7);
   ASSERT_EQ(2u, units.GetNumItems());
   EXPECT_EQ(1, units[0]);
   EXPECT_EQ(3, units[1]);
   EXPECT_EQ(4u, c.GetNumVodoBasedModules());

   const String prefix = GetAVBChannelPathPrefix();
   const struct {const char * channel; const char * module;} cases[] = {
      {"Other.Mod.Input-1", nullptr}, {"Mod.Input-1", "Mod"}, {"Input-1", "P1"}, {"", "P1"},
      {nullptr, "Mod"}, {"x.y.Here.Mod.Input-1", nullptr},
   };
   for (const auto & k : cases)
   {
      const String channel = k.channel ? String(k.channel) : (prefix + ".Here.Mod.Input-1");
      const KalvexModule * m = c.GetModuleForIOPoint(IOPoint(1, 0, channel.Cstr()), "Here", "P1");
      if (k.module) {ASSERT_NE(nullptr, m) << channel.Cstr(); EXPECT_STREQ(k.module, m->GetName().Cstr());}
      else EXPECT_EQ(nullptr, m) << channel.Cstr();
   }
}

TEST(KalvexConfig, ProcessorCount)
{
   KalvexConfig c;
   EXPECT_EQ(0u, c.CalculateMinimumRequiredProcessorCount(nullptr, nullptr));
   for (int32 i = 0; i < 73; i++) (void) c.PutIOPoint(IOPoint(1, i * 16, "M.Input-1", 0));
   (void) c.PutIOPoint(IOPoint(2, 0, "M.Output-1"));  // no processor: counts for nothing
   Queue<String> why;
   const uint32 one = 1;
   EXPECT_EQ(2u, c.CalculateMinimumRequiredProcessorCount(&one, &why));
   ASSERT_EQ(1u, why.GetNumItems());
   EXPECT_STREQ("Because 73 Input I/O Points were specified, 2 active Processors are required for this system, but only 1 is configured!", why[0].Cstr());
   EXPECT_EQ(2u, c.CalculateMinimumRequiredProcessorCount(&one, nullptr));

   KalvexConfig aux;
   aux.SetNumBuses(70);
   for (int32 i = 0; i < 10; i++) (void) aux.PutIOPoint(IOPoint(3, i * 16, "M.Output-1", 0));
   const uint32 zero = 0;
   Queue<String> auxWhy;
   EXPECT_EQ(2u, aux.CalculateMinimumRequiredProcessorCount(&zero, &auxWhy));
   ASSERT_EQ(2u, auxWhy.GetNumItems());
   EXPECT_GE(auxWhy[0].IndexOf("10 Output/Aux I/O Points were specified, 1 active Processors is required"), 0);
   EXPECT_GE(auxWhy[1].IndexOf("80 Bus/Aux I/O Points were specified, 2 active Processors are required for this system, but only 0 are configured!"), 0);

   KalvexConfig listen;
   for (int32 i = 0; i < 577; i++) (void) listen.PutIOPoint(IOPoint(4, i, "M.Output-1", 0));
   EXPECT_EQ(2u, listen.CalculateMinimumRequiredProcessorCount(nullptr, nullptr));
}

TEST(KalvexConfig, IPv4Settings)
{
   const IPv4Settings s("10.0.0.20, 255.255.255.0, 10.0.0.1");
   EXPECT_STREQ("10.0.0.20, 255.255.255.0, 10.0.0.1", s.ToString().Cstr());
   EXPECT_TRUE(IPv4Settings("use dhcp").IsDHCP());
   EXPECT_STREQ("DHCP", IPv4Settings("dhcp").ToString().Cstr());
   EXPECT_STREQ("10.0.0.5", IPv4Settings("10.0.0.5").ToString().Cstr());
   EXPECT_STREQ("10.0.0.5, , 10.0.0.1", IPv4Settings("10.0.0.5,,10.0.0.1").ToString().Cstr());
   EXPECT_STREQ("10.0.0.5, 255.0.0.0", IPv4Settings("10.0.0.5; 255.0.0.0").ToString().Cstr());
   // Octets of 255 are kept as typed: a gateway in 192.168.255.0/24 is an ordinary address.
   EXPECT_STREQ("192.168.255.7, 255.255.0.0, 192.168.255.1", IPv4Settings("192.168.255.7 255.255.0.0 192.168.255.1").ToString().Cstr());
   EXPECT_TRUE(IPv4Settings("").ToString().IsEmpty());
   EXPECT_EQ(IPv4Settings(), IPv4Settings("bogus"));

   KalvexConfig c;
   (void) c.PutModule(Module("B", 0x701));
   (void) c.PutModule(Module("A", 0x701));
   (void) c.PutModule(Module("C", 0x901));
   (void) c.PutModule(Module("io", 0x20202));
   const struct {const char * module; const char * system; const char * expected;} cases[] = {
      {"A", "10.0.0.20, 255.255.255.0, 10.0.0.1", "10.0.0.21, 255.255.255.0, 10.0.0.1"},
      {"B", "10.0.0.20, 255.255.255.0, 10.0.0.1", "10.0.0.22, 255.255.255.0, 10.0.0.1"},
      {"C", "10.0.0.20, 255.255.255.0, 10.0.0.1", "10.0.0.23, 255.255.255.0, 10.0.0.1"},
      {"io", "10.0.0.20, 255.255.255.0, 10.0.0.1", ""},
      {"nope", "10.0.0.20, 255.255.255.0, 10.0.0.1", ""},
      {"A", "dhcp", ""},
      // Never the gateway, the network or broadcast address, or the system's own address.
      {"A", "10.0.0.20, 255.255.255.0, 10.0.0.21", "10.0.0.22, 255.255.255.0, 10.0.0.21"},
      {"B", "10.0.0.253, 255.255.255.0, 10.0.0.1", "10.0.0.2, 255.255.255.0, 10.0.0.1"},
      {"C", "10.0.0.252, 255.255.255.0", "10.0.0.1, 255.255.255.0"},
      // Stays inside a small subnet, and runs out rather than leave it.
      {"C", "10.0.0.5, 255.255.255.248, 10.0.0.1", "10.0.0.3, 255.255.255.248, 10.0.0.1"},
      {"C", "10.0.0.5, 255.255.255.252", ""},
   };
   for (const auto & k : cases) EXPECT_STREQ(k.expected, c.GetIPv4SettingsForModule(k.module, k.system).ToString().Cstr()) << k.module << " " << k.system;
}

TEST(KalvexConfig, VLANReceiverSizes)
{
   KalvexConfig c;
   (void) c.PutModule(Module("S1", 0x20202, -1, 10));
   (void) c.PutModule(Module("S2", 0x20202, -1, 11));
   (void) c.PutModule(Module("S3", 0x20202, -1, 12));
   for (int32 i = 0; i < 10; i++) (void) c.PutIOPoint(IOPoint(1, i * 16, String("S1.Input-%1").Arg(i + 1).Cstr()));
   (void) c.PutIOPoint(IOPoint(1, 10 * 16 + 1, "S1.Input-11"));  // a sub-channel is no main channel
   for (int32 i = 0; i < 24; i++) (void) c.PutIOPoint(IOPoint(1, (20 + i) * 16, "S2.Input-1"));
   EXPECT_EQ(16u, c.GetVLANReceiverSizeForRXVLanID(10, nullptr));
   EXPECT_EQ(24u, c.GetVLANReceiverSizeForRXVLanID(11, nullptr));
   EXPECT_EQ(0u, c.GetVLANReceiverSizeForRXVLanID(12, nullptr));

   Queue<int32> list;
   (void) list.AddTail(10);
   (void) list.AddTail(11);
   (void) list.AddTail(12);
   EXPECT_EQ(32u, c.GetVLANReceiverSizeForRXVLanID(12, &list));   // (72 - 40) / 1 + 4, down to 32
   Queue<int32> empty;
   EXPECT_EQ(0u, c.GetVLANReceiverSizeForRXVLanID(12, &empty));
   Queue<int32> busy;                                               // no idle VLAN to share with
   (void) busy.AddTail(10);
   EXPECT_EQ(0u, c.GetVLANReceiverSizeForRXVLanID(12, &busy));
}

TEST(KalvexConfig, ErrorText)
{
   KalvexConfig c;
   EXPECT_TRUE(c.GetConfigErrorText(8, true).IsEmpty());
   (void) c.GetConfigErrors().AddTail("one");
   (void) c.GetConfigErrors().AddTail("two");
   EXPECT_STREQ("\none\ntwo", c.GetConfigErrorText(2, false).Cstr());
   (void) c.GetConfigErrors().AddTail("three");
   EXPECT_STREQ("\none\ntwo\n[and 1 other error; save a Status Report to see the full list]", c.GetConfigErrorText(2, false).Cstr());
   EXPECT_STREQ("\n\none\n\n[and 2 other errors; save a Status Report to see the full list]", c.GetConfigErrorText(1, true).Cstr());
}

// Each case builds a configuration that is fine but for one fault and lists
// every message validation must give, in order.
TEST(KalvexConfig, ValidationMessagesInOrder)
{
   // Two inputs and one output on a processor, the fault-free base of every case.
   auto base = [](KalvexConfig & c) {
      (void) c.PutModule(Module("P", 0x701, 0, 10, 0x0000));
      (void) c.PutModule(Module("io", 0x30202, -1, 20, 0x0001));
      (void) c.PutIOPoint(IOPoint(1, 0, "io.Input-1", 0x0000));
      (void) c.PutIOPoint(IOPoint(2, 0, "io.Output-1", 0x0000));
   };

   struct Case {const char * what; std::function<void(KalvexConfig &)> build; std::vector<const char *> messages;};
   const std::vector<Case> cases = {
      {"fault-free", base, {}},
      {"empty", [](KalvexConfig &) {}, {"No Input I/O Points are configured!", "No Output I/O Points are configured!"}},
      {"playback unit missing", [&](KalvexConfig & c) {base(c); (void) c.PutModule(Module("T", 0x901, -1, 30, 0x0002, {30}));},
         {"The KTL named T doesn't have its Unit ID set!", "The Unit ID of the KTL module named T has not been set!"}},
      {"playback RX mismatch", [&](KalvexConfig & c) {base(c);
         (void) c.PutModule(Module("T1", 0x901, 0, 30, 0x0002, {10, 11}));
         (void) c.PutModule(Module("T2", 0x901, 0, 31, 0x0003, {11, 10}));},
         {"The RX VLAN IDs of the Tapeloft modules assigned to unit TLRX-1 do not match!", "The RX VLAN IDs of the Tapeloft modules assigned to unit TLRX-1 do not match!"}},
      {"playback RX match", [&](KalvexConfig & c) {base(c);
         (void) c.PutModule(Module("T1", 0x901, 0, 30, 0x0002, {10, 11}));
         (void) c.PutModule(Module("T2", 0x901, 0, 31, 0x0003, {10, 11}));}, {}},
      {"VLANs and ports", [&](KalvexConfig & c) {base(c);
         (void) c.PutModule(Module("a", 0x20202, -1, 1, 0x0005));
         (void) c.PutModule(Module("b", 0x20202, -1, 256));
         (void) c.PutModule(Module("c", 0x20202, -1, 20, 0x0001));
         (void) c.PutModule(Module("d", 0x20202, -1, 20, 0x0006));
         (void) c.PutModule(Module("mx", 0x1000801, 0));},
         {"The TX VLAN of the KIN-24 module named a is not set to a valid VLAN ID!",
          "The TX VLAN of the KIN-24 module named b is not set to a valid VLAN ID!",
          "The Lattix Port of the KIN-24 module named b is not set to a valid location!",
          "VLAN #20 is being transmitted to by more than one Kalvex module!",
          "Lattix Ethernet Port Location a2 is being used by more than one Kalvex module!"}},
      {"KGP and KAX without RX VLAN", [&](KalvexConfig & c) {base(c);
         (void) c.PutModule(Module("g", 0x6, 0, 40, 0x0007, {300}));
         (void) c.PutModule(Module("x", 0xA01, 0, 41, 0x0008));},
         {"The KGP Module named g doesn't have an RX VLAN assigned!", "The KAX Module named x doesn't have an RX VLAN assigned!"}},
      {"external modules", [&](KalvexConfig & c) {base(c);
         (void) c.PutExternalModule(Module("Far.A", 0x20202, -1, -1));
         (void) c.PutExternalModule(Module("Far.B", 0x30303, -1, 50, 0xFFFF, {1}));
         (void) c.PutIOPoint(IOPoint(1, 16, "Far.A.Input-1", 0x0000));
         (void) c.PutIOPoint(IOPoint(2, 16, "Far.B.Output-1", 0x0000));},
         {"The TX VLAN of the external KIN-24 module named Far.A is not set to a valid VLAN ID, even though 1 Input I/O Points are associated with it!",
          "The RX VLAN of the external KOUT-24 module named Far.B is not set to a valid VLAN ID, even though 1 Output I/O Points are associated with it!"}},
      {"points", [&](KalvexConfig & c) {base(c);
         (void) c.PutIOPoint(IOPoint(2, 16, "io.Input-2", 0x0000));
         (void) c.PutIOPoint(IOPoint(3, 16, "ghost.Output-1", 0x0000, 2));
         (void) c.PutIOPoint(IOPoint(3, 32, ""));},  // unassigned: no message
         {"I/O Location [io.Input-2] specifies an Input channel, but the I/O Point's I/O Type is Output!",
          "I/O Point Location [ghost.Output-1] specifies a Module [ghost] that is not present in the Config!"}},
      {"listen and roles", [&](KalvexConfig & c) {base(c);
         for (int32 i = 0; i < 5; i++) (void) c.PutIOPoint(IOPoint(4, i * 16, "io.Output-1"));
         for (int32 i = 1; i < 73; i++) (void) c.PutIOPoint(IOPoint(1, i * 16, "io.Input-1", 0x0000));},
         {"5 PAFLs are configured, but no more than 4 are allowed at one time!",
          "There are more than 72 Input I/O Points associated with Processing Role #0.",
          "Because 73 Input I/O Points were specified, 2 active Processors are required for this system, but only 1 is configured!",
          "This config requires a Zoru Dirodo module, but no Zoru Dirodo module has been specified!",
          "There was an error creating a Processing Map based on the Mixer Configuration."}},
      {"processor with nine sources", [&](KalvexConfig & c) {base(c);
         for (int32 i = 0; i < 8; i++)
         {
            const String name = String("in%1").Arg(i);
            (void) c.PutModule(Module(name.Cstr(), 0x20202, -1, 30 + i, (uint16) (0x0010 + i)));
            (void) c.PutIOPoint(IOPoint(1, (i + 1) * 16, String("%1.Input-1").Arg(name).Cstr(), 0x0000));
         }},
         {"There was an error creating a Processing Map based on the Mixer Configuration."}},
      {"matrix too small", [&](KalvexConfig & c) {base(c);
         c.SetNumBuses(100);
         (void) c.PutModule(Module("P2", 0x701, 1, 11, 0x0009));
         (void) c.PutModule(Module("mx4", 0x2000801, 0));
         (void) c.PutModule(Module("mx2", 0x1000801, 1));
         for (int32 i = 0; i < 50; i++) (void) c.PutIOPoint(IOPoint(3, i * 16, "io.Output-2", 0x0100));},
         {"Because 150 Bus/Aux I/O Points were specified, 3 active Processors are required for this system, but only 2 are configured!",
          "This config specifies 100 buses and 50 aux sends, which would require more matrix mixing than a KMX-2 can provide.  "
          "You will need to reduce the number of buses and/or aux sends so that together they number no more than 144."}},
   };
   for (const Case & k : cases)
   {
      KalvexConfig c;
      k.build(c);
      c.GenerateInternalConfigurationErrors();
      const Queue<String> & got = c.GetConfigErrors();
      EXPECT_EQ(k.messages.size(), got.GetNumItems()) << k.what << ":" << c.GetConfigErrorText(100, false).Cstr();
      for (uint32 i = 0; (i < got.GetNumItems())&&(i < k.messages.size()); i++) EXPECT_STREQ(k.messages[i], got[i].Cstr()) << k.what;
   }
}

static String NamesText(const KalvexConfig::TapeloftNamesTable & t)
{
   String s;
   for (HashtableIterator<int32, Hashtable<String, Void> > u(t); u.HasData(); u++)
   {
      s += String("%1:").Arg(u.GetKey());
      for (HashtableIterator<String, Void> n(u.GetValue()); n.HasData(); n++) s += n.GetKey() + ",";
      s += " ";
   }
   return s;
}

TEST(KalvexConfig, TapeloftPrimariesAndBackups)
{
   KalvexConfig c;
   (void) c.PutModule(Module("T0a", 0x901, 0));
   (void) c.PutModule(Module("T0b", 0x901, 0));   // same unit, no points: backup
   (void) c.PutModule(Module("T3", 0x901, 3));    // no primary in unit 3: neither
   (void) c.PutModule(Module("Tn", 0x901, -1));   // no unit: neither
   (void) c.PutModule(Module("T5", 0x901, 5));
   (void) c.PutIOPoint(IOPoint(1, 0, "T0a.Input-1", 0x0000));
   (void) c.PutIOPoint(IOPoint(1, 16, "T0a.Input-2", 0x0000));
   (void) c.PutIOPoint(IOPoint(1, 32, "T3.Input-1"));           // no processor
   (void) c.PutIOPoint(IOPoint(1, 48, "Other.T5.Input-1", 0x0000));  // another system's module
   (void) c.PutIOPoint(IOPoint(2, 0, "T5.Output-1", 0x0000));   // not an input
   (void) c.PutIOPoint(IOPoint(1, 64, "Tn.Input-1", 0x0000));

   KalvexConfig::TapeloftNamesTable primaries, backups, both;
   ASSERT_EQ(B_NO_ERROR, c.GetTapeloftNamesByUnitID(&primaries, &backups));
   EXPECT_STREQ("0:T0a, ", NamesText(primaries).Cstr());
   EXPECT_STREQ("0:T0b, ", NamesText(backups).Cstr());
   ASSERT_EQ(B_NO_ERROR, c.GetTapeloftNamesByUnitID(&both, &both));
   EXPECT_STREQ("0:T0a,T0b, ", NamesText(both).Cstr());
   ASSERT_EQ(B_NO_ERROR, c.GetTapeloftNamesByUnitID(nullptr, nullptr));
}
