#include <gtest/gtest.h>

#include "vexa/util/PointerText.h"

using namespace tessel;
using namespace vexa;

namespace {

TEST(PointerText, RoundTripsWithoutColonsLowestByteFirst)
{
   int x = 0;
   const String text = PointerToASCII(&x);
   EXPECT_EQ(text.Length(), 16u);
   EXPECT_LT(text.IndexOf(':'), 0);
   EXPECT_EQ(ASCIIToPointer(text), &x);
   EXPECT_EQ(ASCIIToPointer(text + ":key"), &x);

   // 0x1F: low four bits first ('P' = 15), then the high four bits ('B' = 1).
   EXPECT_STREQ(PointerToASCII(reinterpret_cast<void *>(0x1F)).Cstr(), "PBAAAAAAAAAAAAAA");
   EXPECT_EQ(PointerToASCII(nullptr), "AAAAAAAAAAAAAAAA");

   EXPECT_EQ(ASCIIToPointer("PBAAAAA"), nullptr);            // too short
   EXPECT_EQ(ASCIIToPointer("PB:AAAAAAAAAAAAAAAA"), nullptr); // not a letter
}

} // namespace
