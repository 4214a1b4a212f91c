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

TEST(ModuleTypes, UnitIDTexts)
{
   EXPECT_STREQ("PROC-1",   GetModuleUnitIDString(0x701, "proc", 0).Cstr());
   EXPECT_STREQ("PROC-X",   GetModuleUnitIDString(0x701, "proc", 4).Cstr());
   EXPECT_STREQ("PROC-100", GetModuleUnitIDString(0x701, "proc", 99).Cstr());
   EXPECT_STREQ("MTRX-X",   GetModuleUnitIDString(0x1000801, "m", 1).Cstr());
   EXPECT_STREQ("GPIO-3",   GetModuleUnitIDString(0x6, "g", 2).Cstr());
   EXPECT_STREQ("", GetModuleUnitIDString(0x20202, "io", 0).Cstr());
   EXPECT_STREQ("", GetModuleUnitIDString(0x701, "Other.proc", 0).Cstr());
   EXPECT_STREQ("", GetModuleUnitIDString(0x701, "proc", -1).Cstr());
   EXPECT_STREQ("", GetModuleUnitIDString(0x1701, "proc", 0).Cstr());  // no table row

   const struct {uint32 type; const char * name; const char * text; int32 unit;} cases[] = {
      {0x701, "p", "proc-x", 4}, {0x701, "p", "X", 4}, {0x1000801, "m", "proc-x", 1}, {0x1000801, "m", "x", 1},
      {0x901, "t", "TLRX-X", -1}, {0x701, "p", "PROC-0", -1}, {0x701, "p", "PROC-250", 99}, {0x701, "p", "12", 11},
      {0x701, "p", "PROC-3 ", -1}, {0x701, "p", "", -1}, {0x701, "Sys.p", "PROC-2", -1},
      {0x701, "p", "PROC-99999999999999999999", 99},
   };
   for (const auto & c : cases) EXPECT_EQ(c.unit, ParseModuleUnitIDString(c.type, c.name, c.text)) << c.text;

   EXPECT_TRUE(ModuleSupportsUnitID(0x901, "t"));
   EXPECT_TRUE(ModuleSupportsUnitID(0x6, "g"));
   EXPECT_FALSE(ModuleSupportsUnitID(0x20202, "io"));
   EXPECT_FALSE(ModuleSupportsUnitID(0x701, "S.p"));
}

TEST(ModuleTypes, PortLocationOfChannels)
{
   const struct {uint32 type, portType, index; bool ok; uint32 slot, port;} cases[] = {
      {0x30202, 1, 9, true, 1, 1}, {0x30202, 2, 3, true, 2, 3}, {0x20202, 1, 23, true, 2, 7},
      {0x20202, 1, 24, false, 0, 0}, {0x20202, 2, 0, false, 0, 0}, {0x901, 1, 71, true, 1, 71},
      {0x901, 2, 0, false, 0, 0}, {0x20202, 3, 0, false, 0, 0},
   };
   for (const auto & c : cases)
   {
      uint32 slot = 99, port = 99;
      EXPECT_EQ(c.ok, GetModulePortLocation(c.type, c.portType, c.index, slot, port).IsOK()) << c.type << "/" << c.index;
      EXPECT_EQ(c.slot, slot);
      EXPECT_EQ(c.port, port);
   }
}

TEST(ModuleTypes, NetworkPredicates)
{
   EXPECT_FALSE(ModuleSupportsFloatingHotSpares(0x701));
   EXPECT_FALSE(ModuleTypeCommunicatesOverAVB(0x1000801));
   EXPECT_TRUE(ModuleTypeCommunicatesOverAVB(0x701));
   EXPECT_TRUE(ModuleTypeCommunicatesOverIP(0x701));
   EXPECT_FALSE(ModuleTypeCommunicatesOverIP(0x20202));  // feature 10311 is on by default

   EXPECT_TRUE(ModuleTypeUsesExplicitRXVLanIDs(0x701, "Other.proc"));
   EXPECT_FALSE(ModuleTypeUsesExplicitRXVLanIDs(0x701, "proc"));
   EXPECT_TRUE(ModuleTypeUsesExplicitRXVLanIDs(0x6, "g"));
   EXPECT_TRUE(ModuleTypeUsesExplicitRXVLanIDs(0x901, "t"));
   EXPECT_TRUE(ModuleTypeUsesExplicitRXVLanIDs(0xA01, "a"));
   EXPECT_FALSE(ModuleTypeUsesExplicitRXVLanIDs(0x20202, "io"));
}

static Queue<int32> Ids(std::initializer_list<int32> items)
{
   Queue<int32> q;
   for (int32 i : items) (void) q.AddTail(i);
   return q;
}

TEST(ModuleTypes, VLanTexts)
{
   const struct {const char * text; int32 id;} tx[] = {
      {"7", 7}, {"0", 2}, {"1", 2}, {"300", 255}, {" 7", -1}, {"x7", -1}, {"12abc", 12}, {"", -1}, {"-5", -1},
      {"99999999999999999999999", 255},
   };
   for (const auto & c : tx) EXPECT_EQ(c.id, ParseModuleTXVLanIDString(c.text)) << c.text;
   EXPECT_STREQ("",   GetModuleTXVLanIDString(-1, true).Cstr());
   EXPECT_STREQ("-1", GetModuleTXVLanIDString(-1, false).Cstr());
   EXPECT_STREQ("",   GetModuleTXVLanIDString(256, true).Cstr());
   EXPECT_STREQ("255", GetModuleTXVLanIDString(255, true).Cstr());

   EXPECT_EQ(Ids({0, 2, 7, 255}), ParseModuleRXVLanIDsString("0, 1 7,,300 x9"));
   EXPECT_EQ(Ids({5, 6}), ParseModuleRXVLanIDsString("5\t6\r\n-3"));
   EXPECT_STREQ("2,0,5", GetModuleRXVLanIDsString(Ids({2, 300, 0, 5}), true).Cstr());
   EXPECT_STREQ("2,300,0,5", GetModuleRXVLanIDsString(Ids({2, 300, 0, 5}), false).Cstr());
   EXPECT_STREQ("", GetModuleRXVLanIDsString(Ids({}), false).Cstr());
}

TEST(ModuleTypes, NetworkPortLocationTexts)
{
   const struct {const char * text; uint16 loc; const char * printed;} cases[] = {
      {"b4", 0x0103, "b4"}, {"B4", 0x0103, "b4"}, {"4", 0x0003, "a4"}, {"b", 0x0100, "b1"}, {"3b", 0x0102, "b3"},
      {"a0", 0xFFFF, ""}, {"", 0xFFFF, ""}, {"a300", 0x00FF, "a256"}, {"--", 0xFFFF, ""}, {"z256", 0x19FF, "z256"},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(c.loc, ParseModuleAVBPortLocationString(c.text)) << c.text;
      EXPECT_STREQ(c.printed, GetModuleAVBPortLocationString(c.loc).Cstr()) << c.text;
   }
   EXPECT_STREQ("z1", GetModuleAVBPortLocationString(0x1E00).Cstr());  // beyond "z": kept at "z", then back to "a"
   EXPECT_STREQ("a1", GetModuleAVBPortLocationString(0x1F00).Cstr());
   EXPECT_STREQ("a2", GetModuleAVBPortLocationString(0xFE01).Cstr());
}
