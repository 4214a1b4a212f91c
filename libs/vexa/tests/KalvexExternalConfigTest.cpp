#include <gtest/gtest.h>

#include "vexa/db/config/KalvexConfig.h"
#include "vexa/support/ModuleIdentity.h"

#include "KalvexRackFixtures.h"

using namespace tessel;
using namespace vexa;

namespace {

const int16 INPUT = (int16) 0x800A, OUTPUT = (int16) 0x800B, AUX = (int16) 0x800C, BUS = (int16) 0x800E, INFO = (int16) 0x8004;
const int16 TAPELOFT = (int16) 0x8014, AUREX = (int16) 0x8013, ANALOG = (int16) 0x8016, CHANNEL = (int16) 0x804E, DECK = (int16) 0x802B;
const int16 PROCESSOR = (int16) 0x8012, TYPE = (int16) 0x8050, EQ = (int16) 0x8022, GPIO = (int16) 0x804B;

KalvexIOPoint IOPoint(uint32 type, int32 channel, const char * location, uint16 processing = 0x0000, uint8 side = 0)
{
   KalvexIOPoint p;
   p.SetIOType(type);
   p.SetLogicalIndex(channel * 16);
   p.SetChannel(location);
   p.SetProcessingLocation(processing);
   p.SetSide(side);
   return p;
}

// The single mapping at (key) as text ("0-31"), "-" when there is none.
String Single(const Config & c, const ControlPointAddress & key)
{
   const IndexRangeSet * s = c.GetSingleMappings().Get(key);
   return s ? s->ToString(false, false) : String("-");
}

} // anonymous namespace

TEST(KalvexExternalConfig, EmptyConfiguration)
{
   KalvexConfig kc;
   kc.SetSerialNumber(42);
   const ConfigRef ref = kc.CreateExternalConfig();
   ASSERT_NE(nullptr, ref.GetObjectPointer());
   const Config & c = *ref.GetObjectPointer();
   EXPECT_EQ(42u, c.GetSerialNumber());
   EXPECT_FALSE(c.IsProblematic());
   EXPECT_EQ(Single(c, ControlPointAddress((int16) 0x8009)), IndexRangeSet(IndexRange(0)).ToString(false, false));
   EXPECT_EQ(IndexRangeSet(IndexRange(0, 511)).ToString(false, false), Single(c, ControlPointAddress((int16) 0x8076)));
   EXPECT_TRUE(c.GetSingleMappings().Get(ControlPointAddress(BUS))->IsEmpty());
   EXPECT_NE(nullptr, c.GetDoubleMappings().Get(ControlPointAddress(BUS, EQ)));
   for (int16 absent : {(int16) 0x8024, (int16) 0x8011, (int16) 0x800D, GPIO, AUREX, TAPELOFT}) EXPECT_STREQ("-", Single(c, ControlPointAddress(absent)).Cstr()) << absent;
   EXPECT_EQ(0u, c.GetDoubleValueRangeMappings().GetNumItems());
}

TEST(KalvexExternalConfig, ChannelsBusesAuxSendsAndAnalogCards)
{
   SetLocalSystemName("Here");  // points resolve to modules of the named local system
   KalvexConfig kc;
   kc.SetNumBuses(24);
   (void) kc.GetConfigErrors().AddTail("a problem");
   (void) kc.PutModule(MakeRackModule("ana", 0x20202));
   (void) kc.PutModule(MakeRackModule("dig", 0x50505));
   (void) kc.PutModule(MakeRackModule("mix", 0x30202));
   (void) kc.PutIOPoint(IOPoint(1, 0, "ana.Input-1"));
   (void) kc.PutIOPoint(IOPoint(1, 1, "dig.Input-1"));
   (void) kc.PutIOPoint(IOPoint(2, 0, "mix.Output-1"));
   (void) kc.PutIOPoint(IOPoint(2, 1, "dig.Output-1"));
   for (int32 i = 0; i < 7; i++) (void) kc.PutIOPoint(IOPoint(3, i, "dig.Output-2", 0x0000, (i == 4) ? 2 : 1));
   (void) kc.PutIOPoint(IOPoint(3, 7, "", 0xFFFF, 1));     // unassigned: an aux send, but no [Aux] channel
   KalvexIOPoint off = IOPoint(3, 9, "dig.Output-3");
   off.ClearPermissionBit(2);                              // disabled: ignored
   (void) kc.PutIOPoint(off);

   const ConfigRef ref = kc.CreateExternalConfig();
   ASSERT_NE(nullptr, ref.GetObjectPointer());
   const Config & c = *ref.GetObjectPointer();
   EXPECT_TRUE(c.IsProblematic());
   auto range = [](int16 a, int16 b) {return IndexRangeSet(IndexRange(a, b)).ToString(false, false);};
   EXPECT_EQ(range(0, 31), Single(c, ControlPointAddress(BUS)));
   EXPECT_EQ(range(0, 23), Single(c, ControlPointAddress(BUS, OUTPUT)));
   EXPECT_EQ(range(24, 31), Single(c, ControlPointAddress(BUS, AUX)));
   EXPECT_EQ(range(0, 6), Single(c, ControlPointAddress(AUX)));
   EXPECT_EQ(range(0, 7), Single(c, ControlPointAddress(AUX, INFO)));
   EXPECT_EQ(range(0, 1), Single(c, ControlPointAddress(INPUT)));
   EXPECT_EQ(range(0, 0), Single(c, ControlPointAddress(ANALOG, INPUT)));
   EXPECT_EQ(range(0, 0), Single(c, ControlPointAddress(ANALOG, OUTPUT)));
   EXPECT_STREQ("-", Single(c, ControlPointAddress(ANALOG, AUX)).Cstr());
   EXPECT_EQ(*c.GetSingleMappings().GetFirstKey(), ControlPointAddress(ANALOG, INPUT));  // the analog sets go first

   const DoubleMappingRef * auxEQ = c.GetDoubleMappings().Get(ControlPointAddress(AUX, EQ));
   ASSERT_NE(nullptr, auxEQ);
   EXPECT_EQ(range(0, 6), auxEQ->GetObjectPointer()->GetEntries().GetFirstKey()->ToString(false, false));

   const DoubleValueRangeMappingRef * sides = c.GetDoubleValueRangeMappings().Get(ControlPointAddress(AUX, TYPE));
   ASSERT_NE(nullptr, sides);
   String text;
   for (HashtableIterator<IndexRangeSet, MessageRef> iter(sides->GetObjectPointer()->GetValueRanges()); iter.HasData(); iter++)
      text += iter.GetKey().ToString(false, false) + String("=%1 ").Arg(iter.GetValue().GetObjectPointer()->what);
   EXPECT_EQ(IndexRangeSet(IndexRange(0, 3)).ToString(false, false) + "," + IndexRangeSet(IndexRange(5, 7)).ToString(false, false) + "=1 " + range(4, 4) + "=2 ", text);
}

TEST(KalvexExternalConfig, PlaybackUnitsAndRoomAcoustics)
{
   SetLocalSystemName("Here");
   KalvexConfig kc;
   (void) kc.PutModule(MakeRackModule("P1", 0x701, 0, 10));
   (void) kc.PutModule(MakeRackModule("T0", 0x901, 0, 30, {10}));
   (void) kc.PutModule(MakeRackModule("T2", 0x901, 2, 31));
   (void) kc.PutModule(MakeRackModule("X", 0xA01, 1, 32, {10}));
   for (int32 i = 0; i < 80; i++) (void) kc.PutIOPoint(IOPoint(1, 100 + i, String("T0.Input-%1").Arg((i % 72) + 1).Cstr()));
   for (int32 i = 0; i < 10; i++) (void) kc.PutIOPoint(IOPoint(2, 50 - i, "P1.Output-1", 0x0000));
   (void) kc.PutIOPoint(IOPoint(4, 3, "P1.Output-2", 0x0000));
   (void) kc.PutIOPoint(IOPoint(2, 60, "P1.Output-1", 0x0100));  // another processing role

   const ConfigRef ref = kc.CreateExternalConfig();
   ASSERT_NE(nullptr, ref.GetObjectPointer());
   const Config & c = *ref.GetObjectPointer();
   IndexRangeSet units;
   (void) units.AddRange(IndexRange(0));
   (void) units.AddRange(IndexRange(2));
   EXPECT_EQ(units.ToString(false, false), Single(c, ControlPointAddress(TAPELOFT)));
   ASSERT_NE(nullptr, c.GetDoubleMappings().Get(ControlPointAddress(TAPELOFT, DECK)));

   const MessageRef * names = c.GetSingleValueRangeMappings().Get(ControlPointAddress(TAPELOFT, PROCESSOR, 2));
   ASSERT_NE(nullptr, names);
   String name;
   ASSERT_EQ(B_NO_ERROR, names->GetObjectPointer()->FindString("mnames", 0, name));
   EXPECT_STREQ("T2", name.Cstr());

   const DoubleValueRangeMappingRef * inputs = c.GetDoubleValueRangeMappings().Get(ControlPointAddress(TAPELOFT, INPUT, CHANNEL));
   ASSERT_NE(nullptr, inputs);
   const MessageRef * chans = inputs->GetObjectPointer()->GetValueRanges().Get(IndexRangeSet(IndexRange(0)));
   ASSERT_NE(nullptr, chans);
   EXPECT_EQ(72u, chans->GetObjectPointer()->GetNumValuesInName("chans"));
   int32 last = 0;
   ASSERT_EQ(B_NO_ERROR, chans->GetObjectPointer()->FindInt32("chans", 71, last));
   EXPECT_EQ(171, last);
   const DoubleMapping & tlChannels = *c.GetDoubleMappings().Get(ControlPointAddress(TAPELOFT, CHANNEL))->GetObjectPointer();
   EXPECT_EQ(IndexRangeSet(IndexRange(0, 71)).ToString(false, false), tlChannels.GetEntries().Get(IndexRangeSet(IndexRange(0)))->ToString(false, false));

   // VLAN 10 comes from the processor of unit 0: its role-0 outputs by key (outputs, then listen), padded to 16.
   const DoubleValueRangeMappingRef * outputs = c.GetDoubleValueRangeMappings().Get(ControlPointAddress(TAPELOFT, OUTPUT, CHANNEL));
   ASSERT_NE(nullptr, outputs);
   const Message & out = *outputs->GetObjectPointer()->GetValueRanges().Get(IndexRangeSet(IndexRange(0)))->GetObjectPointer();
   ASSERT_EQ(16u, out.GetNumValuesInName("chans"));
   const int32 expected[] = {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 3, -1, -1, -1, -1, -1};
   for (uint32 i = 0; i < 16; i++) {int32 v = 0; (void) out.FindInt32("chans", i, v); EXPECT_EQ(expected[i], v) << i;}

   EXPECT_EQ(IndexRangeSet(IndexRange(1)).ToString(false, false), Single(c, ControlPointAddress(AUREX)));
   EXPECT_NE(nullptr, c.GetSingleValueRangeMappings().Get(ControlPointAddress(AUREX, PROCESSOR, 1)));
   EXPECT_STREQ("-", Single(c, ControlPointAddress(GPIO)).Cstr());
}
