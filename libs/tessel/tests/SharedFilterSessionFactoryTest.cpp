#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tessel/reflector/DumbReflectSession.h"
#include "tessel/reflector/SharedFilterSessionFactory.h"
#include "tessel/system/SharedMemory.h"
#include "tessel/util/NetworkInterfaceInfo.h"

using namespace tessel;

namespace {

struct Record {uint64 low, high; uint32 index, pad;};

Record RecordOf(const IPAddress & ip, uint32 index = 0) {return Record{ip.GetLowBits(), ip.GetHighBits(), index, 0};}

// Gives each test its own area and removes it afterwards.
class SharedFilterSessionFactoryTest : public testing::Test
{
protected:
   void SetUp() override {_name = String("tessel-filter-test-%1-%2").Arg((int) getpid()).Arg(testing::UnitTest::GetInstance()->current_test_info()->name());}

   void TearDown() override
   {
      SharedMemory sm;
      if (sm.SetArea(_name.Cstr(), 1, false).IsOK()) (void) sm.DeleteArea();
   }

   // Makes the area (numBytes) long, holding (records) from the start.
   void WriteArea(const std::vector<Record> & records, uint32 numBytes)
   {
      SharedMemory sm;
      ASSERT_TRUE(sm.SetArea(_name.Cstr(), numBytes, true).IsOK());
      ASSERT_EQ(numBytes, sm.GetAreaByteCount());
      memset(sm.GetAreaAddress(), 0, numBytes);
      if (!records.empty()) memcpy(sm.GetAreaAddress(), records.data(), records.size() * sizeof(Record));
      sm.UnlockArea();
   }

   bool Allowed(bool grant, bool defaultPass, const IPAddress & ip)
   {
      SharedFilterSessionFactory f(ReflectSessionFactoryRef(new DumbReflectSessionFactory), _name, grant, defaultPass);
      return f.IsAccessAllowedForIP(ip);
   }

   String _name;
};

const IPAddress LISTED  = IPAddress(0x0A000005);   // 10.0.0.5
const IPAddress OTHER   = IPAddress(0x0A000006);
const IPAddress FOREIGN = IPAddress(0x1234, 0x20010db800000000ULL);

} // anonymous namespace

TEST_F(SharedFilterSessionFactoryTest, WithoutAListTheDefaultDecides)
{
   EXPECT_TRUE(Allowed(true, true, LISTED));    // no area at all
   EXPECT_FALSE(Allowed(true, false, LISTED));
   WriteArea({}, 24);                            // all zero: no list
   EXPECT_TRUE(Allowed(true, true, LISTED));
   EXPECT_TRUE(Allowed(false, true, LISTED));
   EXPECT_FALSE(Allowed(true, false, LISTED));
}

TEST_F(SharedFilterSessionFactoryTest, GrantAndDenyLists)
{
   WriteArea({RecordOf(LISTED, 4)}, 30);   // the index never matters; 6 trailing bytes are ignored
   struct Case {bool grant; IPAddress ip; bool allowed;};
   const Case cases[] = {
      {true,  LISTED, true},
      {true,  IPAddress(0xFFFF0A000005ULL), true},   // the mapped form of the same address
      {true,  OTHER,  false},
      {false, LISTED, false},
      {false, OTHER,  true},
   };
   for (const Case & c : cases) EXPECT_EQ(c.allowed, Allowed(c.grant, false, c.ip)) << c.grant << " " << Inet_NtoA(c.ip).Cstr();
}

TEST_F(SharedFilterSessionFactoryTest, LoopbackRecordStandsForEveryLocalAddress)
{
   WriteArea({RecordOf(OTHER), RecordOf(loopbackAddressIPv4)}, 48);
   Queue<NetworkInterfaceInfo> infos;
   ASSERT_TRUE(GetNetworkInterfaceInfos(infos, GNIIFlags::FromWord(127)).IsOK());
   for (uint32 i = 0; i < infos.GetNumItems(); i++)
   {
      if (infos[i].GetLocalAddress().IsValid()) {EXPECT_TRUE(Allowed(true, false, infos[i].GetLocalAddress())) << Inet_NtoA(infos[i].GetLocalAddress()).Cstr();}
   }
   EXPECT_TRUE(Allowed(true, false, OTHER));
   EXPECT_FALSE(Allowed(true, false, FOREIGN));

   // A connection that arrives on a loopback address is checked as ::1.
   WriteArea({RecordOf(loopbackAddressIPv6)}, 48);
   SharedFilterSessionFactory f(ReflectSessionFactoryRef(new DumbReflectSessionFactory), _name, true, false);
   EXPECT_TRUE(f.CreateSession("2001:db8::1234", IPAddressAndPort(loopbackAddressIPv6, 9999)));
   EXPECT_FALSE(f.CreateSession("2001:db8::1234", IPAddressAndPort(IPAddress(0x0A0000FE), 9999)));
}

// Once the area exists, a list that cannot be read refuses: here the area
// belongs to another user.
TEST_F(SharedFilterSessionFactoryTest, UnreadableListRefuses)
{
   if (geteuid() != 0) GTEST_SKIP() << "making another user's area needs root";
   auto asNobody = [this](bool create) -> int {
      const pid_t pid = fork();
      if (pid == 0)
      {
         if ((setgid(65534) != 0) || (setuid(65534) != 0)) _exit(90);
         SharedMemory sm;
         if (create) _exit(sm.SetArea(_name.Cstr(), 24, false).IsOK() ? 0 : 91);
         _exit(((sm.SetArea(_name.Cstr(), 0, false).IsOK()) && (sm.DeleteArea().IsOK())) ? 0 : 92);
      }
      int status = 0;
      return ((pid > 0) && (waitpid(pid, &status, 0) == pid) && (WIFEXITED(status))) ? WEXITSTATUS(status) : -1;
   };
   ASSERT_EQ(0, asNobody(true));
   EXPECT_FALSE(Allowed(true, true, LISTED));
   EXPECT_FALSE(Allowed(false, true, OTHER));
   EXPECT_EQ(0, asNobody(false));
}
