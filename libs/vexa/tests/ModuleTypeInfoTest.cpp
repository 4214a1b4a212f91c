#include <gtest/gtest.h>

#include "tessel/util/String.h"
#include "vexa/db/config/ModuleTypeInfo.h"

using namespace tessel;
using namespace vexa;

TEST(ModuleTypeInfo, TypeFromText)
{
   const struct {const char * text; uint32 expected;} cases[] = {
      {"MISC-1-2-3-0", 0x30201}, {"misc-5", 5}, {"MISC-", 0}, {"brix-KCU", 0x701}, {"Matrix", 0x1000801},
      {"Zoru Dirodo-4", 0x2000801}, {"KMX", 0x1000801}, {"ana", 0x20202}, {"Proc", 0x701}, {"kgp", 0x6},
      {"xyz", 0}, {"", 0}, {"KCUX", 0},
   };
   for (const auto & c : cases) EXPECT_EQ(c.expected, GetModuleTypeFromString(c.text)) << c.text;
}

TEST(ModuleTypeInfo, TableStandbyUnitsAndPhyNames)
{
   uint32 n = 0;
   while (GetModuleTypeInfoByIndex(n)) n++;
   EXPECT_EQ(12u, n);
   ASSERT_NE(nullptr, GetModuleTypeInfoByType(0xA01));
   EXPECT_STREQ("KAX", GetModuleTypeInfoByType(0xA01)->modelName);
   EXPECT_EQ(nullptr, GetModuleTypeInfoByType(0x12345));

   EXPECT_EQ(4, GetStandbyUnitIDForModuleType(0x701));
   EXPECT_EQ(1, GetStandbyUnitIDForModuleType(0x2000801));
   EXPECT_EQ(-1, GetStandbyUnitIDForModuleType(0x901));

   EXPECT_STREQ("Matrix Backup", GetPhyRoleName(6));
   EXPECT_STREQ("???", GetPhyRoleName(7));
   EXPECT_STREQ("Ethernet Receive Error", GetPhyErrorString(2));
   EXPECT_STREQ("???", GetPhyErrorString(3));
}
