#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vexa/kalvex/ValueCategory.h"

using namespace vexa;

namespace {

TEST(ValueCategory, EveryCategoryHasItsOwnName)
{
   std::set<std::string> names;
   for (tessel::int32 c = 0; c < NUM_VALUE_CATEGORIES; c++)
   {
      const char * name = GetValueCategoryName(static_cast<ValueCategory>(c));
      ASSERT_NE(name, nullptr) << c;
      EXPECT_TRUE(names.insert(name).second) << name;
   }
   EXPECT_EQ(GetValueCategoryName(static_cast<ValueCategory>(-1)), nullptr);
   EXPECT_EQ(GetValueCategoryName(NUM_VALUE_CATEGORIES), nullptr);
}

// The numbers travel in archives and metadata records, so they never move.
TEST(ValueCategory, NamesFollowTheFixedNumbering)
{
   struct Case {ValueCategory category; tessel::int32 number; const char * name;};
   const Case cases[] = {
      {VALUE_CATEGORY_UNSPECIFIED,        0,  "Unspecified"},
      {VALUE_CATEGORY_EQ_FREQUENCY,       7,  "EQFrequency"},
      {VALUE_CATEGORY_DECIBELS,           12, "Decibels"},
      {VALUE_CATEGORY_UNTYPED,            29, "Untyped"},
      {VALUE_CATEGORY_DYNAMICS_HOLD_TIME, 44, "DynamicsHoldTime"},
      {VALUE_CATEGORY_ADDRESS_VALUE,      56, "AddressValue"},
      {VALUE_CATEGORY_UDP_OUTPUT_RATE,    68, "UDPOutputRate"},
      {VALUE_CATEGORY_DELAY_TRIM,         73, "DelayTrim"},
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(static_cast<tessel::int32>(c.category), c.number) << c.name;
      EXPECT_STREQ(GetValueCategoryName(c.category), c.name);
   }
}

} // namespace
