#include <gtest/gtest.h>

#include "vexa/automation/MarkupWatcher.h"
#include "WatcherTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

class CountingHolder : public MarkupWatcherHolder
{
public:
   CountingHolder(IAutomationUpdateGateway * g, MarkupWatcherTable * t) : MarkupWatcherHolder(1, g, t) {/* empty */}
   virtual void MarkupChanged() override {changes++;}
   int changes = 0;
};

MessageRef MarkupArchive(uint32 row, uint32 column, CellMarkupInfo info)
{
   VexaMarkup m;
   EXPECT_TRUE(m.SetCellMarkupInfo(row, column, info).IsOK());
   return GetDBObjectArchive(m);
}

Queue<uint32> Q(std::initializer_list<uint32> values)
{
   Queue<uint32> q;
   for (uint32 v : values) (void) q.AddTail(v);
   return q;
}

// The markup of the last upload.
VexaMarkup Uploaded(const RecordingAutomationGateway & g)
{
   VexaMarkup m;
   EXPECT_FALSE(g.uploads.empty());
   if (!g.uploads.empty()) {EXPECT_TRUE(m.SetFromArchive(*g.uploads.back().GetObjectPointer()).IsOK());}
   return m;
}

uint32 Field(CellMarkupInfo info, uint32 shift) {return (info >> shift) & 0xF;}

class MarkupWatcherTest : public testing::Test
{
protected:
   MarkupWatcherTest() : table(), a(&g, &table)
   {
      a.SetMarkupID(2);
      g.Take();
   }

   MarkupWatcher & W() {return *a.GetMarkupWatcher();}

   // The server stores a version of markup 1/2.
   void Deliver(const MessageRef & m) {W().AutomationEntryUpdated("default/mups/1/2", m); W().AutomationUpdateBatchEnding();}

   RecordingAutomationGateway g;
   MarkupWatcherTable table;
   CountingHolder a;
};

TEST_F(MarkupWatcherTest, FollowsOnlyItsOwnNode)
{
   ASSERT_NE(a.GetMarkupWatcher().GetObjectPointer(), nullptr);
   MarkupWatcher fresh(1, 2, &g);
   EXPECT_EQ(g.Take(), (std::vector<std::string>{"sub default/mups/1/2"}));

   const char * const ignored[] = {"default/mups/1/20", "default/mups/2/2", "default/mups/1/2/3", "default/maps/1/2", ""};
   for (const char * p : ignored) W().AutomationEntryUpdated(p, MarkupArchive(0, 0, 5));
   W().AutomationUpdateBatchEnding();
   EXPECT_EQ(a.changes, 0);
   EXPECT_TRUE(W().GetMarkup().IsTransparent());

   // Two versions in one batch: one notice.
   W().AutomationEntryUpdated("default/mups/1/2", MarkupArchive(0, 0, 5));
   W().AutomationEntryUpdated("default/mups/1/2", MarkupArchive(1, 1, 6));
   W().AutomationUpdateBatchEnding();
   EXPECT_EQ(a.changes, 1);
   EXPECT_EQ(W().GetMarkup().GetCellMarkupInfo(1, 1), 6u);
   EXPECT_EQ(W().CalculateChecksum(), W().GetMarkup().CalculateChecksum());

   // A removal or an unreadable version shows an empty markup, and is announced.
   Deliver(MessageRef());
   EXPECT_EQ(a.changes, 2);
   EXPECT_TRUE(W().GetMarkup().IsTransparent());
   Deliver(MarkupArchive(1, 1, 6));
   Deliver(GetMessageFromPool(0x12345678));
   EXPECT_EQ(a.changes, 4);
   EXPECT_TRUE(W().GetMarkup().IsTransparent());

   // A connection change empties it quietly.
   Deliver(MarkupArchive(1, 1, 6));
   W().AutomationGatewayConnectionStateChanged();
   W().AutomationUpdateBatchEnding();
   EXPECT_EQ(a.changes, 5);
   EXPECT_TRUE(W().GetMarkup().IsTransparent());
}

TEST_F(MarkupWatcherTest, CellEditsUploadAChangedCopy)
{
   Deliver(MarkupArchive(3, 4, 0x15));

   EXPECT_TRUE(W().SetCellMarkupInfo(3, 4, 0x15).IsOK());   // unchanged: nothing sent
   EXPECT_TRUE(W().SetCellMarkupInfo(-1, 4, 1).IsError());
   EXPECT_TRUE(W().SetCellMarkupInfo(3, -4, 1).IsError());
   EXPECT_TRUE(g.Take().empty());

   ASSERT_TRUE(W().SetCellMarkupInfo(5, 6, 0x22).IsOK());
   EXPECT_EQ(g.Take(), (std::vector<std::string>{"begin Edit Markup #2", "upload default/mups/1/2", "end Edit Markup #2"}));
   const VexaMarkup up = Uploaded(g);
   EXPECT_EQ(up.GetCellMarkupInfo(5, 6), 0x22u);
   EXPECT_EQ(up.GetCellMarkupInfo(3, 4), 0x15u);
   EXPECT_EQ(W().GetMarkup().GetCellMarkupInfo(5, 6), 0u);   // the live copy waits for the server

   // A refused upload is an error and changes nothing.
   g.uploadResult = B_ERROR;
   EXPECT_TRUE(W().SetCellMarkupInfo(5, 6, 0x23).IsError());
   EXPECT_EQ(g.Take().back(), "end Edit Markup #2");
   EXPECT_TRUE(W().ClearMarkup().IsError());
   g.uploadResult = B_NO_ERROR;

   ASSERT_TRUE(W().ClearMarkup().IsOK());
   EXPECT_EQ(g.Take().front(), "begin Clear Markup #2");
   EXPECT_TRUE(Uploaded(g).IsTransparent());
   EXPECT_FALSE(W().GetMarkup().IsTransparent());
}

TEST_F(MarkupWatcherTest, DrawingOutlinesEachRunOfCells)
{
   // Rows 2, 3, 5 and column 7 in colour 0x13 (colour 3), over a filled cell.
   Deliver(MarkupArchive(3, 7, 9u << CELL_MARKUP_FILL_SHIFT));
   ASSERT_TRUE(W().DrawRectAction(MARKUP_TOOL_DRAW, Q({2, 3, 5}), Q({7}), 0x13).IsOK());
   EXPECT_EQ(g.Take().front(), "begin Draw Area in Markup #3");
   VexaMarkup up = Uploaded(g);

   struct Case {uint32 row; uint32 prevRow, nextRow, prevCol, nextCol, fill;};
   const Case cases[] = {{2, 3, 0, 3, 3, 0}, {3, 0, 3, 3, 3, 9}, {5, 3, 3, 3, 3, 0}};
   for (const Case & c : cases)
   {
      const CellMarkupInfo info = up.GetCellMarkupInfo(c.row, 7);
      EXPECT_EQ(Field(info, CELL_MARKUP_EDGE_PREVIOUS_ROW_SHIFT), c.prevRow) << c.row;
      EXPECT_EQ(Field(info, CELL_MARKUP_EDGE_NEXT_ROW_SHIFT), c.nextRow) << c.row;
      EXPECT_EQ(Field(info, CELL_MARKUP_EDGE_PREVIOUS_COLUMN_SHIFT), c.prevCol) << c.row;
      EXPECT_EQ(Field(info, CELL_MARKUP_EDGE_NEXT_COLUMN_SHIFT), c.nextCol) << c.row;
      EXPECT_EQ(Field(info, CELL_MARKUP_FILL_SHIFT), c.fill) << c.row;
   }
   EXPECT_EQ(up.GetCellMarkupInfo(4, 7), 0u);

   // Drawing in colour 0 clears the outline and keeps the fill.
   Deliver(g.uploads.back());
   ASSERT_TRUE(W().DrawRectAction(MARKUP_TOOL_DRAW, Q({2, 3, 5}), Q({7}), 0).IsOK());
   up = Uploaded(g);
   EXPECT_EQ(up.GetCellMarkupInfo(3, 7), 9u << CELL_MARKUP_FILL_SHIFT);
   EXPECT_EQ(up.GetCellMarkupInfo(2, 7), 0u);

   ASSERT_TRUE(W().DrawRectAction(MARKUP_TOOL_FILL, Q({1, 2}), Q({1, 2}), 0x4).IsOK());
   EXPECT_EQ(Uploaded(g).GetCellMarkupInfo(2, 2), 4u << CELL_MARKUP_FILL_SHIFT);
   ASSERT_TRUE(W().DrawRectAction(MARKUP_TOOL_ERASE, Q({3}), Q({7}), 0x4).IsOK());
   EXPECT_EQ(Uploaded(g).GetCellMarkupInfo(3, 7), 0u);

   // An unknown tool sends the markup unchanged; empty lists send nothing.
   g.Take();
   ASSERT_TRUE(W().DrawRectAction(9, Q({3}), Q({7}), 1).IsOK());
   EXPECT_EQ(g.Take().front(), "begin ??? Area in Markup #3");
   EXPECT_TRUE(Uploaded(g).IsEqualTo(W().GetMarkup()));
   EXPECT_TRUE(W().DrawRectAction(MARKUP_TOOL_DRAW, Q({}), Q({7}), 1).IsOK());
   EXPECT_TRUE(W().DrawRectAction(MARKUP_TOOL_DRAW, Q({1}), Q({}), 1).IsOK());
   EXPECT_TRUE(g.Take().empty());
}

TEST_F(MarkupWatcherTest, HoldersShareOneWatcherPerMarkup)
{
   CountingHolder b(&g, &table);
   b.SetMarkupID(2);
   EXPECT_EQ(b.GetMarkupWatcher().GetObjectPointer(), a.GetMarkupWatcher().GetObjectPointer());
   EXPECT_TRUE(g.Take().empty());   // one subscription for both
   EXPECT_EQ(table.GetNumItems(), 1u);
   EXPECT_EQ(*table.GetFirstKey(), (1u << 16) | 2u);

   Deliver(MarkupArchive(0, 0, 1));
   EXPECT_EQ(a.changes, 1);
   EXPECT_EQ(b.changes, 1);

   const size_t registered = g.registered.size();
   b.SetMarkupID(2);   // already shown
   CountingHolder idle(&g, &table);
   idle.SetMarkupID(-1);
   EXPECT_EQ(idle.GetMarkupWatcher().GetObjectPointer(), nullptr);
   EXPECT_EQ(g.registered.size(), registered + 1);   // only the idle holder itself

   a.SetMarkupID(3);
   b.SetMarkupID(-1);
   EXPECT_EQ(table.GetNumItems(), 1u);   // the watcher of 1/2 is gone
   EXPECT_EQ(*table.GetFirstKey(), (1u << 16) | 3u);
   EXPECT_EQ(g.registered.size(), registered + 1);

   // A copied markup is announced at the next batch end.
   MarkupWatcher source(1, 9, nullptr);
   source.AutomationEntryUpdated("default/mups/1/9", MarkupArchive(4, 4, 4));
   ASSERT_TRUE(W().CopyMarkupContentsFrom(source).IsOK());
   W().AutomationUpdateBatchEnding();
   EXPECT_EQ(a.changes, 2);
   EXPECT_EQ(W().GetMarkup().GetCellMarkupInfo(4, 4), 4u);
}

} // namespace
