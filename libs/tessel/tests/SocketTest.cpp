#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "tessel/util/Socket.h"
#include "FailingAllocator.h"

using namespace tessel;

namespace {

bool IsOpen(int fd) {return fcntl(fd, F_GETFD) != -1;}

// A pipe whose ends the test closes itself unless a Socket took them over.
class SocketTest : public testing::Test
{
protected:
   void SetUp() override {ASSERT_EQ(pipe(_fds), 0);}
   void TearDown() override {for (int fd : _fds) if (IsOpen(fd)) (void) close(fd);}

   int _fds[2];
};

} // namespace

TEST_F(SocketTest, PoolHandlesForNegativeDescriptors)
{
   EXPECT_FALSE(GetConstSocketRefFromPool(-1, true, true));

   const ConstSocketRef ref = GetConstSocketRefFromPool(-1, true, false);
   ASSERT_TRUE(ref);
   EXPECT_EQ(ref->GetFileDescriptor(), -1);
   EXPECT_EQ(GetFileDescriptorOf(ConstSocketRef()), -1);
}

TEST_F(SocketTest, LastHandleClosesAnOwnedDescriptor)
{
   ConstSocketRef ref = GetConstSocketRefFromPool(_fds[0], true, true);
   ASSERT_TRUE(ref);
   EXPECT_EQ(GetFileDescriptorOf(ref), _fds[0]);

   ConstSocketRef copy = ref;
   ref.Reset();
   EXPECT_TRUE(IsOpen(_fds[0]));   // a copy still holds it
   copy.Reset();
   EXPECT_FALSE(IsOpen(_fds[0]));
}

TEST_F(SocketTest, BorrowedDescriptorsStayOpen)
{
   GetConstSocketRefFromPool(_fds[0], false, true).Reset();
   EXPECT_TRUE(IsOpen(_fds[0]));

   {
      Socket s(_fds[1], false);
   }
   EXPECT_TRUE(IsOpen(_fds[1]));
}

TEST_F(SocketTest, SetFileDescriptorClosesOnlyWhatItReplaces)
{
   Socket s(_fds[0], true);
   s.SetFileDescriptor(_fds[0], true);     // the same descriptor is kept open
   EXPECT_TRUE(IsOpen(_fds[0]));

   s.SetFileDescriptor(_fds[1], false);    // replacing closes the old one (it was owned)
   EXPECT_FALSE(IsOpen(_fds[0]));
   EXPECT_EQ(s.GetFileDescriptor(), _fds[1]);

   s.SetFileDescriptor(-1, false);         // the borrowed one is let go without closing
   EXPECT_TRUE(IsOpen(_fds[1]));
}

TEST_F(SocketTest, RecycledPoolSocketsDoNotKeepTheirOldDescriptor)
{
   ConstSocketRef first = GetConstSocketRefFromPool(_fds[0], true, true);
   const Socket * firstObject = first.GetObjectPointer();
   first.Reset();
   EXPECT_FALSE(IsOpen(_fds[0]));

   // The pool hands the reset object out again; it must hold only the new descriptor.
   const ConstSocketRef second = GetConstSocketRefFromPool(_fds[1], false, true);
   EXPECT_EQ(second.GetObjectPointer(), firstObject);
   EXPECT_EQ(second->GetFileDescriptor(), _fds[1]);
   EXPECT_FALSE(second->IsOkayToClose());
}

TEST_F(SocketTest, InvalidSocketIsSharedAndUncounted)
{
   const ConstSocketRef & invalid = GetInvalidSocket();
   ASSERT_TRUE(invalid);
   EXPECT_EQ(&invalid, &GetInvalidSocket());
   EXPECT_EQ(invalid->GetFileDescriptor(), -1);
   EXPECT_FALSE(invalid.IsCounting());

   ConstSocketRef copy = invalid;
   EXPECT_EQ(copy->GetReferenceCount(), 0u);
}

TEST_F(SocketTest, DescriptorIsClosedWhenThePoolCannotSupplyASocket)
{
   // Take pooled sockets until the pool needs a new slab, and fail that allocation.
   std::vector<ConstSocketRef> held;
   for (int i = 0; i < 100000; i++)
   {
      const int fd = dup(_fds[0]);
      ASSERT_GE(fd, 0);
      FailingAllocator::FailNextAllocations(1);
      ConstSocketRef ref = GetConstSocketRefFromPool(fd, true, true);
      FailingAllocator::Reset();
      if (!ref)
      {
         EXPECT_FALSE(IsOpen(fd));   // handed over, so closed rather than leaked
         return;
      }
      held.push_back(ref);
   }
   FAIL() << "the pool never needed a new slab";
}
