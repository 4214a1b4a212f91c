#include <gtest/gtest.h>

#include "vexa/db/config/KalvexIOPoint.h"

using namespace tessel;
using namespace vexa;

TEST(KalvexIOPoint, TypeTexts)
{
   const struct {const char * text; uint32 type; uint8 side;} cases[] = {
      {"aux-left", 3, 1}, {"Aux-R", 3, 2}, {"AUX", 3, 0}, {"Aux-Mono", 3, 0}, {"in", 1, 0}, {"O", 2, 0}, {"L", 4, 0},
      {"Output-L", 2, 0}, {"Inputs", 0, 0}, {"", 0, 0}, {"Listen", 4, 0}, {"Out", 2, 0},
   };
   for (const auto & c : cases)
   {
      uint8 side = 9;
      EXPECT_EQ(c.type, KalvexIOPoint::GetIOTypeFromString(c.text, side)) << c.text;
      EXPECT_EQ(c.side, side) << c.text;
   }
   EXPECT_STREQ("Aux-Right", KalvexIOPoint::GetIOTypeString(3, 2, false).Cstr());
   EXPECT_STREQ("Aux-?", KalvexIOPoint::GetIOTypeString(3, 7, true).Cstr());
   EXPECT_STREQ("In", KalvexIOPoint::GetIOTypeString(1, 0, true).Cstr());
   EXPECT_STREQ("???", KalvexIOPoint::GetIOTypeString(5, 0, false).Cstr());

   uint32 type = 77;
   uint8 side = 77;
   ASSERT_EQ(B_NO_ERROR, GetStandardIOTypeAndSide(5, type, side));
   EXPECT_EQ(3u, type);
   EXPECT_EQ(2, side);
   EXPECT_EQ(B_ERROR, GetStandardIOTypeAndSide(7, type, side));
   EXPECT_EQ(3u, type);
}

TEST(KalvexIOPoint, IndexLocationAndCategoryTexts)
{
   const struct {const char * text; int32 index;} indices[] = {
      {"3b", 33}, {"3B", 33}, {"3q", 32}, {"0", 0}, {"x", 0}, {"600", 9200}, {"", -1}, {"99999999999999", 9200}, {"2 x p", 31},
   };
   for (const auto & c : indices) EXPECT_EQ(c.index, KalvexIOPoint::GetLogicalIndexFromString(c.text)) << c.text;
   EXPECT_STREQ("3b", KalvexIOPoint::GetLogicalIndexString(33).Cstr());
   EXPECT_STREQ("3", KalvexIOPoint::GetLogicalIndexString(32).Cstr());
   EXPECT_STREQ("", KalvexIOPoint::GetLogicalIndexString(-1).Cstr());

   // Numbers beyond the 256 processors are refused rather than wrapped onto processor 1.
   const struct {const char * text; uint16 loc;} locations[] = {
      {"Processor 3", 0x0200}, {"0", 0xFFFF}, {"", 0xFFFF}, {"none", 0xFFFF}, {"1", 0x0000}, {"256", 0xFF00},
      {"257", 0xFFFF}, {"65537", 0xFFFF}, {"99999999999", 0xFFFF},
   };
   for (const auto & c : locations) EXPECT_EQ(c.loc, KalvexIOPoint::ProcessingLocationFromString(c.text)) << c.text;
   EXPECT_STREQ("3", KalvexIOPoint::ProcessingLocationToString(0, 0x0200).Cstr());
   EXPECT_STREQ("", KalvexIOPoint::ProcessingLocationToString(0, 0xFFFF).Cstr());

   EXPECT_EQ(0u, KalvexIOPoint::GetIOCategoryForIOType(0));
   EXPECT_EQ(1u, KalvexIOPoint::GetIOCategoryForIOType(1));
   EXPECT_EQ(2u, KalvexIOPoint::GetIOCategoryForIOType(4));
   EXPECT_EQ(2u, KalvexIOPoint::GetIOCategoryFromString("OUTPUT"));
   EXPECT_EQ(3u, KalvexIOPoint::GetIOCategoryFromString("inputs"));
   EXPECT_STREQ("Unknown", KalvexIOPoint::GetIOCategoryString(3).Cstr());
}

TEST(KalvexIOPoint, LabelsAndModuleNames)
{
   EXPECT_STREQ("io12-i3", KalvexIOPoint::GetSuggestedDefaultLabel("io-12", 1, 2).Cstr());
   EXPECT_STREQ("io12-o3", KalvexIOPoint::GetSuggestedDefaultLabel("io-12", 2, 2).Cstr());
   EXPECT_STREQ("io12-o3", KalvexIOPoint::GetSuggestedDefaultLabel("io-12", 0, 2).Cstr());
   EXPECT_STREQ("xy-o1", KalvexIOPoint::GetSuggestedDefaultLabel(" x-y", 0, 0).Cstr());

   KalvexIOPoint p;
   const struct {const char * channel; const char * module; const char * label;} cases[] = {
      {"Stage.Input-3", "Stage", "Stag-i3"}, {"FOH.Stage.Output-7", "FOH.Stage", "Stag-o7"},
      {"nodot", "", "Unkn-o1"}, {"Stage.Aux-1", "", "-o1"},
   };
   for (const auto & c : cases)
   {
      p.SetChannel(c.channel);
      EXPECT_STREQ(c.module, p.GetEffectiveModuleName().Cstr()) << c.channel;
      EXPECT_STREQ(c.label, p.GetSuggestedDefaultLabel().Cstr()) << c.channel;
   }
}

TEST(KalvexIOPoint, ArchiveChecksumAndTexts)
{
   KalvexIOPoint p;
   p.SetName("Kick");
   p.SetChannel("Stage.Output-2");
   p.SetIOType(3);
   p.SetSide(2);
   p.SetLogicalIndex(33);

   Message archive;
   ASSERT_EQ(B_NO_ERROR, p.SaveToArchive(archive));
   int32 v = 0;
   ASSERT_EQ(B_NO_ERROR, archive.FindInt32("gio_d", 0, v));
   EXPECT_EQ(0x32, v);
   EXPECT_EQ(0u, archive.GetNumValuesInName("gio_pl"));
   KalvexIOPoint back;
   back.SetProcessingLocation(0x0100);
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
   EXPECT_TRUE(p.IsEqualTo(back));
   EXPECT_EQ(3u, back.GetIOType());
   EXPECT_EQ(2, back.GetSide());
   EXPECT_EQ(0xFFFF, back.GetProcessingLocation());

   // Side and processing location count for equality but not for the checksum.
   KalvexIOPoint q = p;
   q.SetSide(1);
   q.SetProcessingLocation(0x0200);
   EXPECT_FALSE(p.IsEqualTo(q));
   EXPECT_EQ(p.CalculateChecksum(), q.CalculateChecksum());
   Message qa;
   ASSERT_EQ(B_NO_ERROR, q.SaveToArchive(qa));
   KalvexIOPoint qb;
   ASSERT_EQ(B_NO_ERROR, qb.SetFromArchive(qa));
   EXPECT_EQ(0x0200, qb.GetProcessingLocation());

   EXPECT_STREQ("Aux-Left 3b: [Stage.Output-2] ProcLocation=[3] DefaultLabel=[Kick]", q.ToString().Cstr());
   EXPECT_STREQ("Kick/Stage.Output-2/Aux-L/3/3145761", q.GetLikeness().Cstr());
   EXPECT_GE(q.ToReportString().IndexOf("Channel:\tStage.Output-2\nType:\tAux-Left\nIndex:\t3b\nProcessor:\t3\n"), 0);

   KalvexIOPoint in;
   in.SetIOType(1);
   in.SetLogicalIndex(33);
   EXPECT_EQ(ControlPointAddress((int16) 0x800A, 2), in.GetControlPointAddressBase());
   in.SetIOType(0);
   EXPECT_EQ(ControlPointAddress(), in.GetControlPointAddressBase());
}
