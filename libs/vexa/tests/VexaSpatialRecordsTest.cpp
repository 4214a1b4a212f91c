// Spatial maps and trajectories.

#include <gtest/gtest.h>

#include <cmath>

#include "vexa/db/VexaTrajectory.h"
#include "vexa/db/VexaVoxfield.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(VexaSpaceNode, NewNodeWritesNothingAndRestoresAsASpeaker)
{
   VexaSpaceNode n;
   EXPECT_EQ(GetDBObjectArchive(n)->GetNumNames(), 0u);
   VexaSpaceNode back;
   back.SetNodeType(2);
   back.SetOutput(4);
   ASSERT_TRUE(back.SetFromArchive(Message()).IsOK());
   EXPECT_EQ(back.GetNodeType(), 1);
   EXPECT_EQ(back.GetOutputCategory(), int16(0x800B));
   EXPECT_EQ(back.GetOutput(), -1);
   EXPECT_EQ(back.GetAttenuation(), 0.0f);
   EXPECT_EQ(back.GetPosition().x(), 0.0f);
}

TEST(VexaSpaceNode, AttenuationIsChecksummedButNotCompared)
{
   VexaSpaceNode a, b;
   b.SetAttenuation(-6.0f);
   EXPECT_TRUE(a.IsEqualTo(b));
   EXPECT_NE(a.CalculateChecksum(), b.CalculateChecksum());
}

TEST(VexaSpaceNode, SpeakerAssociation)
{
   const struct {int32 type; bool speaker;} table[] = {{1, true}, {3, true}, {2, false}, {4, false}, {0, false}, {5, false}};
   for (const auto & t : table)
   {
      VexaSpaceNode n;
      n.SetNodeType(t.type);
      EXPECT_EQ(n.IsAssociatedWithSpeaker(), t.speaker) << t.type;
   }
}

TEST(VexaSpaceLink, NaNWeightIsWrittenAndNeverEqual)
{
   VexaSpaceLink l;
   l.SetWeight(NAN);
   EXPECT_EQ(GetDBObjectArchive(l)->GetNumValuesInName("sl_wgt"), 1u);
   EXPECT_FALSE(l.IsEqualTo(l));
   EXPECT_EQ(VexaSpaceLink().ToString(), "VexaSpaceLink: name=[] targetSpeaker=[-1] weight=[1]");
}

TEST(VexaTriset, ArchiveAndShortField)
{
   VexaTriset t;
   MessageRef msg = GetDBObjectArchive(t);
   ASSERT_EQ(msg->GetNumValuesInName("ts_n"), 3u);
   int32 v = 0;
   ASSERT_TRUE(msg->FindInt32("ts_n", 2, v).IsOK());
   EXPECT_EQ(v, -1);

   Message one;
   ASSERT_TRUE(one.AddInt32("ts_n", 7).IsOK());
   ASSERT_TRUE(t.SetFromArchive(one).IsOK());
   EXPECT_EQ(t.GetNodeID(0), 7);
   EXPECT_EQ(t.GetNodeID(1), -1);
   EXPECT_EQ(t.GetNodeID(2), -1);
   EXPECT_EQ(t.ToString(), "VexaTriset: name=[] nodes=7,-1,-1");
}

TEST(VexaTriset, NodeComparisons)
{
   const auto make = [](int32 a, int32 b, int32 c) {VexaTriset t; t.SetNodeID(0, a); t.SetNodeID(1, b); t.SetNodeID(2, c); return t;};
   EXPECT_EQ(make(1, 2, 3).GetMatchingPointCount(make(3, 2, 9)), 2u);
   EXPECT_EQ(make(5, 5, 5).GetMatchingPointCount(make(5, 1, 2)), 1u);
   EXPECT_EQ(make(1, 2, 3).GetMatchingPointCount(make(4, 5, 6)), 0u);
   EXPECT_EQ(make(1, 2, 3).CompareNodeIDs(make(1, 4, 0)), 2);
   EXPECT_EQ(make(1, 2, 3).CompareNodeIDs(make(1, 2, 3)), 0);
   EXPECT_EQ(make(INT32_MIN, 0, 0).CompareNodeIDs(make(INT32_MAX, 0, 0)), -1);   // wraps, no overflow trap
   EXPECT_EQ(make(1, 2, 3).HashCodeByNodeIDs(), make(3, 1, 2).HashCodeByNodeIDs());
}

TEST(VexaSpacePic, PicturesAreEqualOnlyWhenShared)
{
   const uint8 bytes[] = {1, 2, 3, 4, 5};
   VexaSpacePic a;
   a.SetPicture(GetByteBufferFromPool(sizeof(bytes), bytes));

   // Two archives received separately (flattened and read back) give two buffers.
   MessageRef msg = GetDBObjectArchive(a);
   std::vector<uint8> flat(msg->FlattenedSize());
   msg->Flatten(flat.data());
   Message m1, m2;
   ASSERT_TRUE(m1.Unflatten(flat.data(), uint32(flat.size())).IsOK());
   ASSERT_TRUE(m2.Unflatten(flat.data(), uint32(flat.size())).IsOK());
   VexaSpacePic p1, p2;
   ASSERT_TRUE(p1.SetFromArchive(m1).IsOK());
   ASSERT_TRUE(p2.SetFromArchive(m2).IsOK());
   ASSERT_TRUE(p1.GetPicture());
   EXPECT_EQ(p1.GetPicture()->GetNumBytes(), sizeof(bytes));
   EXPECT_FALSE(p1.IsEqualTo(p2));
   EXPECT_EQ(p1.CalculateChecksum(), p2.CalculateChecksum());
   EXPECT_EQ(p1.CalculateChecksum(), a.CalculateChecksum());
   VexaSpacePic copy(p1);
   EXPECT_TRUE(copy.IsEqualTo(p1));

   // A Message where the picture should be gives no picture.
   Message wrong;
   ASSERT_TRUE(wrong.AddMessage("sp_pic", GetMessageFromPool()).IsOK());
   ASSERT_TRUE(p1.SetFromArchive(wrong).IsOK());
   EXPECT_FALSE(p1.GetPicture());
}

TEST(VexaSpacePic, RectangleAndText)
{
   VexaSpacePic p;
   EXPECT_EQ(GetDBObjectArchive(p)->GetNumNames(), 0u);
   EXPECT_TRUE(p.ToString().EndsWith("]rect=[0,0,-1,-1] zpos=[1] locked=[false] _opacity=1")) << p.ToString().Cstr();
   p.SetRect(Rect(0, 0, -1, 0));
   EXPECT_EQ(GetDBObjectArchive(p)->GetNumValuesInName("sp_rect"), 1u);
}

TEST(VexaTrajectoryNode, AlwaysWritesTimingPositionAndParameters)
{
   VexaTrajectoryNode n;
   MessageRef msg = GetDBObjectArchive(n);
   EXPECT_EQ(msg->GetNumValuesInName("n"), 1u);
   EXPECT_EQ(msg->GetNumValuesInName("p"), 1u);
   EXPECT_EQ(msg->GetNumValuesInName("d", B_FLOAT_TYPE), 3u);
   EXPECT_EQ(msg->GetNumNames(), 3u);
   EXPECT_EQ(n.ToString(), "VexaTrajectoryNode: name=[] pos=[0,0] durNanos=[0] pan=[0] div=[0] level=[0dB] cmd=[] smptePos=[4294967295]");

   // Items of "d" fall back one by one.
   Message m;
   ASSERT_TRUE(m.AddFloat("d", 0.5f).IsOK());
   n.SetLevel(-3.0f);
   ASSERT_TRUE(n.SetFromArchive(m).IsOK());
   EXPECT_EQ(n.GetPan(), 0.5f);
   EXPECT_EQ(n.GetDivergence(), 0.0f);
   EXPECT_EQ(n.GetLevel(), 0.0f);
}

// An archive of another record type is refused and leaves the record as it was.
TEST(VexaSpatialRecords, ForeignArchiveChangesNothing)
{
   VexaSpaceNode node;
   node.SetOutput(3);
   Message m(VEXA_DBOBJECT_TYPE_SPACE_LINK);
   ASSERT_TRUE(m.AddInt16("sn_out", 9).IsOK());
   EXPECT_EQ(node.SetFromArchive(m), B_ERROR);
   EXPECT_EQ(node.GetOutput(), 3);
}

} // namespace
