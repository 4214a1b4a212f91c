#include <gtest/gtest.h>

#include <atomic>
#include <sys/ioctl.h>
#include <thread>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/SocketCallbackMechanism.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

class CountingSubscriber : public ICallbackSubscriber
{
public:
   explicit CountingSubscriber(ICallbackMechanism * m) : ICallbackSubscriber(m) {/* empty */}
   virtual void DispatchCallbacks(uint32 eventTypeBits) override {_numCalls++; _bits |= eventTypeBits;}

   int _numCalls = 0;
   uint32 _bits = 0;
};

int BytesWaiting(const ConstSocketRef & sock)
{
   int n = -1;
   return (ioctl(GetFileDescriptorOf(sock), FIONREAD, &n) == 0) ? n : -1;
}

} // namespace

TEST(SocketCallbackMechanism, ARequestFromAnotherThreadWakesTheDispatchThread)
{
   SocketCallbackMechanism m;
   const int fd = GetFileDescriptorOf(m.GetDispatchThreadSocket());
   ASSERT_GE(fd, 0);
   CountingSubscriber s(&m);

   std::thread worker([&] {m.RequestCallbackInDispatchThread(&s, 0x2);});

   SocketMultiplexer waiter;
   ASSERT_TRUE(waiter.AddReadSocket(fd).IsOK());
   ASSERT_EQ(waiter.WaitForEvents(GetRunTime64() + 5000000), 1);
   worker.join();
   ASSERT_TRUE(waiter.IsReadReady(fd));

   m.DispatchCallbacks();
   EXPECT_EQ(s._numCalls, 1);
   EXPECT_EQ(s._bits, 0x2u);
   EXPECT_EQ(BytesWaiting(m.GetDispatchThreadSocket()), 0);   // drained
}

TEST(SocketCallbackMechanism, ABurstOfRequestsWritesOneWakeUpByte)
{
   SocketCallbackMechanism m;
   CountingSubscriber a(&m), b(&m);
   for (int i = 0; i < 10; i++)
   {
      m.RequestCallbackInDispatchThread(&a, 0x1);
      m.RequestCallbackInDispatchThread(&b, 0x4);
   }
   EXPECT_EQ(BytesWaiting(m.GetDispatchThreadSocket()), 1);

   m.DispatchCallbacks();
   EXPECT_EQ(a._numCalls, 1);
   EXPECT_EQ(b._numCalls, 1);
   EXPECT_EQ(BytesWaiting(m.GetDispatchThreadSocket()), 0);

   m.RequestCallbackInDispatchThread(&a, 0x1);   // the next request after a dispatch signals again
   EXPECT_EQ(BytesWaiting(m.GetDispatchThreadSocket()), 1);
   m.DispatchCallbacks();
   EXPECT_EQ(a._numCalls, 2);
}
