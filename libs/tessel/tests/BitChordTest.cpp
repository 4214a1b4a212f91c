#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/util/BitChord.h"

namespace tessel {
namespace {

struct FiveTag;
struct FortyTag;
typedef BitChord<5, FiveTag> Five;
typedef BitChord<40, FortyTag> Forty;

TEST(BitChord, BitsSetClearAndCompare)
{
   Five f(1, 3);
   EXPECT_TRUE(f.IsBitSet(1));
   EXPECT_TRUE(f.IsBitSet(3));
   EXPECT_FALSE(f.IsBitSet(0));
   EXPECT_FALSE(f.IsBitSet(99));   // beyond the set: clear, and writes ignored
   f.SetBit(99);
   EXPECT_EQ(Five::FromWord(0x0A), f);
   EXPECT_EQ(Five(1), f.WithoutBit(3));
   EXPECT_EQ(Five::FromWord(0x1F), Five::FromWord(0xFFFFFFFF));
   EXPECT_FALSE(Five().AreAnyBitsSet());

   Forty big(39);
   EXPECT_EQ(0x80u, big.GetWord(1));
}

TEST(BitChord, MessageFormRoundTripsAndRejectsBadItems)
{
   Message msg;
   ASSERT_TRUE(Forty(0, 33, 39).AddToMessage(msg, "f").IsOK());
   const void * data;
   uint32 numBytes = 0;
   ASSERT_TRUE(msg.FindData("f", B_BITCHORD_TYPE, 0, &data, &numBytes).IsOK());
   ASSERT_EQ(12u, numBytes);
   const uint8 * b = static_cast<const uint8 *>(data);
   EXPECT_EQ(40, b[0]);    // little-endian bit count
   EXPECT_EQ(1, b[4]);     // bit 0
   EXPECT_EQ(0x82, b[8]);  // bits 33 and 39

   Forty back;
   ASSERT_TRUE(back.SetFromMessage(msg, "f").IsOK());
   EXPECT_EQ(Forty(0, 33, 39), back);

   // A narrower chord takes only its own bits, a wider one clears the rest.
   Five narrow(2);
   ASSERT_TRUE(narrow.SetFromMessage(msg, "f").IsOK());
   EXPECT_EQ(Five(0), narrow);
   ASSERT_TRUE(Five(4).AddToMessage(msg, "g").IsOK());
   Forty wide(20, 30);
   ASSERT_TRUE(wide.SetFromMessage(msg, "g").IsOK());
   EXPECT_EQ(Forty(4), wide);

   // An item shorter than its bit count announces, another type, nothing.
   const uint8 shortItem[8] = {64, 0, 0, 0, 0xFF, 0, 0, 0};
   ASSERT_TRUE(msg.AddData("s", B_BITCHORD_TYPE, shortItem, sizeof(shortItem)).IsOK());
   ASSERT_TRUE(msg.AddInt32("i", 3).IsOK());
   Forty untouched(7);
   EXPECT_EQ(B_BAD_DATA, untouched.SetFromMessage(msg, "s"));
   EXPECT_EQ(B_TYPE_MISMATCH, untouched.SetFromMessage(msg, "i"));
   EXPECT_EQ(B_DATA_NOT_FOUND, untouched.SetFromMessage(msg, "none"));
   EXPECT_EQ(Forty(7), untouched);
}

} // namespace
} // namespace tessel
