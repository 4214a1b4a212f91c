#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/db/config/KalvexProcessingMap.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/support/ModuleIdentity.h"

#include "KalvexRackFixtures.h"

using namespace tessel;
using namespace vexa;

namespace {

const int16 INPUT = (int16) 0x800A, AUX = (int16) 0x800C, BUS = (int16) 0x800E, TAPELOFT = (int16) 0x8014;

// A point of logical channel (channel) (1-based) on (processor) (1-based, 0 for none).
KalvexIOPoint IOPoint(uint32 type, int32 channel, const String & location, int32 processor = 1, uint8 side = 0)
{
   KalvexIOPoint p;
   p.SetIOType(type);
   p.SetLogicalIndex((channel - 1) * 16);
   p.SetChannel(location);
   p.SetProcessingLocation((processor > 0) ? (uint16) ((processor - 1) << 8) : (uint16) 0xFFFF);
   p.SetSide(side);
   return p;
}

String Channel(const char * module, const char * category, int32 n) {return String("%1.%2-%3").Arg(module).Arg(category).Arg(n);}

const ProcessingLocation * Loc(const KalvexProcessingMap & m, int16 cat, int16 index) {return m.GetChannelLocations().Get(CategoryAndIndex(cat, index));}

} // anonymous namespace

TEST(KalvexProcessingMap, InputBlocksAndReceivers)
{
   KalvexConfig c;
   (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
   (void) c.PutModule(MakeRackModule("A", 0x20202, -1, 10));
   (void) c.PutModule(MakeRackModule("B", 0x20202, -1, 11));
   int32 n = 1;
   for (int32 i = 1; i <= 8; i++) (void) c.PutIOPoint(IOPoint(1, n++, Channel("B", "Input", i)));
   for (int32 i = 1; i <= 12; i++) (void) c.PutIOPoint(IOPoint(1, n++, Channel("A", "Input", i)));

   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(c, true));
   // A sorts before B: its 12 channels take slots 0-11, B's block starts at 16.
   EXPECT_EQ(0, Loc(map, INPUT, 8)->index);
   EXPECT_EQ(11, Loc(map, INPUT, 19)->index);
   EXPECT_EQ(16, Loc(map, INPUT, 0)->index);
   EXPECT_EQ(23, Loc(map, INPUT, 7)->index);
   EXPECT_EQ(0, Loc(map, INPUT, 7)->role);
   EXPECT_STREQ("2,  10,0,16,  11,16,8", VLanReceiverSettingsToString(map.GetKCUVLanReceivers().Get(0), false, nullptr).Cstr());
   EXPECT_STREQ("2,  266,0,16,  267,16,8", VLanReceiverSettingsToString(map.GetKCUVLanReceivers().Get(0), true, nullptr).Cstr());
   EXPECT_STREQ("0", VLanReceiverSettingsToString(nullptr, false, nullptr).Cstr());
   // Neither module gets audio from the processor: each gets the default receiver of processor 0.
   EXPECT_STREQ("1,  20,0,1", VLanReceiverSettingsToString(map.GetIOModuleVLanReceivers().Get("A"), false, nullptr).Cstr());
   EXPECT_TRUE(map.ShouldModuleUseFailoverVLans("A", c, 0, nullptr));
   EXPECT_TRUE(map.ShouldModuleUseFailoverVLans("P", c, 0, nullptr));
   EXPECT_FALSE(map.ShouldModuleUseFailoverVLans("A", c, -1, nullptr));
   EXPECT_FALSE(map.DoesKCUTXVLanSendToIOModule(20, "nobody"));
}

// Problems that would make processors share slots or channels land elsewhere
// fail a strict build; a lenient build places channels one after another.
TEST(KalvexProcessingMap, StrictFailuresAndLenientFallback)
{
   struct Case {const char * what; std::function<void(KalvexConfig &)> build; bool strictOK;};
   const std::vector<Case> cases = {
      {"no processor", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("A", 0x20202, -1, 10));
         (void) c.PutIOPoint(IOPoint(1, 1, "A.Input-1"));}, false},
      {"standby processor only", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("P", 0x701, 4, 20));
         (void) c.PutModule(MakeRackModule("A", 0x20202, -1, 10));
         (void) c.PutIOPoint(IOPoint(1, 1, "A.Input-1"));}, false},
      {"name without category", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
         (void) c.PutIOPoint(IOPoint(1, 1, "A"));}, false},
      {"nine source modules", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
         for (int32 i = 0; i < 9; i++)
         {
            const String name = String("M%1").Arg(i);
            (void) c.PutModule(MakeRackModule(name.Cstr(), 0x20202, -1, 30 + i));
            (void) c.PutIOPoint(IOPoint(1, i + 1, Channel(name.Cstr(), "Input", 1)));
         }}, false},
      {"eight source modules", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
         for (int32 i = 0; i < 8; i++)
         {
            const String name = String("M%1").Arg(i);
            (void) c.PutModule(MakeRackModule(name.Cstr(), 0x20202, -1, 30 + i));
            (void) c.PutIOPoint(IOPoint(1, i + 1, Channel(name.Cstr(), "Input", 1)));
         }}, true},
      {"80 input slots", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
         (void) c.PutModule(MakeRackModule("T", 0x901, 0, 10));
         (void) c.PutModule(MakeRackModule("A", 0x20202, -1, 11));
         for (int32 i = 1; i <= 72; i++) (void) c.PutIOPoint(IOPoint(1, i, Channel("T", "Input", i)));
         (void) c.PutIOPoint(IOPoint(1, 73, "A.Input-1"));}, false},
      {"80 output slots", [](KalvexConfig & c) {
         (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
         for (int32 i = 0; i < 10; i++)
         {
            const String name = String("O%1").Arg(i);
            (void) c.PutModule(MakeRackModule(name.Cstr(), 0x30303, -1, 30 + i));
            (void) c.PutIOPoint(IOPoint(2, i + 1, Channel(name.Cstr(), "Output", 1)));
         }}, false},
   };
   for (const Case & k : cases)
   {
      KalvexConfig c;
      k.build(c);
      KalvexProcessingMap map;
      EXPECT_EQ(k.strictOK, map.SetFromConfig(c, true).IsOK()) << k.what;
      EXPECT_EQ(B_NO_ERROR, map.SetFromConfig(c, false)) << k.what;
   }
}

TEST(KalvexProcessingMap, LenientRolesAndStrictAxisPlaceholders)
{
   KalvexConfig c;
   for (int32 i = 1; i <= 100; i++) (void) c.PutIOPoint(IOPoint(1, i, "nowhere", 0));
   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(c, false));
   EXPECT_EQ(0, Loc(map, INPUT, 71)->role);
   EXPECT_EQ(71, Loc(map, INPUT, 71)->index);
   EXPECT_EQ(1, Loc(map, INPUT, 99)->role);
   EXPECT_EQ(27, Loc(map, INPUT, 99)->index);
   EXPECT_EQ(100u, map.GetInternalMatrixAxes().Get(INPUT)->GetNumItems());

   KalvexConfig two;
   (void) two.PutModule(MakeRackModule("P2", 0x701, 1, 21));
   (void) two.PutModule(MakeRackModule("A", 0x20202, -1, 10));
   (void) two.PutIOPoint(IOPoint(1, 1, "A.Input-3", 2));
   (void) two.PutIOPoint(IOPoint(1, 2, "A.Input-1", 2));
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(two, true));
   const Queue<CategoryAndIndex> & axis = *map.GetInternalMatrixAxes().Get(INPUT);
   ASSERT_EQ(74u, axis.GetNumItems());
   EXPECT_FALSE(axis[71].IsChannel());
   EXPECT_EQ(CategoryAndIndex(INPUT, 1), axis[72]);  // channel 1 of A first
   EXPECT_EQ(1, Loc(map, INPUT, 0)->role);
   EXPECT_EQ(2, Loc(map, INPUT, 0)->index);
   Queue<CategoryAndIndex> onRole1, unplaced;
   ASSERT_EQ(B_NO_ERROR, map.GetOrbelIndicesForCategory({1, 0}, INPUT, onRole1));
   EXPECT_EQ(2u, onRole1.GetNumItems());
   ASSERT_EQ(B_NO_ERROR, map.GetOrbelIndicesForCategory({-1, -1}, INPUT, unplaced));
   EXPECT_EQ(72u, unplaced.GetNumItems());

   map.Reset();
   EXPECT_EQ(0u, map.GetChannelLocations().GetNumItems());
   EXPECT_EQ(0u, map.GetKCUVLanReceivers().GetNumItems());
}

TEST(KalvexProcessingMap, IOModuleReceivers)
{
   KalvexProcessingMap map;
   map.AddIOModuleReceiverRecord("io", 20, 5, 0, "p1");
   map.AddIOModuleReceiverRecord("io", 20, 3, 0, "p2");
   map.AddIOModuleReceiverRecord("io", 20, 9, 1, "p9");
   map.AddIOModuleReceiverRecord("io", 21, 0, 1, "other");   // another processor's VLAN: refused
   map.AddIOModuleReceiverRecord("io", 20, 0, 3, "p25");     // beyond the third card: refused
   EXPECT_STREQ("2,  20,3,2,  20,9,1", VLanReceiverSettingsToString(map.GetIOModuleVLanReceivers().Get("io"), false, nullptr).Cstr());
   for (int32 i = 0; i < 10; i++) map.AddIOModuleReceiverRecord("full", 20, i, 2, "x");
   EXPECT_STREQ("3,  0,0,0,  0,0,0,  20,0,8", VLanReceiverSettingsToString(map.GetIOModuleVLanReceivers().Get("full"), false, nullptr).Cstr());
   EXPECT_TRUE(map.DoesKCUTXVLanSendToIOModule(20, "io"));
   EXPECT_FALSE(map.DoesKCUTXVLanSendToIOModule(21, "io"));

   EXPECT_EQ(B_ERROR, map.AddLonelyIOReceiverIfNecessary(MakeRackModule("lone", 0x6), 1));
   ASSERT_EQ(B_NO_ERROR, map.AddLonelyIOReceiverIfNecessary(MakeRackModule("lone", 0x6), 30));
   ASSERT_EQ(B_NO_ERROR, map.AddLonelyIOReceiverIfNecessary(MakeRackModule("lone", 0x6), 31));
   EXPECT_STREQ("1,  30,0,0", VLanReceiverSettingsToString(map.GetIOModuleVLanReceivers().Get("lone"), false, nullptr).Cstr());
   const bool flags[] = {false, true};
   Queue<VLanReceiverSettings> q;
   (void) q.AddTail(VLanReceiverSettings(10, 0, 8));
   (void) q.AddTail(VLanReceiverSettings(11, 8, 8));
   Hashtable<uint32, uint32> remap;
   (void) remap.Put(10, 40);
   EXPECT_STREQ("2,  40,0,8,  267,8,8", VLanReceiverSettingsToString(&q, flags, &remap).Cstr());
}

TEST(KalvexProcessingMap, CommunicationsOnlyLinksAndUnitInputs)
{
   SetLocalSystemName("Here");
   KalvexConfig c;
   (void) c.PutModule(MakeRackModule("P1", 0x701, 0, 20));
   (void) c.PutModule(MakeRackModule("P2", 0x701, 1, 21));
   (void) c.PutModule(MakeRackModule("gp", 0x6, 0, 40, {21}));     // listens only: joined to processor 2
   (void) c.PutModule(MakeRackModule("deaf", 0x6, 1, 41, {99}));   // nobody sends on 99
   (void) c.PutModule(MakeRackModule("A", 0x20202, -1, 10));
   (void) c.PutModule(MakeRackModule("B", 0x20202, -1, 12));
   (void) c.PutModule(MakeRackModule("T", 0x901, 0, 50, {10, 12}));
   for (int32 i = 1; i <= 5; i++) (void) c.PutIOPoint(IOPoint(1, i, Channel("A", "Input", i)));
   for (int32 i = 1; i <= 9; i++) (void) c.PutIOPoint(IOPoint(1, 10 + i, Channel("B", "Input", i)));
   KalvexIOPoint sub = IOPoint(1, 30, "A.Input-7");
   sub.SetLogicalIndex(sub.GetLogicalIndex() + 1);           // a sub-channel never reaches a unit
   (void) c.PutIOPoint(sub);

   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(c, false));  // the sub-channel has no slot of its own: lenient
   EXPECT_STREQ("1,  40,0,0", VLanReceiverSettingsToString(map.GetKCUVLanReceivers().Get(1), false, nullptr).Cstr());  // a listen-only receiver
   EXPECT_STREQ("1,  21,0,0", VLanReceiverSettingsToString(map.GetIOModuleVLanReceivers().Get("gp"), false, nullptr).Cstr());

   const Hashtable<int16, int16> * unit = map.GetRXUnitInputs().Get((((uint32) (uint16) TAPELOFT) << 16) | 0);
   ASSERT_NE(nullptr, unit);
   String slots;
   for (HashtableIterator<int16, int16> iter(*unit); iter.HasData(); iter++) slots += String("%1>%2 ").Arg(iter.GetKey()).Arg(iter.GetValue());
   EXPECT_STREQ("0>0 1>1 2>2 3>3 4>4 8>10 9>11 10>12 11>13 12>14 13>15 14>16 15>17 16>18 ", slots.Cstr());
}

TEST(KalvexProcessingMap, AuxBusCounterparts)
{
   SetLocalSystemName("Here");
   KalvexConfig c;
   c.SetNumBuses(8);
   (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
   (void) c.PutModule(MakeRackModule("O", 0x30303, -1, 10));
   for (int32 i = 1; i <= 4; i++) (void) c.PutIOPoint(IOPoint(3, i, Channel("O", "Output", i)));
   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(c, true));
   // Buses 0-7 are outputs, 8-11 carry the aux sends.
   EXPECT_EQ(CategoryAndIndex(BUS, 8), Loc(map, AUX, 0)->counterpart);
   EXPECT_EQ(CategoryAndIndex(AUX, 3), Loc(map, BUS, 11)->counterpart);
   EXPECT_FALSE(Loc(map, BUS, 7)->counterpart.IsChannel());
   EXPECT_STREQ("1,  20,0,4", VLanReceiverSettingsToString(map.GetIOModuleVLanReceivers().Get("O"), false, nullptr).Cstr());
}

// The printed map of a small reference rack, exact.
TEST(KalvexProcessingMap, PrintedReferenceMap)
{
   SetLocalSystemName("Here");
   KalvexConfig c;
   c.SetNumBuses(2);
   (void) c.PutModule(MakeRackModule("P", 0x701, 0, 20));
   (void) c.PutModule(MakeRackModule("IO", 0x30202, -1, 10));
   (void) c.PutModule(MakeRackModule("T", 0x901, 0, 30, {10}));
   (void) c.PutIOPoint(IOPoint(1, 1, "IO.Input-2"));
   (void) c.PutIOPoint(IOPoint(1, 2, "IO.Input-1"));
   (void) c.PutIOPoint(IOPoint(2, 1, "IO.Output-1"));
   (void) c.PutIOPoint(IOPoint(3, 1, "IO.Output-2", 1, 1));
   KalvexProcessingMap map;
   ASSERT_EQ(B_NO_ERROR, map.SetFromConfig(c, true));
   const KalvexAddressProtocolTranslator words;
   const IAddressProtocolTranslator * before = ControlPointAddress::_defaultTranslator;
   ControlPointAddress::_defaultTranslator = &words;  // as the programs install it
   const String text = map.GetPrintText();
   ControlPointAddress::_defaultTranslator = before;
   // Input 1 sits on channel 2 of the module, so it takes slot 1; the aux send rides on bus 3.
   EXPECT_STREQ(
      "KalvexProcessingMap contains 7 channel locations and 3 internal matrix axes.\n"
      "\nINTERNAL MATRIX AXIS FOR Input FOLLOWS (2 items in axis):\n"
      "    #0 (role=0, index=0): Input 2\n"
      "    #1 (role=0, index=1): Input\n"
      "\nINTERNAL MATRIX AXIS FOR Output FOLLOWS (2 items in axis):\n"
      "    #0 (role=0, index=0): Output\n"
      "    #1 (role=0, index=1): Aux\n"
      "\nINTERNAL MATRIX AXIS FOR Bus FOLLOWS (3 items in axis):\n"
      "    #0 (role=0, index=0): Bus\n"
      "    #1 (role=0, index=1): Bus 2\n"
      "    #2 (role=0, index=2): Bus 3\n"
      "\nLATTIX CHANNEL LOCATIONS FOLLOW:\n"
      "   Input -> Role=0 RoleType=0 Index=1\n"
      "   Input 2 -> Role=0 RoleType=0 Index=0\n"
      "   Output -> Role=0 RoleType=0 Index=0\n"
      "   Aux -> Role=0 RoleType=0 Index=1 (counterpart: Bus 3)\n"
      "   Bus -> Role=0 RoleType=0 Index=0\n"
      "   Bus 2 -> Role=0 RoleType=0 Index=1\n"
      "   Bus 3 -> Role=0 RoleType=0 Index=2 (counterpart: Aux)\n"
      "\nVLAN RECEIVE SETTINGS FOR KCUS FOLLOW:\n"
      "   PROC-1 -> 1,  10,0,8\n"
      "\nVLAN RECEIVE SETTINGS FOR I/O MODULES FOLLOW\n"
      "   IO -> 3,  0,0,0,  0,0,0,  20,0,2\n"
      "RX UNIT INPUT LOCATIONS FOLLOW:\n"
      "   For Unit:   (Tapeloft): \n"
      "      Slot #0 -> ORBEL Input #2\n"
      "      Slot #1 -> ORBEL Input #1\n",
      text.Cstr());
}

TEST(KalvexProcessingMap, EmptyMapPrintsHeadingsOnly)
{
   KalvexProcessingMap map;
   EXPECT_STREQ("KalvexProcessingMap contains 0 channel locations and 0 internal matrix axes.\n\nLATTIX CHANNEL LOCATIONS FOLLOW:\n\nVLAN RECEIVE SETTINGS FOR KCUS FOLLOW:\n\nVLAN RECEIVE SETTINGS FOR I/O MODULES FOLLOW\nRX UNIT INPUT LOCATIONS FOLLOW:\n", map.GetPrintText().Cstr());
}
