#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "FailingAllocator.h"
#include "NetworkTestHelpers.h"

using namespace tessel;

namespace {

constexpr uint64 FIVE_SECONDS = 5000000;

// Every test runs once per back end.
class SocketMultiplexerTest : public testing::TestWithParam<uint32>
{
protected:
   void SetUp() override
   {
      ASSERT_TRUE(CreateConnectedSocketPair(_a, _b, false).IsOK());
      _fdA = GetFileDescriptorOf(_a);
      _fdB = GetFileDescriptorOf(_b);
   }

   uint32 BackEnd() const {return GetParam();}

   ConstSocketRef _a, _b;
   int _fdA = -1, _fdB = -1;
};

std::string BackEndName(const testing::TestParamInfo<uint32> & info)
{
   switch(info.param)
   {
      case SOCKET_MULTIPLEXER_BACKEND_SELECT: return "Select";
      case SOCKET_MULTIPLEXER_BACKEND_POLL:   return "Poll";
      default:                                return "Epoll";
   }
}

void IgnoreSignal(int) {/* only here to interrupt a wait */}

} // namespace

TEST_P(SocketMultiplexerTest, WaitWithNothingRegisteredSleepsUntilTheDeadline)
{
   SocketMultiplexer m(BackEnd());
   EXPECT_EQ(m.GetBackEnd(), BackEnd());

   const uint64 start = GetRunTime64();
   EXPECT_EQ(m.WaitForEvents(start + 50000), 0);
   EXPECT_GE(GetRunTime64() - start, 50000u);

   const uint64 before = GetRunTime64();
   EXPECT_EQ(m.WaitForEvents(before - 1), 0);   // a deadline in the past returns at once
   EXPECT_LT(GetRunTime64() - before, FIVE_SECONDS);
}

TEST_P(SocketMultiplexerTest, ReportsReadableDescriptorsForOneWaitOnly)
{
   SocketMultiplexer m(BackEnd());
   ASSERT_EQ(SendData(_b, "x", 1, false), 1);

   ASSERT_TRUE(m.AddReadSocket(_fdA).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
   EXPECT_TRUE(m.IsReadReady(_fdA));
   EXPECT_FALSE(m.IsWriteReady(_fdA));
   EXPECT_FALSE(m.IsReadReady(_fdB));

   // Registering for the next pass leaves the last results readable.
   ASSERT_TRUE(m.AddReadSocket(_fdB).IsOK());
   EXPECT_TRUE(m.IsReadReady(_fdA));

   // The data is still there, but _fdA is no longer registered.
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + 20000), 0);
   EXPECT_FALSE(m.IsReadReady(_fdA));
   EXPECT_FALSE(m.IsReadReady(_fdB));
}

TEST_P(SocketMultiplexerTest, ReportsOnlyTheDescriptorsThatAreReady)
{
   ConstSocketRef c, d;
   ASSERT_TRUE(CreateConnectedSocketPair(c, d, false).IsOK());
   const int fdC = GetFileDescriptorOf(c);
   ASSERT_EQ(SendData(d, "x", 1, false), 1);

   SocketMultiplexer m(BackEnd());
   ASSERT_TRUE(m.AddReadSocket(_fdA).IsOK());
   ASSERT_TRUE(m.AddReadSocket(fdC).IsOK());
   ASSERT_TRUE(m.AddWriteSocket(_fdB).IsOK());
   ASSERT_TRUE(m.AddReadSocket(-1).IsOK());   // ignored
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 2);
   EXPECT_FALSE(m.IsReadReady(_fdA));
   EXPECT_TRUE(m.IsReadReady(fdC));
   EXPECT_TRUE(m.IsWriteReady(_fdB));
   EXPECT_FALSE(m.IsReadReady(_fdB));
   EXPECT_FALSE(m.IsReadReady(-1));
}

TEST_P(SocketMultiplexerTest, TimesOutWhenNothingBecomesReady)
{
   SocketMultiplexer m(BackEnd());
   ASSERT_TRUE(m.AddReadSocket(_fdA).IsOK());
   ASSERT_TRUE(m.AddExceptionSocket(_fdA).IsOK());
   const uint64 start = GetRunTime64();
   EXPECT_EQ(m.WaitForEvents(start + 20000), 0);
   EXPECT_GE(GetRunTime64() - start, 20000u);
   EXPECT_FALSE(m.IsReadReady(_fdA));
   EXPECT_FALSE(m.IsExceptionRaised(_fdA));
}

TEST_P(SocketMultiplexerTest, PeerHangUpMakesTheSocketReadable)
{
   _b.Reset();
   SocketMultiplexer m(BackEnd());
   ASSERT_TRUE(m.AddReadSocket(_fdA).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
   EXPECT_TRUE(m.IsReadReady(_fdA));
   char c;
   EXPECT_EQ(ReceiveData(_a, &c, 1, false), -1);
}

TEST_P(SocketMultiplexerTest, UrgentDataRaisesAnException)
{
   LoopbackTCPConnection conn;
   ASSERT_TRUE(conn.Open());
   const int fd = GetFileDescriptorOf(conn._server);
   ASSERT_EQ(send(GetFileDescriptorOf(conn._client), "!", 1, MSG_OOB), 1);

   SocketMultiplexer m(BackEnd());
   ASSERT_TRUE(m.AddExceptionSocket(fd).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
   EXPECT_TRUE(m.IsExceptionRaised(fd));
}

TEST_P(SocketMultiplexerTest, ASignalEndsTheWaitWithZero)
{
   // The handler stays installed afterwards: a signal still on its way must not end the program.
   struct sigaction sa;
   memset(&sa, 0, sizeof(sa));
   sa.sa_handler = IgnoreSignal;   // no SA_RESTART: the wait is interrupted
   ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);

   std::atomic<bool> done(false);
   const pthread_t waiter = pthread_self();
   std::thread signaller([&] {while (!done) {(void) pthread_kill(waiter, SIGUSR1); std::this_thread::yield();}});

   SocketMultiplexer m(BackEnd());
   ASSERT_TRUE(m.AddReadSocket(_fdA).IsOK());
   const uint64 start = GetRunTime64();
   const int ret = m.WaitForEvents(start + 60 * FIVE_SECONDS);
   done = true;
   signaller.join();

   EXPECT_EQ(ret, 0);
   EXPECT_FALSE(m.IsReadReady(_fdA));
   EXPECT_LT(GetRunTime64() - start, 60 * FIVE_SECONDS);
}

TEST_P(SocketMultiplexerTest, DescriptorsAbove1023AreWatchedOrRefused)
{
   struct rlimit lim;
   ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
   if (lim.rlim_cur <= 1500) GTEST_SKIP() << "descriptor limit too low";

   const int high = dup2(_fdA, 1500);
   ASSERT_EQ(high, 1500);
   const ConstSocketRef highRef = GetConstSocketRefFromPool(high, true, true);
   ASSERT_EQ(SendData(_b, "x", 1, false), 1);

   SocketMultiplexer m(BackEnd());
   if (BackEnd() == SOCKET_MULTIPLEXER_BACKEND_SELECT)
   {
      // select() cannot hold it: refused, never silently dropped.
      EXPECT_EQ(m.AddReadSocket(high), B_BAD_ARGUMENT);
      EXPECT_EQ(m.WaitForEvents(GetRunTime64()), 0);
      EXPECT_FALSE(m.IsReadReady(high));
   }
   else
   {
      ASSERT_TRUE(m.AddReadSocket(high).IsOK());
      EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
      EXPECT_TRUE(m.IsReadReady(high));
   }
}

TEST_P(SocketMultiplexerTest, AClosedDescriptorIsReportedOrFailsTheWait)
{
   SocketMultiplexer m(BackEnd());   // made first, so that it cannot take over the closed number
   const int fd = _fdA;
   _a.Reset();   // closes it

   ASSERT_TRUE(m.AddReadSocket(fd).IsOK());
   ASSERT_TRUE(m.AddReadSocket(_fdB).IsOK());
   const int ret = m.WaitForEvents(GetRunTime64() + FIVE_SECONDS);
   if (BackEnd() == SOCKET_MULTIPLEXER_BACKEND_SELECT) EXPECT_EQ(ret, -1);
   else
   {
      // Reported, so that its owner meets the error when it reads.
      EXPECT_GE(ret, 1);
      EXPECT_TRUE(m.IsReadReady(fd));
   }
}

// A descriptor number closed and handed out again between two waits must be
// watched as the new socket it now is.
TEST_P(SocketMultiplexerTest, ReusedDescriptorNumbersAreWatchedAfresh)
{
   SocketMultiplexer m(BackEnd());
   ASSERT_TRUE(m.AddReadSocket(_fdA).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + 10000), 0);

   const int oldNumber = _fdA;
   _a.Reset();
   _b.Reset();
   ConstSocketRef c, d;
   ASSERT_TRUE(CreateConnectedSocketPair(c, d, false).IsOK());
   const int reused = (GetFileDescriptorOf(c) == oldNumber) ? GetFileDescriptorOf(c) : GetFileDescriptorOf(d);
   ASSERT_EQ(reused, oldNumber) << "the system did not hand the number out again";
   const ConstSocketRef & peer = (GetFileDescriptorOf(c) == reused) ? d : c;
   ASSERT_EQ(SendData(peer, "x", 1, false), 1);

   ASSERT_TRUE(m.AddReadSocket(reused).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
   EXPECT_TRUE(m.IsReadReady(reused));
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, SocketMultiplexerTest,
                         testing::Values(static_cast<uint32>(SOCKET_MULTIPLEXER_BACKEND_SELECT), static_cast<uint32>(SOCKET_MULTIPLEXER_BACKEND_POLL), static_cast<uint32>(SOCKET_MULTIPLEXER_BACKEND_EPOLL)),
                         BackEndName);

TEST(SocketMultiplexer, DefaultAndUnknownBackEndsAreEpoll)
{
   // select() would starve descriptors past 1023, so nothing gets it unasked.
   EXPECT_EQ(SocketMultiplexer(99).GetBackEnd(), static_cast<uint32>(SOCKET_MULTIPLEXER_BACKEND_EPOLL));
   EXPECT_EQ(SocketMultiplexer().GetBackEnd(), static_cast<uint32>(SOCKET_MULTIPLEXER_BACKEND_EPOLL));
}

namespace {

// The descriptors in the kernel's set of this process's only epoll instance,
// read from /proc (one "tfd:" line per watched descriptor).
std::set<int> KernelWatchedDescriptors()
{
   std::set<int> ret;
   DIR * dir = opendir("/proc/self/fd");
   if (dir == nullptr) return ret;
   while (struct dirent * de = readdir(dir))
   {
      char link[64] = "";
      const std::string path = std::string("/proc/self/fd/") + de->d_name;
      const ssize_t len = readlink(path.c_str(), link, sizeof(link) - 1);
      if ((len <= 0) || (std::string(link, static_cast<size_t>(len)) != "anon_inode:[eventpoll]")) continue;

      std::ifstream info(std::string("/proc/self/fdinfo/") + de->d_name);
      std::string word;
      while (info >> word) if (word == "tfd:") {int fd; if (info >> fd) ret.insert(fd);}
   }
   closedir(dir);
   return ret;
}

} // namespace

TEST(EpollMultiplexer, KernelSetIsKeptBetweenWaitsAndFollowsTheRegistrations)
{
   ConstSocketRef a, b, c, d;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b, false).IsOK());
   ASSERT_TRUE(CreateConnectedSocketPair(c, d, false).IsOK());
   const int fdA = GetFileDescriptorOf(a), fdC = GetFileDescriptorOf(c);

   SocketMultiplexer m(SOCKET_MULTIPLEXER_BACKEND_EPOLL);
   ASSERT_TRUE(m.AddReadSocket(fdA).IsOK());
   ASSERT_TRUE(m.AddReadSocket(fdC).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64()), 0);
   EXPECT_EQ(KernelWatchedDescriptors(), (std::set<int>{fdA, fdC}));   // still there after the wait

   // Only (a) this time: (c) leaves the set, and is not reported although readable.
   ASSERT_EQ(SendData(d, "x", 1, false), 1);
   ASSERT_TRUE(m.AddReadSocket(fdA).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + 20000), 0);
   EXPECT_FALSE(m.IsReadReady(fdC));
   EXPECT_EQ(KernelWatchedDescriptors(), (std::set<int>{fdA}));

   // A change of kinds is applied: (a) for writing now.
   ASSERT_TRUE(m.AddWriteSocket(fdA).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
   EXPECT_TRUE(m.IsWriteReady(fdA));
   EXPECT_FALSE(m.IsReadReady(fdA));
}

// A socket whose number was closed while its file stays open elsewhere (a
// duplicate, a child process) keeps its kernel entry; its events must never
// be reported for the new socket that took the number.
TEST(EpollMultiplexer, EventsOfAFileThatLostItsNumberNeverReachTheNewOwner)
{
   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b, false).IsOK());
   const int number = GetFileDescriptorOf(a);

   SocketMultiplexer m(SOCKET_MULTIPLEXER_BACKEND_EPOLL);
   ASSERT_TRUE(m.AddReadSocket(number).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64()), 0);

   const int elsewhere = dup(number);   // keeps the old file (and its kernel entry) alive
   ASSERT_GE(elsewhere, 0);
   a.Reset();
   ConstSocketRef c, d;
   ASSERT_TRUE(CreateConnectedSocketPair(c, d, false).IsOK());
   ASSERT_EQ(GetFileDescriptorOf(c), number) << "the system did not hand the number out again";
   ASSERT_EQ(SendData(b, "old", 3, false), 3);   // the old file is readable, the new one is not

   for (int pass = 0; pass < 3; pass++)
   {
      ASSERT_TRUE(m.AddReadSocket(number).IsOK());
      EXPECT_EQ(m.WaitForEvents(GetRunTime64() + 20000), 0) << "pass " << pass;
      EXPECT_FALSE(m.IsReadReady(number));
   }

   ASSERT_EQ(SendData(d, "new", 3, false), 3);
   ASSERT_TRUE(m.AddReadSocket(number).IsOK());
   EXPECT_EQ(m.WaitForEvents(GetRunTime64() + FIVE_SECONDS), 1);
   EXPECT_TRUE(m.IsReadReady(number));
   (void) close(elsewhere);
}

TEST(SocketMultiplexer, WithoutABackEndEveryCallFails)
{
   FailingAllocator::FailNextAllocations(1);
   SocketMultiplexer m(SOCKET_MULTIPLEXER_BACKEND_POLL);
   FailingAllocator::Reset();

   EXPECT_EQ(m.AddReadSocket(0), B_OUT_OF_MEMORY);
   EXPECT_EQ(m.WaitForEvents(0), -1);
   EXPECT_FALSE(m.IsReadReady(0));
}
