// Markups and drive information.

#include <gtest/gtest.h>

#include "vexa/db/VexaMarkup.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(VexaMarkup, GridGrowsAndKeepsItsCells)
{
   VexaMarkup m;
   EXPECT_TRUE(m.IsTransparent());
   ASSERT_TRUE(m.SetCellMarkupInfo(5, 3, 0xA1).IsOK());
   EXPECT_EQ(m.GetFirstRow(), 5);
   EXPECT_EQ(m.GetFirstColumn(), 3);
   EXPECT_EQ(m.GetNumColumns(), 1);
   EXPECT_EQ(m.GetCells()->GetNumBytes(), 4u);

   ASSERT_TRUE(m.SetCellMarkupInfo(2, 7, 0xB2).IsOK());
   EXPECT_EQ(m.GetFirstRow(), 2);
   EXPECT_EQ(m.GetFirstColumn(), 3);
   EXPECT_EQ(m.GetNumColumns(), 5);
   EXPECT_EQ(m.GetNumRows(), 4u);
   for (uint32 r = 0; r < 10; r++)
   {
      for (uint32 c = 0; c < 10; c++)
      {
         const uint32 expected = ((r == 5) && (c == 3)) ? 0xA1 : (((r == 2) && (c == 7)) ? 0xB2 : 0);
         EXPECT_EQ(m.GetCellMarkupInfo(r, c), expected) << r << "," << c;
      }
   }

   // A cell inside the grid changes only its own word; reading outside does not grow it.
   ASSERT_TRUE(m.SetCellMarkupInfo(3, 4, 7).IsOK());
   EXPECT_EQ(m.GetNumRows(), 4u);
   EXPECT_EQ(m.GetCellMarkupInfo(3, 4), 7u);
   EXPECT_EQ(m.GetCellMarkupInfo(5, 3), 0xA1u);
   EXPECT_EQ(m.GetCellMarkupInfo(100, 100), 0u);
   EXPECT_EQ(m.GetPixel(100, 100), nullptr);
   EXPECT_EQ(m.GetNumRows(), 4u);

   // Row and column numbers are cut to 16 bits.
   EXPECT_EQ(m.GetCellMarkupInfo(0x10005, 0x20003), 0xA1u);
   EXPECT_FALSE(m.IsTransparent());
   m.Clear();
   EXPECT_TRUE(m.IsTransparent());
   EXPECT_EQ(m.GetNumColumns(), 0);
}

// The edges of the 16-bit numbering: the last row and column can be set,
// and a grid too large to hold is refused with nothing changed.
TEST(VexaMarkup, EdgesOfTheNumberingAndGridLimit)
{
   VexaMarkup m;
   ASSERT_TRUE(m.SetCellMarkupInfo(65535, 65535, 1).IsOK());
   EXPECT_EQ(m.GetCellMarkupInfo(65535, 65535), 1u);
   EXPECT_EQ(m.SetCellMarkupInfo(0, 0, 2), B_ERROR);
   EXPECT_EQ(m.GetFirstRow(), 65535);
   EXPECT_EQ(m.GetNumColumns(), 1);
   EXPECT_EQ(m.GetCellMarkupInfo(65535, 65535), 1u);
}

TEST(VexaMarkup, ArchiveIsDeflatedAndTheChecksumUsesTheCells)
{
   VexaMarkup m;
   for (uint32 c = 0; c < 64; c++) ASSERT_TRUE(m.SetCellMarkupInfo(1, c, 0x5).IsOK());
   MessageRef msg = GetDBObjectArchive(m);
   const void * data = nullptr;
   uint32 numBytes = 0;
   ASSERT_TRUE(msg->FindData("mu_bm", B_RAW_TYPE, 0, &data, &numBytes).IsOK());
   EXPECT_LT(numBytes, 256u);
   EXPECT_EQ(msg->GetNumValuesInName("mu_i", B_INT16_TYPE), 3u);

   VexaMarkup back;
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_TRUE(back.IsEqualTo(m));
   EXPECT_EQ(back.CalculateChecksum(), m.CalculateChecksum());
   EXPECT_EQ(back.GetCellMarkupInfo(1, 63), 5u);
   EXPECT_EQ(m.ToString(), "VexaMarkup: name=[] firstRow=1, firstCol=0, numCols=64, bitmapWords=64");
}

TEST(VexaMarkup, AllZeroCellsArchiveAsNothing)
{
   VexaMarkup m;
   ASSERT_TRUE(m.SetCellMarkupInfo(3, 3, 0).IsOK());
   MessageRef msg = GetDBObjectArchive(m);
   EXPECT_EQ(msg->GetNumNames(), 2u);   // the attribution items only
   VexaMarkup back;
   ASSERT_TRUE(back.SetCellMarkupInfo(1, 1, 1).IsOK());
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_FALSE(back.GetCells());
   EXPECT_EQ(back.GetFirstRow(), 0);
   EXPECT_EQ(back.GetNumColumns(), 0);
}

// Bytes that do not inflate, or bounds that do not fit the cells, never
// read outside the buffer.
TEST(VexaMarkup, BrokenCellsGiveNoCells)
{
   Message m;
   const uint8 junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
   ASSERT_TRUE(m.AddData("mu_bm", B_RAW_TYPE, junk, sizeof(junk)).IsOK());
   VexaMarkup back;
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_FALSE(back.GetCells());

   VexaMarkup small;
   ASSERT_TRUE(small.SetCellMarkupInfo(0, 0, 9).IsOK());
   MessageRef msg = GetDBObjectArchive(small);
   ASSERT_TRUE(msg->ReplaceInt16(false, "mu_i", 2, 500).IsOK());   // claims 500 columns for one word
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetNumRows(), 0u);
   EXPECT_EQ(back.GetCellMarkupInfo(0, 0), 0u);
   EXPECT_TRUE(back.IsTransparent());
   ASSERT_TRUE(back.SetCellMarkupInfo(2, 2, 1).IsOK());
   EXPECT_EQ(back.GetCellMarkupInfo(2, 2), 1u);
}

// A copy has cells of its own: changing one never shows in the other.
TEST(VexaMarkup, CopiesKeepPrivateCells)
{
   VexaMarkup a;
   ASSERT_TRUE(a.SetCellMarkupInfo(0, 0, 1).IsOK());
   VexaMarkup b(a);
   ASSERT_TRUE(b.SetCellMarkupInfo(0, 0, 2).IsOK());
   EXPECT_EQ(a.GetCellMarkupInfo(0, 0), 1u);
   VexaMarkup c;
   c = a;
   ASSERT_TRUE(c.SetCellMarkupInfo(0, 0, 3).IsOK());
   EXPECT_EQ(a.GetCellMarkupInfo(0, 0), 1u);
   EXPECT_NE(a.GetCells().GetObjectPointer(), c.GetCells().GetObjectPointer());
}

TEST(VexaDriveInfo, DefaultSizesAreAllBitsSet)
{
   VexaDriveInfo d;
   MessageRef msg = GetDBObjectArchive(d);
   EXPECT_EQ(msg->GetNumValuesInName("di_s", B_INT64_TYPE), 3u);
   EXPECT_EQ(msg->GetNumNames(), 1u);
   EXPECT_EQ(d.ToString(), "VexaDriveInfo: name=[] mountpoint=[] status=[] fsType=[] driveSize=18446744073709551615 bytesUsed=18446744073709551615 bytesAvail=18446744073709551615");

   VexaDriveInfo back;
   back.SetDriveSize(5);
   ASSERT_TRUE(back.SetFromArchive(Message()).IsOK());
   EXPECT_EQ(back.GetDriveSize(), VexaDriveInfo::UNKNOWN_SIZE);

   // No attribution: stamps do not matter.
   VexaDriveInfo x, y;
   y.SetModificationTime(12345);
   EXPECT_TRUE(x.IsEqualTo(y));
}

} // namespace
