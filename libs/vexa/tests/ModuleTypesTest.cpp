#include <gtest/gtest.h>

#include "vexa/db/config/ModuleTypes.h"

using namespace tessel;
using namespace vexa;

TEST(ModuleTypes, TypeTextsBothWays)
{
   EXPECT_STREQ("KCU", GetModuleTypeString(0x701, false).Cstr());
   EXPECT_STREQ("Proc", GetModuleTypeString(0x701, true).Cstr());
   EXPECT_STREQ("", GetModuleTypeString(0, false).Cstr());
   EXPECT_STREQ("MISC-1-2-3-0", GetModuleTypeString(0x30201, false).Cstr());

   const struct {const char * text; uint32 type;} parsed[] = {
      {"MISC-1-2-3-0", 0x30201}, {"misc-5", 5}, {"brix-KCU", 0x701}, {"Matrix", 0x1000801},
      {"Zoru Dirodo-4", 0x2000801}, {"KMX", 0x1000801}, {"ana", 0x20202}, {"Proc", 0x701},
      {"xyz", 0}, {"", 0}, {"KCU-and-more", 0},
   };
   for (const auto & c : parsed) EXPECT_EQ(c.type, GetModuleTypeFromString(c.text)) << c.text;

   for (uint32 i = 0; GetModuleTypeInfoByIndex(i) != nullptr; i++)
   {
      const ModuleTypeInfo * info = GetModuleTypeInfoByIndex(i);
      EXPECT_EQ(info, GetModuleTypeInfoByType(info->typeCode));
      EXPECT_EQ(info->typeCode, GetModuleTypeFromString(GetModuleTypeString(info->typeCode, false)));
   }
   EXPECT_EQ(nullptr, GetModuleTypeInfoByIndex(12));
}

TEST(ModuleTypes, ModesAndPorts)
{
   EXPECT_STREQ("None", GetModuleModeString(0x2000801, 1).Cstr());
   EXPECT_STREQ("Normal", GetModuleModeString(0x1000801, 1).Cstr());
   EXPECT_STREQ("???", GetModuleModeString(0x701, 3).Cstr());
   EXPECT_STREQ("Multi", GetModuleModeString(0x701, 2).Cstr());

   EXPECT_EQ(2u, GetModuleModeFromString(0x701, "multi-box"));
   EXPECT_EQ(1u, GetModuleModeFromString(0x701, "Single"));
   EXPECT_EQ(1u, GetModuleModeFromString(0x20202, ""));
   EXPECT_EQ(1u, GetModuleModeFromString(0x1000801, "normal"));
   EXPECT_EQ(0u, GetModuleModeFromString(0x20202, "Multi"));

   EXPECT_EQ(24u, GetModuleTypeNumIOPorts(0x20202, 1));   // three analog input cards
   EXPECT_EQ(16u, GetModuleTypeNumIOPorts(0x30202, 1));
   EXPECT_EQ(8u,  GetModuleTypeNumIOPorts(0x30202, 2));
   EXPECT_EQ(72u, GetModuleTypeNumIOPorts(0x901, 1));
   EXPECT_EQ(0u,  GetModuleTypeNumIOPorts(0x701, 1));
   EXPECT_EQ(0u,  GetModuleTypeNumIOPorts(0x20202, 3));
   EXPECT_EQ(0x0Du, GetAVBCapabilityBitsForCardType(2, 1));
   EXPECT_EQ(0u, GetAVBCapabilityBitsForCardType(200, 1));
}

TEST(ModuleTypes, StandbyUnitsAndPhyNames)
{
   EXPECT_EQ(nullptr, GetModuleTypeInfoByType(0x12345));
   EXPECT_EQ(0x6u, GetModuleTypeFromString("kgp"));
   EXPECT_EQ(0u, GetModuleTypeFromString("MISC-"));

   EXPECT_EQ(4, GetStandbyUnitIDForModuleType(0x701));
   EXPECT_EQ(1, GetStandbyUnitIDForModuleType(0x2000801));
   EXPECT_EQ(-1, GetStandbyUnitIDForModuleType(0x901));

   EXPECT_STREQ("Matrix Backup", GetPhyRoleName(6));
   EXPECT_STREQ("???", GetPhyRoleName(7));
   EXPECT_STREQ("Ethernet Receive Error", GetPhyErrorString(2));
   EXPECT_STREQ("???", GetPhyErrorString(3));
}
