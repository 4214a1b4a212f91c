#include <gtest/gtest.h>
#include <string.h>

#include "vexa/db/SubcueData.h"

using namespace tessel;
using namespace vexa;

namespace {

// The smallest concrete kind: shows what the base archive code does.
class FakeSubcueData : public SubcueData
{
public:
   explicit FakeSubcueData(uint32 type) : _type(type) {/* empty */}
   virtual uint32 GetSubcueType() const override {return _type;}
   virtual uint32 CalculateChecksum() const override {return 0;}
   virtual String ToString() const override {return "fake";}
   virtual void CalculateMetaData(uint32 &, uint32 &, uint32 &) const override {/* empty */}
   virtual SubcueReferenceTable GetReferences() const override {return SubcueReferenceTable();}
private:
   uint32 _type;
};

TEST(SubcueData, BaseArchiveChecksAndSetsTheWhatCode)
{
   FakeSubcueData mixer(SUBCUE_TYPE_MIXER_PARAMETERS);
   Message cmdArchive(SUBCUE_TYPE_COMMANDS);
   EXPECT_EQ(mixer.SetFromArchive(cmdArchive, false), B_ERROR);
   EXPECT_TRUE(mixer.SetFromArchive(Message(SUBCUE_TYPE_MIXER_PARAMETERS), true).IsOK());

   FakeSubcueData deck(SUBCUE_TYPE_TAPELOFT_DECK);
   Message out(12345);
   ASSERT_TRUE(deck.SaveToArchive(out).IsOK());
   EXPECT_EQ(out.what, 3u);
   EXPECT_EQ(deck.ToReportString(), "fake");
}

TEST(SubcueData, ReferenceNameTables)
{
   EXPECT_STREQ(CommandReferenceNameToNodeName("cuelist"), "cuelists");
   EXPECT_STREQ(CommandReferenceNameToNodeName("trajectory"), "traj");
   EXPECT_STREQ(NodeNameToCommandReferenceName("csets"), "indexset");
   EXPECT_STREQ(NodeNameToCommandReferenceName("maps"), "voxfield");
   EXPECT_EQ(CommandReferenceNameToNodeName("Cue"), nullptr);
   EXPECT_EQ(NodeNameToCommandReferenceName("cue"), nullptr);
   EXPECT_EQ(CommandReferenceNameToNodeName(nullptr), nullptr);
   EXPECT_STREQ(GetCommandReferenceNameByIndex(9), "trajectory");
   EXPECT_STREQ(GetDataNodeNamesByIndex(0), "subcues");
   EXPECT_EQ(GetCommandReferenceNameByIndex(10), nullptr);
   EXPECT_EQ(GetDataNodeNamesByIndex(10), nullptr);
}

} // end anonymous namespace
