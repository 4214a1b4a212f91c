#include <gtest/gtest.h>

#include "vexa/norm/TypedNumberParsing.h"

using namespace tessel;
using namespace vexa;

TEST(TypedNumberParsing, OnlyALeadingDecimalNumberCounts)
{
   const struct {const char * text; bool ok; double value;} cases[] = {
      {"12.5abc", true, 12.5}, {"  -3", true, -3.0}, {"+.5", true, 0.5}, {"1e3", true, 1000.0}, {"2e", true, 2.0},
      {"0x10", true, 0.0},                    // hexadecimal: the decimal reading stops at the 'x'
      {"abc", false, 0}, {"", false, 0}, {"-", false, 0}, {".", false, 0},
      {"inf", false, 0}, {"nan", false, 0}, {"1e999", false, 0},
   };
   for (const auto & c : cases)
   {
      double d = -42.0;
      EXPECT_EQ(c.ok, ParseTypedDouble(c.text, d)) << c.text;
      EXPECT_EQ(c.ok ? c.value : -42.0, d) << c.text;
   }
   double d;
   EXPECT_FALSE(ParseTypedDouble(nullptr, d));

   float f = 0.0f;
   EXPECT_FALSE(ParseTypedFloat("1e39", f));  // beyond the float range
   EXPECT_TRUE(ParseTypedFloat("-2.25", f));
   EXPECT_EQ(-2.25f, f);

   int32 i = 0;
   EXPECT_TRUE(ParseTypedInt32("99999999999", i));
   EXPECT_EQ(2147483647, i);
   EXPECT_FALSE(ParseTypedInt32("x1", i));
}
