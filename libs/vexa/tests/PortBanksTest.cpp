#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tessel/system/SharedMemory.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

using namespace tessel;
using namespace vexa;

namespace {

// Key of a port key field layout: per-system bank, per-module bank, override byte.
uint32 Key(uint8 systemBank, uint8 moduleBank, uint8 overrideByte = 0)
{
   return MakePortKey(systemBank, moduleBank) | overrideByte;
}

struct PortCase
{
   const char * what;
   uint32 key;
   uint16 base;
   bool perSystem;
   uint16 expected;
};

} // anonymous namespace

// Every port example the daemons' descriptions give, in the key layout above.
// Where a description calls the key's low byte the "per-module bank" it is the
// override byte here, and its "system bank" in bits 16-23 is the per-module bank.
TEST(PortBanks, EveryDocumentedPortExampleComesOut)
{
   const PortCase cases[] = {
      {"maintenance port, bank 0",                        Key(0, 0),      18000, false, 18000},
      {"maintenance port, bank 255",                      Key(0, 255),    18000, false, 43500},
      {"maintenance port, override",                      Key(0, 0, 1),   18000, false, 43500},
      {"maintenance port, unset key",                     0xFFFFFFFF,     18000, false, 43500},
      {"kcued clients, override 3",                       Key(0, 0, 3),   18001, false, 43501},
      {"kcued second port, override 3",                   Key(0, 0, 3),   18036, false, 43536},
      {"kmixerd dialled, override 3",                     Key(0, 0, 3),   18002, false, 43502},
      {"kcued clients, bank 2",                           Key(0, 2),      18001, false, 18201},
      {"kcued second port, bank 2",                       Key(0, 2),      18036, false, 18236},
      {"kmixerd dialled, bank 2",                         Key(0, 2),      18002, false, 18202},
      {"synchronous call to 18005, override 3",           Key(0, 0, 3),   18005, false, 43505},
      {"synchronous call to 18005, bank 2",               Key(0, 2),      18005, false, 18205},
      {"korbeld, bank 2",                                 Key(0, 2),      18003, false, 18203},
      {"korbeld, override",                               Key(0, 0, 3),   18003, false, 43503},
      {"kmixerd clients, override 5, system bank 7",      Key(7, 0, 5),   18002, false, 43502},
      {"korbeld, override 5, system bank 7",              Key(7, 0, 5),   18003, false, 43503},
      {"kmixerd clients, bank 3",                         Key(0, 3),      18002, false, 18302},
      {"korbeld, bank 3",                                 Key(0, 3),      18003, false, 18303},
      {"korbeld, bank 2, system bank 9 changes nothing",  Key(9, 2),      18003, false, 18203},
      {"forkd, override",                                 Key(0, 0, 1),   18038, false, 43538},
      {"forkd, bank 4",                                   Key(0, 4),      18038, false, 18438},
      {"heartbeat combiner, override",                    Key(0, 0, 1),   18007, false, 43507},
      {"fake console module, bank 255",                   Key(0, 255),    16150, false, 41650},
      {"fake console module, override",                   Key(3, 1, 9),   16150, false, 41650},
      {"tunnel magic, system bank 0",                     Key(0, 4),      17009, true,  17009},
      {"tunnel magic, system bank 2",                     Key(2, 4),      17009, true,  17209},
      {"tunnel magic, override",                          Key(2, 4, 1),   17009, true,  42509},
   };
   for (const PortCase & c : cases)
   {
      const uint16 got = c.perSystem ? GetPerSystemPort(c.base, c.key) : GetPerModulePort(c.base, c.key);
      EXPECT_EQ(c.expected, got) << c.what;
   }
}

TEST(PortBanks, LocalDaemonPortFollowsTheLocalKey)
{
   const uint32 oldKey = GetLocalPortKey();
   EXPECT_EQ(0xFFFFFFFFu, oldKey);   // nothing has set it in this process
   EXPECT_EQ(43503, GetLocalDaemonPort(3));
   SetLocalPortKey(Key(3, 2));
   EXPECT_EQ(18203, GetLocalDaemonPort(3));
   SetLocalPortKey(oldKey);
}

TEST(PortBanks, KeyTextShowsBanksAs255WhenOverridden)
{
   EXPECT_STREQ("255/255/255", PortKeyToString(0xFFFFFFFF).Cstr());
   EXPECT_STREQ("3/0/0", PortKeyToString(Key(3, 0)).Cstr());
   EXPECT_STREQ("9/200/0", PortKeyToString(Key(9, 200)).Cstr());
   EXPECT_STREQ("255/255/7", PortKeyToString(Key(2, 5, 7)).Cstr());
}

namespace {

// Each test uses a map of its own name and removes it afterwards; the helper
// processes it starts hold their slots until the test ends.
class PortBankMap : public testing::Test
{
protected:
   void SetUp() override
   {
      _name = String("prt_bnk_test_%1").Arg((int) getpid());
      SetPortBankMapAreaName(_name.Cstr());
      (void) EraseLocalPortBankMap();
      _oldSerial = GetLocalSerialNumber();
      _oldSystemType = GetLocalSystemType();
      _oldModuleType = GetLocalModuleType();
   }

   void TearDown() override
   {
      for (const Holder & h : _holders)
      {
         close(h.releaseFD);
         (void) kill(h.pid, SIGKILL);
         (void) waitpid(h.pid, nullptr, 0);
      }
      ReleaseLocalPerModulePortBank();
      (void) EraseLocalPortBankMap();
      SetPortBankMapAreaName(nullptr);
      SetLocalSerialNumber(_oldSerial);
      SetLocalSystemType(_oldSystemType);
      SetLocalModuleType(_oldModuleType);
      _perSystemPortBank = 0;
   }

   struct Holder {pid_t pid; int releaseFD;};

   // Starts a process that takes a bank with the given identity and keeps it
   // until the test ends. Returns the bank it got, or -1.
   int SpawnHolder(uint32 serial, uint8 systemBank, uint32 systemType = SYSTEM_TYPE_ACTUAL, uint32 moduleType = MODULE_TYPE_KCU)
   {
      int report[2], release[2];
      if ((pipe(report) != 0)||(pipe(release) != 0)) return -1;
      const pid_t pid = fork();
      if (pid == 0)
      {
         close(report[0]); close(release[1]);
         SetLocalSerialNumber(serial);
         SetLocalSystemType(systemType);
         SetLocalModuleType(moduleType);
         _perSystemPortBank = systemBank;
         uint8 bank = 0;
         const int ret = AllocateLocalPerModulePortBank(bank, false).IsOK() ? bank : -1;
         if (write(report[1], &ret, sizeof(ret)) != sizeof(ret)) _exit(1);
         char c;
         (void) read(release[0], &c, 1);   // returns when the test closes its end
         _exit(0);
      }
      close(report[1]); close(release[0]);
      if (pid < 0) {close(report[0]); close(release[1]); return -1;}
      _holders.push_back({pid, release[1]});
      int bank = -1;
      if (read(report[0], &bank, sizeof(bank)) != sizeof(bank)) bank = -1;
      close(report[0]);
      return bank;
   }

   // Runs (fn) on the map's entries with the map locked, creating it when needed.
   template<typename F> void EditMap(F fn)
   {
      SharedMemory sm;
      ASSERT_TRUE(sm.SetArea(_name.Cstr(), PORT_BANK_MAP_SIZE, true).IsOK());
      ASSERT_EQ((uint32) PORT_BANK_MAP_SIZE, sm.GetAreaByteCount());
      uint32 * words = reinterpret_cast<uint32 *>(sm.GetAreaAddress());
      if (sm.WasAreaCreatedHere()) for (uint32 i = 0; i < PORT_BANK_MAP_NUM_ENTRIES; i++) {words[i * 66] = PORT_BANK_MAP_ENTRY_MAGIC; words[i * 66 + 3] = 0;}
      fn(words);
   }

   // The map's printed text, as a second process reads it.
   std::string PrintedMap(uint32 & retCount)
   {
      char * buf = nullptr;
      size_t len = 0;
      FILE * f = open_memstream(&buf, &len);
      retCount = PrintLocalPortBankMap(f);
      fclose(f);
      std::string s(buf, len);
      free(buf);
      return s;
   }

   String _name;
   std::vector<Holder> _holders;
   uint32 _oldSerial = 0, _oldSystemType = 0, _oldModuleType = 0;
};

} // anonymous namespace

TEST_F(PortBankMap, ProcessesOfOneModuleShareABankAndOtherModulesTakeTheNext)
{
   EXPECT_EQ(0, SpawnHolder(1001, 0));
   EXPECT_EQ(0, SpawnHolder(1001, 0));   // a second daemon of the same module
   EXPECT_EQ(1, SpawnHolder(1002, 0));   // another module on this computer
   EXPECT_EQ(2, SpawnHolder(1001, 1));   // same serial, other system bank

   uint32 count = 0;
   const std::string text = PrintedMap(count);
   EXPECT_EQ(3u, count);
   const std::string firstLine = String("Port Bank #  0: Module serial #00001001 (on system 0): %1 %2\n").Arg((int) _holders[0].pid).Arg((int) _holders[1].pid).Cstr();
   EXPECT_EQ(0u, text.find(firstLine)) << text;
}

TEST_F(PortBankMap, SimulatedIOModulesTakeBanksFromTheTop)
{
   EXPECT_EQ(255, SpawnHolder(2001, 0, SYSTEM_TYPE_VIRTUAL, 0x20202));
   EXPECT_EQ(254, SpawnHolder(2002, 0, SYSTEM_TYPE_SKELETON, 0x50505));
   EXPECT_EQ(0,   SpawnHolder(2003, 0, SYSTEM_TYPE_VIRTUAL, MODULE_TYPE_KCU));
   EXPECT_EQ(1,   SpawnHolder(2004, 0, SYSTEM_TYPE_ACTUAL, 0x20202));
}

TEST_F(PortBankMap, AFullEntryIsNotJoined)
{
   const uint32 me = (uint32) getpid();
   EditMap([me](uint32 * w) {
      w[1] = 3001; w[2] = 0; w[3] = PORT_BANK_MAP_MAX_PIDS;
      for (uint32 j = 0; j < PORT_BANK_MAP_MAX_PIDS; j++) w[4 + j] = me;
   });
   EXPECT_EQ(1, SpawnHolder(3001, 0));
}

TEST_F(PortBankMap, EndedProcessesLoseTheirSlotsAndADamagedMapIsReset)
{
   const pid_t gone = fork();
   if (gone == 0) _exit(0);
   ASSERT_GT(gone, 0);
   ASSERT_EQ(gone, waitpid(gone, nullptr, 0));

   const uint32 me = (uint32) getpid();
   EditMap([me, gone](uint32 * w) {
      w[1] = 4001; w[3] = 3; w[4] = (uint32) gone; w[5] = me; w[6] = (uint32) gone;
      w[66 + 1] = 4002; w[66 + 3] = 1; w[66 + 4] = (uint32) gone;
   });
   uint32 count = 0;
   std::string text = PrintedMap(count);
   EXPECT_EQ(1u, count);
   EXPECT_EQ(String("Port Bank #  0: Module serial #00004001 (on system 0): %1\n").Arg(me).Cstr(), text);

   // The freed entry 1 is handed out again.
   EXPECT_EQ(1, SpawnHolder(4003, 0));

   EditMap([](uint32 * w) {w[5 * 66] = 0x12345678;});
   testing::internal::CaptureStdout();
   text = PrintedMap(count);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_EQ(0u, count);
   EXPECT_NE(std::string::npos, out.find("Shared memory region sanity check failed at item 5/256, resetting it to default state!\n")) << out;
}

TEST_F(PortBankMap, ReleasingGivesTheSlotBack)
{
   SetLocalSerialNumber(5001);
   SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
   SetLocalModuleType(MODULE_TYPE_KCU);
   uint8 bank = 99;
   ASSERT_TRUE(AllocateLocalPerModulePortBank(bank, false).IsOK());
   EXPECT_EQ(0, bank);
   EXPECT_TRUE(IsLocalPerModulePortBankAllocated());
   EXPECT_EQ(0, SpawnHolder(5001, 0));   // joins this process's entry

   ReleaseLocalPerModulePortBank();
   EXPECT_FALSE(IsLocalPerModulePortBankAllocated());
   uint32 count = 0;
   EXPECT_EQ(String("Port Bank #  0: Module serial #00005001 (on system 0): %1\n").Arg((int) _holders[0].pid).Cstr(), PrintedMap(count));
}

TEST_F(PortBankMap, MissingMapPrintsNothingAndCannotBeErased)
{
   uint32 count = 99;
   EXPECT_EQ("", PrintedMap(count));
   EXPECT_EQ(0u, count);
   EXPECT_TRUE(EraseLocalPortBankMap().IsError());
}
