#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "tessel/system/SignalMultiplexer.h"

using namespace tessel;

namespace {

// Counts the signals it hears; signal-safe (plain stores to sig_atomic_t).
class CountingHandler : public ISignalHandler
{
public:
   explicit CountingHandler(const int * extraSignals = nullptr, uint32 numExtra = 0) : _extra(extraSignals), _numExtra(numExtra)
   {
      for (uint32 i = 0; i < TARRAYITEMS(_counts); i++) _counts[i] = 0;
   }

   virtual status_t GetNthSignalNumber(uint32 n, int & signalNumber) const
   {
      if (n < _numExtra) {signalNumber = _extra[n]; return B_NO_ERROR;}
      return ISignalHandler::GetNthSignalNumber(n - _numExtra, signalNumber);
   }

   virtual void SignalHandlerFunc(int signalNumber)
   {
      if ((signalNumber >= 0) && (signalNumber < (int) TARRAYITEMS(_counts))) _counts[signalNumber] = _counts[signalNumber] + 1;
   }

   int Count(int signalNumber) const {return _counts[signalNumber];}

private:
   const int * _extra;
   uint32 _numExtra;
   volatile sig_atomic_t _counts[65];
};

bool IsDefaultDisposition(int sig)
{
   struct sigaction sa;
   EXPECT_EQ(sigaction(sig, nullptr, &sa), 0);
   return ((sa.sa_flags & SA_SIGINFO) == 0) && (sa.sa_handler == SIG_DFL);
}

void (*CurrentHandler(int sig))(int)
{
   struct sigaction sa;
   EXPECT_EQ(sigaction(sig, nullptr, &sa), 0);
   return sa.sa_handler;
}

void SentinelFunc(int) {/* empty */}

// One registration with the multiplexer, removed again when it goes out of
// scope (declare it after its handler), so a failed check cannot leave a
// dangling handler registered.
class Registration
{
public:
   explicit Registration(ISignalHandler & h) : _handler(&h), _status(SignalMultiplexer::GetSignalMultiplexer().AddHandler(&h)) {/* empty */}
   ~Registration() {Remove();}

   Registration(const Registration &) = delete;
   Registration & operator=(const Registration &) = delete;

   status_t GetStatus() const {return _status;}

   void Remove()
   {
      if (_status.IsOK()) SignalMultiplexer::GetSignalMultiplexer().RemoveHandler(_handler);
      _status = B_BAD_OBJECT;
   }

private:
   ISignalHandler * _handler;
   status_t _status;
};

// Saves the dispositions of every signal the tests touch and puts them back
// afterwards, so a failed check cannot leave the process with a disarmed SIGINT.
class SignalMultiplexerTest : public testing::Test
{
protected:
   void SetUp() override
   {
      for (uint32 i = 0; i < TARRAYITEMS(_sigs); i++) ASSERT_EQ(sigaction(_sigs[i], nullptr, &_saved[i]), 0);
   }

   void TearDown() override
   {
      for (uint32 i = 0; i < TARRAYITEMS(_sigs); i++) (void) sigaction(_sigs[i], &_saved[i], nullptr);
   }

private:
   const int _sigs[5] = {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2};
   struct sigaction _saved[5];
};

const int USR1_ONLY[] = {SIGUSR1};

} // namespace

TEST(SignalHandlerDefaults, ListsInterruptTerminateAndHangupThenRefuses)
{
   CountingHandler h;
   const int expected[] = {SIGINT, SIGTERM, SIGHUP};
   for (uint32 n = 0; n < TARRAYITEMS(expected); n++)
   {
      int sig = -1;
      EXPECT_EQ(h.ISignalHandler::GetNthSignalNumber(n, sig), B_NO_ERROR);
      EXPECT_EQ(sig, expected[n]);
   }
   int untouched = 12345;
   EXPECT_EQ(h.ISignalHandler::GetNthSignalNumber(3, untouched), B_BAD_ARGUMENT);
   EXPECT_EQ(untouched, 12345);
}

TEST_F(SignalMultiplexerTest, RaisedSignalsReachEveryRegisteredHandler)
{
   CountingHandler a, b;
   Registration ra(a), rb(b);
   ASSERT_EQ(ra.GetStatus(), B_NO_ERROR);
   ASSERT_EQ(rb.GetStatus(), B_NO_ERROR);

   const int sigs[] = {SIGHUP, SIGINT, SIGTERM};
   for (int sig : sigs)
   {
      ASSERT_FALSE(IsDefaultDisposition(sig));
      ASSERT_EQ(raise(sig), 0);
      EXPECT_EQ(a.Count(sig), 1) << sig;
      EXPECT_EQ(b.Count(sig), 1) << sig;
   }
}

TEST_F(SignalMultiplexerTest, SecondHandlerWithSameSignalsLeavesDispositionsAlone)
{
   CountingHandler a, b;
   Registration ra(a);
   ASSERT_EQ(ra.GetStatus(), B_NO_ERROR);

   // If adding b reinstalled the signal function, the sentinel would be gone.
   struct sigaction sa;
   memset(&sa, 0, sizeof(sa));
   sa.sa_handler = SentinelFunc;
   ASSERT_EQ(sigaction(SIGHUP, &sa, nullptr), 0);

   Registration rb(b);
   ASSERT_EQ(rb.GetStatus(), B_NO_ERROR);
   EXPECT_EQ(CurrentHandler(SIGHUP), &SentinelFunc);
}

TEST_F(SignalMultiplexerTest, ExtraSignalIsInstalledAndReturnedToDefaultOnRemoval)
{
   CountingHandler plain, withUsr1(USR1_ONLY, 1);
   Registration rPlain(plain);
   ASSERT_EQ(rPlain.GetStatus(), B_NO_ERROR);
   EXPECT_TRUE(IsDefaultDisposition(SIGUSR1));

   Registration rUsr1(withUsr1);
   ASSERT_EQ(rUsr1.GetStatus(), B_NO_ERROR);
   ASSERT_FALSE(IsDefaultDisposition(SIGUSR1));
   ASSERT_EQ(raise(SIGUSR1), 0);
   EXPECT_EQ(withUsr1.Count(SIGUSR1), 1);
   EXPECT_EQ(plain.Count(SIGUSR1), 1);  // every handler hears every multiplexed signal

   rUsr1.Remove();
   EXPECT_TRUE(IsDefaultDisposition(SIGUSR1));
   ASSERT_FALSE(IsDefaultDisposition(SIGINT));
   ASSERT_EQ(raise(SIGINT), 0);
   EXPECT_EQ(plain.Count(SIGINT), 1);
   EXPECT_EQ(withUsr1.Count(SIGINT), 0);
}

TEST_F(SignalMultiplexerTest, HandlerAddedTwiceHearsEachSignalTwiceUntilRemovedOnce)
{
   CountingHandler h;
   Registration first(h), second(h);
   ASSERT_EQ(first.GetStatus(), B_NO_ERROR);
   ASSERT_EQ(second.GetStatus(), B_NO_ERROR);
   ASSERT_EQ(raise(SIGTERM), 0);
   EXPECT_EQ(h.Count(SIGTERM), 2);

   second.Remove();
   ASSERT_FALSE(IsDefaultDisposition(SIGTERM));
   ASSERT_EQ(raise(SIGTERM), 0);
   EXPECT_EQ(h.Count(SIGTERM), 3);
}

TEST_F(SignalMultiplexerTest, RemovingUnknownHandlerChangesNothing)
{
   CountingHandler registered, stranger;
   Registration r(registered);
   ASSERT_EQ(r.GetStatus(), B_NO_ERROR);
   SignalMultiplexer::GetSignalMultiplexer().RemoveHandler(&stranger);
   ASSERT_EQ(raise(SIGHUP), 0);
   EXPECT_EQ(registered.Count(SIGHUP), 1);
}

TEST_F(SignalMultiplexerTest, RemovingLastHandlerRestoresDefaultDispositions)
{
   CountingHandler h(USR1_ONLY, 1);
   Registration r(h);
   ASSERT_EQ(r.GetStatus(), B_NO_ERROR);
   r.Remove();
   const int sigs[] = {SIGHUP, SIGINT, SIGTERM, SIGUSR1};
   for (int sig : sigs) EXPECT_TRUE(IsDefaultDisposition(sig)) << sig;

   // The default disposition means SIGINT ends the process again.
   EXPECT_EXIT(raise(SIGINT), testing::KilledBySignal(SIGINT), "");
}

// A handler asking for SIGKILL used to be refused with every signal left at its
// default disposition, so handlers registered earlier silently stopped hearing
// their signals. The refused handler must leave the others armed.
TEST_F(SignalMultiplexerTest, UncatchableSignalRefusesHandlerButKeepsOthersArmed)
{
   CountingHandler good;
   Registration rGood(good);
   ASSERT_EQ(rGood.GetStatus(), B_NO_ERROR);

   const int killOnly[] = {SIGKILL};
   CountingHandler bad(killOnly, 1);
   Registration rBad(bad);
   EXPECT_TRUE(rBad.GetStatus().IsError());
   EXPECT_STREQ(rBad.GetStatus().GetDescription(), strerror(EINVAL));

   ASSERT_FALSE(IsDefaultDisposition(SIGINT));
   ASSERT_EQ(raise(SIGINT), 0);
   EXPECT_EQ(good.Count(SIGINT), 1);
   EXPECT_EQ(bad.Count(SIGINT), 0);  // not registered
}
