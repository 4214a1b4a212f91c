#include <csignal>
#include <cstring>
#include <functional>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tessel/system/SharedMemory.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/Queue.h"

using namespace tessel;

namespace {

// Gives each test its own area names (the process id keeps parallel runs
// apart), forks helper processes, and removes every area and child afterwards,
// so a failed check leaves neither IPC objects nor blocked children behind.
class SharedMemoryTest : public testing::Test
{
protected:
   void TearDown() override
   {
      for (uint32 i = 0; i < _names.GetNumItems(); i++)
      {
         // Creating a one-byte area if need be gives a semaphore and a segment
         // to delete, whatever state the test left behind.
         SharedMemory sm;
         if (sm.SetArea(_names[i].Cstr(), 1, false).IsOK()) (void) sm.DeleteArea();
      }
      for (uint32 i = 0; i < _children.GetNumItems(); i++)
      {
         (void) kill(_children[i], SIGKILL);
         (void) waitpid(_children[i], nullptr, 0);
      }
   }

   String AreaName(const char * suffix)
   {
      String name = String("tessel-shm-test-%1-%2-%3").Arg((int) getpid()).Arg(testing::UnitTest::GetInstance()->current_test_info()->name()).Arg(suffix);
      (void) _names.AddTail(name);
      return name;
   }

   // Runs (body) in a child process, whose exit code is what (body) returns.
   pid_t Spawn(const std::function<int()> & body)
   {
      const pid_t pid = fork();
      if (pid == 0) _exit(body());
      if (pid > 0) (void) _children.AddTail(pid);
      return pid;
   }

   // Waits for the child and returns its exit code, or -1 when it did not exit normally.
   int Reap(pid_t pid)
   {
      int status = 0;
      if (waitpid(pid, &status, 0) != pid) return -1;
      (void) _children.RemoveFirstInstanceOf(pid);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
   }

private:
   Queue<String> _names;
   Queue<pid_t> _children;
};

// The semaphore that the area of that name uses, found the way every process finds it.
int SemaphoreOfName(const String & name)
{
   uint32 key = CalculateHashCode(name.Cstr(), name.Length(), 0);
   if (key == 0) key = 1;
   return semget((key_t) key, 1, 0);
}

int SemaphoreValue(int semID) {return semctl(semID, 0, GETVAL);}

// Waits (at most twenty seconds) until some process blocks waiting on the semaphore.
bool WaitForBlockedWaiter(int semID)
{
   const uint64 deadline = GetRunTime64() + 20000000;
   while (GetRunTime64() < deadline)
   {
      if (semctl(semID, 0, GETNCNT) > 0) return true;
      (void) Snooze64(1000);
   }
   return false;
}

} // namespace

TEST_F(SharedMemoryTest, CreatorAndFinderMapTheSameBytes)
{
   const String name = AreaName("a");
   SharedMemory creator, finder;
   ASSERT_EQ(creator.SetArea(name.Cstr(), 100, false), B_NO_ERROR);
   EXPECT_TRUE(creator.WasAreaCreatedHere());
   EXPECT_EQ(creator.GetAreaByteCount(), 100u);
   EXPECT_EQ(creator.GetAreaKeyName(), name);
   EXPECT_FALSE(creator.IsAreaLocked());

   ASSERT_EQ(finder.SetArea(name.Cstr(), 100, false), B_NO_ERROR);
   EXPECT_FALSE(finder.WasAreaCreatedHere());
   EXPECT_EQ(finder.GetAreaByteCount(), 100u);

   creator.GetAreaAddress()[99] = 0x5A;
   EXPECT_EQ(finder.GetAreaAddress()[99], 0x5A);
}

TEST_F(SharedMemoryTest, MissingAreaWithoutCreateSizeFailsAndLeavesNoArea)
{
   SharedMemory sm;
   EXPECT_EQ(sm.SetArea(AreaName("missing").Cstr(), 0, false), status_t(strerror(ENOENT)));
   EXPECT_EQ(sm.GetAreaAddress(), nullptr);
   EXPECT_EQ(sm.GetAreaByteCount(), 0u);
   EXPECT_TRUE(sm.GetAreaKeyName().IsEmpty());
   EXPECT_FALSE(sm.IsAreaLocked());
   EXPECT_EQ(sm.LockArea(true), B_BAD_OBJECT);
   EXPECT_EQ(sm.DeleteArea(), B_BAD_OBJECT);
}

// The semaphore is the protocol other processes rely on: 10000 when free, one
// unit less per shared holder, 0 under an exclusive holder.
TEST_F(SharedMemoryTest, LocksMoveTheSemaphoreByTheAgreedUnits)
{
   const String name = AreaName("sem");
   SharedMemory a, b;
   ASSERT_EQ(a.SetArea(name.Cstr(), 8, true), B_NO_ERROR);
   EXPECT_TRUE(a.IsAreaLocked());
   EXPECT_FALSE(a.IsAreaLockedShared());
   const int semID = SemaphoreOfName(name);
   ASSERT_GE(semID, 0);
   EXPECT_EQ(SemaphoreValue(semID), 0);

   a.UnlockArea();
   EXPECT_EQ(SemaphoreValue(semID), 10000);

   ASSERT_EQ(b.SetArea(name.Cstr(), 0, false), B_NO_ERROR);
   ASSERT_EQ(a.LockArea(true), B_NO_ERROR);
   ASSERT_EQ(b.LockArea(true), B_NO_ERROR);  // two shared holders coexist
   EXPECT_TRUE(b.IsAreaLockedShared());
   EXPECT_EQ(SemaphoreValue(semID), 9998);

   // Locks do not nest, and a shared lock is not upgraded in place.
   EXPECT_EQ(a.LockArea(false), B_LOCK_FAILED);
   EXPECT_TRUE(a.IsAreaLockedShared());
   EXPECT_EQ(SemaphoreValue(semID), 9998);

   a.UnsetArea();
   b.UnlockArea();
   b.UnlockArea();  // nothing held: no effect
   EXPECT_EQ(SemaphoreValue(semID), 10000);
}

TEST_F(SharedMemoryTest, ExclusiveLockInOtherProcessWaitsForSharedHolders)
{
   const String name = AreaName("excl");
   SharedMemory r1, r2;
   ASSERT_EQ(r1.SetArea(name.Cstr(), 4, false), B_NO_ERROR);
   ASSERT_EQ(r2.SetArea(name.Cstr(), 4, false), B_NO_ERROR);
   ASSERT_EQ(r1.LockArea(true), B_NO_ERROR);
   ASSERT_EQ(r2.LockArea(true), B_NO_ERROR);

   const pid_t child = Spawn([&]() -> int
   {
      SharedMemory writer;
      if (writer.SetArea(name.Cstr(), 0, false).IsError()) return 1;
      if (writer.LockArea(false).IsError()) return 2;
      writer.GetAreaAddress()[0] = 'W';
      writer.UnlockArea();
      return 0;
   });
   ASSERT_GT(child, 0);

   const int semID = SemaphoreOfName(name);
   ASSERT_TRUE(WaitForBlockedWaiter(semID));
   EXPECT_EQ(r1.GetAreaAddress()[0], 0);
   r1.UnlockArea();
   EXPECT_EQ(r1.GetAreaAddress()[0], 0);  // one shared holder still keeps the writer out
   r2.UnlockArea();

   EXPECT_EQ(Reap(child), 0);
   EXPECT_EQ(r1.GetAreaAddress()[0], 'W');
}

TEST_F(SharedMemoryTest, LockOfProcessThatDiedIsGivenBack)
{
   const String name = AreaName("dead");
   SharedMemory sm;
   ASSERT_EQ(sm.SetArea(name.Cstr(), 16, false), B_NO_ERROR);

   const pid_t child = Spawn([&]() -> int
   {
      SharedMemory holder;
      if (holder.SetArea(name.Cstr(), 0, true).IsError()) return 1;
      holder.GetAreaAddress()[3] = 'D';
      _exit(0);  // dies holding the exclusive lock
   });
   ASSERT_GT(child, 0);
   ASSERT_EQ(Reap(child), 0);

   ASSERT_EQ(sm.LockArea(false), B_NO_ERROR);
   EXPECT_EQ(sm.GetAreaAddress()[3], 'D');
}

TEST_F(SharedMemoryTest, UnsetAreaKeepsContentsForNextSetArea)
{
   const String name = AreaName("keep");
   SharedMemory sm;
   ASSERT_EQ(sm.SetArea(name.Cstr(), 32, false), B_NO_ERROR);
   memcpy(sm.GetAreaAddress(), "persist", 8);
   sm.UnsetArea();
   EXPECT_EQ(sm.GetAreaAddress(), nullptr);

   const pid_t child = Spawn([&]() -> int
   {
      SharedMemory reader;
      if (reader.SetArea(name.Cstr(), 0, false).IsError()) return 1;
      if (reader.WasAreaCreatedHere()) return 2;
      return (memcmp(reader.GetAreaAddress(), "persist", 8) == 0) ? 0 : 3;
   });
   ASSERT_GT(child, 0);
   EXPECT_EQ(Reap(child), 0);
}

TEST_F(SharedMemoryTest, DeleteWhileSharedLockedRemovesAreaAndSemaphore)
{
   const String name = AreaName("del");
   SharedMemory sm;
   ASSERT_EQ(sm.SetArea(name.Cstr(), 64, false), B_NO_ERROR);
   sm.GetAreaAddress()[0] = 'x';
   ASSERT_EQ(sm.LockArea(true), B_NO_ERROR);

   ASSERT_EQ(sm.DeleteArea(), B_NO_ERROR);
   EXPECT_EQ(sm.GetAreaAddress(), nullptr);
   EXPECT_FALSE(sm.IsAreaLocked());
   EXPECT_LT(SemaphoreOfName(name), 0);

   ASSERT_EQ(sm.SetArea(name.Cstr(), 64, false), B_NO_ERROR);
   EXPECT_TRUE(sm.WasAreaCreatedHere());
   EXPECT_EQ(sm.GetAreaAddress()[0], 0);  // a fresh, zero-filled segment
}

// Areas used to be made readable and writable by every user, and an area
// made by another user was used as it was. Now only the service user gets
// in, and another user's area is refused.
TEST_F(SharedMemoryTest, AreasArePrivateToTheirUser)
{
   const String name = AreaName("own");
   SharedMemory sm;
   ASSERT_EQ(sm.SetArea(name.Cstr(), 64, false), B_NO_ERROR);
   struct shmid_ds ds;
   uint32 key = CalculateHashCode(name.Cstr(), name.Length(), 0);
   ASSERT_EQ(shmctl(shmget((key_t) key, 0, 0), IPC_STAT, &ds), 0);
   EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
   struct semid_ds sds;
   union {int val; struct semid_ds * buf; unsigned short * array;} arg;
   arg.buf = &sds;
   ASSERT_EQ(semctl(SemaphoreOfName(name), 0, IPC_STAT, arg), 0);
   EXPECT_EQ(sds.sem_perm.mode & 0777, 0600u);
   sm.UnsetArea();

   if (geteuid() != 0) GTEST_SKIP() << "making another user's area needs root";
   const String foreign = AreaName("foreign");
   const uid_t nobody = 65534;
   auto asNobody = [&](bool create) {
      return Spawn([&foreign, create, nobody]() -> int {
         if ((setgid(nobody) != 0) || (setuid(nobody) != 0)) return 90;
         SharedMemory other;
         if (create) return other.SetArea(foreign.Cstr(), 64, false).IsOK() ? 0 : 91;
         if (other.SetArea(foreign.Cstr(), 0, false).IsError()) return 92;
         return other.DeleteArea().IsOK() ? 0 : 93;
      });
   };
   ASSERT_EQ(Reap(asNobody(true)), 0);
   SharedMemory mine;
   EXPECT_EQ(mine.SetArea(foreign.Cstr(), 0, false), B_ACCESS_DENIED);
   EXPECT_EQ(mine.GetAreaAddress(), nullptr);
   EXPECT_EQ(Reap(asNobody(false)), 0);
}
