#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "tessel/platform/qt/QSignalHandler.h"
#include "QtTestSupport.h"

using namespace tessel;

namespace {

// Records every SignalReceived() of one handler, and whether all came in the GUI thread.
struct Received
{
   explicit Received(QSignalHandler & h)
   {
      QObject::connect(&h, &QSignalHandler::SignalReceived, [this](int sigNum) {
         _signals.push_back(sigNum);
         if (!IsGuiThread()) _offThread = true;
      });
   }
   std::vector<int> _signals;
   bool _offThread = false;
};

// Wants SIGUSR1 only, and counts it.
class Usr1Handler : public ISignalHandler
{
public:
   virtual status_t GetNthSignalNumber(uint32 n, int & signalNumber) const
   {
      if (n > 0) return B_BAD_ARGUMENT;
      signalNumber = SIGUSR1;
      return B_NO_ERROR;
   }
   virtual void SignalHandlerFunc(int sigNum) {if (sigNum == SIGUSR1) _count++;}
   volatile sig_atomic_t _count = 0;
};

} // namespace

// Signals caught before the GUI thread looks come out in one go, in the order
// they arrived, as Qt signals in the GUI thread.
TEST(QSignalHandler, SignalsArriveInOrderInTheGuiThread)
{
   (void) TestApp();
   QSignalHandler handler(nullptr, "sigs");
   EXPECT_EQ(handler.objectName(), QString("sigs"));
   Received r(handler);

   ASSERT_EQ(raise(SIGINT), 0);
   ASSERT_EQ(raise(SIGTERM), 0);
   ASSERT_TRUE(SpinUntil([&] {return r._signals.size() >= 2;}));
   EXPECT_EQ(r._signals, (std::vector<int>{SIGINT, SIGTERM}));
   EXPECT_FALSE(r._offThread);

   ASSERT_EQ(raise(SIGHUP), 0);
   ASSERT_TRUE(SpinUntil([&] {return r._signals.size() >= 3;}));
   EXPECT_EQ(r._signals.back(), SIGHUP);
}

// Another handler of the same multiplexer installs SIGUSR1; the Qt handler
// is called for it too but writes nothing.
TEST(QSignalHandler, SignalOutsideItsSetIsIgnored)
{
   (void) TestApp();
   Usr1Handler usr1;
   ASSERT_TRUE(SignalMultiplexer::GetSignalMultiplexer().AddHandler(&usr1).IsOK());
   {
      QSignalHandler handler;
      Received r(handler);
      ASSERT_EQ(raise(SIGUSR1), 0);
      ASSERT_EQ(raise(SIGINT), 0);
      ASSERT_TRUE(SpinUntil([&] {return !r._signals.empty();}));
      ProcessPendingEvents();
      EXPECT_EQ(r._signals, std::vector<int>{SIGINT});
   }
   SignalMultiplexer::GetSignalMultiplexer().RemoveHandler(&usr1);
   EXPECT_EQ(usr1._count, 1);
}

TEST(QSignalHandler, EveryHandlerHearsEverySignal)
{
   (void) TestApp();
   QSignalHandler a, b;
   Received ra(a), rb(b);
   ASSERT_EQ(raise(SIGTERM), 0);
   ASSERT_TRUE(SpinUntil([&] {return (!ra._signals.empty()) && (!rb._signals.empty());}));
   EXPECT_EQ(ra._signals, std::vector<int>{SIGTERM});
   EXPECT_EQ(rb._signals, std::vector<int>{SIGTERM});
}

// Bytes still waiting when the handler goes are dropped with its sockets.
TEST(QSignalHandler, DestroyedWithSignalsPending)
{
   (void) TestApp();
   QSignalHandler keeper;   // keeps SIGINT caught after the other one is gone
   Received r(keeper);
   {
      QSignalHandler doomed;
      Received gone(doomed);
      ASSERT_EQ(raise(SIGINT), 0);
   }
   ASSERT_TRUE(SpinUntil([&] {return !r._signals.empty();}));
   EXPECT_EQ(r._signals, std::vector<int>{SIGINT});
}
